#include "omconfig.h"

#include <QtGlobal>

#include <utility>

#include "batch/appdatafolder.h"
#include "platform/shell/knownfolders.h"

TOMConfig::TOMConfig(const QString &fileName)
    : FIni(fileName.isEmpty() ? AppDataFolder + QStringLiteral("ombrelle.ini") : fileName)
{
    // An unreadable file leaves the defaults in force and is never written
    // over, so the folders it remembers are not lost; the next write
    // reports the problem to the user with the file's name.
    if (!FIni.load()) {
        FLoadError = FIni.errorString();
        qWarning("%s", qPrintable(FLoadError));
    }
}

TOMConfig::~TOMConfig()
{
    // Only what did not reach the disk yet; the rest of the file may have
    // been changed by another copy since and is not this copy's to write.
    if (FLoadError.isEmpty() && FIni.hasChanges() && !FIni.save())
        qWarning("%s", qPrintable(FIni.errorString()));
}

QString TOMConfig::ReadString(const QString &key, const QString &defaultValue, const QString &section) const
{
    const QString value = FIni.readString(section, key, QString());
    return value.isEmpty() ? defaultValue : value;
}

QString TOMConfig::TakeLoadError()
{
    return std::exchange(FLoadErrorTold, true) ? QString() : FLoadError;
}

void TOMConfig::WriteString(const QString &key, const QString &value, const QString &section)
{
    FIni.writeString(section, key, value);
    if (!FLoadError.isEmpty() && std::exchange(FLoadErrorTold, true))
        return;
    if (!FLoadError.isEmpty())
        throw EConfigError(QStringLiteral("%1 The new setting is kept until the program ends.")
                               .arg(FLoadError)
                               .toStdString());
    if (!FIni.save())
        throw EConfigError(FIni.errorString().toStdString());
}

QString TOMConfig::GetPicturesFolder()
{
    const QString pictures = userPicturesFolder();
    return pictures.isEmpty() ? userDocumentsFolder() : pictures;
}
