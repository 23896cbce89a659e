// Self
#include "pages/importedit/flickrimporter.h"

// Qt
#include <QApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QMessageBox>
#include <QPainter>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSet>
#include <QTimer>

#include <mutex>

// Local
#include "batch/batch.h"
#include "controls/mylabel.h"
#include "controls/mypanel.h"
#include "controls/tcolor.h"
#include "flickr/dflickr.h"
#include "kit/errdlg.h"
#include "kit/flickr_progressdlg.h"
#include "kit/flickrsession.h"
#include "kit/frm_statbar.h"
#include "pages/importedit/flickrbrowser.h"
#include "pages/importedit/frm_importedit.h"
#include "pages/importedit/saveurlthread.h"
#include "platform/threads/offuithread.h"
#include "widgets/mview.h"

namespace {

constexpr int SetTitlePixels = 11;
// How often a download's progress and the Cancel button are looked at.
constexpr int ImportPollMs = 50;

// Message kinds of ErrorDlg for the Flickr browser.
enum { errEmptyPhotostream = 6, errFlickr = 7 };

} // namespace

// The page is the QObject parent and so deletes this object.
TFlickrImporter::TFlickrImporter(TFrame_ImportEdit *page, TBatch *batch, TFrame_StatBar *statBar)
    : QObject(page), FPage(page), FBatch(batch), FStatBar(statBar)
{
}

TFlickrImporter::~TFlickrImporter() = default;

// Replacing the browser resets page, set, counters and session. Without a client there is no
// browser, and StartBrowsing, ImportMarked and the paging methods then return at once.
void TFlickrImporter::SetFlickr(TFlickr *flickr)
{
    FBrowser = flickr ? std::make_unique<TFlickrBrowser>(FBatch, flickr) : nullptr;
}

void TFlickrImporter::SetLoginAction(QWidget *loginAction)
{
    FLoginAction = loginAction;
}

TFlickrBrowser *TFlickrImporter::Browser() const
{
    return FBrowser.get();
}

// Ends browsing on this side only: late thumbnails are ignored through the new session and the
// login action works again. The batch's entries are not touched here.
void TFlickrImporter::DropListing()
{
    if (FBrowser)
        FBrowser->NewSession();
    if (FLoginAction)
        FLoginAction->setEnabled(true);
    FlickrBusy = false;
}

void TFlickrImporter::OpenSet(int setEntry)
{
    if (!FBatch->Browsing || FlickrBusy)
        return;
    // ShowListingPage reads CurrentPage, so it has to be reset first; otherwise a set opened from
    // page 3 of the top level would start at its own page 3.
    FBrowser->CurrentPage = 0;
    FBrowser->CurrentSetEntry = setEntry;
    ShowListingPage(setEntry);
}

void TFlickrImporter::DrawListingCell(QPainter &painter, int index, const QRect &outline, const QRect &strip,
                                      const QColor &frame)
{
    // The caption goes first, so that the video mark is painted over it where the two meet.
    DrawListingCaption(painter, index, strip, frame);
    if (const TBatchItem *item = ItemOfCell(index); item && item->FlickrInfo.IsVideo)
        DrawVideoMark(painter, outline);
}

void TFlickrImporter::DrawListingCaption(QPainter &painter, int index, const QRect &strip, const QColor &frame)
{
    // ShowListingPage gives a bottom text to sets alone, so photo cells get just the plain strip.
    const QString title = FPage->MView->bottomText(index);
    QRect rect = strip;
    if (!title.isEmpty()) {
        QFont font = FPage->font();
        font.setBold(false);
        font.setPixelSize(SetTitlePixels);
        font.setUnderline(true);
        painter.setFont(font);
        const QRect needed =
            painter.boundingRect(rect, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, title);
        // A title that wraps makes the strip taller instead of being cut: with the strip's bottom
        // at 120 and the text's at 133, the fill ends at 136. A title that fits ends it at 123.
        rect.setBottom(qMax(rect.bottom(), needed.bottom()) + 3);
    }
    painter.fillRect(rect, frame);
    if (title.isEmpty())
        return;
    painter.setPen(TColorToQColor(clHouseBlue));
    painter.drawText(rect.adjusted(0, 1, 0, 0), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, title);
}

