#include "platform/shell/folderlisting.h"

#include <QDir>
#include <QFile>
#include <QStringDecoder>
#include <QTemporaryDir>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct RawEntry
{
    QByteArray name;
    QString spelled; // the name decoded, replacement marks where it is not UTF-8
};

bool isUtf8(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder(bytes);
    return !decoder.hasError();
}

// Length of the UTF-8 sequence a lead byte starts, 0 for no lead byte.
int sequenceLength(uchar lead)
{
    if (lead < 0x80)
        return 1;
    if ((lead & 0xe0) == 0xc0)
        return 2;
    if ((lead & 0xf0) == 0xe0)
        return 3;
    if ((lead & 0xf8) == 0xf0)
        return 4;
    return 0;
}

// The name as text, each byte that is no part of valid UTF-8 as \xNN, so
// that the user can tell which file is meant.
QString shownName(const QByteArray &name)
{
    QString shown;
    for (qsizetype at = 0; at < name.size();) {
        const int length = sequenceLength(uchar(name.at(at)));
        const QByteArray sequence = name.mid(at, length);
        if (length > 0 && sequence.size() == length && isUtf8(sequence)) {
            shown += QString::fromUtf8(sequence);
            at += length;
        } else {
            shown += QStringLiteral("\\x%1").arg(uchar(name.at(at)), 2, 16, QLatin1Char('0'));
            ++at;
        }
    }
    return shown;
}

bool isFolder(const QByteArray &path)
{
    struct stat status;
    return ::lstat(path.constData(), &status) == 0 && S_ISDIR(status.st_mode);
}

QList<RawEntry> readNames(const QByteArray &folder, QString *error)
{
    QList<RawEntry> names;
    DIR *dir = ::opendir(folder.constData());
    if (!dir) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(errno));
        return names;
    }
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names.append({name, QString::fromUtf8(name)});
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end(), [](const RawEntry &a, const RawEntry &b) {
        const int order = a.spelled.compare(b.spelled);
        return order != 0 ? order < 0 : a.name < b.name;
    });
    return names;
}

} // namespace

FolderListing::FolderListing() = default;

FolderListing::~FolderListing() = default;

QList<FolderEntry> FolderListing::entries(const FolderEntry &folder, QString *error)
{
    const QByteArray folderBytes = QFile::encodeName(QDir(folder.path).absolutePath()) + '/';
    const QString shownFolder = folder.shown.endsWith(u'/') ? folder.shown : folder.shown + u'/';
    QList<FolderEntry> entries;
    for (const RawEntry &raw : readNames(folderBytes, error)) {
        const QByteArray bytes = folderBytes + raw.name;
        FolderEntry entry;
        entry.isFolder = isFolder(bytes);
        if (isUtf8(raw.name)) {
            entry.path = QDir(folder.path).filePath(raw.spelled);
            entry.shown = shownFolder + raw.spelled;
        } else {
            // Without a link the entry keeps the name that fails to open,
            // whose error says why, rather than vanish from the listing.
            entry.path = linkTo(bytes, raw.spelled);
            if (entry.path.isEmpty())
                entry.path = QDir(folder.path).filePath(raw.spelled);
            entry.shown = shownFolder + shownName(raw.name);
        }
        entries.append(entry);
    }
    return entries;
}

// Each link gets a folder of its own: two names that differ only in their
// bytes that are not UTF-8 spell alike.
QString FolderListing::linkTo(const QByteArray &target, const QString &name)
{
    if (!m_links) {
        m_links = std::make_unique<QTemporaryDir>(QDir::temp().filePath(QStringLiteral("ombrelle-names-XXXXXX")));
        if (!m_links->isValid())
            return {};
    }
    const QString folder = m_links->filePath(QString::number(m_linkCount++));
    const QString link = folder + u'/' + name;
    if (!QDir().mkdir(folder) || ::symlink(target.constData(), QFile::encodeName(link).constData()) != 0)
        return {};
    return link;
}
