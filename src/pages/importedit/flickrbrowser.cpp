/*
 * Lists a Flickr account page by page into the batch and downloads the photos picked from it. Both
 * jobs have a fetching half, which asks the client and fills a plain value, and a storing half,
 * which moves that value into the batch. Thumbnails run on threads of their own, started with the
 * session number of the moment; a result is dropped if the number has changed when the thread
 * ends. Before photos are fetched, AbandonThumbnails has to be called and ThumbnailsRunning polled
 * until it returns false.
 */
#include "pages/importedit/flickrbrowser.h"

#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include "batch/batch.h"
#include "batch/setlist.h"
#include "flickr/dflickr.h"
#include "flickr/flickrpeople.h"
#include "flickr/flickrphoto.h"
#include "flickr/flickrphotoset.h"
#include "pages/importedit/saveurlthread.h"
#include "platform/imaging/imagefile.h"
#include "platform/net/httpclient.h"

namespace {

const QString UserAgent = QStringLiteral("OmbrellePro");
const QString PhotoExtension = QStringLiteral(".jpg");
// Listing calls ask for each photo's media, so that videos are known at once.
const QString MediaExtra = QStringLiteral("media");

QString Origin(const QUrl &url)
{
    const int port = url.port(-1);
    return url.scheme() + QStringLiteral("://") + url.host().toLower()
           + (port < 0 ? QString() : u':' + QString::number(port));
}

// A host of the farm template, "https://farm{farm}.x" matching "https://farm3.x".
bool OnFarmHost(const QUrl &url, const QString &farmTemplate)
{
    const QString mark = QStringLiteral("{farm}");
    const qsizetype at = farmTemplate.indexOf(mark);
    if (at < 0)
        return false;
    const QString prefix = farmTemplate.left(at).toLower();
    const QString suffix = farmTemplate.mid(at + mark.size()).toLower();
    // An origin has no path, so the template must not have one either, not even a closing slash,
    // or its suffix would not match.
    const QString origin = Origin(url);
    // The size test demands at least one character between prefix and suffix and keeps the two
    // from overlapping in a short origin.
    if (!origin.startsWith(prefix) || !origin.endsWith(suffix) || origin.size() <= prefix.size() + suffix.size())
        return false;
    bool isNumber = false;
    origin.mid(prefix.size(), origin.size() - prefix.size() - suffix.size()).toUInt(&isNumber);
    return isNumber;
}

// The extension of the address's file name, with its dot; empty when none.
QString UrlExtension(const QString &url)
{
    const QString suffix = QFileInfo(QUrl(url).path()).suffix();
    return suffix.isEmpty() ? QString() : u'.' + suffix.toLower();
}

// Only the last suffix is replaced: "dir/12.a.jpg" with ".png" gives "dir/12.a.png". An empty
// extension leaves the name without any.
QString WithExtension(const QString &file, const QString &extension)
{
    const QFileInfo info(file);
    return info.path() + u'/' + info.completeBaseName() + extension;
}

} // namespace

TFlickrBrowser::TFlickrBrowser(TBatch *batch, TFlickr *flickr)
    : FBatch(batch)
    , FFlickr(flickr)
{
}

void TFlickrBrowser::StartThumbnailDownload(const TBatchItem &item, QObject *context, const TThumbnailDone &done)
{
    auto *thread = new TSaveURLThread(item.ID, item.FlickrInfo.ThumbURL, item.CurFile, Session);
    // The hand-over is connected before the freeing: queued calls run in the
    // order they were posted, so done always reads a live thread. The other
    // way round the deletion could come first (the main thread ran the first
    // call before the second was posted, or a loop sent deferred deletions
    // on its own) and the hand-over read a freed thread, mostly dropping it
    // as of another session: a placeholder for good, a count never complete.
    QObject::connect(thread, &QThread::finished, context, [this, thread, done] {
        // The thread got its number when it was created, while the other side is the browser's
        // number now. After a NewSession in between, say 4 against 5, done is not called.
        if (thread->Session == Session)
            done(*thread);
    });
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    // deleteLater empties the pointers of threads that have ended; dropping them here keeps the
    // list from growing with each page shown.
    FThumbnailThreads.removeIf([](const QPointer<TSaveURLThread> &running) { return running.isNull(); });
    FThumbnailThreads.append(thread);
    thread->start();
}

// Returns without waiting for the threads to end; the importer polls ThumbnailsRunning for that.
void TFlickrBrowser::AbandonThumbnails()
{
    for (const QPointer<TSaveURLThread> &thread : std::as_const(FThumbnailThreads))
        if (thread)
            thread->Abandon();
}

bool TFlickrBrowser::ThumbnailsRunning()
{
    // A finished thread whose deletion is still pending counts as ended, since its run is over and
    // it can write no more files.
    FThumbnailThreads.removeIf([](const QPointer<TSaveURLThread> &thread) { return thread.isNull() || thread->isFinished(); });
    return !FThumbnailThreads.isEmpty();
}

int TFlickrBrowser::LoadListingPage(const QString &setId, int page, const TProgress &progress)
{
    return StoreListingPage(FetchListingPage(setId, page), progress);
}

