#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QDialog>
#include <QDir>
#include <QImageReader>
#include <QLineEdit>
#include <QListWidget>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

#include "account/frm_flickr.h"
#include "app/frm_help.h"
#include "app/iface.h"
#include "app/tablist.h"
#include "batch/appdatafolder.h"
#include "batch/batch.h"
#include "common/testmain.h"
#include "controls/mylabel.h"
#include "pages/importedit/frm_importedit.h"
#include "pages/saveupload/frm_saveupload.h"
#include "pages/watermark/frm_wtm.h"
#include "pages/watermark/wtmlayerlist.h"
#include "pages/watermark/wtmtools.h"
#include "platform/fonts/appfonts.h"
#include "widgets/mview.h"

// The main window worked with the keyboard alone: no test here sends a
// mouse event or calls a handler directly.

namespace {

// The pages' column of commands is this wide.
constexpr int LeftColumnWidth = 200;

QWidget *FocusOrWindow(QWidget *window)
{
    QWidget *focus = QApplication::focusWidget();
    return focus ? focus : window;
}

void Press(QWidget *window, Qt::Key key, Qt::KeyboardModifiers modifiers = {})
{
    QTest::keyClick(FocusOrWindow(window), key, modifiers);
}

// Presses Tab until `target` has the focus; false when a whole round of the
// window's focus chain went by without it.
bool TabTo(QWidget *window, const QWidget *target)
{
    constexpr int Limit = 150;
    for (int i = 0; i < Limit && QApplication::focusWidget() != target; ++i)
        Press(window, Qt::Key_Tab);
    return QApplication::focusWidget() == target;
}

// What a window manager does when a dialog closes: the offscreen platform
// leaves the last window that showed (the name box's completion list) active.
void GiveBackActivation(QWidget *window)
{
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));
}

// Types into the dialog that opens next, from inside its own event loop, as
// soon as it shows; the keys are given as a function of the dialog.
class TModalKeys
{
public:
    explicit TModalKeys(std::function<void(QDialog *)> keys) : FKeys(std::move(keys))
    {
        QObject::connect(&FTimer, &QTimer::timeout, [this] { Poll(); });
        FTimer.start(10);
    }
    Q_DISABLE_COPY(TModalKeys)

    bool Done = false;

private:
    void Poll()
    {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        // A window manager activates a dialog that opens; offscreen may not.
        if (QApplication::activeWindow() != dialog) {
            dialog->activateWindow();
            return;
        }
        FTimer.stop();
        FKeys(dialog);
        Done = true;
        // A failed step leaves the dialog open; the test must not hang on it.
        if (QTest::currentTestFailed() && dialog->isVisible())
            dialog->reject();
    }

    std::function<void(QDialog *)> FKeys;
    QTimer FTimer;
};

// Types a name into the file dialog's name box and confirms it.
void TypeIntoFileDialog(QDialog *dialog, const QString &text)
{
    auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    QVERIFY(edit);
    QVERIFY(TabTo(dialog, edit));
    QTest::keyClicks(edit, text);
    // The name box completes names in a list of its own; Escape closes only the list.
    if (edit->completer() && edit->completer()->popup()->isVisible())
        QTest::keyClick(edit->completer()->popup(), Qt::Key_Escape);
    QTest::keyClick(edit, Qt::Key_Return);
}

QImage Gradient(QSize size, int shade)
{
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, qRgb((x + shade) % 200, (y + shade) % 160 + 40, 120));
    return image;
}

} // namespace

class TestKeyboard : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void pageKeys_data();
    void pageKeys();
    void tabReachesEveryCommandOfEachPage();
    void layerListByKeys();
    void addWatermarkApplySaveWithKeysOnly();

private:
    QString Photo(const QString &name, int shade);
    void DropPhotos();

    std::unique_ptr<QTemporaryDir> FHome;
    std::unique_ptr<TForm1> FForm;
};

void TestKeyboard::initTestCase()
{
    QApplication::setApplicationName(QStringLiteral("Ombrelle Pro"));
    registerAppFonts();
}

void TestKeyboard::init()
{
    FHome = std::make_unique<QTemporaryDir>();
    qputenv("XDG_DATA_HOME", FHome->filePath(QStringLiteral("data")).toUtf8());
    QVERIFY(FindAppDataFolder());
    FForm = std::make_unique<TForm1>();
    FForm->show();
    FForm->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(FForm.get()));
}

