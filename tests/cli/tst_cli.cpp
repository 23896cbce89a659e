/*
 * Runs the built ombrelle-cli as a child process and checks what a user would see: its exit code,
 * its two output streams and the files it leaves behind. Tests put their sources under "in/" of
 * one temporary folder that is emptied before each test, and give "out/" or another folder as the
 * target. Results are then read back with the imaging code, with exiftool or byte by byte. Across
 * the tests, exit code 0 stands for a run without failures, 1 for a run in which something failed
 * and 2 for arguments that were refused. Some sources are made with the external programs vips and
 * exiftool, so the tests that use them need these installed.
 */
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImageWriter>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/exiftool.h"
#include "common/testfiles.h"
#include "common/testmain.h"
#include "platform/imaging/imagefile.h"
#include "platform/imaging/jpegquality.h"

namespace {

// What a finished process left behind, with both streams decoded as UTF-8.
struct Run
{
    // Stays at -1 when the program did not start, crashed or ran out of time. No test expects that
    // value, so such a run fails at the first look at the exit code.
    int exitCode = -1;
    QString out;
    QString err;
};

// The program from the build tree, by its full path, so that an installed copy on the search path
// is not tested by mistake.
const QString CliProgram = QStringLiteral(OMBRELLE_BINARY_DIR "/src/ombrelle-cli");

Run runProgram(const QString &program, const QStringList &arguments,
               const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    Run run;
    // A program that cannot be started also ends up here, since waitForFinished() returns false
    // for it. After 120 seconds the process is given up, and the QProcess destructor kills it on
    // return. The output is not collected in these cases, so a failure message that prints err is
    // empty.
    if (!process.waitForFinished(120'000) || process.exitStatus() != QProcess::NormalExit)
        return run;
    run.exitCode = process.exitCode();
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

Run runCli(const QStringList &arguments, const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
{
    return runProgram(CliProgram, arguments, environment);
}

// The program run so that file permissions bind it: root's power to read
// any file is dropped first.
Run runCliBoundByPermissions(const QStringList &arguments)
{
    // An ordinary user is already held to the file permissions, so no wrapper is needed.
    if (::geteuid() != 0)
        return runCli(arguments);
    // Both capabilities let a process pass over read permissions. When root executes a program,
    // its new rights are built from the inheritable and the bounding set together, so they have to
    // go from both sets or the program would get them back.
    const QString dropped = QStringLiteral("-dac_override,-dac_read_search");
    // setpriv replaces itself with the program, so exit code and output come through unchanged.
    return runProgram(QStringLiteral("setpriv"),
                      QStringList{"--inh-caps=" + dropped, "--bounding-set=" + dropped, CliProgram} + arguments);
}

// A gradient rather than one flat colour: red grows from left to right and green from top to
// bottom. At a width of 64, for example, column 32 gets red 32 * 255 / 64 = 127.
QImage picture(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, qRgb(x * 255 / size.width(), y * 255 / size.height(), 90));
    return image;
}

// The format is passed on its own and decides the encoding, whatever suffix the path has. A
// quality of -1 leaves the choice to the writer. A failed QVERIFY2 returns from this helper only:
// the test is marked as failed, but its remaining lines still run.
void writeImage(const QString &path, QSize size, const char *format, int quality = -1)
{
    QImageWriter writer(path, format);
    writer.setQuality(quality);
    QVERIFY2(writer.write(picture(size)), qPrintable(writer.errorString()));
}

} // namespace

// Qt Test runs each private slot as a test, apart from init() and the slots ending in _data. A
// slot named like a test plus _data supplies its rows, and the test then runs once per row, so the
// two names have to be changed together.
class TestCli : public QObject
{
    Q_OBJECT

private:
    // One folder for the whole test object, shared by all tests. They stay independent of each
    // other only because init() empties it.
    QTemporaryDir FDir;
    // With an empty name this gives the folder itself with a trailing slash, so that a raw file
    // name can be appended directly.
    QString in(const QString &name) const { return FDir.filePath(QStringLiteral("in/") + name); }
    // Only builds the path. The folder exists once the program or a test has created it.
    QString out(const QString &name) const { return FDir.filePath(QStringLiteral("out/") + name); }

private slots:
    void init();
    void rotateWritesEachFileInItsFormatAndQuality();
    void resize_data();
    void resize();
    void resizeRules_data();
    void resizeRules();
    void qualityReplacesTheSources_data();
    void qualityReplacesTheSources();
    void formatAndQualityOnAFolder_data();
    void formatAndQualityOnAFolder();
    void heicIsWrittenAsJpegUnlessAsked_data();
    void heicIsWrittenAsJpegUnlessAsked();
    void foldersAreWalkedInNameOrder_data();
    void foldersAreWalkedInNameOrder();
    void everyEntryOfAFolderIsAccountedFor_data();
    void everyEntryOfAFolderIsAccountedFor();
    void progressKeepsInputOrder_data();
    void progressKeepsInputOrder();
    void goesOnAfterAFailure();
    void neverWritesOverAnInput();
    void sameNameTwiceGivesTwoFiles();
    void longestNamesWrittenTwice_data();
    void longestNamesWrittenTwice();
    void failedWriteSaysItsReason();
    void resultNamesThatAreLinksAreRefused_data();
    void resultNamesThatAreLinksAreRefused();
    void badLayerFilesAreRefusedBriefly_data();
    void badLayerFilesAreRefusedBriefly();
    void photosThatAreNoRegularFilesAreRefused();
    void resizeAboveTheLimitIsRefused();
    void headerLargerThanTheDataIsRefused_data();
    void headerLargerThanTheDataIsRefused();
    void namesWithControlCharactersStayOnOneLine();
    void nameThatIsNotUtf8IsExplained();
    void framesBeyondTheFirstAreMentioned();
    void rightsFromFileAndOptionsReachEveryResult();
    void usageErrors_data();
    void usageErrors();
    void help();
    void quietWithoutRuntimeFolder();
};

void TestCli::quietWithoutRuntimeFolder()
{
    // As under ssh, cron or in a container: no session runtime folder.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    // A platform plugin chosen for the test run must not be handed down, or the program would run
    // under other conditions than in a bare session.
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    writeImage(in("a.jpg"), {64, 32}, "jpeg", 77);
    const Run run = runCli({"rotate", "--cw", "--out", out({}), in("a.jpg")}, environment);
    QCOMPARE(run.exitCode, 0);
    // Qt prints a warning to the error stream when it looks for the runtime folder and the
    // variable is not set, so this stream has to be empty and not merely free of errors.
    QCOMPARE(run.err, QString());
}

// Called by Qt Test before each test and also before each data row, so files of one row cannot
// influence the next.
void TestCli::init()
{
    // Removes the temporary folder itself as well. The mkpath() below brings it back as the parent
    // of "in", while "out" is left missing on purpose of most tests, which thereby also check that
    // the program creates it.
    QDir(FDir.path()).removeRecursively();
    QDir().mkpath(in(QString()));
}

void TestCli::rotateWritesEachFileInItsFormatAndQuality()
{
    // 77 differs from the common encoder default of 75, so a result saved without regard to the
    // source's quality would be noticed.
    writeImage(in("a.jpg"), {64, 32}, "jpeg", 77);
    writeImage(in("b.png"), {10, 30}, "png");
    const QByteArray original = ReadFile(in("a.jpg"));

    const Run run = runCli({"rotate", "--ccw", "--out", out({}), in("a.jpg"), in("b.png")});
    QCOMPARE(run.exitCode, 0);
    // A quarter turn swaps the sides: 64 x 32 becomes 32 x 64.
    QCOMPARE(Imaging::probeImage(out("a.jpg")).size, QSize(32, 64));
    QCOMPARE(Imaging::estimateJpegQuality(out("a.jpg")).quality, 77);
    const Imaging::ImageInfo png = Imaging::probeImage(out("b.png"));
    QCOMPARE(png.format, QByteArray("png"));
    QCOMPARE(png.size, QSize(30, 10));
    // The source has to be the same byte for byte, not just still readable.
    QCOMPARE(ReadFile(in("a.jpg")), original);
    QVERIFY(run.out.contains(QDir::toNativeSeparators(out("a.jpg"))));
}

// The source is 1600 x 1200. One given side sets the other by the ratio: width 400 gives 400 *
// 1200 / 1600 = 300, height 150 gives 150 * 1600 / 1200 = 200. With both sides given the ratio is
// not kept, and 50 x 60 is taken as it is.
void TestCli::resize_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QSize>("expected");
    QTest::newRow("width") << QStringList{"--width", "400"} << QSize(400, 300);
    QTest::newRow("height") << QStringList{"--height", "150"} << QSize(200, 150);
    QTest::newRow("both") << QStringList{"--width", "50", "--height", "60"} << QSize(50, 60);
}

void TestCli::resize()
{
    QFETCH(QStringList, options);
    QFETCH(QSize, expected);
    writeImage(in("photo.jpg"), {1600, 1200}, "jpeg", 92);
    const Run run = runCli(QStringList{"resize"} + options + QStringList{"--out", out({}), in("photo.jpg")});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(Imaging::probeImage(out("photo.jpg")).size, expected);
    // Resizing has to encode the pixels anew, so the quality of 92 can only come from the source's
    // own estimated quality being carried over.
    QCOMPARE(Imaging::estimateJpegQuality(out("photo.jpg")).quality, 92);
}

void TestCli::resizeRules_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QSize>("source");
    QTest::addColumn<QSize>("expected");
    // True where the result has to be the source's very bytes, not a new encoding of the same
    // size.
    QTest::addColumn<bool>("copied");
    QTest::newRow("long edge, landscape") << QStringList{"--long-edge", "800"} << QSize(1600, 1200) << QSize(800, 600) << false;
    QTest::newRow("long edge, portrait") << QStringList{"--long-edge", "800"} << QSize(1200, 1600) << QSize(600, 800) << false;
    // The smaller of the two factors wins: 1000 / 1600 = 0.625 against 1000 / 1200 = 0.83, hence
    // 1000 x 750.
    QTest::newRow("fit, width limits") << QStringList{"--fit", "1000x1000"} << QSize(1600, 1200) << QSize(1000, 750) << false;
    // Here the height is the tighter limit: 300 / 1200 = 0.25 gives 400 x 300, far below the
    // allowed width.
    QTest::newRow("fit, height limits") << QStringList{"--fit", "1000x300"} << QSize(1600, 1200) << QSize(400, 300) << false;
    // Without --no-enlarge a small photo is scaled up: 2048 / 320 = 6.4, and 240 * 6.4 = 1536.
    QTest::newRow("width enlarges") << QStringList{"--width", "2048"} << QSize(320, 240) << QSize(2048, 1536) << false;
    QTest::newRow("no-enlarge, width") << QStringList{"--width", "2048", "--no-enlarge"} << QSize(320, 240) << QSize(320, 240) << true;
    QTest::newRow("no-enlarge, long edge") << QStringList{"--long-edge", "800", "--no-enlarge"} << QSize(320, 240) << QSize(320, 240) << true;
    // The boundary case: a box of exactly the photo's size needs no scaling, so with --no-enlarge
    // the file is copied too.
    QTest::newRow("no-enlarge, same size") << QStringList{"--fit", "320x240", "--no-enlarge"} << QSize(320, 240) << QSize(320, 240) << true;
    // --no-enlarge must not get in the way of shrinking: half of 320 x 240 is 160 x 120.
    QTest::newRow("no-enlarge, shrinks") << QStringList{"--long-edge", "160", "--no-enlarge"} << QSize(320, 240) << QSize(160, 120) << false;
}

void TestCli::resizeRules()
{
    QFETCH(QStringList, options);
    QFETCH(QSize, source);
    QFETCH(QSize, expected);
    QFETCH(bool, copied);
    writeImage(in("photo.jpg"), source, "jpeg", 90);
    const Run run = runCli(QStringList{"resize"} + options + QStringList{"--out", out({}), in("photo.jpg")});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(Imaging::probeImage(out("photo.jpg")).size, expected);
    // Compared with the flag in both directions, so a row also fails when a photo that should have
    // been scaled comes out as a plain copy.
    QCOMPARE(ReadFile(out("photo.jpg")) == ReadFile(in("photo.jpg")), copied);
}

void TestCli::qualityReplacesTheSources_data()
{
    QTest::addColumn<QStringList>("command");
    QTest::addColumn<QSize>("expected");
    QTest::newRow("rotate") << QStringList{"rotate", "--cw"} << QSize(48, 64);
    QTest::newRow("resize") << QStringList{"resize", "--long-edge", "32"} << QSize(32, 24);
    // LAYERS is a placeholder that the test replaces with the path of the layer file it has
    // written. A watermark leaves the size alone, hence 64 x 48.
    QTest::newRow("watermark") << QStringList{"watermark", "--layers", "LAYERS"} << QSize(64, 48);
}

void TestCli::qualityReplacesTheSources()
{
    QFETCH(QStringList, command);
    QFETCH(QSize, expected);
    // The source has 92 and the run asks for 60, so the final check can tell the option from the
    // source's own quality.
    writeImage(in("photo.jpg"), {64, 48}, "jpeg", 92);
    WriteFile(in("layers.json"), R"({"layers": [{"kind": "text", "text": "x", "align": "BR"}]})");
    // Changes nothing in the rows without the placeholder, so all commands can go through the same
    // line.
    command.replaceInStrings(QStringLiteral("LAYERS"), in("layers.json"));
    const Run run = runCli(command + QStringList{"--quality", "60", "--out", out({}), in("photo.jpg")});
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    QCOMPARE(Imaging::probeImage(out("photo.jpg")).size, expected);
    QCOMPARE(Imaging::estimateJpegQuality(out("photo.jpg")).quality, 60);
}

void TestCli::formatAndQualityOnAFolder_data()
{
    QTest::addColumn<QStringList>("command");
    QTest::addColumn<QSize>("expected");
    QTest::newRow("rotate") << QStringList{"rotate", "--cw"} << QSize(48, 64);
    // Sharpening is asked for along with the size, so this row also covers the two options
    // together with a change of format.
    QTest::newRow("resize") << QStringList{"resize", "--long-edge", "32", "--sharpen", "standard"} << QSize(32, 24);
    QTest::newRow("watermark") << QStringList{"watermark", "--layers", "LAYERS"} << QSize(64, 48);
}

// A folder of JPEG, PNG and HEIC photos comes out as WebP files of the
// quality asked, named after their sources.
void TestCli::formatAndQualityOnAFolder()
{
    QFETCH(QStringList, command);
    QFETCH(QSize, expected);
    QDir().mkpath(in("folder"));
    writeImage(in("folder/a.jpg"), {64, 48}, "jpeg", 92);
    writeImage(in("folder/b.png"), {64, 48}, "png");
    // vips makes the HEIC file from the PNG; the part in brackets is a save option and not part of
    // the file name. execute() returns a negative value when vips is missing or crashes, so the
    // comparison with 0 covers that as well.
    QVERIFY(QProcess::execute(QStringLiteral("vips"), {QStringLiteral("copy"), in("folder/b.png"),
                                                       in("folder/c.heic[compression=hevc]")})
            == 0);
    WriteFile(in("layers.json"), R"({"layers": [{"kind": "text", "text": "x", "align": "BR"}]})");
    command.replaceInStrings(QStringLiteral("LAYERS"), in("layers.json"));
    const Run run = runCli(command + QStringList{"--format", "webp", "--quality", "80", "--out", out({}), in("folder")});
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    // The full list is compared: a result that kept its old suffix or an additional file would
    // fail here.
    QCOMPARE(QDir(out({})).entryList(QDir::Files, QDir::Name),
             (QStringList{"a.webp", "b.webp", "c.webp"}));
    for (const char *name : {"a.webp", "b.webp", "c.webp"}) {
        const Imaging::ImageResult written = Imaging::loadImage(out(QLatin1String(name)));
        QVERIFY2(written.ok(), qPrintable(written.error));
        // The suffix alone says nothing about the data, so the format reported by the loader is
        // checked too.
        QCOMPARE(written.format, QByteArray("webp"));
        QCOMPARE(written.image.size(), expected);
    }
    QVERIFY(run.out.contains(QDir::toNativeSeparators(out("c.webp"))));
}

// Without a format, or with "keep", a HEIC photo becomes a JPEG. A format that is asked for is
// used instead.
void TestCli::heicIsWrittenAsJpegUnlessAsked_data()
{
    QTest::addColumn<QStringList>("format");
    QTest::addColumn<QString>("result");
    QTest::addColumn<QByteArray>("written");
    QTest::newRow("kept") << QStringList{} << QStringLiteral("p.jpg") << QByteArray("jpeg");
    QTest::newRow("keep named") << QStringList{"--format", "keep"} << QStringLiteral("p.jpg") << QByteArray("jpeg");
    QTest::newRow("png") << QStringList{"--format", "png"} << QStringLiteral("p.png") << QByteArray("png");
    // Given in capitals to check that the case of the value does not matter; the suffix is lower
    // case all the same.
    QTest::newRow("avif") << QStringList{"--format", "AVIF"} << QStringLiteral("p.avif") << QByteArray("avif");
}

void TestCli::heicIsWrittenAsJpegUnlessAsked()
{
    QFETCH(QStringList, format);
    QFETCH(QString, result);
    QFETCH(QByteArray, written);
    writeImage(in("p.png"), {64, 48}, "png");
    QVERIFY(QProcess::execute(QStringLiteral("vips"), {QStringLiteral("copy"), in("p.png"),
                                                       in("p.heic[compression=hevc]")})
            == 0);
    // "Don't enlarge" leaves the photo's pixels as they are, but not its format.
    const Run run = runCli(QStringList{"resize", "--width", "100", "--no-enlarge"} + format
                           + QStringList{"--out", out({}), in("p.heic")});
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    // Just one file may appear, so no second version in another format is left next to the result.
    QCOMPARE(QDir(out({})).entryList(QDir::Files), QStringList{result});
    const Imaging::ImageInfo info = Imaging::probeImage(out(result));
    QCOMPARE(info.format, written);
    // The asked width of 100 is more than the photo's 64, so --no-enlarge keeps 64 x 48.
    QCOMPARE(info.size, QSize(64, 48));
}

// "inputs" is the order in which the photos are reported, a folder's own files before those of its
// subfolders. "results" is the sorted content of the target folder, where the numbered name comes
// first because a digit sorts before letters.
void TestCli::foldersAreWalkedInNameOrder_data()
{
    QTest::addColumn<bool>("recursive");
    QTest::addColumn<QStringList>("inputs");
    QTest::addColumn<QStringList>("results");
    QTest::newRow("folder") << false << QStringList{"a.png", "b.jpg"} << QStringList{"a.png", "b.jpg"};
    // All results go into one flat folder, so a.png and sub/a.png collide and one of them is
    // written as 0_a.png.
    QTest::newRow("recursive") << true << QStringList{"a.png", "b.jpg", "sub/a.png", "sub/deeper/c.jpg"}
                               << QStringList{"0_a.png", "a.png", "b.jpg", "c.jpg"};
}

// The images are found by content: "notes.jpg" is text and "b.jpg" a PNG.
void TestCli::foldersAreWalkedInNameOrder()
{
    QFETCH(bool, recursive);
    QFETCH(QStringList, inputs);
    QFETCH(QStringList, results);
    QDir().mkpath(in("sub/deeper"));
    // Written before a.png, so that the order of creation differs from the order of names that the
    // test expects.
    writeImage(in("b.jpg"), {20, 10}, "jpeg", 80);
    writeImage(in("a.png"), {30, 10}, "png");
    WriteFile(in("notes.jpg"), "not a picture");
    // Present in both rows. Without --recursive the subfolder's photos must be neither written nor
    // counted.
    writeImage(in("sub/a.png"), {40, 10}, "png");
    writeImage(in("sub/deeper/c.jpg"), {50, 10}, "jpeg", 80);
    // --recursive is appended after the folder, so options are also accepted behind the inputs.
    QStringList arguments{"rotate", "--cw", "--out", out({}), in({})};
    if (recursive)
        arguments << "--recursive";
    const Run run = runCli(arguments);
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    const QStringList lines = run.out.split(u'\n', Qt::SkipEmptyParts);
    // One line per photo and the summary. The text file gets no line of its own in this stream.
    QCOMPARE(lines.size(), inputs.size() + 1);
    for (int i = 0; i < inputs.size(); ++i)
        QVERIFY2(lines.at(i).startsWith(QStringLiteral("[%1/%2] %3 → ").arg(i + 1).arg(inputs.size()).arg(in(inputs.at(i)))),
                 qPrintable(lines.at(i)));
    // The one skipped file is notes.jpg. It does not count as a failure, which is why the exit
    // code is 0.
    QCOMPARE(lines.last(), QStringLiteral("%1 written, 0 failed, 1 skipped").arg(inputs.size()));
    QCOMPARE(QDir(out({})).entryList(QDir::Files, QDir::Name), results);
}

void TestCli::everyEntryOfAFolderIsAccountedFor_data()
{
    QTest::addColumn<bool>("oddEntries");
    QTest::addColumn<QString>("summary");
    // Written are a.jpg, b.png, c.jpg and the Latin-1 name; locked.jpg fails.
    QTest::newRow("five photos") << false << "4 written, 1 failed, 0 skipped";
    // The pipe and the dangling link add two failures to the one of locked.jpg, and the text file
    // is the one skipped.
    QTest::newRow("with a pipe, a dangling link and a text") << true << "4 written, 3 failed, 1 skipped";
}

// Three plain photos, one whose name is Latin-1 (no UTF-8) and one that
// cannot be read: each is written or fails with its reason, and only a
// file that is no image is skipped.
void TestCli::everyEntryOfAFolderIsAccountedFor()
{
    QFETCH(bool, oddEntries);
    QFETCH(QString, summary);
    QDir().mkpath(in("folder"));
    writeImage(in("folder/a.jpg"), {20, 10}, "jpeg", 80);
    writeImage(in("folder/b.png"), {20, 10}, "png");
    writeImage(in("folder/c.jpg"), {20, 10}, "jpeg", 80);
    writeImage(in("folder/locked.jpg"), {20, 10}, "jpeg", 80);
    // Takes away all permissions. Root could read the file nevertheless, so the run below has to
    // go through runCliBoundByPermissions().
    QVERIFY(QFile::setPermissions(in("folder/locked.jpg"), {}));
    const QByteArray latin1 = QFile::encodeName(in("folder/")) + "caf\xe9.jpg";
    // Copied under a plain name first and then renamed with the system call, because a QString
    // path cannot carry the single byte e9 to the file system.
    QVERIFY(QFile::copy(in("folder/a.jpg"), in("latin1.jpg")));
    QCOMPARE(::rename(QFile::encodeName(in("latin1.jpg")).constData(), latin1.constData()), 0);
    // Qt cannot spell the name to remove it with the folder.
    const auto removeLatin1 = qScopeGuard([&latin1] { ::unlink(latin1.constData()); });
    if (oddEntries) {
        // Opening a pipe that has no writer blocks, so a program that simply opened this entry
        // would hang until runProgram() gives up.
        QCOMPARE(::mkfifo(QFile::encodeName(in("folder/pipe.jpg")).constData(), 0600), 0);
        QVERIFY(QFile::link(in("folder/nowhere.jpg"), in("folder/dangling.jpg")));
        WriteFile(in("folder/notes.jpg"), "not a picture");
    }

    const Run run = runCliBoundByPermissions({"rotate", "--cw", "--out", out({}), in("folder")});
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(run.out.split(u'\n', Qt::SkipEmptyParts).last(), summary);
    // The source's odd byte is shown as the escape \xe9, while the result's name has the
    // replacement character U+FFFD in its place and is therefore valid UTF-8.
    QVERIFY2(run.out.contains(in("folder/caf\\xe9.jpg → ") + out(QStringLiteral("caf\uFFFD.jpg"))), qPrintable(run.out));
    QCOMPARE(Imaging::probeImage(out(QStringLiteral("caf\uFFFD.jpg"))).size, QSize(10, 20));
    QVERIFY2(run.err.contains(QStringLiteral("\"%1\" cannot be read: Permission denied").arg(in("folder/locked.jpg"))),
             qPrintable(run.err));
    if (oddEntries) {
        QVERIFY2(run.err.contains(QStringLiteral("\"%1\" is a link to \"%2\", which does not exist")
                                      .arg(in("folder/dangling.jpg"), in("folder/nowhere.jpg"))),
                 qPrintable(run.err));
        QVERIFY2(run.err.contains(QStringLiteral("\"%1\" is not a regular file").arg(in("folder/pipe.jpg"))),
                 qPrintable(run.err));
    }
    // Neither the failed entries nor the skipped one may leave a file behind, not even an empty
    // one.
    QCOMPARE(QDir(out({})).entryList(QDir::Files, QDir::Name),
             (QStringList{"a.jpg", "b.png", "c.jpg", QStringLiteral("caf\uFFFD.jpg")}));
}

void TestCli::progressKeepsInputOrder_data()
{
    QTest::addColumn<bool>("quiet");
    QTest::newRow("progress") << false;
    QTest::newRow("quiet") << true;
}

// Large and small photos alternate, so that with two at a time later
// photos finish first; the broken one, a JPEG damaged halfway through its
// data, is reported in its place, on one line.
void TestCli::progressKeepsInputOrder()
{
    QFETCH(bool, quiet);
    QStringList files;
    for (int i = 0; i < 8; ++i) {
        const QString name = in(QStringLiteral("p%1.jpg").arg(i));
        // Photos 1, 5 and 7 are small; 0, 2, 4 and 6 are large, and so is 3, the one damaged
        // below.
        writeImage(name, i % 2 && i != 3 ? QSize(40, 30) : QSize(1600, 1200), "jpeg", 85);
        if (i == 3) {
            QFile file(name);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QByteArray jpeg = file.readAll();
            // Overwrites 40 bytes from the middle on and leaves the length as it is. Bytes of ff
            // stay and all others become fe, so a stuffed pair ff 00 inside this range turns into
            // ff fe, which is the code of a marker. The header is untouched, so the file still
            // begins as a proper JPEG.
            for (qsizetype at = jpeg.size() / 2; at < jpeg.size() / 2 + 40; ++at)
                jpeg[at] = uchar(jpeg[at]) == 0xff ? char(0xff) : char(0xfe);
            // readAll() left the position at the end, where writing would append the data instead
            // of replacing it. The file is closed at the end of this block, before the program
            // reads it.
            file.seek(0);
            file.write(jpeg);
        }
        files << name;
    }
    QStringList arguments = QStringList{"resize", "--long-edge", "20", "--out", out({})} + files;
    if (quiet)
        arguments << "--quiet";
    const Run run = runCli(arguments);
    QCOMPARE(run.exitCode, 1);
    // Photo 3 is the fourth when counted from 1. The single line break shows that no further
    // messages, such as those of an image library, reach the error stream.
    QVERIFY2(run.err.startsWith(QLatin1String("ombrelle-cli: [4/8] ")) && run.err.contains(QLatin1String("p3.jpg"))
                 && run.err.count(u'\n') == 1,
             qPrintable(run.err));
    // --quiet silences progress and summary only; the error and the exit code were already checked
    // above and are the same in both rows.
    if (quiet) {
        QCOMPARE(run.out, QString());
        return;
    }
    // The failed photo leaves a gap in the numbering: [3/8] is followed by [5/8], and the total
    // stays 8.
    QStringList expected;
    for (int i = 0; i < 8; ++i)
        if (i != 3)
            expected << QStringLiteral("[%1/8] %2 → %3").arg(i + 1).arg(files.at(i), out(QStringLiteral("p%1.jpg").arg(i)));
    expected << QStringLiteral("7 written, 1 failed, 0 skipped");
    QCOMPARE(run.out.split(u'\n', Qt::SkipEmptyParts), expected);
}

void TestCli::goesOnAfterAFailure()
{
    writeImage(in("good.png"), {20, 10}, "png");
    QFile text(in("notes.jpg"));
    QVERIFY(text.open(QIODevice::WriteOnly));
    text.write("not a picture");
    text.close();

    // The good photo comes last, so it is written only if the run goes on after both failures.
    const Run run = runCli({"rotate", "--cw", "--out", out({}), in("notes.jpg"), in("missing.png"), in("good.png")});
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains("notes.jpg") && run.err.contains("missing.png"), qPrintable(run.err));
    QCOMPARE(Imaging::probeImage(out("good.png")).size, QSize(10, 20));
    // A refused source must not leave a result, not even a partial one.
    QVERIFY(!QFile::exists(out("notes.jpg")));
}

