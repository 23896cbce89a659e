#pragma once

#include <QString>

#include <memory>

#include "flickr/flickrxml.h"

class TFlickr;
class TFlickrPhotosetList;

struct TFlickrBandWidth
{
    int MaxKb = NotLoadedInt;
    int UsedKb = NotLoadedInt;
    int RemainingKb = NotLoadedInt;
};

// A Flickr account. Profile members load "flickr.people.getInfo" and quota
// members "flickr.people.getUploadStatus" when they hold their mark.
class TFlickrPeople : public TFlickrXml
{
public:
    explicit TFlickrPeople(TFlickr *flickr);
    TFlickrPeople(TFlickr *flickr, const QString &nsid);
    ~TFlickrPeople() override;

    const QString &NSID() const { return FNSID; }
    bool GetIsAdmin() { return InfoLoaded(FIsAdmin) == QStringLiteral("1"); }
    bool GetIsPro() { return InfoLoaded(FIsPro) == QStringLiteral("1"); }
    int GetIconServer() { return InfoLoaded(FIconServer); }
    int GetIconFarm() { return InfoLoaded(FIconFarm); }
    QString GetUsername() { return InfoLoaded(FUsername); }
    QString GetRealname() { return InfoLoaded(FRealname); }
    QString GetLocation() { return InfoLoaded(FLocation); }
    QString GetPhotosFirstDate() { return InfoLoaded(FPhotosFirstDate); }
    QString GetPhotosFirstDateTaken() { return InfoLoaded(FPhotosFirstDateTaken); }
    int GetPhotosCount() { return InfoLoaded(FPhotosCount); }

    TFlickrBandWidth GetBandWidth();
    int GetFileMaxKb();
    // -1 when there is no limit ("lots"), 0 when the answer is no number.
    int GetSetsRemaining();
    bool UpdateUploadStatus();

    // The account's sets, fetched the first time; the person owns them.
    TFlickrPhotosetList *GetPhotosets();
    QString GetUrlProfile();
    QString GetUrlBuddyIcon();

protected:
    void Parse() override;

private:
    friend class TFlickr;

    QString InfoLoaded(QString &member);
    int InfoLoaded(int &member);
    bool UploadStatusMissing() const;
    // The element texts of a getInfo answer: cleared at the tag, then set.
    void ReadTextMember();

    TFlickr *Flickr;
    QString FNSID;
    QString FIsAdmin;
    QString FIsPro;
    int FIconServer = NotLoadedInt;
    int FIconFarm = NotLoadedInt;
    QString FUsername;
    QString FRealname;
    QString FLocation;
    QString FPhotosFirstDate;
    QString FPhotosFirstDateTaken;
    int FPhotosCount = NotLoadedInt;
    QString FProfileUrl;
    std::unique_ptr<TFlickrPhotosetList> FPhotosets;
    TFlickrBandWidth FBandWidth;
    int FFileSizeMaxKb = NotLoadedInt;
    QString FSetsRemaining;
};
