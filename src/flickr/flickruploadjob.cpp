#include "flickruploadjob.h"

#include <QFileInfo>
#include <QImageReader>
#include <QThread>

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

std::unique_ptr<TFlickrPhoto> SendOnce(TFlickr &flickr, const TFlickrUploadJob &job)
{
    if (job.IsReplace)
        return flickr.Replace(job.FileName, job.PhotoId);
    return flickr.Upload(job.FileName, job.Title, job.Description, job.Tags, job.IsPublic, job.IsFriend,
                         job.IsFamily, job.SafetyLevel, job.ContentType, job.Hidden);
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
    // A photo just uploaded is in no set yet: the pages only add it to sets
    // after its upload answered.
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
        if (attr("title") != wanted || attr("dateupload").toLongLong() < since.toSecsSinceEpoch())
            continue;
        if (size.isValid() && (attr("o_width").toInt() != size.width() || attr("o_height").toInt() != size.height()))
            continue;
        found << attr("id");
    }
    return found;
}

TFlickrSendResult SendWithRetries(TFlickr &flickr, const TFlickrUploadJob &job, const TFlickrRetryPolicy &policy,
                                  const std::atomic_bool *cancelled,
                                  const std::function<void(int, const QString &)> &onRetry)
{
    TFlickrSendResult result;
    if (!QFileInfo(job.FileName).isReadable()) {
        result.Error = QStringLiteral("Could not read %1").arg(job.FileName);
        return result;
    }
    // Flickr's clock and ours may differ by a little; the window allows for it.
    const QDateTime since = QDateTime::currentDateTimeUtc().addSecs(-policy.LookBackSeconds);
    // Photos alike that were there before: an earlier upload of the same
    // picture is not this one. Without the list a retry still looks.
    QStringList before;
    if (!job.IsReplace) {
        try {
            before = FindRecentUploads(flickr, job.FileName, job.Title, since);
        } catch (const std::exception &) {
            before.clear();
        }
    }
    for (int attempt = 0;; ++attempt) {
        if (attempt > 0) {
            if (onRetry)
                onRetry(attempt + 1, result.Error);
            Pause(policy.PausesMs.at(attempt - 1), cancelled);
        }
        result.Attempts = attempt + 1;
        bool retryable = false;
        try {
            if (attempt > 0 && !job.IsReplace) {
                QStringList found = FindRecentUploads(flickr, job.FileName, job.Title, since);
                found.removeIf([&before](const QString &id) { return before.contains(id); });
                if (!found.isEmpty()) {
                    const QString id = found.last();
                    result.Photo = std::make_unique<TFlickrPhoto>(&flickr, id);
                    result.Found = true;
                    result.Error.clear();
                    return result;
                }
            }
            result.Photo = SendOnce(flickr, job);
            result.Error.clear();
            return result;
        } catch (const EFlickrError &error) {
            result.Error = QString::fromUtf8(error.what());
        } catch (const NetError &error) {
            result.Error = error.message();
            // A 4xx refuses the request itself: sending it again gets the same.
            retryable = error.status() == 0 || error.status() >= 500;
        } catch (const std::exception &error) {
            // A cut or garbled answer: the photo may have arrived.
            result.Error = QString::fromUtf8(error.what());
            retryable = true;
        }
        if (!retryable || attempt >= policy.PausesMs.size() || (cancelled && *cancelled))
            return result;
    }
}