void TestCli::neverWritesOverAnInput()
{
    writeImage(in("self.jpg"), {40, 20}, "jpeg", 80);
    const QByteArray original = ReadFile(in("self.jpg"));
    // The target is the source's own folder, so the result's name would be that of the source.
    const Run run = runCli({"rotate", "--cw", "--out", in({}), in("self.jpg")});
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains("self.jpg"), qPrintable(run.err));
    QCOMPARE(ReadFile(in("self.jpg")), original);
    // Giving way to another name is not accepted either: the folder holds the source and nothing
    // else.
    QCOMPARE(QDir(in({})).entryList(QDir::Files), QStringList{"self.jpg"});
}

void TestCli::sameNameTwiceGivesTwoFiles()
{
    QDir().mkpath(in("x"));
    writeImage(in("p.png"), {10, 20}, "png");
    writeImage(in("x/p.png"), {30, 40}, "png");
    const Run run = runCli({"rotate", "--cw", "--out", out({}), in("p.png"), in("x/p.png")});
    QCOMPARE(run.exitCode, 0);
    // The batch decides which of the two keeps the plain name.
    const QStringList written = QDir(out({})).entryList(QDir::Files, QDir::Name);
    QCOMPARE(written.size(), 2);
    QList<QSize> sizes;
    for (const QString &name : written) {
        // Accepts the plain name and one with a prefix in front.
        QVERIFY(name.endsWith("p.png"));
        sizes << Imaging::probeImage(out(name)).size;
    }
    // The sizes tell the two photos apart: 10 x 20 turned is 20 x 10, and 30 x 40 turned is 40 x
    // 30. Finding both shows that neither replaced the other.
    QVERIFY(sizes.contains(QSize(20, 10)) && sizes.contains(QSize(40, 30)));
}

