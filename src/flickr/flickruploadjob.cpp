#include "flickruploadjob.h"

#include <QFileInfo>
#include <QImageReader>
#include <QSet>
#include <QThread>

#include <algorithm>

#include "flickr/dflickr.h"
#include "flickr/flickrphoto.h"
#include "platform/net/httpclient.h"
#include "platform/xml/xmlpullparser.h"

namespace {

enum { privAnyone = 1, privFriends, privFamily, privFriendsFamily, privOnlyYou };

QString Flag(bool on)
{
    return on ? QStringLiteral("1") : QStringLiteral("0");
}

// Sleeps in short steps so that a cancel does not wait out the pause.
void Pause(int ms, const std::atomic_bool *cancelled)
{
    constexpr int StepMs = 50;
    for (int slept = 0; slept < ms && !(cancelled && *cancelled); slept += StepMs)
        QThread::msleep(unsigned(std::min(StepMs, ms - slept)));
}

TFlickrUploadResult SendOnce(TFlickr &flickr, const TFlickrUploadJob &job)
{
    if (job.IsReplace)
        return flickr.ReplaceAsync(job.FileName, job.PhotoId);
    return flickr.UploadAsync(job.FileName,
                              TFlickr::UploadFields(job.Title, job.Description, job.Tags, job.IsPublic, job.IsFriend,
                                                    job.IsFamily, job.SafetyLevel, job.ContentType, job.Hidden));
}

// The title Flickr gives an upload sent without one.
QString EffectiveTitle(const QString &fileName, const QString &title)
{
    return title.isEmpty() ? QFileInfo(fileName).completeBaseName() : title;
}

} // namespace

void TFlickrUploadJob::SetOptions(bool hasOwnOptions, int contentType, int safetyLevel, int privacy, int hidden)
{
    IsPublic.clear();
    IsFriend.clear();
    IsFamily.clear();
    SafetyLevel.clear();
    ContentType.clear();
    Hidden.clear();
    if (!hasOwnOptions)
        return;
    ContentType = QString::number(contentType);
    SafetyLevel = QString::number(safetyLevel);
    Hidden = QString::number(hidden);
    IsPublic = Flag(privacy == privAnyone);
    if (privacy >= privFriends && privacy <= privOnlyYou) {
        IsFriend = Flag(privacy == privFriends || privacy == privFriendsFamily);
        IsFamily = Flag(privacy == privFamily || privacy == privFriendsFamily);
    }
}

QStringList FindRecentUploads(TFlickr &flickr, const QString &fileName, const QString &title,
                              const QDateTime &since)
{
    const QSize size = QImageReader(fileName).size();
    const QString wanted = EffectiveTitle(fileName, title);
    const QSet<QString> ours = flickr.UploadedIds();
    // A photo just uploaded is in no set yet: the pages only add it to sets
    // after its upload is confirmed.
    const QString answer = flickr.DoRequest(QStringLiteral("flickr.photos.getNotInSet"),
                                            {{QStringLiteral("min_upload_date"),
                                              QString::number(since.toSecsSinceEpoch())},
                                             {QStringLiteral("extras"), QStringLiteral("date_upload,o_dims")},
                                             {QStringLiteral("per_page"), QStringLiteral("500")}},
                                            alOptionalRead);
    TFlickrXml().GenerateFromXML(answer, flickr.LastError);
    XmlPullParser parser(answer);
    QStringList found;
    while (parser.scan()) {
        if (parser.curPartType() != XmlPullParser::PartType::StartTag
            || parser.curName() != QStringLiteral("photo"))
            continue;
        const auto attr = [&parser](const char *name) { return parser.curAttr(QLatin1String(name)).value_or(QString()); };
        if (attr("title") != wanted || attr("dateupload").toLongLong() < since.toSecsSinceEpoch()
            || ours.contains(attr("id")))
            continue;
        if (size.isValid() && (attr("o_width").toInt() != size.width() || attr("o_height").toInt() != size.height()))
            continue;
        found << attr("id");
    }
    return found;
}