// Videos are listed like photos but never imported: a dark tag with a play
// sign tells them apart.
void TFlickrImporter::DrawVideoMark(QPainter &painter, const QRect &outline)
{
    // Placed from the cell's lower left corner: with the outline's bottom at 119 the tag covers
    // the rows 99 to 114.
    const QRect tag(outline.left() + 4, outline.bottom() - 20, 46, 16);
    // Pen, brush, font and antialiasing are changed below; restoring them keeps the caller's later
    // drawing as it was.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 170));
    painter.drawRoundedRect(tag, 3, 3);
    painter.setBrush(Qt::white);
    const QPointF play[3] = {QPointF(tag.left() + 5, tag.top() + 4), QPointF(tag.left() + 5, tag.bottom() - 3),
                             QPointF(tag.left() + 11, tag.center().y() + 0.5)};
    painter.drawPolygon(play, 3);
    QFont font = FPage->font();
    font.setPixelSize(10);
    painter.setFont(font);
    painter.setPen(Qt::white);
    // The text starts 13 pixels in, clear of the play sign, whose tip lies at 11.
    painter.drawText(tag.adjusted(13, 0, -2, 0), Qt::AlignCenter, QStringLiteral("VIDEO"));
    painter.restore();
}

void TFlickrImporter::ShowFlickrMessage(int kind, const QString &detail)
{
    // Without the dialog the message goes to the log, and the caller carries on as if it had been
    // shown.
    if (!ErrorDlg) {
        qWarning("Flickr: %s", qPrintable(detail));
        return;
    }
    ErrorDlg->SetKind(kind);
    ErrorDlg->Detail = detail;
    ErrorDlg->exec();
}

void TFlickrImporter::StartBrowsing()
{
    // Browsing starts only from import state 0, with a login and with no other job running on the
    // page or with Flickr.
    if (!FBrowser || !FlickrLoggedIn || FlickrBusy || FPage->IsBusy() || FPage->ImportState != 0)
        return;
    FBatch->Clear();
    if (FBatch->IsEmpty())
        FBatch->NewBatch(QString());
    // Must be set before ShowListingPage, which returns at once when the batch is not browsing.
    FBatch->Browsing = true;
    FBatch->FromFlickr = true;
    FBrowser->NewSession();
    FPage->SetImportState(2);
    FPage->bt_Prev->setEnabled(false);
    FPage->bt_Next->setEnabled(false);
    FPage->bt_Up->setEnabled(false);
    if (FLoginAction)
        FLoginAction->setEnabled(false);
    QApplication::processEvents();
    FBrowser->CurrentPage = 0;
    FBrowser->CurrentSetEntry = -1;
    // Filled by LoadListing but not needed here, as ShowListingPage looks up its own start.
    int first = -1;
    if (!LoadListing(QString(), 0, first))
        return;
    // The account has neither sets nor photos outside sets, so the page returns to its start
    // state.
    if (FBatch->Items.isEmpty()) {
        ShowFlickrMessage(errEmptyPhotostream);
        FPage->SetImportState(0);
    } else {
        // Page 0 is in the batch by now, so this finds it there and does not fetch it a second
        // time.
        ShowListingPage(-1);
    }
    if (FPage->MView->isVisible())
        FPage->MView->setFocus();
}

// Fetches a listing page on a worker while the window keeps painting, then
// stores it in the batch. A failure has been shown (kind 7) and the page
// reset when this returns false.
bool TFlickrImporter::LoadListing(const QString &setId, int page, int &first)
{
    // The event loop goes on while the worker runs; this flag makes OpenSet, the paging methods
    // and ImportMarked return if they are called meanwhile.
    FlickrBusy = true;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    FStatBar->SetProcess(TFrame_StatBar::psIndexing);
    FStatBar->ShowBar();
    // The error is kept as text and shown only after the bar, the flag and the cursor are back to
    // normal, so the message does not appear under a wait cursor.
    QString failure;
    try {
        TListingPage listing;
        TFlickrBrowser *browser = FBrowser.get();
        // The worker fills the local listing through a reference, which relies on this call not
        // returning before the worker is done. The batch is left to the next line, on this thread.
        runOffUiThread([&listing, browser, setId, page] { listing = browser->FetchListingPage(setId, page); });
        // StoreListingPage reports the entry it is about to add, counted from 0; the bar counts
        // from 1, so the first of 20 shows as 1.
        first = FBrowser->StoreListingPage(listing, [this](int done, int total) { FStatBar->SetProgress(done + 1, total); });
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what());
    }
    FStatBar->HideBar(false);
    FlickrBusy = false;
    QApplication::restoreOverrideCursor();
    if (failure.isEmpty())
        return true;
    ShowFlickrMessage(errFlickr, failure);
    FPage->SetImportState(0);
    return false;
}

