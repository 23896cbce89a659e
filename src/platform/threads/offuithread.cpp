// Self
#include "platform/threads/offuithread.h"

// Qt
#include <QThread>

#include <exception>
#include <memory>

void runOffUiThread(const std::function<void()> &work, QEventLoop::ProcessEventsFlags flags)
{
    std::exception_ptr failure;
    QEventLoop loop;
    std::unique_ptr<QThread> worker(QThread::create([&] {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
    }));
    // The worker emits finished on its own thread, so the quit is queued to this one; work that
    // ends before exec starts still ends the loop once it runs.
    QObject::connect(worker.get(), &QThread::finished, &loop, &QEventLoop::quit);
    worker->start();
    loop.exec(flags);
    worker->wait();
    if (failure)
        std::rethrow_exception(failure);
}
