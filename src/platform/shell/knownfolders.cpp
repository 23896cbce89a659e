#include "knownfolders.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

QString Location(QStandardPaths::StandardLocation which)
{
    const QString path = QStandardPaths::writableLocation(which);
    return path.isEmpty() ? QString() : WithTrailingSlash(path);
}

} // namespace

QString GetGenericDataFolder()
{
    return Location(QStandardPaths::GenericDataLocation);
}

QString GetUserPicturesFolder()
{
    return Location(QStandardPaths::PicturesLocation);
}

QString GetUserDocumentsFolder()
{
    return Location(QStandardPaths::DocumentsLocation);
}

QString WithTrailingSlash(const QString &path)
{
    const QString clean = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    return clean.endsWith(u'/') ? clean : clean + u'/';
}
