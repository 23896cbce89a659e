#include "platform/shell/lockedfolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/shell/filelock.h"

namespace {

// More than enough for the copies that can start within one second.
constexpr int NameTries = 1000;

QByteArray lockPathOf(const QString &parent, const QString &name)
{
    return QFile::encodeName(QDir(parent).filePath(u'.' + name + QStringLiteral(".lock")));
}

// Removes a folder and all in it without following links: a link is
// removed as a link, whatever it points at stays.
bool removeTree(const QString &path)
{
    bool ok = true;
    const QFileInfoList entries =
        QDir(path).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QFileInfo &entry : entries) {
        if (entry.isDir() && !entry.isSymLink())
            ok = removeTree(entry.absoluteFilePath()) && ok;
        else
            ok = QFile::remove(entry.absoluteFilePath()) && ok;
    }
    return QDir().rmdir(path) && ok;
}

bool isLockName(const QString &name)
{
    return name.size() > 6 && name.startsWith(u'.') && name.endsWith(QLatin1String(".lock"));
}

// Removes the folders of `parent` whose lock nobody holds; the names of
// those held go to `held`.
bool removeUnheldFolders(const QString &parent, QSet<QString> &held)
{
    bool ok = true;
    const QFileInfoList folders = QDir(parent).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QFileInfo &folder : folders) {
        if (folder.isSymLink())
            continue;
        const QByteArray lockPath = lockPathOf(parent, folder.fileName());
        const int fd = openLocked(lockPath, O_RDWR | O_CREAT);
        if (fd < 0) {
            held.insert(folder.fileName());
            continue;
        }
        ok = removeTree(folder.absoluteFilePath()) && ok;
        ::unlink(lockPath.constData());
        ::close(fd);
    }
    return ok;
}

// Removes the rest: links, loose files and locks nobody holds. A lock held
// without its folder belongs to a copy that is making the folder now.
bool removeLooseEntries(const QString &parent, const QSet<QString> &held)
{
    bool ok = true;
    const QFileInfoList entries =
        QDir(parent).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QFileInfo &entry : entries) {
        const QString name = entry.fileName();
        if (entry.isDir() && !entry.isSymLink())
            continue;
        if (!entry.isSymLink() && isLockName(name)) {
            if (held.contains(name.mid(1).chopped(5)))
                continue;
            const QByteArray path = QFile::encodeName(entry.absoluteFilePath());
            const int fd = openLocked(path, O_RDWR);
            if (fd < 0)
                continue;
            ::unlink(path.constData());
            ::close(fd);
            continue;
        }
        ok = QFile::remove(entry.absoluteFilePath()) && ok;
    }
    return ok;
}

} // namespace

LockedFolder::~LockedFolder()
{
    release();
}

bool LockedFolder::create(const QString &parent, const QString &prefix)
{
    release();
    m_error.clear();
    if (!QDir().mkpath(parent)) {
        m_error = QStringLiteral("The folder \"%1\" cannot be created.").arg(QDir::toNativeSeparators(parent));
        return false;
    }
    // The lock comes first and the folder after it, so that a folder seen
    // by another copy is always held by its maker while the maker runs.
    for (int n = 1; n <= NameTries; ++n) {
        const QString name = prefix + QString::number(n);
        const QByteArray lockPath = lockPathOf(parent, name);
        const int fd = ::open(lockPath.constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_CREAT | O_EXCL, 0600);
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd < 0) {
            m_error = QStringLiteral("The lock of a batch folder cannot be made in \"%1\": %2.")
                          .arg(QDir::toNativeSeparators(parent), qt_error_string(errno));
            return false;
        }
        // Another copy cleaning up may have taken the new lock for a stale
        // one; that name is then left to it.
        if (!lockWithoutWaiting(fd, lockPath)) {
            ::close(fd);
            continue;
        }
        if (::mkdir(QFile::encodeName(QDir(parent).filePath(name)).constData(), 0777) != 0) {
            const int error = errno;
            ::unlink(lockPath.constData());
            ::close(fd);
            if (error == EEXIST)
                continue;
            m_error = QStringLiteral("The folder \"%1\" cannot be created: %2.")
                          .arg(QDir::toNativeSeparators(QDir(parent).filePath(name)), qt_error_string(error));
            return false;
        }
        m_parent = parent;
        m_name = name;
        m_lock = fd;
        return true;
    }
    m_error = QStringLiteral("No free name for a batch folder in \"%1\".").arg(QDir::toNativeSeparators(parent));
    return false;
}

QString LockedFolder::path() const
{
    return isHeld() ? QDir(m_parent).filePath(m_name) + u'/' : QString();
}

void LockedFolder::remove()
{
    if (!isHeld())
        return;
    removeTree(QDir(m_parent).filePath(m_name));
    ::unlink(lockPathOf(m_parent, m_name).constData());
    release();
}

bool LockedFolder::removeUnheld(const QString &parent)
{
    QSet<QString> held;
    const bool folders = removeUnheldFolders(parent, held);
    return removeLooseEntries(parent, held) && folders;
}

void LockedFolder::release()
{
    if (m_lock >= 0)
        ::close(m_lock);
    m_lock = -1;
}
