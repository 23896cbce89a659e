/*
 * Runs the photo editing steps, turning and resizing, against a real batch on disk and looks at
 * the files they leave behind. Each test writes a small picture, adds it to the batch, edits it by
 * ID and then reads the item's WorkFile and CurFile back through the imaging library. The source
 * must stay as it was while the edits go to a working copy in the batch folder. Size, format, JPEG
 * quality, chroma sampling and orientation are checked on that copy, and failed or empty edits
 * must leave the item without one. All tests share one batch object and one temporary folder,
 * which init() resets before each test.
 */
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImageWriter>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "batch/batch.h"
#include "common/orientedphotos.h"
#include "common/testfiles.h"
#include "batch/editsteps.h"
#include "common/testmain.h"
#include "platform/imaging/imagefile.h"
#include "platform/imaging/imagetransform.h"
#include "platform/imaging/jpegdecoder.h"
#include "platform/imaging/jpegencoder.h"
#include "platform/imaging/jpegquality.h"

namespace {

// QVERIFY2 only returns from this helper, so a failed write is recorded as a test failure but the
// calling test still runs on. A quality of -1 leaves the choice to the image writer.
void writeImage(const QString &path, const QImage &image, const char *format, int quality = -1)
{
    QImageWriter writer(path, format);
    writer.setQuality(quality);
    QVERIFY2(writer.write(image), qPrintable(writer.errorString()));
}

// Lossy JPEG shifts colours a little, so each channel may differ by up to 23: 220 against 243
// passes, 220 against 244 does not. Alpha is not compared.
bool near(QRgb a, QRgb b)
{
    return qAbs(qRed(a) - qRed(b)) < 24 && qAbs(qGreen(a) - qGreen(b)) < 24 && qAbs(qBlue(a) - qBlue(b)) < 24;
}

} // namespace

class TestEditSteps : public QObject
{
    Q_OBJECT

private:
    // One folder for the whole test object, emptied by init(). It is declared before FBatch and so
    // destroyed after it.
    QTemporaryDir FDir;
    TBatch FBatch;
    // An empty name gives the photos folder itself, which is how init() creates it.
    QString source(const QString &name) const { return FDir.filePath(QStringLiteral("photos/") + name); }

private slots:
    void init();
    void rotateTwiceKeepsNameFormatAndQuality_data();
    void rotateTwiceKeepsNameFormatAndQuality();
    void rotateDirection_data();
    void rotateDirection();
    void sameNameFromTwoFoldersKeepsTwoCopies();
    void resizeFollowsEachPhotosAspect();
    void resizeWithoutSizeDoesNothing();
    void turnedPhotosAreEditedUpright_data();
    void turnedPhotosAreEditedUpright();
    void failedLoadLeavesPhotoAsItWas();
    void failedSaveTakesWorkingCopyBack();
    void flickrPngGoesToJpegWorkingCopy();
    void reencodedJpegKeepsChromaSampling_data();
    void reencodedJpegKeepsChromaSampling();
    void heicIsEditedIntoAJpegWorkingCopy();
    void smallPhotosAreNotEnlarged();
};

// Qt Test calls this before each test function and again before each data row, so the rows do not
// see one another's working copies.
void TestEditSteps::init()
{
    // This removes the temporary folder itself too; mkpath() brings it back together with the
    // photos folder inside it.
    QDir(FDir.path()).removeRecursively();
    QDir().mkpath(source(QString()));
    FBatch.Clear();
    // BasePath has to be set before NewBatch(), so that the batch folder is made inside the
    // temporary folder. The tests append file names straight to FBatch.Path, which therefore has
    // to end in a separator.
    FBatch.BasePath = FDir.filePath(QStringLiteral("batches"));
    QVERIFY(!FBatch.NewBatch({}).isEmpty());
}

void TestEditSteps::rotateTwiceKeepsNameFormatAndQuality_data()
{
    QTest::addColumn<QSize>("size");
    // 160 and 128 are multiples of 16, so the blocks are whole with or without chroma subsampling.
    // 150 x 100 is a multiple of neither 8 nor 16 on either side, which leaves partial blocks at
    // the edges.
    QTest::newRow("whole MCUs, turned losslessly") << QSize(160, 128);
    QTest::newRow("partial MCUs, turned as pixels") << QSize(150, 100);
}

