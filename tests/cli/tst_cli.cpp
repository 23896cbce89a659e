#include <QDir>
#include <QFile>
#include <QImageWriter>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "common/testfiles.h"
#include "platform/imaging/imagefile.h"
#include "platform/imaging/jpegquality.h"

namespace {

struct Run
{
    int exitCode = -1;
    QString out;
    QString err;
};

Run runCli(const QStringList &arguments, const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(OMBRELLE_BINARY_DIR "/src/ombrelle-cli"), arguments);
    Run run;
    if (!process.waitForFinished(120'000) || process.exitStatus() != QProcess::NormalExit)
        return run;
    run.exitCode = process.exitCode();
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

QImage picture(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, qRgb(x * 255 / size.width(), y * 255 / size.height(), 90));
    return image;
}

void writeImage(const QString &path, QSize size, const char *format, int quality = -1)
{
    QImageWriter writer(path, format);
    writer.setQuality(quality);
    QVERIFY2(writer.write(picture(size)), qPrintable(writer.errorString()));
}

} // namespace

class TestCli : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir FDir;
    QString in(const QString &name) const { return FDir.filePath(QStringLiteral("in/") + name); }
    QString out(const QString &name) const { return FDir.filePath(QStringLiteral("out/") + name); }

private slots:
    void init();
    void rotateWritesEachFileInItsFormatAndQuality();
    void resize_data();
    void resize();
    void goesOnAfterAFailure();
    void neverWritesOverAnInput();
    void sameNameTwiceGivesTwoFiles();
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
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    writeImage(in("a.jpg"), {64, 32}, "jpeg", 77);
    const Run run = runCli({"rotate", "--cw", "--out", out({}), in("a.jpg")}, environment);
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.err, QString());
}

void TestCli::init()
{
    QDir(FDir.path()).removeRecursively();
    QDir().mkpath(in(QString()));
}

void TestCli::rotateWritesEachFileInItsFormatAndQuality()
{
    writeImage(in("a.jpg"), {64, 32}, "jpeg", 77);
    writeImage(in("b.png"), {10, 30}, "png");
    const QByteArray original = ReadFile(in("a.jpg"));

    const Run run = runCli({"rotate", "--ccw", "--out", out({}), in("a.jpg"), in("b.png")});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(Imaging::probeImage(out("a.jpg")).size, QSize(32, 64));
    QCOMPARE(Imaging::estimateJpegQuality(out("a.jpg")).quality, 77);
    const Imaging::ImageInfo png = Imaging::probeImage(out("b.png"));
    QCOMPARE(png.format, QByteArray("png"));
    QCOMPARE(png.size, QSize(30, 10));
    QCOMPARE(ReadFile(in("a.jpg")), original);
    QVERIFY(run.out.contains(QDir::toNativeSeparators(out("a.jpg"))));
}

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
    QCOMPARE(Imaging::estimateJpegQuality(out("photo.jpg")).quality, 92);
}

void TestCli::goesOnAfterAFailure()
{
    writeImage(in("good.png"), {20, 10}, "png");
    QFile text(in("notes.jpg"));
    QVERIFY(text.open(QIODevice::WriteOnly));
    text.write("not a picture");
    text.close();

    const Run run = runCli({"rotate", "--cw", "--out", out({}), in("notes.jpg"), in("missing.png"), in("good.png")});
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains("notes.jpg") && run.err.contains("missing.png"), qPrintable(run.err));
    QCOMPARE(Imaging::probeImage(out("good.png")).size, QSize(10, 20));
    QVERIFY(!QFile::exists(out("notes.jpg")));
}

void TestCli::neverWritesOverAnInput()
{
    writeImage(in("self.jpg"), {40, 20}, "jpeg", 80);
    const QByteArray original = ReadFile(in("self.jpg"));
    const Run run = runCli({"rotate", "--cw", "--out", in({}), in("self.jpg")});
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains("self.jpg"), qPrintable(run.err));
    QCOMPARE(ReadFile(in("self.jpg")), original);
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
        QVERIFY(name.endsWith("p.png"));
        sizes << Imaging::probeImage(out(name)).size;
    }
    QVERIFY(sizes.contains(QSize(20, 10)) && sizes.contains(QSize(40, 30)));
}

void TestCli::usageErrors_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("no direction") << QStringList{"rotate", "--out", "o", "f.jpg"};
    QTest::newRow("both directions") << QStringList{"rotate", "--cw", "--ccw", "--out", "o", "f.jpg"};
    QTest::newRow("no out") << QStringList{"rotate", "--cw", "f.jpg"};
    QTest::newRow("no file") << QStringList{"resize", "--width", "10", "--out", "o"};
    QTest::newRow("no size") << QStringList{"resize", "--out", "o", "f.jpg"};
    QTest::newRow("bad width") << QStringList{"resize", "--width", "ten", "--out", "o", "f.jpg"};
    QTest::newRow("unknown option") << QStringList{"resize", "--depth", "3", "--out", "o", "f.jpg"};
    QTest::newRow("unknown command") << QStringList{"sharpen", "f.jpg"};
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
    QVERIFY(run.out.contains("rotate (--cw | --ccw) --out DIR FILE..."));
    QVERIFY(run.out.contains("resize [--width W] [--height H] --out DIR FILE..."));
    const Run one = runCli({"resize", "--help"});
    QCOMPARE(one.exitCode, 0);
    QVERIFY(one.out.contains("--width"));
}

QTEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"