void TestCli::longestNamesWrittenTwice_data()
{
    QTest::addColumn<QStringList>("command");
    QTest::addColumn<QStringList>("results");
    // Both names are exactly 255 bytes: 251 + 4 for ".jpg", and 2 + 249 + 4 with the number in
    // front. The number therefore costs two letters of the name.
    const QStringList jpeg{"0_" + QString(249, u'n') + ".jpg", QString(251, u'n') + ".jpg"};
    QTest::newRow("rotate") << QStringList{"rotate", "--cw"} << jpeg;
    QTest::newRow("resize") << QStringList{"resize", "--width", "10"} << jpeg;
    QTest::newRow("watermark") << QStringList{"watermark", "--layers", "LAYERS"} << jpeg;
    // Without a format there is nothing to convert, so this row covers the path where files are
    // copied.
    QTest::newRow("convert, copied") << QStringList{"convert"} << jpeg;
    // ".webp" is one byte longer than ".jpg", so one more letter has to go: 250 + 5 = 255, and 2 +
    // 248 + 5 = 255.
    QTest::newRow("convert to a longer extension")
        << QStringList{"convert", "--format", "webp"}
        << QStringList{"0_" + QString(248, u'n') + ".webp", QString(250, u'n') + ".webp"};
}

// Two photos of the longest name a file system takes (255 bytes), written
// twice into the same folder: the second gets a numbered name and every
// result replaces the first run's through a temporary; both are cut to fit.
void TestCli::longestNamesWrittenTwice()
{
    QFETCH(QStringList, command);
    QFETCH(QStringList, results);
    const QString name = QString(251, u'n') + ".jpg";
    QDir().mkpath(in("other"));
    writeImage(in(name), {40, 20}, "jpeg", 80);
    writeImage(in("other/" + name), {30, 20}, "jpeg", 80);
    WriteFile(in("layers.json"), R"({"layers": [{"kind": "text", "text": "x", "align": "BR"}]})");
    command.replaceInStrings(QStringLiteral("LAYERS"), in("layers.json"));
    // The second round finds the results of the first in place. It has to replace them under the
    // same names instead of numbering further.
    for (int run = 0; run < 2; ++run) {
        const Run done = runCli(command + QStringList{"--out", out({}), in(name), in("other/" + name)});
        QVERIFY2(done.exitCode == 0, qPrintable(QStringLiteral("run %1: %2").arg(run).arg(done.err)));
    }
    // Hidden files are listed as well, so a temporary file left behind would show up.
    QCOMPARE(QDir(out({})).entryList(QDir::Files | QDir::Hidden, QDir::Name), results);
    for (const QString &result : results)
        QVERIFY(Imaging::probeImage(out(result)).ok());
}

