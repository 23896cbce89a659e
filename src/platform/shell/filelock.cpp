/*
 * Takes exclusive flock locks on files by path, either in a single try or by polling until a
 * deadline; the caller owns the returned descriptor and with it the lock.
 */
#include "platform/shell/filelock.h"

#include <QDeadlineTimer>
#include <QThread>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

bool lockWithoutWaiting(int fd, const QByteArray &path)
{
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        return false;
    struct stat opened, named;
    // Device and inode together identify a file; lstat looks at the name itself, so a link put
    // there does not match.
    return ::fstat(fd, &opened) == 0 && ::lstat(path.constData(), &named) == 0 && opened.st_dev == named.st_dev
        && opened.st_ino == named.st_ino;
}

int openLocked(const QByteArray &path, int openFlags, int mode)
{
    const int fd = ::open(path.constData(), openFlags | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd < 0)
        return -1;
    if (!lockWithoutWaiting(fd, path)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int openLockedWaiting(const QByteArray &path, int timeoutMs, int mode)
{
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        const int fd = openLocked(path, O_RDWR | O_CREAT | O_NONBLOCK, mode);
        // Waiting would not cure these open errors, so they end the loop at once. The deadline is
        // checked after a try, so a timeout of 0 still makes one.
        if (fd >= 0 || errno == ENOENT || errno == EACCES || errno == EROFS || errno == ENOTDIR || errno == ELOOP
            || deadline.hasExpired())
            return fd;
        QThread::msleep(10);
    }
}
