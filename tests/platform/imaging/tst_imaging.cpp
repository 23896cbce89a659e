/*
 * Checks probing, loading, saving, turning, resizing and in-place editing of pictures on inputs
 * built by the helpers below: noisy photos, bare headers, cut or garbled files and JPEGs with
 * doctored markers. Tests write such input into a shared temporary directory, call the function
 * under test on its path, and look at the result, the error text and the files left behind.
 * Shortcuts such as band editing, lossless turning and resizing while decoding are held against
 * the plain way of loading, editing and saving the whole photo. File names recur between rows and
 * tests, so a test must write its input before it reads it.
 */
#include <QBuffer>
#include <QColorSpace>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImageWriter>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cstdlib>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>
#pragma GCC diagnostic pop

#include "common/orientedphotos.h"
#include "common/testfiles.h"
#include "common/testmain.h"
#include "platform/imaging/imagefile.h"
#include "platform/imaging/imagetransform.h"
#include "platform/imaging/jpegquality.h"
#include "platform/imaging/jpegrotate.h"

using namespace Imaging;

namespace {

// A test passes another seed or size when it needs a second picture that differs from the first,
// as editingInBandsRefusesBadInput() does for the file already at the target.
QImage photo(QSize size, quint32 seed = 1)
{
    return NoisyGradient(size, seed, 32, 1, 1);
}

// Encodes with Qt's own writer, so the readers under test meet files that the Imaging functions
// did not make. A quality of -1 leaves the choice to Qt. A failure ends the program, since no test
// could go on without its fixture.
QByteArray encoded(const QImage &image, const char *format, int quality = -1)
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    if (!writer.write(image))
        qFatal("fixture could not be encoded: %s", qPrintable(writer.errorString()));
    return data;
}

// A BMP header for a 32-bit picture of the given size, without pixel data.
QByteArray bmpHeader(int width, int height)
{
    // 54 bytes are the 14 of the file header and the 40 of the picture header. Starting from zeros
    // leaves the compression field at 0, which means plain pixels.
    QByteArray data(54, '\0');
    // BMP numbers are little-endian; these helpers write them so on any machine, at a byte offset.
    auto put32 = [&data](int at, quint32 v) { qToLittleEndian(v, data.data() + at); };
    auto put16 = [&data](int at, quint16 v) { qToLittleEndian(v, data.data() + at); };
    data[0] = 'B';
    data[1] = 'M';
    // Multiplied in 64 bits, because a large size could overflow an int. For 10001 x 10000 the
    // result is 400040000 bytes, which still fits the 32-bit field.
    const quint32 pixels = quint32(qint64(width) * height * 4 % 0xffffffffu);
    // The stated sizes are those of a complete file, although no pixel follows the header.
    put32(2, 54 + pixels);
    // Pixels would start right behind the headers, at byte 54; the 40 that follows is the length
    // of the picture header itself.
    put32(10, 54);
    put32(14, 40);
    put32(18, quint32(width));
    put32(22, quint32(height));
    put16(26, 1);
    put16(28, 32);
    put32(34, pixels);
    return data;
}

// Maps each pixel (x, y) of a W x H image to where a counter-clockwise
// quarter turn puts it; the clockwise turn is the inverse.
QPoint turnedCcw(QPoint p, QSize size)
{
    // The size is that of the picture before the turn. For 37 x 23 the top left pixel (0, 0) goes
    // to (0, 36), the bottom left, and (36, 0) goes to (0, 0).
    return {p.y(), size.width() - 1 - p.x()};
}

QPoint turnedCw(QPoint p, QSize size)
{
    // For 37 x 23 the top left pixel (0, 0) goes to (22, 0), the top right corner of the 23 x 37
    // result.
    return {size.height() - 1 - p.y(), p.x()};
}

// Works on metadata already read, so several keys can be checked after opening the file once. An
// absent key gives an empty string.
std::string exifString(const Exiv2::ExifData &exif, const char *key)
{
    const auto it = exif.findKey(Exiv2::ExifKey(key));
    return it == exif.end() ? std::string() : it->toString();
}

// EXIF (an orientation, a thumbnail), IPTC and XMP as cameras and
// cataloguing tools leave them, written into the JPEG file at `path`.
void writeSampleMetadata(const QString &path, QSize size, uint16_t orientation = 6)
{
    auto image = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
    image->readMetadata();
    Exiv2::ExifData exif;
    // The default orientation 6 means that the stored picture needs a quarter turn clockwise to be
    // upright, so a photo stored as 64 x 48 is shown as 48 x 64.
    exif["Exif.Image.Orientation"] = orientation;
    exif["Exif.Image.Artist"] = "Ada Example";
    exif["Exif.Photo.PixelXDimension"] = uint32_t(size.width());
    exif["Exif.Photo.PixelYDimension"] = uint32_t(size.height());
    // The file as it stands, before any metadata is written, serves as its own thumbnail. Callers
    // must keep the photo small, because EXIF sits in one JPEG segment, which cannot exceed 64 KB.
    const QByteArray thumbnail = ReadFile(path);
    Exiv2::ExifThumb(exif).setJpegThumbnail(reinterpret_cast<const Exiv2::byte *>(thumbnail.constData()),
                                            long(thumbnail.size()));
    Exiv2::IptcData iptc;
    iptc["Iptc.Application2.Keywords"] = "harbour";
    Exiv2::XmpData xmp;
    xmp["Xmp.dc.title"] = "lang=x-default Evening";
    // The orientation is stored a second time, as text in XMP. Code that corrects only the EXIF
    // tag would leave the two contradicting each other.
    xmp["Xmp.tiff.Orientation"] = std::to_string(orientation);
    image->setExifData(exif);
    image->setIptcData(iptc);
    image->setXmpData(xmp);
    image->writeMetadata();
}

QByteArray progressiveJpeg(const QImage &image)
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(90);
    // A progressive JPEG spreads the picture over several scans, so no row is final until the last
    // scan has been read.
    writer.setProgressiveScanWrite(true);
    if (!writer.write(image))
        qFatal("fixture could not be encoded: %s", qPrintable(writer.errorString()));
    return data;
}

// A JPEG of `image` with a restart marker every `interval` MCUs (written
// by libvips), whose header then claims `height` rows.
QByteArray restartMarkedJpeg(const QImage &image, int interval, int height)
{
    // Holds both steps of the work and is removed on return; the result has been read into memory
    // by then.
    QTemporaryDir dir;
    const QString png = dir.filePath(QStringLiteral("source.png"));
    const QString jpeg = dir.filePath(QStringLiteral("marked.jpg"));
    // The PNG is saved first and vips runs only if that worked. PNG hands the pixels over without
    // loss.
    if (!image.save(png)
        || QProcess::execute(QStringLiteral("vips"), {QStringLiteral("jpegsave"), png, jpeg, QStringLiteral("--restart-interval"),
                                                      QString::number(interval)})
            != 0)
        qFatal("fixture could not be encoded by libvips");
    QByteArray data = ReadFile(jpeg);
    // Finds the frame header of a baseline JPEG. After the two marker bytes come two of length and
    // one of precision, so the height starts at offset 5.
    const qsizetype frame = data.indexOf("\xff\xc0");
    // The height is stored high byte first: 32 becomes 0 and 32. Only the claim changes; the coded
    // data still holds all the rows of the picture.
    data[frame + 5] = char(height >> 8);
    data[frame + 6] = char(height & 0xff);
    return data;
}

// Where the first scan's header starts.
qsizetype startOfScan(const QByteArray &jpeg)
{
    // Gives -1 if there is no scan, so callers pass complete JPEGs.
    return jpeg.indexOf("\xff\xda");
}

