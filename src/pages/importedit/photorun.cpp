#include "pages/importedit/photorun.h"

namespace {

// Photos started ahead of the one applied next: enough to keep every core
// busy while one result waits for an earlier photo, few enough that Stop
// leaves little behind.
int InFlightLimit(const QThreadPool &pool)
{
    return pool.maxThreadCount() * 2;
}

} // namespace

TPhotoRun::TPhotoRun(QObject *parent) : QObject(parent)
{
    FPool.setMaxThreadCount(qMax(1, QThread::idealThreadCount()));
}

TPhotoRun::~TPhotoRun()
{
    Stop();
}

bool TPhotoRun::Start(int count, const TPrepare &prepare, const TApply &apply,
                      const std::function<void()> &finished)
{
    if (FRunning)
        return false;
    ++FRun;
    FRunning = true;
    FPrepare = prepare;
    FApply = apply;
    FFinished = finished;
    FReady.clear();
    FCount = count;
    FNextToStart = 0;
    FNextToApply = 0;
    Dispatch();
    ApplyReady();
    return true;
}

void TPhotoRun::Stop()
{
    if (!FRunning)
        return;
    FRunning = false;
    ++FRun;
    FPool.waitForDone();
    FReady.clear();
}

void TPhotoRun::Dispatch()
{
    while (FRunning && FNextToStart < FCount && FNextToStart - FNextToApply < InFlightLimit(FPool)) {
        const int index = FNextToStart++;
        TPhotoResult skipped;
        const TWork work = FPrepare(index, skipped);
        if (!work) {
            FReady.insert(index, skipped);
            continue;
        }
        const quint64 run = FRun;
        FPool.start([this, run, index, work] {
            const TPhotoResult result = work();
            QMetaObject::invokeMethod(this, [this, run, index, result] { Deliver(run, index, result); },
                                      Qt::QueuedConnection);
        });
    }
}

void TPhotoRun::Deliver(quint64 run, int index, const TPhotoResult &result)
{
    if (run != FRun || !FRunning)
        return;
    FReady.insert(index, result);
    ApplyReady();
}

// Apply may let events run (progress repaints), which can deliver further
// results; they wait in FReady for this loop instead of nesting it.
void TPhotoRun::ApplyReady()
{
    if (FApplying)
        return;
    FApplying = true;
    const quint64 run = FRun;
    while (FRunning && run == FRun && FReady.contains(FNextToApply)) {
        const TPhotoResult result = FReady.take(FNextToApply);
        const int index = FNextToApply++;
        FApply(index, result);
        Dispatch();
    }
    FApplying = false;
    if (FRunning && run == FRun && FNextToApply == FCount)
        Finish();
}

void TPhotoRun::Finish()
{
    FRunning = false;
    FPrepare = nullptr;
    FApply = nullptr;
    const std::function<void()> finished = std::move(FFinished);
    FFinished = nullptr;
    if (finished)
        finished();
}