namespace {

enum class TLook { Found, Missing, Unknown };

// After a body went out without an answer: looks at the account once
// Flickr has had time to store the photo, then again. Unknown when no look
// could be made, so that nothing is sent again on a guess.
TLook LookForLostUpload(TFlickr &flickr, const TFlickrUploadJob &job, const TFlickrRetryPolicy &policy,
                        TFlickrSendState &state, const std::atomic_bool *cancelled, TFlickrSendResult &result)
{
    bool looked = false;
    for (const int waitMs : policy.StoreWaitsMs) {
        Pause(waitMs, cancelled);
        if (cancelled && *cancelled)
            break;
        try {
            const QStringList found = FindRecentUploads(flickr, job.FileName, job.Title, state.FirstSentAt);
            looked = true;
            if (!found.isEmpty()) {
                flickr.NoteUploaded(found.last());
                result.Photo = std::make_unique<TFlickrPhoto>(&flickr, found.last());
                result.Found = true;
                result.Error.clear();
                state.MayHaveArrived = false;
                return TLook::Found;
            }
        } catch (const std::exception &error) {
            result.Error = QString::fromUtf8(error.what());
        }
    }
    return looked ? TLook::Missing : TLook::Unknown;
}

// Flickr's new version of a replaced photo has new secrets; the photo
// object learns them, so that addresses made with the old ones are renewed.
void LoadNewSecrets(TFlickrPhoto &photo)
{
    try {
        photo.GetSecret();
        photo.GetOriginalSecret();
    } catch (const std::exception &) {
        // The old addresses stay; the photo itself was replaced.
    }
}

// Polls the ticket until Flickr has stored the photo or given up on it.
// The ticket stays in the state while its outcome is not known. A cancel
// lets the photo in hand finish, but waits for it only a little longer.
void AwaitTicket(TFlickr &flickr, const TFlickrUploadJob &job, const TFlickrRetryPolicy &policy,
                 TFlickrSendState &state, const std::atomic_bool *cancelled, TFlickrSendResult &result)
{
    constexpr int PatienceAfterCancelMs = 30 * 1000;
    int pollMs = policy.FirstPollMs;
    int patience = policy.TicketPatienceMs;
    QString pollError;
    for (int waited = 0; waited < patience;
         waited += pollMs, pollMs = std::min(policy.LongestPollMs, pollMs * 3 / 2)) {
        if (cancelled && *cancelled)
            patience = std::min(patience, waited + PatienceAfterCancelMs);
        Pause(pollMs, nullptr);
        QList<TFlickrTicket> tickets;
        try {
            tickets = flickr.CheckTickets({state.TicketId});
        } catch (const std::exception &error) {
            pollError = QString::fromUtf8(error.what());
            continue;
        }
        const auto ticket = std::find_if(tickets.cbegin(), tickets.cend(),
                                         [&state](const TFlickrTicket &t) { return t.Id == state.TicketId; });
        if (ticket == tickets.cend() || ticket->State == TFlickrTicket::Pending)
            continue;
        state.TicketId.clear();
        if (ticket->State == TFlickrTicket::Complete) {
            result.Photo = std::make_unique<TFlickrPhoto>(&flickr, ticket->PhotoId);
            result.Error.clear();
            if (job.IsReplace)
                LoadNewSecrets(*result.Photo);
            return;
        }
        if (ticket->State == TFlickrTicket::Failed) {
            result.Error = QStringLiteral("Flickr received %1 but could not process it; it was not stored.")
                               .arg(QFileInfo(job.FileName).fileName());
            return;
        }
        // Flickr no longer knows the ticket: the account tells what arrived.
        state.MayHaveArrived = true;
        if (!job.IsReplace && LookForLostUpload(flickr, job, policy, state, cancelled, result) == TLook::Found)
            return;
        result.Error = QStringLiteral("Flickr lost track of the upload of %1; it may still appear in your "
                                      "photostream. It was not sent again.")
                           .arg(QFileInfo(job.FileName).fileName());
        return;
    }
    result.Error = QStringLiteral("Flickr has not yet confirmed that it stored %1%2. It was not sent again; "
                                  "trying again waits for Flickr's answer.")
                       .arg(QFileInfo(job.FileName).fileName(),
                            pollError.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(pollError));
}

// A body went out and its answer was lost: Flickr's account decides.
// Found and Unknown end the try, nothing being sent again; after Missing the
// photo may be sent again.
TLook SettleLostAnswer(TFlickr &flickr, const TFlickrUploadJob &job, const TFlickrRetryPolicy &policy,
                       TFlickrSendState &state, const std::atomic_bool *cancelled, TFlickrSendResult &result)
{
    state.MayHaveArrived = true;
    const QString lostAnswer = result.Error;
    const TLook look = LookForLostUpload(flickr, job, policy, state, cancelled, result);
    if (look == TLook::Missing) {
        state.MayHaveArrived = false;
        result.Error = lostAnswer;
    } else if (look == TLook::Unknown) {
        result.Error = QStringLiteral("%1. The photo may have reached Flickr, which could not be asked; it was not "
                                      "sent again.")
                           .arg(lostAnswer);
    }
    return look;
}

// What an earlier try of the photo left open: its ticket, or a lost answer.
// True when that settled the try.
bool SettleEarlierTry(TFlickr &flickr, const TFlickrUploadJob &job, const TFlickrRetryPolicy &policy,
                      TFlickrSendState &state, const std::atomic_bool *cancelled, TFlickrSendResult &result)
{
    if (!state.TicketId.isEmpty()) {
        AwaitTicket(flickr, job, policy, state, cancelled, result);
        return true;
    }
    if (!state.MayHaveArrived || job.IsReplace)
        return false;
    result.Error = QStringLiteral("The answer to the earlier try was lost");
    return SettleLostAnswer(flickr, job, policy, state, cancelled, result) != TLook::Missing;
}

// Photos uploaded since this moment may be this one.
void NoteFirstSend(TFlickr &flickr, const TFlickrRetryPolicy &policy, TFlickrSendState &state)
{
    if (state.FirstSentAt.isValid())
        return;
    // Flickr's clock, a little early for the whole seconds of its Date;
    // without it a wide window, as ours may be off.
    const QDateTime server = flickr.ServerNow();
    state.FirstSentAt = server.isValid() ? server.addSecs(-2)
                                         : QDateTime::currentDateTimeUtc().addSecs(-policy.LookBackSeconds);
}

} // namespace

