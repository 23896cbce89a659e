#pragma once

#include <QImage>
#include <QMap>
#include <QObject>
#include <QThreadPool>

#include <functional>

// What the photo work of one photo hands back: the thumbnail of the file it
// read or wrote, that photo's full pixel size, or why it failed.
struct TPhotoResult
{
    QImage Thumbnail;
    QSize FullSize;
    QString File; // the working copy an edit's result goes to
    QString Error;
    QString Written; // where the edit wrote it, until it takes its place
    bool Ok() const { return Error.isEmpty(); }
};

// Runs the photo work of a list of photos on worker threads (both cores) and
// hands each result back on the user-interface thread, in the order of the
// list, as soon as it and all before it are done. Only a few photos are in
// flight at once, so that each is prepared (Prepare, on the user-interface
// thread) just before its work starts and Stop leaves the rest untouched.
class TPhotoRun : public QObject
{
    Q_OBJECT

public:
    // Prepares photo i on the user-interface thread and returns the work to
    // run on a worker; the work must use only what it captured. An empty
    // work skips the photo with the given result.
    using TWork = std::function<TPhotoResult()>;
    using TPrepare = std::function<TWork(int index, TPhotoResult &skipped)>;
    using TApply = std::function<void(int index, const TPhotoResult &result)>;

    explicit TPhotoRun(QObject *parent = nullptr);
    ~TPhotoRun() override;
    Q_DISABLE_COPY(TPhotoRun)

    // Starts a run of `count` photos; Finished runs after the last Apply.
    // Refused (false) while a run is going on.
    bool Start(int count, const TPrepare &prepare, const TApply &apply, const std::function<void()> &finished);
    bool IsRunning() const { return FRunning; }
    // No further photo starts; waits for those in flight, whose results are
    // dropped; Finished does not run.
    void Stop();

private:
    void Dispatch();
    void Deliver(quint64 run, int index, const TPhotoResult &result);
    void ApplyReady();
    void Finish();

    QThreadPool FPool;
    TPrepare FPrepare;
    TApply FApply;
    std::function<void()> FFinished;
    QMap<int, TPhotoResult> FReady;
    int FCount = 0;
    int FNextToStart = 0;
    int FNextToApply = 0;
    quint64 FRun = 0;
    bool FRunning = false;
    bool FApplying = false;
};
