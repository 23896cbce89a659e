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
#include "kit/errdlg.h"
#include "kit/frm_statbar.h"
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

    // A new text layer with this text and size, as typed and slid.
    void AddTextLayer(const QString &text, int size)
    {
        const int before = Wtm()->LayerCount();
        if (Wtm()->ActiveToolTab() == 0)
            Click(Wtm()->panel_Tools->label_AddMoreWTM);
        else
            Wtm()->tab_WTMXClick(0);
        QCOMPARE(Wtm()->LayerCount(), before + 1);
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

    // Every photo selected and turned clockwise.
    void TurnAll()
    {
        Click(Import()->bt_SelectAll);
        Click(Import()->menu_RotateCW);
        QTRY_VERIFY_WITH_TIMEOUT(!Import()->IsBusy() && Batch()->UnsavedCount() == Grid()->imageCount(), 30000);
    }

    // A click on the photo's thumbnail, which selects it alone.
    void ClickPhoto(int index)
    {
        QTest::mouseClick(Grid()->viewport(), Qt::LeftButton, {},
                          Grid()->cellContentRect(index).center() - Grid()->scrollOffset());
    }

    // "Save" on the Save/Upload page into `folder`; waits for the run's end.
    void SaveTo(const QString &folder)
    {
        Save()->SetSaveFolder(folder);
        if (!Save()->IsSavePanelOpen())
            Click(Save()->menu_SaveToDisk);
        QSignalSpy finished(Save(), &TFrame_SaveUpload::SaveFinished);
        Click(Save()->bt_Save);
        QVERIFY(finished.count() == 1 || finished.wait(30000));
    }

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
    void closingAsksAboutUnsavedResults_data();
    void closingAsksAboutUnsavedResults();
    void newBatchAsksAboutUnsavedResults();
    void cancelledApplyBurnsNoPhotoTwice();
    void previewFillsFieldsFromTheShownPhoto();

private:
    std::unique_ptr<QTemporaryDir> FDir;
    QString Path(const QString &name) const { return FDir->filePath(name); }
    // `count` distinct noisy photos named PREFIX0.jpg, PREFIX1.jpg, ...
    bool WritePhotos(QStringList &photos, const QString &prefix, int count, QSize size) const;
};

bool TestKeepWork::WritePhotos(QStringList &photos, const QString &prefix, int count, QSize size) const
{
    for (int i = 0; i < count; ++i) {
        photos << Path(prefix + QStringLiteral("%1.jpg").arg(i));
        if (!Imaging::saveImage(NoisyGradient(size, quint32(i), 8, 1, 0), photos.last(), {90, {}}).ok())
            return false;
    }
    return true;
}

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
    QVERIFY(WritePhotos(photos, QStringLiteral("p"), 3, QSize(160, 120)));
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

void TestKeepWork::closingAsksAboutUnsavedResults_data()
{
    QTest::addColumn<bool>("turn");
    QTest::addColumn<bool>("saveFirst");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("closed");
    QTest::addColumn<int>("savedFiles");
    QTest::newRow("nothing edited") << false << false << 0 << true << 0;
    QTest::newRow("turned and saved") << true << true << 0 << true << 2;
    QTest::newRow("turned: go back") << true << false << int(uaGoBack) << false << 0;
    QTest::newRow("turned: discard") << true << false << int(uaDiscard) << true << 0;
    QTest::newRow("turned: save") << true << false << int(uaSave) << true << 2;
}

// Two photos added; maybe turned, maybe saved; then the window is closed.
// Only results neither saved nor uploaded bring the question, and its
// answer decides.
void TestKeepWork::closingAsksAboutUnsavedResults()
{
    QFETCH(bool, turn);
    QFETCH(bool, saveFirst);
    QFETCH(int, answer);
    QFETCH(bool, closed);
    QFETCH(int, savedFiles);
    QStringList photos;
    QVERIFY(WritePhotos(photos, QStringLiteral("IMG_"), 2, QSize(160, 120)));
    const QString folder = Path(QStringLiteral("saved")) + u'/';
    QVERIFY(QDir().mkpath(folder));

    TWindow window;
    window.Drop(photos);
    if (turn)
        window.TurnAll();
    if (saveFirst) {
        window.GoTo(window.Form->tab_SaveUpload, TForm1::pgSaveUpload);
        TDialogScript endDialog({2}); // back to the batch
        window.SaveTo(folder);
        QCOMPARE(endDialog.Shown.size(), 1);
    }
    window.Save()->SetSaveFolder(folder);

    TDialogScript script({answer});
    window.Form->close();
    if (answer == uaSave) // the window closes once the save has ended
        QTRY_VERIFY_WITH_TIMEOUT(!window.Form->isVisible(), 30000);
    QCOMPARE(!window.Form->isVisible(), closed);
    if (answer == 0) {
        QVERIFY2(script.Shown.isEmpty(), qPrintable(script.Shown.join(u'|')));
    } else {
        QCOMPARE(script.Shown.size(), 1);
        QVERIFY2(script.Shown.first().contains(QStringLiteral("not been saved: 2 photos")),
                 qPrintable(script.Shown.first()));
    }
    const QStringList saved = QDir(folder).entryList(QDir::Files);
    QCOMPARE(saved.size(), savedFiles);
    // What was saved is the turned photo.
    for (const QString &name : saved)
        QCOMPARE(Load(folder + name).size(), QSize(120, 160));
    QCOMPARE(window.Batch()->UnsavedCount(), answer == uaGoBack || answer == uaDiscard ? 2 : 0);
}

