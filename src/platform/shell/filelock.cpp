#include "platform/shell/filelock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

bool lockWithoutWaiting(int fd, const QByteArray &path)
{
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        return false;
    struct stat opened, named;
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