void TestKeyboard::cleanup()
{
    FForm.reset();
    FHome.reset();
}

QString TestKeyboard::Photo(const QString &name, int shade)
{
    const QString path = FHome->filePath(QStringLiteral("Pictures/") + name);
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (!Gradient(QSize(320, 240), shade).save(path, "JPEG", 92))
        qWarning("could not write %s", qPrintable(path));
    return path;
}

// Pages that need photos open only with photos in the batch.
void TestKeyboard::DropPhotos()
{
    FForm->frm_ImportEdit->DropFiles({Photo(QStringLiteral("a.jpg"), 0), Photo(QStringLiteral("b.jpg"), 40)});
    QTRY_VERIFY_WITH_TIMEOUT(!FForm->frm_ImportEdit->IsBusy() && FForm->Batch()->Items.size() == 2, 30000);
}

void TestKeyboard::pageKeys_data()
{
    QTest::addColumn<bool>("photos");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("to");

    const int ctrl = int(Qt::ControlModifier);
    const int ctrlShift = int(Qt::ControlModifier | Qt::ShiftModifier);
    QTest::newRow("Ctrl+Tab") << true << int(TForm1::pgImportEdit) << int(Qt::Key_Tab) << ctrl
                              << int(TForm1::pgWTM);
    QTest::newRow("Ctrl+Tab wraps round") << true << int(TForm1::pgHelp) << int(Qt::Key_Tab) << ctrl
                                          << int(TForm1::pgImportEdit);
    QTest::newRow("Ctrl+Shift+Tab wraps back") << true << int(TForm1::pgImportEdit) << int(Qt::Key_Backtab)
                                               << ctrlShift << int(TForm1::pgHelp);
    QTest::newRow("Ctrl+PgDn") << true << int(TForm1::pgWTM) << int(Qt::Key_PageDown) << ctrl
                               << int(TForm1::pgSaveUpload);
    QTest::newRow("Ctrl+PgUp") << true << int(TForm1::pgSaveUpload) << int(Qt::Key_PageUp) << ctrl
                               << int(TForm1::pgWTM);
    QTest::newRow("Alt+3") << true << int(TForm1::pgImportEdit) << int(Qt::Key_3) << int(Qt::AltModifier)
                           << int(TForm1::pgSaveUpload);
    QTest::newRow("Alt+1") << true << int(TForm1::pgHelp) << int(Qt::Key_1) << int(Qt::AltModifier)
                           << int(TForm1::pgImportEdit);
    // Without photos the pages that need them are stepped over, not stopped at.
    QTest::newRow("Ctrl+Tab skips closed pages") << false << int(TForm1::pgImportEdit) << int(Qt::Key_Tab) << ctrl
                                                 << int(TForm1::pgHelp);
    QTest::newRow("Ctrl+PgUp skips closed pages") << false << int(TForm1::pgHelp) << int(Qt::Key_PageUp) << ctrl
                                                  << int(TForm1::pgImportEdit);
    QTest::newRow("Alt+2 refused without photos") << false << int(TForm1::pgImportEdit) << int(Qt::Key_2)
                                                  << int(Qt::AltModifier) << int(TForm1::pgImportEdit);
}

