/*
 * Checks that pictures in HEIC, AVIF, WebP, JPEG XL, TIFF, PNG and JPEG files are read upright,
 * saved with their metadata and colour profile, converted, and refused with a reason when they are
 * bad. Many fixtures start as one quadrant picture saved as a JPEG and tagged through Exiv2, which
 * external tools then turn into the format under test. Some _data methods write such files besides
 * adding rows, so their test depends on them having run first. All files live in one temporary
 * directory and some names are reused by later rows. Lossy results are compared by look, while two
 * paths that must agree are compared byte for byte.
 */
#include <QColorSpace>
#include <QCoreApplication>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>
#pragma GCC diagnostic pop

#include "common/orientedphotos.h"
#include "common/testfiles.h"
#include "common/testmain.h"
#include "platform/imaging/imagefile.h"
#include "platform/imaging/imagemetadata.h"
#include "platform/imaging/vipsformats.h"

using namespace Imaging;

namespace {

// Taller than wide, so a wrong quarter turn already shows in the size, as 240 x 160.
const QSize Upright(160, 240);

// EXIF and XMP as a camera and a cataloguing tool leave them.
void writeCameraMetadata(const QString &path, uint16_t orientation)
{
    // Exiv2 takes a plain string, so the path goes through QFile's own file name encoding. The
    // file is read before it is changed because writeMetadata() writes back what the object holds.
    auto image = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
    image->readMetadata();
    // Filled from empty and set as a whole, so EXIF tags already in the file are replaced, not
    // merged.
    Exiv2::ExifData exif;
    exif["Exif.Image.Make"] = "Phonemaker";
    exif["Exif.Image.Artist"] = "Ada Example";
    // The C++ type picks the EXIF type: a uint16_t is stored as a SHORT, the uint32_t sizes below
    // as LONGs.
    exif["Exif.Image.Orientation"] = orientation;
    exif["Exif.Photo.DateTimeOriginal"] = "2024:05:06 07:08:09";
    exif["Exif.Photo.PixelXDimension"] = uint32_t(Upright.width());
    exif["Exif.Photo.PixelYDimension"] = uint32_t(Upright.height());
    Exiv2::XmpData xmp;
    // The title is a text with language alternatives; the prefix says which language the words
    // after it belong to.
    xmp["Xmp.dc.title"] = "lang=x-default Harbour";
    image->setExifData(exif);
    image->setXmpData(xmp);
    // The set calls only change the object in memory; this one changes the file.
    image->writeMetadata();
}

// Runs libvips' or libheif's own tool, as phones' and converters' files are made.
bool runTool(const QString &program, const QStringList &arguments)
{
    QProcess tool;
    tool.start(program, arguments);
    // Waits up to two minutes. A tool that could not be started also ends here, since
    // waitForFinished() then returns false. The exit status is asked before the exit code because
    // the code means nothing after a crash.
    const bool ran = tool.waitForFinished(120000) && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
    if (!ran)
        qWarning().noquote() << program << arguments.join(u' ') << "failed:" << tool.readAllStandardError();
    return ran;
}

bool runVips(const QStringList &arguments)
{
    return runTool(QStringLiteral("vips"), arguments);
}

// Returns an empty string when the key is absent, so a comparison with the expected text fails
// instead of reading past the end of the data. The value is returned as a copy because the
// iterator points into an image that is gone after the return.
std::string savedExif(const QString &path, const char *key)
{
    auto image = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
    image->readMetadata();
    const auto it = image->exifData().findKey(Exiv2::ExifKey(key));
    return it == image->exifData().end() ? std::string() : it->toString();
}

// How far apart the darkest and lightest pixel of a row are.
int rowContrast(const QImage &image, int y)
{
    // Starting at the opposite ends lets the first pixel set both values. The image must have at
    // least one column; without any, the result would be 0 - 255 = -255.
    int low = 255;
    int high = 0;
    for (int x = 0; x < image.width(); ++x) {
        const int grey = qGray(image.pixel(x, y));
        low = std::min(low, grey);
        high = std::max(high, grey);
    }
    return high - low;
}

} // namespace

