/*
 * Drives a real TFrame_ImportEdit page, hosted by TPageHost, against a simulated Flickr account,
 * from listing through marking to import. Each test gets a new TFlickr and page from init, lists
 * the account through menu_fromFlickrClick, and then works the page by mouse clicks and by calling
 * its button handlers. FPage->ImportState tells the stage: 0 with nothing loaded, 2 while the
 * listing is shown, 4 once photos are imported. Listing and import finish inside the handler that
 * starts them, whereas thumbnails arrive later, so most checks follow WaitForThumbnails. Outcomes
 * are read from the grid and labels, from the TBatch items and their files, and from the
 * simulator's log and counters.
 */
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImageReader>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

#include "account/frm_flickr.h"
#include "batch/batch.h"
#include "batch/omconfig.h"
#include "common/dialogscript.h"
#include "common/pagehost.h"
#include "common/privateruntime.h"
#include "common/simaccounts.h"
#include "common/simprocess.h"
#include "common/testmain.h"
#include "controls/mylabel.h"
#include "controls/mypanel.h"
#include "flickr/dflickr.h"
#include "kit/errdlg.h"
#include "kit/flickr_progressdlg.h"
#include "kit/frm_statbar.h"
#include "pages/importedit/flickrbrowser.h"
#include "pages/importedit/flickrimporter.h"
#include "pages/importedit/frm_importedit.h"
#include "widgets/mview.h"

namespace {

// tests/data/flickr/import-listing.json: 3 sets, then 45 photos in no set
// (7001-7045; 7044 is a video).
constexpr int SetCount = 3;
const QString VideoId = QStringLiteral("7044");

} // namespace

// The Import/Edit page browsing and importing the simulator's account with
// a real grid: what the user sees and what reaches Flickr, read from the
// simulator's request log.
class TestFlickrBrowsing : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void pagesOfTwentyWithPaging();
    void setPageAndUpWithoutRefetching();
    void marksStayAcrossPagesAndAreCounted();
    void selectAllLeavesSetsUnselected();
    void importsMarkedPhotosAndSkipsVideo();
    void cancelledImportFetchesStoppedThumbnailsAgain();
    void cancelDuringSecondDownloadKeepsListing();
    void cancelEndsWaitForBusyFlickr();
    void lateThumbnailNeverOverwritesPhoto();
    void listingWithoutPhotosResetsPage_data();
    void listingWithoutPhotosResetsPage();

private:
    void StartBrowsing();
    void WaitForThumbnails();
    void CtrlClick(int index);
    int CellOf(const QString &flickrId) const;
    // Goes from a cell position to the batch entry through the grid's image id. The two numbers
    // differ: cells start again at 0 on every page, while the batch keeps the entries of the pages
    // loaded before.
    TBatchItem *ItemOf(int index) const { return FHost.Batch->GetItem(FGrid->imageID(index)); }
    QStringList BatchFiles() const;

    // FRuntime and Sim serve the whole run. The page, the host's contents and FFlickr are built
    // anew by init and taken down by cleanup; FPage and FGrid are plain pointers that init sets
    // again for each test.
    TPrivateRuntime FRuntime;
    TSimProcess Sim;
    TPageHost FHost;
    std::unique_ptr<TFlickr> FFlickr;
    TFrame_ImportEdit *FPage = nullptr;
    MView *FGrid = nullptr;
};

void TestFlickrBrowsing::initTestCase()
{
    // A failed check here makes Qt Test skip all the test functions, so none of them runs without
    // the simulator.
    QVERIFY(FRuntime.IsValid());
    QVERIFY(Sim.Start(QStringLiteral("import-listing.json")));
}

