#include "platform/imaging/vipsformats.h"

#include <QColorSpace>
#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

#include "platform/imaging/vipsapi.h"

namespace Imaging {
namespace {

// Sharpening for screen after a reduction: a radius below a pixel touches
// only the edges the reduction softened. libvips builds its mask of whole
// numbers, and below about 0.7 it is a single tap that sharpens nothing.
constexpr double SharpenSigma = 0.8;

// A libvips image let go when it goes out of scope.
class Owned
{
public:
    explicit Owned(const VipsApi &vips, VipsImage *image = nullptr)
        : m_vips(vips), m_image(image)
    {
    }
    ~Owned()
    {
        if (m_image)
            m_vips.objectUnref(m_image);
    }
    Q_DISABLE_COPY(Owned)

    VipsImage *get() const { return m_image; }
    VipsImage **out() { return &m_image; }
    VipsImage *release() { return std::exchange(m_image, nullptr); }

private:
    const VipsApi &m_vips;
    VipsImage *m_image;
};

const char *moduleFor(const QByteArray &format)
{
    return format == "jxl" ? "jxl" : "heif";
}

// The brands of an ISO media file's leading "ftyp" box.
QList<QByteArray> fileTypeBrands(const QByteArray &head)
{
    if (head.size() < 12 || head.mid(4, 4) != "ftyp")
        return {};
    const qsizetype boxSize = std::min<qsizetype>(qFromBigEndian<quint32>(head.constData()), head.size());
    QList<QByteArray> brands{head.mid(8, 4)};
    for (qsizetype at = 16; at + 4 <= boxSize; at += 4)
        brands << head.mid(at, 4);
    return brands;
}

// Image sequences (an animated AVIF or HEIF) are not photos to watermark.
bool isImageSequence(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray major = file.read(12).mid(8, 4);
    return major == "avis" || major == "msf1" || major == "hevs";
}

// Sequential access: the pixels are read once, top to bottom, so the
// loader hands them on as decoded instead of first copying the photo whole.
// `thumbnail` asks a HEIF or AVIF for the thumbnail stored in it, which
// the loader answers with the photo itself when there is none.
VipsImage *loadLazily(const VipsApi &vips, const QString &path, const QByteArray &format, bool thumbnail = false)
{
    // Warnings of earlier work would be taken for this file's failure.
    vips.errorClear();
    const QByteArray name = QFile::encodeName(path);
    VipsImage *out = nullptr;
    const int failed = format == "jxl"
        ? vips.jxlload(name.constData(), &out, "fail_on", VIPS_FAIL_ON_ERROR, "access", VIPS_ACCESS_SEQUENTIAL, nullptr)
        : vips.heifload(name.constData(), &out, "fail_on", VIPS_FAIL_ON_ERROR, "thumbnail", thumbnail, "access",
                        VIPS_ACCESS_SEQUENTIAL, nullptr);
    return failed ? nullptr : out;
}

QSize sizeOf(const VipsImage *image)
{
    return QSize(image->Xsize, image->Ysize);
}

// The thumbnail a phone stores in a HEIF when it covers `box` and has the
// photo's shape, so that a grid of phone photos never decodes them whole;
// nullptr otherwise.
VipsImage *storedThumbnail(const VipsApi &vips, const QString &path, const QByteArray &format, QSize box)
{
    if (format == "jxl" || !box.isValid())
        return nullptr;
    const Owned photo(vips, loadLazily(vips, path, format));
    Owned thumbnail(vips, photo.get() ? loadLazily(vips, path, format, true) : nullptr);
    if (!thumbnail.get())
        return nullptr;
    const QSize full = sizeOf(photo.get()), small = sizeOf(thumbnail.get());
    const double shapeDrift = std::abs(double(small.width()) * full.height() / (double(small.height()) * full.width()) - 1);
    const bool usable = small.width() < full.width() && small.width() >= box.width()
        && small.height() >= box.height() && shapeDrift < 0.02;
    return usable ? thumbnail.release() : nullptr;
}

// Opaque RGB as Qt's Format_RGB32 lays it out in memory (B, G, R, 255 on
// the little-endian machines this runs on), so that the decoded photo is
// taken over as it is instead of being copied once more.
VipsImage *bgrx(const VipsApi &vips, VipsImage *rgb)
{
    static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "Format_RGB32 is laid out B, G, R, A in memory");
    Owned red(vips), green(vips), blue(vips), joined(vips);
    if (vips.extractBand(rgb, red.out(), 0, nullptr) != 0 || vips.extractBand(rgb, green.out(), 1, nullptr) != 0
        || vips.extractBand(rgb, blue.out(), 2, nullptr) != 0)
        return nullptr;
    VipsImage *parts[] = {blue.get(), green.get(), red.get()};
    if (vips.bandjoin(parts, joined.out(), 3, nullptr) != 0)
        return nullptr;
    VipsImage *out = nullptr;
    return vips.bandjoinConst1(joined.get(), &out, 255.0, nullptr) == 0 ? out : nullptr;
}

// 8-bit sRGB with four bands: RGBA when `alpha` comes back true, else BGRX
// (see bgrx).
VipsImage *fourBandRgb(const VipsApi &vips, VipsImage *in, bool &alpha)
{
    Owned srgb(vips);
    if (vips.colourspace(in, srgb.out(), VIPS_INTERPRETATION_sRGB, nullptr) != 0)
        return nullptr;
    Owned eightBit(vips);
    if (vips.cast(srgb.get(), eightBit.out(), VIPS_FORMAT_UCHAR, "shift", srgb.get()->BandFmt == VIPS_FORMAT_USHORT,
                  nullptr)
        != 0)
        return nullptr;
    alpha = eightBit.get()->Bands == 4;
    if (alpha)
        return eightBit.release();
    return eightBit.get()->Bands == 3 ? bgrx(vips, eightBit.get()) : nullptr;
}

// Pixels of a four-band 8-bit image (see fourBandRgb) in Qt's form for
// photos: RGB32 as they lie, or premultiplied ARGB32.
QImage inPhotoForm(const QImage &pixels, bool alpha)
{
    return alpha ? pixels.convertToFormat(QImage::Format_ARGB32_Premultiplied) : pixels;
}

// The pixels of a four-band 8-bit image (see fourBandRgb) in Qt's form for
// photos.
QImage toQImage(const VipsApi &vips, VipsImage *rgba, bool alpha)
{
    size_t length = 0;
    void *pixels = vips.imageWriteToMemory(rgba, &length);
    if (!pixels)
        return {};
    const QImage adopted(static_cast<uchar *>(pixels), rgba->Xsize, rgba->Ysize, rgba->Xsize * 4,
                         alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB32, freeVipsBuffer, pixels);
    return inPhotoForm(adopted, alpha);
}

QColorSpace embeddedProfile(const VipsApi &vips, VipsImage *image)
{
    const void *data = nullptr;
    size_t length = 0;
    if (!vips.imageGetTypeof(image, VIPS_META_ICC_NAME)
        || vips.imageGetBlob(image, VIPS_META_ICC_NAME, &data, &length) != 0)
        return {};
    return QColorSpace::fromIccProfile(QByteArray(static_cast<const char *>(data), qsizetype(length)));
}

// The rows of `area`, which `region` holds, in Qt's form for photos; they
// lie in the region's memory when there is no alpha.
QImage bandOf(const VipsRegion *region, const VipsRect &area, bool alpha)
{
    const QImage pixels(region->data, area.width, area.height, qsizetype(VIPS_REGION_LSKIP(region)),
                        alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB32);
    return inPhotoForm(pixels, alpha);
}

bool isMissingCodec(const QString &error)
{
    return error.contains(QLatin1String("Unsupported codec"), Qt::CaseInsensitive)
        || error.contains(QLatin1String("plugin"), Qt::CaseInsensitive);
}

// `image` as an sRGB libvips image over its pixels (RGBA or RGB, 8 bits),
// which must outlive it; `pixels` keeps the converted copy. Memory images
// are plain multiband ones: sharpening converts colours and must be told.
VipsImage *fromQImage(const VipsApi &vips, const QImage &image, QImage &pixels)
{
    const bool alpha = image.hasAlphaChannel();
    pixels = image.convertToFormat(alpha ? QImage::Format_RGBA8888 : QImage::Format_RGBX8888);
    const Owned in(vips, vips.imageNewFromMemory(pixels.constBits(), size_t(pixels.sizeInBytes()), pixels.width(),
                                                 pixels.height(), 4, VIPS_FORMAT_UCHAR));
    Owned bands(vips);
    if (!in.get() || vips.extractBand(in.get(), bands.out(), 0, "n", alpha ? 4 : 3, nullptr) != 0)
        return nullptr;
    VipsImage *out = nullptr;
    return vips.copy(bands.get(), &out, "interpretation", VIPS_INTERPRETATION_sRGB, nullptr) == 0 ? out : nullptr;
}

void setBlob(const VipsApi &vips, VipsImage *image, const char *name, const QByteArray &data)
{
    if (!data.isEmpty())
        vips.imageSetBlobCopy(image, name, data.constData(), size_t(data.size()));
}

} // namespace