// A folder where the result goes: the message gives that reason, and no
// advice about rights or a full disk.
void TestCli::failedWriteSaysItsReason()
{
    writeImage(in("a.png"), {20, 10}, "png");
    // Creates "out" and, inside it, a folder with the very name of the result.
    QDir().mkpath(out("a.png"));
    const Run run = runCli({"rotate", "--cw", "--out", out({}), in("a.png")});
    QCOMPARE(run.exitCode, 1);
    // The expected text comes from the system's own message for EISDIR, not from a fixed string,
    // so it follows the system's wording.
    QVERIFY2(run.err.contains(qt_error_string(EISDIR)), qPrintable(run.err));
    QVERIFY2(!run.err.contains("rights") && !run.err.contains("disk"), qPrintable(run.err));
}

// Each command is tested on its own because the rows write their results in different ways, and
// the refusal has to hold for each of them.
void TestCli::resultNamesThatAreLinksAreRefused_data()
{
    QTest::addColumn<QString>("command");
    QTest::newRow("rotate, turned losslessly") << "rotate";
    QTest::newRow("resize") << "resize";
    QTest::newRow("watermark, streamed") << "watermark";
}

void TestCli::resultNamesThatAreLinksAreRefused()
{
    // Under the result names: a link to another input, one to a file outside
    // the folder, and a dangling one. None is written through.
    QFETCH(QString, command);
    writeImage(in("a.jpg"), {64, 32}, "jpeg", 80);
    writeImage(in("b.jpg"), {32, 32}, "jpeg", 80);
    writeImage(in("c.jpg"), {16, 16}, "jpeg", 80);
    WriteFile(FDir.filePath("outside.txt"), "outside");
    WriteFile(in("layers.json"), R"({"layers": [{"kind": "text"}]})");
    // Has to exist beforehand, since the links are placed in it before the program runs.
    QDir().mkpath(out({}));
    // Writing through this link would destroy b.jpg, which is itself a source of the same run.
    QVERIFY(QFile::link(in("b.jpg"), out("a.jpg")));
    QVERIFY(QFile::link(FDir.filePath("outside.txt"), out("b.jpg")));
    QVERIFY(QFile::link(FDir.filePath("nowhere.jpg"), out("c.jpg")));
    const QByteArray otherInput = ReadFile(in("b.jpg"));

    // Each command needs an option of its own to be valid; without it the run would end as a usage
    // error and never get to the links.
    QStringList arguments{command};
    if (command == "rotate")
        arguments << "--cw";
    else if (command == "resize")
        arguments << "--width" << "8";
    else
        arguments << "--layers" << in("layers.json");
    const Run run = runCli(arguments + QStringList{"--out", out({}), in("a.jpg"), in("b.jpg"), in("c.jpg")});
    QCOMPARE(run.exitCode, 1);
    // One refusal for each of the three photos, so the first does not end the run.
    QCOMPARE(run.err.count("symbolic link"), 3);
    QCOMPARE(ReadFile(in("b.jpg")), otherInput);
    QCOMPARE(ReadFile(FDir.filePath("outside.txt")), QByteArray("outside"));
    // Writing through the dangling link would have created its target.
    QVERIFY(!QFileInfo::exists(FDir.filePath("nowhere.jpg")));
    // The links themselves must survive too: replacing one with a regular file would also count as
    // a failure.
    for (const char *name : {"a.jpg", "b.jpg", "c.jpg"})
        QVERIFY2(QFileInfo(out(name)).isSymLink(), name);
}

