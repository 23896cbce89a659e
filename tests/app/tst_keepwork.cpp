#include <QApplication>
#include <QLineEdit>
#include <QSignalSpy>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTransform>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <memory>

#include "app/iface.h"
#include "app/tablist.h"
#include "batch/appdatafolder.h"
#include "batch/batch.h"
#include "batch/omconfig.h"
#include "common/dialogscript.h"
#include "common/testfiles.h"
#include "common/testmain.h"
#include "controls/mylabel.h"
#include "pages/importedit/frm_importedit.h"
#include "pages/saveupload/frm_saveupload.h"
#include "pages/watermark/frm_wtm.h"
#include "pages/watermark/wtmlayerlist.h"
#include "pages/watermark/wtmtools.h"
#include "platform/fonts/appfonts.h"
#include "platform/imaging/imagefile.h"
#include "platform/imaging/jpegdecoder.h"
#include "platform/imaging/jpegencoder.h"
#include "widgets/mview.h"

// The main window as a photographer uses it: photos dropped on the first
// page, layers made on the second, Apply and Save clicked. Each case is a
// way ordinary use used to spoil or lose the photographer's work.

namespace {

QImage Load(const QString &path)
{
    return Imaging::loadImage(path).image.convertToFormat(QImage::Format_RGB32);
}

// A JPEG of `image` whose chroma is sampled as `sampling` says (see
// jpegChromaSampling), as a camera or an editor writes it.
void WriteJpeg(const QString &path, const QImage &image, QSize sampling)
{
    QString why;
    const QByteArray data = Imaging::encodeJpeg(image.convertToFormat(QImage::Format_RGB32), 90, why, sampling);
    QVERIFY2(why.isEmpty(), qPrintable(why));
    WriteFile(path, data);
}

QSize SamplingOf(const QString &path)
{
    const QByteArray data = ReadFile(path);
    return Imaging::jpegChromaSampling(reinterpret_cast<const uchar *>(data.constData()), data.size());
}

// The columns and rows where two pictures of one size differ by more than
// a little (JPEG noise stays below).
QRect ChangedArea(const QImage &before, const QImage &after)
{
    QRect changed;
    for (int y = 0; y < before.height(); ++y)
        for (int x = 0; x < before.width(); ++x) {
            const QRgb a = before.pixel(x, y), b = after.pixel(x, y);
            if (qAbs(qRed(a) - qRed(b)) + qAbs(qGreen(a) - qGreen(b)) + qAbs(qBlue(a) - qBlue(b)) > 60)
                changed |= QRect(x, y, 1, 1);
        }
    return changed;
}

bool IsRed(QRgb pixel)
{
    return qRed(pixel) > 150 && qGreen(pixel) < 90 && qBlue(pixel) < 90;
}

// One running copy of the program: its main window, shown offscreen.
class TWindow
{
public:
    TWindow()
        : Form(std::make_unique<TForm1>())
    {
        Form->show();
    }

    TFrame_ImportEdit *Import() const { return Form->frm_ImportEdit; }
    TFrame_WTM *Wtm() const { return Form->frm_WTM; }
    TFrame_SaveUpload *Save() const { return Form->frm_SaveUpload; }
    TBatch *Batch() const { return Form->Batch(); }
    MView *Grid() const { return Form->frm_ImportEdit->MView; }

    // Drops the files on the first page and waits until they are in.
    void Drop(const QStringList &files)
    {
        const int before = Grid()->imageCount();
        Import()->DropFiles(files);
        QTRY_VERIFY_WITH_TIMEOUT(!Import()->IsBusy() && Grid()->imageCount() == before + files.size(), 30000);
    }

    void Click(TMyLabel *label) { QTest::mouseClick(label, Qt::LeftButton); }

    void GoTo(TMyLabel *tab, int page)
    {
        Click(tab);
        QCOMPARE(Form->TabList()->ActiveIndex, page);
    }

    // A text layer with this text and size, as typed and slid.
    void AddTextLayer(const QString &text, int size)
    {
        Wtm()->tab_WTMXClick(0);
        QLineEdit *box = Wtm()->panel_Tools->EB_WTMText;
        box->selectAll();
        QTest::keyClicks(box, text);
        QCOMPARE(Wtm()->SelectedLayer()->Text, text);
        Wtm()->panel_Tools->TB_WTMSize->setValue(size);
    }

