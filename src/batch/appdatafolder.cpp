/*
 * Settles the data folder's path and creates it together with its batches subfolder; folders that
 * already exist count as success.
 */
#include "appdatafolder.h"

#include <QCoreApplication>
#include <QDir>

#include "platform/shell/knownfolders.h"

QString AppDataFolder;

bool FindAppDataFolder()
{
    return FindAppDataFolder(genericDataFolder(), QCoreApplication::applicationDirPath());
}

bool FindAppDataFolder(const QString &genericDataPath, const QString &programDir)
{
    // With no generic location and programDir "/opt/app", the path becomes "/opt/app/Data/".
    if (genericDataPath.isEmpty())
        AppDataFolder = withTrailingSlash(withTrailingSlash(programDir) + QStringLiteral("Data"));
    else
        AppDataFolder = withTrailingSlash(genericDataPath) + QStringLiteral("Ombrelle/OmbrellePro/");
    return QDir().mkpath(AppDataFolder) && QDir().mkpath(AppDataFolder + QStringLiteral("batches/"));
}