void TestCli::badLayerFilesAreRefusedBriefly_data()
{
    // Either a keyword for a file that the test builds or, as with /dev/zero, the path to use as
    // it stands.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message");
    QTest::newRow("a pipe") << "fifo" << "not a regular file";
    QTest::newRow("a device") << "/dev/zero" << "not a regular file";
    QTest::newRow("17 MB") << "huge" << "larger than 16 MB";
    QTest::newRow("a megabyte-long unknown key") << "key" << "unknown key";
}

void TestCli::badLayerFilesAreRefusedBriefly()
{
    // None blocks the run, reads without end or floods the terminal.
    QFETCH(QString, kind);
    QFETCH(QString, message);
    writeImage(in("a.jpg"), {40, 20}, "jpeg", 80);
    QString layers = in("layers.json");
    // A pipe without a writer blocks whoever opens it, and /dev/zero never comes to an end. Both
    // must be recognised before any reading starts.
    if (kind == "fifo")
        QCOMPARE(::mkfifo(QFile::encodeName(layers).constData(), 0600), 0);
    else if (kind == "huge")
        WriteFile(layers, QByteArray(17 << 20, ' '));
    else if (kind == "key")
        WriteFile(layers, "{\"layers\": [{\"kind\": \"text\", \"" + QByteArray(1 << 20, 'k') + "\": 1}]}");
    else
        layers = kind;
    const Run run = runCli({"watermark", "--layers", layers, "--out", out({}), in("a.jpg")});
    QCOMPARE(run.exitCode, 1);
    // Only the first 300 characters are printed on failure, so that a flood of text does not end
    // up in the test log either.
    QVERIFY2(run.err.contains(message), qPrintable(run.err.left(300)));
    // The unknown key alone has 1,048,576 characters, so a message that quoted it in full would be
    // far above this bound.
    QVERIFY(run.err.size() < 1000);
    QVERIFY(!QFile::exists(out("a.jpg")));
}