void TestFlickrBrowsing::init()
{
    // The simulator is shared by all tests, so what the previous one left in it has to go before
    // this one counts requests.
    Sim.Reset();
    FFlickr = std::make_unique<TFlickr>(ApiKey, Secret, Sim.Hosts);
    QVERIFY(FFlickr->CheckToken(WriteToken, QStringLiteral("write"), WriteTokenSecret));
    // Both flags live outside this class and would carry over from the test before. They are set
    // before the page is built, and the last check of init relies on them: the Flickr menu has to
    // be enabled.
    FlickrLoggedIn = true;
    FlickrBusy = false;
    QVERIFY(FHost.SetUp(QSize(952, 640)));
    FPage = FHost.AddPage<TFrame_ImportEdit>(620);
    // The page gets a bare pointer and does not own the TFlickr, so FFlickr must stay alive until
    // the page is gone.
    FPage->SetFlickr(FFlickr.get());
    FGrid = FPage->MView;
    QVERIFY(FHost.Show());
    QVERIFY(FPage->menu_fromFlickr->isEnabled());
}

void TestFlickrBrowsing::cleanup()
{
    // The order matters: running thumbnail downloads end first, then the page is torn down, and
    // only then is the TFlickr that it points to destroyed.
    WaitForThumbnails();
    FHost.TearDown();
    FFlickr.reset();
    FlickrLoggedIn = false;
}

// ImportState is compared straight after the click, which works because the handler returns with
// the listing already loaded. Only the thumbnails are still on their way then.
void TestFlickrBrowsing::StartBrowsing()
{
    FPage->menu_fromFlickrClick();
    QCOMPARE(FPage->ImportState, 2);
    WaitForThumbnails();
}

// Thumbnail downloads of the page on screen have all ended.
void TestFlickrBrowsing::WaitForThumbnails()
{
    // Without a page or a browser there is nothing to wait for. With nothing queued, 0 >= 0 holds
    // at once. A timeout ends only this helper: the test is marked failed, but its caller goes on.
    TFlickrBrowser *browser = FPage ? FPage->Browser() : nullptr;
    if (browser)
        QTRY_VERIFY_WITH_TIMEOUT(browser->ThumbsDone >= browser->ThumbsQueued, 20000);
}

// Toggles the mark of a cell, where a plain click on a set would open it. Scrolling comes first
// because the cell may lie outside the viewport; the cell's rectangle is in grid coordinates, so
// the scroll offset reached by then is subtracted to get the point in the viewport.
void TestFlickrBrowsing::CtrlClick(int index)
{
    FGrid->scrollIntoView(index);
    QTest::mouseClick(FGrid->viewport(), Qt::LeftButton, Qt::ControlModifier,
                      FGrid->cellContentRect(index).center() - FGrid->scrollOffset());
}

// Searches only the page on screen. The result is -1 for a photo on another page, so callers that
// hand it straight to ItemOf or CtrlClick must have that photo's page open.
int TestFlickrBrowsing::CellOf(const QString &flickrId) const
{
    for (int index = 0; index < FGrid->imageCount(); ++index)
        if (ItemOf(index)->FlickrInfo.FlickrId == flickrId)
            return index;
    return -1;
}

// Gives bare file names, sorted. Batch->Path ends with its separator, so callers can put it
// directly in front of a name.
QStringList TestFlickrBrowsing::BatchFiles() const
{
    return QDir(FHost.Batch->Path).entryList(QDir::Files, QDir::Name);
}