QByteArray vipsFormatBySignature(const QByteArray &head)
{
    if (head.startsWith("\xFF\x0A") || head.startsWith(QByteArray("\0\0\0\x0CJXL \r\n\x87\n", 12)))
        return "jxl";
    const QList<QByteArray> brands = fileTypeBrands(head);
    if (brands.isEmpty())
        return {};
    if (brands.contains("avif") || brands.contains("avis"))
        return "avif";
    for (const char *brand : {"heic", "heix", "hevc", "hevx", "heim", "heis", "hevm", "hevs", "mif1", "msf1"})
        if (brands.contains(brand))
            return "heif";
    return {};
}

VipsHeader vipsHeader(const QString &path, const QByteArray &format)
{
    VipsHeader header;
    if (isImageSequence(path)) {
        header.animation = true;
        header.error = QStringLiteral("an image sequence");
        return header;
    }
    const VipsApi *vips = vipsApiWithModule(moduleFor(format), &header.error);
    header.unsupported = !vips;
    if (!vips)
        return header;
    // The loader reads the header only; pixels are decoded when asked for.
    const Owned image(*vips, loadLazily(*vips, path, format));
    if (!image.get()) {
        header.error = takeVipsError(*vips);
        return header;
    }
    header.size = QSize(image.get()->Xsize, image.get()->Ysize);
    return header;
}

