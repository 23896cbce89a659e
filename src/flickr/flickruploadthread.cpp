/*
 * Runs SendWithRetries on a worker thread and leaves its outcome in plain members, to be read once
 * the thread has ended; only the attempt count and the abandon flag are atomic.
 */
#include "flickruploadthread.h"

#include "flickr/flickrphoto.h"

TFlickrUploadThread::TFlickrUploadThread(TFlickr *flickr, const TFlickrUploadJob &job,
                                         const TFlickrRetryPolicy &policy, const TFlickrSendState &state,
                                         QObject *parent)
    : QThread(parent), Flickr(flickr), Job(job), Policy(policy), FState(state)
{
}

TFlickrUploadThread::~TFlickrUploadThread()
{
    // Blocks until run() returns, since it still uses these members.
    wait();
}

std::unique_ptr<TFlickrPhoto> TFlickrUploadThread::TakePhoto()
{
    // Leaves Photo null, so a second call yields nothing.
    return std::move(Photo);
}

void TFlickrUploadThread::run()
{
    FReturnValue = 0;
    Photo.reset();
    FAttempt = 1;
    TFlickrSendResult result =
        SendWithRetries(*Flickr, Job, Policy, FState, &FAbandon,
                        [this](int attempt, const QString &) { FAttempt = attempt; });
    Photo = std::move(result.Photo);
    FError = result.Error;
    FReturnValue = Photo ? 0 : 1;
}
