/*
 * Drives the main window, its pages and its dialogs with clicks and keys, and checks what comes
 * out: active page, colours, geometry, captions and dialog results. init() builds a new TForm1 for
 * each test and cleanup() destroys it; the global ErrorDlg goes away with the window. A modal
 * dialog blocks in exec(), so a test first creates a TDialogAnswer, whose timer runs inside the
 * dialog's own event loop, reads what the test wants to know and closes the dialog. AppDataFolder
 * is shared by all tests, so files put there are either removed again or overwritten at the next
 * start.
 */
#include <QApplication>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QListWidget>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTimer>

#include <functional>
#include <memory>
#include <stdexcept>

#include "account/frm_flickr.h"
#include "app/frm_help.h"
#include "app/iface.h"
#include "app/tablist.h"
#include "batch/appdatafolder.h"
#include "batch/batch.h"
#include "common/simaccounts.h"
#include "common/simprocess.h"
#include "common/testfiles.h"
#include "common/testmain.h"
#include "controls/alignselector.h"
#include "controls/mylabel.h"
#include "controls/mypanel.h"
#include "controls/tcolor.h"
#include "kit/end_dlg.h"
#include "kit/errdlg.h"
#include "kit/frm_statbar.h"
#include "pages/importedit/frm_importedit.h"
#include "pages/saveupload/frm_saveupload.h"
#include "pages/watermark/frm_wtm.h"
#include "pages/watermark/wtmlayerlist.h"
#include "platform/fonts/appfonts.h"
#include "widgets/mview.h"
#include "widgets/pview.h"

namespace {

// Answers a modal dialog from inside the event loop that shows it, so no
// test waits for a human. If the answer does not close the dialog, it is
// closed after a while and the test learns it was forced.
class TDialogAnswer
{
public:
    // Has to be created before exec(), which does not return until the dialog closes. The timer's
    // lambda holds this object's address, which is why copying is disabled, and the timer stops
    // when the object goes out of scope.
    TDialogAnswer(QDialog *dialog, std::function<void()> answer)
    {
        QObject::connect(&FTimer, &QTimer::timeout, [this, dialog, answer] {
            // Ticks before the dialog is shown and after it has closed do nothing, so the object
            // may be made well ahead of exec().
            if (!dialog->isVisible())
                return;
            // Shown is set before answer() runs. Should the answer spin an event loop of its own,
            // the next tick cannot call it a second time.
            if (!Shown) {
                Shown = true;
                answer();
            } else if (++FTicks > 300) {
                // Ticks are counted only while the dialog stays visible after its answer. At 10 ms
                // each, this point comes with the 301st, about three seconds later, and done(0)
                // then lets exec() return.
                Forced = true;
                dialog->done(0);
            }
        });
        FTimer.start(10);
    }
    Q_DISABLE_COPY(TDialogAnswer)

    bool Shown = false;
    // Tests check this to tell a dialog closed by its answer from one that had to be ended by the
    // timer.
    bool Forced = false;

private:
    QTimer FTimer;
    int FTicks = 0;
};

// Collects the addresses that the program hands to the system's browser.
class TUrlCatcher : public QObject
{
    Q_OBJECT

public:
    explicit TUrlCatcher(const QStringList &schemes) : FSchemes(schemes)
    {
        // A handler replaces the system's own for its scheme in the whole process, so
        // QDesktopServices::openUrl() ends in Open(). Qt finds that method by its name, which is
        // why it is given as text and must stay a slot with a QUrl parameter.
        for (const QString &scheme : FSchemes)
            QDesktopServices::setUrlHandler(scheme, this, "Open");
    }
    ~TUrlCatcher() override
    {
        // The handlers belong to the process, not to this object, so they are taken back here and
        // later tests get the normal behaviour again.
        for (const QString &scheme : FSchemes)
            QDesktopServices::unsetUrlHandler(scheme);
    }

    QList<QUrl> Opened;

public slots:
    void Open(const QUrl &url) { Opened.append(url); }

private:
    QStringList FSchemes;
};

// Records key presses that reach a widget.
class TKeySpy : public QObject
{
public:
    QList<int> Pressed;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress)
            Pressed.append(static_cast<QKeyEvent *>(event)->key());
        // False passes the event on, so watching does not change how a key travels.
        return false;
    }
};

QColor Pink()
{
    return TColorToQColor(clHousePink);
}

QColor Blue()
{
    return TColorToQColor(clHouseBlue);
}

// The viewport point of the first character of the link to `href`,
// scrolled into view.
QPoint LinkPoint(QTextBrowser *browser, const QString &href)
{
    // A link is a character format on a text fragment, not an object of its own, so blocks and
    // fragments are searched in turn. The first match wins. Without a match the result is (-1,
    // -1), which callers notice by testing x >= 0.
    for (QTextBlock block = browser->document()->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.charFormat().anchorHref() != href)
                continue;
            QTextCursor cursor(browser->document());
            // One past the start puts the cursor between the link's first two characters. The
            // rectangle is asked for after scrolling because cursorRect() gives viewport
            // coordinates, which scrolling changes.
            cursor.setPosition(fragment.position() + 1);
            browser->setTextCursor(cursor);
            browser->ensureCursorVisible();
            return browser->cursorRect(cursor).center();
        }
    }
    return QPoint(-1, -1);
}

// bsPhotos and bsBrowsing stand for the same two files and differ only in the batch's Browsing
// flag.
enum TBatchState { bsEmpty, bsPhotos, bsBrowsing };

} // namespace

class TestApp : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void tabListRecords();
    void tabGuards_data();
    void tabGuards();
    void clickingActiveTabDoesNothing();
    void tabsShowActivePage_data();
    void tabsShowActivePage();
    void leavingSaveUploadForImportCollapsesUpload_data();
    void leavingSaveUploadForImportCollapsesUpload();
    void ctrlAReachesImportPage();
    void deleteOnSaveUploadAfterWatermark();
    void everyLabelHotTracks();
    void windowLayout();
    void watermarkToolsFitWithoutScrolling_data();
    void watermarkToolsFitWithoutScrolling();
    void batchesFolderEmptiedAtStartAndExit();

    void statBarProgress_data();
    void statBarProgress();
    void statBarNewProcessStopsHideTimer();
    void statBarHides();

    void errorDlgKinds_data();
    void errorDlgKinds();
    void errorDlgResults_data();
    void errorDlgResults();
    void errorDlgDetailAppendedOnce();
    void errorDlgDetailShownAsWritten_data();
    void errorDlgDetailShownAsWritten();
    void errorDlgKind4AfterKind2HidesButtons();
    void errorDlgGrowsForLongDetail_data();
    void errorDlgGrowsForLongDetail();
    void errorDlgSuspendsWaitCursor();
    void errorDlgCentredOnWindowEveryTime();

    void endFormModes_data();
    void endFormModes();
    void endFormResults_data();
    void endFormResults();
    void endFormGotoOpensTargetAndStays_data();
    void endFormGotoOpensTargetAndStays();

    void helpFileWrittenAtEveryStart();
    void helpResourceErrors();
    void helpHasNoContextMenu();
    void helpIgnoresF5();
    void helpWebLinkOpensOutside();
    void helpAnchorStaysInside();

