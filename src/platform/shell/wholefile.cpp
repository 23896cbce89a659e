#include "platform/shell/wholefile.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSaveFile>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/shell/filelock.h"

namespace {

constexpr qint64 CopyChunk = 1 << 20;
constexpr int TempNameTries = 16;

QString systemText(int error)
{
    return qt_error_string(error);
}

void tell(QString *why, const QString &text)
{
    if (why)
        *why = text;
}

// QSaveFile reports a failed write or close as "Unknown error" when the
// system's own reason (ENOSPC: "No space left on device") is the one to show.
QString reasonOf(const QSaveFile &file, int systemError)
{
    const QString text = file.errorString();
    if (systemError != 0 && (text.isEmpty() || text == QLatin1String("Unknown error")))
        return systemText(systemError);
    return text;
}

// Keeps errno's text for the caller and hands back the failure.
CopyResult fail(QString *why, const QString &text)
{
    if (why)
        *why = text;
    return CopyResult::Failed;
}

bool sameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// ".NAME.XXXXXXXX.part": the temporaries copyWholeFile makes.
bool isTemporaryName(const QString &name)
{
    static const QRegularExpression pattern(QStringLiteral("^\\..+\\.[0-9a-f]{8}\\.part$"));
    return pattern.match(name).hasMatch();
}

// A hidden name beside the target that no earlier run left behind; the file
// is created exclusively, with the permissions a new file normally gets, and
// locked while it is written, so that a copy of the program cleaning up
// leaves it alone (a lock the kernel frees when the writer dies).
int createTemporary(const QString &target, QByteArray *tempPath)
{
    const QFileInfo info(target);
    // ".", "." and 8 digits and ".part" around the name: 15 bytes.
    const QString base = fitFileName(info.fileName(), MaxNameBytes - 15);
    for (int i = 0; i < TempNameTries; ++i) {
        const QString name = QStringLiteral(".%1.%2.part")
                                 .arg(base)
                                 .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
        *tempPath = QFile::encodeName(info.dir().filePath(name));
        const int fd = ::open(tempPath->constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd < 0)
            return fd;
        // A cleaner that took it for an abandoned one between the open and
        // the lock has removed it; another name is tried.
        if (lockWithoutWaiting(fd, *tempPath))
            return fd;
        ::close(fd);
    }
    errno = EEXIST;
    return -1;
}

bool writeAll(int fd, const char *data, qint64 size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size_t(size));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            if (written == 0)
                errno = ENOSPC;
            return false;
        }
        data += written;
        size -= written;
    }
    return true;
}

// Streams source into fd; errno says why when it returns false.
bool copyContents(QFile &source, int fd, const CopyProgress &progress, bool *stopped)
{
    const qint64 total = source.size();
    qint64 done = 0;
    QByteArray chunk(CopyChunk, Qt::Uninitialized);
    for (;;) {
        const qint64 got = source.read(chunk.data(), CopyChunk);
        if (got < 0) {
            errno = EIO;
            return false;
        }
        if (got == 0)
            return true;
        if (!writeAll(fd, chunk.constData(), got))
            return false;
        done += got;
        if (progress && !progress(done, total)) {
            *stopped = true;
            return false;
        }
    }
}

// Puts the finished temporary under the target name. Without overwrite the
// kernel refuses an existing name atomically; file systems that cannot do
// that (some removable and network ones) get a check just before.
bool moveIntoPlace(const QByteArray &temp, const QByteArray &target, bool overwrite, bool *exists)
{
    if (overwrite)
        return ::rename(temp.constData(), target.constData()) == 0;
    if (::renameat2(AT_FDCWD, temp.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
        *exists = errno == EEXIST;
        return false;
    }
    struct stat st;
    if (::lstat(target.constData(), &st) == 0) {
        *exists = true;
        return false;
    }
    return ::rename(temp.constData(), target.constData()) == 0;
}

QString cannotRead(const QString &path, const QString &reason)
{
    return QStringLiteral("The file \"%1\" cannot be read: %2").arg(QDir::toNativeSeparators(path), reason);
}

} // namespace

