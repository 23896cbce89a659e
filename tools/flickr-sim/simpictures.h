#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSize>
#include <QString>

#include <functional>
#include <mutex>

struct SimPhoto;

struct SimSize
{
    QString label;
    QString suffix; // "" for Medium, "o" for Original
    QString pageCode; // of the size's web page
    QSize size;
};

// The pictures behind the static image addresses: generated for fixture
// photos, scaled from the uploaded file for uploads; both cached.
class SimPictures
{
public:
    // The sizes Flickr offers for a photo, smallest first, Original last.
    static QList<SimSize> sizes(const SimPhoto &photo);

    // Encoded picture of a photo at a size suffix ("", "s", "t", "m", "z",
    // "b" or "o"); empty when the photo has no such size.
    QByteArray photo(const SimPhoto &photo, const QString &suffix, QString *mimeType);
    QByteArray buddyIcon(const QString &nsid);

    static QString mimeTypeOf(const QString &format);

private:
    QByteArray cached(const QString &key, const std::function<QByteArray()> &make);

    std::mutex m_mutex;
    QHash<QString, QByteArray> m_cache;
};
