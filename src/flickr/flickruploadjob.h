#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>

class TFlickr;
class TFlickrPhoto;

// One photo to send: a new upload with its texts and option fields, or the
// replacement of an existing photo's file.
struct TFlickrUploadJob
{
    bool IsReplace = false;
    QString PhotoId;
    QString FileName;
    QString Title;
    QString Description;
    QString Tags;
    QString IsPublic;
    QString IsFriend;
    QString IsFamily;
    QString SafetyLevel;
    QString ContentType;
    QString Hidden;

    // The six option fields from the account-preference codes; without
    // options of its own a photo sends them empty and Flickr applies the
    // account's defaults.
    void SetOptions(bool hasOwnOptions, int contentType, int safetyLevel, int privacy, int hidden);
};

// How a transfer lost to the network is tried again: one pause before each
// further attempt; a photo uploaded within the look-back window with the same
// title and picture size, that was not there before the first attempt,
// counts as the lost attempt's result.
struct TFlickrRetryPolicy
{
    QList<int> PausesMs = {2000, 8000};
    int LookBackSeconds = 600;
};

// The outcome of sending one photo. Photo is null after a failure; Found
// says the photo was recognised on Flickr after its answer was lost.
struct TFlickrSendResult
{
    std::unique_ptr<TFlickrPhoto> Photo;
    QString Error;
    bool Found = false;
    int Attempts = 0;
};

// Sends one photo with the policy's retries. A Flickr error answer and an
// HTTP 4xx are final; a network error, a time-out, an HTTP 5xx or a cut
// answer is tried again after the next pause, and an upload is first looked
// for on Flickr so that it never appears twice. cancelled, when set, ends the pauses early.
// onRetry is told the attempt about to start (2, 3, ...) and the last error.
TFlickrSendResult SendWithRetries(TFlickr &flickr, const TFlickrUploadJob &job, const TFlickrRetryPolicy &policy,
                                  const std::atomic_bool *cancelled = nullptr,
                                  const std::function<void(int, const QString &)> &onRetry = {});

// The ids, oldest first, of the signed-in account's photos uploaded since
// the given time whose title and picture size match the file's.
QStringList FindRecentUploads(TFlickr &flickr, const QString &fileName, const QString &title,
                              const QDateTime &since);