void TestCli::photosThatAreNoRegularFilesAreRefused()
{
    writeImage(in("good.png"), {10, 20}, "png");
    QCOMPARE(::mkfifo(QFile::encodeName(in("pipe.jpg")).constData(), 0600), 0);
    // The pipe and the device are named directly here, not found in a folder. The good photo
    // stands behind them to show that neither stops the run.
    const Run run = runCli({"rotate", "--cw", "--out", out({}), in("pipe.jpg"), "/dev/zero", in("good.png")});
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(run.err.count("not a regular file"), 2);
    QCOMPARE(Imaging::probeImage(out("good.png")).size, QSize(20, 10));
}

void TestCli::resizeAboveTheLimitIsRefused()
{
    writeImage(in("wide.jpg"), {1000, 500}, "jpeg", 80);
    const Run run = runCli({"resize", "--width", "30000", "--out", out({}), in("wide.jpg")});
    QCOMPARE(run.exitCode, 1);
    // 30000 wide at a ratio of 2 : 1 gives 15000 rows, that is 450 megapixels. The message has to
    // name this calculated size, since the user gave the width only.
    QVERIFY2(run.err.contains("30000 x 15000") && run.err.contains("at most 100 megapixels"), qPrintable(run.err));
    QVERIFY(!QFile::exists(out("wide.jpg")));
}