// The 45 photos make pages of 20, 20 and 5. Sets appear on the first page only, ahead of the
// photos, so the grid holds 23, 20 and 5 cells.
void TestFlickrBrowsing::pagesOfTwentyWithPaging()
{
    StartBrowsing();
    QCOMPARE(FGrid->imageCount(), SetCount + 20);
    for (int index = 0; index < SetCount; ++index) {
        QVERIFY(!FGrid->infoText(index).isEmpty());
        QCOMPARE(FGrid->bottomText(index), ItemOf(index)->FlickrInfo.Title);
    }
    // Info text marks a set, so the first cell after the sets must have none. That cell is photo
    // 7001.
    QVERIFY(FGrid->infoText(SetCount).isEmpty());
    QCOMPARE(ItemOf(SetCount)->FlickrInfo.FlickrId, QStringLiteral("7001"));
    QCOMPARE(FGrid->selectedCount(), 0);
    QVERIFY(!FPage->bt_Prev->isEnabled());
    QVERIFY(FPage->bt_Next->isEnabled());
    QVERIFY(!FPage->bt_Up->isEnabled());
    QVERIFY(!FPage->menu_fromComputer->isEnabled() && !FPage->menu_fromFlickr->isEnabled());
    // The thumbnails replaced the placeholder.
    QTRY_COMPARE(FGrid->originalSize(SetCount).isEmpty(), false);

    // One row for each press of Next. The first page ended with 7020, so the second starts at 7021
    // and the third at 7041, where Next has nowhere left to go.
    const struct
    {
        int cells;
        QString first;
        bool prev;
        bool next;
    } expected[] = {{20, QStringLiteral("7021"), true, true}, {5, QStringLiteral("7041"), true, false}};
    for (const auto &page : expected) {
        FPage->bt_NextClick();
        WaitForThumbnails();
        QCOMPARE(FGrid->imageCount(), page.cells);
        QCOMPARE(ItemOf(0)->FlickrInfo.FlickrId, page.first);
        QCOMPARE(FPage->bt_Prev->isEnabled(), page.prev);
        QCOMPARE(FPage->bt_Next->isEnabled(), page.next);
    }
    // The video of the last page is known from the listing.
    QVERIFY(ItemOf(CellOf(VideoId))->FlickrInfo.IsVideo);
    // The neighbour of the video is checked as well, so a listing that flagged every entry as a
    // video would fail.
    QVERIFY(!ItemOf(CellOf(QStringLiteral("7043")))->FlickrInfo.IsVideo);

    // Going back rebuilds the grid from the batch: nothing is asked again.
    Sim.Reset();
    // Two steps back lead from the third page to the first.
    FPage->bt_PrevClick();
    FPage->bt_PrevClick();
    WaitForThumbnails();
    QCOMPARE(FGrid->imageCount(), SetCount + 20);
    QVERIFY(!FPage->bt_Prev->isEnabled());
    QCOMPARE(Sim.Log().size(), 0);
}

// Opens a set from the top level and comes back, with one photo marked beforehand, to see that
// neither the mark nor the listing is lost.
void TestFlickrBrowsing::setPageAndUpWithoutRefetching()
{
    StartBrowsing();
    CtrlClick(SetCount + 2);
    // Cleared after the listing, so that the log holds only what opening the set asks for. The
    // look at its first entry below depends on this.
    Sim.Reset();
    // A plain click opens the set; the mark made before stays.
    const QPoint setCell = FGrid->cellContentRect(0).center() - FGrid->scrollOffset();
    QTest::mouseClick(FGrid->viewport(), Qt::LeftButton, {}, setCell);
    // Polled rather than compared at once, so it does not matter whether the set opens during the
    // click or a little after it.
    QTRY_COMPARE(FPage->label_FilesAndSets->Caption(), QStringLiteral("Set: Góry"));
    WaitForThumbnails();
    QCOMPARE(FGrid->imageCount(), 3);
    QCOMPARE(ItemOf(0)->FlickrInfo.SetTitle, QStringLiteral("Góry"));
    QVERIFY(FPage->bt_Up->isEnabled());
    QVERIFY(!FPage->bt_Prev->isEnabled() && !FPage->bt_Next->isEnabled());
    // The marked photo is not among the cells on screen, yet it counts: the label goes by the
    // marks in the batch, not by the grid's own selection.
    QCOMPARE(FPage->label_ImgSelAmount->Caption(), QStringLiteral("Images selected: 1"));
    QCOMPARE(Sim.Calls(QStringLiteral("flickr.photosets.getPhotos")), 1);
    QCOMPARE(Sim.Log()[0][QStringLiteral("params")][QStringLiteral("extras")].toString(), QStringLiteral("media"));

    Sim.Reset();
    FPage->bt_UpClick();
    WaitForThumbnails();
    QCOMPARE(FPage->label_FilesAndSets->Caption(), QStringLiteral("Your sets and photos"));
    QCOMPARE(FGrid->imageCount(), SetCount + 20);
    QVERIFY(!FPage->bt_Up->isEnabled());
    // The mark was set on cell 3 + 2 = 5, and the rebuilt grid has to take it over from the batch
    // entry.
    QCOMPARE(FGrid->selectedIndexes(), QList<int>{SetCount + 2});
    // Neither the sets nor the photos were asked for again, and the
    // thumbnails came from the batch folder.
    QCOMPARE(Sim.Log().size(), 0);
}