VipsDecoded decodeWithVips(const QString &path, const QByteArray &format, QSize smallest)
{
    VipsDecoded decoded;
    const VipsApi *vips = vipsApiWithModule(moduleFor(format), &decoded.error);
    if (!vips)
        return decoded;
    VipsImage *thumbnail = storedThumbnail(*vips, path, format, smallest);
    const Owned loaded(*vips, thumbnail ? thumbnail : loadLazily(*vips, path, format));
    bool alpha = false;
    const Owned rgba(*vips, loaded.get() ? fourBandRgb(*vips, loaded.get(), alpha) : nullptr);
    if (rgba.get())
        decoded.image = toQImage(*vips, rgba.get(), alpha);
    if (decoded.image.isNull()) {
        decoded.error = takeVipsError(*vips);
        decoded.missingCodec = isMissingCodec(decoded.error);
        return decoded;
    }
    decoded.image.setColorSpace(embeddedProfile(*vips, loaded.get()));
    return decoded;
}

VipsStreamed streamWithVips(const QString &path, const QByteArray &format, int bandRows, const VipsBandSink &take)
{
    VipsStreamed streamed;
    const VipsApi *vips = vipsApiWithModule(moduleFor(format), &streamed.error);
    if (!vips)
        return streamed;
    const Owned loaded(*vips, loadLazily(*vips, path, format));
    bool alpha = false;
    const Owned rgba(*vips, loaded.get() ? fourBandRgb(*vips, loaded.get(), alpha) : nullptr);
    const std::unique_ptr<VipsRegion, decltype(vips->objectUnref)> region(
        rgba.get() ? vips->regionNew(rgba.get()) : nullptr, vips->objectUnref);
    bool failed = !region;
    if (region) {
        const QColorSpace profile = embeddedProfile(*vips, loaded.get());
        const QSize size = sizeOf(rgba.get());
        for (int top = 0; top < size.height() && !failed; top += bandRows) {
            VipsRect area{0, top, size.width(), std::min(bandRows, size.height() - top)};
            failed = vips->regionPrepare(region.get(), &area) != 0;
            if (failed)
                break;
            QImage band = bandOf(region.get(), area, alpha);
            band.setColorSpace(profile);
            if (!take(band, size))
                break;
        }
    }
    if (failed) {
        streamed.error = takeVipsError(*vips);
        streamed.missingCodec = isMissingCodec(streamed.error);
    }
    return streamed;
}

