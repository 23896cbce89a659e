/*
 * Runs writeWithRights, and saveImage with rights options, on real image files and reads the
 * results back with exiftool, so the check does not lean on the library that wrote the fixture.
 * Most tests start from fixture(): photo() is encoded by saveImage, writeCameraMetadata then puts
 * metadata into that file, and a RightsRequest turns it into a second file whose tags are
 * compared. The tests share one temporary directory and keep apart by file name, usually built
 * from the data row's tag. Tests that need a bare photo or a single odd IPTC value save photo()
 * themselves.
 */
#include <QColorSpace>
#include <QCoreApplication>
#include <QTemporaryDir>
#include <QtTest>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>
#pragma GCC diagnostic pop

#include "common/exiftool.h"
#include "common/testfiles.h"
#include "common/testmain.h"
#include "platform/imaging/imagefile.h"
#include "platform/imaging/rightsmetadata.h"

using namespace Imaging;

namespace {

// A creator name outside Latin-1, so that the IPTC charset marker matters.
const QString NonLatinCreator = QStringLiteral("Zoë Łukasiewicz 山田");

// What a camera and a cataloguing tool leave in a file: a location in
// every block, serial numbers, an owner and an earlier creator.
void writeCameraMetadata(const QString &path)
{
    // exiv2 takes the path as bytes, so it is put into the file system's encoding first.
    auto image = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
    image->readMetadata();
    // These containers start empty and replace the file's blocks as a whole below, so a fixture
    // holds the values set here and nothing left by the encoder in them.
    Exiv2::ExifData exif;
    exif["Exif.Image.Make"] = "Phonemaker";
    exif["Exif.Image.Artist"] = "Old Name";
    // The cast makes exiv2 store an unsigned short, the type EXIF defines for Orientation; a plain
    // 1 would choose another integer type.
    exif["Exif.Image.Orientation"] = uint16_t(1);
    exif["Exif.Photo.BodySerialNumber"] = "SN-12345";
    exif["Exif.Photo.LensSerialNumber"] = "LS-999";
    exif["Exif.Photo.CameraOwnerName"] = "Jo Owner";
    exif["Exif.GPSInfo.GPSLatitudeRef"] = "N";
    // Degrees, minutes and seconds as fractions: 48° 51' 0". The XMP value further down, 48,51.0N,
    // is the same latitude in XMP's own notation.
    exif["Exif.GPSInfo.GPSLatitude"] = "48/1 51/1 0/1";
    exif["Exif.GPSInfo.GPSLongitudeRef"] = "E";
    exif["Exif.GPSInfo.GPSLongitude"] = "2/1 21/1 0/1";
    Exiv2::IptcData iptc;
    iptc["Iptc.Application2.Byline"] = "Old Name";
    iptc["Iptc.Application2.City"] = "Paris";
    iptc["Iptc.Application2.Keywords"] = "harbour";
    Exiv2::XmpData xmp;
    // The prefix is exiv2's syntax for the language of an alternative text; the title itself is
    // just "Evening".
    xmp["Xmp.dc.title"] = "lang=x-default Evening";
    xmp["Xmp.exif.GPSLatitude"] = "48,51.0N";
    xmp["Xmp.photoshop.City"] = "Paris";
    xmp["Xmp.aux.SerialNumber"] = "SN-12345";
    image->setExifData(exif);
    // Formats in which exiv2 cannot both read and write IPTC go without the block. That is why
    // WebP fixtures carry the city and the old creator in fewer places than JPEG ones.
    if (image->checkMode(Exiv2::mdIptc) == Exiv2::amReadWrite)
        image->setIptcData(iptc);
    image->setXmpData(xmp);
    // Up to here only the image object in memory has changed; this call puts the three blocks into
    // the file.
    image->writeMetadata();
}

// The Display P3 colour space is there to make the encoder embed an ICC profile, which
// hasIccProfile later looks for. The size, 64 x 48, is checked again after metadata has been
// removed.
QImage photo()
{
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(QColor(40, 120, 200));
    image.setColorSpace(QColorSpace(QColorSpace::DisplayP3));
    return image;
}

// Tag keys start with their group name, so the anchored pattern accepts a tag of any ICC group and
// ignores other tags that merely mention ICC.
bool hasIccProfile(const QJsonObject &tags)
{
    return !TagsMatching(tags, QStringLiteral("^ICC")).isEmpty();
}

RightsFields allFields()
{
    RightsFields fields;
    fields.creator = NonLatinCreator;
    fields.copyright = QStringLiteral("© 2026 Zoë Łukasiewicz");
    fields.credit = QStringLiteral("Studio Ł");
    fields.webStatement = QStringLiteral("https://example.org/licence");
    fields.usageTerms = QStringLiteral("No reuse without permission");
    fields.contactEmail = QStringLiteral("zoe@example.org");
    return fields;
}

} // namespace

