#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include "flickr/flickrhosts.h"
#include "flickr/flickrpacer.h"
#include "flickr/flickrparams.h"
#include "flickr/flickrxml.h"
#include "flickr/msmultipartformdata.h"
#include "platform/net/httpclient.h"

class QIODevice;
class TFlickr;
class TFlickrPeople;
class TFlickrPhoto;
class TFlickrPhotoList;
class TFlickrPhotoset;
class TFlickrPhotosetList;
class TFlickrPrefs;

// Decides whether a call is signed and which held permission it needs.
enum TFlickrAuthLevel { alNone, alSigned, alOptionalRead, alRead, alWrite, alDelete };

// How the client signs in and signs its calls: the frob-and-token scheme
// with MD5 signatures, or OAuth 1.0a with HMAC-SHA1, which is the only one
// Flickr's public service still accepts.
enum TFlickrAuthScheme { asFrob, asOAuth };

QByteArray MD5String(const QString &text);
QString MD5Print(const QByteArray &digest);

// Whether Flickr's refusal is of the stored sign-in itself (withdrawn or
// expired), rather than of the request (the computer's clock, the
// application's key or signature), which signing in again does not mend.
bool RefusesSignIn(const EFlickrError &error);

// Reads the answers of the three auth calls into its client.
class TFlickrAuth : public TFlickrXml
{
public:
    explicit TFlickrAuth(TFlickr *flickr)
        : Flickr(flickr)
    {
    }

protected:
    void Parse() override;

private:
    TFlickr *Flickr;
};

// The client of the Flickr web interface: authorisation (frob and token, or
// OAuth 1.0a), signed REST calls, uploads and replaces. One call at a time;
// it may move between threads between calls. Everything above it works the
// same whichever scheme signed the call.
class TFlickr : public TFlickrXml
{
public:
    using TWorkMode = HttpClient::WorkMode;
    using TWorkEvent = std::function<void(HttpClient *sender, TWorkMode mode, qint64 count)>;
    // A wait before a call: seconds still to wait (0 when it is over) and why.
    using TWaitEvent = std::function<void(int seconds, const QString &why)>;

    TFlickr(const QString &apiKey, const QString &sharedSecret, const TFlickrHosts &hosts = TFlickrHosts(),
            TFlickrAuthScheme scheme = asOAuth);
    ~TFlickr() override;

    TFlickrAuthScheme AuthScheme() const { return FScheme; }

    QString DoRequest(const QString &method, const TFlickrParamArray &params, TFlickrAuthLevel level);
    // Frob: asks for a frob and builds the authorisation page's address.
    // OAuth: asks for a request token; the page shows the user a verifier.
    QString GenerateLoginURL(const QString &perms);
    // Frob: trades the approved frob for a token. OAuth: trades the request
    // token and the verifier the user typed for a token and its secret.
    QString GenerateToken(const QString &verifier = QString());
    // Whether the stored token still carries the wanted permission; fills
    // the account's members. OAuth needs the token's secret too.
    bool CheckToken(const QString &token, const QString &perms, const QString &tokenSecret = QString());
    // The verifier as Flickr shows it ("123-456-789") from what the user
    // typed (dashes and blanks optional); empty when it is not nine digits.
    static QString NormalizeVerifier(const QString &typed);

    std::unique_ptr<TFlickrPhoto> Upload(const QString &fileName, const QString &title,
                                         const QString &description, const QString &tags,
                                         const QString &isPublic, const QString &isFriend,
                                         const QString &isFamily, const QString &safetyLevel,
                                         const QString &contentType, const QString &hidden);
    std::unique_ptr<TFlickrPhoto> Upload(QIODevice &stream, const QString &fileName, const QString &title,
                                         const QString &description, const QString &tags,
                                         const QString &isPublic, const QString &isFriend,
                                         const QString &isFamily, const QString &safetyLevel,
                                         const QString &contentType, const QString &hidden);
    std::unique_ptr<TFlickrPhoto> Replace(const QString &fileName, const QString &photoId);
    std::unique_ptr<TFlickrPhoto> Replace(QIODevice &stream, const QString &fileName, const QString &photoId);
    // The form fields of an upload, in the order Flickr is sent them.
    static TFlickrParamArray UploadFields(const QString &title, const QString &description, const QString &tags,
                                          const QString &isPublic, const QString &isFriend, const QString &isFamily,
                                          const QString &safetyLevel, const QString &contentType,
                                          const QString &hidden);
    // Upload and replace with async=1: Flickr answers as soon as it has the
    // file, with a ticket, and stores the photo afterwards; CheckTickets
    // tells when that is done and the photo's id. No socket waits while
    // Flickr works on a large photo.
    TFlickrUploadResult UploadAsync(const QString &fileName, const TFlickrParamArray &fields);
    TFlickrUploadResult ReplaceAsync(const QString &fileName, const QString &photoId);
    QList<TFlickrTicket> CheckTickets(const QStringList &ticketIds);
    // Whether the whole body of the last call left this side, so that
    // Flickr may have acted on it although its answer was lost.
    bool LastBodyWentOut() const;
    // Flickr's clock: now, corrected by the difference the answers' Date
    // headers showed; invalid before the first answer.
    QDateTime ServerNow() const;
    // Photos this client has uploaded: never taken for another photo whose
    // answer was lost.
    QSet<QString> UploadedIds() const;
    void NoteUploaded(const QString &photoId);