    void Apply()
    {
        QSignalSpy finished(Wtm(), &TFrame_WTM::ApplyFinished);
        Click(Wtm()->panel_Layers->bt_WTMApply);
        QVERIFY(finished.count() == 1 || finished.wait(60000));
    }

    QString Result(int id) const { return Batch()->GetItem(id)->CurFile; }

    std::unique_ptr<TForm1> Form;
};

} // namespace

class TestKeepWork : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void longTextStaysWholeOnPortraitPhotos();
    void colourLayerOnGreyPhotoStaysColour();
    void chromaSamplingKeptByApply_data();
    void chromaSamplingKeptByApply();
    void transparencyBlendedOntoWhite();
    void secondCopyKeepsFirstCopysBatch();
    void killedSaveLeavesNoTemporary();

private:
    std::unique_ptr<QTemporaryDir> FDir;
    QString Path(const QString &name) const { return FDir->filePath(name); }
};

void TestKeepWork::initTestCase()
{
    QApplication::setApplicationName(QStringLiteral("Ombrelle Pro"));
    registerAppFonts();
    QVERIFY(FindAppDataFolder());
}

void TestKeepWork::init()
{
    FDir = std::make_unique<QTemporaryDir>();
    QVERIFY(FDir->isValid());
}

// Sized by the photo's area, a long line that fits a landscape photo is
// wider than the same photo turned portrait; there it is made smaller, and
// on the landscape photo it keeps its size.
void TestKeepWork::longTextStaysWholeOnPortraitPhotos()
{
    const QImage plain = NoisyGradient(QSize(600, 400), 7, 1, 0, 0);
    const QString landscape = Path(QStringLiteral("IMG_0006.jpg"));
    const QString portrait = Path(QStringLiteral("IMG_0007.jpg"));
    QVERIFY(Imaging::saveImage(plain, landscape, {92, {}}).ok());
    QVERIFY(Imaging::saveImage(plain.transformed(QTransform().rotate(90)), portrait, {92, {}}).ok());

    TWindow window;
    window.Drop({landscape, portrait});
    window.GoTo(window.Form->tab_WTM, TForm1::pgWTM);
    window.AddTextLayer(QStringLiteral("Luma Studio \u00A92026 - IMG_0007"), 67);
    const int margin = window.Wtm()->SelectedLayer()->Preset.OffsX;
    window.Apply();

    QList<int> widths;
    for (int id = 0; id < 2; ++id) {
        const QImage before = Load(id == 0 ? landscape : portrait);
        const QImage after = Load(window.Result(id));
        const QRect burned = ChangedArea(before, after);
        QVERIFY2(!burned.isEmpty(), qPrintable(window.Result(id)));
        // Whole: clear of both sides by the layer's margin.
        QVERIFY2(burned.left() >= margin - 1 && burned.right() <= before.width() - margin,
                 qPrintable(QStringLiteral("photo %1: burned %2..%3 of %4")
                                .arg(id).arg(burned.left()).arg(burned.right()).arg(before.width())));
        widths << burned.width();
    }
    // The same text, smaller only where it had to be.
    QVERIFY2(widths[1] < widths[0], qPrintable(QStringLiteral("%1 %2").arg(widths[0]).arg(widths[1])));
    QVERIFY(widths[0] > 400);
}