// Marks live in the batch entries, while the grid knows only the selection of the page it shows.
// The test follows both: 2 marks on page one and 3 on page two make 5, and one taken back leaves
// 4.
void TestFlickrBrowsing::marksStayAcrossPagesAndAreCounted()
{
    StartBrowsing();
    QVERIFY(!FPage->bt_BeginImport->isEnabled());
    CtrlClick(SetCount + 1);
    CtrlClick(SetCount + 4);
    QCOMPARE(FPage->label_ImgSelAmount->Caption(), QStringLiteral("Images selected: 2"));
    FPage->bt_NextClick();
    WaitForThumbnails();
    // A new page starts with no selection of its own, although two marks exist in the batch.
    QCOMPARE(FGrid->selectedCount(), 0);
    for (int index : {0, 5, 19})
        CtrlClick(index);
    QCOMPARE(FPage->label_ImgSelAmount->Caption(), QStringLiteral("Images selected: 5"));
    QVERIFY(FPage->bt_BeginImport->isEnabled());
    // A mark taken back counts down.
    CtrlClick(5);
    QCOMPARE(FPage->label_ImgSelAmount->Caption(), QStringLiteral("Images selected: 4"));

    FPage->bt_PrevClick();
    WaitForThumbnails();
    // Only the two marks of this page show in the grid; the label and SelectedCount still include
    // the two on page two.
    QCOMPARE(FGrid->selectedIndexes(), (QList<int>{SetCount + 1, SetCount + 4}));
    QCOMPARE(FPage->label_ImgSelAmount->Caption(), QStringLiteral("Images selected: 4"));
    QCOMPARE(FHost.Batch->SelectedCount(), 4);
}

// One handler serves both directions, and the button's caption tells which comes next. Select All
// marks the 20 photos of the page, which with the mark on page two makes 21; Deselect takes back
// those 20 and leaves 1.
void TestFlickrBrowsing::selectAllLeavesSetsUnselected()
{
    StartBrowsing();
    FPage->bt_NextClick();
    WaitForThumbnails();
    CtrlClick(2); // a mark on page 2 stays through Select All and Deselect on page 1
    FPage->bt_PrevClick();
    WaitForThumbnails();

    FPage->bt_SelectAllClick();
    QCOMPARE(FPage->bt_SelectAll->Caption(), QStringLiteral("Deselect"));
    for (int index = 0; index < FGrid->imageCount(); ++index) {
        const bool isSet = index < SetCount;
        QCOMPARE(FGrid->isSelected(index), !isSet);
        // The batch entry is checked beside the grid, since the import count is taken from the
        // entries and a set marked there would be counted.
        QCOMPARE(ItemOf(index)->Selected, !isSet);
    }
    QCOMPARE(FPage->label_ImgSelAmount->Caption(), QStringLiteral("Images selected: 21"));

    FPage->bt_SelectAllClick();
    QCOMPARE(FGrid->selectedCount(), 0);
    QCOMPARE(FPage->bt_SelectAll->Caption(), QStringLiteral("Select All"));
    QCOMPARE(FPage->label_ImgSelAmount->Caption(), QStringLiteral("Images selected: 1"));
}