private:
    void FillBatch(TBatchState state);
    void GoTo(int page);
    std::unique_ptr<TFrame_Help> ShownHelp();

    // Some tests destroy or replace the window midway; cleanup() copes with a pointer that is
    // already empty.
    std::unique_ptr<TForm1> FForm;
};

void TestApp::initTestCase()
{
    QApplication::setApplicationName(QStringLiteral("Ombrelle Pro"));
    // Text sizes as the program sees them at start.
    registerAppFonts();
    // The tests build their paths by appending names to AppDataFolder, so it has to be known
    // before the first of them runs.
    QVERIFY(FindAppDataFolder());
}

void TestApp::init()
{
    FForm = std::make_unique<TForm1>();
}

void TestApp::cleanup()
{
    FForm.reset();
}

void TestApp::FillBatch(TBatchState state)
{
    TBatch *batch = FForm->Batch();
    // The batch is left as it is, not cleared. A test that has already added photos must call
    // Clear() itself, as tabGuards() does.
    if (state == bsEmpty)
        return;
    batch->AddFile(QStringLiteral("/photos/a.jpg"));
    batch->AddFile(QStringLiteral("/photos/b.jpg"));
    batch->Browsing = state == bsBrowsing;
}

void TestApp::GoTo(int page)
{
    FForm->GoToPage(page);
    // A failed QCOMPARE returns from this function alone: the test is marked as failed, but its
    // caller runs on.
    QCOMPARE(FForm->TabList()->ActiveIndex, page);
}

// The watermark page keeps its tool tabs in a list of its own, without pages.
void TestApp::tabListRecords()
{
    QWidget parent;
    TMyLabel first(&parent), second(&parent);
    TTabList list;
    int changes = 0;
    list.OnChange = [&] { ++changes; };
    QCOMPARE(list.ActiveIndex, -1);

    TPageTab *a = list.AddTab(&first, nullptr);
    TPageTab *b = list.AddTab(&second, nullptr);
    QCOMPARE(list.Count(), 2);
    QCOMPARE(list.Items(1), b);
    // An index past the end gives a null pointer.
    QCOMPARE(list.Items(2), nullptr);
    // AddTab() leaves the tab's index in the label's "Tag" property.
    QCOMPARE(second.property("Tag").toInt(), 1);
    QVERIFY(!b->AcceptFiles && !b->NeedsBatch && b->ShowStatusBar && !b->Active);
    QCOMPARE(changes, 0);

    list.SetActive(1);
    QCOMPARE(list.ActiveIndex, 1);
    QVERIFY(!a->Active && b->Active);
    QCOMPARE(changes, 1);
    // -1 deselects all tabs, and this counts as a change like any other.
    list.SetActive(-1);
    QVERIFY(!a->Active && !b->Active);
    QCOMPARE(changes, 2);
}

void TestApp::tabGuards_data()
{
    QTest::addColumn<int>("batchState");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<bool>("layersNotApplied");
    QTest::addColumn<int>("answer"); // button tag pressed, 0 for closing
    QTest::addColumn<int>("expectedPage");
    QTest::addColumn<bool>("expectQuestion");
    QTest::addColumn<bool>("expectFlagAfter");

    // Pages are numbered 0 import/edit, 1 watermark, 2 save/upload and 3 help. Without photos, or
    // while browsing, 1 and 2 are refused and the current page stays; 0 and 3 stay within reach.
    QTest::newRow("empty batch: watermark refused") << int(bsEmpty) << 0 << 1 << false << 0 << 0 << false << false;
    QTest::newRow("empty batch: save/upload refused") << int(bsEmpty) << 0 << 2 << false << 0 << 0 << false << false;
    QTest::newRow("empty batch: help opens") << int(bsEmpty) << 0 << 3 << false << 0 << 3 << false << false;
    QTest::newRow("empty batch: back from help") << int(bsEmpty) << 3 << 0 << false << 0 << 0 << false << false;
    QTest::newRow("browsing: watermark refused") << int(bsBrowsing) << 0 << 1 << false << 0 << 0 << false << false;
    QTest::newRow("browsing: save/upload refused") << int(bsBrowsing) << 0 << 2 << false << 0 << 0 << false << false;
    QTest::newRow("browsing: help opens") << int(bsBrowsing) << 0 << 3 << false << 0 << 3 << false << false;
    QTest::newRow("photos: watermark") << int(bsPhotos) << 0 << 1 << false << 0 << 1 << false << false;
    QTest::newRow("photos: import straight to save/upload never asks") << int(bsPhotos) << 0 << 2 << true << 0 << 2 << false << true;
    QTest::newRow("photos: help to save/upload never asks") << int(bsPhotos) << 3 << 2 << true << 0 << 2 << false << true;
    // The question belongs to the step from 1 to 2 alone, and only with unapplied layers. Yes
    // moves on and clears the flag; Cancel and closing the dialog both stay on page 1 and keep it.
    QTest::newRow("watermark to save/upload, all applied") << int(bsPhotos) << 1 << 2 << false << 0 << 2 << false << false;
    QTest::newRow("unapplied layers, Yes") << int(bsPhotos) << 1 << 2 << true << 1 << 2 << true << false;
    QTest::newRow("unapplied layers, Cancel") << int(bsPhotos) << 1 << 2 << true << 5 << 1 << true << true;
    QTest::newRow("unapplied layers, dialog closed") << int(bsPhotos) << 1 << 2 << true << 0 << 1 << true << true;
    QTest::newRow("unapplied layers, back to import never asks") << int(bsPhotos) << 1 << 0 << true << 0 << 0 << false << true;
    QTest::newRow("unapplied layers, help never asks") << int(bsPhotos) << 1 << 3 << true << 0 << 3 << false << true;
    // An index outside 0 to 3 must leave the current page in place.
    QTest::newRow("index past the last page") << int(bsPhotos) << 0 << 4 << false << 0 << 0 << false << false;
    QTest::newRow("negative index") << int(bsPhotos) << 0 << -1 << false << 0 << 0 << false << false;
}

void TestApp::tabGuards()
{
    QFETCH(int, batchState);
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(bool, layersNotApplied);
    QFETCH(int, answer);
    QFETCH(int, expectedPage);
    QFETCH(bool, expectQuestion);
    QFETCH(bool, expectFlagAfter);

    // Reach the starting page with photos in the batch, then set the state.
    FillBatch(bsPhotos);
    if (from != 0)
        GoTo(from);
    if (batchState == bsEmpty)
        FForm->Batch()->Clear();
    FForm->Batch()->Browsing = batchState == bsBrowsing;
    FForm->frm_WTM->LayersNotApplied = layersNotApplied;

    int kindShown = -1;
    // Set up for every row, also where no question is expected: an unexpected dialog is then
    // closed and reported through Shown instead of blocking the test.
    TDialogAnswer dialogAnswer(ErrorDlg, [&] {
        kindShown = ErrorDlg->Kind();
        if (answer == 1)
            QTest::mouseClick(ErrorDlg->BT_1, Qt::LeftButton);
        else if (answer == 5)
            QTest::mouseClick(ErrorDlg->bt_Cancel, Qt::LeftButton);
        else
            ErrorDlg->close();
    });
    FForm->GoToPage(to);

    QVERIFY(!dialogAnswer.Forced);
    QCOMPARE(dialogAnswer.Shown, expectQuestion);
    if (expectQuestion)
        QCOMPARE(kindShown, 4);
    QCOMPARE(FForm->TabList()->ActiveIndex, expectedPage);
    QCOMPARE(FForm->frm_WTM->LayersNotApplied, expectFlagAfter);
}

