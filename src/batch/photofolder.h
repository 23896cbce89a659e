#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <memory>

class FolderListing;

// The photos of a folder, as adding a folder and the command line take them.
struct TFolderPhotos
{
    // The files to take, in name order: the images (by their content), and
    // what cannot be told to be no image (a photo that cannot be read, a
    // pipe, a dangling link), which then fails with its reason.
    QStringList Files;
    int Skipped = 0;    // files whose content is no image
    QStringList Unread; // why a folder could not be read
    // Files whose names are not UTF-8 are reached through links that this
    // listing keeps while it lives; messages show them by ShownAs.
    std::shared_ptr<FolderListing> Listing;
    QHash<QString, QString> ShownAs;
};

// Walks `folder` in name order, subfolders in their place when `recursive`,
// and adds what it holds to `found`. Links to folders are not followed, so
// a link loop cannot walk forever; the folder `leaveOut` (canonical path,
// e.g. the results folder of a run) is not walked, so that a second run
// does not take its own results as input.
void FindFolderPhotos(const QString &folder, bool recursive, const QString &leaveOut, TFolderPhotos &found);

// A message about `file` that names it by its own name where `found`
// reached it through a link.
QString ShownByOwnName(QString message, const QString &file, const TFolderPhotos &found);