// Marks photos 7001 to 7005 on the first page and the video on the third, so 6 entries are marked
// and 5 can be imported.
void TestFlickrBrowsing::importsMarkedPhotosAndSkipsVideo()
{
    StartBrowsing();
    for (int k = 0; k < 5; ++k)
        CtrlClick(SetCount + k);
    FPage->bt_NextClick();
    FPage->bt_NextClick();
    WaitForThumbnails();
    CtrlClick(CellOf(VideoId));
    QCOMPARE(FPage->label_ImgSelAmount->Caption(), QStringLiteral("Images selected: 6"));

    // Has to exist before the import starts, because the report comes up while bt_BeginImportClick
    // is still running.
    TDialogScript script({1});
    FPage->bt_BeginImportClick();
    QCOMPARE(FPage->ImportState, 4);
    QVERIFY(!FHost.Batch->Browsing);
    QVERIFY(FHost.Batch->FromFlickr);
    QCOMPARE(FPage->label_FilesAndSets->Caption(), QStringLiteral("Your imported photos"));
    QVERIFY(!FPage->menu_fromComputer->isEnabled() && !FPage->menu_fromFlickr->isEnabled());
    QVERIFY(FPage->Importer()->ProgressDlg == nullptr);
    // The end report says the video was left out.
    QCOMPARE(script.Shown.size(), 1);
    QVERIFY2(script.Shown.first().startsWith(QStringLiteral("ImportReportBox:5 of 6 marked photos")),
             qPrintable(script.Shown.first()));
    QVERIFY2(script.Shown.first().contains(QStringLiteral("1 video was skipped")), qPrintable(script.Shown.first()));

    // The batch now holds only the imported photos, numbered again from 0. Photo 7001 came after
    // the three sets in the listing and now has ID 0, hence the id + 1 in the expected name.
    QCOMPARE(FHost.Batch->Items.size(), 5);
    for (int id = 0; id < 5; ++id) {
        const TBatchItem *item = FHost.Batch->GetItem(id);
        QCOMPARE(item->ID, id);
        const QString flickrId = QStringLiteral("700%1").arg(id + 1);
        QCOMPARE(item->FlickrInfo.FlickrId, flickrId);
        // The photo takes the file name its thumbnail had, so the name alone proves nothing. The
        // size of 1200 x 800 read from the file shows that the full picture is there.
        QCOMPARE(item->CurFile, FHost.Batch->Path + flickrId + QStringLiteral(".jpg"));
        QCOMPARE(item->OrigFile, item->CurFile);
        QCOMPARE(item->FlickrInfo.Tags, QStringLiteral("street old town "));
        QVERIFY(!item->FlickrInfo.Description.isEmpty());
        QCOMPARE(QImageReader(item->CurFile).size(), QSize(1200, 800));
    }
    // The grid shows exactly the imported photos, decoded from their files
    // (the listing's thumbnails may still be decoding when the import starts,
    // so what counts is what the cells end with).
    QCOMPARE(FGrid->imageCount(), 5);
    for (int index = 0; index < 5; ++index) {
        QCOMPARE(FGrid->imageID(index), index);
        QTRY_COMPARE(FGrid->originalSize(index), QSize(1200, 800));
    }
    // Five and not six: the listing already told which entry is the video, so its sizes are not
    // asked for.
    QCOMPARE(Sim.Calls(QStringLiteral("flickr.photos.getSizes")), 5);
}

