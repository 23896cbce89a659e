#pragma once

#include <QThread>

#include <atomic>
#include <memory>

#include "flickr/flickruploadjob.h"

class TFlickr;
class TFlickrPhoto;

// Sends one photo (upload or replace) on its own thread, with the retries of
// its policy, so that the window stays responsive. The client is used by
// this thread alone until it has finished.
class TFlickrUploadThread : public QThread
{
    Q_OBJECT

public:
    // state: what earlier tries of the same photo left open (a ticket, a
    // lost answer); read it back with State() once the thread has finished.
    TFlickrUploadThread(TFlickr *flickr, const TFlickrUploadJob &job, const TFlickrRetryPolicy &policy,
                        const TFlickrSendState &state = {}, QObject *parent = nullptr);
    ~TFlickrUploadThread() override;
    Q_DISABLE_COPY(TFlickrUploadThread)

    // 0 after success, 1 after a failure (Error says why).
    int ReturnValue() const { return FReturnValue; }
    // The sent photo; the caller takes it once the thread has finished.
    std::unique_ptr<TFlickrPhoto> TakePhoto();
    const QString &Error() const { return FError; }
    const TFlickrSendState &State() const { return FState; }
    // The attempt under way: 1, then 2 and 3 while the network fails.
    int Attempt() const { return FAttempt; }
    // Ends the pauses between attempts early (the transfer under way finishes).
    void Abandon() { FAbandon = true; }

protected:
    void run() override;

private:
    TFlickr *Flickr;
    TFlickrUploadJob Job;
    TFlickrRetryPolicy Policy;
    TFlickrSendState FState;
    int FReturnValue = 0;
    std::unique_ptr<TFlickrPhoto> Photo;
    QString FError;
    std::atomic_int FAttempt{0};
    std::atomic_bool FAbandon{false};
};