void TestApp::clickingActiveTabDoesNothing()
{
    int changes = 0;
    // This takes the place of any handler set before, so it calls TabsChanged() itself to keep the
    // window following its tabs.
    FForm->TabList()->OnChange = [&] {
        ++changes;
        FForm->TabsChanged();
    };
    FForm->show();
    QVERIFY(QTest::qWaitForWindowExposed(FForm.get()));

    // Import/Edit is active from the start, so this first click must not count as a change.
    QTest::mouseClick(FForm->tab_ImportEdit, Qt::LeftButton);
    QCOMPARE(changes, 0);
    QTest::mouseClick(FForm->tab_Help, Qt::LeftButton);
    QCOMPARE(changes, 1);
    QCOMPARE(FForm->TabList()->ActiveIndex, int(TForm1::pgHelp));
    QTest::mouseClick(FForm->tab_Help, Qt::LeftButton);
    QCOMPARE(changes, 1);
    QTest::mouseClick(FForm->tab_ImportEdit, Qt::LeftButton);
    QCOMPARE(changes, 2);
    QCOMPARE(FForm->TabList()->ActiveIndex, int(TForm1::pgImportEdit));
}

void TestApp::tabsShowActivePage_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<bool>("statusBarShown");
    QTest::newRow("import/edit") << 0 << true;
    QTest::newRow("watermark") << 1 << true;
    QTest::newRow("save/upload") << 2 << true;
    QTest::newRow("help") << 3 << false;
}

void TestApp::tabsShowActivePage()
{
    QFETCH(int, page);
    QFETCH(bool, statusBarShown);
    FillBatch(bsPhotos);
    FForm->show();
    QVERIFY(QTest::qWaitForWindowExposed(FForm.get()));
    // Page 0 is where a new window starts, so that row needs no step.
    if (page != 0)
        GoTo(page);

    const QList<TMyLabel *> tabs = {FForm->tab_ImportEdit, FForm->tab_WTM, FForm->tab_SaveUpload,
                                    FForm->tab_Help};
    const QList<QWidget *> pages = {FForm->frm_ImportEdit, FForm->frm_WTM, FForm->frm_SaveUpload,
                                    FForm->frm_Help};
    for (int i = 0; i < 4; ++i) {
        const bool active = i == page;
        QCOMPARE(tabs[i]->Color(), active ? Pink() : Blue());
        // The active tab does not react to the mouse, in line with clickingActiveTabDoesNothing().
        QCOMPARE(tabs[i]->HotTrackInUse(), !active);
        QCOMPARE(pages[i]->isVisible(), active);
        QCOMPARE(pages[i]->isEnabled(), active);
        // Only the Import/Edit page takes files dropped from outside.
        QCOMPARE(pages[i]->acceptDrops(), active && i == 0);
        QCOMPARE(pages[i]->parentWidget(), FForm->panel_PagesHolder);
        if (active)
            QCOMPARE(pages[i]->geometry(), FForm->panel_PagesHolder->contentsRect());
    }
    QCOMPARE(FForm->frm_StatBar->isVisible(), statusBarShown);
}

void TestApp::leavingSaveUploadForImportCollapsesUpload_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<int>("collapses");
    // Going from save/upload to import is the one step that folds the section; passing through
    // help or the watermark page leaves it open.
    QTest::newRow("save/upload to import") << 2 << 0 << 1;
    QTest::newRow("save/upload to help") << 2 << 3 << 0;
    QTest::newRow("save/upload to watermark") << 2 << 1 << 0;
    QTest::newRow("watermark to import") << 1 << 0 << 0;
}

void TestApp::leavingSaveUploadForImportCollapsesUpload()
{
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(int, collapses);
    // The section opens only for a signed-in account: a window of its own,
    // signed in to the simulator as the account used last.
    TSimProcess sim;
    QVERIFY(sim.Start(QStringLiteral("today.json")));
    const QString deployment = AppDataFolder + QStringLiteral("deployment.ini");
    const QString users = AppDataFolder + QStringLiteral("users.ini");
    WriteFile(deployment, sim.DeploymentIni(ApiKey, Secret));
    WriteFile(users, UserSection(AnnaNSID, QStringLiteral("anna"), TodayAnnaToken, TodayAnnaSecret)
                         + "[COMMON]\nLastUser=" + AnnaNSID.toUtf8());
    // The window from init() was built before the two files existed, so a new one is made that can
    // find them. The deployment file is removed straight afterwards, so that later windows do not
    // start with the simulator's settings.
    FForm = std::make_unique<TForm1>();
    QFile::remove(deployment);
    FForm->frm_Flickr->AutoLogin();
    // Signing in talks to the simulator's process and ends some time after AutoLogin() has
    // returned, so the state is polled for up to ten seconds.
    QTRY_COMPARE_WITH_TIMEOUT(FForm->frm_Flickr->LoginState, lsLoggedIn, 10000);

    FillBatch(bsPhotos);
    GoTo(from);
    // Opened after GoTo(from), so the step that follows is the only page change the open section
    // goes through. In the last row this happens while the watermark page is active.
    FForm->frm_SaveUpload->ShowUploadPanel(true);
    QVERIFY(FForm->frm_SaveUpload->IsUploadPanelOpen());
    GoTo(to);
    QCOMPARE(FForm->frm_SaveUpload->IsUploadPanelOpen(), !collapses);
    // The window goes first, so it cannot write the account files again after they are removed.
    // Later tests then start without a stored sign-in.
    FForm.reset();
    QFile::remove(users);
    QFile::remove(AppDataFolder + QStringLiteral("users.key"));
}