void TestEditSteps::rotateTwiceKeepsNameFormatAndQuality()
{
    QFETCH(QSize, size);
    const QString file = source(QStringLiteral("harbour.jpg"));
    const QImage image = UprightQuadrants(size);
    // For 160 x 128 this samples (140, 108). Half a turn really brings (139, 107) to (20, 20), but
    // one pixel makes no difference well inside a quadrant.
    const int right = size.width() - 20;
    const int bottom = size.height() - 20;
    writeImage(file, image, "jpeg", 83);
    const QByteArray original = ReadFile(file);
    const int id = FBatch.AddFile(file)->ID;

    QVERIFY(RotatePhoto(FBatch, id, 90).ok());
    // The second turn has to build on the first. Started from the source again it would give a
    // quarter turn, 128 x 160 in the first row, and the size check below would fail.
    QVERIFY(RotatePhoto(FBatch, id, 90).ok());

    const TBatchItem *item = FBatch.GetItem(id);
    // The second edit has to write over the first working copy: the name is still the plain one,
    // with nothing added to tell two copies apart.
    QCOMPARE(item->WorkFile, FBatch.Path + QStringLiteral("harbour.jpg"));
    QCOMPARE(item->CurFile, item->WorkFile);
    QCOMPARE(ReadFile(file), original);
    const Imaging::ImageResult turned = Imaging::loadImage(item->WorkFile);
    QCOMPARE(turned.format, QByteArray("jpeg"));
    QCOMPARE(turned.image.size(), size);
    // Half a turn puts the bottom-right quadrant at the top left.
    QVERIFY(near(turned.image.pixel(20, 20), image.pixel(right, bottom)));
    QVERIFY(near(turned.image.pixel(right, 20), image.pixel(20, bottom)));
    // The second data row has been through the encoder twice by now, so this also shows that the
    // quality is read from the photo and passed on rather than replaced by a default.
    QCOMPARE(Imaging::estimateJpegQuality(item->WorkFile).quality, 83);
}

void TestEditSteps::rotateDirection_data()
{
    // The points belong to the 60 x 40 picture of the test: 59 is its last column and 39 its last
    // row.
    QTest::addColumn<int>("degrees");
    QTest::addColumn<QPoint>("topLeftFrom");
    // Counter-clockwise brings the top-right corner to the top left;
    // clockwise the bottom-left one.
    QTest::newRow("ccw") << 90 << QPoint(59, 0);
    QTest::newRow("cw") << -90 << QPoint(0, 39);
}

void TestEditSteps::rotateDirection()
{
    QFETCH(int, degrees);
    QFETCH(QPoint, topLeftFrom);
    const QString file = source(QStringLiteral("corner.png"));
    const QImage image = UprightQuadrants({60, 40});
    writeImage(file, image, "png");
    const int id = FBatch.AddFile(file)->ID;
    QVERIFY(RotatePhoto(FBatch, id, degrees).ok());
    const Imaging::ImageResult turned = Imaging::loadImage(FBatch.GetItem(id)->WorkFile);
    QCOMPARE(turned.format, QByteArray("png"));
    // QImage's comparison also looks at the pixel format, and a PNG may load in another one, hence
    // the conversion. PNG is lossless, so the pixels can be compared exactly.
    QCOMPARE(turned.image.convertToFormat(QImage::Format_RGB32), Imaging::rotated90(image, degrees));
    QCOMPARE(turned.image.pixel(0, 0), image.pixel(topLeftFrom));
}

// Both photos would like to be img.png in the one batch folder. The second must get another name
// and leave the first copy alone.
void TestEditSteps::sameNameFromTwoFoldersKeepsTwoCopies()
{
    QDir().mkpath(source(QStringLiteral("a")));
    QDir().mkpath(source(QStringLiteral("b")));
    writeImage(source(QStringLiteral("a/img.png")), UprightQuadrants({40, 20}), "png");
    writeImage(source(QStringLiteral("b/img.png")), UprightQuadrants({30, 90}), "png");
    const int first = FBatch.AddFile(source(QStringLiteral("a/img.png")))->ID;
    const int second = FBatch.AddFile(source(QStringLiteral("b/img.png")))->ID;

    QVERIFY(RotatePhoto(FBatch, first, 90).ok());
    QVERIFY(RotatePhoto(FBatch, second, 90).ok());

    const QString firstCopy = FBatch.GetItem(first)->WorkFile;
    const QString secondCopy = FBatch.GetItem(second)->WorkFile;
    QVERIFY(firstCopy != secondCopy);
    QVERIFY(secondCopy.endsWith(QStringLiteral(".png")));
    // The sources differ in shape, 40 x 20 and 30 x 90, so the turned sizes tell which photo each
    // copy came from. Had one overwritten the other, both would show the same size.
    QCOMPARE(Imaging::probeImage(firstCopy).size, QSize(20, 40));
    QCOMPARE(Imaging::probeImage(secondCopy).size, QSize(90, 30));
}

