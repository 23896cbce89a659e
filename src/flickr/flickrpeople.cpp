/*
 * Holds one account's data and asks Flickr for it only when a getter finds the wanted member still
 * marked as not loaded. The getters pass this object to the client, and Parse reads the elements
 * of both the account and the upload status answers, so one call can fill many members. The client
 * is used through a plain pointer and must be alive whenever a getter may have to ask.
 */
#include "flickrpeople.h"

#include "flickr/dflickr.h"
#include "flickr/flickrphotoset.h"

TFlickrPeople::TFlickrPeople(TFlickr *flickr)
    : TFlickrPeople(flickr, NotLoadedMark())
{
}

TFlickrPeople::TFlickrPeople(TFlickr *flickr, const QString &nsid)
    : Flickr(flickr)
    , FNSID(nsid)
{
    // The getters test for this mark and not for empty text, so an account without a real name
    // counts as loaded.
    for (QString *member : {&FIsAdmin, &FIsPro, &FUsername, &FRealname, &FLocation, &FPhotosFirstDate,
                            &FPhotosFirstDateTaken, &FProfileUrl, &FSetsRemaining})
        *member = NotLoadedMark();
}

TFlickrPeople::~TFlickrPeople() = default;

// Takes the member by reference because the call fills it in place. The call's result is not
// looked at: a member that is still marked is returned as it is, and the next read asks again.
QString TFlickrPeople::InfoLoaded(QString &member)
{
    if (member == NotLoadedMark())
        Flickr->PeopleGetInfo(*this);
    return member;
}

int TFlickrPeople::InfoLoaded(int &member)
{
    if (member == NotLoadedInt)
        Flickr->PeopleGetInfo(*this);
    return member;
}

bool TFlickrPeople::UploadStatusMissing() const
{
    // One missing figure is enough to ask again, as the three are handed out together.
    return FBandWidth.MaxKb == NotLoadedInt || FBandWidth.UsedKb == NotLoadedInt
           || FBandWidth.RemainingKb == NotLoadedInt;
}

TFlickrBandWidth TFlickrPeople::GetBandWidth()
{
    if (UploadStatusMissing())
        Flickr->PeopleGetUploadStatus(*this);
    return FBandWidth;
}

int TFlickrPeople::GetFileMaxKb()
{
    if (FFileSizeMaxKb == NotLoadedInt)
        Flickr->PeopleGetUploadStatus(*this);
    return FFileSizeMaxKb;
}

int TFlickrPeople::GetSetsRemaining()
{
    if (FSetsRemaining == NotLoadedMark())
        Flickr->PeopleGetUploadStatus(*this);
    // "lots" becomes -1, "12" becomes 12, and text that is no number counts as 0, so callers must
    // test for -1 before comparing.
    if (FSetsRemaining == QStringLiteral("lots"))
        return -1;
    bool ok = false;
    const int remaining = FSetsRemaining.toInt(&ok);
    return ok ? remaining : 0;
}

bool TFlickrPeople::UpdateUploadStatus()
{
    // Asks even when the figures are loaded, since the getters would go on returning the old ones.
    return Flickr->PeopleGetUploadStatus(*this);
}

TFlickrPhotosetList *TFlickrPeople::GetPhotosets()
{
    // The list stays owned by this object. A null result is not remembered as an answer, so the
    // next call asks again.
    if (!FPhotosets)
        FPhotosets = Flickr->PhotosetsGetList(FNSID);
    return FPhotosets.get();
}

QString TFlickrPeople::GetUrlProfile()
{
    if (FProfileUrl == NotLoadedMark())
        FProfileUrl = Flickr->UrlsGetUserProfile(FNSID);
    return FProfileUrl;
}

QString TFlickrPeople::GetUrlBuddyIcon()
{
    const int server = GetIconServer();
    if (server <= 0)
        return Flickr->Hosts().Web + QStringLiteral("/images/buddyicon.jpg");
    // With server 42 the path after the farm's host is "/42/buddyicons/", then the NSID and
    // ".jpg".
    return Flickr->Hosts().FarmHost(quint32(FIconFarm)) + u'/' + QString::number(quint32(server))
           + QStringLiteral("/buddyicons/") + FNSID + QStringLiteral(".jpg");
}

void TFlickrPeople::Parse()
{
    while (NextPart()) {
        if (AtTagWithAttributes(QStringLiteral("user"))) {
            SetAttr(QStringLiteral("id"), FNSID);
            SetAttr(QStringLiteral("ispro"), FIsPro);
        } else if (AtTagWithAttributes(QStringLiteral("bandwidth"))) {
            SetAttr(QStringLiteral("maxkb"), FBandWidth.MaxKb);
            SetAttr(QStringLiteral("usedkb"), FBandWidth.UsedKb);
            SetAttr(QStringLiteral("remainingkb"), FBandWidth.RemainingKb);
        } else if (AtTagWithAttributes(QStringLiteral("filesize"))) {
            // The attribute has the same name as in bandwidth; only the element tells the two
            // limits apart.
            SetAttr(QStringLiteral("maxkb"), FFileSizeMaxKb);
        } else if (AtTagWithAttributes(QStringLiteral("sets"))) {
            SetAttr(QStringLiteral("remaining"), FSetsRemaining);
        } else if (AtTagWithAttributes(QStringLiteral("person"))) {
            SetAttr(QStringLiteral("nsid"), FNSID);
            SetAttr(QStringLiteral("isadmin"), FIsAdmin);
            SetAttr(QStringLiteral("ispro"), FIsPro);
            SetAttr(QStringLiteral("iconserver"), FIconServer);
            SetAttr(QStringLiteral("iconfarm"), FIconFarm);
        } else if (AtTag(QStringLiteral("count"))) {
            // The number arrives as a later text part, so a count element without text leaves -1.
            FPhotosCount = -1;
        } else if (AtText(QStringLiteral("count"))) {
            FPhotosCount = TextToInt(CurText());
        } else {
            ReadTextMember();
        }
    }
}

void TFlickrPeople::ReadTextMember()
{
    const std::pair<QString, QString *> members[] = {
        {QStringLiteral("username"), &FUsername},
        {QStringLiteral("realname"), &FRealname},
        {QStringLiteral("location"), &FLocation},
        {QStringLiteral("firstdate"), &FPhotosFirstDate},
        {QStringLiteral("firstdatetaken"), &FPhotosFirstDateTaken},
    };
    for (const auto &[name, member] : members) {
        // Clearing at the tag replaces the mark, so an empty element ends as loaded, empty text. A
        // new row here also needs its member marked in the constructor.
        if (AtTag(name))
            member->clear();
        else if (AtText(name))
            *member = CurText();
    }
}