void TestApp::ctrlAReachesImportPage()
{
    FillBatch(bsPhotos);
    ::MView *grid = FForm->frm_ImportEdit->MView;
    // Gives the two grid images the ids 0 and 1, to match the two photos that FillBatch() has put
    // in the batch.
    for (int id : {0, 1})
        grid->setImageID(grid->appendImage(), id);
    grid->deselectAll();
    FForm->show();
    FForm->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(FForm.get()));

    // Neither Ctrl+Shift+A nor a plain A may select anything.
    QTest::keyClick(FForm.get(), Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::keyClick(FForm.get(), Qt::Key_A);
    QCOMPARE(grid->selectedCount(), 0);
    // Ctrl+A works as a switch: it selects both images, and pressed again it clears the selection.
    QTest::keyClick(FForm.get(), Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(grid->selectedCount(), 2);
    QTest::keyClick(FForm.get(), Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(grid->selectedCount(), 0);
    // The watermark page borrows the same grid: Ctrl+A still reaches it.
    GoTo(TForm1::pgWTM);
    // Only a change is asked for here, so the check holds whatever selection the watermark page
    // starts with.
    const int before = grid->selectedCount();
    QTest::keyClick(FForm->frm_WTM, Qt::Key_A, Qt::ControlModifier);
    QVERIFY(grid->selectedCount() != before);
}

// The usual order: the watermark page had the grid before Save/Upload took it.
void TestApp::deleteOnSaveUploadAfterWatermark()
{
    FillBatch(bsPhotos);
    ::MView *grid = FForm->frm_ImportEdit->MView;
    for (int id : {0, 1})
        grid->setImageID(grid->appendImage(), id);
    FForm->show();
    QVERIFY(QTest::qWaitForWindowExposed(FForm.get()));
    GoTo(TForm1::pgWTM);
    GoTo(TForm1::pgSaveUpload);
    grid->addToSelection(1);
    grid->setFocus();
    QTest::keyClick(grid, Qt::Key_Delete);
    QCOMPARE(grid->imageCount(), 1);
    // The image must leave the batch as well as the grid, while photo 0 can still be found by its
    // number.
    QVERIFY(!FForm->Batch()->GetItem(1));
    QVERIFY(FForm->Batch()->GetItem(0));
}

void TestApp::everyLabelHotTracks()
{
    const QList<TMyLabel *> labels = FForm->findChildren<TMyLabel *>();
    QVERIFY(labels.contains(FForm->tab_Help));
    // Shows that the search also reaches into the error dialog, so the loop below really covers
    // the labels there.
    QVERIFY(labels.contains(ErrorDlg->BT_1));
    for (const TMyLabel *label : labels)
        QCOMPARE(label->HotTrackColor(), TColorToQColor(clHouseHotTrack));
    // The end form is created on demand and is not among the labels found above, so it is checked
    // separately.
    TEndForm endForm(FForm.get());
    for (const TMyLabel *link : {endForm.label_LinkGoto, endForm.label_LinkClose})
        QCOMPARE(link->HotTrackColor(), TColorToQColor(clHouseHotTrack));
}

void TestApp::windowLayout()
{
    QCOMPARE(FForm->windowTitle(), QStringLiteral("Ombrelle Pro (ver. 1.0)"));
    FForm->show();
    QVERIFY(QTest::qWaitForWindowExposed(FForm.get()));
    FForm->resize(700, 500);
    // The request for 700 by 500 is below the window's minimum, which therefore decides the size.
    QCOMPARE(FForm->size(), QSize(870, 640));
    FForm->resize(1100, 700);
    // Lets the layouts react to the new size before positions are read.
    QCoreApplication::processEvents();
    QCOMPARE(FForm->panel_FormHeader->height(), 64);
    QCOMPARE(FForm->frm_StatBar->height(), 16);
    QCOMPARE(FForm->img_AppLogo->geometry(), QRect(17, 12, 177, 34));
    // Both pictures come from the built-in resources: the umbrella's pink canopy.
    const QImage logo = FForm->img_AppLogo->pixmap().toImage();
    QCOMPARE(logo.size(), QSize(177, 34));
    QCOMPARE(logo.pixelColor(17, 10).rgb(), Pink().rgb());
    const QImage icon = FForm->windowIcon().pixmap(QSize(64, 64)).toImage();
    QCOMPARE(icon.size(), QSize(64, 64));
    QCOMPARE(icon.pixelColor(32, 20).rgb(), Pink().rgb());
    // The strip fills the bottom of the header: it starts at 59 and is 5 high, which gives the
    // header's 64. The account panel above it keeps to the right edge, 1100 - 208 = 892.
    QCOMPARE(FForm->shape_ActivePage->geometry(), QRect(0, 59, 1100, 5));
    QCOMPARE(FForm->panel_Flickr->geometry(), QRect(1100 - 208, 0, 208, 59));
    QCOMPARE(FForm->tab_SaveUpload->geometry(), QRect(275, 3, 103, 41));
}

void TestApp::watermarkToolsFitWithoutScrolling_data()
{
    QTest::addColumn<QSize>("windowSize");
    QTest::addColumn<int>("tab");
    QTest::addColumn<int>("tiledChoice"); // 0 none, 1 "Text", 2 "Image"

    // Two window sizes with four tool sets each give eight rows. The third tab appears twice,
    // because its tiled text and tiled image choices show different tools.
    const QList<QPair<QByteArray, QSize>> sizes = {{"usual size", QSize(952, 653)}, {"smallest size", QSize(870, 640)}};
    for (const auto &[name, size] : sizes) {
        QTest::newRow(name + ", text") << size << 0 << 0;
        QTest::newRow(name + ", image") << size << 1 << 0;
        QTest::newRow(name + ", tiled text") << size << 2 << 1;
        QTest::newRow(name + ", tiled image") << size << 2 << 2;
    }
}

// Every tool of a layer kind shows at once beside a preview with room for a
// photo, and the layer list keeps room for its rows.
void TestApp::watermarkToolsFitWithoutScrolling()
{
    QFETCH(QSize, windowSize);
    QFETCH(int, tab);
    QFETCH(int, tiledChoice);

    FForm->show();
    QVERIFY(QTest::qWaitForWindowExposed(FForm.get()));
    FForm->resize(windowSize);
    QCOMPARE(FForm->size(), windowSize);
    FillBatch(bsPhotos);
    GoTo(1);
    TFrame_WTM *page = FForm->frm_WTM;
    page->tab_WTMXClick(tab);
    if (tiledChoice == 1)
        page->label_TextTileSelClick();
    else if (tiledChoice == 2)
        page->label_ImageTileSelClick();

    const TWTMTools *tools = page->panel_Tools;
    QVERIFY(tools->scroll_Tools->isVisible());
    const QScrollBar *bar = tools->scroll_Tools->verticalScrollBar();
    // Showing and laying out the tools may take a few turns of the event loop, so this is tried
    // repeatedly. A maximum of 0 means there is nothing to scroll to.
    QTRY_VERIFY(!bar->isVisible() && bar->maximum() == 0);
    QVERIFY(tools->scroll_Tools->viewport()->height() >= tools->panel_ToolsBody->sizeHint().height());
    // Tabs 0 and 1 are measured by AlignSelector and the tiled tab by TB_Repeat. Both are widgets,
    // but the two branches need a common type, hence the cast.
    const QWidget *lowest = tab < 2 ? static_cast<QWidget *>(tools->AlignSelector) : tools->TB_Repeat;
    const QRect shown = tools->scroll_Tools->viewport()->rect();
    // The rectangle is converted to viewport coordinates and must fit in whole, so a tool cut off
    // at the edge fails.
    QVERIFY(shown.contains(QRect(lowest->mapTo(tools->scroll_Tools->viewport(), QPoint(0, 0)), lowest->size())));
    // Room for two rows of 24 pixels, so 48 in all.
    QVERIFY(page->panel_Layers->CLB_Layers->viewport()->height() >= 2 * 24);
    QVERIFY(page->panel_Layers->bt_WTMApply->isVisible());
    QVERIFY(page->PView1->width() >= 600 && page->PView1->height() >= 300);
}

void TestApp::batchesFolderEmptiedAtStartAndExit()
{
    const QString leftOver = AppDataFolder + QStringLiteral("batches/20200101_000000_/a.jpg");
    // The old window is destroyed before the file is written. Its exit empties the folder too, and
    // would otherwise hide whether the start does.
    FForm.reset();
    WriteFile(leftOver, "old");
    FForm = std::make_unique<TForm1>();
    QVERIFY(!QFile::exists(leftOver));

    const QString current = AppDataFolder + QStringLiteral("batches/20200102_000000_/b.jpg");
    WriteFile(current, "work");
    // Now the exit is tested: the file was written while this window was running. The batches
    // folder itself must stay.
    FForm.reset();
    QVERIFY(!QFile::exists(current));
    QVERIFY(QDir(AppDataFolder + QStringLiteral("batches")).exists());
    // The global pointer is reset together with the window, so it can be tested for null.
    QCOMPARE(ErrorDlg, nullptr);
}

void TestApp::statBarProgress_data()
{
    QTest::addColumn<int>("done");
    QTest::addColumn<int>("total");
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("count");
    // The bar runs from 0 to 1000, and the position is done * 1000 / total in whole numbers: 5 of
    // 8 gives 625, and 2 of 3 gives 666, not 667. A total of 0 must give 0 instead of a division
    // by zero.
    QTest::newRow("5 of 8") << 5 << 8 << 625 << QStringLiteral("5(8)");
    QTest::newRow("3 of 10") << 3 << 10 << 300 << QStringLiteral("3(10)");
    QTest::newRow("truncated, not rounded") << 2 << 3 << 666 << QStringLiteral("2(3)");
    QTest::newRow("all done") << 7 << 7 << 1000 << QStringLiteral("7(7)");
    QTest::newRow("nothing to do") << 0 << 0 << 0 << QStringLiteral("0(0)");
}

void TestApp::statBarProgress()
{
    QFETCH(int, done);
    QFETCH(int, total);
    QFETCH(int, position);
    QFETCH(QString, count);
    TFrame_StatBar *statBar = FForm->frm_StatBar;
    statBar->SetProcess(TFrame_StatBar::psWatermarking);
    statBar->ShowBar();
    QCOMPARE(statBar->label_ProcStat->Caption(), QStringLiteral("Watermarking"));
    QCOMPARE(statBar->PB1->value(), 0);
    statBar->SetProgress(done, total);
    QCOMPARE(statBar->PB1->value(), position);
    QCOMPARE(statBar->label_ExStat->Caption(), count);
    QCOMPARE(statBar->PB1->palette().color(QPalette::Highlight), Blue());
}

void TestApp::statBarNewProcessStopsHideTimer()
{
    TFrame_StatBar *statBar = FForm->frm_StatBar;
    statBar->SetProcess(TFrame_StatBar::psLoading);
    statBar->ShowBar();
    statBar->SetProgress(4, 4);
    // With true the bar does not hide at once but starts HideTimer, so a finished state stays
    // readable for a moment.
    statBar->HideBar(true);
    QVERIFY(statBar->HideTimer->isActive());

    // A new process has to stop the pending timer, or the bar would vanish while the process is
    // still running. Count and position of the previous one are cleared as well.
    statBar->SetProcess(TFrame_StatBar::psRotating);
    QVERIFY(!statBar->HideTimer->isActive());
    QCOMPARE(statBar->label_ExStat->Caption(), QString());
    QCOMPARE(statBar->PB1->value(), 0);
    QVERIFY(!statBar->panel_StatBarControlsHolder->isHidden());
}

void TestApp::statBarHides()
{
    TFrame_StatBar *statBar = FForm->frm_StatBar;
    // The window is never shown in this test, so isVisible() would be false throughout. isHidden()
    // reports the widget's own state, whatever its parents do.
    QVERIFY(statBar->panel_StatBarControlsHolder->isHidden());
    statBar->ShowBar();
    QVERIFY(!statBar->panel_StatBarControlsHolder->isHidden());
    statBar->HideBar(false);
    QVERIFY(statBar->panel_StatBarControlsHolder->isHidden());

    statBar->ShowBar();
    statBar->HideBar(true);
    QVERIFY(!statBar->panel_StatBarControlsHolder->isHidden());
    // The delayed hiding is awaited by polling, since the timer needs a running event loop.
    QTRY_VERIFY(statBar->panel_StatBarControlsHolder->isHidden());
}

void TestApp::errorDlgKinds_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("buttons"); // BT_1, BT_2, BT_3, bt_Cancel; empty: hidden
    QTest::addColumn<QString>("explanationStart");

    // The explanation is compared by its beginning only, so each row gives just enough text to
    // tell the kinds apart.
    QTest::newRow("1 upload failed") << 1 << "Ooooops... We have some problems!" << "Flickr uploading error occurred"
        << QStringList{"Try again", "Not now...", "", "Cancel"} << "Some of your photos may happen not to be uploaded.\n\nThis";
    QTest::newRow("2 file exists") << 2 << "Warning!" << "Being saved file already exists"
        << QStringList{"Yes", "No", "Yes to all", "Cancel"} << "This may be caused by following reasons:\n1. You have";
    QTest::newRow("3 cannot save") << 3 << "Ooooops... We have some problems!" << "File saving error"
        << QStringList{"Yes", "", "", "Cancel"} << "Would you like to continue with the other files?";
    QTest::newRow("4 layers not applied") << 4 << "Warning!" << "Watermark layers have not been applied to photos!"
        << QStringList{"Yes", "", "", "Cancel"} << "You have added watermark layers, but did not press \u201CApply\u201D button.\n\n";
    QTest::newRow("5 user change") << 5 << "Warning!" << "You're going to change a Flickr user"
        << QStringList{"Yes", "", "", "Cancel"} << "Changing Flickr account at this time will disable Replace feature.\nWould";
    // Kinds 6 and 7 leave nothing to decide: bt_Cancel is the only button and reads "OK".
    QTest::newRow("6 empty photostream") << 6 << "Warning!" << "Your Flickr photostream is empty"
        << QStringList{"", "", "", "OK"} << "You are about to upload some photos to your Flickr account.\nFor now";
    QTest::newRow("7 Flickr failed") << 7 << "Ooooops... We have some problems!" << "Flickr interaction error occurred"
        << QStringList{"", "", "", "OK"} << "Sorry, there is some critical problem talking to Flickr server";
}

void TestApp::errorDlgKinds()
{
    QFETCH(int, kind);
    QFETCH(QString, title);
    QFETCH(QString, message);
    QFETCH(QStringList, buttons);
    QFETCH(QString, explanationStart);

    // Start from the kind with every button, so hidden ones must be hidden again.
    ErrorDlg->SetKind(2);
    ErrorDlg->show();
    ErrorDlg->hide();

    QStringList seen;
    QString seenTitle, seenMessage, seenExpl;
    bool explVisible = false;
    // Everything is read while the dialog is up, because isVisible() is false for all its children
    // once it has closed.
    TDialogAnswer dialogAnswer(ErrorDlg, [&] {
        for (TMyLabel *button : {ErrorDlg->BT_1, ErrorDlg->BT_2, ErrorDlg->BT_3, ErrorDlg->bt_Cancel})
            seen << (button->isVisible() ? button->Caption() : QString());
        seenTitle = ErrorDlg->label_MsgTitle->Caption();
        seenMessage = ErrorDlg->label_Msg->Caption();
        seenExpl = ErrorDlg->label_Expl->Caption();
        explVisible = ErrorDlg->label_Expl->isVisible();
        ErrorDlg->close();
    });
    ErrorDlg->SetKind(kind);
    // Closing the dialog counts as Cancel, which is 5, even for the kinds where that button reads
    // "OK".
    QCOMPARE(ErrorDlg->exec(), 5);
    QVERIFY(dialogAnswer.Shown);
    QCOMPARE(seen, buttons);
    QCOMPARE(seenTitle, title);
    QCOMPARE(seenMessage, message);
    QVERIFY2(seenExpl.startsWith(explanationStart), qPrintable(seenExpl));
    // A backslash followed by n in the visible text would mean that a line break was left
    // unconverted.
    QVERIFY(!seenExpl.contains(QStringLiteral("\\n")));
    QVERIFY(explVisible);
}

void TestApp::errorDlgResults_data()
{
    QTest::addColumn<QString>("button"); // empty: closed without a button
    QTest::addColumn<int>("result");
    QTest::newRow("Yes") << "BT_1" << 1;
    QTest::newRow("No") << "BT_2" << 2;
    QTest::newRow("Yes to all") << "BT_3" << 3;
    QTest::newRow("Cancel") << "bt_Cancel" << 5;
    QTest::newRow("closed") << "" << 5;
    QTest::newRow("Escape") << "Escape" << 5;
}

void TestApp::errorDlgResults()
{
    QFETCH(QString, button);
    QFETCH(int, result);
    // Apart from the empty and "Escape" rows, the text is the button's object name, by which
    // findChild() looks it up.
    TDialogAnswer dialogAnswer(ErrorDlg, [&] {
        if (button.isEmpty())
            ErrorDlg->close();
        else if (button == QLatin1String("Escape"))
            QTest::keyClick(ErrorDlg, Qt::Key_Escape);
        else
            QTest::mouseClick(ErrorDlg->findChild<TMyLabel *>(button), Qt::LeftButton);
    });
    // Kind 2 shows all four buttons, so each row has its button to click.
    ErrorDlg->SetKind(2);
    QCOMPARE(ErrorDlg->exec(), result);
    QVERIFY(!dialogAnswer.Forced);
}

void TestApp::errorDlgDetailShownAsWritten_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("detail");
    QTest::newRow("file exists") << 2 << QStringLiteral("/photos/Tom & Jerry.jpg");
    QTest::newRow("two in a row, one at the end") << 3 << QStringLiteral("/R&&D/plans &");
}