void TFlickrImporter::ShowListingPage(int setEntry)
{
    if (!FBatch->Browsing || !FBrowser)
        return;
    TFlickrBrowser &browser = *FBrowser;
    for (TMyLabel *button : {FPage->bt_Prev, FPage->bt_Next, FPage->bt_Up})
        button->setEnabled(false);
    FPage->bt_SelectAll->hide();
    FPage->MView->deselectAll();
    FPage->MView->clear();
    // Thumbnails still on their way belong to the grid just cleared.
    browser.NewSession();

    QString setId;
    bool upEnabled = false;
    FPage->label_FilesAndSets->SetCaptionIndex(1);
    // Stays empty for the top level, whose entries have an empty SetId as well, so one comparison
    // serves both kinds of listing.
    if (const TBatchItem *set = FBatch->GetItem(setEntry); set && set->FlickrInfo.IsSet) {
        setId = set->FlickrInfo.FlickrId;
        FPage->label_FilesAndSets->SetCaption(FPage->label_FilesAndSets->Captions().at(3) + set->FlickrInfo.Title);
        upEnabled = true;
    }
    // A page visited before is still in the batch and is shown from there, with its marks and
    // without asking Flickr again.
    int start = FBatch->FindListingItem(browser.CurrentPage, setId);
    if (start < 0) {
        if (!LoadListing(setId, browser.CurrentPage, start))
            return;
        // Inside a set LoadListing gives -1. Starting at 0 costs a longer scan, but the test in
        // the loop finds the same entries.
        start = qMax(start, 0);
    }

    // LoadListing cleared the flag, the cursor and the bar when it ended, so they are set again
    // for filling the grid.
    FlickrBusy = true;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    FStatBar->SetProcess(TFrame_StatBar::psUpdating);
    FStatBar->ShowBar();
    FStatBar->SetProgress(start, int(FBatch->Items.size()));
    // The counters belong to the page on screen. Thumbnails of the page before cannot add to them,
    // because their session is over.
    browser.ThumbsQueued = 0;
    browser.ThumbsDone = 0;
    const QImage placeholder = ListingPlaceholder();
    for (int id = start; id < FBatch->Items.size(); ++id) {
        const TBatchItem *item = FBatch->GetItem(id);
        // The batch holds the entries of all the pages visited so far, so both the set and the
        // page have to match.
        if (!item || item->FlickrInfo.SetId != setId || item->FlickrInfo.Page != browser.CurrentPage)
            continue;
        // Turns a count into an index from 0: three pages give 2. The last matching entry decides.
        browser.LastPage = item->FlickrInfo.Pages - 1;
        const int index = FPage->MView->appendImage();
        FPage->MView->setImage(index, placeholder, QSize());
        // ThumbnailDownloaded finds the cell through this ID, so that thumbnails may arrive in any
        // order.
        FPage->MView->setImageID(index, item->ID);
        FetchThumbnail(*item);
        // Marks made earlier on this page show again.
        if (!item->Selected)
            FPage->MView->removeFromSelection(index);
        const bool isSet = item->FlickrInfo.IsSet;
        FPage->MView->setBottomText(index, isSet ? item->FlickrInfo.Title : QString());
        // IsSetCell relies on this text being empty for photos.
        FPage->MView->setInfoText(index, isSet ? item->FlickrInfo.FlickrId : QString());
        FPage->MView->setTopText(index, QString());
    }
    // With no download queued, no ThumbnailDownloaded call would come to hide the bar.
    if (browser.ThumbsQueued == 0)
        FStatBar->HideBar(true);
    QApplication::restoreOverrideCursor();
    FlickrBusy = false;
    FPage->MView->verticalScrollBar()->setValue(0);
    // An empty page does not count as fully selected, though both numbers are 0 there.
    FPage->SetSelectAllCaption(FPage->MView->imageCount() > 0 && FPage->MView->selectedCount() == FPage->MView->imageCount());
    FPage->bt_SelectAll->show();
    FPage->bt_Up->setEnabled(upEnabled);
    FPage->bt_Prev->setEnabled(browser.CurrentPage > 0);
    FPage->bt_Next->setEnabled(browser.CurrentPage < browser.LastPage);
    UpdateMarkCount();
}