QString fitFileName(const QString &fileName, int maxBytes)
{
    if (fileName.toUtf8().size() <= maxBytes)
        return fileName;
    const qsizetype dot = fileName.lastIndexOf(u'.');
    // A "suffix" that is most of the name is no extension worth keeping.
    QString suffix = dot > 0 ? fileName.mid(dot) : QString();
    if (suffix.toUtf8().size() > maxBytes / 4)
        suffix.clear();
    QString stem = fileName.left(fileName.size() - suffix.size());
    const qsizetype budget = maxBytes - suffix.toUtf8().size();
    while (!stem.isEmpty() && stem.toUtf8().size() > budget)
        stem.chop(stem.size() >= 2 && stem.back().isLowSurrogate() ? 2 : 1);
    return stem + suffix;
}

QString nameLengthRefusal(const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    const qsizetype bytes = name.toUtf8().size();
    if (bytes <= MaxNameBytes)
        return {};
    return QStringLiteral("The name \"%1\" is %2 bytes long; file names can have at most %3 bytes. Choose a "
                          "shorter name.")
        .arg(name)
        .arg(bytes)
        .arg(MaxNameBytes);
}

ReadResult readWholeFile(const QString &path, qint64 maxSize, QByteArray *data, QString *why)
{
    const QByteArray name = QFile::encodeName(path);
    // Without O_NONBLOCK opening a pipe waits for a writer.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        struct stat link;
        // ENOTDIR: a file stands where a folder of the path should be.
        if ((error == ENOENT || error == ENOTDIR) && ::lstat(name.constData(), &link) != 0)
            return ReadResult::Missing;
        tell(why, cannotRead(path, error == ENOENT ? QStringLiteral("it is a link to nothing.") : systemText(error) + u'.'));
        return ReadResult::Failed;
    }
    struct stat st;
    QString problem;
    if (::fstat(fd, &st) != 0)
        problem = systemText(errno) + u'.';
    else if (S_ISDIR(st.st_mode))
        problem = QStringLiteral("it is a folder.");
    else if (!S_ISREG(st.st_mode))
        problem = QStringLiteral("it is not a regular file (a pipe, device or socket).");
    else if (st.st_size > maxSize)
        problem = QStringLiteral("at %1 bytes it is larger than such a file can be (%2 bytes).")
                      .arg(st.st_size)
                      .arg(maxSize);
    QByteArray bytes;
    if (problem.isEmpty()) {
        bytes.resize(qsizetype(st.st_size));
        qint64 done = 0;
        while (done < st.st_size) {
            const ssize_t got = ::read(fd, bytes.data() + done, size_t(st.st_size - done));
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                problem = systemText(errno) + u'.';
            if (got <= 0)
                break;
            done += got;
        }
        // A file that shrank while it was read is taken as far as it went.
        bytes.truncate(qsizetype(done));
    }
    ::close(fd);
    if (!problem.isEmpty()) {
        tell(why, cannotRead(path, problem));
        return ReadResult::Failed;
    }
    *data = bytes;
    return ReadResult::Read;
}

QString wholeFileRefusal(const QString &path)
{
    if (!QFileInfo(path).isSymLink())
        return {};
    return QStringLiteral("\"%1\" is a symbolic link; it is not written through, so neither the link nor the file it "
                          "points to is changed. Remove the link or choose another folder.")
        .arg(QDir::toNativeSeparators(path));
}