void TestApp::errorDlgDetailShownAsWritten()
{
    QFETCH(int, kind);
    QFETCH(QString, detail);
    ErrorDlg->SetKind(kind);
    // Taken before Detail is set, so this is the bare message that the expected text below is
    // built from.
    const QString message = ErrorDlg->label_Msg->Caption();
    ErrorDlg->Detail = detail;
    QString caption;
    QFont font;
    TDialogAnswer dialogAnswer(ErrorDlg, [&] {
        caption = ErrorDlg->label_Msg->Caption();
        font = ErrorDlg->label_Msg->font();
        ErrorDlg->close();
    });
    ErrorDlg->exec();
    // The label draws its caption with mnemonics; what it draws must be
    // the message and the detail exactly as written.
    const QFontMetrics metrics(font);
    // With TextShowMnemonic a single & is a shortcut mark and is not drawn, while && is drawn as
    // one. "Tom & Jerry" must therefore stand in the caption as "Tom && Jerry", or the drawn text
    // comes out narrower than the written one and the sizes differ.
    const QRect drawn = metrics.boundingRect(QRect(0, 0, 4000, 100), Qt::TextShowMnemonic, caption);
    const QRect written = metrics.boundingRect(QRect(0, 0, 4000, 100), 0, message + QStringLiteral(": ") + detail);
    QCOMPARE(drawn.size(), written.size());
}

