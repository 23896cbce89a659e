#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class TFlickr;

// A set of the signed-in account by title; a set the user typed has no id
// until it is created on Flickr.
struct TFlickrSetEntry
{
    QString Title;
    QString Id;
};

// The account's sets in Flickr's order, followed by those typed by the user.
// Adding photos creates a typed set once, with its first photo as primary,
// and adds the later photos to it.
class TFlickrSetTable
{
public:
    // Replaces the table with the account's sets; throws on failure.
    void Load(TFlickr &flickr);
    void AddTyped(const QString &title);
    QStringList Titles() const;
    const TFlickrSetEntry *Find(const QString &title) const;

    // Adds the photo to every named set, in order. A title not in the table
    // is created like a typed set. A lost answer is settled by looking at the
    // set (or the account's sets) before calling again, so that neither a
    // second set nor a false failure results. Each failure is reported and
    // the next set follows; after each set, step runs.
    void AddPhoto(TFlickr &flickr, const QString &photoId, const QStringList &titles,
                  const std::function<void(const QString &title, const QString &error)> &onFailure, const std::function<void()> &step = {});

    QList<TFlickrSetEntry> Entries;
};
