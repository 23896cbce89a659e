#include "flickrsettable.h"

#include <stdexcept>

#include "flickr/dflickr.h"
#include "flickr/flickrphoto.h"
#include "flickr/flickrphotoset.h"

namespace {

// Flickr's "Photo already in set": the addition wanted is there.
const QString AlreadyInSet = QStringLiteral("3");

bool SetHoldsPhoto(TFlickr &flickr, const QString &setId, const QString &photoId)
{
    for (int page = 1;; ++page) {
        const std::unique_ptr<TFlickrPhotoList> photos = flickr.PhotosetsGetPhotos(setId, 500, page);
        for (int i = 0; i < photos->Count(); ++i)
            if (photos->GetPhoto(i)->Id() == photoId)
                return true;
        if (page >= photos->Pages)
            return false;
    }
}

// The set of that title whose primary photo is the one it was created
// with; empty when the account has none.
QString CreatedSetId(TFlickr &flickr, const QString &title, const QString &primaryPhotoId)
{
    const std::unique_ptr<TFlickrPhotosetList> sets = flickr.PhotosetsGetList(flickr.UserNSID);
    for (int i = 0; i < sets->Count(); ++i) {
        TFlickrPhotoset *set = sets->GetPhotoset(i);
        if (set->GetTitle() == title && set->GetPrimaryPhotoId() == primaryPhotoId)
            return set->Id();
    }
    return QString();
}

// Adds the photo to the set, or creates it with the photo as primary; an
// answer lost on the way back is settled by what Flickr now holds, and the
// call is made again only when its work is not there.
QString AddToSet(TFlickr &flickr, const TFlickrSetEntry &entry, const QString &photoId)
{
    const auto call = [&]() -> QString {
        if (!entry.Id.isEmpty()) {
            flickr.PhotosetsAddPhoto(entry.Id, photoId);
            return entry.Id;
        }
        const QString id = flickr.PhotosetsCreate(entry.Title, QString(), photoId)->Id();
        // A cut answer may still read as a success, without the new set's id.
        if (id.isEmpty())
            throw std::runtime_error("Flickr's answer named no set");
        return id;
    };
    try {
        return call();
    } catch (const EFlickrError &error) {
        if (!entry.Id.isEmpty() && error.Code == AlreadyInSet)
            return entry.Id;
        throw;
    } catch (const std::exception &) {
        const QString done = entry.Id.isEmpty() ? CreatedSetId(flickr, entry.Title, photoId)
                                                : (SetHoldsPhoto(flickr, entry.Id, photoId) ? entry.Id : QString());
        if (!done.isEmpty())
            return done;
    }
    return call();
}

} // namespace

void TFlickrSetTable::Load(TFlickr &flickr)
{
    const std::unique_ptr<TFlickrPhotosetList> sets = flickr.PhotosetsGetList(flickr.UserNSID);
    QList<TFlickrSetEntry> entries;
    for (int i = 0; i < sets->Count(); ++i) {
        TFlickrPhotoset *set = sets->GetPhotoset(i);
        entries.append({set->GetTitle(), set->Id()});
    }
    Entries = entries;
}

void TFlickrSetTable::AddTyped(const QString &title)
{
    Entries.append({title, QString()});
}

QStringList TFlickrSetTable::Titles() const
{
    QStringList titles;
    for (const TFlickrSetEntry &entry : Entries)
        titles << entry.Title;
    return titles;
}

const TFlickrSetEntry *TFlickrSetTable::Find(const QString &title) const
{
    for (const TFlickrSetEntry &entry : Entries)
        if (entry.Title == title)
            return &entry;
    return nullptr;
}

void TFlickrSetTable::AddPhoto(TFlickr &flickr, const QString &photoId, const QStringList &titles,
                               const std::function<void(const QString &title, const QString &error)> &onFailure,
                               const std::function<void()> &step)
{
    for (const QString &title : titles) {
        if (!Find(title))
            AddTyped(title);
        auto entry = std::find_if(Entries.begin(), Entries.end(),
                                  [&title](const TFlickrSetEntry &e) { return e.Title == title; });
        try {
            entry->Id = AddToSet(flickr, *entry, photoId);
        } catch (const std::exception &error) {
            if (onFailure)
                onFailure(title, QString::fromUtf8(error.what()));
        }
        if (step)
            step();
    }
}