void TestKeyboard::pageKeys()
{
    QFETCH(bool, photos);
    QFETCH(int, from);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(int, to);

    if (photos)
        DropPhotos();
    FForm->GoToPage(from);
    QCOMPARE(FForm->TabList()->ActiveIndex, from);
    Press(FForm.get(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(FForm->TabList()->ActiveIndex, to);
    QVERIFY(FForm->TabList()->Items(to)->Tab->Checked());
}

// Every command a page shows (and the header's) is one Tab stop of one round
// through the window, read as the page is: the column of commands on the
// left first, then what lies right of it; Shift+Tab goes the same way back.
void TestKeyboard::tabReachesEveryCommandOfEachPage()
{
    DropPhotos();
    for (int page = TForm1::pgImportEdit; page <= TForm1::pgHelp; ++page) {
        FForm->GoToPage(page);
        QCOMPARE(FForm->TabList()->ActiveIndex, page);
        QWidget *pageWidget = FForm->TabList()->Items(page)->Page;
        QList<QWidget *> round;
        FForm->tab_ImportEdit->setFocus(Qt::TabFocusReason);
        do {
            round << QApplication::focusWidget();
            Press(FForm.get(), Qt::Key_Tab);
        } while (QApplication::focusWidget() != FForm->tab_ImportEdit && round.size() < 300);
        QVERIFY(round.size() < 300);
        for (TMyLabel *label : FForm->findChildren<TMyLabel *>()) {
            if (label->IsCommand() && label->isVisible() && label->isEnabled()
                && label->focusPolicy() != Qt::NoFocus)
                QVERIFY2(round.contains(label), qPrintable(QStringLiteral("page %1: %2 (%3)")
                                                               .arg(page)
                                                               .arg(label->objectName(), label->Caption())));
        }
        const QList<QWidget *> header = round.mid(0, 5);
        QCOMPARE(header, (QList<QWidget *>{FForm->tab_ImportEdit, FForm->tab_WTM, FForm->tab_SaveUpload,
                                           FForm->tab_Help, FForm->frm_Flickr->label_LoginAction}));
        bool rightReached = false;
        for (QWidget *stop : round) {
            if (!pageWidget->isAncestorOf(stop))
                continue;
            const bool left = stop->mapTo(pageWidget, QPoint()).x() < LeftColumnWidth;
            QVERIFY2(!(left && rightReached), qPrintable(stop->objectName() + QStringLiteral(" after the right side")));
            rightReached = rightReached || !left;
        }
        QList<QWidget *> back;
        do {
            Press(FForm.get(), Qt::Key_Backtab, Qt::ShiftModifier);
            back.prepend(QApplication::focusWidget());
        } while (QApplication::focusWidget() != FForm->tab_ImportEdit && back.size() < 300);
        QCOMPARE(back, round);

        // The grid, and on the watermark page the layer list and the picker, are stops too.
        if (page != TForm1::pgHelp)
            QVERIFY(round.contains(FForm->frm_ImportEdit->MView));
        if (page == TForm1::pgWTM)
            QVERIFY(round.contains(static_cast<QWidget *>(FForm->frm_WTM->panel_Layers->CLB_Layers)));
        if (page == TForm1::pgHelp)
            QVERIFY(round.contains(static_cast<QWidget *>(FForm->frm_Help->WB)));
    }
}

// Up and Down choose a layer as a click does (the tools show it), Space
// shows or hides it, Delete removes it.
void TestKeyboard::layerListByKeys()
{
    DropPhotos();
    QWidget *window = FForm.get();
    Press(window, Qt::Key_2, Qt::AltModifier);
    TFrame_WTM *wtm = FForm->frm_WTM;
    QLineEdit *text = wtm->panel_Tools->EB_WTMText;
    QVERIFY(TabTo(window, wtm->panel_Tools->tab_WTMX[0]));
    Press(window, Qt::Key_Return);
    QVERIFY(TabTo(window, text));
    QTest::keyClicks(text, QStringLiteral("first"));
    QVERIFY(TabTo(window, wtm->panel_Tools->label_AddMoreWTM));
    Press(window, Qt::Key_Space);
    QVERIFY(TabTo(window, text));
    QTest::keyClicks(text, QStringLiteral("second"));
    TWTMLayerList *layers = wtm->panel_Layers;
    QCOMPARE(layers->Count(), 2);
    QCOMPARE(layers->SelectedRow(), 1);

    QVERIFY(TabTo(window, layers->CLB_Layers));
    Press(window, Qt::Key_Up);
    QTRY_COMPARE(text->text(), QStringLiteral("first"));
    QCOMPARE(layers->SelectedRow(), 0);
    QVERIFY(layers->IsChecked(0));
    Press(window, Qt::Key_Space);
    QVERIFY(!layers->IsChecked(0));
    Press(window, Qt::Key_Space);
    QVERIFY(layers->IsChecked(0));
    Press(window, Qt::Key_Delete);
    QCOMPARE(layers->Count(), 1);
    QCOMPARE(wtm->SelectedLayer() ? wtm->SelectedLayer()->Text : QString(), QStringLiteral("second"));
}

// Photos in through the file dialog, a text layer, Apply, and Save into a
// folder chosen in the folder dialog: every step by keys.
void TestKeyboard::addWatermarkApplySaveWithKeysOnly()
{
    Photo(QStringLiteral("beach.jpg"), 0);
    Photo(QStringLiteral("city.jpg"), 70);
    const QString pictures = FHome->filePath(QStringLiteral("Pictures"));
    const QString out = FHome->filePath(QStringLiteral("Saved"));
    QVERIFY(QDir().mkpath(out));
    QWidget *window = FForm.get();
    TFrame_ImportEdit *importPage = FForm->frm_ImportEdit;

    // Import/Edit: "from Computer" opens the file dialog; the folder is typed,
    // then the two names.
    QVERIFY(TabTo(window, importPage->menu_fromComputer));
    {
        TModalKeys keys([&](QDialog *dialog) {
            TypeIntoFileDialog(dialog, pictures);
            TypeIntoFileDialog(dialog, QStringLiteral("\"beach.jpg\" \"city.jpg\""));
        });
        Press(window, Qt::Key_Return);
        QVERIFY(keys.Done);
    }
    GiveBackActivation(window);
    QTRY_VERIFY_WITH_TIMEOUT(!importPage->IsBusy() && FForm->Batch()->Items.size() == 2, 30000);

    // Add Watermark: the Text tab makes a text layer, its box takes the text.
    Press(window, Qt::Key_Tab, Qt::ControlModifier);
    QCOMPARE(FForm->TabList()->ActiveIndex, int(TForm1::pgWTM));
    TFrame_WTM *wtm = FForm->frm_WTM;
    QVERIFY(TabTo(window, wtm->panel_Tools->tab_WTMX[0]));
    Press(window, Qt::Key_Space);
    QCOMPARE(wtm->LayerCount(), 1);
    QVERIFY(TabTo(window, wtm->panel_Tools->EB_WTMText));
    QTest::keyClick(wtm->panel_Tools->EB_WTMText, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(wtm->panel_Tools->EB_WTMText, QStringLiteral("PROOF"));
    QCOMPARE(wtm->SelectedLayer()->Text, QStringLiteral("PROOF"));
    QVERIFY(TabTo(window, wtm->panel_Layers->bt_WTMApply));
    {
        QSignalSpy applied(wtm, &TFrame_WTM::ApplyFinished);
        Press(window, Qt::Key_Return);
        QVERIFY(applied.count() == 1 || applied.wait(60000));
    }
    QVERIFY(!wtm->LayersNotApplied);

    // Save/Upload: the folder typed into the folder dialog, then Save; the
    // end dialog is left through its "save more" link.
    Press(window, Qt::Key_PageDown, Qt::ControlModifier);
    QCOMPARE(FForm->TabList()->ActiveIndex, int(TForm1::pgSaveUpload));
    TFrame_SaveUpload *savePage = FForm->frm_SaveUpload;
    if (!savePage->menu_SelectFolder->isVisible()) {
        QVERIFY(TabTo(window, savePage->menu_SaveToDisk));
        Press(window, Qt::Key_Return);
    }
    QVERIFY(TabTo(window, savePage->menu_SelectFolder));
    {
        TModalKeys keys([&](QDialog *dialog) { TypeIntoFileDialog(dialog, out); });
        Press(window, Qt::Key_Return);
        QVERIFY(keys.Done);
    }
    GiveBackActivation(window);
    QVERIFY(TabTo(window, savePage->bt_Save));
    {
        QString shown;
        TModalKeys keys([&](QDialog *dialog) {
            shown = dialog->objectName();
            QVERIFY(TabTo(dialog, dialog->findChild<TMyLabel *>(QStringLiteral("label_LinkBack"))));
            Press(dialog, Qt::Key_Return);
        });
        QSignalSpy saved(savePage, &TFrame_SaveUpload::SaveFinished);
        Press(window, Qt::Key_Return);
        QVERIFY(saved.count() == 1 || saved.wait(30000));
        QTRY_VERIFY(keys.Done);
        QCOMPARE(shown, QStringLiteral("EndForm"));
    }
    QTRY_VERIFY(!QApplication::activeModalWidget());

    const QStringList names = QDir(out).entryList(QDir::Files, QDir::Name);
    QCOMPARE(names.size(), 2);
    for (const QString &name : names) {
        QImageReader reader(out + u'/' + name);
        QCOMPARE(reader.size(), QSize(320, 240));
        const QImage saved = reader.read();
        const QImage source = Gradient(QSize(320, 240), name.contains(QStringLiteral("city")) ? 70 : 0);
        // The text stands in the middle: there the photo is not as it was.
        QVERIFY2(saved.copy(100, 90, 120, 60) != source.copy(100, 90, 120, 60), qPrintable(name));
    }
    QVERIFY(names.at(0).contains(QStringLiteral("beach")));
    QVERIFY(names.at(1).contains(QStringLiteral("city")));
}

OMBRELLE_TEST_MAIN(TestKeyboard, QApplication)

#include "tst_keyboard.moc"
