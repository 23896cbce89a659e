#include "platform/imaging/imagefile.h"

#include <QBuffer>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>
#include <optional>

// exiv2 0.27 still hands out std::auto_ptr.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>
#pragma GCC diagnostic pop

#include "platform/imaging/gifencoder.h"
#include "platform/imaging/imagecompleteness.h"
#include "platform/imaging/imagemetadata.h"
#include "platform/imaging/imagetransform.h"
#include "platform/imaging/jpegbandqueue.h"
#include "platform/imaging/jpegblockedit.h"
#include "platform/imaging/jpegdecoder.h"
#include "platform/imaging/jpegencoder.h"
#include "platform/imaging/vipsapi.h"
#include "platform/imaging/vipsformats.h"
#include "platform/shell/shownpath.h"
#include "platform/shell/wholefile.h"

namespace Imaging {
namespace {

// Enough for a MaxPixels photo at 64 bits per pixel (16-bit PNG), the widest
// format Qt decodes into; the pixel count itself is checked by us first.
constexpr int AllocationLimitMB = 800;

QString notAnImage(const QString &path)
{
    return QStringLiteral("The file \"%1\" is not an image in a known format.").arg(shownPath(path));
}

QString damaged(const QString &path, const QString &why)
{
    return QStringLiteral("The image \"%1\" is damaged or incomplete (%2).").arg(shownPath(path), why);
}

QString tooLarge(const QString &path, QSize size)
{
    return QStringLiteral("The image \"%1\" is too large (%2 x %3 pixels); at most %4 megapixels, and %5 pixels "
                          "on a side, can be opened.")
        .arg(shownPath(path))
        .arg(size.width())
        .arg(size.height())
        .arg(MaxPixels / 1'000'000)
        .arg(MaxSide);
}

bool isRaster(const QByteArray &format)
{
    return !format.isEmpty() && format != "svg" && format != "svgz";
}

// Opens `file` for reading, or says why it cannot be read.
QString openForReading(QFile &file)
{
    const QString path = file.fileName();
    const QFileInfo info(path);
    // A name that was not valid UTF-8 reached us with replacement marks in
    // it: the file is there, under a name no string of ours can spell.
    if (!info.exists() && path.contains(QChar::ReplacementCharacter))
        return QStringLiteral("The name \"%1\" is not valid UTF-8 text, so the file cannot be opened by it; "
                              "rename the file.")
            .arg(shownPath(path));
    if (!info.exists() && info.isSymLink())
        return QStringLiteral("\"%1\" is a link to \"%2\", which does not exist.")
            .arg(shownPath(path), shownPath(info.symLinkTarget()));
    if (!info.exists())
        return QStringLiteral("The file \"%1\" does not exist.").arg(shownPath(path));
    if (info.isDir())
        return QStringLiteral("\"%1\" is a folder, not an image file.").arg(shownPath(path));
    // A pipe would block the work until something writes to it, a device
    // may never end.
    if (!info.isFile())
        return QStringLiteral("\"%1\" is not a regular file (a pipe, device or socket); only image files are opened.")
            .arg(shownPath(path));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("The file \"%1\" cannot be read: %2.").arg(shownPath(path), file.errorString());
    if (file.size() == 0)
        return QStringLiteral("The file \"%1\" is empty.").arg(shownPath(path));
    return {};
}

// The format of the two kinds photos nearly always are, and of those read
// through libvips, from their first bytes. Naming it spares QImageReader
// from loading every image plugin to ask each in turn whether it reads the
// file.
QByteArray formatBySignature(QFile &file)
{
    const QByteArray head = file.peek(32);
    if (head.startsWith("\xFF\xD8\xFF"))
        return "jpeg";
    if (head.startsWith("\x89PNG\r\n\x1A\n"))
        return "png";
    return vipsFormatBySignature(head);
}

bool isVipsFormat(const QByteArray &format)
{
    return format == "heif" || format == "avif" || format == "jxl";
}

// HEIF's and JPEG XL's decoders apply the file's own turns; an EXIF
// orientation beside them only repeats them, so it is not applied again.
ImageInfo probeWithVips(QFile &file, const QByteArray &format)
{
    ImageInfo info;
    info.format = format;
    const VipsHeader header = vipsHeader(file.fileName(), format);
    if (header.animation)
        info.error = QStringLiteral("The image \"%1\" is an animation; only still pictures can be edited.")
                         .arg(shownPath(file.fileName()));
    else if (header.unsupported)
        info.error = QStringLiteral("The image \"%1\" cannot be read: %2.").arg(shownPath(file.fileName()), header.error);
    else if (!header.ok())
        info.error = damaged(file.fileName(), header.error);
    info.size = header.size;
    return info;
}

// The size in a PNG's IHDR chunk, which follows the signature; sides over
// what an int holds are clamped, which still tells that it is too large.
QSize pngHeaderSize(const QByteArray &head)
{
    if (head.size() < 24 || head.mid(12, 4) != "IHDR")
        return {};
    const auto side = [&head](int at) {
        return int(std::min<quint32>(qFromBigEndian<quint32>(head.constData() + at), INT_MAX));
    };
    return QSize(side(16), side(20));
}

// The EXIF orientation of an opened file, read in place where it can be mapped.
int fileOrientation(QFile &file)
{
    if (uchar *data = file.map(0, file.size())) {
        const int orientation = exifOrientation(data, file.size());
        file.unmap(data);
        return orientation;
    }
    file.seek(0);
    const QByteArray content = file.readAll();
    return exifOrientation(reinterpret_cast<const uchar *>(content.constData()), content.size());
}

ImageInfo probeOpenFile(QFile &file)
{
    const QByteArray known = formatBySignature(file);
    if (isVipsFormat(known))
        return probeWithVips(file, known);
    ImageInfo info;
    const QByteArray head = file.peek(24);
    QImageReader reader(&file, known);
    if (known.isEmpty())
        reader.setDecideFormatFromContent(true);
    else
        reader.setAutoDetectImageFormat(false);
    info.format = reader.format();
    if (!isRaster(info.format)) {
        info.format.clear();
        info.error = notAnImage(file.fileName());
        info.notAnImage = true;
        return info;
    }
    info.size = reader.size();
    // libpng refuses to read the header of a picture wider than it takes;
    // its own header still says how large the picture is.
    if (!info.size.isValid() && known == "png")
        info.size = pngHeaderSize(head);
    if (!info.size.isValid() || info.size.isEmpty()) {
        info.error = damaged(file.fileName(), QStringLiteral("no valid image header"));
        return info;
    }
    // An animation would lose every frame but the first.
    if (info.format == "webp" && reader.imageCount() > 1) {
        info.error = QStringLiteral("The image \"%1\" is an animation; only still pictures can be edited.")
                         .arg(shownPath(file.fileName()));
        return info;
    }
    info.orientation = fileOrientation(file);
    info.size = uprightSize(info.size, info.orientation);
    return info;
}

// Probes an opened file and checks that it may be decoded.
ImageResult checkedHeader(QFile &file)
{
    ImageResult result;
    result.error = openForReading(file);
    if (!result.ok())
        return result;
    const ImageInfo info = probeOpenFile(file);
    result.format = info.format;
    result.fullSize = info.size;
    result.orientation = info.orientation;
    result.error = info.error;
    result.notAnImage = info.notAnImage;
    if (!result.ok())
        return result;
    // An icon file's directory may name a small picture while the entry
    // holds a huge one: what counts is what will be decoded.
    if (const uchar *data = file.map(0, file.size())) {
        result.fullSize = result.fullSize.expandedTo(containedPictureSize(info.format, data, file.size()));
        file.unmap(const_cast<uchar *>(data));
    }
    if (qint64(result.fullSize.width()) * result.fullSize.height() > MaxPixels
        || std::max(result.fullSize.width(), result.fullSize.height()) > MaxSide)
        result.error = tooLarge(file.fileName(), result.fullSize);
    return result;
}

// The whole content of an opened file, mapped so that libjpeg reads it in
// place, or read into `buffer` where the file cannot be mapped.
const uchar *fileContent(QFile &file, QByteArray &buffer)
{
    if (const uchar *data = file.map(0, file.size()))
        return data;
    file.seek(0);
    buffer = file.readAll();
    return reinterpret_cast<const uchar *>(buffer.constData());
}

void decodeJpegFile(QFile &file, int scaleDenom, ImageResult &result)
{
    QByteArray buffer;
    const uchar *data = fileContent(file, buffer);
    const JpegDecoded decoded = decodeJpeg(data, file.size(), scaleDenom, MaxPixels);
    if (!decoded.error.isEmpty()) {
        result.error = damaged(file.fileName(), decoded.error);
        return;
    }
    result.image = decoded.image;
    result.fullSize = uprightSize(decoded.fullSize, result.orientation);
}

void decodeWithQt(QFile &file, ImageResult &result)
{
    if (const uchar *data = file.map(0, file.size())) {
        const QString missing = missingData(result.format, data, file.size());
        file.unmap(const_cast<uchar *>(data));
        if (!missing.isEmpty()) {
            result.error = damaged(file.fileName(), missing);
            return;
        }
    }
    file.seek(0);
    QImageReader reader(&file, result.format);
    // The probe found the format; asking every plugin again would load them all.
    reader.setAutoDetectImageFormat(false);
    reader.setAutoTransform(false);
    if (!reader.read(&result.image)) {
        result.image = QImage();
        result.error = damaged(file.fileName(), reader.errorString());
        return;
    }
    if (const int frames = reader.imageCount(); frames > 1)
        qWarning().noquote() << QStringLiteral("\"%1\" holds %2 frames or pages; only the first is edited and saved.")
                                    .arg(shownPath(file.fileName()))
                                    .arg(frames);
}

QString vipsDecodeFailure(const QString &path, const QString &why, bool missingCodec)
{
    if (missingCodec)
        return QStringLiteral("The image \"%1\" cannot be decoded: no decoder for its compression is installed (%2).")
            .arg(shownPath(path), why);
    return damaged(path, why);
}

void decodeVipsFile(const QFile &file, QSize smallest, ImageResult &result)
{
    VipsDecoded decoded = decodeWithVips(file.fileName(), result.format, smallest);
    if (decoded.image.isNull())
        result.error = vipsDecodeFailure(file.fileName(), decoded.error, decoded.missingCodec);
    result.image = std::move(decoded.image);
}

// Pictures of 16 bits a channel (or floating point) are burned and saved at
// 8 bits, as every format written here holds them.
void reduceToEightBits(ImageResult &result)
{
    if (result.image.depth() <= 32)
        return;
    result.image = result.image.convertToFormat(result.image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                                               : QImage::Format_RGB32);
}

void turnUpright(const QFile &file, ImageResult &result)
{
    if (result.orientation == 1)
        return;
    result.image = uprightImage(result.image, result.orientation);
    if (result.image.isNull())
        result.error = QStringLiteral("Not enough memory to turn \"%1\" upright.").arg(shownPath(file.fileName()));
}

// Decodes the whole file or, for a JPEG, 1/scaleDenom of it; a HEIF or
// AVIF may give its stored thumbnail when that is at least `smallest`.
ImageResult decodeFile(const QString &path, int scaleDenom, QSize smallest = {})
{
    setUp();
    QFile file(path);
    ImageResult result = checkedHeader(file);
    if (!result.ok())
        return result;
    if (result.format == "jpeg")
        decodeJpegFile(file, scaleDenom, result);
    else if (isVipsFormat(result.format))
        decodeVipsFile(file, smallest, result);
    else
        decodeWithQt(file, result);
    if (result.ok()) {
        reduceToEightBits(result);
        turnUpright(file, result);
    }
    return result;
}

// Largest DCT scale denominator whose output is still at least `minimum`.
int scaleDenomFor(QSize full, QSize minimum)
{
    for (int denom : {8, 4, 2}) {
        const int w = (full.width() + denom - 1) / denom;
        const int h = (full.height() + denom - 1) / denom;
        if (w >= minimum.width() && h >= minimum.height())
            return denom;
    }
    return 1;
}

bool encodeGif(const QImage &image, QByteArray &data, QString &why)
{
    // A picture that already fits a GIF palette (a turned GIF) is written
    // as it is, without a copy of its pixels.
    data = encodeGifExact(image);
    if (!data.isEmpty())
        return true;
    // Qt reads GIF but cannot write it; libvips can, with its quantiser,
    // which holds several copies of the picture.
    const VipsApi *vips = vipsApi(&why);
    if (!vips)
        return false;
    const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
    VipsImage *in = vips->imageNewFromMemory(rgba.constBits(), size_t(rgba.sizeInBytes()), rgba.width(),
                                             rgba.height(), 4, VIPS_FORMAT_UCHAR);
    void *buffer = nullptr;
    size_t length = 0;
    const bool ok = in && vips->gifsaveBuffer(in, &buffer, &length, nullptr) == 0;
    if (in)
        vips->objectUnref(in);
    if (!ok) {
        why = QString::fromUtf8(vips->errorBuffer()).trimmed();
        vips->errorClear();
        return false;
    }
    data = QByteArray(static_cast<const char *>(buffer), qsizetype(length));
    vips->free(buffer);
    return true;
}

// The chroma sampling of the JPEG at `path`, which a JPEG made from it
// keeps; invalid when it is no colour JPEG or cannot be read.
QSize chromaSamplingOf(const QString &path)
{
    if (path.isEmpty())
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray buffer;
    return jpegChromaSampling(fileContent(file, buffer), file.size());
}

bool isGrey(const QImage &image)
{
    return image.format() == QImage::Format_Grayscale8 || image.format() == QImage::Format_Grayscale16;
}

// A JPEG holds no alpha: a picture with transparency is blended onto
// white, and any colour picture is encoded by us, so that its chroma is
// sampled as asked (Qt's writer always halves it both ways).
bool encodeAsJpeg(const QImage &image, int quality, QSize chromaSampling, QByteArray &data, QString &why)
{
    QImage opaque = flattenedOntoWhite(image);
    if (opaque.isNull()) {
        why = QStringLiteral("not enough memory");
        return false;
    }
    if (!isGrey(opaque) && opaque.textKeys().isEmpty() && !canEncodeJpegDirectly(opaque))
        opaque.convertTo(QImage::Format_RGB32);
    if (canEncodeJpegDirectly(opaque)) {
        data = encodeJpeg(opaque, qBound(1, quality, 100), why, chromaSampling);
        return why.isEmpty();
    }
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(qBound(1, quality, 100));
    if (writer.write(opaque))
        return true;
    why = writer.errorString();
    return false;
}

// The metadata libvips embeds in `path`: the source's, with the rights.
CarriedMetadata carriedMetadata(const QString &path, QSize size, const SaveOptions &options, QStringList &warnings)
{
    return withRights(metadataForNewPixels(options.metadataFrom, size), options.rights, shownPath(path), warnings);
}

bool encode(const QImage &image, const QString &path, const QByteArray &format, const SaveOptions &options,
            QByteArray &data, QString &why, QStringList &warnings)
{
    const int quality = options.quality;
    if (format == "gif")
        return encodeGif(image, data, why);
    if (format == "webp" || format == "avif")
        return encodeWithVips(image, format, quality, carriedMetadata(path, image.size(), options, warnings), data,
                              why);
    if (format == "jpeg")
        return encodeAsJpeg(image, quality, chromaSamplingOf(options.metadataFrom), data, why);
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (writer.write(image))
        return true;
    why = writer.errorString();
    return false;
}

Status writeAtomically(const QString &path, const QByteArray &data)
{
    if (const QString refusal = wholeFileRefusal(path); !refusal.isEmpty())
        return {refusal};
    if (const QString refusal = nameLengthRefusal(path); !refusal.isEmpty())
        return {refusal};
    QString why;
    if (writeWholeFile(path, data, &why))
        return {};
    const int error = errno;
    const QString folder = shownPath(QFileInfo(path).absolutePath());
    QString hint;
    if (error == EACCES || error == EPERM || error == EROFS)
        hint = QStringLiteral("; check that you have the necessary rights in %1").arg(folder);
    else if (error == ENOSPC || error == EDQUOT || error == EFBIG)
        hint = QStringLiteral("; check that the disk holding %1 is not full").arg(folder);
    return {QStringLiteral("Could not write \"%1\" (%2)%3.").arg(shownPath(path), why, hint)};
}

// Writes `data`, a `format` file this program encoded, with the metadata of
// options.metadataFrom describing `size` and the rights asked for (libvips
// embedded both in WebP and AVIF already).
Status writeEncoded(QByteArray data, const QByteArray &format, const QString &path, const SaveOptions &options,
                    QSize size, QStringList warnings)
{
    data = withSourceMetadata(data, format, options.metadataFrom, size);
    if (format != "webp" && format != "avif") {
        RightsResult withFields = withRights(data, options.rights, shownPath(path));
        if (!withFields.error.isEmpty())
            return {withFields.error};
        data = withFields.data;
        warnings = withFields.warnings;
    }
    Status written = writeAtomically(path, data);
    written.warnings = warnings;
    return written;
}

// Rows a photo is streamed from libvips' decoder to the JPEG encoder in.
constexpr int StreamBandRows = 128;

// The HEIF, AVIF or JPEG XL photo at `source` written to `path` as a JPEG,
// the same file saveImage makes of it, but the decoded photo passes a band
// at a time from libvips to the encoder instead of being held whole.
Status streamToJpeg(const QString &source, const QByteArray &format, const QString &path,
                    const SaveOptions &options)
{
    JpegRowEncoder encoder;
    QSize size;
    const VipsStreamed streamed = streamWithVips(source, format, StreamBandRows, [&](const QImage &band, QSize photo) {
        const QImage opaque = flattenedOntoWhite(band);
        if (opaque.isNull())
            return false;
        if (!size.isValid()) {
            size = photo;
            if (!encoder.start(size, qBound(1, options.quality, 100), opaque, chromaSamplingOf(options.metadataFrom)))
                return false;
        }
        return encoder.writeRows(opaque);
    });
    if (!streamed.ok())
        return {vipsDecodeFailure(source, streamed.error, streamed.missingCodec)};
    const QByteArray data = encoder.finish();
    if (data.isEmpty()) {
        const QString why = size.isValid() ? encoder.error() : QStringLiteral("not enough memory");
        return {QStringLiteral("Could not encode \"%1\" (%2).").arg(shownPath(path), why)};
    }
    return writeEncoded(data, "jpeg", path, options, size, {});
}

// The smallest share of a JPEG's size, in eighths, that libjpeg may decode
// it at for a Lanczos3 resample to `target`: at least twice the target on
// both sides, so the kernel still has a factor of two to work with.
int eighthsFor(QSize full, QSize target)
{
    for (int eighths = 1; eighths < 8; ++eighths) {
        const int w = (full.width() * eighths + 7) / 8;
        const int h = (full.height() * eighths + 7) / 8;
        if (w >= 2 * target.width() && h >= 2 * target.height())
            return eighths;
    }
    return 8;
}

// A JPEG's rows handed to libvips as it asks for them, top to bottom, so
// that a resize pipeline pulls the photo through without holding it. They
// are decoded ahead on a thread of their own: decoding inside libvips'
// requests would leave its workers and the decoder waiting for each other.
struct JpegRowSource
{
    JpegRowDecoder decoder;
    std::optional<JpegBandQueue> queue;
    int band = -1; // the band rows are being taken from
    int next = 0;
    bool failed = false;

