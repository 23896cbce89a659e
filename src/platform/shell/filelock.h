#pragma once

#include <QByteArray>

// Advisory locks (flock) on files, held while the descriptor is open and
// freed by the kernel when the holder ends or crashes: they tell a file that
// a running copy of the program is writing or using from one left behind.

// Locks the open file without waiting and checks that `path` still names
// it; false when another holds it, or the name went to another file (a lock
// on a removed file holds nothing).
bool lockWithoutWaiting(int fd, const QByteArray &path);

// Opens `path` (with O_CREAT among `openFlags`, creating it as `mode`) and
// locks it as above; -1 when it cannot be opened or is held.
int openLocked(const QByteArray &path, int openFlags, int mode = 0600);

// Opens and locks `path` as above, waiting up to timeoutMs for another
// holder to let go; -1 when it cannot be opened or stays held.
int openLockedWaiting(const QByteArray &path, int timeoutMs, int mode = 0600);
