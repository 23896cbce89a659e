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

// How one photo is sent and confirmed. Uploads go with async=1 and Flickr's
// ticket is polled until the photo is stored. A transfer that never got its
// body out is sent again after the next pause. Once the body is out, the
// photo is never sent again blindly: without a ticket the account is looked
// at after each store wait (Flickr may still be storing it), and only a photo
// found missing by every look is sent again.
struct TFlickrRetryPolicy
{
    QList<int> PausesMs = {2000, 8000};
    QList<int> StoreWaitsMs = {5000, 15000};
    // Ticket polls start at the first pause and grow by half up to the longest.
    int FirstPollMs = 1000;
    int LongestPollMs = 10000;
    // A ticket still pending after this long is reported, not sent again.
    int TicketPatienceMs = 10 * 60 * 1000;
    // How far back the look reaches when Flickr's clock is not known.
    int LookBackSeconds = 600;
};

// What is known of one photo's sending across attempts, the user's "Try
// again" included: the ticket still to be asked about, and whether a body
// went out whose answer was lost.
struct TFlickrSendState
{
    QDateTime FirstSentAt; // Flickr's clock when the first body went out
    QString TicketId;
    bool MayHaveArrived = false;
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

// Sends one photo with the policy's retries and confirms it through its
// ticket. A Flickr error answer and an HTTP 4xx are final. cancelled, when
// set, ends the pauses early. onRetry is told the attempt about to start
// (2, 3, ...) and the last error. state carries what a later "Try again"
// must know; a fresh state sends the photo afresh.
TFlickrSendResult SendWithRetries(TFlickr &flickr, const TFlickrUploadJob &job, const TFlickrRetryPolicy &policy,
                                  TFlickrSendState &state, const std::atomic_bool *cancelled = nullptr,
                                  const std::function<void(int, const QString &)> &onRetry = {});

// The ids, oldest first, of the signed-in account's photos uploaded since
// the given time (Flickr's clock) whose title and picture size match the
// file's, leaving out those this client uploaded for other photos.
QStringList FindRecentUploads(TFlickr &flickr, const QString &fileName, const QString &title,
                              const QDateTime &since);