// Qt Test finds the private slots through the meta-object and runs initTestCase() first. A slot
// ending in _data fills the table for the slot of the same name, which is then called once for
// each row.
class TestFormats : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void readsEveryFormatUprightWithMetadata_data();
    void readsEveryFormatUprightWithMetadata();
    void heifTurnsAreNotAppliedTwice();
    void thumbnailOfPhoneHeicIsUprightAndFitted();
    void writesEveryFormatWithMetadataAndProfile_data();
    void writesEveryFormatWithMetadataAndProfile();
    void convertingToJpegEqualsSavingTheLoadedPhoto_data();
    void convertingToJpegEqualsSavingTheLoadedPhoto();
    void sixteenBitPicturesAreReducedToEightBits_data();
    void sixteenBitPicturesAreReducedToEightBits();
    void badInputIsRefusedWithItsReason_data();
    void badInputIsRefusedWithItsReason();
    void sharpeningRaisesEdgeContrastOnly();

private:
    QString path(const QString &name) const { return m_dir.filePath(name); }
    // A JPEG of the upright quadrants with an Adobe RGB profile, camera
    // metadata and the given orientation tag (pixels stored upright).
    QString sourceJpeg(const QString &name, uint16_t orientation = 1, bool adobeRgb = true);

    // Shared by all the tests, and removed with everything in it when the test object is
    // destroyed.
    QTemporaryDir m_dir;
};

// Stops the program with qFatal() if the file cannot be saved: QVERIFY returns without a value,
// which a function returning a QString cannot do. Calling it again with the same name overwrites
// the file.
QString TestFormats::sourceJpeg(const QString &name, uint16_t orientation, bool adobeRgb)
{
    QImage image = UprightQuadrants(Upright);
    if (adobeRgb)
        image.setColorSpace(QColorSpace::AdobeRgb);
    const QString file = path(name);
    // Quality 95 keeps the quadrants close to their true colours through a second lossy format.
    // The empty second option names no file to take metadata from.
    if (!saveImage(image, file, {95, {}}).ok())
        qFatal("fixture could not be written");
    // Comes after the save, which writes the file anew. Only the tag is set here; the pixels are
    // not turned to match it.
    writeCameraMetadata(file, orientation);
    return file;
}

void TestFormats::initTestCase()
{
    // A failure in initTestCase() makes Qt Test skip the other tests, so a missing tool is
    // reported once and not as a string of broken fixtures.
    QVERIFY(m_dir.isValid());
    QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("vips")).isEmpty(),
             "libvips' tool makes the HEIC fixtures; scripts/setup-deps installs it");
}

void TestFormats::readsEveryFormatUprightWithMetadata_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<QString>("source");
    // This libvips writes no EXIF into JPEG XL and TIFF files, and hands a
    // lossy JPEG XL's pixels over converted but with its original profile:
    // that one is made from an sRGB photo.
    QTest::addColumn<bool>("holdsExif");
    // The two sources differ only in the colour profile: both carry the camera metadata and
    // orientation 1.
    const QString tagged = sourceJpeg(QStringLiteral("camera.jpg"));
    const QString plain = sourceJpeg(QStringLiteral("srgb-camera.jpg"), 1, false);
    // The brackets hold save options for vips and are not part of the name of the file it writes.
    // The expected format is "heif" here and "avif" in the next row, although both are HEIF
    // containers.
    QTest::addRow("heic") << QStringLiteral("camera.heic[compression=hevc,Q=95]") << QByteArray("heif") << tagged
                          << true;
    QTest::addRow("avif") << QStringLiteral("camera.avif[compression=av1,Q=95]") << QByteArray("avif") << tagged
                          << true;
    QTest::addRow("webp") << QStringLiteral("camera.webp[Q=95]") << QByteArray("webp") << tagged << true;
    QTest::addRow("jxl") << QStringLiteral("camera.jxl[Q=95]") << QByteArray("jxl") << plain << false;
    QTest::addRow("tiff") << QStringLiteral("camera.tif") << QByteArray("tiff") << tagged << false;
}