void TestFlickrBrowsing::cancelledImportFetchesStoppedThumbnailsAgain()
{
    // Thumbnails and photos take their time: the import stops the thumbnails
    // still on their way, and is cancelled while its photo comes.
    Sim.ArmFault({{QStringLiteral("method"), QStringLiteral("static")},
                  {QStringLiteral("kind"), QStringLiteral("delay")},
                  {QStringLiteral("ms"), 1500},
                  {QStringLiteral("times"), -1}});
    // StartBrowsing is not used here, since it would wait until all the delayed thumbnails were
    // in, and none would be left for the import to stop.
    FPage->menu_fromFlickrClick();
    QCOMPARE(FPage->ImportState, 2);
    CtrlClick(SetCount);
    // bt_BeginImportClick returns only when the import has ended, so Cancel has to be pressed from
    // a timer that fires while it runs. ProgressDlg is null while no import dialog is open, which
    // is why each tick looks first.
    QTimer canceller;
    connect(&canceller, &QTimer::timeout, this, [&] {
        if (FPage->Importer()->ProgressDlg)
            FPage->Importer()->ProgressDlg->bt_CancelClick();
    });
    canceller.start(20);
    FPage->bt_BeginImportClick();
    canceller.stop();
    Sim.ClearFaults();
    QCOMPARE(FPage->ImportState, 2);
    QCOMPARE(FGrid->imageCount(), SetCount + 20);
    // An empty OrigFile means the full photo did not arrive, so the entry still counts as merely
    // listed.
    QVERIFY(ItemOf(SetCount)->OrigFile.isEmpty());
    WaitForThumbnails();
    // Every cell shows its thumbnail, none is left a placeholder.
    for (int index = 0; index < FGrid->imageCount(); ++index) {
        QVERIFY2(QFileInfo::exists(ItemOf(index)->CurFile), qPrintable(QString::number(index)));
        QTRY_VERIFY2(!FGrid->originalSize(index).isEmpty(), qPrintable(QString::number(index)));
    }
}

void TestFlickrBrowsing::cancelDuringSecondDownloadKeepsListing()
{
    StartBrowsing();
    for (int k = 0; k < 5; ++k)
        CtrlClick(SetCount + k);
    // The first photo comes at once, the second takes its time.
    Sim.Control("POST", QStringLiteral("/__sim/faults"),
                QJsonDocument(QJsonArray{QJsonObject{{QStringLiteral("method"), QStringLiteral("static")},
                                                     {QStringLiteral("kind"), QStringLiteral("delay")},
                                                     {QStringLiteral("ms"), 10}},
                                         QJsonObject{{QStringLiteral("method"), QStringLiteral("static")},
                                                     {QStringLiteral("kind"), QStringLiteral("delay")},
                                                     {QStringLiteral("ms"), 4000}}}));
    // Cancel once the first photo is in and the second one's download runs.
    QTimer canceller;
    // Stays -1 until Cancel is pressed and then holds the value of the bar at that moment. It also
    // keeps later ticks from pressing Cancel again.
    int cancelledWhen = -1;
    connect(&canceller, &QTimer::timeout, this, [&] {
        TFlickrProgressDlg *dialog = FPage->Importer()->ProgressDlg;
        // A bar above 0 shows that the first photo is finished.
        if (!dialog || dialog->PB2->value() == 0 || cancelledWhen >= 0)
            return;
        // The second getSizes request shows that the second photo has begun. Without this check
        // the cancel could fall between the two photos and stop no download.
        if (Sim.Calls(QStringLiteral("flickr.photos.getSizes")) < 2)
            return;
        cancelledWhen = dialog->PB2->value();
        dialog->bt_CancelClick();
    });
    canceller.start(20);
    QElapsedTimer clock;
    clock.start();
    FPage->bt_BeginImportClick();
    // The second photo is held back for 4000 ms, so an import that waited for it before stopping
    // could not end within 3500 ms.
    QVERIFY2(clock.elapsed() < 3500, "the download was not stopped at once");

    // One of five photos done moves the bar by a fifth of its range.
    QCOMPARE(cancelledWhen, TFlickrProgressDlg::BarMax / 5);
    QCOMPARE(FPage->ImportState, 2);
    QVERIFY(FHost.Batch->Browsing);
    QVERIFY(FPage->Importer()->ProgressDlg == nullptr);
    QCOMPARE(FGrid->imageCount(), SetCount + 20);
    QVERIFY(FPage->bt_SelectAll->isVisible() && FPage->bt_BeginImport->isEnabled());
    // The finished photo keeps its full file and its OrigFile, while the interrupted one still
    // points to its thumbnail.
    const TBatchItem *first = ItemOf(SetCount);
    const TBatchItem *second = ItemOf(SetCount + 1);
    QCOMPARE(first->OrigFile, FHost.Batch->Path + QStringLiteral("7001.jpg"));
    QVERIFY(second->OrigFile.isEmpty());
    QCOMPARE(second->CurFile, FHost.Batch->Path + QStringLiteral("7002.jpg"));
    // Only whole pictures in the folder: the thumbnails and the first photo.
    for (const QString &file : BatchFiles()) {
        QVERIFY2(file.endsWith(QStringLiteral(".jpg")), qPrintable(file));
        // Decoding each file catches a picture that was cut off in the middle, which its name
        // would not show.
        QVERIFY2(!QImageReader(FHost.Batch->Path + file).read().isNull(), qPrintable(file));
    }
}

