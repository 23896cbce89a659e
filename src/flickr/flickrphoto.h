#pragma once

#include <QString>

#include <memory>
#include <vector>

#include "flickr/flickritems.h"
#include "flickr/flickrxml.h"

class TFlickr;

// A Flickr photo. A member that no answer has filled holds its mark; its
// getter then loads the photo's info ("flickr.photos.getInfo") first.
class TFlickrPhoto : public TFlickrXml
{
public:
    explicit TFlickrPhoto(TFlickr *flickr);
    TFlickrPhoto(TFlickr *flickr, const QString &id);

    const QString &Id() const { return FId; }
    QString GetOwnerId() { return Loaded(FOwnerId); }
    QString GetOwnerUsername() { return Loaded(FOwnerUsername); }
    QString GetOwnerRealname() { return Loaded(FOwnerRealname); }
    QString GetOwnerLocation() { return Loaded(FOwnerLocation); }
    QString GetSecret() { return Loaded(FSecret); }
    QString GetOriginalSecret() { return Loaded(FOriginalSecret); }
    QString GetOriginalFormat() { return Loaded(FOriginalFormat); }
    QString GetServer() { return Loaded(FServer); }
    QString GetTitle() { return Loaded(FTitle); }
    QString GetDescription() { return Loaded(FDescription); }
    bool GetIsPublic() { return Loaded(FIsPublic) == QStringLiteral("1"); }
    bool GetIsFriend() { return Loaded(FIsFriend) == QStringLiteral("1"); }
    bool GetIsFamily() { return Loaded(FIsFamily) == QStringLiteral("1"); }
    bool GetIsFavorite() { return Loaded(FIsFavorite) == QStringLiteral("1"); }
    QString GetLicense() { return Loaded(FLicense); }
    QString GetRotation() { return Loaded(FRotation); }
    QString GetDatePosted() { return Loaded(FDatePosted); }
    QString GetDateTaken() { return Loaded(FDateTaken); }
    QString GetDateTakenGranularity() { return Loaded(FDateTakenGranularity); }
    int GetLastUpdate() { return Loaded(FLastUpdate); }
    QString GetPermComment() { return Loaded(FPermComment); }
    QString GetPermAddMeta() { return Loaded(FPermAddMeta); }
    QString GetCanComment() { return Loaded(FCanComment); }
    QString GetCanAddMeta() { return Loaded(FCanAddMeta); }
    int GetCommentsCount() { return Loaded(FCommentsCount); }
    bool GetIsPrimary() const { return FIsPrimary == QStringLiteral("1"); }
    // "photo" or "video" when a list was asked for the media extra; never loads.
    const QString &Media() const { return FMedia; }
    TFlickrNoteList *GetNotes();
    TFlickrTagList *GetTags();
    TFlickrSizeList *GetSizes();
    TFlickrUrlList *GetUrls();

    QString GetThumbUrl();
    QString GetOriginalUrl();
    // A cached address of one of this photo's pictures, with the secrets the
    // photo has now (a replace gives new ones): the original's takes the
    // original secret, every other size's the secret. An address of another
    // photo, or with a secret not known here, comes back as it is.
    QString WithCurrentSecrets(const QString &url) const;
    bool MetaSet(const QString &title, const QString &description);
    bool TagsSet(const QString &tags);
    bool PhotosetAddPhoto(const QString &photosetId);

protected:
    void Parse() override;

private:
    friend class TFlickr;
    friend class TFlickrPhotoList;

    QString Loaded(QString &member);
    int Loaded(int &member);

    TFlickr *Flickr;
    QString FId;
    QString FOwnerId;
    QString FOwnerUsername;
    QString FOwnerRealname;
    QString FOwnerLocation;
    QString FSecret;
    QString FOriginalSecret;
    QString FOriginalFormat;
    QString FServer;
    QString FTitle;
    QString FDescription;
    QString FIsPublic;
    QString FIsFriend;
    QString FIsFamily;
    QString FIsFavorite;
    QString FLicense;
    QString FRotation;
    QString FDatePosted;
    QString FDateTaken;
    QString FDateTakenGranularity;
    int FLastUpdate = NotLoadedInt;
    QString FPermComment;
    QString FPermAddMeta;
    QString FCanComment;
    QString FCanAddMeta;
    int FCommentsCount = NotLoadedInt;
    QString FIsPrimary;
    QString FMedia;
    std::unique_ptr<TFlickrNoteList> FNotes;
    std::unique_ptr<TFlickrTagList> FTags;
    std::unique_ptr<TFlickrSizeList> FSizes;
    std::unique_ptr<TFlickrUrlList> FUrls;
};

// A page of photos (photos not in a set, the photos of a set).
class TFlickrPhotoList : public TFlickrXml
{
public:
    explicit TFlickrPhotoList(TFlickr *flickr)
        : Flickr(flickr)
    {
    }

    int Count() const { return int(Photos.size()); }
    TFlickrPhoto *GetPhoto(int index) const { return Photos.at(size_t(index)).get(); }

    int Page = NotLoadedInt;
    int Pages = NotLoadedInt;
    int PerPage = NotLoadedInt;
    int Total = NotLoadedInt;

protected:
    void Parse() override;

private:
    void ReadPhotoAttributes(TFlickrPhoto &photo) const;

    TFlickr *Flickr;
    std::vector<std::unique_ptr<TFlickrPhoto>> Photos;
};
