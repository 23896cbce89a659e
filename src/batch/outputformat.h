#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "batch/editsteps.h"
#include "platform/imaging/imagefile.h"

// The format a saved photo is written in, chosen on the Save to disk
// section and with --format on the command line.
struct TOutputFormat
{
    // "jpeg", "png", "webp" or "avif"; empty keeps the source's format where
    // it is written here, else (HEIC, JPEG XL) gives JPEG.
    QByteArray Format;
    // 1-100 for the lossy formats; KeepQuality gives a JPEG its source's own
    // quality and the others their format's default.
    int Quality = KeepQuality;

    bool KeepsFormat() const { return Format.isEmpty(); }
};

// The names --format takes and the settings store, in the order offered:
// "keep", "jpeg", "png", "webp", "avif".
QStringList OutputFormatNames();

// The format named (as OutputFormatNames lists them, "jpg" too); false
// for an unknown name.
bool ReadOutputFormat(const QString &name, TOutputFormat &format);

// The name OutputFormatNames gives `format`.
QString OutputFormatName(const TOutputFormat &format);

// The format a photo whose current file is in `sourceFormat` is written in.
QByteArray OutputFormatFor(const TOutputFormat &format, const QByteArray &sourceFormat);

// `name` with the extension of `format` in place of its own, or as it is
// when it already names that format.
QString NameForFormat(const QString &name, const QByteArray &format);

// The quality `format` is written at for a photo whose file is `source`.
int OutputQuality(const TOutputFormat &format, const QString &source, const QByteArray &sourceFormat,
                  const QByteArray &targetFormat);

// Writes the photo of `source` to `target` (whose extension names the
// format) at `quality`, keeping its metadata and colour profile and
// applying `rights`; the target is replaced atomically.
Imaging::Status ConvertFile(const QString &source, const QString &target, int quality,
                            const Imaging::RightsRequest &rights = {});