void TestEditSteps::resizeFollowsEachPhotosAspect()
{
    writeImage(source(QStringLiteral("wide.jpg")), UprightQuadrants({1600, 1200}), "jpeg", 90);
    writeImage(source(QStringLiteral("tall.bmp")), UprightQuadrants({300, 500}), "bmp");
    const int wide = FBatch.AddFile(source(QStringLiteral("wide.jpg")))->ID;
    const int tall = FBatch.AddFile(source(QStringLiteral("tall.bmp")))->ID;

    // A side of -1 is left open and follows from the photo's own aspect. 1600 x 1200 at 800 wide
    // gives 600 high; 300 x 500 gives 800 * 500 / 300 = 1333.3, so 1333. The second photo is
    // enlarged, as this call sets no limit.
    QVERIFY(ResizePhoto(FBatch, wide, 800, -1).ok());
    QVERIFY(ResizePhoto(FBatch, tall, 800, -1).ok());

    const Imaging::ImageResult w = Imaging::loadImage(FBatch.GetItem(wide)->CurFile);
    QCOMPARE(w.image.size(), QSize(800, 600));
    QCOMPARE(Imaging::estimateJpegQuality(FBatch.GetItem(wide)->CurFile).quality, 90);
    // The top left must still be red and the bottom right yellow, so the picture was scaled as a
    // whole and not cropped.
    QVERIFY(near(w.image.pixel(10, 10), qRgb(220, 20, 20)));
    QVERIFY(near(w.image.pixel(790, 590), qRgb(230, 230, 30)));
    const Imaging::ImageResult t = Imaging::loadImage(FBatch.GetItem(tall)->CurFile);
    QCOMPARE(t.format, QByteArray("bmp"));
    QCOMPARE(t.image.size(), QSize(800, 1333));

    // Now only the height is given: 300 * 1600 / 1200 = 400. This edit follows an earlier one on
    // the same photo.
    QVERIFY(ResizePhoto(FBatch, wide, -1, 300).ok());
    QCOMPARE(Imaging::probeImage(FBatch.GetItem(wide)->CurFile).size, QSize(400, 300));
}

void TestEditSteps::turnedPhotosAreEditedUpright_data()
{
    // EXIF knows the orientations 1 to 8; 1 is upright, and 5 to 8 swap width and height.
    QTest::addColumn<int>("orientation");
    for (int orientation = 1; orientation <= 8; ++orientation)
        QTest::addRow("orientation %d", orientation) << orientation;
}

void TestEditSteps::turnedPhotosAreEditedUpright()
{
    QFETCH(int, orientation);
    // Whole MCUs, so that a photo stored upright turns losslessly.
    const QImage upright = UprightQuadrants({160, 240});
    const QString photo = source(QStringLiteral("phone.jpg"));
    WriteFile(photo, OrientedJpeg(StoredFor(upright, orientation), orientation));
    // The same file is added twice and gives two items, so the turn and the resize each start from
    // the untouched photo instead of building on each other.
    const int turnedId = FBatch.AddFile(photo)->ID;
    const int resizedId = FBatch.AddFile(photo)->ID;
    // The probed size is the size as seen, with the orientation already applied, also where the
    // stored pixels lie on their side.
    QCOMPARE(Imaging::probeImage(photo).size, upright.size());

    // "Rotate CW" turns the photo as the user sees it.
    Imaging::Status status = RotatePhoto(FBatch, turnedId, -90);
    QVERIFY2(status.ok(), qPrintable(status.error));
    const QString turned = FBatch.GetItem(turnedId)->CurFile;
    QVERIFY(LooksLike(Imaging::loadImage(turned).image, Imaging::rotated90(upright, -90)));
    // The pixels are upright now. An orientation tag carried over from the source would make
    // viewers turn the photo once more.
    QCOMPARE(Imaging::probeImage(turned).orientation, 1);

    status = ResizePhoto(FBatch, resizedId, 80, -1);
    QVERIFY2(status.ok(), qPrintable(status.error));
    const QString resized = FBatch.GetItem(resizedId)->CurFile;
    QVERIFY(LooksLike(Imaging::loadImage(resized).image, UprightQuadrants({80, 120})));
    QCOMPARE(Imaging::probeImage(resized).orientation, 1);
}

