#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <functional>
#include <stdexcept>

#include "platform/net/httpbody.h"

// A transfer that failed: the network, the server's status, or the local file.
// The message says what failed and where (scheme, host and path only: the
// query of a Flickr call carries the account's token).
class ENetError : public std::runtime_error
{
public:
    // status: the HTTP status of the answer, 0 when none came (the network,
    // a time-out, or the local side failed).
    explicit ENetError(const QString &message, int status = 0);
    QString Message() const { return QString::fromUtf8(what()); }
    int Status() const { return FStatus; }

private:
    int FStatus;
};

// Blocking HTTP client over libcurl. Progress reports run on the calling
// thread, inside the call. One call at a time per client; a client may be
// used from different threads one after the other.
class THttpClient
{
public:
    enum class TWorkMode { Reading, Writing };
    // Bytes moved so far in the given direction for the current call.
    using TWorkHandler = std::function<void(THttpClient *sender, TWorkMode mode, qint64 count)>;
    // Bytes received so far and the expected total (0 when the server did not say).
    using TDownloadProgress = std::function<void(qint64 received, qint64 total)>;

    THttpClient();
    ~THttpClient();
    Q_DISABLE_COPY(THttpClient)

    void SetUserAgent(const QString &userAgent) { UserAgent = userAgent.toUtf8(); }
    void SetOnWork(TWorkHandler handler) { OnWork = std::move(handler); }
    // A dead network fails after these times (the stall is measured over a
    // window of a few seconds, so it trips a little later); a transfer that
    // moves at all, one byte per second on average, is never cut off.
    void SetTimeouts(int connectSeconds, int stallSeconds);
    // Trusts the certificate authorities in this PEM file instead of the
    // system's (a company proxy's own authority, a local test server);
    // empty for the system's.
    void SetCertificateAuthorities(const QString &pemFile) { CaFile = pemFile.toLocal8Bit(); }

    // Posts the body with the given content type and returns the answer body.
    QByteArray Post(const QString &url, const QByteArray &body, const QString &contentType);
    // Any verb with an optional body (the content type is sent when not empty).
    // An answer body over the answer limit ends the call with an error.
    QByteArray Request(const QByteArray &verb, const QString &url, const QByteArray &body = {},
                       const QString &contentType = {});
    // The same, but an error status is handed back with its body instead of
    // thrown, for services that explain a refusal in the body.
    struct TReply
    {
        int Status = 0;
        QString ContentType;
        QByteArray Body;
    };
    TReply Exchange(const QByteArray &verb, const QString &url, const QByteArray &body = {},
                    const QString &contentType = {});
    // The same with a body sent in pieces, files read while it goes out.
    TReply Exchange(const QByteArray &verb, const QString &url, THttpBody &body, const QString &contentType);
    // The Content-Type header of the last answer, empty when it had none.
    QString ContentType() const { return LastContentType; }
    // Fetches the address into the file, written whole or not at all. Setting
    // the cancel flag stops the transfer; the call then throws and leaves no file,
    // as it does past maxBytes. Redirects never lead from HTTPS to plain HTTP.
    void Get(const QString &url, const QString &fileName, const std::atomic_bool *cancel = nullptr,
             TDownloadProgress progress = {}, qint64 maxBytes = MaxDownloadBytes);

    // Far above any API answer; an endless or huge body is not buffered whole.
    static constexpr qint64 DefaultAnswerLimit = 8 << 20;
    void SetAnswerLimit(qint64 bytes) { AnswerLimit = bytes; }
    // Above the largest photo a Flickr account may hold (200 MB).
    static constexpr qint64 MaxDownloadBytes = qint64(256) << 20;

    static QString DefaultUserAgent();
    // The address without its query and fragment, for messages.
    static QString Where(const QString &url);

private:
    struct TTransfer;
    void Prepare(const QString &url, TTransfer &transfer);
    // Runs the transfer; returns the HTTP status. Throws on a transport
    // failure, and on an error status unless acceptErrorStatus.
    int Perform(const QString &url, TTransfer &transfer, bool acceptErrorStatus = false);
    // Throws when the failed transfer was a redirect from HTTPS to plain HTTP.
    void RefuseUnencryptedRedirect(const QString &url);
    int Send(const QByteArray &verb, const QString &url, THttpBody &body, const QString &contentType,
             TTransfer &transfer, bool acceptErrorStatus);
    friend struct TCurlCallbacks;

    void *Curl;
    QByteArray UserAgent;
    QByteArray CaFile;
    QString LastContentType;
    qint64 AnswerLimit = DefaultAnswerLimit;
    TWorkHandler OnWork;
    int ConnectSeconds = 20;
    int StallSeconds = 40;
};