// The checksum that PNG chunks carry, worked out bit by bit without a table, which is fast enough
// for the few bytes hashed here.
quint32 crc32(const QByteArray &data)
{
    quint32 crc = 0xffffffffu;
    for (const char byte : data) {
        crc ^= uchar(byte);
        // Subtracting the low bit from zero gives all ones or all zeros, so the polynomial is
        // mixed in just when the bit shifted out is 1, without a branch.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Wraps data as a PNG chunk. The length counts the data alone, while the checksum covers the type
// and the data. An IEND chunk without data thus has length 0 and still a checksum.
QByteArray pngChunk(const QByteArray &type, const QByteArray &data)
{
    QByteArray chunk(4, '\0');
    qToBigEndian<quint32>(quint32(data.size()), chunk.data());
    QByteArray crc(4, '\0');
    qToBigEndian<quint32>(crc32(type + data), crc.data());
    return chunk + type + data + crc;
}

// A PNG that declares the size and ends after its header.
QByteArray pngHeaderOnly(quint32 width, quint32 height)
{
    // The checksums are right, so nothing but the missing pixel data is wrong with the file. A
    // reader can learn the size from it but could never decode it.
    QByteArray ihdr(13, '\0');
    qToBigEndian<quint32>(width, ihdr.data());
    qToBigEndian<quint32>(height, ihdr.data() + 4);
    ihdr[8] = 8; // 8 bits per channel, RGB
    ihdr[9] = 2;
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", ihdr) + pngChunk("IEND", {});
}

// An icon file whose directory promises a 16 x 16 icon and whose one entry
// is a PNG of the given size.
QByteArray iconHolding(const QByteArray &png)
{
    // The length is given because the header contains zero bytes, at which a plain C string would
    // end.
    QByteArray ico("\0\0\x01\0\x01\0", 6);
    QByteArray entry(16, '\0');
    // The directory's 16 x 16 contradicts the picture inside, so a size check that believes the
    // directory lets a huge picture through.
    entry[0] = 16;
    entry[1] = 16;
    qToLittleEndian<quint16>(1, entry.data() + 4);
    qToLittleEndian<quint16>(32, entry.data() + 6);
    qToLittleEndian<quint32>(quint32(png.size()), entry.data() + 8);
    // The picture starts at byte 22, after the 6 bytes of the header and the 16 of this one entry.
    qToLittleEndian<quint32>(22, entry.data() + 12);
    return ico + entry + png;
}

// An ICC profile segment whose profile claims 9999 bytes and holds 132.
QByteArray brokenIccSegment()
{
    // 132 bytes are the 128 of a profile header and the 4 of the tag count, the least that looks
    // like a profile.
    QByteArray profile(132, '\0');
    qToBigEndian<quint32>(9999, profile.data());
    // The signature at byte 36 marks the data as an ICC profile, so a reader gets as far as the
    // wrong length.
    profile.replace(36, 4, "acsp");
    // The 12 takes in the zero that ends the name. The two bytes after it say that this is part 1
    // of 1.
    const QByteArray body = QByteArray("ICC_PROFILE", 12) + QByteArray("\x01\x01", 2) + profile;
    QByteArray segment("\xff\xe2", 2);
    // A segment's length counts its own two bytes but not the marker: 12 + 2 + 132 + 2 = 148,
    // written high byte first as 0 and 148.
    segment.append(char((body.size() + 2) >> 8)).append(char((body.size() + 2) & 0xff));
    return segment + body;
}

// An edit whose result depends on each pixel's place in the whole photo,
// and which undoes itself when run twice: a band edited at the wrong
// offset, twice or not at all shows in the file.
void markByPosition(QImage &rows, int top)
{
    // The row in the whole photo is top + y. Row 3 is marked alike whether it is row 3 of a band
    // starting at 0 or row 0 of a band starting at 3: at x = 2 the value is 14 + 39 = 53 in both
    // cases.
    for (int y = 0; y < rows.height(); ++y) {
        // Reads each pixel as 32 bits, so the rows must be in a 32-bit format. The mask leaves the
        // top byte, the alpha, alone.
        auto *line = reinterpret_cast<QRgb *>(rows.scanLine(y));
        for (int x = 0; x < rows.width(); ++x)
            line[x] ^= quint32((x * 7 + (top + y) * 13) & 0x3f3f3f);
    }
}

// Marks every band by position, whatever the photo's size.
RowBandEdit markEveryBand(QSize)
{
    // The band editor asks for an edit once it knows the photo's size. This one ignores the size
    // because markByPosition() gets its place from the row it is told.
    return markByPosition;
}

} // namespace

class TestImaging : public QObject
{
    Q_OBJECT

private:
    // Lives as long as the test object, so files written by one test are still there for the next.
    QTemporaryDir FDir;
    QString path(const QString &name) const { return FDir.filePath(name); }

private slots:
    void probe_data();
    void probe();
    void badInput_data();
    void badInput();
    void unreadableFileAndFolder();
    void tooLargeIsRefusedBeforeDecoding();
    void hundredMegapixelsLoad();
    void jpegQuality_data();
    void jpegQuality();
    void qualityOfNonJpeg();
    void saveKeepsMetadataWithNewGeometry_data();
    void saveKeepsMetadataWithNewGeometry();
    void saveNeverLeavesAPartialFile();
    void colourProfileSurvivesEditing();
    void saveRoundTrip_data();
    void saveRoundTrip();
    void rotateMovesEveryPixel_data();
    void rotateMovesEveryPixel();
    void losslessJpegRotation_data();
    void losslessJpegRotation();
    void losslessRotationOfBadInput();
    void fitSize_data();
    void fitSize();
    void lanczosGivesExactSizeAndKeepsContent_data();
    void lanczosGivesExactSizeAndKeepsContent();
    void lanczosDoesNotDarkenTransparentEdges();
    void bilinearKeepsAlpha();
    void turnedPhotosLoadUpright_data();
    void turnedPhotosLoadUpright();
    void thumbnail_data();
    void thumbnail();
    void shrinkOnLoadLeavesFactorTwo_data();
    void shrinkOnLoadLeavesFactorTwo();
    void resizeAsDecodedMatchesTheWholeResize_data();
    void resizeAsDecodedMatchesTheWholeResize();
    void gifKeepsExactColours_data();
    void gifKeepsExactColours();
    void editingInBandsWritesTheFileOfTheWholeEdit_data();
    void editingInBandsWritesTheFileOfTheWholeEdit();
    void editingInBandsRefusesBadInput();
    void onlyColourJpegsAreEditedInBands();
    void damagedJpegsAreRefusedOnEveryPath_data();
    void damagedJpegsAreRefusedOnEveryPath();
    void brokenColourProfileKeepsOtherMetadata_data();
    void brokenColourProfileKeepsOtherMetadata();
    void picturesBeyondTheLimitsAreTooLarge_data();
    void picturesBeyondTheLimitsAreTooLarge();
};

void TestImaging::probe_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("writeAs");
    QTest::addColumn<QByteArray>("format");

    QTest::newRow("jpeg") << "p.jpg" << QByteArray("jpeg") << QByteArray("jpeg");
    QTest::newRow("png") << "p.png" << QByteArray("png") << QByteArray("png");
    QTest::newRow("bmp") << "p.bmp" << QByteArray("bmp") << QByteArray("bmp");
    QTest::newRow("gif") << "p.gif" << QByteArray("gif") << QByteArray("gif");
    // These last two rows show that the format has to come from the content: one name has the
    // wrong extension, the other none.
    QTest::newRow("png named .jpg") << "png.jpg" << QByteArray("png") << QByteArray("png");
    QTest::newRow("jpeg without extension") << "jpegfile" << QByteArray("jpeg") << QByteArray("jpeg");
}

void TestImaging::probe()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, writeAs);
    QFETCH(QByteArray, format);
    const QImage image = photo({120, 80});
    // Qt can read GIF but has no writer for it, so this fixture comes from saveImage().
    if (writeAs == "gif")
        QVERIFY(saveImage(image, path(name)).ok());
    else
        WriteFile(path(name), encoded(image, writeAs));

    const ImageInfo info = probeImage(path(name));
    QVERIFY2(info.ok(), qPrintable(info.error));
    QCOMPARE(info.format, format);
    QCOMPARE(info.size, QSize(120, 80));

    const ImageResult loaded = loadImage(path(name));
    QVERIFY2(loaded.ok(), qPrintable(loaded.error));
    QCOMPARE(loaded.image.size(), QSize(120, 80));
    QCOMPARE(loaded.format, format);
}

