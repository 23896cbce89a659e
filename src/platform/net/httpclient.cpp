/*
 * Runs blocking HTTP calls on one libcurl handle that the client keeps for its lifetime. Each call
 * builds a Transfer; prepare() resets the handle and points the callbacks at it, send() or get()
 * adds the options for that kind of call, and perform() runs it and turns failures into NetError.
 * The callbacks can only give libcurl a code, so they leave the reason in the Transfer, where
 * perform() finds it afterwards. prepare() must come before other options are set, since its reset
 * would wipe them.
 */
#include "httpclient.h"

#include <QCoreApplication>
#include <QLocale>
#include <QSaveFile>
#include <QUrl>

#include <curl/curl.h>

#include <exception>
#include <mutex>

#include "platform/shell/wholefile.h"

NetError::NetError(const QString &message, int status)
    : std::runtime_error(message.toStdString())
    , m_status(status)
{
}

// State of one call, shared by the code that starts it and the callbacks that libcurl runs during
// it. It lives on the stack of request(), exchange() or get(), and libcurl holds plain pointers to
// it, so it must stay in place until perform() has returned.
struct HttpClient::Transfer
{
    HttpClient *owner = nullptr;
    QByteArray answer;
    QSaveFile *file = nullptr;
    QString fileError;
    HttpBody *body = nullptr;
    QString bodyError;
    const std::atomic_bool *cancel = nullptr;
    qint64 maxBytes = 0;
    qint64 received = 0;
    bool tooLarge = false;
    DownloadProgress progress;
    // Highest counts reported so far. libcurl also calls progress() when nothing has moved, and
    // comparing with these keeps the handlers from hearing the same count twice.
    qint64 lastUploaded = 0;
    qint64 lastDownloaded = 0;
    int retryAfter = -1;
    QDateTime serverDate;
    std::exception_ptr callbackError;
    char errorText[CURL_ERROR_SIZE] = {};
};

struct CurlCallbacks
{
    static size_t write(char *data, size_t size, size_t count, void *user)
    {
        auto *transfer = static_cast<HttpClient::Transfer *>(user);
        const qint64 length = qint64(size * count);
        // The limit is checked before the bytes are stored, so the chunk that crosses it is
        // dropped whole. With the default limit of 8388608, a chunk of 16384 after 8380000 bytes
        // makes 8396384 and ends the call, while an answer of exactly 8388608 bytes still passes.
        transfer->received += length;
        if (transfer->received > transfer->maxBytes) {
            transfer->tooLarge = true;
            return 0; // makes libcurl stop with a write error
        }
        if (!transfer->file) {
            transfer->answer.append(data, length);
            return size * count;
        }
        if (!writeToWholeFile(*transfer->file, data, length, &transfer->fileError))
            return 0; // makes libcurl stop with a write error
        return size * count;
    }

    static size_t read(char *data, size_t size, size_t count, void *user)
    {
        auto *transfer = static_cast<HttpClient::Transfer *>(user);
        const qint64 got = transfer->body->read(data, qint64(size * count));
        // A failure must be caught before the cast below, which would turn -1 into a huge count.
        if (got < 0) {
            transfer->bodyError = transfer->body->errorString();
            return CURL_READFUNC_ABORT;
        }
        return size_t(got);
    }

    // Keeps the headers a caller may act on; the others are not needed.
    static size_t header(char *data, size_t size, size_t count, void *user)
    {
        auto *transfer = static_cast<HttpClient::Transfer *>(user);
        const QByteArray line = QByteArray(data, qsizetype(size * count)).trimmed();
        const qsizetype colon = line.indexOf(':');
        // Skips the empty line that ends the headers, which libcurl passes here too. The first
        // colon is the separator, so the time in a Date value keeps its own colons.
        if (colon > 0) {
            const QByteArray name = line.left(colon).trimmed().toLower();
            const QByteArray value = line.mid(colon + 1).trimmed();
            if (name == "retry-after")
                transfer->retryAfter = HttpClient::parseRetryAfter(value);
            else if (name == "date")
                transfer->serverDate = HttpClient::parseHttpDate(value);
        }
        return size * count;
    }

    // libcurl starts the body over when it must send the request again.
    static int seek(void *user, curl_off_t offset, int origin)
    {
        auto *transfer = static_cast<HttpClient::Transfer *>(user);
        return origin == SEEK_SET && transfer->body->seek(offset) ? CURL_SEEKFUNC_OK : CURL_SEEKFUNC_CANTSEEK;
    }