void TestApp::errorDlgDetailAppendedOnce()
{
    QString first, second, afterNewKind;
    bool toggle = false;
    auto answer = [&] {
        (toggle ? second : first) = ErrorDlg->label_Msg->Caption();
        ErrorDlg->close();
    };
    ErrorDlg->SetKind(2);
    // Detail has to be set after SetKind(), which clears it, as the second half of this test
    // checks.
    ErrorDlg->Detail = QStringLiteral("/photos/IMG_0001.jpg");
    {
        TDialogAnswer dialogAnswer(ErrorDlg, answer);
        ErrorDlg->exec();
    }
    toggle = true;
    {
        // Runs the same dialog again without a new SetKind(): the detail must not be added to a
        // caption that already holds it.
        TDialogAnswer dialogAnswer(ErrorDlg, answer);
        ErrorDlg->exec();
    }
    QCOMPARE(first, QStringLiteral("Being saved file already exists: /photos/IMG_0001.jpg"));
    QCOMPARE(second, first);

    ErrorDlg->SetKind(2);
    QVERIFY(ErrorDlg->Detail.isEmpty());
    TDialogAnswer dialogAnswer(ErrorDlg, [&] {
        afterNewKind = ErrorDlg->label_Msg->Caption();
        ErrorDlg->close();
    });
    ErrorDlg->exec();
    QCOMPARE(afterNewKind, QStringLiteral("Being saved file already exists"));
}

void TestApp::errorDlgCentredOnWindowEveryTime()
{
    FForm->show();
    QVERIFY(QTest::qWaitForWindowExposed(FForm.get()));
    // The window moves between rounds, so a dialog that kept the place of its first showing would
    // fail in the second.
    for (const QPoint &place : {QPoint(40, 30), QPoint(300, 160), QPoint(120, 220)}) {
        FForm->move(place);
        QPoint shownCentre;
        ErrorDlg->SetKind(7);
        TDialogAnswer dialogAnswer(ErrorDlg, [&] {
            shownCentre = ErrorDlg->geometry().center();
            ErrorDlg->close();
        });
        ErrorDlg->exec();
        QVERIFY(dialogAnswer.Shown);
        // The distance is the sum of both offsets. Two pixels are allowed because the centre of an
        // even size is rounded.
        QVERIFY2((shownCentre - FForm->geometry().center()).manhattanLength() <= 2,
                 qPrintable(QStringLiteral("dialog centre %1,%2 with the window at %3,%4")
                                .arg(shownCentre.x()).arg(shownCentre.y()).arg(place.x()).arg(place.y())));
    }
}

void TestApp::errorDlgKind4AfterKind2HidesButtons()
{
    QList<bool> kind2, kind4;
    // One lambda serves both rounds; moving this pointer decides which list it fills.
    QList<bool> *target = &kind2;
    auto answer = [&] {
        for (TMyLabel *button : {ErrorDlg->BT_1, ErrorDlg->BT_2, ErrorDlg->BT_3, ErrorDlg->bt_Cancel})
            target->append(button->isVisible());
        // Yes is visible for both kinds, so either round ends with 1.
        QTest::mouseClick(ErrorDlg->BT_1, Qt::LeftButton);
    };
    ErrorDlg->SetKind(2);
    {
        TDialogAnswer dialogAnswer(ErrorDlg, answer);
        QCOMPARE(ErrorDlg->exec(), 1);
    }
    target = &kind4;
    ErrorDlg->SetKind(4);
    TDialogAnswer dialogAnswer(ErrorDlg, answer);
    QCOMPARE(ErrorDlg->exec(), 1);
    QCOMPARE(kind2, (QList<bool>{true, true, true, true}));
    QCOMPARE(kind4, (QList<bool>{true, false, false, true}));
}