// A red logo in the corner of a black-and-white photo: the few blocks it
// touches used to be written into the one grey channel.
void TestKeepWork::colourLayerOnGreyPhotoStaysColour()
{
    const QString photo = Path(QStringLiteral("bw.jpg"));
    QVERIFY(Imaging::saveImage(NoisyGradient(QSize(640, 480), 3, 8, 0, 0).convertToFormat(QImage::Format_Grayscale8),
                               photo, {90, {}})
                .ok());
    QVERIFY(SamplingOf(photo).isEmpty()); // one channel
    QImage red(120, 60, QImage::Format_RGB32);
    red.fill(qRgb(230, 20, 20));
    const QString logo = Path(QStringLiteral("logo.png"));
    QVERIFY(red.save(logo));

    TWindow window;
    window.Drop({photo});
    window.GoTo(window.Form->tab_WTM, TForm1::pgWTM);
    window.Wtm()->tab_WTMXClick(1);
    QVERIFY(window.Wtm()->OpenPicFile(logo));
    window.Wtm()->panel_Tools->TB_WTMSize->setValue(40);
    window.Wtm()->panel_Tools->TB_Opacity->setValue(window.Wtm()->panel_Tools->TB_Opacity->maximum());
    window.Apply();

    const QImage result = Load(window.Result(0));
    int redPixels = 0;
    for (int y = 0; y < result.height(); ++y)
        for (int x = 0; x < result.width(); ++x)
            redPixels += IsRed(result.pixel(x, y)) ? 1 : 0;
    QVERIFY2(redPixels > 500, qPrintable(QString::number(redPixels)));
    QVERIFY(!SamplingOf(window.Result(0)).isEmpty());
}

void TestKeepWork::chromaSamplingKeptByApply_data()
{
    QTest::addColumn<QSize>("sampling");
    QTest::newRow("4:4:4") << QSize(1, 1);
    QTest::newRow("4:2:2") << QSize(2, 1);
}

// Three layers spread over the photo take the path that encodes it anew.
void TestKeepWork::chromaSamplingKeptByApply()
{
    QFETCH(QSize, sampling);
    const QString photo = Path(QStringLiteral("fine.jpg"));
    WriteJpeg(photo, NoisyGradient(QSize(640, 480), 5, 30, 1, 1), sampling);
    QCOMPARE(SamplingOf(photo), sampling);

    TWindow window;
    window.Drop({photo});
    window.GoTo(window.Form->tab_WTM, TForm1::pgWTM);
    for (const QString &text : {QStringLiteral("One"), QStringLiteral("Two"), QStringLiteral("Three")})
        window.AddTextLayer(text, 60);
    window.Wtm()->tab_WTMXClick(2);
    window.Wtm()->label_TextTileSelClick();
    window.Apply();
    QCOMPARE(SamplingOf(window.Result(0)), sampling);
}

// A PNG whose top right quarter is fully transparent, holding a bright red
// "secret" there in its colour values; the watermark goes bottom left.
void TestKeepWork::transparencyBlendedOntoWhite()
{
    QImage picture(400, 300, QImage::Format_ARGB32);
    picture.fill(qRgba(40, 90, 40, 255));
    for (int y = 0; y < 150; ++y)
        for (int x = 200; x < 400; ++x)
            picture.setPixel(x, y, qRgba(250, 0, 0, 0));
    // Half transparent black: grey on white.
    for (int y = 150; y < 300; ++y)
        for (int x = 300; x < 400; ++x)
            picture.setPixel(x, y, qRgba(0, 0, 0, 128));
    const QString photo = Path(QStringLiteral("cutout.png"));
    QVERIFY(picture.save(photo));

    TWindow window;
    window.Drop({photo});
    window.GoTo(window.Form->tab_WTM, TForm1::pgWTM);
    window.AddTextLayer(QStringLiteral("Proof"), 30);
    window.Apply();

    const QImage result = Load(window.Result(0));
    QCOMPARE(result.size(), picture.size());
    for (const QPoint at : {QPoint(210, 10), QPoint(300, 75), QPoint(390, 140)}) {
        const QRgb pixel = result.pixel(at);
        QVERIFY2(qRed(pixel) > 245 && qGreen(pixel) > 245 && qBlue(pixel) > 245,
                 qPrintable(QStringLiteral("(%1, %2) is #%3").arg(at.x()).arg(at.y()).arg(pixel, 6, 16)));
    }
    const QRgb half = result.pixel(350, 200);
    QVERIFY2(qAbs(qGreen(half) - 127) < 10, qPrintable(QString::number(qGreen(half))));
}