void TestCli::headerLargerThanTheDataIsRefused_data()
{
    QTest::addColumn<QStringList>("command");
    QTest::newRow("rotate, turned losslessly") << QStringList{"rotate", "--cw"};
    QTest::newRow("resize") << QStringList{"resize", "--width", "100"};
    QTest::newRow("watermark in a corner, block by block") << QStringList{"watermark", "--layers", "LAYERS"};
    QTest::newRow("convert") << QStringList{"convert", "--format", "png"};
}

// A JPEG with a restart marker after every MCU whose header gives 16 rows
// fewer than its data holds: refused with the file named, nothing written.
void TestCli::headerLargerThanTheDataIsRefused()
{
    QFETCH(QStringList, command);
    // The photo takes the way over a PNG because vips, unlike the writer used by writeImage(), can
    // be told to set restart markers.
    writeImage(in("p.png"), {640, 480}, "png");
    QCOMPARE(QProcess::execute(QStringLiteral("vips"), {"jpegsave", in("p.png"), in("marked.jpg"), "--restart-interval", "1"}),
             0);
    QByteArray jpeg = ReadFile(in("marked.jpg"));
    // ff c0 is the marker that opens the frame header of a baseline JPEG. Behind it come two bytes
    // of length and one of precision, so the height sits at offsets 5 and 6, high byte first.
    const qsizetype frame = jpeg.indexOf("\xff\xc0");
    // -1 would mean that there is no such marker, and 0 is impossible in a JPEG, which starts with
    // ff d8.
    QVERIFY(frame > 0);
    // 464 is 480 - 16, or 01 d0 in hexadecimal. The width and the image data are left as they
    // were.
    jpeg[frame + 5] = char(464 >> 8);
    jpeg[frame + 6] = char(464 & 0xff);
    WriteFile(in("marked.jpg"), jpeg);
    WriteFile(in("layers.json"), R"({"layers": [{"kind": "text", "text": "x", "align": "BR"}]})");
    command.replaceInStrings(QStringLiteral("LAYERS"), in("layers.json"));
    const Run run = runCli(command + QStringList{"--out", out({}), in("marked.jpg")});
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains(QStringLiteral("\"%1\" is damaged").arg(in("marked.jpg"))), qPrintable(run.err));
    // The user gets the program's own message, not the raw wording of the JPEG library.
    QVERIFY2(!run.err.contains("Corrupt JPEG data") && !run.err.contains("JPEG library"), qPrintable(run.err));
    // Hidden files count too, since a result broken off halfway could remain as a temporary file.
    // The list is also empty if the folder was never created.
    QCOMPARE(QDir(out({})).entryList(QDir::Files | QDir::Hidden), QStringList());
}

void TestCli::namesWithControlCharactersStayOnOneLine()
{
    writeImage(in("two\nlines.png"), {10, 20}, "png");
    // One name belongs to a real photo and the other to a missing file, so the escaping is checked
    // in the progress output and in the error message.
    const Run run = runCli({"rotate", "--cw", "--out", out({}), in("two\nlines.png"), in("missing\n.png")});
    QCOMPARE(run.exitCode, 1);
    // The photo's progress line and the summary.
    QCOMPARE(run.out.count(u'\n'), 2);
    QVERIFY2(run.out.contains("two\\x0alines.png"), qPrintable(run.out));
    QVERIFY2(run.err.contains("missing\\x0a.png"), qPrintable(run.err));
    // Only the display is escaped; the result's name on disk keeps its real line break.
    QCOMPARE(Imaging::probeImage(out("two\nlines.png")).size, QSize(20, 10));
}

void TestCli::nameThatIsNotUtf8IsExplained()
{
    // Latin-1 "café.png": the name reaches the program as no valid text.
    const QByteArray name = QFile::encodeName(in({})) + "caf\xe9.png";
    // Created through the system call because a QFile could not express the name. The file stays
    // empty, as the test is about the name alone.
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT, 0644);
    QVERIFY(fd >= 0);
    ::close(fd);
    // Qt cannot spell the name to remove it with the folder.
    const auto removeLatin1 = qScopeGuard([&name] { ::unlink(name.constData()); });
    QProcess process;
    // A shell builds the last argument, since QProcess encodes its arguments from QString and
    // could not pass the lone byte. Octal 351 is hexadecimal e9. The values after the script
    // become $0, the program, $1, the target, and $2, the source folder. With exec the program
    // takes the shell's place, so its exit code arrives directly.
    process.start("/bin/sh", {"-c", "exec \"$0\" rotate --cw --out \"$1\" \"$2$(printf 'caf\\351.png')\"",
                              OMBRELLE_BINARY_DIR "/src/ombrelle-cli", out({}), in({})});
    QVERIFY(process.waitForFinished(60'000));
    QCOMPARE(process.exitCode(), 1);
    const QString err = QString::fromUtf8(process.readAllStandardError());
    QVERIFY2(err.contains("not valid UTF-8"), qPrintable(err));
}

void TestCli::framesBeyondTheFirstAreMentioned()
{
    // Two 1 x 1 frames, black then white.
    const QByteArray frame("\x2c\0\0\0\0\x01\0\x01\0\0\x02\x02\x44\x01\0", 15);
    // The lengths are given explicitly, 15 here and 19 for the header below, because the data
    // contains zero bytes at which a plain C string would end.
    const QByteArray white("\x2c\0\0\0\0\x01\0\x01\0\0\x02\x02\x4c\x01\0", 15);
    WriteFile(in("moving.gif"), QByteArray("GIF89a\x01\0\x01\0\x80\0\0\0\0\0\xff\xff\xff", 19) + frame + white + ";");
    const Run run = runCli({"rotate", "--cw", "--out", out({}), in("moving.gif")});
    QCOMPARE(run.exitCode, 0);
    // A notice and not a failure: it goes to the error stream while the exit code stays 0 and the
    // result is written.
    QVERIFY2(run.err.contains("ombrelle-cli: ") && run.err.contains("holds 2 frames"), qPrintable(run.err));
    QVERIFY(QFile::exists(out("moving.gif")));
}

void TestCli::rightsFromFileAndOptionsReachEveryResult()
{
    QVERIFY2(HasExiftool(), "exiftool is missing; scripts/setup-deps installs it");
    writeImage(in("a.jpg"), {64, 32}, "jpeg", 80);
    writeImage(in("b.png"), {10, 30}, "png");
    // The position has to disappear and the camera's make has to stay, so the test can tell a
    // selective removal from one that drops everything.
    QVERIFY(WriteWithExiftool(in("a.jpg"), {"-GPSLatitude=48.85", "-GPSLatitudeRef=N", "-Make=Phonemaker"}));
    const QByteArray original = ReadFile(in("a.jpg"));
    WriteFile(in("rights.json"), R"({"creator": "From File", "copyright": "© Studio", "contactEmail": "s@example.org"})");

    const Run run = runCli({"resize", "--width", "16", "--rights", in("rights.json"), "--creator", "Zoë Option",
                            "--strip-location", "--out", out({}), in("a.jpg"), in("b.png")});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.err, QString());
    for (const char *name : {"a.jpg", "b.png"}) {
        // The creator is looked up in EXIF and in IPTC, and the other fields in XMP, for the JPEG
        // as well as the PNG. A field missing from one of these blocks would be seen by some
        // programs and not by others.
        const QJsonObject tags = ReadWithExiftool(out(QLatin1String(name)));
        QCOMPARE(TagText(tags, "IFD0:Artist"), QStringLiteral("Zoë Option"));
        QCOMPARE(TagText(tags, "IPTC:By-line"), QStringLiteral("Zoë Option"));
        QCOMPARE(TagText(tags, "XMP-dc:Rights"), QStringLiteral("© Studio"));
        QCOMPARE(TagText(tags, "XMP-iptcCore:CreatorWorkEmail"), QStringLiteral("s@example.org"));
        QCOMPARE(TagsMatching(tags, QStringLiteral("GPS")), QStringList());
    }
    QCOMPARE(TagText(ReadWithExiftool(out("a.jpg")), "IFD0:Make"), QStringLiteral("Phonemaker"));
    QCOMPARE(ReadFile(in("a.jpg")), original);
}