void TestImaging::badInput_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("expected");

    const QImage image = photo({200, 150});
    const QByteArray jpeg = encoded(image, "jpeg", 90);
    const QByteArray png = encoded(image, "png");
    const QByteArray bmp = encoded(image, "bmp");
    QByteArray gif;
    {
        // saveImage() writes only to a path, so the GIF takes a detour through a directory that is
        // gone at the end of this block.
        QTemporaryDir dir;
        const QString file = dir.filePath("g.gif");
        saveImage(image, file);
        gif = ReadFile(file);
    }
    QByteArray badHeader = jpeg;
    // In a baseline frame header the precision follows the two marker bytes and the two of the
    // length, hence offset 4.
    const int sof = int(badHeader.indexOf("\xff\xc0"));
    badHeader[sof + 4] = 7; // sample precision no decoder supports
    QByteArray badPngData = png;
    const int idat = int(badPngData.indexOf("IDAT"));
    // Changes 40 bytes of compressed data. The first 4 bytes from idat are the letters of the
    // chunk type, so the change starts 16 bytes into the data. The lengths still fit but the
    // checksum does not.
    for (int i = idat + 20; i < idat + 60; ++i)
        badPngData[i] = char(badPngData[i] ^ 0x5a);

    // The expected text separates three cases: a file with nothing in it, one that is no picture
    // at all, and a picture that is broken.
    QTest::newRow("zero bytes") << "empty.jpg" << QByteArray() << "is empty";
    QTest::newRow("text") << "notes.jpg" << QByteArray("just some text, no picture\n") << "not an image";
    // Six tenths of a file keep its header, so the picture is recognised and has a size, and only
    // decoding can find that data is missing. A partly decoded picture must not be passed off as a
    // good one.
    QTest::newRow("truncated jpeg") << "cut.jpg" << jpeg.left(jpeg.size() * 6 / 10) << "damaged";
    QTest::newRow("jpeg with broken header") << "header.jpg" << badHeader << "damaged";
    QTest::newRow("truncated png") << "cut.png" << png.left(png.size() * 6 / 10) << "damaged";
    QTest::newRow("png with garbled data") << "garbled.png" << badPngData << "damaged";
    QTest::newRow("truncated gif") << "cut.gif" << gif.left(gif.size() * 6 / 10) << "damaged";
    QTest::newRow("truncated bmp") << "cut.bmp" << bmp.left(bmp.size() * 6 / 10) << "damaged";
}

void TestImaging::badInput()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(QString, expected);
    WriteFile(path(name), content);

    const ImageResult loaded = loadImage(path(name));
    QVERIFY(!loaded.ok());
    QVERIFY(loaded.image.isNull());
    // The message has to give the full path in the platform's own spelling, not just the name.
    QVERIFY2(loaded.error.contains(QDir::toNativeSeparators(path(name))), qPrintable(loaded.error));
    QVERIFY2(loaded.error.contains(expected), qPrintable(loaded.error));

    // Thumbnails and scaled loads are asked separately, because success there would hide the
    // damage that the full load reports.
    const ImageResult thumb = loadThumbnail(path(name));
    QVERIFY(!thumb.ok());
    QVERIFY(thumb.error.contains(name));
    QVERIFY(!loadImageForSize(path(name), {50, 50}).ok());
}

void TestImaging::unreadableFileAndFolder()
{
    // A folder can bear a picture's name; opening it must end in an error that names it.
    QDir(FDir.path()).mkdir("folder.jpg");
    const ImageResult folder = loadImage(path("folder.jpg"));
    QVERIFY(!folder.ok());
    QVERIFY(folder.error.contains("folder.jpg"));

    const QString locked = path("locked.jpg");
    WriteFile(locked, encoded(photo({20, 20}), "jpeg", 90));
    // Takes away the right to read and leaves the right to write. Root can read the file all the
    // same, so the test is skipped for that user.
    QFile::setPermissions(locked, QFileDevice::WriteOwner);
    if (QFile(locked).open(QIODevice::ReadOnly))
        QSKIP("permissions do not stop this user (root) from reading");
    const ImageResult result = loadImage(locked);
    QVERIFY(!result.ok());
    QVERIFY2(result.error.contains("locked.jpg") && result.error.contains("cannot be read"), qPrintable(result.error));
    QVERIFY(!probeImage(locked).ok());
}

void TestImaging::tooLargeIsRefusedBeforeDecoding()
{
    // 100010000 pixels, 10000 more than the picture that hundredMegapixelsLoad() expects to load.
    WriteFile(path("huge.bmp"), bmpHeader(10001, 10000));
    const ImageInfo info = probeImage(path("huge.bmp"));
    // Probing only reports what the header says; refusing is left to the load.
    QVERIFY2(info.ok(), qPrintable(info.error));
    QCOMPARE(info.size, QSize(10001, 10000));

    const ImageResult loaded = loadImage(path("huge.bmp"));
    QVERIFY(!loaded.ok());
    // The file has no pixel data, so a decoder that was let loose on it would find damage. The
    // words "too large" show that the size was judged first.
    QVERIFY2(loaded.error.contains("too large") && loaded.error.contains("huge.bmp"), qPrintable(loaded.error));
    // The size is filled in although loading failed, so a caller can still tell how large the
    // picture is.
    QCOMPARE(loaded.fullSize, QSize(10001, 10000));
}

void TestImaging::hundredMegapixelsLoad()
{
    // 400 MB of RGBA: above Qt's default allocation limit of 256 MB.
    QImage big(10000, 10000, QImage::Format_ARGB32);
    big.fill(qRgba(10, 20, 30, 200));
    QImageWriter writer(path("big.png"), "png");
    // The lowest level of compression, for speed; one flat colour shrinks well anyway.
    writer.setCompression(1);
    QVERIFY(writer.write(big));
    // Frees the first 400 MB before the load asks for as much again.
    big = QImage();

    const ImageResult loaded = loadImage(path("big.png"));
    QVERIFY2(loaded.ok(), qPrintable(loaded.error));
    QCOMPARE(loaded.image.size(), QSize(10000, 10000));
    // The last pixel shows that decoding reached the end, and its alpha of 200 that transparency
    // was kept.
    QCOMPARE(loaded.image.pixel(9999, 9999), qRgba(10, 20, 30, 200));
}

void TestImaging::jpegQuality_data()
{
    QTest::addColumn<int>("quality");
    QTest::addColumn<bool>("grey");
    // Values on both sides of 50 are needed, because libjpeg scales its quantisation tables by one
    // formula below 50 and by another from there on.
    for (int q : {10, 11, 15, 20, 25, 33, 49, 50, 51, 60, 66, 75, 80, 85, 90, 92, 95, 97, 98, 99, 100})
        QTest::addRow("colour q%d", q) << q << false;
    // A grey JPEG has no colour channels, so the estimate has to manage with the brightness table
    // alone.
    for (int q : {10, 50, 77, 100})
        QTest::addRow("grey q%d", q) << q << true;
}

void TestImaging::jpegQuality()
{
    QFETCH(int, quality);
    QFETCH(bool, grey);
    QImage image = photo({64, 48});
    if (grey)
        image = image.convertToFormat(QImage::Format_Grayscale8);
    const QString file = path(QStringLiteral("q%1.jpg").arg(quality));
    WriteFile(file, encoded(image, "jpeg", quality));

    const QualityResult estimate = estimateJpegQuality(file);
    QVERIFY2(estimate.ok(), qPrintable(estimate.error));
    // One step of error is allowed, as table entries are rounded to whole numbers.
    QVERIFY2(qAbs(estimate.quality - quality) <= 1, qPrintable(QString::number(estimate.quality)));
    // For a JPEG, the quality to save with is the estimate itself; the next test covers other
    // formats.
    QCOMPARE(qualityToKeep(file, "jpeg"), estimate.quality);
}

void TestImaging::qualityOfNonJpeg()
{
    WriteFile(path("plain.png"), encoded(photo({20, 20}), "png"));
    const QualityResult estimate = estimateJpegQuality(path("plain.png"));
    QVERIFY(!estimate.ok());
    QVERIFY(estimate.error.contains("plain.png"));
    // A PNG has no JPEG quality to keep, so the default takes its place instead of an error.
    QCOMPARE(qualityToKeep(path("plain.png"), "png"), DefaultJpegQuality);
    QVERIFY(!estimateJpegQuality(path("missing.jpg")).ok());
}

void TestImaging::saveKeepsMetadataWithNewGeometry_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("lossless");
    QTest::newRow("jpeg") << "turned.jpg" << false;
    QTest::newRow("png") << "turned.png" << false;
    QTest::newRow("jpeg turned losslessly") << "lossless.jpg" << true;
}

