#include "pages/importedit/flickrbrowser.h"

#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include "batch/batch.h"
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
    const QString origin = Origin(url);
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
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    QObject::connect(thread, &QThread::finished, context, [this, thread, done] {
        if (thread->Session == Session)
            done(*thread);
    });
    thread->start();
}

int TFlickrBrowser::LoadListingPage(const QString &setId, int page, const TProgress &progress)
{
    FBatch->FlickrUserId = FFlickr->UserNSID;
    if (!setId.isEmpty()) {
        TFlickrPhotoset set(FFlickr, setId);
        const TFlickrPhotoList *list = set.GetPhotos(ListingPageSize, page + 1);
        AddPhotoEntries(*list, page, setId, set.GetTitle(), progress);
        return -1;
    }
    if (page == 0)
        AddSetEntries(progress);
    const auto list = FFlickr->PhotosGetNotInSet(ListingPageSize, page + 1);
    return AddPhotoEntries(*list, page, QString(), QString(), progress);
}

void TFlickrBrowser::AddSetEntries(const TProgress &progress)
{
    TFlickrPeople people(FFlickr, FFlickr->UserNSID);
    const TFlickrPhotosetList *sets = people.GetPhotosets();
    for (int k = 0; k < sets->Count(); ++k) {
        if (progress)
            progress(k, sets->Count());
        TFlickrPhotoset *set = sets->GetPhotoset(k);
        const QString primary = set->GetPrimaryPhotoId();
        TBatchItem *item = FBatch->AddNew(primary + PhotoExtension);
        if (!item)
            throw ENetError(QStringLiteral("The batch has no folder to download into"));
        TBatchFlickrInfo &info = item->FlickrInfo;
        info.IsSet = true;
        info.FlickrId = set->Id();
        info.Title = set->GetTitle();
        info.PrimaryPhotoId = primary;
        info.ThumbURL = set->GetPrimaryThumbURL();
    }
}

int TFlickrBrowser::AddPhotoEntries(const TFlickrPhotoList &list, int page, const QString &setId,
                                    const QString &setTitle, const TProgress &progress)
{
    int first = -1;
    for (int k = 0; k < list.Count(); ++k) {
        if (progress)
            progress(k, list.Count());
        TFlickrPhoto *photo = list.GetPhoto(k);
        TBatchItem *item = FBatch->AddNew(photo->Id() + PhotoExtension);
        if (!item)
            throw ENetError(QStringLiteral("The batch has no folder to download into"));
        if (first < 0)
            first = item->ID;
        TBatchFlickrInfo &info = item->FlickrInfo;
        info.FlickrId = photo->Id();
        info.Title = photo->GetTitle();
        info.ThumbURL = photo->GetThumbUrl();
        info.Page = page;
        info.Pages = list.Pages;
        info.SetId = setId;
        info.SetTitle = setTitle;
        info.Sets = setId.isEmpty() ? QString() : setTitle + QStringLiteral("\r\n");
    }
    return setId.isEmpty() ? first : -1;
}

bool TFlickrBrowser::IsFlickrAddress(const QString &url, const TFlickrHosts &hosts)
{
    const QUrl address(url, QUrl::StrictMode);
    if (!address.isValid() || (address.scheme() != u"https" && address.scheme() != u"http")
        || !address.userInfo().isEmpty())
        return false;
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
        if (size->Width > widest && IsFlickrAddress(size->Source, hosts)) {
            widest = size->Width;
            source.URL = size->Source;
        }
    }
    if (source.IsVideo)
        source.URL.clear();
    return source;
}

TDownloadSource TFlickrBrowser::ChooseDownloadSource(const TBatchItem &item)
{
    TFlickrPhoto photo(FFlickr, item.FlickrInfo.FlickrId);
    return WidestPhotoSize(*photo.GetSizes(), FFlickr->Hosts());
}

TPhotoImport TFlickrBrowser::ImportPhoto(TBatchItem &item, const std::atomic_bool &cancel,
                                         const TProgress &fileProgress, QString &message)
{
    const QString title = item.FlickrInfo.Title.isEmpty() ? item.FlickrInfo.FlickrId : item.FlickrInfo.Title;
    const TDownloadSource source = ChooseDownloadSource(item);
    if (source.IsVideo)
        return TPhotoImport::Video;
    if (source.URL.isEmpty()) {
        message = QStringLiteral("\"%1\": Flickr offers no photo size to download.").arg(title);
        return TPhotoImport::Failed;
    }
    const QString target = WithExtension(item.CurFile, UrlExtension(source.URL));
    // Downloaded beside the target and renamed only once it is a whole
    // image, so that no partial file ever becomes the photo.
    const QString part = target + QStringLiteral(".part");
    THttpClient http;
    http.SetUserAgent(UserAgent);
    try {
        http.Get(source.URL, part, &cancel, [&](qint64 received, qint64 total) {
            if (fileProgress)
                fileProgress(int(received), int(total));
        });
    } catch (const ENetError &error) {
        QFile::remove(part);
        if (cancel)
            return TPhotoImport::Cancelled;
        message = QStringLiteral("\"%1\" could not be downloaded: %2").arg(title, error.Message());
        return TPhotoImport::Failed;
    }
    const Imaging::ImageResult check = Imaging::loadThumbnail(part);
    if (!check.ok()) {
        QFile::remove(part);
        message = QStringLiteral("\"%1\" arrived incomplete or is no image: %2").arg(title, check.error);
        return TPhotoImport::Failed;
    }
    QFile::remove(target);
    if (!QFile::rename(part, target)) {
        QFile::remove(part);
        message = QStringLiteral("\"%1\" could not be stored as %2.").arg(title, target);
        return TPhotoImport::Failed;
    }
    if (item.CurFile != target)
        QFile::remove(item.CurFile); // the cached thumbnail
    item.OrigFile = target;
    item.CurFile = target;
    LoadMetadata(item);
    return TPhotoImport::Imported;
}

void TFlickrBrowser::LoadMetadata(TBatchItem &item)
{
    TFlickrPhoto photo(FFlickr, item.FlickrInfo.FlickrId);
    item.FlickrInfo.Description = photo.GetDescription();
    QString tags;
    const TFlickrTagList *list = photo.GetTags();
    for (int i = 0; i < list->Count(); ++i)
        tags += list->GetItem(i)->Raw + u' ';
    item.FlickrInfo.Tags = tags;
}