// The "from Flickr" glyph on a cell-sized canvas of the grid's background,
// shown until a thumbnail arrives.
QImage TFlickrImporter::ListingPlaceholder() const
{
    QImage canvas(FPage->MView->cellSize(), QImage::Format_RGB888);
    canvas.fill(FPage->MView->viewport()->palette().color(QPalette::Base));
    const QImage glyph = FPage->menu_fromFlickr->Glyph();
    QPainter painter(&canvas);
    // Centres the glyph: 40 pixels wide on a canvas of 120, it starts at 40. A larger glyph gets a
    // negative start and is cropped on both sides.
    painter.drawImage((canvas.width() - glyph.width()) / 2, (canvas.height() - glyph.height()) / 2, glyph);
    return canvas;
}

// The import stopped the thumbnails still on their way; those of the page
// on screen are fetched again, the cells keeping their place and marks.
void TFlickrImporter::ResumeThumbnails()
{
    TFlickrBrowser &browser = *FBrowser;
    for (int index = 0; index < FPage->MView->imageCount(); ++index) {
        const TBatchItem *item = ItemOfCell(index);
        // A file on disk means the cell has been served, by its thumbnail or by a photo fetched
        // before the import was cancelled.
        if (!item || QFileInfo::exists(item->CurFile))
            continue;
        // When the earlier round is complete, its last thumbnail has hidden the bar. The first
        // fetch lifts ThumbsQueued above ThumbsDone, so the bar is set up once and not for each
        // cell.
        if (browser.ThumbsDone >= browser.ThumbsQueued) {
            FStatBar->SetProcess(TFrame_StatBar::psUpdating);
            FStatBar->ShowBar();
        }
        FetchThumbnail(*item);
    }
}

// Starts the download of a listed item's thumbnail, counted for the status bar.
void TFlickrImporter::FetchThumbnail(const TBatchItem &item)
{
    // The hand-over is posted to this thread's event loop and cannot run before this method
    // returns, so raising the count after the start is early enough.
    FBrowser->StartThumbnailDownload(item, this, [this](const TSaveURLThread &thread) { ThumbnailDownloaded(thread); });
    ++FBrowser->ThumbsQueued;
}

void TFlickrImporter::ThumbnailDownloaded(const TSaveURLThread &thread)
{
    TFlickrBrowser &browser = *FBrowser;
    if (thread.ReturnValue() == 0) {
        QMessageBox::warning(FPage, QApplication::applicationDisplayName(),
                             QStringLiteral("Thread error %1").arg(thread.ItemId));
    } else if (const int index = FPage->MView->indexOfImageID(thread.ItemId);
               index >= 0 && QFileInfo::exists(thread.TargetFile)) {
        // If the cell is gone or no file was written, the placeholder simply stays.
        FPage->MView->loadImageFromFile(index, thread.TargetFile);
    }
    // Failed downloads count as well, or the two numbers would not meet and the bar would stay
    // open.
    ++browser.ThumbsDone;
    FStatBar->SetProgress(browser.ThumbsDone, browser.ThumbsQueued);
    if (browser.ThumbsDone >= browser.ThumbsQueued)
        FStatBar->HideBar(true);
}

TBatchItem *TFlickrImporter::ItemOfCell(int index) const
{
    // A cell's image ID is its entry's ID in the batch. The result can be null, and callers have
    // to test for it.
    return index < 0 ? nullptr : FBatch->GetItem(FPage->MView->imageID(index));
}

// Set cells carry their set's id as info text.
bool TFlickrImporter::IsSetCell(int index) const
{
    return !FPage->MView->infoText(index).isEmpty();
}

void TFlickrImporter::UpdateMarkCount()
{
    // The number comes from the batch and not from the grid, so marks made on other pages and in
    // other sets are included.
    const int marked = FBatch->SelectedCount();
    FPage->bt_BeginImport->setEnabled(marked > 0);
    FPage->label_ImgSelAmount->SetCaption(FPage->label_ImgSelAmount->Captions().at(0) + QString::number(marked));
}

// Clears the marks of the entries on screen; other pages keep theirs. The grid's own selection and
// the count shown are not updated here.
void TFlickrImporter::ClearPageMarks()
{
    for (int index = 0; index < FPage->MView->imageCount(); ++index)
        if (TBatchItem *item = ItemOfCell(index))
            item->Selected = false;
}