void TestFormats::readsEveryFormatUprightWithMetadata()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, format);
    QFETCH(QString, source);
    QFETCH(bool, holdsExif);
    const QString target = path(file);
    // The target with its options goes to vips, the bare name to the functions under test:
    // "camera.heic[compression=hevc,Q=95]" becomes "camera.heic". A name without a bracket, as in
    // the TIFF row, stays whole.
    const QString fileName = target.section(u'[', 0, 0);
    // A libvips built without the codec fails here. QSKIP leaves out this row only; the other
    // formats still run.
    if (!runVips({QStringLiteral("copy"), source, target}))
        QSKIP("this libvips cannot write the format");

    const ImageInfo info = probeImage(fileName);
    QVERIFY2(info.ok(), qPrintable(info.error));
    QCOMPARE(info.format, format);
    QCOMPARE(info.size, Upright);
    const ImageResult loaded = loadImage(fileName);
    QVERIFY2(loaded.ok(), qPrintable(loaded.error));
    QVERIFY(LooksLike(loaded.image, UprightQuadrants(Upright)));
    // The path of the source tells which rows carry Adobe RGB; the JPEG XL row comes from the sRGB
    // photo.
    if (source == path(QStringLiteral("camera.jpg")))
        QCOMPARE(loaded.image.colorSpace(), QColorSpace(QColorSpace::AdobeRgb));
    // The full size must be that of the photo, not of the thumbnail. In a box of 100 x 100 the
    // height takes all 100, and the width 160 * 100 / 240 = 66.7 is cut to 66.
    const ImageResult thumb = loadThumbnail(fileName, {100, 100});
    QCOMPARE(thumb.fullSize, Upright);
    QVERIFY(LooksLike(thumb.image, UprightQuadrants({66, 100})));
    // The rows for JPEG XL and TIFF end here, as their files have no EXIF to read back.
    if (!holdsExif)
        return;
    const PhotoMetadata metadata = readPhotoMetadata(fileName);
    QCOMPARE(metadata.make, QStringLiteral("Phonemaker"));
    QCOMPARE(metadata.dateTaken, QStringLiteral("2024:05:06 07:08:09"));
}

void TestFormats::heifTurnsAreNotAppliedTwice()
{
    // HEIF's decoder applies the file's own turns; a phone's EXIF
    // orientation beside them repeats them and must not turn the photo again.
    sourceJpeg(QStringLiteral("tagged.jpg"), 6);
    QVERIFY(runVips({QStringLiteral("copy"), path(QStringLiteral("tagged.jpg")),
                     path(QStringLiteral("tagged.heic[compression=hevc,Q=95]"))}));
    const ImageInfo info = probeImage(path(QStringLiteral("tagged.heic")));
    // The tag says 6 but the pixels were stored upright. A reader that obeyed the tag would report
    // 240 x 160.
    QCOMPARE(info.size, Upright);
    // The orientation must be reported as 1 as well, or a caller that acts on it would turn the
    // picture after all.
    QCOMPARE(info.orientation, 1);
    QVERIFY(LooksLike(loadImage(path(QStringLiteral("tagged.heic"))).image, UprightQuadrants(Upright)));
}

void TestFormats::thumbnailOfPhoneHeicIsUprightAndFitted()
{
    // Phones store a small picture beside the photo; the grid takes it
    // instead of decoding the photo, and it must look as the photo does.
    const QSize full(1600, 2400);
    // PNG is lossless, so the encoder below starts from the exact quadrants.
    QVERIFY(UprightQuadrants(full).save(path(QStringLiteral("phone.png"))));
    // The option -t 320 asks for a stored thumbnail with a longest side of 320, here about 213 x
    // 320: enough for the box of 100 below, too small for the one of 400.
    QVERIFY(runTool(QStringLiteral("heif-enc"), {QStringLiteral("-t"), QStringLiteral("320"), QStringLiteral("-q"),
                                                 QStringLiteral("90"), QStringLiteral("-o"),
                                                 path(QStringLiteral("phone.heic")), path(QStringLiteral("phone.png"))}));
    const ImageResult thumbnail = loadThumbnail(path(QStringLiteral("phone.heic")), QSize(100, 100));
    QVERIFY2(thumbnail.ok(), qPrintable(thumbnail.error));
    // Even when the small stored picture is used, the full size has to be the photo's own.
    QCOMPARE(thumbnail.fullSize, full);
    QCOMPARE(thumbnail.image.size(), QSize(66, 100));
    QVERIFY(LooksLike(thumbnail.image, UprightQuadrants(QSize(66, 100))));
    // A box bigger than the stored picture decodes the photo itself.
    const ImageResult large = loadThumbnail(path(QStringLiteral("phone.heic")), QSize(400, 400));
    // The same rounding down as for the small box: 1600 * 400 / 2400 = 266.7 becomes 266.
    QCOMPARE(large.image.size(), QSize(266, 400));
    QVERIFY(LooksLike(large.image, UprightQuadrants(QSize(266, 400))));
}