void TestApp::errorDlgGrowsForLongDetail_data()
{
    QTest::addColumn<QString>("detail");
    QTest::addColumn<bool>("grows");
    QTest::newRow("short file name") << "IMG_0001.jpg" << false;
    // Repeating the folder part three times makes a path that cannot fit on the lines the message
    // normally has.
    QTest::newRow("long path") << QStringLiteral("/home/someone/Pictures/Holiday by the sea/"
                                                 "Second week with the whole family/").repeated(3)
                                      + QStringLiteral("IMG_0001.jpg") << true;
}

// A long file name must never push the explanation under the buttons.
void TestApp::errorDlgGrowsForLongDetail()
{
    QFETCH(QString, detail);
    QFETCH(bool, grows);
    QSize size;
    QRect msg, expl, yes;
    TDialogAnswer dialogAnswer(ErrorDlg, [&] {
        size = ErrorDlg->size();
        msg = ErrorDlg->label_Msg->geometry();
        expl = ErrorDlg->label_Expl->geometry();
        yes = ErrorDlg->BT_1->geometry();
        ErrorDlg->close();
    });
    ErrorDlg->SetKind(2);
    ErrorDlg->Detail = detail;
    ErrorDlg->exec();

    QCOMPARE(size.width(), 435);
    // 252 is the dialog's normal height, with the buttons starting at 207. A long detail may move
    // both down, but the 45 pixels between button top and dialog bottom must stay.
    QCOMPARE(size.height() > 252, grows);
    if (!grows)
        QCOMPARE(yes.top(), 207);
    QCOMPARE(size.height() - yes.top(), 252 - 207);
    QVERIFY(msg.bottom() < yes.top());
    // QRect::bottom() is the last row inside the rectangle, so + 1 means that the explanation
    // starts right below the message, without gap or overlap.
    QCOMPARE(expl.top(), msg.bottom() + 1);

    // The next short message gives the dialog its own size back.
    TDialogAnswer again(ErrorDlg, [&] {
        // The first TDialogAnswer is still alive, but its Shown is already set, so it does not run
        // its lambda again and overwrite the geometry or close this dialog.
        size = ErrorDlg->size();
        ErrorDlg->close();
    });
    ErrorDlg->SetKind(6);
    ErrorDlg->exec();
    QCOMPARE(size, QSize(435, 252));
}

void TestApp::errorDlgSuspendsWaitCursor()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Starts as a shape that neither check expects, so an answer that never ran cannot pass.
    Qt::CursorShape whileShown = Qt::BlankCursor;
    TDialogAnswer dialogAnswer(ErrorDlg, [&] {
        whileShown = QApplication::overrideCursor()->shape();
        QTest::mouseClick(ErrorDlg->bt_Cancel, Qt::LeftButton);
    });
    ErrorDlg->SetKind(3);
    ErrorDlg->exec();
    // overrideCursor() is null once no override is left, so it is tested before its shape is read.
    const Qt::CursorShape after = QApplication::overrideCursor() ? QApplication::overrideCursor()->shape()
                                                                 : Qt::BlankCursor;
    // Restored before the comparisons: a failing QCOMPARE returns at once and would leave the wait
    // cursor on for the tests that follow.
    QApplication::restoreOverrideCursor();
    QCOMPARE(whileShown, Qt::ArrowCursor);
    QCOMPARE(after, Qt::WaitCursor);
    QCOMPARE(QApplication::overrideCursor(), nullptr);
}

void TestApp::endFormModes_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("gotoText");
    QTest::addColumn<QString>("backText");
    QTest::newRow("after saving") << 0 << "Saving process complete!"
        << "Now you can continue saving/uploading files or start over new images."
        << "Goto saved images containing folder" << "Upload images to Flickr or save more images";
    QTest::newRow("after uploading") << 1 << "Upload process complete!"
        << "Now you can goto your Flickr account, continue saving/uploading files \nor start over new images."
        << "Goto my Flickr account" << "Save images to disk or upload more images";
}

void TestApp::endFormModes()
{
    QFETCH(int, mode);
    QFETCH(QString, title);
    QFETCH(QString, description);
    QFETCH(QString, gotoText);
    QFETCH(QString, backText);
    TEndForm endForm(FForm.get());
    endForm.SetMode(mode);
    QCOMPARE(endForm.label_MsgTitle->Caption(), title);
    QCOMPARE(endForm.label_AddDescr->Caption(), description);
    QCOMPARE(endForm.label_LinkGoto->Caption(), gotoText);
    QCOMPARE(endForm.label_LinkBack->Caption(), backText);
    QCOMPARE(endForm.label_LinkNewBatch->Caption(), QStringLiteral("Start with new batch"));
    QCOMPARE(endForm.label_LinkClose->Caption(), QStringLiteral("Close Application"));
    QCOMPARE(endForm.size(), QSize(483, 261));
}

void TestApp::endFormResults_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("link");
    QTest::addColumn<int>("result");
    // The three links give the same results in both modes, so the rows are made in a loop and
    // differ by a suffix in their names.
    for (int mode : {0, 1}) {
        const QByteArray suffix = mode ? " (upload)" : " (save)";
        QTest::newRow("back" + suffix) << mode << "label_LinkBack" << 2;
        QTest::newRow("new batch" + suffix) << mode << "label_LinkNewBatch" << 3;
        QTest::newRow("close application" + suffix) << mode << "label_LinkClose" << 4;
    }
}

void TestApp::endFormResults()
{
    QFETCH(int, mode);
    QFETCH(QString, link);
    QFETCH(int, result);
    TEndForm endForm(FForm.get());
    endForm.SetMode(mode);
    TDialogAnswer dialogAnswer(&endForm, [&] {
        QTest::mouseClick(endForm.findChild<TMyLabel *>(link), Qt::LeftButton);
    });
    QCOMPARE(endForm.exec(), result);
    QVERIFY(!dialogAnswer.Forced);
}

void TestApp::endFormGotoOpensTargetAndStays_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QUrl>("opened");
    // A saved folder is given as a plain path and must be opened as a file URL, while a web
    // address must be passed on as it is, query included.
    QTest::newRow("saved folder in the file manager") << 0 << "/home/someone/Pictures/out"
        << QUrl::fromLocalFile(QStringLiteral("/home/someone/Pictures/out"));
    QTest::newRow("Flickr page in the browser") << 1 << "https://www.flickr.com/tools/uploader_edit.gne?ids=1,2"
        << QUrl(QStringLiteral("https://www.flickr.com/tools/uploader_edit.gne?ids=1,2"));
}

void TestApp::endFormGotoOpensTargetAndStays()
{
    QFETCH(int, mode);
    QFETCH(QString, target);
    QFETCH(QUrl, opened);
    TUrlCatcher catcher({QStringLiteral("file"), QStringLiteral("https")});
    TEndForm endForm(FForm.get());
    endForm.SetMode(mode);
    endForm.Target = target;
    bool stayedOpen = false;
    TDialogAnswer dialogAnswer(&endForm, [&] {
        QTest::mouseClick(endForm.label_LinkGoto, Qt::LeftButton);
        // Read right after the click, before the other link closes the form, to show that Goto
        // alone does not end it.
        stayedOpen = endForm.isVisible();
        QTest::mouseClick(endForm.label_LinkClose, Qt::LeftButton);
    });
    QCOMPARE(endForm.exec(), 4);
    QVERIFY(stayedOpen);
    QCOMPARE(catcher.Opened, QList<QUrl>{opened});
}

