#include "batch/photofolder.h"

#include <QFileInfo>

#include "platform/imaging/imagefile.h"
#include "platform/shell/folderlisting.h"
#include "platform/shell/shownpath.h"

namespace {

void Walk(const FolderEntry &folder, bool recursive, const QString &leaveOut, TFolderPhotos &found)
{
    QString error;
    const QList<FolderEntry> entries = found.Listing->entries(folder, &error);
    if (!error.isEmpty())
        found.Unread.append(QStringLiteral("The folder \"%1\" cannot be read: %2.").arg(folder.shown, error));
    for (const FolderEntry &entry : entries) {
        const bool linkToFolder = !entry.isFolder && QFileInfo(entry.path).isDir();
        if (linkToFolder)
            continue;
        if (entry.isFolder) {
            if (recursive && (leaveOut.isEmpty() || QFileInfo(entry.path).canonicalFilePath() != leaveOut))
                Walk(entry, recursive, leaveOut, found);
        } else if (Imaging::probeImage(entry.path).notAnImage) {
            ++found.Skipped;
        } else {
            found.Files.append(entry.path);
            if (entry.shown != shownPath(entry.path))
                found.ShownAs.insert(entry.path, entry.shown);
        }
    }
}

} // namespace

void FindFolderPhotos(const QString &folder, bool recursive, const QString &leaveOut, TFolderPhotos &found)
{
    if (!found.Listing)
        found.Listing = std::make_shared<FolderListing>();
    Walk({folder, shownPath(folder), true}, recursive, leaveOut, found);
}

QString ShownByOwnName(QString message, const QString &file, const TFolderPhotos &found)
{
    const auto own = found.ShownAs.constFind(file);
    return own == found.ShownAs.cend() ? message : message.replace(shownPath(file), *own);
}