void TestFormats::writesEveryFormatWithMetadataAndProfile_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("format");
    QTest::addRow("jpeg") << QStringLiteral("out.jpg") << QByteArray("jpeg");
    QTest::addRow("png") << QStringLiteral("out.png") << QByteArray("png");
    QTest::addRow("webp") << QStringLiteral("out.webp") << QByteArray("webp");
    QTest::addRow("avif") << QStringLiteral("out.avif") << QByteArray("avif");
}

void TestFormats::writesEveryFormatWithMetadataAndProfile()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, format);
    // The source tells a turned photo; the result is written upright and
    // half its size, and its metadata must say so.
    const QString source = sourceJpeg(QStringLiteral("tagged-source.jpg"), 6);
    // 80 x 120 pixels, so both sides recorded in the source's EXIF, 160 and 240, are out of date
    // for the result.
    QImage half = UprightQuadrants(Upright / 2);
    half.setColorSpace(QColorSpace::AdobeRgb);
    const QString target = path(name);
    // Asked before the file is written, so the answer has to come from the name.
    QCOMPARE(formatForPath(target), format);
    // The second option names the file whose metadata is carried over, here the one tagged 6.
    const Status saved = saveImage(half, target, {80, source});
    QVERIFY2(saved.ok(), qPrintable(saved.error));

    const ImageResult back = loadImage(target);
    QVERIFY2(back.ok(), qPrintable(back.error));
    QCOMPARE(back.format, format);
    QVERIFY(LooksLike(back.image, UprightQuadrants(Upright / 2)));
    QCOMPARE(back.image.colorSpace(), QColorSpace(QColorSpace::AdobeRgb));
    // Copied unchanged, the tag would still be 6 and a viewer would turn pixels that are already
    // upright.
    QCOMPARE(savedExif(target, "Exif.Image.Orientation"), std::string("1"));
    // The width is compared as text, because savedExif() returns the value printed: 160 / 2 gives
    // "80".
    QCOMPARE(savedExif(target, "Exif.Photo.PixelXDimension"), std::to_string(Upright.width() / 2));
    QCOMPARE(readPhotoMetadata(target).artist, QStringLiteral("Ada Example"));
}

void TestFormats::convertingToJpegEqualsSavingTheLoadedPhoto_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("transparentTop");
    // Taller than one band of the streamed conversion, so bands must join.
    QVERIFY(runVips({QStringLiteral("copy"), sourceJpeg(QStringLiteral("convert-source.jpg")),
                     path(QStringLiteral("convert.heic[compression=hevc,Q=95]"))}));
    QTest::addRow("heic with profile and EXIF") << QStringLiteral("convert.heic") << false;
    QVERIFY(runVips({QStringLiteral("copy"), sourceJpeg(QStringLiteral("convert-turned.jpg"), 6),
                     path(QStringLiteral("convert-turned.heic[compression=hevc,Q=95]"))}));
    QTest::addRow("heic tagged as turned") << QStringLiteral("convert-turned.heic") << false;
    // An alpha channel is needed before pixels can be cleared. The ten top rows become transparent
    // black, so simply dropping the alpha would show a black stripe.
    QImage clear = UprightQuadrants(Upright).convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < clear.width(); ++x)
            clear.setPixel(x, y, qRgba(0, 0, 0, 0));
    // Written without a profile or metadata source, which is why the test ends early for this row.
    QVERIFY(saveImage(clear, path(QStringLiteral("convert-clear.avif")), {90, {}}).ok());
    QTest::addRow("avif with transparency") << QStringLiteral("convert-clear.avif") << true;
}

