#pragma once

#include <QList>
#include <QString>

#include <memory>

class QTemporaryDir;

struct FolderEntry
{
    QString path;          // the path the entry is opened by
    QString shown;         // the path as messages show it; bytes that are not UTF-8 as \xNN
    bool isFolder = false; // a folder itself, not a link to one
};

// Lists folders by the bytes of their names. A name that is not valid UTF-8
// (written on another system) cannot be spelled by a QString, so such an
// entry is reached through a link with a name that can be, made in a private
// folder that lives as long as the listing.
class FolderListing
{
public:
    FolderListing();
    ~FolderListing();
    Q_DISABLE_COPY(FolderListing)

    // The entries of `folder`, "." and ".." left out, in name order. A
    // folder that cannot be read gives no entries and `error` says why.
    QList<FolderEntry> entries(const FolderEntry &folder, QString *error = nullptr);

    // Whether any entry was reached through a link (which lives as long as this).
    bool hasLinks() const { return m_linkCount > 0; }

private:
    QString linkTo(const QByteArray &target, const QString &name);

    std::unique_ptr<QTemporaryDir> m_links;
    int m_linkCount = 0;
};
