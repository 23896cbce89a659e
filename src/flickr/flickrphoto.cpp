/*
 * Fills Flickr photo objects from XML answers and builds picture addresses out of the ids and
 * secrets they hold. A photo starts with marks in its members; a getter that meets its mark asks
 * TFlickr for the photo's info, and Parse spreads that answer over many members, so one call
 * serves the later getters too. A list's Parse creates photos with whatever attributes the list
 * carries and leaves the rest to that loading. Setters discard the local copy before they write to
 * Flickr, so the next read fetches again.
 */
#include "flickrphoto.h"

#include <QRegularExpression>
#include <QUrl>

#include "flickr/dflickr.h"

// For a photo whose id is not known yet: the id holds the mark like any other member.
TFlickrPhoto::TFlickrPhoto(TFlickr *flickr)
    : TFlickrPhoto(flickr, NotLoadedMark())
{
}

TFlickrPhoto::TFlickrPhoto(TFlickr *flickr, const QString &id)
    : Flickr(flickr)
    , FId(id)
{
    // FMedia is left out because its getter never loads, so it simply stays empty. FLastUpdate and
    // FCommentsCount are numbers and get their own mark in the header. A new string member whose
    // getter uses Loaded belongs in this list, or it would read as loaded and empty.
    for (QString *member : {&FOwnerId, &FOwnerUsername, &FOwnerRealname, &FOwnerLocation, &FSecret,
                            &FOriginalSecret, &FOriginalFormat, &FServer, &FTitle, &FDescription,
                            &FIsPublic, &FIsFriend, &FIsFamily, &FIsFavorite, &FLicense, &FRotation,
                            &FDatePosted, &FDateTaken, &FDateTakenGranularity, &FPermComment,
                            &FPermAddMeta, &FCanComment, &FCanAddMeta, &FIsPrimary})
        *member = NotLoadedMark();
}

// The member is taken by reference because the call fills it in place and it is read again
// afterwards. If the answer does not set it, the mark itself is returned and the next read asks
// Flickr again.
QString TFlickrPhoto::Loaded(QString &member)
{
    if (member == NotLoadedMark())
        Flickr->PhotosGetInfo(*this);
    return member;
}

int TFlickrPhoto::Loaded(int &member)
{
    if (member == NotLoadedInt)
        Flickr->PhotosGetInfo(*this);
    return member;
}

// The photo owns the list. A later info load replaces the notes, tags and urls together, so a
// pointer kept from here can dangle after another getter has loaded.
TFlickrNoteList *TFlickrPhoto::GetNotes()
{
    if (!FNotes)
        Flickr->PhotosGetInfo(*this);
    return FNotes.get();
}

TFlickrTagList *TFlickrPhoto::GetTags()
{
    if (!FTags)
        Flickr->PhotosGetInfo(*this);
    return FTags.get();
}

// Sizes have a call of their own. Parse does not touch FSizes, so the list outlives a reload of
// the info.
TFlickrSizeList *TFlickrPhoto::GetSizes()
{
    if (!FSizes)
        Flickr->PhotosGetSizes(*this);
    return FSizes.get();
}

TFlickrUrlList *TFlickrPhoto::GetUrls()
{
    if (!FUrls)
        Flickr->PhotosGetInfo(*this);
    return FUrls.get();
}

QString TFlickrPhoto::GetThumbUrl()
{
    // When both are missing, this first getter's call can bring the secret as well, and the next
    // line then needs no second one. With server 65, id 123 and secret ab the address ends in
    // /65/123_ab_t.jpg.
    const QString server = GetServer();
    const QString secret = GetSecret();
    return Flickr->Hosts().StaticImages + u'/' + server + u'/' + FId + u'_' + secret + QStringLiteral("_t.jpg");
}

QString TFlickrPhoto::GetOriginalUrl()
{
    const QString originalSecret = GetOriginalSecret();
    // Still the mark after loading means that Flickr gave no original secret, so there is no
    // address to build.
    if (originalSecret == NotLoadedMark())
        return QString();
    return Flickr->Hosts().StaticImages + u'/' + GetServer() + u'/' + FId + u'_' + originalSecret
           + QStringLiteral("_o.") + GetOriginalFormat();
}