// Select All while browsing marks the photos of the page; sets are folders
// and stay unselected.
void TFlickrImporter::SelectAllPhotoCells()
{
    // The grid selects its set cells too; the loop takes them out again and marks the entries
    // behind the photo cells, which are what the import reads.
    FPage->MView->selectAll();
    FPage->SetSelectAllCaption(true);
    for (int index = 0; index < FPage->MView->imageCount(); ++index) {
        if (IsSetCell(index))
            FPage->MView->removeFromSelection(index);
        else if (TBatchItem *item = ItemOfCell(index))
            item->Selected = true;
    }
    UpdateMarkCount();
    FPage->MView->viewport()->update();
}

void TFlickrImporter::GoUp()
{
    if (!FBrowser || FlickrBusy)
        return;
    // Leads to the first page of the top level, whichever page the set was opened from.
    FBrowser->CurrentSetEntry = -1;
    FBrowser->CurrentPage = 0;
    ShowListingPage(-1);
}

void TFlickrImporter::PreviousPage()
{
    if (!FBrowser || FlickrBusy)
        return;
    FBrowser->CurrentPage = qMax(FBrowser->CurrentPage - 1, 0);
    ShowListingPage(FBrowser->CurrentSetEntry);
}

void TFlickrImporter::NextPage()
{
    if (!FBrowser || FlickrBusy)
        return;
    // Stops at the last page. The inner qMax covers a listing of 0 pages, where LastPage is -1 and
    // the page would otherwise become -1.
    FBrowser->CurrentPage = qMin(FBrowser->CurrentPage + 1, qMax(FBrowser->LastPage, 0));
    ShowListingPage(FBrowser->CurrentSetEntry);
}

// ---- Flickr import ----

// The marked photos in ID order; a photo marked in two listings (it is in
// two sets) is fetched once.
QList<int> TFlickrImporter::ImportJobIds() const
{
    QList<int> ids;
    QStringList seen;
    for (const TBatchItem *item : std::as_const(FBatch->Items)) {
        // Of several marked entries with one Flickr ID, the first is taken and the others are left
        // out. Photos already fetched are not filtered here; ImportMarked skips them.
        if (!item || !item->Selected || item->FlickrInfo.IsSet || seen.contains(item->FlickrInfo.FlickrId))
            continue;
        seen << item->FlickrInfo.FlickrId;
        ids << item->ID;
    }
    return ids;
}

void TFlickrImporter::ImportMarked()
{
    // ProgressDlg also serves as a sign that an import is under way, which is why it is set back
    // to null at the end.
    if (FlickrBusy || !FBrowser || !FBatch->Browsing || ProgressDlg)
        return;
    const QList<int> ids = ImportJobIds();
    if (ids.isEmpty())
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    FlickrBusy = true;
    FPage->SetImportState(3);
    QApplication::processEvents();

    ProgressDlg = new TFlickrProgressDlg(FPage->window());
    ProgressDlg->label_Top->SetCaptionIndex(0);
    ProgressDlg->show();
    CentreProgressDlg();
    QApplication::processEvents();
    ProgressDlg->SetTotalProgress(0, int(ids.size()));
    FBrowser->AbandonThumbnails();
    // A thumbnail thread may still be writing to a file name that a photo will take, so no photo
    // is fetched until all have ended. The short event loop keeps the window painting between two
    // looks.
    while (FBrowser->ThumbnailsRunning()) {
        QEventLoop pause;
        QTimer::singleShot(ImportPollMs, &pause, &QEventLoop::quit);
        pause.exec();
    }

    TImportReport report;
    report.Marked = int(ids.size());
    QString flickrFailure;
    bool cancelled = false;
    for (int k = 0; k < ids.size() && !cancelled; ++k) {
        TBatchItem *item = FBatch->GetItem(ids.at(k));
        // Photos fetched by an earlier run that was cancelled are kept.
        if (item && item->OrigFile.isEmpty()) {
            ProgressDlg->SetFileProgress(0, TFlickrProgressDlg::BarMax);
            TImportResult result;
            try {
                result = FetchPhotoOffUiThread(TFlickrBrowser::MakeImportJob(*item));
            } catch (const std::exception &error) {
                // Reached when asking for sizes or metadata fails. The loop ends here, since the
                // next photo would need the same service; a failed download only adds a line to
                // the report.
                flickrFailure = QString::fromUtf8(error.what());
                break;
            }
            // The window took no input meanwhile, so the entry is still there.
            TFlickrBrowser::ApplyImport(*FBatch->GetItem(ids.at(k)), result);
            switch (result.Outcome) {
            case TPhotoImport::Imported: break;
            case TPhotoImport::Video: ++report.Videos; break;
            case TPhotoImport::Failed: report.Failures << result.Message; break;
            case TPhotoImport::Cancelled: cancelled = true; break;
            }
        }
        ProgressDlg->SetTotalProgress(k + 1, 0);
        QApplication::processEvents();
        // Catches a Cancel pressed between two photos or too late to stop the last transfer. The
        // photo just fetched is kept.
        cancelled = cancelled || ProgressDlg->ModalResult() == TFlickrProgressDlg::mrCancel;
    }
    delete ProgressDlg;
    ProgressDlg = nullptr;
    FlickrBusy = false;
    QApplication::restoreOverrideCursor();
    if (!flickrFailure.isEmpty()) {
        ShowFlickrMessage(errFlickr, flickrFailure);
        // Handled like a cancelled run from here on: the message has been shown, so no report
        // follows.
        cancelled = true;
    }
    // Counts what the entries hold and not what this run fetched. With two photos kept from a
    // cancelled run and three new ones, the result is five.
    for (int id : ids)
        report.Imported += !FBatch->GetItem(id)->OrigFile.isEmpty();
    // Cancelled, or nothing came: back to the listing as it was.
    if (cancelled || report.Imported == 0) {
        // Photos fetched so far stay in their entries, with OrigFile filled, so the next import
        // does not download them again.
        FPage->SetImportState(2);
        ResumeThumbnails();
        UpdateMarkCount();
        if (!cancelled)
            ReportImport(report);
        return;
    }
    // Comes before the report, so that the imported photos are already in the grid behind the
    // message box.
    FinishImport();
    ReportImport(report);
}

