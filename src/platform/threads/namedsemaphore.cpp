// Self
#include "platform/threads/namedsemaphore.h"

// Qt
#include <QFile>
#include <QStandardPaths>
#include <QThread>

#include <cerrno>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// How often a waiting holder looks for a slot freed elsewhere: short beside a
// download, long enough that a page of waiting threads costs nothing.
constexpr int PollMs = 20;

// The user's private runtime folder, looked up once: Qt warns on every
// look-up when the session has none and it falls back to one of its own.
QString slotFolder()
{
    static const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return folder;
}

void closeAll(const std::vector<int> &descriptors, int except = -1)
{
    for (int descriptor : descriptors)
        if (descriptor != except)
            ::close(descriptor);
}

} // namespace

NamedSemaphore::NamedSemaphore(const QString &name, int count)
    : m_name(name)
    , m_count(count)
{
}

NamedSemaphore::~NamedSemaphore()
{
    release();
}

bool NamedSemaphore::acquire(const std::atomic_bool *cancel)
{
    if (isHeld())
        return true;
    const QString folder = slotFolder();
    if (folder.isEmpty()) {
        m_error = QStringLiteral("There is no private runtime folder for the slots of %1").arg(m_name);
        return false;
    }
    // Descriptors of our own: a lock taken through another thread's
    // descriptor of the same file excludes this one.
    std::vector<int> files;
    for (int k = 0; k < m_count; ++k) {
        const QString path = QStringLiteral("%1/%2.%3.lock").arg(folder, m_name).arg(k);
        const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (descriptor < 0) {
            m_error = QStringLiteral("Could not open %1: %2").arg(path, qt_error_string(errno));
            closeAll(files);
            return false;
        }
        files.push_back(descriptor);
    }
    while (!(cancel && cancel->load())) {
        for (int descriptor : files) {
            if (::flock(descriptor, LOCK_EX | LOCK_NB) == 0) {
                closeAll(files, descriptor);
                m_held = descriptor;
                return true;
            }
            if (errno != EWOULDBLOCK && errno != EINTR) {
                m_error = QStringLiteral("Could not lock a slot of %1: %2").arg(m_name, qt_error_string(errno));
                closeAll(files);
                return false;
            }
        }
        QThread::msleep(PollMs);
    }
    closeAll(files);
    return false;
}

void NamedSemaphore::release()
{
    if (!isHeld())
        return;
    // Closing the last descriptor of the file drops its lock.
    ::close(m_held);
    m_held = -1;
}
