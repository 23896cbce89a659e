/*
 * Gathers a folder's photos, and its subfolders' on request, by probing each file; results add to
 * what `found` already holds.
 */
#include "batch/photofolder.h"

#include <QDir>
#include <QFileInfo>

#include "platform/imaging/imagefile.h"

void FindFolderPhotos(const QString &folder, bool recursive, const QString &leaveOut, TFolderPhotos &found)
{
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &entry : entries) {
        const QString path = QDir(folder).filePath(entry.fileName());
        if (entry.isDir()) {
            // Linked folders are not entered, so a link to a parent cannot cause endless
            // recursion. `leaveOut` must be a canonical path to match.
            if (recursive && !entry.isSymLink() && (leaveOut.isEmpty() || entry.canonicalFilePath() != leaveOut))
                FindFolderPhotos(path, recursive, leaveOut, found);
        } else if (Imaging::probeImage(path).ok()) {
            found.Files.append(path);
        } else {
            ++found.Skipped;
        }
    }
}