void TestImaging::saveKeepsMetadataWithNewGeometry()
{
    QFETCH(QString, target);
    QFETCH(bool, lossless);
    const QString source = path("meta.jpg");
    WriteFile(source, encoded(photo({64, 48}), "jpeg", 90));
    // Uses the default orientation 6, so the 64 x 48 stored pixels are a 48 x 64 photo lying on
    // its side.
    writeSampleMetadata(source, {64, 48});

    // The photo is loaded upright (orientation 6: stored lying on its side).
    const ImageResult loaded = loadImage(source);
    QVERIFY2(loaded.ok(), qPrintable(loaded.error));
    QCOMPARE(loaded.image.size(), QSize(48, 64));

    // Either way the stored pixels come out 48 x 64.
    if (lossless) {
        // A lossless turn works on the pixels as stored and does not look at the tag. Turning by
        // -90, clockwise, is just what orientation 6 asks for, so the result is upright and must
        // be marked 1 as well.
        const LosslessRotation turned = rotateJpegLossless(source, -90);
        QVERIFY(turned.possible);
        QVERIFY(saveJpegData(turned.data, turned.size, path(target), source, 90).ok());
    } else {
        QVERIFY(saveImage(loaded.image, path(target), {85, source}).ok());
    }

    auto saved = Exiv2::ImageFactory::open(QFile::encodeName(path(target)).toStdString());
    saved->readMetadata();
    const Exiv2::ExifData &exif = saved->exifData();
    // Both branches meet here: however the pixels were turned, the same metadata must come out.
    QCOMPARE(exifString(exif, "Exif.Image.Orientation"), std::string("1"));
    QCOMPARE(exifString(exif, "Exif.Image.Artist"), std::string("Ada Example"));
    QCOMPARE(exifString(exif, "Exif.Photo.PixelXDimension"), std::string("48"));
    QCOMPARE(exifString(exif, "Exif.Photo.PixelYDimension"), std::string("64"));
    // The old thumbnail shows the photo lying down; viewers that trust it would show it wrongly,
    // so it has to be gone.
    QVERIFY2(Exiv2::ExifThumbC(exif).copy().size_ == 0, "a thumbnail of the old pixels was kept");
    const auto keyword = saved->iptcData().findKey(Exiv2::IptcKey("Iptc.Application2.Keywords"));
    QVERIFY(keyword != saved->iptcData().end());
    QCOMPARE(keyword->toString(), std::string("harbour"));
    const auto title = saved->xmpData().findKey(Exiv2::XmpKey("Xmp.dc.title"));
    QVERIFY(title != saved->xmpData().end());
    QVERIFY(title->toString().find("Evening") != std::string::npos);
    QCOMPARE(saved->xmpData().findKey(Exiv2::XmpKey("Xmp.tiff.Orientation"))->toString(), std::string("1"));

    // With a tag of 6 left in the file, this load would turn the photo again and give 64 x 48.
    const ImageResult back = loadImage(path(target));
    QCOMPARE(back.image.size(), QSize(48, 64));
}

void TestImaging::saveNeverLeavesAPartialFile()
{
    const QString good = path("good.jpg");
    const QByteArray original = encoded(photo({30, 30}), "jpeg", 80);
    WriteFile(good, original);

    // A null image has nothing to write, and it must be turned down before the good file at the
    // target is touched.
    const Status nothing = saveImage(QImage(), good);
    QVERIFY(!nothing.ok());
    QVERIFY(nothing.error.contains("good.jpg"));
    QCOMPARE(ReadFile(good), original);

    // The extension stands for no format that can be written, and no empty file may be left under
    // that name either.
    const Status unknown = saveImage(photo({10, 10}), path("picture.xyz"));
    QVERIFY(!unknown.ok());
    QVERIFY(unknown.error.contains("picture.xyz"));
    QVERIFY(!QFile::exists(path("picture.xyz")));

    const Status noFolder = saveImage(photo({10, 10}), path("no/such/folder/x.jpg"));
    QVERIFY(!noFolder.ok());
    QVERIFY2(noFolder.error.contains("x.jpg"), qPrintable(noFolder.error));

    // A folder in the way of the target: the write fails and nothing else
    // (no temporary file) is left behind.
    QDir(FDir.path()).mkpath("blocked/x.png");
    QVERIFY(!saveImage(photo({10, 10}), path("blocked/x.png")).ok());
    // Lists everything in the folder, so a leftover under any visible name would make the list
    // longer than one entry.
    QCOMPARE(QDir(path("blocked")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList{"x.png"});
}

void TestImaging::colourProfileSurvivesEditing()
{
    QImage image = photo({64, 48});
    image.setColorSpace(QColorSpace::AdobeRgb);
    WriteFile(path("adobe.jpg"), encoded(image, "jpeg", 90));

    const ImageResult loaded = loadImage(path("adobe.jpg"));
    QVERIFY2(loaded.ok(), qPrintable(loaded.error));
    QCOMPARE(loaded.image.colorSpace(), QColorSpace(QColorSpace::AdobeRgb));
    // The turn makes 64 x 48 into 48 x 64, and 24 x 32 is half of that. The profile has to come
    // through the load, the turn, the resampling and the save; losing it in any one of them fails
    // the test.
    const ImageResult resized = resampleLanczos3(rotated90(loaded.image, 90), {24, 32});
    QVERIFY(saveImage(resized.image, path("adobe-edited.jpg"), {90, path("adobe.jpg")}).ok());
    QCOMPARE(loadImage(path("adobe-edited.jpg")).image.colorSpace(), QColorSpace(QColorSpace::AdobeRgb));
}

void TestImaging::saveRoundTrip_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<bool>("lossless");
    QTest::newRow("jpg") << "r.jpg" << QByteArray("jpeg") << false;
    QTest::newRow("JPEG upper case") << "r.JPEG" << QByteArray("jpeg") << false;
    QTest::newRow("png") << "r.png" << QByteArray("png") << true;
    QTest::newRow("bmp") << "r.bmp" << QByteArray("bmp") << true;
    QTest::newRow("gif") << "r.gif" << QByteArray("gif") << false;
}

void TestImaging::saveRoundTrip()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, format);
    QFETCH(bool, lossless);
    const QImage image = photo({48, 32}, 7);
    // No metadata source is given, so the files hold just what the image itself brings along.
    const Status saved = saveImage(image, path(name), {95, {}});
    QVERIFY2(saved.ok(), qPrintable(saved.error));
    const ImageResult back = loadImage(path(name));
    QVERIFY2(back.ok(), qPrintable(back.error));
    QCOMPARE(back.format, format);
    QCOMPARE(back.image.size(), image.size());
    // Brought to RGB32 first, because a loaded picture may come in another format and QImage
    // compares by format too.
    if (lossless)
        QCOMPARE(back.image.convertToFormat(QImage::Format_RGB32), image);
    // The quality read back from the file must be exactly the one asked for. The GIF row gets
    // neither check, since a palette cannot hold every colour of a noisy photo.
    if (format == "jpeg")
        QCOMPARE(estimateJpegQuality(path(name)).quality, 95);
}

void TestImaging::rotateMovesEveryPixel_data()
{
    QTest::addColumn<int>("degrees");
    // The image format travels as an int, which Qt's test tables know how to store; the test casts
    // it back.
    QTest::addColumn<int>("format");
    QTest::newRow("ccw rgb32") << 90 << int(QImage::Format_RGB32);
    QTest::newRow("cw rgb32") << -90 << int(QImage::Format_RGB32);
    QTest::newRow("ccw argb32") << 90 << int(QImage::Format_ARGB32);
    QTest::newRow("cw grey") << -90 << int(QImage::Format_Grayscale8);
}

void TestImaging::rotateMovesEveryPixel()
{
    QFETCH(int, degrees);
    QFETCH(int, format);
    // Sides that are odd and unequal catch swapped sides and formulas that are off by one.
    const QImage image = photo({37, 23}, 3).convertToFormat(QImage::Format(format));
    const QImage turned = rotated90(image, degrees);
    QCOMPARE(turned.size(), QSize(23, 37));
    QCOMPARE(turned.format(), image.format());
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            // The target is worked out by the helpers above, independently of the code under test,
            // from the size before the turn.
            const QPoint to = degrees > 0 ? turnedCcw({x, y}, image.size()) : turnedCw({x, y}, image.size());
            QCOMPARE(turned.pixel(to), image.pixel(x, y));
        }
    // Turning back must restore the very same picture, which nothing lost or moved on the way
    // would allow.
    QCOMPARE(rotated90(turned, -degrees), image);
    // Angles other than a quarter turn give a null image.
    QVERIFY(rotated90(image, 45).isNull());
}

