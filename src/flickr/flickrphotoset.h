#pragma once

#include <QString>

#include <memory>
#include <vector>

#include "flickr/flickrxml.h"

class TFlickr;
class TFlickrPhotoList;

// A Flickr set. Title, description, primary photo and owner load the set's
// info ("flickr.photosets.getInfo") when they hold the mark.
class TFlickrPhotoset : public TFlickrXml
{
public:
    TFlickrPhotoset(TFlickr *flickr, const QString &id);
    ~TFlickrPhotoset() override;

    const QString &Id() const { return FId; }
    QString GetTitle() { return Loaded(FTitle); }
    QString GetDescription() { return Loaded(FDescription); }
    QString GetPrimaryPhotoId() { return Loaded(FPrimaryPhotoId); }
    QString GetOwnerId() { return Loaded(FOwnerId); }
    const QString &Url() const { return FUrl; }
    const QString &Secret() const { return FSecret; }
    const QString &Farm() const { return FFarm; }
    const QString &Server() const { return FServer; }
    // Fetches a page of the set's photos; the set keeps and owns it.
    TFlickrPhotoList *GetPhotos(int perPage, int page, const QString &extras = {});
    TFlickrPhotoList *Photos() const { return FPhotos.get(); }
    // Makes no call: empty while the set's secret (or another part) is unknown.
    QString GetPrimaryThumbURL() const;

protected:
    void Parse() override;

private:
    friend class TFlickr;
    friend class TFlickrPhotosetList;

    QString Loaded(QString &member);

    TFlickr *Flickr;
    QString FId;
    QString FTitle;
    QString FDescription;
    QString FUrl;
    QString FPrimaryPhotoId;
    QString FOwnerId;
    std::unique_ptr<TFlickrPhotoList> FPhotos;
    QString FSecret;
    QString FFarm;
    QString FServer;
};

// The sets of an account, in Flickr's order.
class TFlickrPhotosetList : public TFlickrXml
{
public:
    explicit TFlickrPhotosetList(TFlickr *flickr)
        : Flickr(flickr)
    {
    }

    int Count() const { return int(Photosets.size()); }
    TFlickrPhotoset *GetPhotoset(int index) const { return Photosets.at(size_t(index)).get(); }

protected:
    void Parse() override;

private:
    TFlickr *Flickr;
    std::vector<std::unique_ptr<TFlickrPhotoset>> Photosets;
};
