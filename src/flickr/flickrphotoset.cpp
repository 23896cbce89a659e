/*
 * Keeps Flickr sets and lists of sets, filled from XML answers. Title, description, primary photo
 * and owner are fetched when read while still marked; url, secret, farm and server are handed out
 * as they stand. A list's Parse gives its sets only part of their data, and the rest waits for
 * such a fetch.
 */
#include "flickrphotoset.h"

#include "flickr/dflickr.h"
#include "flickr/flickrphoto.h"

TFlickrPhotoset::TFlickrPhotoset(TFlickr *flickr, const QString &id)
    : Flickr(flickr)
    , FId(id)
{
    for (QString *member : {&FTitle, &FDescription, &FUrl, &FPrimaryPhotoId, &FOwnerId, &FSecret, &FFarm, &FServer})
        *member = NotLoadedMark();
}

TFlickrPhotoset::~TFlickrPhotoset() = default;

QString TFlickrPhotoset::Loaded(QString &member)
{
    if (member == NotLoadedMark())
        Flickr->PhotosetsGetInfo(*this);
    return member;
}

// Asks Flickr on every call. The new page replaces the old one, whose photos are destroyed, so
// pointers into it must not be kept; if the call throws, the old page remains.
TFlickrPhotoList *TFlickrPhotoset::GetPhotos(int perPage, int page, const QString &extras)
{
    FPhotos = Flickr->PhotosetsGetPhotos(FId, perPage, page, extras);
    return FPhotos.get();
}

QString TFlickrPhotoset::GetPrimaryThumbURL() const
{
    const QString &mark = NotLoadedMark();
    // A mark would otherwise end up inside the address.
    if (FSecret == mark || FServer == mark || FPrimaryPhotoId == mark)
        return QString();
    return Flickr->Hosts().StaticImages + u'/' + FServer + u'/' + FPrimaryPhotoId + u'_' + FSecret
           + QStringLiteral("_t.jpg");
}

void TFlickrPhotoset::Parse()
{
    while (NextPart()) {
        if (AtTag(QStringLiteral("photoset"))) {
            // A set built without a known id gets it here.
            SetAttr(QStringLiteral("id"), FId);
            SetAttr(QStringLiteral("url"), FUrl);
            SetAttr(QStringLiteral("owner"), FOwnerId);
            SetAttr(QStringLiteral("primary"), FPrimaryPhotoId);
            SetAttr(QStringLiteral("secret"), FSecret);
            SetAttr(QStringLiteral("server"), FServer);
            SetAttr(QStringLiteral("farm"), FFarm);
        } else {
            ReadTitleAndDescription(FTitle, FDescription);
        }
    }
}

void TFlickrPhotosetList::Parse()
{
    // Title and description follow their set's tag and go to the set begun last. The pointer
    // survives growth of the vector, which holds pointers to the sets.
    TFlickrPhotoset *last = nullptr;
    while (NextPart()) {
        if (AtTagWithAttributes(QStringLiteral("photoset"))) {
            Photosets.push_back(std::make_unique<TFlickrPhotoset>(Flickr, NotLoadedMark()));
            last = Photosets.back().get();
            SetAttr(QStringLiteral("id"), last->FId);
            SetAttr(QStringLiteral("primary"), last->FPrimaryPhotoId);
            SetAttr(QStringLiteral("secret"), last->FSecret);
            SetAttr(QStringLiteral("server"), last->FServer);
            SetAttr(QStringLiteral("farm"), last->FFarm);
        } else if (last) {
            ReadTitleAndDescription(last->FTitle, last->FDescription);
        }
    }
}
