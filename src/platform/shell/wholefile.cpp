#include "platform/shell/wholefile.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cstring>

namespace {

// QSaveFile reports a failed write or close as "Unknown error" when the
// system's own reason (ENOSPC: "No space left on device") is the one to show.
QString ReasonOf(const QSaveFile &file, int systemError)
{
    const QString text = file.errorString();
    if (systemError != 0 && (text.isEmpty() || text == QLatin1String("Unknown error")))
        return QString::fromLocal8Bit(std::strerror(systemError));
    return text;
}

void Tell(QString *why, const QString &text)
{
    if (why)
        *why = text;
}

} // namespace

QString WholeFileRefusal(const QString &path)
{
    if (!QFileInfo(path).isSymLink())
        return {};
    return QStringLiteral("\"%1\" is a symbolic link; it is not written through, so neither the link nor the file it "
                          "points to is changed. Remove the link or choose another folder.")
        .arg(QDir::toNativeSeparators(path));
}

bool OpenWholeFile(QSaveFile &file, QString *why)
{
    if (const QString refusal = WholeFileRefusal(file.fileName()); !refusal.isEmpty()) {
        Tell(why, refusal);
        return false;
    }
    errno = 0;
    if (file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return true;
    Tell(why, ReasonOf(file, errno));
    return false;
}

bool CommitWholeFile(QSaveFile &file, QString *why)
{
    errno = 0;
    if (file.commit())
        return true;
    Tell(why, ReasonOf(file, errno));
    return false;
}

bool WriteWholeFile(const QString &path, const QByteArray &data, QString *why)
{
    QSaveFile file(path);
    if (!OpenWholeFile(file, why))
        return false;
    errno = 0;
    if (file.write(data) != data.size()) {
        Tell(why, ReasonOf(file, errno));
        file.cancelWriting();
        return false;
    }
    return CommitWholeFile(file, why);
}
