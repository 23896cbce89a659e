#include "appdatafolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include "platform/shell/knownfolders.h"

QString AppDataFolder;

QString WithTrailingSlash(const QString &path)
{
    const QString clean = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    return clean.endsWith(u'/') ? clean : clean + u'/';
}

bool FindAppDataFolder()
{
    return FindAppDataFolder(GetGenericDataFolder(), QCoreApplication::applicationDirPath());
}

bool FindAppDataFolder(const QString &genericDataPath, const QString &programDir)
{
    if (genericDataPath.isEmpty())
        AppDataFolder = WithTrailingSlash(WithTrailingSlash(programDir) + QStringLiteral("Data"));
    else
        AppDataFolder = WithTrailingSlash(genericDataPath) + QStringLiteral("Ombrelle/OmbrellePro/");
    return QDir().mkpath(AppDataFolder) && QDir().mkpath(AppDataFolder + QStringLiteral("batches/"));
}