// The end dialog's "Start with new batch" after saving one of two turned
// photos asks about the other; once both are saved, it asks nothing.
void TestKeepWork::newBatchAsksAboutUnsavedResults()
{
    QStringList photos;
    QVERIFY(WritePhotos(photos, QStringLiteral("IMG_"), 2, QSize(160, 120)));
    const QString folder = Path(QStringLiteral("saved")) + u'/';
    QVERIFY(QDir().mkpath(folder));
    enum { endNewBatch = 3 };

    TWindow window;
    window.Drop(photos);
    window.TurnAll();
    window.GoTo(window.Form->tab_SaveUpload, TForm1::pgSaveUpload);
    window.ClickPhoto(0);
    QCOMPARE(window.Grid()->selectedIndexes(), QList<int>{0});
    {
        TDialogScript script({endNewBatch, uaGoBack});
        window.SaveTo(folder);
        QCOMPARE(script.Shown.size(), 2);
        QVERIFY2(script.Shown.at(1).contains(QStringLiteral("not been saved: 1 photo")), qPrintable(script.Shown.at(1)));
    }
    QCOMPARE(window.Batch()->UnsavedCount(), 1);
    QCOMPARE(window.Grid()->imageCount(), 2);
    QCOMPARE(window.Form->TabList()->ActiveIndex, int(TForm1::pgSaveUpload));

    window.ClickPhoto(1);
    QCOMPARE(window.Grid()->selectedIndexes(), QList<int>{1});
    {
        TDialogScript script({endNewBatch});
        window.SaveTo(folder);
        QCOMPARE(script.Shown.size(), 1);
    }
    QVERIFY(window.Batch()->IsEmpty());
    QCOMPARE(window.Form->TabList()->ActiveIndex, int(TForm1::pgImportEdit));
    QCOMPARE(QDir(folder).entryList(QDir::Files).size(), 2);
}