// One photo's download and metadata on a worker; the dialog's bar follows
// the bytes and its Cancel stops the transfer.
TImportResult TFlickrImporter::FetchPhotoOffUiThread(const TImportJob &job)
{
    // Shared between the worker and this thread, hence atomic. The lambdas below refer to these
    // locals, which relies on the worker having ended when runOffUiThread returns.
    std::atomic_bool cancel = false;
    std::atomic<qint64> received = 0;
    std::atomic<qint64> total = 0;
    // A wait for Flickr's limits, reported on the worker: shown, and ended by Cancel.
    TFlickr *flickr = FBrowser->Flickr();
    // Guards seconds and reason together, so that the dialog does not show the reason of one wait
    // with the time of another.
    std::mutex waitMutex;
    int waitSeconds = 0;
    QString waitWhy;
    // Runs on the worker and therefore only stores the values; the timer below, on this thread,
    // passes them to the dialog.
    flickr->OnWait = [&](int seconds, const QString &why) {
        std::lock_guard lock(waitMutex);
        waitSeconds = seconds;
        waitWhy = why;
    };
    // Runs on an exception too. The callback refers to locals of this method and must not outlive
    // them, and AllowWaits takes back a CancelWaits so that the next photo can wait again.
    const auto stopWaits = qScopeGuard([flickr] {
        flickr->OnWait = nullptr;
        flickr->AllowWaits();
    });
    QTimer poll;
    poll.setInterval(ImportPollMs);
    connect(&poll, &QTimer::timeout, this, [&] {
        // The total is 0 until the first progress report, and dividing by it must be avoided.
        // Multiplying first keeps the integer division useful: 300 of 1200 bytes gives a quarter
        // of BarMax, where 300 / 1200 alone would be 0.
        if (total > 0)
            ProgressDlg->SetFileProgress(int(received * TFlickrProgressDlg::BarMax / total), TFlickrProgressDlg::BarMax);
        {
            std::lock_guard lock(waitMutex);
            ProgressDlg->SetWait(waitSeconds, waitWhy);
        }
        if (ProgressDlg->ModalResult() == TFlickrProgressDlg::mrCancel) {
            // The worker may be transferring or waiting for Flickr's limits. The flag ends the
            // first and CancelWaits the second, so both are needed.
            cancel = true;
            flickr->CancelWaits();
        }
    });
    poll.start();
    TImportResult result;
    TFlickrBrowser *browser = FBrowser.get();
    // AllEvents lets user input through while the worker runs; without it the Cancel button could
    // not be clicked.
    runOffUiThread(
        [&] {
            result = browser->FetchPhoto(job, cancel, [&](int done, int size) {
                received = done;
                total = size;
            });
        },
        QEventLoop::AllEvents);
    return result;
}