    const uchar *row(int y)
    {
        const int wanted = y / JpegBandQueue::BandRows;
        if (wanted != band) {
            if (band >= 0)
                queue->markConsumed();
            band = wanted;
            if (!queue->waitForBand(band))
                return nullptr;
        }
        return queue->rowsOf(band).constScanLine(y - queue->bandTop(band));
    }
};

// Rows that cannot be decoded are handed over black and the source marked
// failed, for the caller to discard the result: an error returned to
// libvips would be printed as a warning for every tile.
int generateJpegRows(VipsRegion *out, void *, void *a, void *, gboolean *)
{
    auto *source = static_cast<JpegRowSource *>(a);
    const VipsRect &area = out->valid;
    // vips_sequential serialises the requests and hands them over in order;
    // a row asked for again is no longer held.
    if (area.top < source->next)
        source->failed = true;
    for (int y = source->next; y < area.top + area.height && !source->failed; ++y) {
        const uchar *row = source->row(y);
        if (!row) {
            source->failed = true;
            break;
        }
        source->next = y + 1;
        if (y >= area.top)
            std::memcpy(out->data + qsizetype(y - area.top) * out->bpl, row + area.left * 3, size_t(area.width) * 3);
    }
    if (source->failed)
        for (int y = 0; y < area.height; ++y)
            std::memset(out->data + qsizetype(y) * out->bpl, 0, size_t(area.width) * 3);
    return 0;
}

// `source`'s rows as a libvips image of sequential access.
VipsImage *jpegRowImage(const VipsApi &vips, JpegRowSource &source)
{
    const QSize size = source.decoder.outputSize();
    VipsImage *rows = vips.imageNew();
    vips.imageInitFields(rows, size.width(), size.height(), 3, VIPS_FORMAT_UCHAR, VIPS_CODING_NONE,
                         VIPS_INTERPRETATION_sRGB, 1.0, 1.0);
    VipsImage *ordered = nullptr;
    if (vips.imagePipelinev(rows, VIPS_DEMAND_STYLE_THINSTRIP, nullptr) != 0
        || vips.imageGenerate(rows, nullptr, generateJpegRows, nullptr, &source, nullptr) != 0
        || vips.sequential(rows, &ordered, nullptr) != 0)
        ordered = nullptr;
    vips.objectUnref(rows);
    return ordered;
}

// The rows of `source` resized to `size`, four bytes a pixel (the last 255),
// in a buffer of libvips'; null when libvips fails.
void *resizedRgbx(const VipsApi &vips, JpegRowSource &source, QSize size)
{
    VipsImage *rows = jpegRowImage(vips, source);
    VipsImage *resized = rows ? resizedExactly(vips, rows, size) : nullptr;
    VipsImage *padded = nullptr;
    if (resized && vips.bandjoinConst1(resized, &padded, 255.0, nullptr) != 0)
        padded = nullptr;
    size_t length = 0;
    void *pixels = padded ? vips.imageWriteToMemory(padded, &length) : nullptr;
    for (VipsImage *image : {padded, resized, rows})
        if (image)
            vips.objectUnref(image);
    return pixels;
}

// Resizes a colour JPEG stored upright: libjpeg decodes it at the share
// eighthsFor gives and libvips resamples the rows as they come, so neither
// the photo nor its reduced decode is ever held whole. Returns false,
// having done nothing to `result`, for any other photo and for data the
// decoder finds damaged, so that the whole decode takes it and says why.
bool resizeJpegAsDecoded(const QString &path, QSize size, ImageResult &result)
{
    QFile file(path);
    const ImageResult header = checkedHeader(file);
    const bool upright = header.ok() && header.format == "jpeg" && header.orientation == 1;
    const VipsApi *vips = upright ? vipsApi(nullptr) : nullptr;
    if (!vips)
        return false;
    QByteArray buffer;
    const uchar *data = fileContent(file, buffer);
    JpegRowSource source;
    source.decoder.setPackedRgb(true);
    if (!source.decoder.start(data, file.size(), 8, MaxPixels, eighthsFor(header.fullSize, size))
        || !source.decoder.isPlainColour())
        return false;
    source.queue.emplace(source.decoder.outputSize(), source.decoder.outputFormat(), source.decoder.colourSpace());
    if (!source.queue->allocated())
        return false;
    void *pixels = nullptr;
    {
        const JpegBandDecoding decoding(source.decoder, *source.queue);
        pixels = resizedRgbx(*vips, source, size);
    }
    const bool whole =
        !source.failed && source.next == source.decoder.outputSize().height() && source.decoder.error().isEmpty();
    if (!pixels || !whole) {
        vips->errorClear();
        if (pixels)
            vips->free(pixels);
        return false;
    }
    const QImage rgbx(static_cast<uchar *>(pixels), size.width(), size.height(), size.width() * 4,
                      QImage::Format_RGBX8888, freeVipsBuffer, pixels);
    result = {rgbx.convertToFormat(QImage::Format_RGB32), header.format, header.fullSize, {}};
    result.image.setColorSpace(source.decoder.colourSpace());
    return true;
}

// Why a JPEG cannot be edited in place from `file` into `target`, the way
// `how` says (an empty status: it can): `target` must name a JPEG and the
// file must be a JPEG whose header reads and which is stored upright, since
// its rows are edited in stored order. `taken` is false when the whole-photo
// path is to take the photo and say what is wrong with it.
BandEditResult refuseInPlaceEdit(QFile &file, const QString &target, const char *how)
{
    const QString source = file.fileName();
    if (formatForPath(target) != "jpeg")
        return {{QStringLiteral("Cannot save \"%1\" %2: it does not name a JPEG file.")
                     .arg(shownPath(target), QLatin1String(how))},
                true};
    const ImageResult header = checkedHeader(file);
    if (!header.ok())
        return {{header.error}, false};
    if (header.format != "jpeg")
        return {{damaged(source, QStringLiteral("not a JPEG file"))}, false};
    if (header.orientation != 1)
        return {{QStringLiteral("\"%1\" is shown turned (EXIF orientation %2).").arg(shownPath(source)).arg(header.orientation)},
                false};
    return {{}, true};
}

// Writes what an in-place edit of `source` made to `target`, with the
// metadata of `metadataFrom`, or says why it failed.
BandEditResult writeEdited(const JpegBandsResult &result, const QString &source, const QString &target,
                           const QString &metadataFrom)
{
    if (result.damaged)
        return {{damaged(source, result.error)}, true};
    if (!result.error.isEmpty())
        return {{QStringLiteral("Could not encode \"%1\" (%2).").arg(shownPath(target), result.error)}, true};
    return {writeAtomically(target, withSourceMetadata(result.jpeg, "jpeg", metadataFrom, result.size)), true};
}

} // namespace

void setUp()
{
    static std::once_flag once;
    std::call_once(once, [] {
        QImageReader::setAllocationLimit(AllocationLimitMB);
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        Exiv2::XmpParser::initialize();
        // HEIF, AVIF and JPEG XL keep their EXIF and XMP in ISO media boxes.
        Exiv2::enableBMFF(true);
    });
}

ImageInfo probeImage(const QString &path)
{
    setUp();
    QFile file(path);
    ImageInfo info;
    info.error = openForReading(file);
    return info.ok() ? probeOpenFile(file) : info;
}

ImageResult loadImage(const QString &path)
{
    return decodeFile(path, 1);
}

ImageResult loadImageForSize(const QString &path, QSize target)
{
    const ImageInfo info = probeImage(path);
    if (!info.ok())
        return {QImage(), info.format, info.size, info.error};
    const int denom = info.format == "jpeg" && target.isValid() ? scaleDenomFor(info.size, target * 2) : 1;
    return decodeFile(path, denom);
}

ImageResult loadResized(const QString &path, QSize size)
{
    ImageResult result;
    if (resizeJpegAsDecoded(path, size, result))
        return result;
    const ImageResult loaded = loadImageForSize(path, size);
    if (!loaded.ok())
        return loaded;
    result = resampleLanczos3(loaded.image, size);
    result.format = loaded.format;
    result.fullSize = loaded.fullSize;
    if (!result.ok())
        result.error = QStringLiteral("Could not resize \"%1\" (%2).").arg(shownPath(path), result.error);
    return result;
}

ImageResult loadThumbnail(const QString &path, QSize box)
{
    const ImageInfo info = probeImage(path);
    if (!info.ok())
        return {QImage(), info.format, info.size, info.error, 1, info.notAnImage};
    // Small pictures keep their size; the grid does not enlarge them here.
    const QSize fitted = info.size.boundedTo(box) == info.size
        ? info.size
        : info.size.scaled(box, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    const int denom = info.format == "jpeg" ? scaleDenomFor(info.size, fitted) : 1;
    ImageResult result = decodeFile(path, denom, fitted);
    if (result.ok() && result.image.size() != fitted)
        result.image = result.image.scaled(fitted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return result;
}

BandEditResult editJpegInBands(const QString &source, const QString &target, const SaveOptions &options,
                               const RowBandStart &start)
{
    setUp();
    QFile file(source);
    if (const BandEditResult refused = refuseInPlaceEdit(file, target, "band by band"); !refused.status.ok())
        return refused;
    QByteArray buffer;
    const JpegBandsResult result =
        reencodeJpegInBands(fileContent(file, buffer), file.size(), MaxPixels, qBound(1, options.quality, 100),
                            chromaSamplingOf(options.metadataFrom), start);
    if (!result.taken)
        return {{damaged(source, result.error)}, false};
    return writeEdited(result, source, target, options.metadataFrom);
}

BandEditResult editJpegInBlocks(const QString &source, const QString &target, const QString &metadataFrom,
                                double maxTouchedShare, const JpegBlockEditStart &start)
{
    setUp();
    JpegBandsResult result;
    {
        QFile file(source);
        if (const BandEditResult refused = refuseInPlaceEdit(file, target, "block by block"); !refused.status.ok())
            return refused;
        QByteArray buffer;
        result = editJpegBlocks(fileContent(file, buffer), file.size(), MaxPixels, maxTouchedShare, start);
    } // the source's mapping goes before the metadata is merged
    if (!result.taken)
        return {{QStringLiteral("\"%1\" is not edited block by block (%2).").arg(shownPath(source), result.error)}, false};
    return writeEdited(result, source, target, metadataFrom);
}

QByteArray formatForPath(const QString &path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg") || suffix == QLatin1String("jpe"))
        return "jpeg";
    if (suffix == QLatin1String("tif"))
        return "tiff";
    if (suffix == QLatin1String("gif"))
        return "gif";
    if (suffix == QLatin1String("avif"))
        return "avif";
    const QByteArray format = suffix.toLatin1();
    if (QImageWriter::supportedImageFormats().contains(format) && isRaster(format))
        return format;
    return {};
}

QString suffixForFormat(const QByteArray &format)
{
    if (format == "jpeg")
        return QStringLiteral("jpg");
    if (format == "tiff")
        return QStringLiteral("tif");
    if (format == "heif" || format == "jxl" || format == "svg" || format == "svgz")
        return {};
    if (format == "avif" || format == "gif" || QImageWriter::supportedImageFormats().contains(format))
        return QString::fromLatin1(format);
    return {};
}

int defaultQuality(const QByteArray &format)
{
    if (format == "webp")
        return DefaultWebpQuality;
    if (format == "avif")
        return DefaultAvifQuality;
    return DefaultJpegQuality;
}

QStringList photoFilePatterns()
{
    QStringList patterns;
    for (const char *suffix : {"jpg", "jpeg", "jpe", "png", "gif", "bmp", "tif", "tiff", "webp", "heic", "heif", "avif"})
        patterns << QStringLiteral("*.%1").arg(QLatin1String(suffix));
    if (vipsApiWithModule("jxl", nullptr))
        patterns << QStringLiteral("*.jxl");
    return patterns;
}

Status saveImage(const QImage &image, const QString &path, const SaveOptions &options)
{
    setUp();
    const QByteArray format = formatForPath(path);
    if (format.isEmpty())
        return {QStringLiteral("Cannot save \"%1\": its extension names no image format this program writes.")
                    .arg(shownPath(path))};
    if (image.isNull())
        return {QStringLiteral("Cannot save \"%1\": there is no image to save.").arg(shownPath(path))};
    QByteArray data;
    QString why;
    QStringList warnings;
    if (!encode(image, path, format, options, data, why, warnings))
        return {QStringLiteral("Could not encode \"%1\" (%2).").arg(shownPath(path), why)};
    return writeEncoded(data, format, path, options, image.size(), warnings);
}

Status convertImage(const QString &source, const QString &path, const SaveOptions &options)
{
    setUp();
    if (formatForPath(path) == "jpeg") {
        QFile file(source);
        const ImageResult header = checkedHeader(file);
        if (!header.ok())
            return {header.error};
        if (isVipsFormat(header.format))
            return streamToJpeg(source, header.format, path, options);
    }
    const ImageResult loaded = loadImage(source);
    if (!loaded.ok())
        return {loaded.error};
    return saveImage(loaded.image, path, options);
}

Status saveJpegData(const QByteArray &jpeg, QSize size, const QString &path, const QString &metadataFrom,
                    int quality)
{
    setUp();
    if (formatForPath(path) == "jpeg")
        return writeAtomically(path, withSourceMetadata(jpeg, "jpeg", metadataFrom, size));
    const JpegDecoded decoded =
        decodeJpeg(reinterpret_cast<const uchar *>(jpeg.constData()), jpeg.size(), 1, MaxPixels);
    if (!decoded.error.isEmpty())
        return {QStringLiteral("Could not encode \"%1\" (%2).").arg(shownPath(path), decoded.error)};
    return saveImage(decoded.image, path, {quality, metadataFrom});
}

Status writeWithRights(const QString &source, const QString &target, const RightsRequest &rights)
{
    setUp();
    QFile file(source);
    if (const QString why = openForReading(file); !why.isEmpty())
        return {why};
    const QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return {QStringLiteral("Could not read \"%1\" (%2).").arg(shownPath(source), file.errorString())};
    const RightsResult result = withRights(data, rights, shownPath(target));
    if (!result.error.isEmpty())
        return {result.error};
    Status written = writeAtomically(target, result.data);
    written.warnings = result.warnings;
    return written;
}

} // namespace Imaging