    // libcurl calls this about once a second even when the line is still, so a cancel is noticed
    // without data arriving. A non-zero return ends the transfer with CURLE_ABORTED_BY_CALLBACK.
    static int progress(void *user, curl_off_t dltotal, curl_off_t dlnow, curl_off_t, curl_off_t ulnow)
    {
        auto *transfer = static_cast<HttpClient::Transfer *>(user);
        if (transfer->cancel && transfer->cancel->load())
            return 1;
        HttpClient *client = transfer->owner;
        // An exception must not unwind through libcurl: keep it for after the call.
        try {
            if (ulnow > transfer->lastUploaded) {
                transfer->lastUploaded = ulnow;
                if (client->m_onWork)
                    client->m_onWork(client, HttpClient::WorkMode::Writing, ulnow);
            }
            if (dlnow > transfer->lastDownloaded) {
                transfer->lastDownloaded = dlnow;
                if (client->m_onWork)
                    client->m_onWork(client, HttpClient::WorkMode::Reading, dlnow);
                if (transfer->progress)
                    transfer->progress(dlnow, dltotal);
            }
        } catch (...) {
            // perform() throws this again on the caller's side, in place of the abort that the
            // return value causes.
            transfer->callbackError = std::current_exception();
            return 1;
        }
        return 0;
    }
};

namespace {

// The global set-up has to be finished before the first handle is made. Clients built on several
// threads at once wait here until one of them has done it.
void initCurlOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Owns the header list of one call. libcurl does not copy a list set with CURLOPT_HTTPHEADER, so
// the object must outlive perform(), and a copied object would free the list twice.
class CurlHeaders
{
public:
    CurlHeaders() = default;
    ~CurlHeaders() { curl_slist_free_all(m_list); }
    Q_DISABLE_COPY(CurlHeaders)
    void add(const QByteArray &line) { m_list = curl_slist_append(m_list, line.constData()); }
    curl_slist *get() const { return m_list; }

private:
    curl_slist *m_list = nullptr;
};

} // namespace

HttpClient::HttpClient()
    : m_userAgent(defaultUserAgent().toUtf8())
{
    initCurlOnce();
    m_curl = curl_easy_init();
    if (!m_curl)
        throw NetError(QStringLiteral("The network library could not be started"));
}

HttpClient::~HttpClient()
{
    curl_easy_cleanup(static_cast<CURL *>(m_curl));
}

QString HttpClient::defaultUserAgent()
{
    const QString version = QCoreApplication::applicationVersion();
    return QStringLiteral("OmbrellePro/%1").arg(version.isEmpty() ? QStringLiteral("1.0") : version);
}

QString HttpClient::where(const QString &url)
{
    return QUrl(url).adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo)
        .toString();
}

void HttpClient::setTimeouts(int connectSeconds, int stallSeconds)
{
    m_connectSeconds = connectSeconds;
    m_stallSeconds = stallSeconds;
}

void HttpClient::prepare(const QString &url, Transfer &transfer)
{
    CURL *curl = static_cast<CURL *>(m_curl);
    // Reset keeps the open connections, so calls in a row reuse them.
    curl_easy_reset(curl);
    // Cleared up front, so that after a failed call contentType() does not give the type of an
    // earlier answer.
    m_lastContentType.clear();
    transfer.owner = this;
    // libcurl copies the strings given as options, so this buffer may go when prepare() returns.
    // The Transfer and its error buffer are kept by address and may not.
    const QByteArray address = url.toUtf8();
    curl_easy_setopt(curl, CURLOPT_URL, address.constData());
    // Addresses partly come from answers: nothing but web addresses is fetched.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_USERAGENT, m_userAgent.constData());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, transfer.errorText);
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(curl, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, long(m_connectSeconds));
    // Stall detection instead of a total time limit: a large upload on a slow
    // line may take many minutes and must not be cut off while it moves.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, long(m_stallSeconds));
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!m_caFile.isEmpty())
        curl_easy_setopt(curl, CURLOPT_CAINFO, m_caFile.constData());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &CurlCallbacks::write);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &CurlCallbacks::header);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &CurlCallbacks::progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
    // Progress is off by default; without this line progress() would not run and the cancel flag
    // would go unread.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
}

