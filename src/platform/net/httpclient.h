#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <atomic>
#include <functional>
#include <stdexcept>

#include "platform/net/httpbody.h"

// A transfer that failed: the network, the server's status, or the local file.
// The message says what failed and where (scheme, host and path only: the
// query of a Flickr call carries the account's token).
class NetError : public std::runtime_error
{
public:
    // status: the HTTP status of the answer, 0 when none came (the network,
    // a time-out, or the local side failed).
    explicit NetError(const QString &message, int status = 0);
    QString message() const { return QString::fromUtf8(what()); }
    int status() const { return m_status; }

private:
    int m_status;
};

// Blocking HTTP client over libcurl. Progress reports run on the calling
// thread, inside the call. One call at a time per client; a client may be
// used from different threads one after the other.
class HttpClient
{
public:
    enum class WorkMode { Reading, Writing };
    // Bytes moved so far in the given direction for the current call.
    using WorkHandler = std::function<void(HttpClient *sender, WorkMode mode, qint64 count)>;
    // Bytes received so far and the expected total (0 when the server did not say).
    using DownloadProgress = std::function<void(qint64 received, qint64 total)>;

    HttpClient();
    ~HttpClient();
    Q_DISABLE_COPY(HttpClient)

    void setUserAgent(const QString &userAgent) { m_userAgent = userAgent.toUtf8(); }
    void setOnWork(WorkHandler handler) { m_onWork = std::move(handler); }
    // A dead network fails after these times (the stall is measured over a
    // window of a few seconds, so it trips a little later); a transfer that
    // moves at all, one byte per second on average, is never cut off.
    void setTimeouts(int connectSeconds, int stallSeconds);
    // Trusts the certificate authorities in this PEM file instead of the
    // system's (a company proxy's own authority, a local test server);
    // empty for the system's.
    void setCertificateAuthorities(const QString &pemFile) { m_caFile = pemFile.toLocal8Bit(); }

    // Posts the body with the given content type and returns the answer body.
    QByteArray post(const QString &url, const QByteArray &body, const QString &contentType);
    // Any verb with an optional body (the content type is sent when not empty).
    // An answer body over the answer limit ends the call with an error.
    QByteArray request(const QByteArray &verb, const QString &url, const QByteArray &body = {},
                       const QString &contentType = {});
    // The same, but an error status is handed back with its body instead of
    // thrown, for services that explain a refusal in the body.
    struct Reply
    {
        int status = 0;
        QString contentType;
        QByteArray body;
        int retryAfter = -1;  // seconds of a Retry-After header, -1 when none
        QDateTime serverDate; // the Date header, invalid when none
    };
    Reply exchange(const QByteArray &verb, const QString &url, const QByteArray &body = {},
                   const QString &contentType = {});
    // The same with a body sent in pieces, files read while it goes out.
    Reply exchange(const QByteArray &verb, const QString &url, HttpBody &body, const QString &contentType);
    // The Content-Type header of the last answer, empty when it had none.
    QString contentType() const { return m_lastContentType; }
    // Whether the whole body of the last call left this side, so that the
    // server may have acted on it even when its answer never came.
    bool bodyWentOut() const { return m_bodyWentOut; }
    // Fetches the address into the file, written whole or not at all. Setting
    // the cancel flag stops the transfer; the call then throws and leaves no file,
    // as it does past maxBytes. Redirects never lead from HTTPS to plain HTTP.
    void get(const QString &url, const QString &fileName, const std::atomic_bool *cancel = nullptr,
             DownloadProgress progress = {}, qint64 maxBytes = MaxDownloadBytes);

    // Far above any API answer; an endless or huge body is not buffered whole.
    static constexpr qint64 DefaultAnswerLimit = 8 << 20;
    void setAnswerLimit(qint64 bytes) { m_answerLimit = bytes; }
    // Above the largest photo a Flickr account may hold (200 MB).
    static constexpr qint64 MaxDownloadBytes = qint64(256) << 20;

    static QString defaultUserAgent();
    // A Retry-After value (seconds or a date) as seconds from now; -1 when unreadable.
    static int parseRetryAfter(const QByteArray &value);
    // An HTTP date ("Fri, 18 Dec 2026 10:27:44 GMT"); invalid when unreadable.
    static QDateTime parseHttpDate(const QByteArray &value);
    // The address without its query and fragment, for messages.
    static QString where(const QString &url);

private:
    struct Transfer;
    void prepare(const QString &url, Transfer &transfer);
    // Runs the transfer; returns the HTTP status. Throws on a transport
    // failure, and on an error status unless acceptErrorStatus.
    int perform(const QString &url, Transfer &transfer, bool acceptErrorStatus = false);
    // Throws when the failed transfer was a redirect from HTTPS to plain HTTP.
    void refuseUnencryptedRedirect(const QString &url);
    int send(const QByteArray &verb, const QString &url, HttpBody &body, const QString &contentType,
             Transfer &transfer, bool acceptErrorStatus);
    friend struct CurlCallbacks;

    void *m_curl;
    QByteArray m_userAgent;
    QByteArray m_caFile;
    QString m_lastContentType;
    bool m_bodyWentOut = false;
    qint64 m_answerLimit = DefaultAnswerLimit;
    WorkHandler m_onWork;
    int m_connectSeconds = 20;
    int m_stallSeconds = 40;
};
