#include "httpclient.h"

#include <QCoreApplication>
#include <QLocale>
#include <QSaveFile>
#include <QUrl>

#include <curl/curl.h>

#include <exception>
#include <mutex>

#include "platform/shell/wholefile.h"

ENetError::ENetError(const QString &message, int status)
    : std::runtime_error(message.toStdString())
    , FStatus(status)
{
}

struct THttpClient::TTransfer
{
    THttpClient *Owner = nullptr;
    QByteArray Answer;
    QSaveFile *File = nullptr;
    QString FileError;
    THttpBody *Body = nullptr;
    QString BodyError;
    const std::atomic_bool *Cancel = nullptr;
    qint64 MaxBytes = 0;
    qint64 Received = 0;
    bool TooLarge = false;
    TDownloadProgress Progress;
    qint64 LastUploaded = 0;
    qint64 LastDownloaded = 0;
    std::exception_ptr CallbackError;
    char ErrorText[CURL_ERROR_SIZE] = {};
};

struct TCurlCallbacks
{
    static size_t Write(char *data, size_t size, size_t count, void *user)
    {
        auto *transfer = static_cast<THttpClient::TTransfer *>(user);
        const qint64 length = qint64(size * count);
        transfer->Received += length;
        if (transfer->Received > transfer->MaxBytes) {
            transfer->TooLarge = true;
            return 0; // makes libcurl stop with a write error
        }
        if (!transfer->File) {
            transfer->Answer.append(data, length);
            return size * count;
        }
        if (!WriteToWholeFile(*transfer->File, data, length, &transfer->FileError))
            return 0; // makes libcurl stop with a write error
        return size * count;
    }

    static size_t Read(char *data, size_t size, size_t count, void *user)
    {
        auto *transfer = static_cast<THttpClient::TTransfer *>(user);
        const qint64 got = transfer->Body->Read(data, qint64(size * count));
        if (got < 0) {
            transfer->BodyError = transfer->Body->ErrorString();
            return CURL_READFUNC_ABORT;
        }
        return size_t(got);
    }

    // libcurl starts the body over when it must send the request again.
    static int Seek(void *user, curl_off_t offset, int origin)
    {
        auto *transfer = static_cast<THttpClient::TTransfer *>(user);
        return origin == SEEK_SET && transfer->Body->Seek(offset) ? CURL_SEEKFUNC_OK : CURL_SEEKFUNC_CANTSEEK;
    }

    static int Progress(void *user, curl_off_t dltotal, curl_off_t dlnow, curl_off_t, curl_off_t ulnow)
    {
        auto *transfer = static_cast<THttpClient::TTransfer *>(user);
        if (transfer->Cancel && transfer->Cancel->load())
            return 1;
        THttpClient *client = transfer->Owner;
        // An exception must not unwind through libcurl: keep it for after the call.
        try {
            if (ulnow > transfer->LastUploaded) {
                transfer->LastUploaded = ulnow;
                if (client->OnWork)
                    client->OnWork(client, THttpClient::TWorkMode::Writing, ulnow);
            }
            if (dlnow > transfer->LastDownloaded) {
                transfer->LastDownloaded = dlnow;
                if (client->OnWork)
                    client->OnWork(client, THttpClient::TWorkMode::Reading, dlnow);
                if (transfer->Progress)
                    transfer->Progress(dlnow, dltotal);
            }
        } catch (...) {
            transfer->CallbackError = std::current_exception();
            return 1;
        }
        return 0;
    }
};

namespace {

void InitCurlOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

class TCurlHeaders
{
public:
    TCurlHeaders() = default;
    ~TCurlHeaders() { curl_slist_free_all(List); }
    Q_DISABLE_COPY(TCurlHeaders)
    void Add(const QByteArray &line) { List = curl_slist_append(List, line.constData()); }
    curl_slist *Get() const { return List; }

private:
    curl_slist *List = nullptr;
};

} // namespace