QString TFlickrPhoto::WithCurrentSecrets(const QString &url) const
{
    // .../{server}/{id}_{secret}[_{size}].{format}
    static const QRegularExpression picture(QStringLiteral("/([0-9]+)_([0-9A-Za-z]+)(_[0-9a-z]+)?\\.[A-Za-z]+$"));
    // Matching the path alone lets the pattern end at the extension even when the address has a
    // query, which the result keeps.
    const QRegularExpressionMatch match = picture.match(QUrl(url).path());
    if (!match.hasMatch() || match.captured(1) != FId)
        return url;
    const QString &secret = match.captured(3) == QStringLiteral("_o") ? FOriginalSecret : FSecret;
    if (secret.isEmpty() || secret == NotLoadedMark())
        return url;
    const QString old = u'/' + FId + u'_' + match.captured(2);
    QString fresh = url;
    // The last occurrence is the file name, which the pattern anchored to the end of the path.
    // Server, size and extension stay as they were.
    return fresh.replace(fresh.lastIndexOf(old), old.size(), u'/' + FId + u'_' + secret);
}

bool TFlickrPhoto::MetaSet(const QString &title, const QString &description)
{
    // Marked before the call, so that title and description are fetched again even if the call
    // throws after Flickr took the change.
    FTitle = NotLoadedMark();
    FDescription = NotLoadedMark();
    return Flickr->PhotosSetMeta(FId, title, description);
}

bool TFlickrPhoto::TagsSet(const QString &tags)
{
    // Destroys the list, and with it the tags behind pointers from GetTags; the next GetTags loads
    // anew.
    FTags.reset();
    return Flickr->PhotosSetTags(FId, tags);
}

bool TFlickrPhoto::PhotosetAddPhoto(const QString &photosetId)
{
    return Flickr->PhotosetsAddPhoto(photosetId, FId);
}

void TFlickrPhoto::Parse()
{
    // Fresh lists keep a second load from doubling the entries. A photo without notes, tags or
    // urls ends with empty lists instead of null ones, so their getters do not ask again.
    FNotes = std::make_unique<TFlickrNoteList>();
    FTags = std::make_unique<TFlickrTagList>();
    FUrls = std::make_unique<TFlickrUrlList>();
    // An element's text arrives as a later part than its tag, so these point to the item that the
    // text belongs to. They are null until the first such tag.
    TFlickrNote *note = nullptr;
    TFlickrTag *tag = nullptr;
    bool tagRawFromAttribute = false;
    TFlickrUrl *url = nullptr;
    while (NextPart()) {
        if (AtTag(QStringLiteral("photo"))) {
            SetAttr(QStringLiteral("secret"), FSecret);
            SetAttr(QStringLiteral("originalsecret"), FOriginalSecret);
            SetAttr(QStringLiteral("originalformat"), FOriginalFormat);
            SetAttr(QStringLiteral("server"), FServer);
            SetAttr(QStringLiteral("isfavorite"), FIsFavorite);
            SetAttr(QStringLiteral("license"), FLicense);
            SetAttr(QStringLiteral("rotation"), FRotation);
        } else if (AtTag(QStringLiteral("owner"))) {
            SetAttr(QStringLiteral("nsid"), FOwnerId);
            SetAttr(QStringLiteral("username"), FOwnerUsername);
            SetAttr(QStringLiteral("realname"), FOwnerRealname);
            SetAttr(QStringLiteral("location"), FOwnerLocation);
        } else if (ReadTitleAndDescription(FTitle, FDescription)) {
            continue;
        } else if (AtTag(QStringLiteral("visibility"))) {
            SetAttr(QStringLiteral("ispublic"), FIsPublic);
            SetAttr(QStringLiteral("isfriend"), FIsFriend);
            SetAttr(QStringLiteral("isfamily"), FIsFamily);
        } else if (AtTag(QStringLiteral("dates"))) {
            SetAttr(QStringLiteral("posted"), FDatePosted);
            SetAttr(QStringLiteral("taken"), FDateTaken);
            SetAttr(QStringLiteral("takengranularity"), FDateTakenGranularity);
            SetAttr(QStringLiteral("lastupdate"), FLastUpdate);
        } else if (AtTag(QStringLiteral("permissions"))) {
            SetAttr(QStringLiteral("permcomment"), FPermComment);
            SetAttr(QStringLiteral("permaddmeta"), FPermAddMeta);
        } else if (AtTag(QStringLiteral("editability"))) {
            SetAttr(QStringLiteral("cancomment"), FCanComment);
            SetAttr(QStringLiteral("canaddmeta"), FCanAddMeta);
        } else if (AtTag(QStringLiteral("comments"))) {
            // Stays -1 when the element has no text; with the text 5 the count goes from -1 to 5.
            FCommentsCount = -1;
        } else if (AtText(QStringLiteral("comments"))) {
            FCommentsCount = TextToInt(CurText());
        } else if (AtTagWithAttributes(QStringLiteral("note"))) {
            note = FNotes->Add();
            note->Flickr = Flickr;
            note->Id = note->Author = note->AuthorName = NotLoadedMark();
            SetAttr(QStringLiteral("id"), note->Id);
            SetAttr(QStringLiteral("author"), note->Author);
            SetAttr(QStringLiteral("authorname"), note->AuthorName);
            SetAttr(QStringLiteral("x"), note->X);
            SetAttr(QStringLiteral("y"), note->Y);
            SetAttr(QStringLiteral("w"), note->W);
            SetAttr(QStringLiteral("h"), note->H);
        } else if (note && AtText(QStringLiteral("note"))) {
            note->Text = CurText();
        } else if (AtTagWithAttributes(QStringLiteral("tag"))) {
            tag = FTags->Add();
            tag->Flickr = Flickr;
            tag->Id = tag->Author = NotLoadedMark();
            SetAttr(QStringLiteral("id"), tag->Id);
            SetAttr(QStringLiteral("author"), tag->Author);
            SetAttr(QStringLiteral("raw"), tag->Raw);
            // The raw attribute has the tag as its author typed it, such as "New York", while the
            // element text may be the normalized "newyork". The text is used only when the
            // attribute is missing or empty.
            tagRawFromAttribute = !tag->Raw.isEmpty();
        } else if (tag && AtText(QStringLiteral("tag"))) {
            if (!tagRawFromAttribute)
                tag->Raw = CurText();
        } else if (AtTagWithAttributes(QStringLiteral("url"))) {
            url = FUrls->Add();
            url->Flickr = Flickr;
            url->Type = NotLoadedMark();
            SetAttr(QStringLiteral("type"), url->Type);
        } else if (url && AtText(QStringLiteral("url"))) {
            url->Url = CurText();
        }
    }
}