TFlickrSendResult SendWithRetries(TFlickr &flickr, const TFlickrUploadJob &job, const TFlickrRetryPolicy &policy,
                                  TFlickrSendState &state, const std::atomic_bool *cancelled,
                                  const std::function<void(int, const QString &)> &onRetry)
{
    TFlickrSendResult result;
    if (!QFileInfo(job.FileName).isReadable()) {
        result.Error = QStringLiteral("Could not read %1").arg(job.FileName);
        return result;
    }
    if (SettleEarlierTry(flickr, job, policy, state, cancelled, result))
        return result;
    for (int attempt = 0;; ++attempt) {
        if (attempt > 0) {
            if (onRetry)
                onRetry(attempt + 1, result.Error);
            Pause(policy.PausesMs.at(attempt - 1), cancelled);
        }
        result.Attempts = attempt + 1;
        NoteFirstSend(flickr, policy, state);
        bool retryable = false;
        try {
            const TFlickrUploadResult answer = SendOnce(flickr, job);
            if (answer.TicketId.isEmpty()) {
                // A service that ignored async answered with the photo itself.
                result.Photo = std::make_unique<TFlickrPhoto>(&flickr, answer.PhotoId);
                result.Error.clear();
                return result;
            }
            state.TicketId = answer.TicketId;
            AwaitTicket(flickr, job, policy, state, cancelled, result);
            return result;
        } catch (const EFlickrError &error) {
            result.Error = QString::fromUtf8(error.what());
        } catch (const NetError &error) {
            result.Error = error.message();
            // A 4xx refuses the request itself: sending it again gets the same.
            retryable = error.status() == 0 || error.status() >= 500;
        } catch (const std::exception &error) {
            // A cut or garbled answer.
            result.Error = QString::fromUtf8(error.what());
            retryable = true;
        }
        // A replace makes no second photo when sent again.
        const bool mayHaveArrived = retryable && flickr.LastBodyWentOut() && !job.IsReplace;
        if (mayHaveArrived && SettleLostAnswer(flickr, job, policy, state, cancelled, result) != TLook::Missing)
            return result;
        if (!retryable || attempt >= policy.PausesMs.size() || (cancelled && *cancelled))
            return result;
    }
}