THttpClient::THttpClient()
    : UserAgent(DefaultUserAgent().toUtf8())
{
    InitCurlOnce();
    Curl = curl_easy_init();
    if (!Curl)
        throw ENetError(QStringLiteral("The network library could not be started"));
}

THttpClient::~THttpClient()
{
    curl_easy_cleanup(static_cast<CURL *>(Curl));
}

QString THttpClient::DefaultUserAgent()
{
    const QString version = QCoreApplication::applicationVersion();
    return QStringLiteral("OmbrellePro/%1").arg(version.isEmpty() ? QStringLiteral("1.0") : version);
}

QString THttpClient::Where(const QString &url)
{
    return QUrl(url).adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo)
        .toString();
}

void THttpClient::SetTimeouts(int connectSeconds, int stallSeconds)
{
    ConnectSeconds = connectSeconds;
    StallSeconds = stallSeconds;
}

void THttpClient::Prepare(const QString &url, TTransfer &transfer)
{
    CURL *curl = static_cast<CURL *>(Curl);
    // Reset keeps the open connections, so calls in a row reuse them.
    curl_easy_reset(curl);
    LastContentType.clear();
    transfer.Owner = this;
    const QByteArray address = url.toUtf8();
    curl_easy_setopt(curl, CURLOPT_URL, address.constData());
    // Addresses partly come from answers: nothing but web addresses is fetched.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_USERAGENT, UserAgent.constData());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, transfer.ErrorText);
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(curl, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, long(ConnectSeconds));
    // Stall detection instead of a total time limit: a large upload on a slow
    // line may take many minutes and must not be cut off while it moves.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, long(StallSeconds));
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!CaFile.isEmpty())
        curl_easy_setopt(curl, CURLOPT_CAINFO, CaFile.constData());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &TCurlCallbacks::Write);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &TCurlCallbacks::Progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
}

int THttpClient::Perform(const QString &url, TTransfer &transfer, bool acceptErrorStatus)
{
    CURL *curl = static_cast<CURL *>(Curl);
    const CURLcode result = curl_easy_perform(curl);
    if (transfer.CallbackError)
        std::rethrow_exception(transfer.CallbackError);
    if (result == CURLE_ABORTED_BY_CALLBACK && transfer.Cancel && transfer.Cancel->load())
        throw ENetError(QStringLiteral("The transfer from %1 was cancelled").arg(Where(url)));
    if (result == CURLE_WRITE_ERROR && transfer.TooLarge)
        throw ENetError(QStringLiteral("The answer from %1 is larger than %2; it was not read")
                            .arg(Where(url), QLocale::c().formattedDataSize(transfer.MaxBytes)));
    if (result == CURLE_ABORTED_BY_CALLBACK && !transfer.BodyError.isEmpty())
        throw ENetError(transfer.BodyError);
    if (result == CURLE_WRITE_ERROR && !transfer.FileError.isEmpty())
        throw ENetError(QStringLiteral("Could not write %1: %2")
                            .arg(transfer.File->fileName(), transfer.FileError));
    if (result == CURLE_UNSUPPORTED_PROTOCOL)
        RefuseUnencryptedRedirect(url);
    if (result != CURLE_OK) {
        const QString detail = transfer.ErrorText[0] ? QString::fromUtf8(transfer.ErrorText)
                                                     : QString::fromUtf8(curl_easy_strerror(result));
        throw ENetError(QStringLiteral("Network transfer with %1 failed: %2").arg(Where(url), detail));
    }
    const char *contentType = nullptr;
    curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &contentType);
    LastContentType = contentType ? QString::fromUtf8(contentType) : QString();
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 400 && !acceptErrorStatus)
        throw ENetError(QStringLiteral("The server at %1 answered with HTTP status %2")
                            .arg(Where(url))
                            .arg(status),
                        int(status));
    return int(status);
}