void TFlickrPhotoList::Parse()
{
    while (NextPart()) {
        if (AtTagWithAttributes(QStringLiteral("photos"))
            || AtTagWithAttributes(QStringLiteral("photoset"))) {
            SetAttr(QStringLiteral("page"), Page);
            SetAttr(QStringLiteral("pages"), Pages);
            // The two kinds of answer spell this attribute differently.
            SetAttr(AtTag(QStringLiteral("photos")) ? QStringLiteral("perpage") : QStringLiteral("per_page"),
                    PerPage);
            SetAttr(QStringLiteral("total"), Total);
        } else if (AtTagWithAttributes(QStringLiteral("photo"))) {
            // Members that the list does not give keep their marks and load one photo at a time
            // when read.
            auto photo = std::make_unique<TFlickrPhoto>(Flickr, NotLoadedMark());
            ReadPhotoAttributes(*photo);
            Photos.push_back(std::move(photo));
        }
    }
}

void TFlickrPhotoList::ReadPhotoAttributes(TFlickrPhoto &photo) const
{
    SetAttr(QStringLiteral("id"), photo.FId);
    SetAttr(QStringLiteral("owner"), photo.FOwnerId);
    SetAttr(QStringLiteral("secret"), photo.FSecret);
    SetAttr(QStringLiteral("server"), photo.FServer);
    SetAttr(QStringLiteral("title"), photo.FTitle);
    SetAttr(QStringLiteral("ispublic"), photo.FIsPublic);
    SetAttr(QStringLiteral("isfriend"), photo.FIsFriend);
    SetAttr(QStringLiteral("isfamily"), photo.FIsFamily);
    // The photo's own Parse does not read isprimary or media, so an info load does not bring them.
    SetAttr(QStringLiteral("isprimary"), photo.FIsPrimary);
    SetAttr(QStringLiteral("media"), photo.FMedia);
    SetAttr(QStringLiteral("license"), photo.FLicense);
    SetAttr(QStringLiteral("date_upload"), photo.FDatePosted);
    SetAttr(QStringLiteral("date_taken"), photo.FDateTaken);
    SetAttr(QStringLiteral("owner_name"), photo.FOwnerUsername);
}