std::unique_ptr<TFrame_Help> TestApp::ShownHelp()
{
    auto help = std::make_unique<TFrame_Help>(nullptr);
    // A new help frame is hidden and disabled, as helpFileWrittenAtEveryStart() checks, and a
    // disabled widget would ignore the clicks and keys of these tests.
    help->setEnabled(true);
    help->resize(800, 500);
    help->show();
    // The caller gets a null pointer if the frame never appears, and has to test for it before
    // use.
    if (!QTest::qWaitForWindowExposed(help.get()))
        return nullptr;
    return help;
}

void TestApp::helpFileWrittenAtEveryStart()
{
    const QString helpFile = AppDataFolder + QStringLiteral("index.htm");
    QFile resource(QStringLiteral(":/html/INDEX_HTM"));
    QVERIFY(resource.open(QIODevice::ReadOnly));
    const QByteArray original = resource.readAll();
    QVERIFY(original.contains("deployment.ini"));

    // Puts an outdated file in place, so the comparison passes only if the constructor overwrites
    // an existing one.
    WriteFile(helpFile, "<html><body>stale</body></html>");
    TFrame_Help help(nullptr);
    QCOMPARE(ReadFile(helpFile), original);
    QCOMPARE(help.WB->source(), QUrl::fromLocalFile(helpFile));
    QVERIFY(help.WB->toPlainText().contains(QStringLiteral("Ombrelle Pro Help")));
    QVERIFY(help.isHidden());
    QVERIFY(!help.isEnabled());
}

void TestApp::helpResourceErrors()
{
    QTextBrowser browser;
    QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                             TFrame_Help::ShowResourceHtml(&browser, QStringLiteral("missing_htm")));

    // Names are matched without regard to case; the file is named after the call.
    TFrame_Help::ShowResourceHtml(&browser, QStringLiteral("INDEX_HTM"));
    // The underscore before the extension becomes a dot, and the letters keep the case of the
    // call: INDEX_HTM gives INDEX.HTM.
    QCOMPARE(browser.source(), QUrl::fromLocalFile(AppDataFolder + QStringLiteral("INDEX.HTM")));
    QFile::remove(AppDataFolder + QStringLiteral("INDEX.HTM"));

    // A data folder that is a file cannot take the help file.
    const QString saved = AppDataFolder;
    const QString blocker = AppDataFolder + QStringLiteral("not-a-folder");
    // With a plain file in the way, the path not-a-folder/index.htm cannot be created.
    WriteFile(blocker, "x");
    AppDataFolder = blocker + QLatin1Char('/');
    bool named = false;
    try {
        TFrame_Help::ShowResourceHtml(&browser, QStringLiteral("index_htm"));
    } catch (const std::runtime_error &error) {
        named = QString::fromStdString(error.what()).contains(QStringLiteral("not-a-folder"));
    }
    // AppDataFolder is global, so it is put back before anything is checked. The outcome is kept
    // in "named" because an early return from a failed check would leave later tests with the
    // wrong folder.
    AppDataFolder = saved;
    QFile::remove(blocker);
    QVERIFY(named);
}

void TestApp::helpHasNoContextMenu()
{
    auto help = ShownHelp();
    QVERIFY(help);
    bool menuShown = false;
    // Should a menu open, close it from the loop it runs in and remember it.
    QTimer closer;
    connect(&closer, &QTimer::timeout, [&] {
        if (QWidget *popup = QApplication::activePopupWidget()) {
            menuShown = true;
            popup->close();
        }
    });
    closer.start(10);
    const QPoint pos(40, 40);
    // Sent straight to the viewport, where a real right click would arrive.
    QContextMenuEvent event(QContextMenuEvent::Mouse, pos, help->WB->viewport()->mapToGlobal(pos));
    QApplication::sendEvent(help->WB->viewport(), &event);
    // Gives the 10 ms timer several chances to notice a menu that opened late.
    QTest::qWait(50);
    QVERIFY(!menuShown);
}

void TestApp::helpIgnoresF5()
{
    auto help = ShownHelp();
    QVERIFY(help);
    const QString before = help->WB->toPlainText();
    // Changed on disk before F5 is pressed, so a reload would show other text and be noticed.
    WriteFile(AppDataFolder + QStringLiteral("index.htm"), "<html><body>changed</body></html>");
    TKeySpy spy;
    // The spy sits on the frame around the browser, so it sees only keys that the browser passes
    // up to its parent.
    help->installEventFilter(&spy);
    help->WB->setFocus();

    QTest::keyClick(help->WB, Qt::Key_F5);
    // The viewport is a widget of its own and can get the key directly, so both ways are tried.
    QTest::keyClick(help->WB->viewport(), Qt::Key_F5);
    QCOMPARE(help->WB->toPlainText(), before);
    // Swallowed in the browser: the key never travels on to the page.
    QVERIFY(!spy.Pressed.contains(Qt::Key_F5));
    // Other keys still travel as usual.
    QTest::keyClick(help->WB, Qt::Key_F6);
    // Also proves that the spy works; otherwise the missing F5 above would say nothing.
    QVERIFY(spy.Pressed.contains(Qt::Key_F6));
}

void TestApp::helpWebLinkOpensOutside()
{
    auto help = ShownHelp();
    QVERIFY(help);
    TUrlCatcher catcher({QStringLiteral("https"), QStringLiteral("http")});
    const QUrl source = help->WB->source();
    const QString text = help->WB->toPlainText();

    const QString href = QStringLiteral("https://www.gnu.org/licenses/");
    const QPoint point = LinkPoint(help->WB, href);
    QVERIFY(point.x() >= 0);
    QTest::mouseClick(help->WB->viewport(), Qt::LeftButton, {}, point);

    QCOMPARE(catcher.Opened, QList<QUrl>{QUrl(href)});
    // Same source and same text: the browser must not have followed the link itself as well.
    QCOMPARE(help->WB->source(), source);
    QCOMPARE(help->WB->toPlainText(), text);
}

void TestApp::helpAnchorStaysInside()
{
    auto help = ShownHelp();
    QVERIFY(help);
    // The help page is a local file, so an anchor wrongly handed outside would arrive with the
    // "file" scheme.
    TUrlCatcher catcher({QStringLiteral("https"), QStringLiteral("http"), QStringLiteral("file")});
    const QUrl source = help->WB->source();

    help->WB->verticalScrollBar()->setValue(0);
    const QPoint point = LinkPoint(help->WB, QStringLiteral("#licence"));
    QVERIFY(point.x() >= 0);
    // LinkPoint() scrolls if it has to. The position must still be 0 here, so that the scrolling
    // found at the end can only come from the click.
    QCOMPARE(help->WB->verticalScrollBar()->value(), 0);
    QTest::mouseClick(help->WB->viewport(), Qt::LeftButton, {}, point);

    QVERIFY(catcher.Opened.isEmpty());
    QCOMPARE(help->WB->source(), source);
    QVERIFY(help->WB->verticalScrollBar()->value() > 0);
}

OMBRELLE_TEST_MAIN(TestApp, QApplication)
#include "tst_app.moc"