// Apply on four photos, Cancel after the first: that photo leaves the
// selection, so the next Apply burns only the other three and the first
// keeps a single burn. Selected again with the same layers, it is burned a
// second time only when the user says so.
void TestKeepWork::cancelledApplyBurnsNoPhotoTwice()
{
    QStringList photos;
    QVERIFY(WritePhotos(photos, QStringLiteral("IMG_"), 4, QSize(480, 320)));
    TWindow window;
    window.Drop(photos);
    window.GoTo(window.Form->tab_WTM, TForm1::pgWTM);
    window.AddTextLayer(QStringLiteral("Proof"), 60);

    TFrame_StatBar *statBar = window.Form->frm_StatBar;
    const QMetaObject::Connection cancelAfterFirst =
        QObject::connect(window.Wtm(), &TFrame_WTM::ApplyProgress, [statBar](int done, int) {
            if (done == 1 && statBar->label_Cancel->isVisible())
                QTest::mouseClick(statBar->label_Cancel, Qt::LeftButton);
        });
    auto script = std::make_unique<TDialogScript>();
    window.Apply();
    QObject::disconnect(cancelAfterFirst);
    QCOMPARE(window.Grid()->selectedIndexes(), (QList<int>{1, 2, 3}));
    QVERIFY2(statBar->label_ExStat->Caption().contains(QStringLiteral("1 of 4")),
             qPrintable(statBar->label_ExStat->Caption()));
    QVERIFY(window.Result(0) != photos.at(0));
    for (int id = 1; id < 4; ++id)
        QCOMPARE(window.Result(id), photos.at(id));
    const QImage singleBurn = Load(window.Result(0));
    QVERIFY(!ChangedArea(Load(photos.at(0)), singleBurn).isEmpty());

    window.Apply();
    QVERIFY2(script->Shown.isEmpty(), qPrintable(script->Shown.join(u'|')));
    script.reset();
    QCOMPARE(Load(window.Result(0)), singleBurn);
    for (int id = 1; id < 4; ++id)
        QVERIFY(!ChangedArea(Load(photos.at(id)), Load(window.Result(id))).isEmpty());

    // The same layers, shown again, on the first two photos.
    window.Wtm()->panel_Layers->SetChecked(0, true);
    window.ClickPhoto(0);
    QTest::mouseClick(window.Grid()->viewport(), Qt::LeftButton, Qt::ControlModifier,
                      window.Grid()->cellContentRect(1).center() - window.Grid()->scrollOffset());
    QCOMPARE(window.Grid()->selectedIndexes(), (QList<int>{0, 1}));
    const QImage secondPhoto = Load(window.Result(1));
    {
        TDialogScript ask({baCancel});
        window.Click(window.Wtm()->panel_Layers->bt_WTMApply);
        QCOMPARE(ask.Shown.size(), 1);
        QVERIFY2(ask.Shown.first().contains(QStringLiteral("2 photos")), qPrintable(ask.Shown.first()));
        QVERIFY(!window.Wtm()->ApplyRunning());
    }
    {
        TDialogScript ask({baSkip});
        window.Click(window.Wtm()->panel_Layers->bt_WTMApply);
        QCOMPARE(ask.Shown.size(), 1);
        QVERIFY(!window.Wtm()->ApplyRunning());
    }
    QCOMPARE(Load(window.Result(0)), singleBurn);
    QCOMPARE(Load(window.Result(1)), secondPhoto);

    window.ClickPhoto(0);
    TDialogScript ask({baBurnAgain});
    window.Apply();
    QCOMPARE(ask.Shown.size(), 1);
    // Burned twice on purpose: the box is darker than a single burn.
    const QImage twice = Load(window.Result(0));
    const QRect box = ChangedArea(Load(photos.at(0)), singleBurn);
    QVERIFY(ChangedArea(singleBurn, twice).intersects(box));
}

// A "{filename}" layer applied in one batch (which hides it), a new batch
// of a photo with a much longer name, the layer shown again: it is drawn
// with the new photo's name, as wide as a new layer of the same text.
void TestKeepWork::previewFillsFieldsFromTheShownPhoto()
{
    const QString first = Path(QStringLiteral("a.jpg"));
    const QString second = Path(QStringLiteral("a_photo_with_a_much_longer_name.jpg"));
    for (const QString &photo : {first, second})
        QVERIFY(Imaging::saveImage(NoisyGradient(QSize(640, 480), 2, 8, 1, 0), photo, {90, {}}).ok());
    const QString folder = Path(QStringLiteral("saved")) + u'/';
    QVERIFY(QDir().mkpath(folder));

    TWindow window;
    window.Drop({first});
    window.GoTo(window.Form->tab_WTM, TForm1::pgWTM);
    window.AddTextLayer(QStringLiteral("{filename}"), 40);
    window.Apply();
    window.GoTo(window.Form->tab_SaveUpload, TForm1::pgSaveUpload);
    {
        TDialogScript script({3}); // the end dialog: start with a new batch
        window.SaveTo(folder);
        QCOMPARE(script.Shown.size(), 1);
    }
    QCOMPARE(window.Form->TabList()->ActiveIndex, int(TForm1::pgImportEdit));
    QVERIFY(window.Batch()->IsEmpty());

    window.Drop({second});
    window.GoTo(window.Form->tab_WTM, TForm1::pgWTM);
    window.Wtm()->panel_Layers->SetChecked(0, true);
    window.AddTextLayer(QStringLiteral("{filename}"), 40);
    const TWTMInfo *old = window.Wtm()->Layer(0);
    const TWTMInfo *fresh = window.Wtm()->Layer(1);
    QCOMPARE(window.Wtm()->Engine().ShownText(*old), QStringLiteral("a_photo_with_a_much_longer_name"));
    QCOMPARE(QSize(old->Width, old->Height), QSize(fresh->Width, fresh->Height));
    const OverlayModel &objects = window.Wtm()->Engine().Objects();
    QCOMPARE(objects.object(old->ObjectHandle)->rect.size(), objects.object(fresh->ObjectHandle)->rect.size());
}

OMBRELLE_TEST_MAIN(TestKeepWork, QApplication)
#include "tst_keepwork.moc"