void TestEditSteps::resizeWithoutSizeDoesNothing()
{
    writeImage(source(QStringLiteral("p.png")), UprightQuadrants({40, 40}), "png");
    const int id = FBatch.AddFile(source(QStringLiteral("p.png")))->ID;
    // With neither side given the call succeeds without doing anything: no working copy is named
    // in the item and no file appears in the batch folder.
    QVERIFY(ResizePhoto(FBatch, id, -1, -1).ok());
    QVERIFY(FBatch.GetItem(id)->WorkFile.isEmpty());
    QVERIFY(QDir(FBatch.Path).isEmpty());
}

void TestEditSteps::failedLoadLeavesPhotoAsItWas()
{
    const QString file = source(QStringLiteral("broken.jpg"));
    writeImage(file, UprightQuadrants({200, 200}), "jpeg", 90);
    // Half of the file is cut off. The header is still there, but the picture data ends early, and
    // a decoder that tolerates this would let a half-grey photo through.
    QFile::resize(file, QFileInfo(file).size() / 2);
    const int id = FBatch.AddFile(file)->ID;

    // Both edits run, in this order, while the list is being built, so the second one also meets a
    // photo whose first edit has failed. Each error has to name the file.
    for (const Imaging::Status &status : {RotatePhoto(FBatch, id, -90), ResizePhoto(FBatch, id, 50, -1)}) {
        QVERIFY(!status.ok());
        QVERIFY2(status.error.contains(QStringLiteral("broken.jpg")), qPrintable(status.error));
    }
    QVERIFY(FBatch.GetItem(id)->WorkFile.isEmpty());
    QCOMPARE(FBatch.GetItem(id)->CurFile, file);
    QVERIFY(QDir(FBatch.Path).isEmpty());
    // No item has the ID 99; the edit has to report that as an error.
    QVERIFY(!RotatePhoto(FBatch, 99, 90).ok());
}

void TestEditSteps::failedSaveTakesWorkingCopyBack()
{
    const QString file = source(QStringLiteral("fine.png"));
    writeImage(file, UprightQuadrants({40, 40}), "png");
    const int id = FBatch.AddFile(file)->ID;
    // A folder where the working copy should go makes the write fail.
    QDir().mkpath(FBatch.Path + QStringLiteral("fine.png"));

    // The photo loads and turns without trouble and only the write fails, so the item must end up
    // pointing at the source again and not at a working copy that was never written.
    const Imaging::Status status = RotatePhoto(FBatch, id, 90);
    QVERIFY(!status.ok());
    QVERIFY(status.error.contains(QStringLiteral("fine.png")));
    QVERIFY(FBatch.GetItem(id)->WorkFile.isEmpty());
    QCOMPARE(FBatch.GetItem(id)->CurFile, file);
}

void TestEditSteps::flickrPngGoesToJpegWorkingCopy()
{
    // The item is filled in by hand: it was added under a .jpg name while its file in the batch
    // folder is a PNG.
    TBatchItem *item = FBatch.AddNew(QStringLiteral("4711.jpg"));
    item->OrigFile = FBatch.Path + QStringLiteral("4711.png");
    item->CurFile = item->OrigFile;
    writeImage(item->OrigFile, UprightQuadrants({50, 30}), "png");

    QVERIFY(RotatePhoto(FBatch, item->ID, 90).ok());
    QCOMPARE(item->CurFile, FBatch.Path + QStringLiteral("4711.jpg"));
    const Imaging::ImageResult turned = Imaging::loadImage(item->CurFile);
    QCOMPARE(turned.format, QByteArray("jpeg"));
    QCOMPARE(turned.image.size(), QSize(30, 50));
    // A PNG carries no JPEG quality to take over, so the default is used.
    QCOMPARE(Imaging::estimateJpegQuality(item->CurFile).quality, Imaging::DefaultJpegQuality);
}

void TestEditSteps::reencodedJpegKeepsChromaSampling_data()
{
    // The sizes are the sampling factors across and down: 1 x 1 keeps full colour, 2 x 1 halves it
    // across. Neither is libjpeg's own default of 4:2:0, so an encoder left to its default would
    // be noticed.
    QTest::addColumn<QSize>("sampling");
    QTest::addColumn<QString>("edit");
    for (const QString &edit : {QStringLiteral("rotate"), QStringLiteral("resize"), QStringLiteral("rotate at 70")}) {
        QTest::addRow("4:4:4 %s", qPrintable(edit)) << QSize(1, 1) << edit;
        QTest::addRow("4:2:2 %s", qPrintable(edit)) << QSize(2, 1) << edit;
    }
}

