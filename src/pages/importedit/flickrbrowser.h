#pragma once

#include <QList>
#include <QPointer>
#include <QString>

#include <atomic>
#include <functional>

#include "batch/batch.h"

class QObject;
class TFlickr;
class TFlickrPhotoList;
class TFlickrSizeList;
struct TFlickrHosts;
class TSaveURLThread;

// Photos of a listing page.
inline constexpr int ListingPageSize = 20;

// Where a photo's full size is downloaded from.
struct TDownloadSource
{
    QString URL;
    bool IsVideo = false;
};

// How importing one photo ended.
enum class TPhotoImport { Imported, Video, Failed, Cancelled };

// One listing page as Flickr answered it, before it enters the batch: each
// entry's file name in the batch folder and its Flickr fields.
struct TListingPage
{
    struct TEntry
    {
        QString FileName;
        TBatchFlickrInfo Info;
    };
    QList<TEntry> Entries;
    bool TopLevel = false;
};

// What the import of one photo needs, copied from its entry, so that the
// download can run away from the batch.
struct TImportJob
{
    QString FlickrId;
    QString Title;
    QString CurFile;
    bool IsVideo = false;
};

// What the import of one photo brought; applied to its entry on the
// thread that owns the batch.
struct TImportResult
{
    TPhotoImport Outcome = TPhotoImport::Failed;
    QString File;
    QString Description;
    QString Tags;
    QString Message;
};

// The Flickr listing as the import page browses it, and the import of the
// marked photos. The listing lives in the batch; this keeps where the user
// is in it. Flickr calls throw (EFlickrError, NetError) and the caller
// decides what the user sees.
class TFlickrBrowser
{
public:
    using TProgress = std::function<void(int done, int total)>;
    using TThumbnailDone = std::function<void(const TSaveURLThread &thread)>;

    TFlickrBrowser(TBatch *batch, TFlickr *flickr);
    TFlickr *Flickr() const { return FFlickr; }

    int CurrentPage = 0;
    int CurrentSetEntry = -1;
    int LastPage = 0;
    int ThumbsQueued = 0;
    int ThumbsDone = 0;
    // Changes whenever the listing is rebuilt or dropped, so that thumbnail
    // downloads started before are recognised when they end.
    quint64 Session = 0;

    // The listing shown is rebuilt or dropped: downloads still running
    // belong to the one before.
    void NewSession() { ++Session; }
    // Downloads the entry's thumbnail in the background. done runs on the
    // context's thread once it ends, unless the session changed meanwhile.
    void StartThumbnailDownload(const TBatchItem &item, QObject *context, const TThumbnailDone &done);
    // Thumbnails and photos share their file names: before photos are
    // downloaded, thumbnail downloads still running are stopped, so that
    // none of them can write over a photo.
    void AbandonThumbnails();
    bool ThumbnailsRunning();

    // Fetches one listing page into the batch: the account's sets first on
    // the top level's page 0, then its photos. Returns the ID of the first
    // photo entry added at the top level, otherwise -1.
    int LoadListingPage(const QString &setId, int page, const TProgress &progress = {});
    // The two halves of LoadListingPage: the Flickr calls, which touch only
    // the client and may run on a worker, and the entries' way into the
    // batch, on the batch's thread.
    TListingPage FetchListingPage(const QString &setId, int page);
    int StoreListingPage(const TListingPage &listing, const TProgress &progress = {});

    // The widest photo size of the entry, on a Flickr host; empty when the
    // entry has none (a video, or only foreign or unusable addresses).
    TDownloadSource ChooseDownloadSource(const TBatchItem &item);
    // Downloads the entry's widest size into the batch folder, then its
    // description and tags. A failed or cancelled download leaves the entry
    // as it was and no partial file; message says why.
    TPhotoImport ImportPhoto(TBatchItem &item, const std::atomic_bool &cancel, const TProgress &fileProgress,
                             QString &message);
    // The halves of ImportPhoto. FetchPhoto touches only the client and
    // files in the batch folder and may run on a worker; Flickr failures
    // while asking for sizes or metadata throw. ApplyImport moves the result
    // into the entry.
    static TImportJob MakeImportJob(const TBatchItem &item);
    TImportResult FetchPhoto(const TImportJob &job, const std::atomic_bool &cancel, const TProgress &fileProgress);
    static void ApplyImport(TBatchItem &item, const TImportResult &result);

    static TDownloadSource WidestPhotoSize(const TFlickrSizeList &sizes, const TFlickrHosts &hosts);
    // Addresses from answers are used only on the configured Flickr hosts.
    static bool IsFlickrAddress(const QString &url, const TFlickrHosts &hosts);

private:
    void FetchSetEntries(TListingPage &listing);
    static void AppendPhotoEntries(TListingPage &listing, const TFlickrPhotoList &list, int page, const QString &setId,
                                   const QString &setTitle);
    void FetchMetadata(const QString &flickrId, TImportResult &result);

    TBatch *FBatch;
    TFlickr *FFlickr;
    QList<QPointer<TSaveURLThread>> FThumbnailThreads;
};