// Qt Test pairs each slot with the _data slot of the same name and runs it once per row. Slots
// without one run once, with no data tag.
class TestRights : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void writesEveryFieldWhereTheFormatHoldsIt_data();
    void writesEveryFieldWhereTheFormatHoldsIt();
    void keepsOrReplacesFieldsThePhotoHas_data();
    void keepsOrReplacesFieldsThePhotoHas();
    void removesWhatPrivacyAsks_data();
    void removesWhatPrivacyAsks();
    void cutsLongValuesToIptcLimitsOnWholeCharacters();
    void marksLatin1IptcAsUtf8WithoutChangingIt();
    void avifCarriesRightsWhenEncodedButIsNotRewritten();
    void nothingToChangeKeepsTheBytes();

private:
    QString fixture(const QString &suffix);
    // Holds every source and target of the run and is deleted with the test object, so file names
    // have to differ wherever two files must exist side by side.
    QTemporaryDir m_dir;
};

// A failure here keeps Qt Test from running the other slots, so they can take exiftool and the
// directory for granted.
void TestRights::initTestCase()
{
    QVERIFY2(HasExiftool(), "exiftool is missing; scripts/setup-deps installs it");
    QVERIFY(m_dir.isValid());
}

// A photo with an ICC profile and the camera's metadata, in the format the
// suffix names.
QString TestRights::fixture(const QString &suffix)
{
    // The row's tag keeps fixtures of different rows apart. A test without rows has no tag and
    // gets "camera-.jpg", which the next such test writes anew; no test may count on a fixture
    // from an earlier one.
    const QString path = m_dir.filePath(QStringLiteral("camera-%1.%2").arg(QTest::currentDataTag(), suffix));
    const Status saved = saveImage(photo(), path, {90, {}});
    // The function returns a value, so QVERIFY, which leaves with a bare return, cannot be used
    // here; qFatal ends the program instead.
    if (!saved.ok())
        qFatal("fixture: %s", qPrintable(saved.error));
    // Has to follow saveImage: it opens the finished file and adds the metadata to it.
    writeCameraMetadata(path);
    return path;
}

// holdsIptc is false for WebP, where only the EXIF and XMP copies of the rights are compared.
void TestRights::writesEveryFieldWhereTheFormatHoldsIt_data()
{
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<bool>("holdsIptc");
    QTest::newRow("jpeg") << "jpg" << true;
    QTest::newRow("png") << "png" << true;
    QTest::newRow("webp") << "webp" << false;
    QTest::newRow("tiff") << "tif" << true;
}