// Partial MCUs: the turn is made in pixels and encoded anew, like a resize.
void TestEditSteps::reencodedJpegKeepsChromaSampling()
{
    QFETCH(QSize, sampling);
    QFETCH(QString, edit);
    const QString file = source(QStringLiteral("fine.jpg"));
    QString why;
    WriteFile(file, Imaging::encodeJpeg(UprightQuadrants(QSize(150, 100)), 90, why, sampling));
    const int id = FBatch.AddFile(file)->ID;
    // The edit named neither resize nor rotate falls through to the last call, which passes 70 as
    // well. Sampling has to survive that path too.
    const Imaging::Status status = edit == u"resize" ? ResizePhoto(FBatch, id, 90, -1)
                                   : edit == u"rotate" ? RotatePhoto(FBatch, id, 90)
                                                       : RotatePhoto(FBatch, id, 90, 70);
    QVERIFY2(status.ok(), qPrintable(status.error));
    const QByteArray result = ReadFile(FBatch.GetItem(id)->CurFile);
    QCOMPARE(Imaging::jpegChromaSampling(reinterpret_cast<const uchar *>(result.constData()), result.size()), sampling);
}

// A phone's HEIC is turned and resized as any photo, into a JPEG working
// copy: this program reads HEIC but does not write it.
void TestEditSteps::heicIsEditedIntoAJpegWorkingCopy()
{
    writeImage(source(QStringLiteral("phone.png")), UprightQuadrants({160, 120}), "png");
    // The part in brackets is read by vips as save options and does not become part of the file
    // name. If vips cannot be started, execute() returns -2 and the test fails instead of being
    // skipped.
    QVERIFY(QProcess::execute(QStringLiteral("vips"), {QStringLiteral("copy"), source(QStringLiteral("phone.png")),
                                                       source(QStringLiteral("phone.heic[compression=hevc,Q=95]"))})
            == 0);
    TBatchItem *item = FBatch.AddFile(source(QStringLiteral("phone.heic")));

    QVERIFY(RotatePhoto(FBatch, item->ID, -90).ok());
    QCOMPARE(item->CurFile, FBatch.Path + QStringLiteral("phone.jpg"));
    QVERIFY(LooksLike(Imaging::loadImage(item->CurFile).image, Imaging::rotated90(UprightQuadrants({160, 120}), -90)));

    TResizeRule rule;
    // The turn has made the photo 120 x 160, so the long edge is now the height: 160 becomes 60
    // and 120 becomes 45.
    rule.LongEdge = 60;
    rule.Sharpen = shStandard;
    const Imaging::Status resized = ResizePhotoByRule(FBatch, item->ID, rule);
    QVERIFY2(resized.ok(), qPrintable(resized.error));
    // The second edit reads a JPEG instead of the HEIC and stays on the same working copy.
    QCOMPARE(item->CurFile, FBatch.Path + QStringLiteral("phone.jpg"));
    QCOMPARE(Imaging::probeImage(item->CurFile).size, QSize(45, 60));
}

// "Don't enlarge": a preset of 500 wide leaves a 100 x 68 photo as it is,
// where the plain rule would blow it up.
void TestEditSteps::smallPhotosAreNotEnlarged()
{
    writeImage(source(QStringLiteral("small.jpg")), UprightQuadrants({100, 68}), "jpeg", 90);
    const QByteArray original = ReadFile(source(QStringLiteral("small.jpg")));
    const int id = FBatch.AddFile(source(QStringLiteral("small.jpg")))->ID;
    TResizeRule rule;
    rule.Width = 500;
    rule.NoEnlarge = true;
    QVERIFY(ResizePhotoByRule(FBatch, id, rule).ok());
    // Comparing bytes rather than sizes also catches a photo that was encoded again at its old
    // size.
    QCOMPARE(ReadFile(FBatch.GetItem(id)->CurFile), original);
    rule.NoEnlarge = false;
    QVERIFY(ResizePhotoByRule(FBatch, id, rule).ok());
    // The same rule without the limit scales by 500 / 100 = 5, so 68 becomes 340.
    QCOMPARE(Imaging::probeImage(FBatch.GetItem(id)->CurFile).size, QSize(500, 340));
}

// The test class with its Q_OBJECT stands in this source file, so the moc output has to be
// included below it.
OMBRELLE_TEST_MAIN(TestEditSteps, QCoreApplication)
#include "tst_editsteps.moc"
