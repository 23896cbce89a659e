#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include <functional>

#include "platform/imaging/imagemetadata.h"

// The photo formats Qt has no plugin for, read and written through libvips:
// HEIF (HEIC phone photos), AVIF and JPEG XL in, WebP and AVIF out.
namespace Imaging {

// "heif", "avif" or "jxl" when the first bytes of a file (at least 32) are
// those of one; empty otherwise.
QByteArray vipsFormatBySignature(const QByteArray &head);

struct VipsHeader
{
    QSize size;    // as shown: HEIF's own turns are applied by the decoder
    QString error; // why the file cannot be read, without its name
    bool animation = false; // an image sequence, which is not read
    bool unsupported = false; // libvips or its module for the format is missing
    bool ok() const { return error.isEmpty(); }
};

// The size of a photo in one of the formats above, reading its header only.
VipsHeader vipsHeader(const QString &path, const QByteArray &format);

struct VipsDecoded
{
    QImage image;  // Format_RGB32 or premultiplied ARGB32, with the file's ICC profile
    QString error; // why it could not be decoded, without the file's name
    bool missingCodec = false; // the file is sound but no decoder for its compression is installed
};

// The whole photo, eight bits a channel: 16-bit and grey pictures are
// reduced to 8-bit RGB, alpha is kept. With `smallest` valid, a thumbnail
// stored in the file that is at least that big may come instead.
VipsDecoded decodeWithVips(const QString &path, const QByteArray &format, QSize smallest = {});

struct VipsStreamed
{
    QString error; // why it could not be decoded, without the file's name
    bool missingCodec = false; // as in VipsDecoded
    bool ok() const { return error.isEmpty(); }
};

// Receives the photo a band of rows at a time, top to bottom, with the size
// of the whole photo; returns false to stop. The band's pixels are valid
// only during the call.
using VipsBandSink = std::function<bool(const QImage &band, QSize photoSize)>;

// Hands the photo decodeWithVips gives whole to `take` in bands of at most
// `bandRows` rows, each as decodeWithVips would give those rows (format,
// ICC profile), so that the eight-bit photo is never held whole.
VipsStreamed streamWithVips(const QString &path, const QByteArray &format, int bandRows, const VipsBandSink &take);

// Encodes `image` as "webp" or "avif" at `quality` (1-100) with its colour
// space as the ICC profile and `metadata` embedded. False, with `why` set,
// when libvips or its encoder is missing or fails.
bool encodeWithVips(const QImage &image, const QByteArray &format, int quality, const CarriedMetadata &metadata,
                    QByteArray &data, QString &why);

// `image` with libvips' sharpening for screen (lightness only, flat areas
// left alone), `strength` its slope for edges (0 returns the image as it
// is). A null image with `why` set on failure.
QImage sharpenedWithVips(const QImage &image, double strength, QString *why);

} // namespace Imaging
