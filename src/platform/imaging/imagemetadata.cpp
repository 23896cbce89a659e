/*
 * Carries the metadata of a photo file over to newly encoded pixels, and reads shooting details,
 * rights texts and the orientation from EXIF, all through exiv2. Metadata is copied out of the
 * source and corrected for the new pixels by describeNewPixels. It is then either written into an
 * encoded JPEG or PNG in memory or handed back as separate EXIF and XMP blocks. The public
 * functions catch exiv2's exceptions and answer with unchanged bytes, empty parts or defaults.
 */
#include "platform/imaging/imagemetadata.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <cstring>

// exiv2 0.27 still hands out std::auto_ptr.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>

namespace Imaging {
namespace {

// Rewrites a tag the photo already has and adds none. Setting the value from text keeps the type
// the tag was stored with, so a width held as a short stays a short.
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

// Changes the caller's copies, not the source. The EXIF part is skipped when there is none,
// because the [] operator adds a missing key and would give EXIF to a photo that had none.
// Orientation becomes 1 because the new pixels are already upright: a kept 6 would make viewers
// turn them again.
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

bool startsWith(const QByteArray &data, qsizetype at, const char *text, qsizetype length)
{
    return data.size() >= at + length && std::memcmp(data.constData() + at, text, size_t(length)) == 0;
}

// A JPEG without its APP2 "ICC_PROFILE" segments; every other byte is kept.
QByteArray jpegWithoutIcc(const QByteArray &data)
{
    QByteArray out = data.left(2);
    qsizetype at = 2;
    while (at + 4 <= data.size() && uchar(data[at]) == 0xFF) {
        const uchar marker = uchar(data[at + 1]);
        if (marker == 0xDA || marker == 0xD9) // the entropy data follows: no more segments
            break;
        // The stored length counts its own two bytes but not the two of the marker: a field of 16
        // means a segment of 18 bytes. The step is therefore at least 2, so the walk moves on even
        // over a length of 0.
        const qsizetype length = 2 + qFromBigEndian<quint16>(data.constData() + at + 2);
        if (!(marker == 0xE2 && startsWith(data, at + 4, "ICC_PROFILE\0", 12)))
            out += data.mid(at, length);
        at += length;
    }
    return out + data.mid(at);
}

// A PNG without its iCCP chunk.
QByteArray pngWithoutIcc(const QByteArray &data)
{
    QByteArray out = data.left(8);
    qsizetype at = 8;
    while (at + 12 <= data.size()) {
        // Twelve bytes surround a chunk's data: length, type and checksum, four each. An IHDR with
        // 13 data bytes takes 25, so the walk goes from 8 to 33.
        const qsizetype length = 12 + qsizetype(qFromBigEndian<quint32>(data.constData() + at));
        if (!startsWith(data, at + 4, "iCCP", 4))
            out += data.mid(at, length);
        at += length;
    }
    return out + data.mid(at);
}

QByteArray withoutIcc(const QByteArray &data, const QByteArray &format)
{
    return format == "jpeg" ? jpegWithoutIcc(data) : pngWithoutIcc(data);
}

// exiv2 reads the bytes where they are, so `data` has to outlive the returned image. Writing goes
// to a buffer of exiv2's own and leaves `data` as it was.
Exiv2::Image::AutoPtr openMemory(const QByteArray &data)
{
    return Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte *>(data.constData()), long(data.size()));
}

// Takes ownership of `src` and lets exiv2's exceptions through: withSourceMetadata relies on them
// to try again without the profile.
QByteArray merge(const QByteArray &encoded, Exiv2::Image::AutoPtr src, QSize size)
{
    src->readMetadata();
    Exiv2::ExifData exif = src->exifData();
    Exiv2::IptcData iptc = src->iptcData();
    Exiv2::XmpData xmp = src->xmpData();
    if (exif.empty() && iptc.empty() && xmp.empty())
        return encoded;
    describeNewPixels(exif, xmp, size);

    auto dst = openMemory(encoded);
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
        return merge(encoded, Exiv2::ImageFactory::open(QFile::encodeName(source).toStdString()), size);
    } catch (const std::exception &) {
    }
    // exiv2 refuses a whole file for a broken ICC profile (a lossless turn
    // copies the profile into the result too), though the EXIF, IPTC and
    // XMP beside it are sound: keep those and drop the profile alone.
    QFile file(source);
    const QByteArray original = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    const QByteArray stripped = withoutIcc(original, format);
    // Equal sizes mean no profile was found to drop, so a second try would have nothing new to
    // offer. A source that cannot be opened ends here too, with both arrays empty.
    if (stripped.size() == original.size())
        return encoded; // a source exiv2 cannot parse has no metadata worth keeping
    try {
        // The profile is taken out of both sides, because the encoded result may hold the same
        // damaged one and be refused for it as well.
        const QByteArray merged = merge(withoutIcc(encoded, format), openMemory(stripped), size);
        qWarning().noquote() << QStringLiteral("The colour profile of \"%1\" is damaged and was left out; its other "
                                               "metadata is kept.")
                                    .arg(QDir::toNativeSeparators(source));
        return merged;
    } catch (const std::exception &) {
        return encoded;
    }
}