void TestImaging::losslessJpegRotation_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("grey");
    QTest::addColumn<int>("degrees");
    QTest::addColumn<bool>("possible");
    // 64 x 48 is a whole number of blocks of 16 x 16, so each block can be moved as a unit.
    QTest::newRow("colour ccw") << QSize(64, 48) << false << 90 << true;
    QTest::newRow("colour cw") << QSize(64, 48) << false << -90 << true;
    // 40 x 24 divides by 8 but not by 16. That is enough for a grey photo, whose blocks are 8 x 8
    // as there is no reduced colour to share among them.
    QTest::newRow("grey cw") << QSize(40, 24) << true << -90 << true;
    // 60 is no multiple of 8 or 16. The incomplete blocks at the edge would have to move to a side
    // where JPEG allows none.
    QTest::newRow("partial MCUs") << QSize(60, 40) << false << 90 << false;
}

void TestImaging::losslessJpegRotation()
{
    QFETCH(QSize, size);
    QFETCH(bool, grey);
    QFETCH(int, degrees);
    QFETCH(bool, possible);
    QImage image = photo(size, 5);
    if (grey)
        image = image.convertToFormat(QImage::Format_Grayscale8);
    else
        image.setColorSpace(QColorSpace::AdobeRgb);
    const QString file = path("lossless.jpg");
    WriteFile(file, encoded(image, "jpeg", 88));

    const LosslessRotation turned = rotateJpegLossless(file, degrees);
    // That a photo cannot be turned losslessly is not an error: the call is still ok() and only
    // the possible flag is false, so the caller can turn to re-encoding.
    QVERIFY2(turned.ok(), qPrintable(turned.error));
    QCOMPARE(turned.possible, possible);
    if (!possible)
        return;
    QCOMPARE(turned.size, size.transposed());
    QVERIFY(saveJpegData(turned.data, turned.size, path("turned.jpg"), file, 88).ok());
    // The coefficients were moved and not quantised again, so the file must still show the quality
    // it was made with.
    QCOMPARE(estimateJpegQuality(path("turned.jpg")).quality, 88);

    // The turned coefficients decode to the turned pixels, up to the
    // rounding of the integer inverse DCT.
    const QImage expected = rotated90(loadImage(file).image, degrees);
    const ImageResult back = loadImage(path("turned.jpg"));
    QVERIFY2(back.ok(), qPrintable(back.error));
    QCOMPARE(back.image.size(), expected.size());
    QCOMPARE(back.image.colorSpace(), image.colorSpace());
    int worst = 0;
    for (int y = 0; y < expected.height(); ++y)
        for (int x = 0; x < expected.width(); ++x) {
            const QRgb a = back.image.pixel(x, y);
            const QRgb b = expected.pixel(x, y);
            // Keeps the largest difference of any channel of any pixel. An average could hide one
            // misplaced block.
            worst = std::max({worst, qAbs(qRed(a) - qRed(b)), qAbs(qGreen(a) - qGreen(b)), qAbs(qBlue(a) - qBlue(b))});
        }
    QVERIFY2(worst <= 3, qPrintable(QString::number(worst)));
}

void TestImaging::losslessRotationOfBadInput()
{
    const QByteArray jpeg = encoded(photo({64, 48}), "jpeg", 90);
    WriteFile(path("half.jpg"), jpeg.left(jpeg.size() / 2));
    // Unlike a size that does not fit, a cut file is an error, and its message names the file.
    const LosslessRotation cut = rotateJpegLossless(path("half.jpg"), 90);
    QVERIFY(!cut.ok());
    QVERIFY(cut.error.contains("half.jpg"));
    QVERIFY(!rotateJpegLossless(path("nothing-here.jpg"), 90).ok());
}

void TestImaging::fitSize_data()
{
    QTest::addColumn<QSize>("source");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<QSize>("expected");
    // A side of -1 is not given and follows from the other: 1200 * 800 / 1600 = 600.
    QTest::newRow("width given") << QSize(1600, 1200) << 800 << -1 << QSize(800, 600);
    QTest::newRow("height given") << QSize(1600, 1200) << -1 << 300 << QSize(400, 300);
    // When both sides are given they are taken as they are, even though 4:3 becomes square.
    QTest::newRow("both given") << QSize(1600, 1200) << 100 << 100 << QSize(100, 100);
    // 667 * 333 / 1000 = 222.1, which gives 222.
    QTest::newRow("rounded") << QSize(1000, 667) << 333 << -1 << QSize(333, 222);
    // 10 * 1 / 1000 is far below one pixel, and the height is raised to 1 because a picture cannot
    // have none.
    QTest::newRow("at least one pixel") << QSize(1000, 10) << 1 << -1 << QSize(1, 1);
    QTest::newRow("enlarging") << QSize(30, 20) << 90 << -1 << QSize(90, 60);
    // With neither side given there is nothing to fit, and the result is an invalid QSize.
    QTest::newRow("neither") << QSize(1600, 1200) << -1 << -1 << QSize();
}

void TestImaging::fitSize()
{
    QFETCH(QSize, source);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(QSize, expected);
    // The namespace is spelled out because the test method of the same name would otherwise be
    // found first.
    QCOMPARE(Imaging::fitSize(source, width, height), expected);
}

void TestImaging::lanczosGivesExactSizeAndKeepsContent_data()
{
    QTest::addColumn<QSize>("source");
    QTest::addColumn<QSize>("target");
    QTest::newRow("halve") << QSize(400, 300) << QSize(200, 150);
    QTest::newRow("odd factor") << QSize(1000, 667) << QSize(333, 222);
    // The sides shrink by unlike factors, about 12.4 and 61.5, so width and height cannot be mixed
    // up unnoticed.
    QTest::newRow("large factor") << QSize(1201, 799) << QSize(97, 13);
    QTest::newRow("aspect changed") << QSize(300, 300) << QSize(299, 101);
    QTest::newRow("enlarge") << QSize(50, 40) << QSize(131, 97);
}

void TestImaging::lanczosGivesExactSizeAndKeepsContent()
{
    QFETCH(QSize, source);
    QFETCH(QSize, target);
    // Red left half, blue right half: a swapped channel, a mirror or a
    // transposition shows at once.
    QImage image(source, QImage::Format_RGB32);
    image.fill(qRgb(220, 30, 10));
    for (int y = 0; y < source.height(); ++y)
        for (int x = source.width() / 2; x < source.width(); ++x)
            image.setPixel(x, y, qRgb(10, 40, 230));

    const ImageResult result = resampleLanczos3(image, target);
    QVERIFY2(result.ok(), qPrintable(result.error));
    QCOMPARE(result.image.size(), target);
    // Sampled at the outer edges, far from the border between the colours, where the filter
    // overshoots. Three levels are left for rounding.
    const QRgb left = result.image.pixel(0, target.height() / 2);
    const QRgb right = result.image.pixel(target.width() - 1, target.height() / 2);
    QVERIFY(qAbs(qRed(left) - 220) <= 3 && qAbs(qBlue(left) - 10) <= 3);
    QVERIFY(qAbs(qRed(right) - 10) <= 3 && qAbs(qBlue(right) - 230) <= 3);
    // An opaque source must stay opaque; an alpha left unset would show here.
    QCOMPARE(qAlpha(left), 255);
}

void TestImaging::lanczosDoesNotDarkenTransparentEdges()
{
    // Transparent black on the left, opaque white on the right: resampled
    // without premultiplying, the edge turns grey.
    QImage image(200, 100, QImage::Format_ARGB32);
    image.fill(qRgba(0, 0, 0, 0));
    for (int y = 0; y < 100; ++y)
        for (int x = 100; x < 200; ++x)
            image.setPixel(x, y, qRgba(255, 255, 255, 255));

    const ImageResult result = resampleLanczos3(image, {60, 30});
    QVERIFY2(result.ok(), qPrintable(result.error));
    // Plain ARGB32 keeps colour apart from alpha, so a white edge pixel that is half transparent
    // still reads as red 255 and not 128.
    const QImage plain = result.image.convertToFormat(QImage::Format_ARGB32);
    for (int x = 0; x < 60; ++x) {
        const QRgb p = plain.pixel(x, 15);
        // Nearly transparent pixels are passed over: with so little alpha, rounding alone can move
        // the colour far.
        if (qAlpha(p) > 16)
            QVERIFY2(qRed(p) >= 235, qPrintable(QStringLiteral("x %1: red %2 alpha %3").arg(x).arg(qRed(p)).arg(qAlpha(p))));
    }
    // The ends must be wholly clear and wholly solid, so the edge has not smeared across the
    // picture.
    QCOMPARE(qAlpha(plain.pixel(0, 15)), 0);
    QCOMPARE(qAlpha(plain.pixel(59, 15)), 255);
}