    // Keeps the calls within the hourly budget of the API key.
    TFlickrPacer &Pacer() { return FPacer; }
    // Ends the wait under way, and any later one, with an error; from any
    // thread (a Cancel button). AllowWaits undoes it for the next run.
    void CancelWaits() { FWaitsCancelled = true; }
    void AllowWaits() { FWaitsCancelled = false; }
    // How often a call refused with HTTP 429 (or 503, when it may be
    // repeated) is tried again before the refusal is passed on.
    static constexpr int MaxBusyRetries = 8;
    // Without an OnWait receiver no wait is longer than this.
    static constexpr qint64 UnseenWaitLimitMs = 10 * 1000;

    void OnHTTPWorkHandler(HttpClient *sender, TWorkMode mode, qint64 count);

    // Answer-object wrappers.
    std::unique_ptr<TFlickrPrefs> PrefsGet();
    bool PeopleGetInfo(TFlickrPeople &person);
    bool PeopleGetUploadStatus(TFlickrPeople &person);
    bool PhotosGetInfo(TFlickrPhoto &photo);
    // extras: Flickr's list of extra photo attributes ("media"); sent only when given.
    std::unique_ptr<TFlickrPhotoList> PhotosGetNotInSet(int perPage, int page, const QString &extras = {});
    bool PhotosGetSizes(TFlickrPhoto &photo);
    bool PhotosSetMeta(const QString &photoId, const QString &title, const QString &description);
    bool PhotosSetTags(const QString &photoId, const QString &tags);
    bool PhotosetsAddPhoto(const QString &photosetId, const QString &photoId);
    std::unique_ptr<TFlickrPhotoset> PhotosetsCreate(const QString &title, const QString &description,
                                                     const QString &primaryPhotoId);
    bool PhotosetsGetInfo(TFlickrPhotoset &photoset);
    std::unique_ptr<TFlickrPhotoList> PhotosetsGetPhotos(const QString &photosetId, int perPage, int page,
                                                         const QString &extras = {});
    std::unique_ptr<TFlickrPhotosetList> PhotosetsGetList(const QString &userNSID);
    QString UrlsGetUserProfile(const QString &userNSID);

    // MD5 over the shared secret and the sorted name-value pairs.
    QString Signature(const TFlickrParamArray &params) const;
    const TFlickrHosts &Hosts() const { return FHosts; }
    HttpClient &Http() { return *HTTP; }

    QString ApiKey;
    QString SharedSecret;
    QString Frob;
    QString LoginURL;
    QString Token;
    QString TokenSecret; // OAuth only
    QString Perms;
    QString UserNSID;
    QString UserName;
    QString FullName;
    TWorkEvent OnWork;
    // Reports the waits for Flickr's limits, on the calling thread. Without
    // it a refusal that asks for a long wait is passed on at once.
    TWaitEvent OnWait;
    TFlickrError LastError;

private:
    void CheckPermission(const QString &method, TFlickrAuthLevel level) const;
    bool IsSigned(TFlickrAuthLevel level) const;
    // Sends the body and returns the answer, which must be Flickr's own.
    QString Post(const QString &url, TMsMultiPartFormDataStream &body, bool repeatable);
    // The body of an answer as text; it must be Flickr's own envelope.
    QString FlickrAnswer(const QString &url, const QByteArray &body) const;
    static bool IsFlickrAnswer(const QString &answer);
    QString NotFlickrMessage(const QString &url, const QString &answer) const;
    // Sends the request; a refusal that Flickr explains in the body (OAuth's
    // HTTP 401 "oauth_problem=…") raises EFlickrError, any other error status
    // a network error.
    // HTTP 429 is waited out and the call sent again (Flickr did nothing with
    // it); 503 likewise when repeatable (the call changes nothing, or can be
    // made twice without harm).
    QByteArray Send(const QByteArray &verb, const QString &url, HttpBody body, const QString &contentType,
                    bool repeatable = true);
    // Sleeps in short steps, reporting the seconds left; throws when cancelled.
    void WaitOut(qint64 ms, const QString &why);
    void NoteServerClock(const QDateTime &serverDate);
    TFlickrUploadResult PostPhotoAnswer(const QString &url, const TFlickrParamArray &fields, QIODevice &stream,
                                        const QString &fileName);
    QString DoOAuthRequest(const QString &method, const TFlickrParamArray &params, TFlickrAuthLevel level,
                           const QString &token, const QString &tokenSecret);
    // Adds the protocol parameters and the signature for a POST to url.
    TFlickrParamArray OAuthSigned(const QString &url, const TFlickrParamArray &params, const QString &token,
                                  const QString &tokenSecret) const;
    // The urlencoded answer of a token endpoint.
    TFlickrParamArray OAuthTokenRequest(const QString &url, const TFlickrParamArray &params,
                                        const QString &tokenSecret);
    QString OAuthLoginURL(const QString &perms);
    QString OAuthAccessToken(const QString &verifier);
    // Sends the fields, signed as the scheme wants, and the photo file;
    // reads the new photo's ID.
    std::unique_ptr<TFlickrPhoto> PostPhoto(const QString &url, const TFlickrParamArray &fields, QIODevice &stream,
                                            const QString &fileName);
    void ClearAuthorisation();
    static QString PageParam(int value);

    TFlickrHosts FHosts;
    TFlickrAuthScheme FScheme;
    QString FRequestToken;
    QString FRequestTokenSecret;
    QString FRequestedPerms;
    std::unique_ptr<HttpClient> HTTP;
    std::unique_ptr<TFlickrAuth> Auth;
    TFlickrPacer FPacer;
    std::atomic_bool FWaitsCancelled{false};
    // The clock and the uploaded ids are read by the window's thread too.
    mutable std::mutex FSharedMutex;
    qint64 FClockOffsetMs = 0;
    bool FClockKnown = false;
    QSet<QString> FUploadedIds;
};
