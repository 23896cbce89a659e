#pragma once

#include <QByteArray>
#include <QString>

namespace Imaging {

struct QualityResult
{
    int quality = 0; // 1..100
    QString error;
    bool ok() const { return error.isEmpty(); }
};

// Estimates the quality a JPEG was written with from its quantisation
// tables: the libjpeg quality whose scaled standard tables lie closest.
QualityResult estimateJpegQuality(const QString &path);

// The quality a re-saved photo should get: the estimate for a JPEG source
// (`format` as reported by probeImage/loadImage), otherwise DefaultJpegQuality.
int qualityToKeep(const QString &path, const QByteArray &format);

} // namespace Imaging