void TestImaging::bilinearKeepsAlpha()
{
    QImage image(40, 20, QImage::Format_ARGB32);
    image.fill(qRgba(255, 0, 0, 128));
    // Wider and lower at once, 40 to 123 and 20 to 7, so both directions of scaling are covered in
    // one call.
    const QImage scaled = resampleBilinear(image, {123, 7});
    QCOMPARE(scaled.size(), QSize(123, 7));
    QVERIFY(scaled.hasAlphaChannel());
    // The colour is the same everywhere, so mixing neighbours must give 128 back, give or take one
    // for rounding.
    QVERIFY(qAbs(qAlpha(scaled.pixel(60, 3)) - 128) <= 1);
    // A null image gives a null image, not a blank one of the size asked for.
    QVERIFY(resampleBilinear(QImage(), {10, 10}).isNull());
}

void TestImaging::turnedPhotosLoadUpright_data()
{
    QTest::addColumn<int>("orientation");
    // The eight values EXIF defines, mirrored ones included.
    for (int orientation = 1; orientation <= 8; ++orientation)
        QTest::addRow("orientation %d", orientation) << orientation;
}

void TestImaging::turnedPhotosLoadUpright()
{
    QFETCH(int, orientation);
    const QImage upright = UprightQuadrants({160, 240});
    const QString file = path(QStringLiteral("turned-%1.jpg").arg(orientation));
    // The pixels are first arranged as a file with this tag would store them, so all eight files
    // show the same upright picture.
    WriteFile(file, OrientedJpeg(StoredFor(upright, orientation), orientation));

    const ImageInfo info = probeImage(file);
    // Probing reports the size as shown, not as stored, and still tells the orientation found in
    // the file.
    QCOMPARE(info.size, upright.size());
    QCOMPARE(info.orientation, orientation);
    const ImageResult whole = loadImage(file);
    QVERIFY(LooksLike(whole.image, upright));
    QCOMPARE(whole.fullSize, upright.size());
    // The target is given in upright terms for all orientations. Decoding stops at 80 x 120, twice
    // the target, so that a resize has pixels to work with.
    const ImageResult scaled = loadImageForSize(file, {40, 60});
    QCOMPARE(scaled.fullSize, upright.size());
    QVERIFY(LooksLike(scaled.image, UprightQuadrants({80, 120})));
    // The grid's size caption comes from fullSize.
    const ImageResult thumb = loadThumbnail(file, {100, 100});
    QCOMPARE(thumb.fullSize, upright.size());
    QVERIFY(LooksLike(thumb.image, UprightQuadrants({66, 100})));

    // Bands come in stored order, so only an upright photo is edited in bands.
    const BandEditResult banded = editJpegInBands(file, path("banded.jpg"), {}, markEveryBand);
    // For the other seven, taken is false, which tells the caller to edit the whole photo instead.
    QCOMPARE(banded.taken, orientation == 1);
}

void TestImaging::thumbnail_data()
{
    QTest::addColumn<QSize>("full");
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<QSize>("expected");
    // The call without a box is held to 100 x 100: 1200 * 100 / 1600 = 75.
    QTest::newRow("landscape jpeg") << QSize(1600, 1200) << QByteArray("jpeg") << QSize(100, 75);
    // 601 * 100 / 1203 = 49.96 is cut to 49, not rounded up to 50.
    QTest::newRow("portrait jpeg") << QSize(601, 1203) << QByteArray("jpeg") << QSize(49, 100);
    QTest::newRow("portrait png") << QSize(300, 900) << QByteArray("png") << QSize(33, 100);
    // A photo smaller than the box keeps its size; thumbnails are never enlarged.
    QTest::newRow("small jpeg") << QSize(64, 40) << QByteArray("jpeg") << QSize(64, 40);
}

void TestImaging::thumbnail()
{
    QFETCH(QSize, full);
    QFETCH(QByteArray, format);
    QFETCH(QSize, expected);
    const QString file = path(QStringLiteral("thumb.") + QString::fromLatin1(format));
    WriteFile(file, encoded(photo(full), format, 90));
    const ImageResult thumb = loadThumbnail(file);
    QVERIFY2(thumb.ok(), qPrintable(thumb.error));
    QCOMPARE(thumb.image.size(), expected);
    QCOMPARE(thumb.fullSize, full);
}

void TestImaging::shrinkOnLoadLeavesFactorTwo_data()
{
    QTest::addColumn<QSize>("target");
    QTest::addColumn<QSize>("decoded");
    // The photo is decoded at the smallest halving that leaves at least twice the target: a
    // quarter of 1600 is 400, just twice 200.
    QTest::newRow("quarter") << QSize(200, 150) << QSize(400, 300);
    QTest::newRow("eighth") << QSize(100, 75) << QSize(200, 150);
    // Twice the target is 600. A quarter would give 400, which is too little, so the photo is
    // decoded at half, 800.
    QTest::newRow("half") << QSize(300, 225) << QSize(800, 600);
    // Half would give 800, less than the target of 801, so the whole photo is decoded, though that
    // falls short of twice the target too.
    QTest::newRow("whole") << QSize(801, 601) << QSize(1600, 1200);
}

void TestImaging::shrinkOnLoadLeavesFactorTwo()
{
    QFETCH(QSize, target);
    QFETCH(QSize, decoded);
    WriteFile(path("big.jpg"), encoded(photo({1600, 1200}), "jpeg", 90));
    const ImageResult loaded = loadImageForSize(path("big.jpg"), target);
    QVERIFY2(loaded.ok(), qPrintable(loaded.error));
    QCOMPARE(loaded.image.size(), decoded);
    QCOMPARE(loaded.fullSize, QSize(1600, 1200));
}

// For the first row, twice the target is 410 columns. Half of 800 is only 400, so the next step of
// eighths is used: 5/8, or 500 columns.
void TestImaging::resizeAsDecodedMatchesTheWholeResize_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("grey");
    QTest::addColumn<QSize>("target");
    // Decoded at 5/8 and 1/2 of the size, and a grey photo, which is resized whole.
    QTest::newRow("portrait to 3.9 times smaller") << QSize(800, 1200) << false << QSize(205, 308);
    // Half of 1200 is 600, exactly twice the target, so no larger scale is needed.
    QTest::newRow("landscape to a quarter") << QSize(1200, 800) << false << QSize(300, 200);
    QTest::newRow("grey") << QSize(640, 480) << true << QSize(160, 120);
}

void TestImaging::resizeAsDecodedMatchesTheWholeResize()
{
    // The streamed resize decodes at a reduced scale and resamples the rows
    // as they come; the result must be the photo, in its colours, in place.
    QFETCH(QSize, size);
    QFETCH(bool, grey);
    QFETCH(QSize, target);
    const QImage image = grey ? photo(size).convertToFormat(QImage::Format_Grayscale8) : photo(size);
    WriteFile(path("source.jpg"), encoded(image, "jpeg", 95));
    const ImageResult streamed = loadResized(path("source.jpg"), target);
    QVERIFY2(streamed.ok(), qPrintable(streamed.error));
    QCOMPARE(streamed.image.size(), target);
    // The photo was never decoded at its full size, yet the result must still report it.
    QCOMPARE(streamed.fullSize, size);
    // The yardstick: the same photo decoded in full and then resampled in one piece.
    const ImageResult whole = resampleLanczos3(loadImage(path("source.jpg")).image, target);
    QVERIFY(whole.ok());
    const QImage a = streamed.image.convertToFormat(QImage::Format_RGB32);
    const QImage b = whole.image.convertToFormat(QImage::Format_RGB32);
    // A 64-bit sum cannot overflow, however large the pictures are.
    qint64 difference = 0;
    for (int y = 0; y < target.height(); ++y)
        for (int x = 0; x < target.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            difference += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
        }
    // Averaged over three channels a pixel. Decoding at a reduced scale filters differently from a
    // full decode, so single pixels may differ and only the mean is held to a limit.
    const double mean = double(difference) / (3.0 * target.width() * target.height());
    QVERIFY2(mean < 2.0, qPrintable(QString::number(mean)));
}