void TFlickrImporter::FinishImport()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    FBatch->Browsing = false;
    FPage->SetImportState(4);
    if (FLoginAction)
        FLoginAction->setEnabled(true);
    QApplication::processEvents();
    FStatBar->SetProcess(TFrame_StatBar::psUpdating);
    FStatBar->ShowBar();
    FPage->MView->clear();
    // A thumbnail that ends from now on is ignored and cannot be loaded into one of the photo
    // cells built below.
    FBrowser->NewSession();

    // Only the imported photos stay. An entry that goes may name one of
    // their files as its thumbnail (a set's primary photo, a photo listed in
    // two sets): that file stays too.
    const auto imported = [](const TBatchItem *item) {
        // The mark counts as well as the file: a photo fetched in a cancelled run and unmarked
        // since then goes. So does the second entry of a photo listed twice, because its OrigFile
        // is empty.
        return item && item->Selected && !item->FlickrInfo.IsSet && !item->OrigFile.isEmpty();
    };
    // Collected in full before the first deletion, as an entry early in the list can share its
    // file with one that comes later.
    QSet<QString> keptFiles;
    for (const TBatchItem *item : std::as_const(FBatch->Items))
        if (imported(item))
            keptFiles << item->CurFile << item->WorkFile;
    for (int id = 0; id < FBatch->Items.size(); ++id) {
        TBatchItem *item = FBatch->GetItem(id);
        if (!item || imported(item))
            continue;
        // Emptying the name keeps the shared file out of the deletion: a set with primary photo 12
        // and the imported photo 12 both start from 12.jpg.
        if (keptFiles.contains(item->WorkFile))
            item->WorkFile.clear();
        FBatch->DeleteItem(id);
    }
    // Waits until the loop is over, because closing the gaps inside it would shift entries under
    // the running index and skip some.
    FBatch->Pack();

    const int count = int(FBatch->Items.size());
    for (const TBatchItem *item : std::as_const(FBatch->Items)) {
        const int index = FPage->MView->appendImage();
        // The cells are built after Pack, so they carry the IDs the entries have from now on.
        FPage->MView->setImageID(index, item->ID);
        FPage->MView->loadImageFromFile(index, item->CurFile);
        FStatBar->SetProgress(item->ID + 1, count);
    }
    FPage->MView->deselectAll();
    FPage->MView->verticalScrollBar()->setValue(0);
    FStatBar->HideBar(true);
    QApplication::restoreOverrideCursor();
    if (FPage->MView->isVisible())
        FPage->MView->setFocus();
}

void TFlickrImporter::ReportImport(const TImportReport &report)
{
    QStringList lines;
    if (report.Videos > 0)
        lines << (report.Videos == 1 ? QStringLiteral("1 video was skipped: videos cannot be imported.")
                                     : QStringLiteral("%1 videos were skipped: videos cannot be imported.")
                                           .arg(report.Videos));
    lines << report.Failures;
    // No video and no failure means there is nothing to explain, so a fully successful import
    // shows no box.
    if (lines.isEmpty())
        return;
    // Marked includes the videos: five marked entries with one video and one failed download give
    // "3 of 5", with two lines below.
    const QString title = report.Imported == 0
                              ? QStringLiteral("No photo was imported.")
                              : QStringLiteral("%1 of %2 marked photos were imported.")
                                    .arg(report.Imported)
                                    .arg(report.Marked);
    QMessageBox box(QMessageBox::Information, QApplication::applicationDisplayName(), title, QMessageBox::Ok, FPage);
    box.setObjectName(QStringLiteral("ImportReportBox"));
    box.setInformativeText(lines.join(u'\n'));
    box.exec();
}

void TFlickrImporter::CentreProgressDlg()
{
    if (!ProgressDlg)
        return;
    const QPoint holder = FPage->panel_PicHolder->mapToGlobal(QPoint(0, 0));
    // Half the difference in size on each axis: a dialog 300 wide over a holder of 800 starts 250
    // from its left edge. ImportMarked calls this after show(), when the dialog has its size.
    ProgressDlg->move(holder.x() + (FPage->panel_PicHolder->width() - ProgressDlg->width()) / 2,
                      holder.y() + (FPage->panel_PicHolder->height() - ProgressDlg->height()) / 2);
}