void TestFormats::convertingToJpegEqualsSavingTheLoadedPhoto()
{
    QFETCH(QString, file);
    QFETCH(bool, transparentTop);
    const QString source = path(file);
    const QString streamed = path(QStringLiteral("streamed.jpg"));
    const QString whole = path(QStringLiteral("whole.jpg"));
    // Quality and metadata source must be the same in both calls, or the files would differ for
    // reasons that have nothing to do with the conversion.
    const Status converted = convertImage(source, streamed, {85, source});
    QVERIFY2(converted.ok(), qPrintable(converted.error));
    const ImageResult loaded = loadImage(source);
    QVERIFY2(loaded.ok(), qPrintable(loaded.error));
    QVERIFY(saveImage(loaded.image, whole, {85, source}).ok());
    // Equal bytes are a stricter check than a similar look: a seam between bands, a shifted row or
    // a metadata block written differently all show.
    QCOMPARE(ReadFile(streamed), ReadFile(whole));

    // And that file is the photo as shown, with its profile and metadata.
    const ImageResult back = loadImage(streamed);
    QVERIFY(LooksLike(back.image, UprightQuadrants(Upright)));
    if (transparentTop) {
        const QRgb top = back.image.pixel(Upright.width() / 2, 3);
        // JPEG has no transparency, so cleared pixels must come out white. The sample at (80, 3)
        // lies inside the ten cleared rows, and the margin of ten levels below 255 allows for
        // compression loss.
        QVERIFY(qRed(top) > 245 && qGreen(top) > 245 && qBlue(top) > 245);
        return;
    }
    QCOMPARE(back.image.colorSpace(), QColorSpace(QColorSpace::AdobeRgb));
    QCOMPARE(savedExif(streamed, "Exif.Image.Orientation"), std::string("1"));
    QCOMPARE(readPhotoMetadata(streamed).make, QStringLiteral("Phonemaker"));
}

void TestFormats::sixteenBitPicturesAreReducedToEightBits_data()
{
    QTest::addColumn<QByteArray>("format");
    QTest::addRow("png") << QByteArray("png");
    QTest::addRow("tiff") << QByteArray("tiff");
}

void TestFormats::sixteenBitPicturesAreReducedToEightBits()
{
    QFETCH(QByteArray, format);
    const QString file = path(QStringLiteral("deep.") + QString::fromLatin1(format));
    QImageWriter writer(file, format);
    QVERIFY(writer.write(UprightQuadrants(Upright).convertToFormat(QImage::Format_RGBX64)));
    // Makes sure the fixture is really deep. If the writer had reduced it to 8 bits, the test
    // would pass without testing anything. Either 16-bit layout will do, with or without alpha.
    QVERIFY2(QImageReader(file).imageFormat() == QImage::Format_RGBX64
                 || QImageReader(file).imageFormat() == QImage::Format_RGBA64,
             "the fixture is not 16 bits a channel");

    const ImageResult loaded = loadImage(file);
    QVERIFY2(loaded.ok(), qPrintable(loaded.error));
    // 32 bits a pixel are four channels of 8; a 16-bit picture left as it was would give 64.
    QCOMPARE(loaded.image.depth(), 32);
    QVERIFY(LooksLike(loaded.image, UprightQuadrants(Upright)));
    // Written again as JPEG, as a watermarked photo is.
    const Status saved = saveImage(loaded.image, path(QStringLiteral("deep.jpg")));
    QVERIFY2(saved.ok(), qPrintable(saved.error));
}

void TestFormats::badInputIsRefusedWithItsReason_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("reason");

    QImage still = UprightQuadrants(Upright);
    QVERIFY(saveImage(still, path(QStringLiteral("whole.avif")), {60, {}}).ok());
    const QByteArray avif = ReadFile(path(QStringLiteral("whole.avif")));
    // The first two thirds keep the start of the file, so it still reads as an AVIF and the loss
    // has to be noticed further in.
    WriteFile(path(QStringLiteral("truncated.avif")), avif.left(avif.size() * 2 / 3));
    QTest::addRow("truncated avif") << QStringLiteral("truncated.avif") << QStringLiteral("damaged");

    // An image sequence says so in its file type.
    QByteArray sequence = avif;
    // The file opens with a box of a 4-byte length, the letters "ftyp" and then, at offset 8, the
    // main brand. The new brand is as long as the old one, so nothing behind it moves.
    sequence.replace(8, 4, "avis");
    WriteFile(path(QStringLiteral("sequence.avif")), sequence);
    QTest::addRow("animated avif") << QStringLiteral("sequence.avif") << QStringLiteral("animation");

    // A HEIF whose picture is in a compression libheif does not know.
    QVERIFY(runVips({QStringLiteral("copy"), sourceJpeg(QStringLiteral("plain.jpg")),
                     path(QStringLiteral("plain.heic[compression=hevc]"))}));
    QByteArray heic = ReadFile(path(QStringLiteral("plain.heic")));
    // Without this check a file lacking the code would pass through replace() unchanged, and the
    // row would be testing a sound picture.
    QVERIFY(heic.contains("hvc1"));
    // Both codes are four bytes long, so the lengths and offsets stored in the file stay right.
    heic.replace("hvc1", "avc1");
    WriteFile(path(QStringLiteral("avc.heic")), heic);
    QTest::addRow("unknown compression") << QStringLiteral("avc.heic") << QStringLiteral("damaged");

    QProcess convert;
    convert.start(QStringLiteral("convert"),
                  {QStringLiteral("-delay"), QStringLiteral("10"), QStringLiteral("xc:red[32x32]"),
                   QStringLiteral("xc:blue[32x32]"), path(QStringLiteral("animated.webp"))});
    // Two frames of 32 x 32 make the WebP an animation. If the tool is not installed, the wait
    // fails and so does the data method.
    QVERIFY(convert.waitForFinished(60000) && convert.exitCode() == 0);
    QTest::addRow("animated webp") << QStringLiteral("animated.webp") << QStringLiteral("animation");
}