// The names "o" and "f.jpg" are never created. A missing photo alone ends a run with 1, so the
// expected 2 shows that the arguments were refused before any photo was looked at.
void TestCli::usageErrors_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("no direction") << QStringList{"rotate", "--out", "o", "f.jpg"};
    QTest::newRow("both directions") << QStringList{"rotate", "--cw", "--ccw", "--out", "o", "f.jpg"};
    QTest::newRow("no out") << QStringList{"rotate", "--cw", "f.jpg"};
    QTest::newRow("no file") << QStringList{"resize", "--width", "10", "--out", "o"};
    QTest::newRow("no size") << QStringList{"resize", "--out", "o", "f.jpg"};
    QTest::newRow("bad width") << QStringList{"resize", "--width", "ten", "--out", "o", "f.jpg"};
    QTest::newRow("two ways to size") << QStringList{"resize", "--long-edge", "10", "--fit", "5x5", "--out", "o", "f.jpg"};
    // The long edge excludes a width, whereas width and height may be given together, as the
    // "both" row of resize_data() shows.
    QTest::newRow("long edge and width") << QStringList{"resize", "--long-edge", "10", "--width", "5", "--out", "o", "f.jpg"};
    QTest::newRow("fit without height") << QStringList{"resize", "--fit", "100", "--out", "o", "f.jpg"};
    QTest::newRow("long edge zero") << QStringList{"resize", "--long-edge", "0", "--out", "o", "f.jpg"};
    QTest::newRow("quality zero") << QStringList{"rotate", "--cw", "--quality", "0", "--out", "o", "f.jpg"};
    QTest::newRow("quality above 100") << QStringList{"rotate", "--cw", "--quality", "101", "--out", "o", "f.jpg"};
    // HEIC can be read but is not offered as a format to write.
    QTest::newRow("unknown format") << QStringList{"rotate", "--cw", "--format", "heic", "--out", "o", "f.jpg"};
    QTest::newRow("unknown sharpening") << QStringList{"resize", "--width", "9", "--sharpen", "max", "--out", "o", "f.jpg"};
    QTest::newRow("unknown option") << QStringList{"resize", "--depth", "3", "--out", "o", "f.jpg"};
    QTest::newRow("unknown command") << QStringList{"sharpen", "f.jpg"};
    // An unusable rights file counts as a usage error with exit code 2, unlike an unusable layer
    // file, which ends with 1.
    QTest::newRow("missing rights file") << QStringList{"rotate", "--cw", "--rights", "/no/rights.json", "--out", "o", "f.jpg"};
    // An existing file that is a JPEG, so opening it works and only the parsing can fail.
    QTest::newRow("rights file not JSON") << QStringList{"rotate", "--cw", "--rights", QStringLiteral(OMBRELLE_TEST_DATA "/fields/exif.jpg"), "--out", "o", "f.jpg"};
}

void TestCli::usageErrors()
{
    QFETCH(QStringList, arguments);
    const Run run = runCli(arguments);
    QCOMPARE(run.exitCode, 2);
    QVERIFY(run.err.contains("ombrelle-cli"));
}

void TestCli::help()
{
    const Run run = runCli({"--help"});
    QCOMPARE(run.exitCode, 0);
    // The usage lines are compared literally, so a change to the syntax shown in the help has to
    // be repeated here.
    QVERIFY(run.out.contains("rotate (--cw | --ccw) --out DIR FILE..."));
    QVERIFY(run.out.contains("resize (--long-edge N | --fit WxH | [--width W] [--height H]) [--no-enlarge]"));
    const Run one = runCli({"resize", "--help"});
    QCOMPARE(one.exitCode, 0);
    // Includes the options shared with other commands, such as those for rights and stripping: a
    // command's own help has to list them too.
    for (const char *option : {"--width", "--long-edge", "--fit", "--no-enlarge", "--sharpen", "--format", "--quality",
                               "--recursive", "--quiet", "--rights", "--creator", "--copyright", "--credit",
                               "--rights-url", "--replace-rights", "--strip-location", "--strip-serials", "--strip-all"})
        QVERIFY2(one.out.contains(QLatin1String(option)), option);
}

// Only a QCoreApplication is needed, since the tests open no windows. The .moc file has to be
// included below because the class with Q_OBJECT is declared in this source file and not in a
// header.
OMBRELLE_TEST_MAIN(TestCli, QCoreApplication)
#include "tst_cli.moc"
