#include "platform/imaging/imagemetadata.h"

#include <QFile>

// exiv2 0.27 still hands out std::auto_ptr.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>

namespace Imaging {
namespace {

void setIfPresent(Exiv2::ExifData &exif, const char *key, uint32_t value)
{
    const auto it = exif.findKey(Exiv2::ExifKey(key));
    if (it != exif.end())
        it->setValue(std::to_string(value));
}

void setIfPresent(Exiv2::XmpData &xmp, const char *key, uint32_t value)
{
    const auto it = xmp.findKey(Exiv2::XmpKey(key));
    if (it != xmp.end())
        it->setValue(std::to_string(value));
}

void describeNewPixels(Exiv2::ExifData &exif, Exiv2::XmpData &xmp, QSize size)
{
    const auto w = uint32_t(size.width());
    const auto h = uint32_t(size.height());
    if (!exif.empty()) {
        exif["Exif.Image.Orientation"] = uint16_t(1);
        exif["Exif.Photo.PixelXDimension"] = w;
        exif["Exif.Photo.PixelYDimension"] = h;
        setIfPresent(exif, "Exif.Image.ImageWidth", w);
        setIfPresent(exif, "Exif.Image.ImageLength", h);
        Exiv2::ExifThumb(exif).erase();
    }
    setIfPresent(xmp, "Xmp.tiff.Orientation", 1);
    setIfPresent(xmp, "Xmp.exif.PixelXDimension", w);
    setIfPresent(xmp, "Xmp.exif.PixelYDimension", h);
    setIfPresent(xmp, "Xmp.tiff.ImageWidth", w);
    setIfPresent(xmp, "Xmp.tiff.ImageLength", h);
}

QByteArray readAll(Exiv2::BasicIo &io)
{
    io.seek(0, Exiv2::BasicIo::beg);
    QByteArray data(qsizetype(io.size()), Qt::Uninitialized);
    if (io.read(reinterpret_cast<Exiv2::byte *>(data.data()), long(data.size())) != long(data.size()))
        return {};
    return data;
}

QByteArray merge(const QByteArray &encoded, const QString &source, QSize size)
{
    auto src = Exiv2::ImageFactory::open(QFile::encodeName(source).toStdString());
    src->readMetadata();
    Exiv2::ExifData exif = src->exifData();
    Exiv2::IptcData iptc = src->iptcData();
    Exiv2::XmpData xmp = src->xmpData();
    if (exif.empty() && iptc.empty() && xmp.empty())
        return encoded;
    describeNewPixels(exif, xmp, size);

    auto dst = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte *>(encoded.constData()),
                                         long(encoded.size()));
    dst->readMetadata();
    dst->setExifData(exif);
    dst->setIptcData(iptc);
    dst->setXmpData(xmp);
    dst->writeMetadata();
    const QByteArray merged = readAll(dst->io());
    return merged.isEmpty() ? encoded : merged;
}

} // namespace

QByteArray withSourceMetadata(const QByteArray &encoded, const QByteArray &format,
                              const QString &source, QSize size)
{
    if (source.isEmpty() || (format != "jpeg" && format != "png"))
        return encoded;
    try {
        return merge(encoded, source, size);
    } catch (const std::exception &) {
        // A source exiv2 cannot parse has no metadata worth keeping; the
        // pixels are what must be saved.
        return encoded;
    }
}

int exifOrientation(const uchar *data, qint64 size)
{
    try {
        auto image = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte *>(data), long(size));
        image->readMetadata();
        const Exiv2::ExifData &exif = image->exifData();
        const auto it = exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
        if (it == exif.end() || it->count() == 0)
            return 1;
        const long value = it->toLong();
        return value >= 1 && value <= 8 ? int(value) : 1;
    } catch (const std::exception &) {
        return 1;
    }
}

} // namespace Imaging

#pragma GCC diagnostic pop