bool encodeWithVips(const QImage &image, const QByteArray &format, int quality, const CarriedMetadata &metadata,
                    QByteArray &data, QString &why)
{
    const VipsApi *vips = format == "avif" ? vipsApiWithModule("heif", &why) : vipsApi(&why);
    if (!vips)
        return false;
    vips->errorClear();
    QImage pixels;
    const Owned in(*vips, fromQImage(*vips, image, pixels));
    if (!in.get()) {
        why = takeVipsError(*vips);
        return false;
    }
    setBlob(*vips, in.get(), VIPS_META_ICC_NAME, image.colorSpace().iccProfile());
    setBlob(*vips, in.get(), VIPS_META_EXIF_NAME, metadata.exif);
    setBlob(*vips, in.get(), VIPS_META_XMP_NAME, metadata.xmp);
    void *buffer = nullptr;
    size_t length = 0;
    const int q = qBound(1, quality, 100);
    const int failed = format == "avif"
        ? vips->heifsaveBuffer(in.get(), &buffer, &length, "Q", q, "compression", VIPS_FOREIGN_HEIF_COMPRESSION_AV1,
                               nullptr)
        : vips->webpsaveBuffer(in.get(), &buffer, &length, "Q", q, nullptr);
    if (failed) {
        why = takeVipsError(*vips);
        return false;
    }
    data = QByteArray(static_cast<const char *>(buffer), qsizetype(length));
    vips->free(buffer);
    return true;
}

QImage sharpenedWithVips(const QImage &image, double strength, QString *why)
{
    if (strength <= 0 || image.isNull())
        return image;
    QString error;
    const VipsApi *vips = vipsApi(&error);
    QImage result;
    if (vips) {
        vips->errorClear();
        QImage pixels;
        const Owned in(*vips, fromQImage(*vips, image, pixels));
        Owned sharp(*vips);
        if (in.get() && vips->sharpen(in.get(), sharp.out(), "sigma", SharpenSigma, "m2", strength, nullptr) == 0) {
            bool alpha = false;
            const Owned rgba(*vips, fourBandRgb(*vips, sharp.get(), alpha));
            if (rgba.get())
                result = toQImage(*vips, rgba.get(), alpha);
        }
        if (result.isNull())
            error = takeVipsError(*vips);
    }
    if (result.isNull()) {
        if (why)
            *why = error;
        return {};
    }
    result.setColorSpace(image.colorSpace());
    return result;
}

} // namespace Imaging