// The parts are filled one after the other, so an exception while the XMP is encoded still leaves
// the EXIF that was ready.
CarriedMetadata metadataForNewPixels(const QString &source, QSize size)
{
    CarriedMetadata carried;
    if (source.isEmpty())
        return carried;
    try {
        auto image = Exiv2::ImageFactory::open(QFile::encodeName(source).toStdString());
        image->readMetadata();
        Exiv2::ExifData exif = image->exifData();
        Exiv2::XmpData xmp = image->xmpData();
        describeNewPixels(exif, xmp, size);
        if (!exif.empty()) {
            Exiv2::Blob blob;
            const Exiv2::ByteOrder order =
                image->byteOrder() == Exiv2::invalidByteOrder ? Exiv2::littleEndian : image->byteOrder();
            Exiv2::ExifParser::encode(blob, order, exif);
            // exiv2 encodes from the TIFF header on, so the six-byte EXIF header is put in front.
            // Its length is given because the text ends in NULs, where a plain C string would
            // stop.
            carried.exif = QByteArray("Exif\0\0", 6)
                + QByteArray(reinterpret_cast<const char *>(blob.data()), qsizetype(blob.size()));
        }
        std::string packet;
        if (!xmp.empty() && Exiv2::XmpParser::encode(packet, xmp) == 0)
            carried.xmp = QByteArray::fromStdString(packet);
    } catch (const std::exception &) {
    }
    return carried;
}

namespace {

// The pointer leads into `exif` and holds only while that container lives unchanged. A tag without
// values counts as absent, so callers can read component 0 without a check.
const Exiv2::Exifdatum *findExif(const Exiv2::ExifData &exif, const char *key)
{
    const auto it = exif.findKey(Exiv2::ExifKey(key));
    return it == exif.end() || it->count() == 0 ? nullptr : &*it;
}

// EXIF text is ASCII by the standard and UTF-8 in practice, padded with
// NULs and spaces; Copyright may hold "photographer NUL editor".
QString exifText(const Exiv2::ExifData &exif, const char *key)
{
    const Exiv2::Exifdatum *datum = findExif(exif, key);
    if (!datum)
        return {};
    const std::string raw = datum->toString();
    return QString::fromUtf8(raw.c_str()).trimmed();
}

// A missing tag, a zero denominator and a value that is not positive all give 0, which
// PhotoMetadata uses for unknown. A stored 28/10 gives 2.8.
double exifNumber(const Exiv2::ExifData &exif, const char *key)
{
    const Exiv2::Exifdatum *datum = findExif(exif, key);
    const Exiv2::Rational r = datum ? datum->toRational(0) : Exiv2::Rational(0, 0);
    return r.second > 0 && r.first > 0 ? double(r.first) / r.second : 0.0;
}

} // namespace

PhotoMetadata readPhotoMetadata(const QString &path)
{
    PhotoMetadata data;
    try {
        auto image = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
        image->readMetadata();
        const Exiv2::ExifData &exif = image->exifData();
        data.dateTaken = exifText(exif, "Exif.Photo.DateTimeOriginal");
        data.make = exifText(exif, "Exif.Image.Make");
        data.model = exifText(exif, "Exif.Image.Model");
        data.lens = exifText(exif, "Exif.Photo.LensModel");
        data.artist = exifText(exif, "Exif.Image.Artist");
        data.copyright = exifText(exif, "Exif.Image.Copyright");
        data.focalLength = exifNumber(exif, "Exif.Photo.FocalLength");
        data.fNumber = exifNumber(exif, "Exif.Photo.FNumber");
        if (const Exiv2::Exifdatum *exposure = findExif(exif, "Exif.Photo.ExposureTime")) {
            const Exiv2::Rational r = exposure->toRational(0);
            // Both halves are set or neither: 1/250 gives 1 and 250, while 0/250 leaves both at 0.
            if (r.first > 0 && r.second > 0) {
                data.exposureNum = r.first;
                data.exposureDen = r.second;
            }
        }
        if (const Exiv2::Exifdatum *iso = findExif(exif, "Exif.Photo.ISOSpeedRatings"))
            data.iso = int(std::max(0L, iso->toLong(0)));
    } catch (const std::exception &) {
    }
    return data;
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
        // Values outside the eight defined ones, such as 0 or 9, count as upright.
        return value >= 1 && value <= 8 ? int(value) : 1;
    } catch (const std::exception &) {
        return 1;
    }
}

} // namespace Imaging

#pragma GCC diagnostic pop