void TestFormats::badInputIsRefusedWithItsReason()
{
    QFETCH(QString, name);
    QFETCH(QString, reason);
    const ImageResult loaded = loadImage(path(name));
    QVERIFY(!loaded.ok());
    QVERIFY(loaded.image.isNull());
    // The message must name the file as well as the reason; the reason alone would not do.
    QVERIFY2(loaded.error.contains(name) && loaded.error.contains(reason), qPrintable(loaded.error));
    // A failed load leaves a null image. Saving it must fail too and create no file, which also
    // leaves the name free for the conversion below.
    const Status saved = saveImage(loaded.image, path(name + QStringLiteral(".jpg")));
    QVERIFY(!saved.ok());
    QVERIFY(!QFile::exists(path(name + QStringLiteral(".jpg"))));
    // Converted without being loaded first, it fails for the same reason.
    const Status converted = convertImage(path(name), path(name + QStringLiteral(".jpg")), {85, path(name)});
    QVERIFY2(converted.error.contains(name) && converted.error.contains(reason), qPrintable(converted.error));
    // Conversion writes to the same name, so a file found here could only be its own leftover.
    QVERIFY(!QFile::exists(path(name + QStringLiteral(".jpg"))));
}

void TestFormats::sharpeningRaisesEdgeContrastOnly()
{
    // A soft edge, as a reduction leaves it, between two flat greys.
    QImage soft(64, 8, QImage::Format_RGB32);
    for (int x = 0; x < soft.width(); ++x) {
        // The ramp takes two of the 64 columns: 60 up to column 30, then 100 and 160, and 200 from
        // column 33 on.
        const int grey = x < 31 ? 60 : x == 31 ? 100 : x == 32 ? 160 : 200;
        for (int y = 0; y < soft.height(); ++y)
            soft.setPixel(x, y, qRgb(grey, grey, grey));
    }
    soft.setColorSpace(QColorSpace::SRgb);
    QString why;
    const QImage sharp = sharpenedWithVips(soft, 2.0, &why);
    QVERIFY2(!sharp.isNull(), qPrintable(why));
    QCOMPARE(sharp.size(), soft.size());
    QCOMPARE(sharp.format(), QImage::Format_RGB32);
    // The profile was set on the input and must come back on the result, although the pixels have
    // been through libvips.
    QCOMPARE(sharp.colorSpace(), soft.colorSpace());
    // The soft row spans 200 - 60 = 140. Sharpening overshoots on both sides of an edge, so its
    // darkest pixel gets darker or its lightest lighter. Row 4 is in the middle, away from the top
    // and bottom border.
    QVERIFY(rowContrast(sharp, 4) > rowContrast(soft, 4));
    // Flat areas far from the edge stay as they were.
    QVERIFY(std::abs(qGray(sharp.pixel(5, 4)) - 60) <= 1);
    QVERIFY(std::abs(qGray(sharp.pixel(60, 4)) - 200) <= 1);
    // With an amount of zero the picture must come back exactly as it was, not merely close to it.
    QCOMPARE(sharpenedWithVips(soft, 0.0, &why), soft);
}

// The moc output is included in this source because the class with Q_OBJECT is declared here and
// not in a header.
OMBRELLE_TEST_MAIN(TestFormats, QCoreApplication)
#include "tst_formats.moc"