int HttpClient::perform(const QString &url, Transfer &transfer, bool acceptErrorStatus)
{
    CURL *curl = static_cast<CURL *>(m_curl);
    const CURLcode result = curl_easy_perform(curl);
    // One libcurl code can have several causes, and the notes in the Transfer tell them apart. A
    // handler's exception, a cancel and a failed body read all arrive as
    // CURLE_ABORTED_BY_CALLBACK, the size limit and a failed file write both as CURLE_WRITE_ERROR.
    // The general message further down must stay last, or it would hide these.
    if (transfer.callbackError)
        std::rethrow_exception(transfer.callbackError);
    if (result == CURLE_ABORTED_BY_CALLBACK && transfer.cancel && transfer.cancel->load())
        throw NetError(QStringLiteral("The transfer from %1 was cancelled").arg(where(url)));
    if (result == CURLE_WRITE_ERROR && transfer.tooLarge)
        throw NetError(QStringLiteral("The answer from %1 is larger than %2; it was not read")
                            .arg(where(url), QLocale::c().formattedDataSize(transfer.maxBytes)));
    if (result == CURLE_ABORTED_BY_CALLBACK && !transfer.bodyError.isEmpty())
        throw NetError(transfer.bodyError);
    if (result == CURLE_WRITE_ERROR && !transfer.fileError.isEmpty())
        throw NetError(QStringLiteral("Could not write %1: %2")
                            .arg(transfer.file->fileName(), transfer.fileError));
    // This returns when the refused address was not a step from HTTPS down to HTTP; the general
    // message below then reports the failure.
    if (result == CURLE_UNSUPPORTED_PROTOCOL)
        refuseUnencryptedRedirect(url);
    if (result != CURLE_OK) {
        const QString detail = transfer.errorText[0] ? QString::fromUtf8(transfer.errorText)
                                                     : QString::fromUtf8(curl_easy_strerror(result));
        throw NetError(QStringLiteral("Network transfer with %1 failed: %2").arg(where(url), detail));
    }
    const char *contentType = nullptr;
    curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &contentType);
    m_lastContentType = contentType ? QString::fromUtf8(contentType) : QString();
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    // To libcurl an error status is still a finished transfer, so the answer has been read by now.
    // A 404 throws for request() and get(), and comes back as a plain 404 from exchange().
    // Anything below 400 passes, including a 302, which send() does not follow.
    if (status >= 400 && !acceptErrorStatus)
        throw NetError(QStringLiteral("The server at %1 answered with HTTP status %2")
                            .arg(where(url))
                            .arg(status),
                        int(status));
    return int(status);
}

void HttpClient::refuseUnencryptedRedirect(const QString &url)
{
    const char *reached = nullptr;
    curl_easy_getinfo(static_cast<CURL *>(m_curl), CURLINFO_EFFECTIVE_URL, &reached);
    const QUrl onward(QString::fromUtf8(reached ? reached : ""));
    if (QUrl(url).scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0
        && onward.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) == 0)
        throw NetError(QStringLiteral("%1 sent the download on to %2, an unencrypted address; it was not followed")
                            .arg(where(url), where(onward.toString())));
}

QByteArray HttpClient::post(const QString &url, const QByteArray &body, const QString &contentType)
{
    return request("POST", url, body, contentType);
}

QByteArray HttpClient::request(const QByteArray &verb, const QString &url, const QByteArray &body,
                               const QString &contentType)
{
    Transfer transfer;
    HttpBody whole(body);
    send(verb, url, whole, contentType, transfer, false);
    return transfer.answer;
}

HttpClient::Reply HttpClient::exchange(const QByteArray &verb, const QString &url, const QByteArray &body,
                                       const QString &contentType)
{
    HttpBody whole(body);
    return exchange(verb, url, whole, contentType);
}

