#include "platform/shell/wholefile.h"

#include <QSaveFile>

bool WriteWholeFile(const QString &path, const QByteArray &data, QString *why, bool ownerOnly)
{
    QSaveFile file(path);
    // Unbuffered, so that a short write on a full disk is seen here: a
    // buffered QSaveFile can commit a truncated file when its final flush
    // writes only part of the data.
    if (file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)
        && (!ownerOnly || file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        && file.write(data) == data.size() && file.commit())
        return true;
    if (why)
        *why = file.errorString();
    return false;
}