void THttpClient::RefuseUnencryptedRedirect(const QString &url)
{
    const char *reached = nullptr;
    curl_easy_getinfo(static_cast<CURL *>(Curl), CURLINFO_EFFECTIVE_URL, &reached);
    const QUrl onward(QString::fromUtf8(reached ? reached : ""));
    if (QUrl(url).scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0
        && onward.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) == 0)
        throw ENetError(QStringLiteral("%1 sent the download on to %2, an unencrypted address; it was not followed")
                            .arg(Where(url), Where(onward.toString())));
}

QByteArray THttpClient::Post(const QString &url, const QByteArray &body, const QString &contentType)
{
    return Request("POST", url, body, contentType);
}

QByteArray THttpClient::Request(const QByteArray &verb, const QString &url, const QByteArray &body,
                                const QString &contentType)
{
    TTransfer transfer;
    THttpBody whole(body);
    Send(verb, url, whole, contentType, transfer, false);
    return transfer.Answer;
}

THttpClient::TReply THttpClient::Exchange(const QByteArray &verb, const QString &url, const QByteArray &body,
                                          const QString &contentType)
{
    THttpBody whole(body);
    return Exchange(verb, url, whole, contentType);
}

THttpClient::TReply THttpClient::Exchange(const QByteArray &verb, const QString &url, THttpBody &body,
                                          const QString &contentType)
{
    TTransfer transfer;
    TReply reply;
    reply.Status = Send(verb, url, body, contentType, transfer, true);
    const char *type = nullptr;
    if (curl_easy_getinfo(static_cast<CURL *>(Curl), CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type)
        reply.ContentType = QString::fromLatin1(type);
    reply.Body = transfer.Answer;
    return reply;
}

int THttpClient::Send(const QByteArray &verb, const QString &url, THttpBody &body, const QString &contentType,
                      TTransfer &transfer, bool acceptErrorStatus)
{
    transfer.MaxBytes = AnswerLimit;
    Prepare(url, transfer);
    CURL *curl = static_cast<CURL *>(Curl);
    TCurlHeaders headers;
    if (!contentType.isEmpty())
        headers.Add("Content-Type: " + contentType.toUtf8());
    // Without this libcurl waits for a "100 Continue" before large bodies.
    headers.Add("Expect:");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.Get());
    if (verb == "GET") {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    } else {
        body.Seek(0);
        transfer.Body = &body;
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        curl_easy_setopt(curl, CURLOPT_READFUNCTION, &TCurlCallbacks::Read);
        curl_easy_setopt(curl, CURLOPT_READDATA, &transfer);
        curl_easy_setopt(curl, CURLOPT_SEEKFUNCTION, &TCurlCallbacks::Seek);
        curl_easy_setopt(curl, CURLOPT_SEEKDATA, &transfer);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.Size()));
        if (verb != "POST")
            curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, verb.constData());
        // On a reused connection that dies before the answer libcurl sends the
        // request again; a call that changes something (an upload, a new set)
        // must not run twice, so it gets a connection of its own.
        curl_easy_setopt(curl, CURLOPT_FRESH_CONNECT, 1L);
        curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
    }
    return Perform(url, transfer, acceptErrorStatus);
}

void THttpClient::Get(const QString &url, const QString &fileName, const std::atomic_bool *cancel,
                      TDownloadProgress progress, qint64 maxBytes)
{
    QSaveFile file(fileName);
    QString why;
    if (!OpenWholeFile(file, &why))
        throw ENetError(QStringLiteral("Could not open %1 for writing: %2").arg(fileName, why));
    TTransfer transfer;
    transfer.File = &file;
    transfer.Cancel = cancel;
    transfer.Progress = std::move(progress);
    transfer.MaxBytes = maxBytes;
    Prepare(url, transfer);
    CURL *curl = static_cast<CURL *>(Curl);
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    // A redirect must not take a download off an encrypted connection.
    const bool secure = QUrl(url).scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
    Perform(url, transfer); // on a throw the save file is discarded unwritten
    if (!CommitWholeFile(file, &why))
        throw ENetError(QStringLiteral("Could not write %1: %2").arg(fileName, why));
}
