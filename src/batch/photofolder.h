#pragma once

#include <QString>
#include <QStringList>

// The photos of a folder, as adding a folder and the command line take them.
struct TFolderPhotos
{
    QStringList Files; // images by their content, in name order
    int Skipped = 0;   // files that are not images (or cannot be read)
};

// Walks `folder` for images (found by their content, whatever their names)
// in name order, subfolders in their place when `recursive`, and adds them
// to `found`. Links to folders are not followed, so a link loop cannot walk
// forever; the folder `leaveOut` (canonical path, e.g. the results folder of
// a run) is not walked, so that a second run does not take its own results
// as input.
void FindFolderPhotos(const QString &folder, bool recursive, const QString &leaveOut, TFolderPhotos &found);