void TestRights::writesEveryFieldWhereTheFormatHoldsIt()
{
    QFETCH(QString, suffix);
    QFETCH(bool, holdsIptc);
    const QString source = fixture(suffix);
    const QString target = m_dir.filePath(QStringLiteral("rights-%1.%2").arg(QTest::currentDataTag(), suffix));
    RightsRequest request;
    request.fields = allFields();
    // The fixture already has "Old Name" as EXIF artist and IPTC by-line. Without this flag those
    // two would stay and the comparisons with the new creator would fail.
    request.replaceExisting = true;
    const Status written = writeWithRights(source, target, request);
    QVERIFY2(written.ok(), qPrintable(written.error));
    // No value here may be long enough to be cut for IPTC. The creator is the closest: 19
    // characters take 24 bytes of UTF-8, and a by-line holds 32.
    QVERIFY2(written.warnings.isEmpty(), qPrintable(written.warnings.join(u'\n')));

    const QJsonObject tags = ReadWithExiftool(target);
    QCOMPARE(TagText(tags, "IFD0:Artist"), NonLatinCreator);
    QCOMPARE(TagText(tags, "IFD0:Copyright"), request.fields.copyright);
    QCOMPARE(TagText(tags, "XMP-dc:Creator"), NonLatinCreator);
    QCOMPARE(TagText(tags, "XMP-dc:Rights"), request.fields.copyright);
    QCOMPARE(TagText(tags, "XMP-photoshop:Credit"), request.fields.credit);
    QCOMPARE(TagText(tags, "XMP-xmpRights:WebStatement"), request.fields.webStatement);
    QCOMPARE(TagText(tags, "XMP-xmpRights:UsageTerms"), request.fields.usageTerms);
    // allFields() sets nothing for this tag; the writer is expected to add it along with the
    // rights.
    QCOMPARE(TagText(tags, "XMP-xmpRights:Marked"), QStringLiteral("true"));
    QCOMPARE(TagText(tags, "XMP-iptcCore:CreatorWorkEmail"), request.fields.contactEmail);
    if (holdsIptc) {
        // Read as Latin-1 unless the block carries the UTF-8 marker.
        QCOMPARE(TagText(tags, "IPTC:By-line"), NonLatinCreator);
        QCOMPARE(TagText(tags, "IPTC:CopyrightNotice"), request.fields.copyright);
        QCOMPARE(TagText(tags, "IPTC:Credit"), request.fields.credit);
    }
    // Adding rights must leave the rest alone: the orientation, the colour profile and the
    // camera's make come through from the source.
    QCOMPARE(TagText(tags, "IFD0:Orientation"), QStringLiteral("1"));
    QVERIFY(hasIccProfile(tags));
    QCOMPARE(TagText(tags, "IFD0:Make"), QStringLiteral("Phonemaker"));
}

void TestRights::keepsOrReplacesFieldsThePhotoHas_data()
{
    QTest::addColumn<bool>("replace");
    QTest::addColumn<QString>("creator");
    QTest::newRow("keep") << false << "Old Name";
    QTest::newRow("replace") << true << "New Name";
}

// Whether to keep a value is decided tag by tag, not for the photo as a whole. In the "keep" row
// the same file ends up with "Old Name" in EXIF and IPTC but "New Name" in XMP, because the
// fixture has no XMP creator.
void TestRights::keepsOrReplacesFieldsThePhotoHas()
{
    QFETCH(bool, replace);
    QFETCH(QString, creator);
    const QString source = fixture(QStringLiteral("jpg"));
    const QString target = m_dir.filePath(QStringLiteral("kept-%1.jpg").arg(QTest::currentDataTag()));
    RightsRequest request;
    request.fields.creator = QStringLiteral("New Name");
    request.fields.copyright = QStringLiteral("© New Name");
    request.replaceExisting = replace;
    QVERIFY(writeWithRights(source, target, request).ok());

    const QJsonObject tags = ReadWithExiftool(target);
    QCOMPARE(TagText(tags, "IFD0:Artist"), creator);
    QCOMPARE(TagText(tags, "IPTC:By-line"), creator);
    QCOMPARE(TagsMatching(tags, QStringLiteral("^IPTC:By-line$")).size(), 1);
    // The photo had no copyright and no XMP creator: those are written either way.
    QCOMPARE(TagText(tags, "IFD0:Copyright"), request.fields.copyright);
    QCOMPARE(TagText(tags, "XMP-dc:Creator"), QStringLiteral("New Name"));
    // Empty fields write nothing.
    QVERIFY(TagsMatching(tags, QStringLiteral("Credit|WebStatement|UsageTerms|Email")).isEmpty());
}

void TestRights::removesWhatPrivacyAsks_data()
{
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<int>("what"); // 0 location, 1 serials, 2 all
    QTest::addColumn<QString>("gone");
    QTest::addColumn<QStringList>("kept");
    // Covers the EXIF and XMP coordinates and the city in both IPTC and XMP. The colon and the end
    // anchor limit the last part to tags named exactly City.
    const QString location = QStringLiteral("^GPS:|GPS|:City$");
    const QString serials = QStringLiteral("Serial|Owner");
    // These must outlive the removal of location or serials, which shows that only the requested
    // tags went and not the whole EXIF or XMP block.
    const QStringList camera{QStringLiteral("IFD0:Make"), QStringLiteral("XMP-dc:Title")};
    // Three kinds of removal in four formats make twelve rows. The suffix is part of each row's
    // tag, and through it of the file names.
    for (const char *suffix : {"jpg", "png", "webp", "tif"}) {
        QTest::addRow("location-%s", suffix) << suffix << 0 << location << camera;
        QTest::addRow("serials-%s", suffix) << suffix << 1 << serials << camera;
        // Removing everything still spares the EXIF artist, so the photo keeps its creator's name
        // while make, title and keywords go.
        QTest::addRow("all-%s", suffix) << suffix << 2 << QStringLiteral("GPS|City|Serial|Owner|Make|Title|Keywords")
                                        << QStringList{QStringLiteral("IFD0:Artist")};
    }
}