// Two copies of the program on one data folder: the second one's start and
// end leave the first one's working copies alone, and photos they add in
// the same second go to folders of their own.
void TestKeepWork::secondCopyKeepsFirstCopysBatch()
{
    QStringList photos;
    for (int i = 0; i < 3; ++i) {
        photos << Path(QStringLiteral("p%1.jpg").arg(i));
        QVERIFY(Imaging::saveImage(NoisyGradient(QSize(160, 120), quint32(i), 8, 1, 0), photos.last(), {90, {}}).ok());
    }
    TWindow first;
    first.Drop(photos);
    first.Click(first.Import()->bt_SelectAll);
    first.Click(first.Import()->menu_RotateCW);
    QTRY_VERIFY_WITH_TIMEOUT(!first.Import()->IsBusy() && first.Result(2) != photos.at(2), 30000);
    QStringList working;
    for (int id = 0; id < 3; ++id) {
        working << first.Result(id);
        QVERIFY2(working.last().startsWith(first.Batch()->Path),
                 qPrintable(working.last() + QStringLiteral(" outside ") + first.Batch()->Path));
        QCOMPARE(Load(working.last()).size(), QSize(120, 160));
    }

    {
        TWindow second;
        second.Drop({photos.first()});
        QVERIFY(!second.Batch()->Path.isEmpty());
        QVERIFY(second.Batch()->Path != first.Batch()->Path);
        for (const QString &file : working)
            QVERIFY2(QFile::exists(file), qPrintable(file));
    }
    for (const QString &file : working)
        QVERIFY2(QFile::exists(file), qPrintable(file));
    QVERIFY(QFileInfo(first.Batch()->Path).isDir());

    // What a crashed copy left, no lock held on it, goes at the next start.
    const QString crashed = AppDataFolder + QStringLiteral("batches/20200101_000000_1/a.jpg");
    WriteFile(crashed, "left by a crash");
    { TWindow third; }
    QVERIFY(!QFile::exists(crashed));
    for (const QString &file : working)
        QVERIFY2(QFile::exists(file), qPrintable(file));
}

// A save killed halfway leaves ".NAME.XXXXXXXX.part" behind: the next save
// into that folder, and the next start for the folder saved into last,
// remove it; one that a running save holds stays.
void TestKeepWork::killedSaveLeavesNoTemporary()
{
    const QString photo = Path(QStringLiteral("IMG_1.jpg"));
    QVERIFY(Imaging::saveImage(NoisyGradient(QSize(160, 120), 1, 8, 1, 0), photo, {90, {}}).ok());
    const QString folder = Path(QStringLiteral("saved")) + u'/';
    const QString killed = folder + QStringLiteral(".IMG_1.jpg.0badf00d.part");
    const QString running = folder + QStringLiteral(".IMG_2.jpg.00c0ffee.part");
    const QString notOurs = folder + QStringLiteral(".notes.part");
    WriteFile(killed, Noise(4096, 1));
    WriteFile(running, Noise(4096, 2));
    WriteFile(notOurs, "user file");
    const int holder = ::open(QFile::encodeName(running).constData(), O_RDONLY | O_CLOEXEC);
    QVERIFY(holder >= 0 && ::flock(holder, LOCK_EX | LOCK_NB) == 0);

    {
        TWindow window;
        window.Drop({photo});
        window.GoTo(window.Form->tab_SaveUpload, TForm1::pgSaveUpload);
        window.Save()->SetSaveFolder(folder);
        window.Click(window.Save()->menu_SaveToDisk);
        TDialogScript script({2}); // the end dialog: back to the batch
        QSignalSpy finished(window.Save(), &TFrame_SaveUpload::SaveFinished);
        window.Click(window.Save()->bt_Save);
        QVERIFY(finished.count() == 1 || finished.wait(30000));
        QCOMPARE(QDir(folder).entryList(QDir::Files).size(), 1);
        QVERIFY(!QFile::exists(killed));
        QVERIFY(QFile::exists(running));
        QVERIFY(QFile::exists(notOurs));
        window.Form->Config()->WriteString(QStringLiteral("LastSavePath"), folder, QStringLiteral("common"));
    }

    // Killed again; the next start cleans the folder saved into last.
    WriteFile(killed, Noise(4096, 3));
    ::close(holder);
    TWindow next;
    QVERIFY(!QFile::exists(killed));
    QVERIFY(!QFile::exists(running));
    QVERIFY(QFile::exists(notOurs));
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 2); // the photo and the user's file
}

OMBRELLE_TEST_MAIN(TestKeepWork, QApplication)
#include "tst_keepwork.moc"