void TestImaging::gifKeepsExactColours_data()
{
    QTest::addColumn<QImage>("image");
    QImage two(5, 3, QImage::Format_RGB32);
    two.fill(qRgb(10, 20, 30));
    two.setPixel(4, 2, qRgb(200, 100, 0));
    QTest::newRow("two colours") << two;
    // Noise over 256 colours fills the code table many times over.
    QImage noise(300, 200, QImage::Format_RGB32);
    // A fixed seed gives the same noise on each run, so a failure can be repeated.
    QRandomGenerator random(5);
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x) {
            // Each value of c stands for one colour, so there are at most 256, as many as a GIF
            // palette holds. For c = 100 the colour is (100, 155, 188).
            const int c = int(random.bounded(256));
            noise.setPixel(x, y, qRgb(c, 255 - c, (c * 7) % 256));
        }
    QTest::newRow("256 colours of noise") << noise;
    QImage holes(64, 40, QImage::Format_ARGB32);
    holes.fill(qRgba(0, 128, 255, 255));
    // Steps of 4 keep x odd or even along a row, so a treated row gets only holes or only yellow
    // dots: row 0 starts at 0 and gets yellow, row 3 starts at 3 and gets holes.
    for (int y = 0; y < holes.height(); y += 3)
        for (int x = y % 5; x < holes.width(); x += 4)
            holes.setPixel(x, y, x % 2 ? qRgba(0, 0, 0, 0) : qRgba(255, 255, 0, 255));
    QTest::newRow("transparent pixels") << holes;
}

void TestImaging::gifKeepsExactColours()
{
    // A picture that fits a GIF palette (a turned GIF) is written with its
    // own colours, read back by Qt's decoder.
    QFETCH(QImage, image);
    QVERIFY(saveImage(image, path("exact.gif")).ok());
    const ImageResult back = loadImage(path("exact.gif"));
    QVERIFY2(back.ok(), qPrintable(back.error));
    QCOMPARE(back.image.size(), image.size());
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb want = image.pixel(x, y), got = back.image.pixel(x, y);
            // The colour beneath a fully transparent pixel cannot be seen and is not compared. For
            // the others the alpha is set alike on both sides, so that only the colour counts.
            if (image.hasAlphaChannel() && qAlpha(want) == 0)
                QCOMPARE(qAlpha(got), 0);
            else
                QCOMPARE(got | 0xff000000u, want | 0xff000000u);
        }
}

void TestImaging::editingInBandsWritesTheFileOfTheWholeEdit_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("progressive");
    QTest::addColumn<bool>("adobeRgb");
    QTest::addColumn<bool>("metadata");
    QTest::newRow("smaller than a band") << QSize(40, 10) << false << false << false;
    // 203 x 130 is a multiple of 16 in neither direction (130 = 8 * 16 + 2), so both the last
    // column of blocks and the last row are incomplete.
    QTest::newRow("last band partial") << QSize(203, 130) << false << false << false;
    QTest::newRow("tall and narrow") << QSize(17, 451) << false << false << false;
    // The same size as above, so only the order of the scans in the source differs.
    QTest::newRow("progressive") << QSize(203, 130) << true << false << false;
    QTest::newRow("colour profile") << QSize(64, 200) << false << true << false;
    QTest::newRow("exif, iptc, xmp") << QSize(120, 90) << false << false << true;
}

void TestImaging::editingInBandsWritesTheFileOfTheWholeEdit()
{
    QFETCH(QSize, size);
    QFETCH(bool, progressive);
    QFETCH(bool, adobeRgb);
    QFETCH(bool, metadata);
    QImage image = photo(size, 9);
    if (adobeRgb)
        image.setColorSpace(QColorSpace::AdobeRgb);
    const QString source = path("bands-source.jpg");
    {
        // Written directly and not through encoded(), which has no switch for progressive files.
        // The block closes the file before it is used below.
        QImageWriter writer(source, "jpeg");
        writer.setQuality(88);
        writer.setProgressiveScanWrite(progressive);
        QVERIFY(writer.write(image));
    }
    if (metadata)
        writeSampleMetadata(source, size, 1);

    ImageResult whole = loadImage(source);
    QVERIFY2(whole.ok(), qPrintable(whole.error));
    // The whole photo counts as one band that starts at row 0.
    markByPosition(whole.image, 0);
    QVERIFY(saveImage(whole.image, path("whole.jpg"), {83, source}).ok());
    QSize told;
    // The callback notes the size it is given, so the test can check that the edit is told the
    // photo's size and not a band's.
    const BandEditResult banded = editJpegInBands(source, path("banded.jpg"), {83, source}, [&told](QSize size) {
        told = size;
        return markEveryBand(size);
    });
    // Both are checked, as a photo that is not taken would leave no file to compare.
    QVERIFY2(banded.taken && banded.status.ok(), qPrintable(banded.status.error));
    QCOMPARE(told, size);
    // Equal bytes mean that the pixels, the profile and the metadata all match. An edit applied at
    // a wrong offset would change the file.
    QCOMPARE(ReadFile(path("banded.jpg")), ReadFile(path("whole.jpg")));
}

void TestImaging::editingInBandsRefusesBadInput()
{
    const QByteArray good = encoded(photo({300, 260}), "jpeg", 90);
    WriteFile(path("good.jpg"), good);
    WriteFile(path("half.jpg"), good.left(good.size() / 2));
    // Loses the end marker and the last stretch of data, so the fault comes to light only after
    // almost the whole photo has gone through.
    WriteFile(path("no-end.jpg"), good.left(good.size() - 40));
    WriteFile(path("picture.png"), encoded(photo({30, 30}), "png"));
    // The stand-by file has another size and seed, so it cannot be mistaken for an edited result.
    const QByteArray earlier = encoded(photo({20, 20}, 3), "jpeg", 70);

    // Damaged data is found by the decoding thread part way through; the
    // file already at the target stays as it was.
    for (const char *name : {"half.jpg", "no-end.jpg", "picture.png", "missing.jpg"}) {
        // Each source gets a target of its own, for instance "out-half.jpg", which is filled
        // before the call with the earlier picture.
        const QString target = path(QStringLiteral("out-%1.jpg").arg(QFileInfo(name).completeBaseName()));
        WriteFile(target, earlier);
        const Status status = editJpegInBands(path(name), target, {}, markEveryBand).status;
        QVERIFY2(!status.ok(), name);
        QVERIFY2(status.error.contains(name), qPrintable(status.error));
        QCOMPARE(ReadFile(target), earlier);
    }
    // Here the source is good and the target is at fault: bands are written as JPEG, so a .png
    // name is refused and no file appears.
    const Status notJpeg = editJpegInBands(path("good.jpg"), path("out.png"), {}, markEveryBand).status;
    QVERIFY(!notJpeg.ok());
    QVERIFY2(notJpeg.error.contains("out.png"), qPrintable(notJpeg.error));
    QVERIFY(!QFile::exists(path("out.png")));
    QVERIFY(!editJpegInBands(path("good.jpg"), path("no/such/folder/out.jpg"), {}, markEveryBand).status.ok());
}

void TestImaging::onlyColourJpegsAreEditedInBands()
{
    WriteFile(path("colour.jpg"), encoded(photo({40, 30}), "jpeg", 90));
    WriteFile(path("grey.jpg"), encoded(photo({40, 30}).convertToFormat(QImage::Format_Grayscale8), "jpeg", 90));
    WriteFile(path("picture.png"), encoded(photo({40, 30}), "png"));
    // Twenty bytes begin like a JPEG but end before the frame header, so neither size nor colours
    // can be known.
    WriteFile(path("header-only.jpg"), encoded(photo({40, 30}), "jpeg", 90).left(20));
    // The others are left to the whole-photo path, untouched.
    const auto taken = [this](const char *name) {
        return editJpegInBands(path(name), path("out.jpg"), {}, markEveryBand).taken;
    };
    QVERIFY(taken("colour.jpg"));
    // Clears away the output of the accepted photo; otherwise the last check could not tell
    // whether one of the refused ones had written a file.
    QFile::remove(path("out.jpg"));
    QVERIFY(!taken("grey.jpg"));
    QVERIFY(!taken("picture.png"));
    QVERIFY(!taken("header-only.jpg"));
    QVERIFY(!QFile::exists(path("out.jpg")));
}