void TestRights::removesWhatPrivacyAsks()
{
    QFETCH(QString, suffix);
    QFETCH(int, what);
    QFETCH(QString, gone);
    QFETCH(QStringList, kept);
    const QString source = fixture(suffix);
    // The source must contain at least one of these tags; otherwise finding none in the target
    // would prove nothing.
    QVERIFY(!TagsMatching(ReadWithExiftool(source), gone).isEmpty());
    const QString target = m_dir.filePath(QStringLiteral("private-%1.%2").arg(QTest::currentDataTag(), suffix));
    RightsRequest request;
    // Exactly one of the three flags is set per row, and no rights fields are filled in, so any
    // difference comes from that one removal.
    request.privacy.removeLocation = what == 0;
    request.privacy.removeSerials = what == 1;
    request.privacy.removeAll = what == 2;
    const Status written = writeWithRights(source, target, request);
    QVERIFY2(written.ok(), qPrintable(written.error));

    const QJsonObject tags = ReadWithExiftool(target);
    QVERIFY2(TagsMatching(tags, gone).isEmpty(), qPrintable(TagsMatching(tags, gone).join(u' ')));
    for (const QString &key : kept)
        QVERIFY2(tags.contains(key), qPrintable(key));
    // Orientation and colour profile must survive even the removal of everything, since without
    // them a viewer could show the picture turned or in wrong colours.
    QCOMPARE(TagText(tags, "IFD0:Orientation"), QStringLiteral("1"));
    QVERIFY(hasIccProfile(tags));
    // Reads the picture itself back, as correct tags alone would not show that the image data is
    // still intact.
    QCOMPARE(QImage(target).size(), QSize(64, 48));
}

// The limits count bytes of UTF-8, not characters. Each é takes 2 bytes, so 32 bytes hold 16 of
// the 20; the 200 letters c take one byte each and are cut to 128. XMP and EXIF have no such limit
// and must keep the full values.
void TestRights::cutsLongValuesToIptcLimitsOnWholeCharacters()
{
    const QString source = m_dir.filePath(QStringLiteral("plain.jpg"));
    QVERIFY(saveImage(photo(), source, {90, {}}).ok());
    const QString target = m_dir.filePath(QStringLiteral("long.jpg"));
    RightsRequest request;
    request.fields.creator = QString(20, QChar(0x00E9)); // 40 bytes of UTF-8; By-line holds 32
    request.fields.copyright = QString(200, u'c');
    const Status written = writeWithRights(source, target, request);
    QVERIFY(written.ok());
    QCOMPARE(written.warnings.size(), 2);
    QVERIFY(written.warnings.at(0).contains(QStringLiteral("long.jpg")));

    const QJsonObject tags = ReadWithExiftool(target);
    QCOMPARE(TagText(tags, "IPTC:By-line"), QString(16, QChar(0x00E9)));
    QCOMPARE(TagText(tags, "IPTC:CopyrightNotice"), QString(128, u'c'));
    QCOMPARE(TagText(tags, "XMP-dc:Creator"), request.fields.creator);
    QCOMPARE(TagText(tags, "IFD0:Copyright"), request.fields.copyright);
}

