#include "flickrsettable.h"

#include "flickr/dflickr.h"
#include "flickr/flickrphotoset.h"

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
            if (!entry->Id.isEmpty()) {
                flickr.PhotosetsAddPhoto(entry->Id, photoId);
            } else {
                const std::unique_ptr<TFlickrPhotoset> created =
                    flickr.PhotosetsCreate(title, QString(), photoId);
                entry->Id = created->Id();
            }
        } catch (const std::exception &error) {
            if (onFailure)
                onFailure(title, QString::fromUtf8(error.what()));
        }
        if (step)
            step();
    }
}