bool openWholeFile(QSaveFile &file, QString *why)
{
    if (const QString refusal = wholeFileRefusal(file.fileName()); !refusal.isEmpty()) {
        tell(why, refusal);
        return false;
    }
    errno = 0;
    if (file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return true;
    tell(why, reasonOf(file, errno));
    return false;
}

bool writeToWholeFile(QSaveFile &file, const char *data, qint64 size, QString *why)
{
    errno = 0;
    if (file.write(data, size) == size)
        return true;
    tell(why, reasonOf(file, errno));
    return false;
}

bool commitWholeFile(QSaveFile &file, QString *why)
{
    errno = 0;
    if (file.commit())
        return true;
    tell(why, reasonOf(file, errno));
    return false;
}

void removeAbandonedTemporaries(const QString &folder)
{
    const QFileInfoList entries = QDir(folder).entryInfoList({QStringLiteral(".*.part")}, QDir::Files | QDir::Hidden);
    for (const QFileInfo &entry : entries) {
        if (entry.isSymLink() || !isTemporaryName(entry.fileName()))
            continue;
        const QByteArray path = QFile::encodeName(entry.absoluteFilePath());
        const int fd = openLocked(path, O_RDONLY | O_NONBLOCK);
        if (fd < 0)
            continue; // its writer still runs
        ::unlink(path.constData());
        ::close(fd);
    }
}

bool writeWholeFile(const QString &path, const QByteArray &data, QString *why, bool ownerOnly)
{
    QSaveFile file(path);
    if (!openWholeFile(file, why))
        return false;
    if (ownerOnly && !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        tell(why, file.errorString());
        file.cancelWriting();
        return false;
    }
    if (!writeToWholeFile(file, data.constData(), data.size(), why)) {
        file.cancelWriting();
        return false;
    }
    return commitWholeFile(file, why);
}

bool createWholeFile(const QString &path, const QByteArray &data, bool *exists, QString *why)
{
    *exists = false;
    QByteArray tempPath;
    const int fd = createTemporary(path, &tempPath);
    if (fd < 0) {
        tell(why, systemText(errno));
        return false;
    }
    const bool written = ::fchmod(fd, 0600) == 0 && writeAll(fd, data.constData(), data.size()) && ::fsync(fd) == 0;
    int error = errno;
    const bool moved = written && moveIntoPlace(tempPath, QFile::encodeName(path), false, exists);
    if (written && !moved)
        error = errno;
    if (!moved)
        ::unlink(tempPath.constData());
    ::close(fd);
    if (!moved && !*exists)
        tell(why, systemText(error));
    return moved;
}

bool replaceWithFile(const QString &finished, const QString &target, QString *why)
{
    if (const QString refusal = wholeFileRefusal(target); !refusal.isEmpty()) {
        tell(why, refusal);
        return false;
    }
    if (::rename(QFile::encodeName(finished).constData(), QFile::encodeName(target).constData()) != 0) {
        tell(why, systemText(errno));
        return false;
    }
    return true;
}

CopyResult copyWholeFile(const QString &source, const QString &target, bool overwrite,
                         QString *why, const CopyProgress &progress)
{
    const QByteArray targetPath = QFile::encodeName(target);
    struct stat targetStat;
    const bool targetExists = ::lstat(targetPath.constData(), &targetStat) == 0;
    if (targetExists && S_ISLNK(targetStat.st_mode))
        return fail(why, wholeFileRefusal(target));
    if (targetExists && !overwrite)
        return CopyResult::TargetExists;

    // Only regular files are read: a FIFO or a device would block or never end.
    struct stat sourceStat;
    if (::stat(QFile::encodeName(source).constData(), &sourceStat) != 0)
        return fail(why, systemText(errno));
    if (!S_ISREG(sourceStat.st_mode))
        return fail(why, QStringLiteral("%1 is not a regular file.").arg(source));
    if (targetExists && sameFile(sourceStat, targetStat))
        return CopyResult::Copied;

    QFile input(source);
    if (!input.open(QIODevice::ReadOnly))
        return fail(why, input.errorString());
    QByteArray tempPath;
    const int fd = createTemporary(target, &tempPath);
    if (fd < 0)
        return fail(why, systemText(errno));

    bool stopped = false;
    const bool copied = copyContents(input, fd, progress, &stopped) && ::fsync(fd) == 0;
    int error = errno;
    // The descriptor, and with it the lock, stays until the temporary has
    // its final name; the data is on disk already.
    bool exists = false;
    const bool moved = copied && moveIntoPlace(tempPath, targetPath, overwrite, &exists);
    if (copied && !moved)
        error = errno;
    if (!moved)
        ::unlink(tempPath.constData());
    ::close(fd);
    if (moved)
        return CopyResult::Copied;
    if (exists)
        return CopyResult::TargetExists;
    return fail(why, stopped ? QStringLiteral("The copy was stopped.") : systemText(error));
}
