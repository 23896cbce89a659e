#include "knownfolders.h"

#include <QDir>
#include <QStandardPaths>

namespace {

QString Location(QStandardPaths::StandardLocation which)
{
    const QString path = QStandardPaths::writableLocation(which);
    if (path.isEmpty())
        return {};
    const QString clean = QDir::cleanPath(path);
    return clean.endsWith(u'/') ? clean : clean + u'/';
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