TListingPage TFlickrBrowser::FetchListingPage(const QString &setId, int page)
{
    TListingPage listing;
    listing.TopLevel = setId.isEmpty();
    if (!listing.TopLevel) {
        TFlickrPhotoset set(FFlickr, setId);
        // Pages count from 0 here and from 1 in the request, so page 2 asks for page 3.
        const TFlickrPhotoList *list = set.GetPhotos(ListingPageSize, page + 1, MediaExtra);
        AppendPhotoEntries(listing, *list, page, setId, set.GetTitle());
        return listing;
    }
    // The sets come with the first page only; fetched with each page, they would enter the batch
    // again and again.
    if (page == 0)
        FetchSetEntries(listing);
    const auto list = FFlickr->PhotosGetNotInSet(ListingPageSize, page + 1, MediaExtra);
    AppendPhotoEntries(listing, *list, page, QString(), QString());
    return listing;
}

void TFlickrBrowser::FetchSetEntries(TListingPage &listing)
{
    TFlickrPeople people(FFlickr, FFlickr->UserNSID);
    const TFlickrPhotosetList *sets = people.GetPhotosets();
    for (int k = 0; k < sets->Count(); ++k) {
        TFlickrPhotoset *set = sets->GetPhotoset(k);
        TListingPage::TEntry entry;
        TBatchFlickrInfo &info = entry.Info;
        info.IsSet = true;
        info.FlickrId = set->Id();
        info.Title = set->GetTitle();
        info.PrimaryPhotoId = set->GetPrimaryPhotoId();
        info.ThumbURL = set->GetPrimaryThumbURL();
        // A set is shown by its primary photo and takes that photo's file name. The photo's own
        // entry has the same name, so two entries can share one file.
        entry.FileName = info.PrimaryPhotoId + PhotoExtension;
        listing.Entries.append(entry);
    }
}

void TFlickrBrowser::AppendPhotoEntries(TListingPage &listing, const TFlickrPhotoList &list, int page,
                                        const QString &setId, const QString &setTitle)
{
    for (int k = 0; k < list.Count(); ++k) {
        TFlickrPhoto *photo = list.GetPhoto(k);
        TListingPage::TEntry entry;
        TBatchFlickrInfo &info = entry.Info;
        info.FlickrId = photo->Id();
        info.Title = photo->GetTitle();
        info.ThumbURL = photo->GetThumbUrl();
        info.Page = page;
        // The total number of pages, repeated in each entry, from which the importer works out the
        // last page.
        info.Pages = list.Pages;
        info.SetId = setId;
        info.SetTitle = setTitle;
        info.Sets = setId.isEmpty() ? QString() : SetListText({setTitle});
        info.IsVideo = photo->Media() == u"video";
        entry.FileName = info.FlickrId + PhotoExtension;
        listing.Entries.append(entry);
    }
}

int TFlickrBrowser::StoreListingPage(const TListingPage &listing, const TProgress &progress)
{
    FBatch->FlickrUserId = FFlickr->UserNSID;
    int first = -1;
    for (int k = 0; k < listing.Entries.size(); ++k) {
        if (progress)
            progress(k, int(listing.Entries.size()));
        const TListingPage::TEntry &entry = listing.Entries.at(k);
        TBatchItem *item = FBatch->AddNew(entry.FileName);
        // Entries added before the failure stay in the batch.
        if (!item)
            throw NetError(QStringLiteral("The batch has no folder to download into"));
        item->FlickrInfo = entry.Info;
        // Sets are passed over: with three sets ahead of the photos, the fourth entry's ID is
        // returned.
        if (first < 0 && !entry.Info.IsSet)
            first = item->ID;
    }
    return listing.TopLevel ? first : -1;
}

bool TFlickrBrowser::IsFlickrAddress(const QString &url, const TFlickrHosts &hosts)
{
    // Strict parsing refuses a malformed address instead of repairing it.
    const QUrl address(url, QUrl::StrictMode);
    if (!address.isValid() || (address.scheme() != u"https" && address.scheme() != u"http")
        || !address.userInfo().isEmpty())
        return false;
    // Plain http gets past the test above, but the scheme is part of the origin and so must still
    // match the configured one.
    return Origin(address) == Origin(QUrl(hosts.StaticImages)) || OnFarmHost(address, hosts.BuddyIconFarm);
}

TDownloadSource TFlickrBrowser::WidestPhotoSize(const TFlickrSizeList &sizes, const TFlickrHosts &hosts)
{
    TDownloadSource source;
    int widest = 0;
    for (int i = 0; i < sizes.Count(); ++i) {
        const TFlickrSize *size = sizes.GetItem(i);
        if (size->Media == u"video") {
            source.IsVideo = true;
            continue;
        }
        // A wider size on another host is passed over in favour of the next one that qualifies:
        // 2048 elsewhere and 1024 on Flickr gives 1024. Of equal widths the first wins, and a
        // width of 0 is not taken.
        if (size->Width > widest && IsFlickrAddress(size->Source, hosts)) {
            widest = size->Width;
            source.URL = size->Source;
        }
    }
    // A video can list still pictures too. Their address is dropped after the loop, so the order
    // of the sizes does not matter.
    if (source.IsVideo)
        source.URL.clear();
    return source;
}

