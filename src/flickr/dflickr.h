#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

#include "flickr/flickrhosts.h"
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

struct TFlickrParam
{
    QString Name;
    QString Value;
};
// Parameters keep the order in which the caller lists them.
using TFlickrParamArray = QList<TFlickrParam>;

// Decides whether a call is signed and which held permission it needs.
enum TFlickrAuthLevel { alNone, alSigned, alOptionalRead, alRead, alWrite, alDelete };

QByteArray MD5String(const QString &text);
QString MD5Print(const QByteArray &digest);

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

// The client of the Flickr web interface: frob-and-token authorisation, MD5
// request signatures, REST calls, uploads and replaces. One call at a time;
// it may move between threads between calls.
class TFlickr : public TFlickrXml
{
public:
    using TWorkMode = THttpClient::TWorkMode;
    using TWorkEvent = std::function<void(THttpClient *sender, TWorkMode mode, qint64 count)>;

    TFlickr(const QString &apiKey, const QString &sharedSecret, const TFlickrHosts &hosts = TFlickrHosts());
    ~TFlickr() override;

    QString DoRequest(const QString &method, const TFlickrParamArray &params, TFlickrAuthLevel level);
    QString GenerateLoginURL(const QString &perms);
    QString GenerateToken();
    bool CheckToken(const QString &token, const QString &perms);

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

    void OnHTTPWorkHandler(THttpClient *sender, TWorkMode mode, qint64 count);

    // Answer-object wrappers.
    std::unique_ptr<TFlickrPrefs> PrefsGet();
    bool PeopleGetInfo(TFlickrPeople &person);
    bool PeopleGetUploadStatus(TFlickrPeople &person);
    bool PhotosGetInfo(TFlickrPhoto &photo);
    std::unique_ptr<TFlickrPhotoList> PhotosGetNotInSet(int perPage, int page);
    bool PhotosGetSizes(TFlickrPhoto &photo);
    bool PhotosSetMeta(const QString &photoId, const QString &title, const QString &description);
    bool PhotosSetTags(const QString &photoId, const QString &tags);
    bool PhotosetsAddPhoto(const QString &photosetId, const QString &photoId);
    std::unique_ptr<TFlickrPhotoset> PhotosetsCreate(const QString &title, const QString &description,
                                                     const QString &primaryPhotoId);
    bool PhotosetsGetInfo(TFlickrPhotoset &photoset);
    std::unique_ptr<TFlickrPhotoList> PhotosetsGetPhotos(const QString &photosetId, int perPage, int page);
    std::unique_ptr<TFlickrPhotosetList> PhotosetsGetList(const QString &userNSID);
    QString UrlsGetUserProfile(const QString &userNSID);

    // MD5 over the shared secret and the sorted name-value pairs.
    QString Signature(const TFlickrParamArray &params) const;
    const TFlickrHosts &Hosts() const { return FHosts; }
    THttpClient &Http() { return *HTTP; }

    QString ApiKey;
    QString SharedSecret;
    QString Frob;
    QString LoginURL;
    QString Token;
    QString Perms;
    QString UserNSID;
    QString UserName;
    QString FullName;
    TWorkEvent OnWork;
    TFlickrError LastError;

private:
    void CheckPermission(const QString &method, TFlickrAuthLevel level) const;
    bool IsSigned(TFlickrAuthLevel level) const;
    // Sends the body and returns the answer, which must be Flickr's own.
    QString Post(const QString &url, TMsMultiPartFormDataStream &body);
    static bool IsFlickrAnswer(const QString &answer);
    QString NotFlickrMessage(const QString &url, const QString &answer) const;
    // Sends the signed fields and the photo file; reads the new photo's ID.
    std::unique_ptr<TFlickrPhoto> PostPhoto(const QString &url, const TFlickrParamArray &fields, QIODevice &stream,
                                            const QString &fileName);
    void ClearAuthorisation();
    static QString PageParam(int value);

    TFlickrHosts FHosts;
    std::unique_ptr<THttpClient> HTTP;
    std::unique_ptr<TFlickrAuth> Auth;
};