// Once the block is marked as UTF-8 for the new creator, a reader takes all of its values as
// UTF-8. The old caption therefore has to be converted too: its é goes from the single byte E9 to
// C3 A9, so the text stays the same although the bytes differ.
void TestRights::marksLatin1IptcAsUtf8WithoutChangingIt()
{
    const QString source = m_dir.filePath(QStringLiteral("latin1.jpg"));
    QVERIFY(saveImage(photo(), source, {90, {}}).ok());
    {
        // The inner block closes exiv2's image object before writeWithRights opens the same file.
        auto image = Exiv2::ImageFactory::open(QFile::encodeName(source).toStdString());
        image->readMetadata();
        Exiv2::IptcData iptc;
        iptc["Iptc.Application2.Caption"] = std::string("Caf\xe9 du port"); // Latin-1, no marker
        image->setIptcData(iptc);
        image->writeMetadata();
    }
    const QString target = m_dir.filePath(QStringLiteral("latin1-rights.jpg"));
    RightsRequest request;
    request.fields.creator = NonLatinCreator;
    QVERIFY(writeWithRights(source, target, request).ok());

    const QJsonObject tags = ReadWithExiftool(target);
    QCOMPARE(TagText(tags, "IPTC:By-line"), NonLatinCreator);
    QCOMPARE(TagText(tags, "IPTC:Caption-Abstract"), QStringLiteral("Café du port"));
}

void TestRights::avifCarriesRightsWhenEncodedButIsNotRewritten()
{
    RightsRequest request;
    request.fields.creator = NonLatinCreator;
    request.privacy.removeLocation = true;
    const QString camera = fixture(QStringLiteral("jpg"));
    const QString encoded = m_dir.filePath(QStringLiteral("encoded.avif"));
    // Names the camera photo as the source of metadata: the encoded AVIF ends up with its make and
    // its old artist, although photo() has neither.
    SaveOptions options{60, camera};
    options.rights = request;
    const Status saved = saveImage(photo(), encoded, options);
    QVERIFY2(saved.ok(), qPrintable(saved.error));
    const QJsonObject tags = ReadWithExiftool(encoded);
    QCOMPARE(TagText(tags, "IFD0:Artist"), QStringLiteral("Old Name")); // kept
    QCOMPARE(TagText(tags, "XMP-dc:Creator"), NonLatinCreator);
    // The removal applies to the copied metadata during encoding, so the camera's location must
    // not reach the new file.
    QCOMPARE(TagsMatching(tags, QStringLiteral("GPS|City")), QStringList());
    QCOMPARE(TagText(tags, "IFD0:Make"), QStringLiteral("Phonemaker"));

    // exiv2 cannot rewrite AVIF: rights alone are a warning, a removal that
    // cannot be done is a failure that leaves no file.
    const QString copied = m_dir.filePath(QStringLiteral("copied.avif"));
    // With no removal left and replacing allowed, there is a real change to make, as the artist is
    // still "Old Name". The single warning thus reports rights that were not written, not a
    // request with nothing to do.
    request.privacy = {};
    request.replaceExisting = true;
    const Status onlyRights = writeWithRights(encoded, copied, request);
    QVERIFY(onlyRights.ok());
    QCOMPARE(onlyRights.warnings.size(), 1);
    QVERIFY(onlyRights.warnings.at(0).contains(QStringLiteral("copied.avif")));
    // The photo is still delivered, as an exact copy of the source.
    QCOMPARE(ReadFile(copied), ReadFile(encoded));

    const QString refused = m_dir.filePath(QStringLiteral("refused.avif"));
    request.privacy.removeAll = true;
    const Status removal = writeWithRights(encoded, refused, request);
    QVERIFY(!removal.ok());
    QVERIFY(removal.error.contains(QStringLiteral("refused.avif")));
    QVERIFY(!QFile::exists(refused));
}

// The first pass does change the file: it adds the XMP creator the fixture lacks. By the second
// pass EXIF, IPTC and XMP all have a creator and replacing is off, so nothing is left to write and
// the result must equal its source byte for byte.
void TestRights::nothingToChangeKeepsTheBytes()
{
    const QString source = fixture(QStringLiteral("jpg"));
    const QString target = m_dir.filePath(QStringLiteral("same.jpg"));
    RightsRequest request;
    request.fields.creator = QStringLiteral("New Name"); // the photo has a creator in every block it holds
    QVERIFY(writeWithRights(source, target, request).ok());
    const QJsonObject tags = ReadWithExiftool(target);
    QCOMPARE(TagText(tags, "XMP-dc:Creator"), QStringLiteral("New Name"));
    const QString again = m_dir.filePath(QStringLiteral("again.jpg"));
    QVERIFY(writeWithRights(target, again, request).ok());
    QCOMPARE(ReadFile(again), ReadFile(target));
}

// The class is declared in a .cpp file, so the code moc generates for it has to be included here,
// after the class.
OMBRELLE_TEST_MAIN(TestRights, QCoreApplication)
#include "tst_rights.moc"