TDownloadSource TFlickrBrowser::ChooseDownloadSource(const TBatchItem &item)
{
    TFlickrPhoto photo(FFlickr, item.FlickrInfo.FlickrId);
    return WidestPhotoSize(*photo.GetSizes(), FFlickr->Hosts());
}

// Runs both halves on the calling thread, which must be the batch's. If FetchPhoto throws,
// ApplyImport is not reached and the entry keeps its values.
TPhotoImport TFlickrBrowser::ImportPhoto(TBatchItem &item, const std::atomic_bool &cancel,
                                         const TProgress &fileProgress, QString &message)
{
    const TImportResult result = FetchPhoto(MakeImportJob(item), cancel, fileProgress);
    ApplyImport(item, result);
    message = result.Message;
    return result.Outcome;
}

TImportJob TFlickrBrowser::MakeImportJob(const TBatchItem &item)
{
    return {item.FlickrInfo.FlickrId, item.FlickrInfo.Title, item.CurFile, item.FlickrInfo.IsVideo};
}

TImportResult TFlickrBrowser::FetchPhoto(const TImportJob &job, const std::atomic_bool &cancel,
                                         const TProgress &fileProgress)
{
    // The outcome starts as Failed, so the returns below that set only a message report a failure.
    TImportResult result;
    if (job.IsVideo) {
        result.Outcome = TPhotoImport::Video;
        return result;
    }
    const QString title = job.Title.isEmpty() ? job.FlickrId : job.Title;
    TFlickrPhoto photo(FFlickr, job.FlickrId);
    TDownloadSource source;
    // With cancel set, an error here is taken as the result of cancelling. Otherwise it goes on to
    // the caller and ends the whole import, while a failed download further down costs this photo
    // alone.
    try {
        source = WidestPhotoSize(*photo.GetSizes(), FFlickr->Hosts());
    } catch (const NetError &) {
        // Cancel also ends a wait for Flickr's limits.
        if (!cancel)
            throw;
        result.Outcome = TPhotoImport::Cancelled;
        return result;
    }
    // Catches a video that the listing did not mark as one.
    if (source.IsVideo) {
        result.Outcome = TPhotoImport::Video;
        return result;
    }
    if (source.URL.isEmpty()) {
        result.Message = QStringLiteral("\"%1\": Flickr offers no photo size to download.").arg(title);
        return result;
    }
    // The base name stays and the extension follows the source: "12.jpg" with an address ending in
    // ".png" is stored as "12.png".
    const QString target = WithExtension(job.CurFile, UrlExtension(source.URL));
    // Downloaded beside the target and renamed only once it is a whole
    // image, so that no partial file ever becomes the photo.
    const QString part = target + QStringLiteral(".part");
    HttpClient http;
    http.setUserAgent(UserAgent);
    try {
        http.get(source.URL, part, &cancel, [&](qint64 received, qint64 total) {
            if (fileProgress)
                fileProgress(int(received), int(total));
        });
    } catch (const NetError &error) {
        QFile::remove(part);
        if (cancel) {
            result.Outcome = TPhotoImport::Cancelled;
            return result;
        }
        result.Message = QStringLiteral("\"%1\" could not be downloaded: %2").arg(title, error.message());
        return result;
    }
    const Imaging::ImageResult check = Imaging::loadThumbnail(part);
    if (!check.ok()) {
        QFile::remove(part);
        result.Message = QStringLiteral("\"%1\" arrived incomplete or is no image: %2").arg(title, check.error);
        return result;
    }
    // QFile::rename does not replace an existing file, so a thumbnail of the same name has to go
    // first.
    QFile::remove(target);
    if (!QFile::rename(part, target)) {
        QFile::remove(part);
        result.Message = QStringLiteral("\"%1\" could not be stored as %2.").arg(title, target);
        return result;
    }
    result.File = target;
    FetchMetadata(job.FlickrId, result);
    // Set last, so that a result marked Imported has both its file and its metadata.
    result.Outcome = TPhotoImport::Imported;
    return result;
}

void TFlickrBrowser::FetchMetadata(const QString &flickrId, TImportResult &result)
{
    TFlickrPhoto photo(FFlickr, flickrId);
    result.Description = photo.GetDescription();
    const TFlickrTagList *list = photo.GetTags();
    for (int i = 0; i < list->Count(); ++i)
        result.Tags += list->GetItem(i)->Raw + u' ';
}

void TFlickrBrowser::ApplyImport(TBatchItem &item, const TImportResult &result)
{
    if (result.Outcome != TPhotoImport::Imported)
        return;
    // With an unchanged extension the photo already took the thumbnail's place under this name,
    // and removing it would delete the photo.
    if (item.CurFile != result.File)
        QFile::remove(item.CurFile); // the cached thumbnail
    // A filled OrigFile is also the importer's sign that this entry has been fetched.
    item.OrigFile = result.File;
    item.CurFile = result.File;
    item.FlickrInfo.Description = result.Description;
    item.FlickrInfo.Tags = result.Tags;
}