// Flickr asks to wait a minute before the first photo's sizes: the dialog
// says so, and Cancel ends the wait at once, back to the listing.
void TestFlickrBrowsing::cancelEndsWaitForBusyFlickr()
{
    StartBrowsing();
    CtrlClick(SetCount);
    Sim.ArmFault({{QStringLiteral("method"), QStringLiteral("flickr.photos.getSizes")},
                  {QStringLiteral("kind"), QStringLiteral("http429")},
                  {QStringLiteral("retry_after"), 60}});
    // Keeps the caption for the check below and, once filled, stops later ticks from cancelling a
    // second time.
    QString shown;
    QTimer canceller;
    connect(&canceller, &QTimer::timeout, this, [&] {
        TFlickrProgressDlg *dialog = FPage->Importer()->ProgressDlg;
        if (!dialog || !shown.isEmpty() || !dialog->label_PB1->Caption().contains(QStringLiteral("waiting")))
            return;
        // Copied before Cancel, because the dialog may be gone afterwards.
        shown = dialog->label_PB1->Caption();
        dialog->bt_CancelClick();
    });
    canceller.start(20);
    QElapsedTimer clock;
    clock.start();
    TDialogScript script({1});
    FPage->bt_BeginImportClick();
    // Far below the 60 seconds the simulator asks for, so the wait cannot have run its course.
    QVERIFY2(clock.elapsed() < 10000, "the wait was not ended");
    QVERIFY2(shown.startsWith(QStringLiteral("Flickr asks to slow down: waiting ")), qPrintable(shown));
    // Cancelled, not failed: no message, the listing as it was.
    QVERIFY2(script.Shown.isEmpty(), qPrintable(script.Shown.join(u'|')));
    QCOMPARE(FPage->ImportState, 2);
    QVERIFY(ItemOf(SetCount)->OrigFile.isEmpty());
    // The one refused request is all there is: after the cancel the sizes are not asked for again.
    QCOMPARE(Sim.Calls(QStringLiteral("flickr.photos.getSizes")), 1);
}

