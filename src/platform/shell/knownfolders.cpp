/*
 * Asks Qt for the user's standard folders and normalises each answer to one path form.
 */
#include "knownfolders.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

QString location(QStandardPaths::StandardLocation which)
{
    const QString path = QStandardPaths::writableLocation(which);
    // An empty path must skip withTrailingSlash, which would end it in '/' and so name a real
    // folder.
    return path.isEmpty() ? QString() : withTrailingSlash(path);
}

} // namespace

QString genericDataFolder()
{
    return location(QStandardPaths::GenericDataLocation);
}

QString userPicturesFolder()
{
    return location(QStandardPaths::PicturesLocation);
}

QString userDocumentsFolder()
{
    return location(QStandardPaths::DocumentsLocation);
}

QString withTrailingSlash(const QString &path)
{
    const QString clean = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    // cleanPath drops a trailing '/' except on the root, so "/a/" gives "/a/" and "/" stays "/".
    return clean.endsWith(u'/') ? clean : clean + u'/';
}