HttpClient::Reply HttpClient::exchange(const QByteArray &verb, const QString &url, HttpBody &body,
                                       const QString &contentType)
{
    Transfer transfer;
    Reply reply;
    reply.status = send(verb, url, body, contentType, transfer, true);
    const char *type = nullptr;
    if (curl_easy_getinfo(static_cast<CURL *>(m_curl), CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type)
        reply.contentType = QString::fromLatin1(type);
    reply.body = transfer.answer;
    reply.retryAfter = transfer.retryAfter;
    reply.serverDate = transfer.serverDate;
    return reply;
}

QDateTime HttpClient::parseHttpDate(const QByteArray &value)
{
    // HTTP names the zone "GMT"; the numeric form is the one every reader takes.
    QByteArray text = value.trimmed();
    // Three letters are cut and the space before them stays: "10:27:44 GMT" becomes "10:27:44
    // +0000".
    if (text.endsWith(" GMT"))
        text = text.chopped(3) + "+0000";
    return QDateTime::fromString(QString::fromLatin1(text), Qt::RFC2822Date);
}

int HttpClient::parseRetryAfter(const QByteArray &value)
{
    bool ok = false;
    // The whole value must be a number: "120" gives 120 and "-5" gives 0, while a number too large
    // for an int fails here and is then tried as a date.
    const int seconds = value.toInt(&ok);
    if (ok)
        return std::max(0, seconds);
    // The other form is a date: the wait is what is left until then.
    const QDateTime until = parseHttpDate(value);
    if (!until.isValid())
        return -1;
    // A date already past gives 0, no wait at all, which differs from the -1 of an unreadable
    // value. The wait is measured on this machine's clock.
    return int(std::max<qint64>(0, QDateTime::currentDateTimeUtc().secsTo(until)));
}

int HttpClient::send(const QByteArray &verb, const QString &url, HttpBody &body, const QString &contentType,
                     Transfer &transfer, bool acceptErrorStatus)
{
    transfer.maxBytes = m_answerLimit;
    prepare(url, transfer);
    CURL *curl = static_cast<CURL *>(m_curl);
    CurlHeaders headers;
    if (!contentType.isEmpty())
        headers.add("Content-Type: " + contentType.toUtf8());
    // Without this libcurl waits for a "100 Continue" before large bodies.
    headers.add("Expect:");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
    if (verb == "GET") {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    } else {
        // The same body may have been sent before, which leaves its position at the end.
        body.seek(0);
        transfer.body = &body;
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        curl_easy_setopt(curl, CURLOPT_READFUNCTION, &CurlCallbacks::read);
        curl_easy_setopt(curl, CURLOPT_READDATA, &transfer);
        curl_easy_setopt(curl, CURLOPT_SEEKFUNCTION, &CurlCallbacks::seek);
        curl_easy_setopt(curl, CURLOPT_SEEKDATA, &transfer);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
        // This changes just the verb in the request; a PUT still runs through the POST settings
        // made above.
        if (verb != "POST")
            curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, verb.constData());
        // On a reused connection that dies before the answer libcurl sends the
        // request again; a call that changes something (an upload, a new set)
        // must not run twice, so it gets a connection of its own.
        curl_easy_setopt(curl, CURLOPT_FRESH_CONNECT, 1L);
        curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
    }
    m_bodyWentOut = false;
    // Run after success and failure alike, since it matters most when the answer was lost. With a
    // body of 5000 bytes, 5000 sent means that the server may have acted on it, 4096 that part of
    // it never left.
    const auto noteBody = [&] {
        curl_off_t sent = 0;
        curl_easy_getinfo(curl, CURLINFO_SIZE_UPLOAD_T, &sent);
        m_bodyWentOut = verb != "GET" && qint64(sent) >= body.size();
    };
    try {
        const int status = perform(url, transfer, acceptErrorStatus);
        noteBody();
        return status;
    } catch (...) {
        noteBody();
        throw;
    }
}

void HttpClient::get(const QString &url, const QString &fileName, const std::atomic_bool *cancel,
                     DownloadProgress progress, qint64 maxBytes)
{
    // Opened before the transfer, so a path that cannot be written fails with no request sent.
    // QSaveFile keeps the data apart from the target until the commit, which is reached only when
    // perform() accepted the status, so an error page never replaces an existing file.
    QSaveFile file(fileName);
    QString why;
    if (!openWholeFile(file, &why))
        throw NetError(QStringLiteral("Could not open %1 for writing: %2").arg(fileName, why));
    Transfer transfer;
    transfer.file = &file;
    transfer.cancel = cancel;
    transfer.progress = std::move(progress);
    transfer.maxBytes = maxBytes;
    prepare(url, transfer);
    CURL *curl = static_cast<CURL *>(m_curl);
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    // A redirect must not take a download off an encrypted connection.
    const bool secure = QUrl(url).scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    // CURLOPT_PROTOCOLS_STR covers the first address, this one the addresses after it. A refused
    // step ends in CURLE_UNSUPPORTED_PROTOCOL, which perform() looks into.
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
    perform(url, transfer); // on a throw the save file is discarded unwritten
    if (!commitWholeFile(file, &why))
        throw NetError(QStringLiteral("Could not write %1: %2").arg(fileName, why));
}