void TestImaging::damagedJpegsAreRefusedOnEveryPath_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("colour");
    const QImage image = photo({64, 48});
    // The flag says whether the photo is in colour, as the band path is tried only for those.
    const QList<std::tuple<const char *, QByteArray, bool>> kinds = {
        {"colour", encoded(image, "jpeg", 90), true},
        {"colour, progressive", progressiveJpeg(image), true},
        {"grey", encoded(image.convertToFormat(QImage::Format_Grayscale8), "jpeg", 90), false},
    };
    for (const auto &[kind, jpeg, colour] : kinds) {
        const qsizetype scan = startOfScan(jpeg);
        QByteArray extraneous = jpeg;
        // Decoders can skip stray bytes in front of a marker and still give a picture, so this
        // damage is easily missed.
        extraneous.insert(scan, "\x12\x34\x56", 3);
        QByteArray garbled = jpeg;
        // Starting 30 bytes after the scan marker is past the scan's own header, so coded data is
        // hit. Bytes of 0xff stay, the others become 0xfe, and the file keeps its length.
        for (qsizetype i = scan + 30; i < scan + 70; ++i)
            garbled[i] = uchar(garbled[i]) == 0xff ? char(0xff) : char(0xfe);
        QTest::addRow("%s, extraneous bytes before a marker", kind) << extraneous << colour;
        QTest::addRow("%s, garbled entropy data", kind) << garbled << colour;
    }
    // The header gives another size than the data holds; the data is sound.
    QTest::newRow("restart markers each MCU, header 16 rows short") << restartMarkedJpeg(image, 1, 32) << true;
    // The picture has 48 rows; the header claims 32, so coded data is left over when the decoder
    // believes it is done. In the last row it claims 64, and the data ends too early.
    QTest::newRow("restart markers every 2 MCUs, header 16 rows short") << restartMarkedJpeg(image, 2, 32) << true;
    QTest::newRow("restart markers each MCU, header 16 rows long") << restartMarkedJpeg(image, 1, 64) << true;
}

void TestImaging::damagedJpegsAreRefusedOnEveryPath()
{
    // What libjpeg calls corrupt data is damage on every decode path: the
    // whole photo, a scaled one, one resized as it streams, the lossless
    // turn, the band stream and the block splice; the message names the
    // file in words of its own, not libjpeg's.
    QFETCH(QByteArray, content);
    QFETCH(bool, colour);
    WriteFile(path("damaged.jpg"), content);
    // Collects the messages of all the paths, so that their wording is checked in one place at the
    // end.
    QStringList errors;
    for (const ImageResult &result :
         {loadImage(path("damaged.jpg")), loadThumbnail(path("damaged.jpg"), {16, 16}),
          loadImageForSize(path("damaged.jpg"), {10, 10}), loadResized(path("damaged.jpg"), {10, 8})}) {
        QVERIFY(result.image.isNull());
        errors << result.error;
    }
    const LosslessRotation turned = rotateJpegLossless(path("damaged.jpg"), 90);
    QVERIFY(!turned.ok());
    errors << turned.error;
    // Grey photos are not taken by the band path, so they would not reach its decoder.
    if (colour) {
        const Status banded = editJpegInBands(path("damaged.jpg"), path("damaged-out.jpg"), {}, markEveryBand).status;
        QVERIFY(!banded.ok());
        errors << banded.error;
        // A corner touched: the rest would be copied block by block. A
        // header that does not read is left to the band path above.
        const auto corner = [](QSize) { return JpegBlockEditPlan{{QRect(0, 0, 8, 8)}, markByPosition}; };
        // Only the 8 x 8 corner is to be edited, so the damage lies mostly in the part that would
        // be copied without decoding it to pixels.
        const BandEditResult blocks = editJpegInBlocks(path("damaged.jpg"), path("damaged-out.jpg"), {}, 1.0, corner);
        QVERIFY(!blocks.status.ok());
        // Only a photo that this path took on must name the damage; the status of one not taken
        // just has to be a failure.
        if (blocks.taken)
            errors << blocks.status.error;
        // Both editing calls share this target, so one check shows that neither left a file.
        QVERIFY(!QFile::exists(path("damaged-out.jpg")));
    }
    for (const QString &error : errors) {
        QVERIFY2(error.contains(QStringLiteral("\"%1\" is damaged").arg(path("damaged.jpg"))), qPrintable(error));
        QVERIFY2(!error.contains("Corrupt JPEG data") && !error.contains("JPEG library"), qPrintable(error));
    }
}

void TestImaging::brokenColourProfileKeepsOtherMetadata_data()
{
    QTest::addColumn<bool>("lossless");
    QTest::newRow("re-encoded") << false;
    QTest::newRow("turned losslessly") << true;
}

void TestImaging::brokenColourProfileKeepsOtherMetadata()
{
    QFETCH(bool, lossless);
    const QString source = path("bad-icc.jpg");
    WriteFile(source, encoded(photo({64, 48}), "jpeg", 90));
    // Comes before the broken profile is added, so that Exiv2 does not rewrite the file with the
    // bad segment in it.
    writeSampleMetadata(source, {64, 48});
    QByteArray bytes = ReadFile(source);
    // Offset 2 is right behind the two bytes that open a JPEG, where the first segment may stand.
    bytes.insert(2, brokenIccSegment());
    WriteFile(source, bytes);

    // Must be announced before the calls that cause it. It also demands the warning: Qt Test fails
    // the test if the message does not come.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("colour profile of .*bad-icc.jpg.* is damaged"));
    const QString target = path("kept.jpg");
    if (lossless) {
        const LosslessRotation turned = rotateJpegLossless(source, 90);
        QVERIFY2(turned.possible, qPrintable(turned.error));
        QVERIFY(saveJpegData(turned.data, turned.size, target, source, 90).ok());
    } else {
        const ImageResult loaded = loadImage(source);
        QVERIFY2(loaded.ok(), qPrintable(loaded.error));
        QVERIFY(saveImage(loaded.image, target, {85, source}).ok());
    }
    auto saved = Exiv2::ImageFactory::open(QFile::encodeName(target).toStdString());
    saved->readMetadata();
    QCOMPARE(exifString(saved->exifData(), "Exif.Image.Artist"), std::string("Ada Example"));
    QVERIFY(saved->iptcData().findKey(Exiv2::IptcKey("Iptc.Application2.Keywords")) != saved->iptcData().end());
    QVERIFY(saved->xmpData().findKey(Exiv2::XmpKey("Xmp.dc.title")) != saved->xmpData().end());
    // The broken profile is dropped altogether and not passed on, while EXIF, IPTC and XMP stay.
    QVERIFY(!ReadFile(target).contains("ICC_PROFILE"));
}

void TestImaging::picturesBeyondTheLimitsAreTooLarge_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    // The picture inside has 196 million pixels, while the icon's directory promises 16 x 16 and
    // the name says JPEG.
    QTest::newRow("icon holding 14000 x 14000, named .jpg") << "icon.jpg" << iconHolding(pngHeaderOnly(14000, 14000));
    // 100 million pixels in all, no more than hundredMegapixelsLoad() loads, so it is the length
    // of the side that must be refused.
    QTest::newRow("100000000 x 1") << "line.png" << pngHeaderOnly(100'000'000, 1);
}

void TestImaging::picturesBeyondTheLimitsAreTooLarge()
{
    // Refused by the size of what would be decoded, before decoding, and
    // called what they are: too large, not damaged.
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    WriteFile(path(name), content);
    // The thumbnail is held to the same limits, although its result would be small.
    for (const ImageResult &result : {loadImage(path(name)), loadThumbnail(path(name))}) {
        QVERIFY(result.image.isNull());
        QVERIFY2(result.error.contains("too large"), qPrintable(result.error));
    }
}

OMBRELLE_TEST_MAIN(TestImaging, QCoreApplication)
#include "tst_imaging.moc"
