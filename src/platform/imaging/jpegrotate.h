#pragma once

#include <QByteArray>
#include <QSize>
#include <QString>

namespace Imaging {

struct LosslessRotation
{
    QByteArray data; // the turned JPEG file, without metadata
    QSize size;      // its pixel size
    bool possible = false;
    QString error;
    bool ok() const { return error.isEmpty(); }
};

// Turns the JPEG file `path` by +90 (counter-clockwise) or -90 (clockwise)
// degrees on its DCT coefficients: nothing is decoded or re-encoded, so the
// picture loses nothing and keeps its quantisation tables, and the turn
// costs a fraction of a decode. Only pictures made of whole MCUs turn this
// way (partial edge blocks would move to the top or left); for others
// `possible` is false and the caller turns pixels instead. The ICC profile
// is carried over; EXIF, IPTC and XMP are the saver's job.
LosslessRotation rotateJpegLossless(const QString &path, int degrees);

} // namespace Imaging
