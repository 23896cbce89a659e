#pragma once

#include <QString>

#include <atomic>
#include <functional>

class QObject;
class TBatch;
class TFlickr;
class TFlickrSizeList;
struct TBatchItem;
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

// The Flickr listing as the import page browses it, and the import of the
// marked photos. The listing lives in the batch; this keeps where the user
// is in it. Flickr calls throw (EFlickrError, ENetError) and the caller
// decides what the user sees.
class TFlickrBrowser
{
public:
    using TProgress = std::function<void(int done, int total)>;
    using TThumbnailDone = std::function<void(const TSaveURLThread &thread)>;

    TFlickrBrowser(TBatch *batch, TFlickr *flickr);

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

    // Fetches one listing page into the batch: the account's sets first on
    // the top level's page 0, then its photos. Returns the ID of the first
    // photo entry added at the top level, otherwise -1.
    int LoadListingPage(const QString &setId, int page, const TProgress &progress = {});

    // The widest photo size of the entry, on a Flickr host; empty when the
    // entry has none (a video, or only foreign or unusable addresses).
    TDownloadSource ChooseDownloadSource(const TBatchItem &item);
    // Downloads the entry's widest size into the batch folder, then its
    // description and tags. A failed or cancelled download leaves the entry
    // as it was and no partial file; message says why.
    TPhotoImport ImportPhoto(TBatchItem &item, const std::atomic_bool &cancel, const TProgress &fileProgress,
                             QString &message);

    static TDownloadSource WidestPhotoSize(const TFlickrSizeList &sizes, const TFlickrHosts &hosts);
    // Addresses from answers are used only on the configured Flickr hosts.
    static bool IsFlickrAddress(const QString &url, const TFlickrHosts &hosts);

private:
    void AddSetEntries(const TProgress &progress);
    int AddPhotoEntries(const class TFlickrPhotoList &list, int page, const QString &setId, const QString &setTitle,
                        const TProgress &progress);
    void LoadMetadata(TBatchItem &item);

    TBatch *FBatch;
    TFlickr *FFlickr;
};