void TestFlickrBrowsing::lateThumbnailNeverOverwritesPhoto()
{
    StartBrowsing();
    // The set's thumbnails take long; the photo is marked and imported
    // while its thumbnail is still on the way.
    Sim.ArmFault({{QStringLiteral("method"), QStringLiteral("static")},
                  {QStringLiteral("kind"), QStringLiteral("delay")},
                  {QStringLiteral("ms"), 2500},
                  {QStringLiteral("times"), -1}});
    // Sets the counters back, so that the count of 2 awaited below takes in only the thumbnails of
    // the set.
    Sim.Control("DELETE", QStringLiteral("/__sim/stats"));
    // Opens the set at entry 0 directly, without a click on its cell. WaitForThumbnails must not
    // follow here, as the test needs those downloads still running.
    FPage->Browser()->CurrentPage = 0;
    FPage->Browser()->CurrentSetEntry = 0;
    FPage->ShowListingPage(0);
    const int second = CellOf(QStringLiteral("9002"));
    QVERIFY(second >= 0);
    CtrlClick(second);
    // Both thumbnails not cached at the top level have been asked for.
    QTRY_COMPARE_WITH_TIMEOUT(Sim.Control("GET", QStringLiteral("/__sim/stats"))[QStringLiteral("requests")]
                                  [QStringLiteral("static")].toInt(),
                              2, 5000);
    // Must not come before both requests have reached the simulator, or the thumbnails would no
    // longer be late. From here on the photo itself arrives without delay.
    Sim.ClearFaults();

    TDialogScript script;
    FPage->bt_BeginImportClick();
    QCOMPARE(FPage->ImportState, 4);
    const QString photo = FHost.Batch->GetItem(0)->CurFile;
    QCOMPARE(photo, FHost.Batch->Path + QStringLiteral("9002.jpg"));
    // The thumbnail is held back for 2500 ms and would be saved under the same name as the photo.
    // After 3000 ms it has had its chance to overwrite it.
    QTest::qWait(3000); // past the thumbnail's delay
    // The photo measures 800 x 600, so any other size would mean that the thumbnail had replaced
    // it.
    QCOMPARE(QImageReader(photo).size(), QSize(800, 600));
}

// Two ways to end up without photos: an account that has none, and a request for the photos
// outside sets whose connection is dropped.
void TestFlickrBrowsing::listingWithoutPhotosResetsPage_data()
{
    QTest::addColumn<QString>("token");
    QTest::addColumn<bool>("dropped");
    QTest::addColumn<QString>("message");
    QTest::newRow("empty photostream") << EmptyAccountToken << false
                                       << QStringLiteral("ErrorDlg:Your Flickr photostream is empty");
    QTest::newRow("listing dropped") << WriteToken << true
                                     << QStringLiteral("ErrorDlg:Flickr interaction error occurred");
}

void TestFlickrBrowsing::listingWithoutPhotosResetsPage()
{
    QFETCH(QString, token);
    QFETCH(bool, dropped);
    QFETCH(QString, message);
    // A token is accepted only with its own secret, so the two are switched together. This
    // replaces the login made by init.
    const QString secret = token == EmptyAccountToken ? EmptyAccountTokenSecret : WriteTokenSecret;
    QVERIFY(FFlickr->CheckToken(token, QStringLiteral("write"), secret));
    if (dropped)
        Sim.ArmFault({{QStringLiteral("method"), QStringLiteral("flickr.photos.getNotInSet")},
                      {QStringLiteral("kind"), QStringLiteral("drop")}});
    TDialogScript script({1});
    FPage->menu_fromFlickrClick();
    QCOMPARE(script.Shown.size(), 1);
    QVERIFY2(script.Shown.first().startsWith(message), qPrintable(script.Shown.first()));
    // From here on the page must be as it was before browsing, so that either source can be chosen
    // again.
    QCOMPARE(FPage->ImportState, 0);
    QVERIFY(FHost.Batch->IsEmpty());
    QVERIFY(!FHost.Batch->Browsing);
    QCOMPARE(FGrid->imageCount(), 0);
    // The flag has to be released on the failing path too, not just after a listing that worked.
    QVERIFY(!FlickrBusy);
    QVERIFY(FPage->panel_AddFileInfo->isVisible());
    QVERIFY(FPage->menu_fromFlickr->isEnabled() && FPage->menu_fromComputer->isEnabled());
}

// The page consists of widgets, which need a QApplication.
OMBRELLE_TEST_MAIN(TestFlickrBrowsing, QApplication)
#include "tst_flickrbrowsing.moc"
