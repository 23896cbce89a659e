#include "simserver.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QUrl>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <functional>
#include <thread>

#include "simoauth.h"
#include "simxml.h"

namespace {

// Where the pre-routing step parks a multipart Content-Type (see setUpRoutes).
const char multipartHeader[] = "X-Flickr-Sim-Multipart";
// The kind the request of this worker thread was counted under on its way
// in, for the way out; httplib runs a request on one thread from start to end.
thread_local QString countedKind;
// The request a "cut" fault drops once its call has run, for answer().
thread_local const httplib::Request *cutRequest = nullptr;

// The explicit length keeps text after an embedded zero byte.
QString fromStd(const std::string &text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

std::string toStd(const QString &text)
{
    return text.toUtf8().toStdString();
}

qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

QJsonObject paramsJson(const SimForm &form)
{
    QJsonObject params;
    for (auto it = form.params.cbegin(); it != form.params.cend(); ++it)
        params.insert(it.key(), it.value());
    return params;
}

// Size and MD5 stand in for the content, so the log stays small and a test can still compare what
// arrived with what it sent.
QJsonArray filesJson(const SimForm &form)
{
    QJsonArray files;
    for (const SimFilePart &part : form.files) {
        files.append(QJsonObject{
            {QStringLiteral("name"), part.name},
            {QStringLiteral("filename"), part.fileName},
            {QStringLiteral("content_type"), part.contentType},
            {QStringLiteral("size"), part.data.size()},
            {QStringLiteral("md5"),
             QString::fromLatin1(QCryptographicHash::hash(part.data, QCryptographicHash::Md5).toHex())}});
    }
    return files;
}

QJsonObject baseEntry(const httplib::Request &req, const QString &kind)
{
    QJsonObject query;
    // A name given more than once keeps its last value, because insert() replaces.
    for (const auto &[key, value] : req.params)
        query.insert(fromStd(key), fromStd(value));
    return {{QStringLiteral("kind"), kind},
            {QStringLiteral("http_method"), fromStd(req.method)},
            {QStringLiteral("path"), fromStd(req.path)},
            {QStringLiteral("host"), fromStd(req.get_header_value("Host"))},
            {QStringLiteral("user_agent"), fromStd(req.get_header_value("User-Agent"))},
            {QStringLiteral("query"), query}};
}

// The kind of a request for the statistics, like the log's; empty for control requests.
QString kindOfPath(const QString &path)
{
    // The empty kind makes the pre-routing step skip enter() and countOut() skip leave(), so
    // control requests do not show up in the statistics they read.
    if (path.startsWith(QLatin1String("/__sim/")))
        return {};
    if (path.startsWith(QLatin1String("/services/rest")))
        return QStringLiteral("rest");
    if (path.startsWith(QLatin1String("/services/upload")))
        return QStringLiteral("upload");
    if (path.startsWith(QLatin1String("/services/replace")))
        return QStringLiteral("replace");
    if (path.startsWith(QLatin1String("/services/auth")))
        return QStringLiteral("auth");
    if (path.endsWith(QLatin1String(".jpg")) || path.endsWith(QLatin1String(".png"))
        || path.endsWith(QLatin1String(".gif")))
        return QStringLiteral("static");
    return QStringLiteral("page");
}

QString permsName(int rank)
{
    static const char *const names[] = {"none", "read", "write", "delete"};
    // The index is the permsRank of SimMethodRule. Clamping turns a rank of 5 into "delete" and -1
    // into "none" where the plain index would read outside the array.
    return QString::fromLatin1(names[std::clamp(rank, 0, 3)]);
}

// The title is escaped here but the body goes in as HTML, so callers have to escape the values
// they put into it. Both are filled in by a single arg() call, which leaves a "%1" inside the
// title or body as it stands.
void setHtml(httplib::Response &res, int status, const QString &title, const QString &body)
{
    res.status = status;
    const QString page = QStringLiteral("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>%1</title></head>\n"
                                        "<body>\n<h1>%1</h1>\n%2</body></html>\n")
                             .arg(title.toHtmlEscaped(), body);
    res.set_content(toStd(page), "text/html; charset=utf-8");
}

// Flickr's refusal of a busy or over-budget key: an HTML page, and the wait
// in Retry-After when one is given.
void refuseBusy(httplib::Response &res, int status, int retryAfter)
{
    setHtml(res, status, status == 429 ? QStringLiteral("429 Too Many Requests")
                                       : QStringLiteral("503 Service Unavailable"),
            QStringLiteral("<p>Please slow down.</p>\n"));
    // A negative wait means that none was given and the header is left out; 0 is sent as "0".
    if (retryAfter >= 0)
        res.set_header("Retry-After", std::to_string(retryAfter));
}

// A sign-in page that cannot go on: the reason shown and logged.
void refuseAuthorisation(httplib::Response &res, QJsonObject &entry, const QString &why)
{
    // Neither logs nor sets the entry's status: both sign-in pages run inside serve(), which does
    // that once they return.
    setHtml(res, 400, QStringLiteral("Authorisation failed"), QStringLiteral("<p>%1</p>\n").arg(why.toHtmlEscaped()));
    entry.insert(QStringLiteral("error"), why);
}

void setJson(httplib::Response &res, const QJsonValue &value, int status = 200)
{
    res.status = status;
    // A value that is neither array nor object comes out as an empty object.
    const QByteArray bytes = value.isArray() ? QJsonDocument(value.toArray()).toJson()
                                             : QJsonDocument(value.toObject()).toJson();
    res.set_content(bytes.toStdString(), "application/json");
}

// Closes the TCP connection a request came on without an answer, the way a
// broken proxy or a reset network does. httplib does not expose the socket,
// so it is found among our descriptors by its peer address.
void dropConnection(const httplib::Request &req)
{
    // The listing in /proc/self/fd exists on Linux. Sockets are not regular files, which is why
    // QDir::System is asked for too.
    const QStringList fds = QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System);
    for (const QString &name : fds) {
        const int fd = name.toInt();
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        // getpeername() fails for ordinary files and for the listening socket, so those are passed
        // over along with connections that are not IPv4.
        if (getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &length) != 0 || peer.sin_family != AF_INET)
            continue;
        char address[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &peer.sin_addr, address, sizeof address);
        // The port arrives in network byte order, hence ntohs(). Address and port together pick
        // out one client connection. shutdown() ends the traffic but leaves the descriptor open
        // for httplib to close; a close() here would free the number for reuse while httplib still
        // works with it.
        if (ntohs(peer.sin_port) == req.remote_port && req.remote_addr == address)
            shutdown(fd, SHUT_RDWR);
    }
}

} // namespace

// m_methods keeps a reference to the state it is given, so it gets the member m_state and not the
// parameter, which has been moved from by then.
SimServer::SimServer(SimState state)
    : m_state(std::move(state)), m_methods(m_state), m_lastActivity(nowMs())
{
    // Clients keep connections alive and each one holds a worker while it
    // is open; a page that downloads many thumbnails must not starve the
    // REST calls.
    m_http.new_task_queue = [] { return new httplib::ThreadPool(32); };
    setUpRoutes();
}

int SimServer::bind(int port)
{
    // Port 0 lets the system choose a free port. The result is the port in use, or -1 on failure,
    // and it is kept because baseUrl() falls back on it for a request without a Host header.
    m_port = port == 0 ? m_http.bind_to_any_port("127.0.0.1") : (m_http.bind_to_port("127.0.0.1", port) ? port : -1);
    return m_port;
}

void SimServer::run()
{
    // Blocks the calling thread and serves requests until stop() is called, from another thread or
    // through the shutdown control request.
    m_http.listen_after_bind();
}

void SimServer::stop()
{
    m_http.stop();
}

// Whole seconds since the last request of whatever kind came in, control requests included; 1999
// ms count as 1. Before the first request the time runs from construction.
qint64 SimServer::idleSeconds() const
{
    return (nowMs() - m_lastActivity.load()) / 1000;
}

// The handlers capture this, so the server has to stay at its address while they are registered.
// Requests run on several worker threads at once, and each handler takes m_stateMutex itself where
// it needs the state.
void SimServer::setUpRoutes()
{
    m_http.set_pre_routing_handler([this](const httplib::Request &req, httplib::Response &) {
        m_lastActivity = nowMs();
        // httplib's own multipart reader refuses a body without parts, which
        // the desktop client sends for calls without parameters. Hiding the
        // type makes httplib hand over the raw body for our own parser. The
        // request object is not const where httplib owns it.
        auto &headers = const_cast<httplib::Headers &>(req.headers);
        const QString kind = kindOfPath(fromStd(req.path));
        // The kind is remembered after enter() so that countOut() can pair it with exactly one
        // leave(), also when the request ends early through a dropped connection.
        if (!kind.isEmpty())
            m_control.enter(kind);
        countedKind = kind;
        const auto type = headers.find("Content-Type");
        if (type != headers.end() && fromStd(type->second).startsWith(QLatin1String("multipart/form-data"),
                                                                       Qt::CaseInsensitive)) {
            // The value is copied first, because erase() invalidates the iterator it is read from.
            // readForm() later finds it under the private header name.
            const std::string value = type->second;
            headers.erase(type);
            headers.emplace(multipartHeader, value);
        }
        // Unhandled sends the request on to the routes; this step only observes and prepares it.
        return httplib::Server::HandlerResponse::Unhandled;
    });

    m_http.set_post_routing_handler([this](const httplib::Request &, httplib::Response &res) {
        // Runs before the response is written, so a client that has its answer and then asks for
        // the statistics finds this request already counted out.
        countOut();
        // Flickr's clock, as every answer of a web server carries it.
        res.set_header("Date", toStd(QLocale::c().toString(QDateTime::currentDateTimeUtc(),
                                                           QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'"))));
    });

    // The "/?" in these patterns accepts the address with or without its final slash; httplib
    // matches a pattern against the whole path.
    const auto rest = [this](const httplib::Request &req, httplib::Response &res) { handleRest(req, res); };
    m_http.Get("/services/rest/?", rest);
    m_http.Post("/services/rest/?", rest);
    m_http.Post("/services/upload/?",
                [this](const httplib::Request &req, httplib::Response &res) { handleUpload(req, res, false); });
    m_http.Post("/services/replace/?",
                [this](const httplib::Request &req, httplib::Response &res) { handleUpload(req, res, true); });
    const auto auth = [this](const httplib::Request &req, httplib::Response &res) {
        // serve() runs the inner lambda before it returns, so capturing the request and response
        // by reference holds.
        serve(QStringLiteral("auth"), req, res, [&](QJsonObject &entry) { handleAuthPage(req, res, entry); });
    };
    m_http.Get("/services/auth/?", auth);
    m_http.Post("/services/auth/?", auth);
    const auto requestToken = [this](const httplib::Request &req, httplib::Response &res) {
        handleOAuthToken(req, res, false);
    };
    const auto accessToken = [this](const httplib::Request &req, httplib::Response &res) {
        handleOAuthToken(req, res, true);
    };
    m_http.Get("/services/oauth/request_token", requestToken);
    m_http.Post("/services/oauth/request_token", requestToken);
    m_http.Get("/services/oauth/access_token", accessToken);
    m_http.Post("/services/oauth/access_token", accessToken);
    const auto authorize = [this](const httplib::Request &req, httplib::Response &res) {
        serve(QStringLiteral("auth"), req, res, [&](QJsonObject &entry) { handleOAuthAuthorize(req, res, entry); });
    };
    m_http.Get("/services/oauth/authorize", authorize);
    m_http.Post("/services/oauth/authorize", authorize);
    // The groups are server, id, secret, size suffix and extension. "/12/345_ab_t.jpg" gives 12,
    // 345, ab, t and jpg; "/12/345_ab.jpg" leaves the suffix empty, which stands for the Medium
    // size.
    m_http.Get(R"(/(\d+)/(\d+)_([0-9a-f]+)(?:_([a-z]))?\.(jpg|png|gif))",
               [this](const httplib::Request &req, httplib::Response &res) {
                   serve(QStringLiteral("static"), req, res, [&](QJsonObject &) { handlePhotoImage(req, res); });
               });
    m_http.Get(R"(/(\d+)/buddyicons/([^/]+)\.jpg)", [this](const httplib::Request &req, httplib::Response &res) {
        serve(QStringLiteral("static"), req, res,
              [&](QJsonObject &) { handleBuddyIcon(req, res, fromStd(req.matches[2])); });
    });
    // The empty nsid asks for the default icon. This pattern has no groups, so handleBuddyIcon()
    // must not read matches for it.
    m_http.Get("/images/buddyicon.jpg", [this](const httplib::Request &req, httplib::Response &res) {
        serve(QStringLiteral("static"), req, res, [&](QJsonObject &) { handleBuddyIcon(req, res, {}); });
    });
    const auto person = [this](const httplib::Request &req, httplib::Response &res) {
        serve(QStringLiteral("page"), req, res, [&](QJsonObject &) { handlePersonPage(req, res); });
    };
    m_http.Get(R"(/people/([^/]+)/?)", person);
    // Whatever follows the user in the path leads to the same page, because handlePersonPage()
    // looks at the first group alone.
    m_http.Get(R"(/photos/([^/]+)(/.*)?)", person);
    m_http.Get("/tools/uploader_edit.gne", [this](const httplib::Request &req, httplib::Response &res) {
        serve(QStringLiteral("page"), req, res, [&](QJsonObject &) { handleUploaderEdit(req, res); });
    });
    const auto control = [this](const httplib::Request &req, httplib::Response &res) { handleControl(req, res); };
    m_http.Get(R"(/__sim/.*)", control);
    m_http.Post(R"(/__sim/.*)", control);
    m_http.Delete(R"(/__sim/.*)", control);
    m_http.set_error_handler([this](const httplib::Request &req, httplib::Response &res) {
        // Routed requests log themselves; an unmatched one has no regex matches.
        if (res.status == 404 && req.matches.empty() && !fromStd(req.path).startsWith(QLatin1String("/__sim/"))) {
            QJsonObject entry = baseEntry(req, QStringLiteral("unknown"));
            entry.insert(QStringLiteral("status"), 404);
            m_control.log(entry);
        }
        // A page or fault body that a handler has already written stays as it is; just an answer
        // without a body gets this page.
        if (res.body.empty())
            setHtml(res, res.status, QStringLiteral("Error %1").arg(res.status), {});
    });
}

// Clearing the kind makes a second call harmless. A dropped request is counted out before its
// connection closes, and the post-routing step then comes here again for the same request.
void SimServer::countOut()
{
    if (!countedKind.isEmpty())
        m_control.leave(countedKind);
    countedKind.clear();
}

// Gathers the parameters of a request from wherever they came. On a multipart body that cannot be
// read, error is filled in by the parser; callers take an empty error as success.
SimForm SimServer::readForm(const httplib::Request &req, QString *error) const
{
    SimForm form;
    // httplib has already decoded the query and a URL-encoded body into req.params, which leaves
    // the multipart body to be parsed here. A repeated name keeps its last value.
    for (const auto &[key, value] : req.params)
        form.params.insert(fromStd(key), fromStd(value));
    // This is the header the pre-routing step filled, since Content-Type itself is gone by now. It
    // also carries the boundary that separates the parts.
    const std::string multipart = req.get_header_value(multipartHeader);
    if (!multipart.empty())
        form.addMultipart(QByteArray::fromStdString(req.body), simBoundaryOf(QByteArray::fromStdString(multipart)),
                          error);
    return form;
}

QString SimServer::baseUrl(const httplib::Request &req) const
{
    const std::string host = req.get_header_value("Host");
    return QStringLiteral("http://") + (host.empty() ? QStringLiteral("127.0.0.1:%1").arg(m_port) : fromStd(host));
}

SimCall SimServer::callOf(const httplib::Request &req, QString *formError) const
{
    SimCall call;
    call.form = readForm(req, formError);
    call.baseUrl = baseUrl(req);
    call.httpMethod = fromStd(req.method);
    // The query is left out because its parameters enter the OAuth base string through the form.
    call.url = call.baseUrl + fromStd(req.path);
    return call;
}

// Returns nothing when the signature holds, otherwise the refusal to send. The checks run from
// cheap to costly, and the first that fails names the problem. The token secret is empty for a
// call without a token, and the secret of the request or access token otherwise.
std::optional<SimResult> SimServer::checkOAuthSignature(SimCall &call, const QString &tokenSecret)
{
    const SimForm &form = call.form;
    for (const char *name : {"oauth_consumer_key", "oauth_nonce", "oauth_signature_method", "oauth_timestamp",
                             "oauth_signature"}) {
        if (!form.params.contains(QLatin1String(name)))
            return SimResult::oauthRefusal(QStringLiteral("parameter_absent"));
    }
    if (form.value(QStringLiteral("oauth_consumer_key")) != m_state.apiKey)
        return SimResult::oauthRefusal(QStringLiteral("consumer_key_unknown"));
    if (form.value(QStringLiteral("oauth_signature_method")) != QLatin1String("HMAC-SHA1"))
        return SimResult::oauthRefusal(QStringLiteral("signature_method_rejected"));
    // Flickr allows a few minutes of clock difference.
    const qint64 skew = QDateTime::currentSecsSinceEpoch() - form.value(QStringLiteral("oauth_timestamp")).toLongLong();
    // The limit applies in both directions, and exactly 600 seconds still pass. A timestamp that
    // is not a number reads as 0 and is therefore refused here as well.
    if (std::abs(skew) > 600)
        return SimResult::oauthRefusal(QStringLiteral("timestamp_refused"));
    // Stored in the call before the comparison, so that a handler can log it when the signature
    // does not match. After one of the earlier refusals it is still empty.
    call.baseString = simOAuthBaseString(call.httpMethod, call.url, form.params);
    if (simOAuthSignature(call.baseString, m_state.sharedSecret, tokenSecret) != form.value(QStringLiteral("oauth_signature")))
        return SimResult::oauthRefusal(QStringLiteral("signature_invalid"));
    return std::nullopt;
}

// Checks a call in OAuth mode and sets its caller and permissions from the token. The order
// decides which error a call with several problems gets: key, method, POST, token, signature,
// permission, and last the missing signature. Has to run under m_stateMutex, as it reads the
// tokens and leaves a pointer to a user in the call.
std::optional<SimResult> SimServer::checkTodaysCall(SimCall &call, const SimMethodRule &rule)
{
    const SimForm &form = call.form;
    // Either parameter marks the call as OAuth, so one with a key but no signature is refused as
    // incomplete instead of passing as unsigned. The plain api_key is then not asked for, because
    // checkOAuthSignature() compares the consumer key.
    const bool oauthSigned = form.params.contains(QStringLiteral("oauth_signature"))
                             || form.params.contains(QStringLiteral("oauth_consumer_key"));
    if (!oauthSigned && form.value(QStringLiteral("api_key")) != m_state.apiKey)
        return SimResult::failure(100, QStringLiteral("Invalid API Key (Key not found)"));
    if (!rule.known) {
        return SimResult::failure(
            112, QStringLiteral("Method \"%1\" not found").arg(form.value(QStringLiteral("method"))));
    }
    // Rank 2 and above are the write and delete methods.
    if (rule.permsRank >= 2 && call.httpMethod == QLatin1String("GET"))
        return SimResult::failure(116, QStringLiteral("Method requires POST"));
    bool signedCall = oauthSigned;
    if (oauthSigned) {
        QString tokenSecret;
        const QString token = form.value(QStringLiteral("oauth_token"));
        // The token is looked up ahead of the signature check because its secret is half of the
        // signing key. Caller and permissions are set early too, but a refusal below keeps the
        // method from running with them.
        if (!token.isEmpty()) {
            // A revoked token is an ordinary failure answer, not a 401.
            const auto grant = m_state.tokens.constFind(token);
            if (grant == m_state.tokens.cend())
                return SimResult::failure(98, QStringLiteral("Invalid auth token"));
            tokenSecret = grant->secret;
            call.caller = m_state.findUser(grant->nsid);
            call.perms = grant->perms;
        }
        if (std::optional<SimResult> refused = checkOAuthSignature(call, tokenSecret))
            return refused;
    } else if (!form.value(QStringLiteral("api_sig")).isEmpty()) {
        // The older api_sig form is still accepted for calls without a user; an auth_token along
        // with it is refused just below.
        if (form.value(QStringLiteral("api_sig")) != form.signature(m_state.sharedSecret))
            return SimResult::failure(96, QStringLiteral("Invalid signature"));
        signedCall = true;
    }
    // Frob-scheme tokens no longer exist.
    if (!form.value(QStringLiteral("auth_token")).isEmpty())
        return SimResult::failure(98, QStringLiteral("Invalid auth token"));
    // Without a token call.perms is still empty. A read token on a method of rank 2 gives "Method
    // requires write privileges; read granted."
    if (rule.permsRank > SimState::permsRank(call.perms)) {
        return SimResult::failure(99, QStringLiteral("Insufficient permissions. Method requires %1 privileges; %2 granted.")
                                          .arg(permsName(rule.permsRank), permsName(SimState::permsRank(call.perms))));
    }
    // Comes after the permission check, so an unsigned call to a method that needs a permission
    // gets error 99, and 97 is left for methods that want a signature alone.
    if (rule.needsSignature && !signedCall)
        return SimResult::failure(97, QStringLiteral("Missing signature"));
    return std::nullopt;
}

// Decides whether a call may run and fills in its caller and permissions; nothing returned means
// go ahead. Callers hold m_stateMutex from here until the method has run, since call.caller points
// into the state. Outside OAuth mode the order is key, method, signature, token, permission.
std::optional<SimResult> SimServer::checkCall(SimCall &call, const SimMethodRule &rule)
{
    if (m_state.oauth())
        return checkTodaysCall(call, rule);
    const SimForm &form = call.form;
    if (form.value(QStringLiteral("api_key")) != m_state.apiKey)
        return SimResult::failure(100, QStringLiteral("Invalid API Key (Key not found)"));
    if (!rule.known) {
        return SimResult::failure(
            112, QStringLiteral("Method \"%1\" not found").arg(form.value(QStringLiteral("method"))));
    }
    const QString signature = form.value(QStringLiteral("api_sig"));
    const QString token = form.value(QStringLiteral("auth_token"));
    if (signature.isEmpty()) {
        // A token makes the signature compulsory even for a method that could be called unsigned.
        if (rule.needsSignature || !token.isEmpty())
            return SimResult::failure(97, QStringLiteral("Missing signature"));
    } else if (signature != form.signature(m_state.sharedSecret)) {
        return SimResult::failure(96, QStringLiteral("Invalid signature"));
    }
    if (!token.isEmpty()) {
        const auto grant = m_state.tokens.constFind(token);
        // The signature has been checked by this point, so an unknown token with a wrong signature
        // is reported as 96 and not as 98.
        if (grant == m_state.tokens.cend())
            return SimResult::failure(98, QStringLiteral("Invalid auth token"));
        call.caller = m_state.findUser(grant->nsid);
        call.perms = grant->perms;
    }
    if (rule.permsRank > SimState::permsRank(call.perms)) {
        return SimResult::failure(99, QStringLiteral("Insufficient permissions. Method requires %1 privileges; %2 granted.")
                                          .arg(permsName(rule.permsRank), permsName(SimState::permsRank(call.perms))));
    }
    return std::nullopt;
}

// Takes a fault waiting for this target, if there is one. True means that the request is finished
// and logged, and the caller has to return at once. False means carry on: pending is then empty,
// or holds a fault that the caller or answer() still has to act on. Handlers call this without
// holding m_stateMutex, so a delay holds up no other request's access to the state.
bool SimServer::applyFault(const QString &target, const httplib::Request &req, httplib::Response &res,
                           QJsonObject &entry, const QString &failureFormat, std::optional<SimFault> *pending)
{
    *pending = m_control.takeFault(target);
    if (!*pending)
        return false;
    const SimFault fault = **pending;
    entry.insert(QStringLiteral("fault"), fault.kind);
    if (fault.kind == QLatin1String("delay")) {
        // Occupies this worker for the given time and then lets the call run normally. The reset
        // keeps later steps from taking the delay for a fault that spoils the answer.
        std::this_thread::sleep_for(std::chrono::milliseconds(fault.delayMs));
        pending->reset();
        return false;
    }
    // These run the call; answer() spoils or withholds the answer.
    if (fault.kind == QLatin1String("malformed") || fault.kind == QLatin1String("cut")
        || fault.kind == QLatin1String("ticketfail"))
        return false;
    if (fault.kind == QLatin1String("http500")) {
        setHtml(res, 500, QStringLiteral("500 Internal Server Error"), {});
    } else if (fault.kind == QLatin1String("http429") || fault.kind == QLatin1String("http503")) {
        refuseBusy(res, fault.kind == QLatin1String("http429") ? 429 : 503, fault.retryAfter);
    } else if (fault.kind == QLatin1String("drop")) {
        // Logged before the drop: the client may send its next request the
        // moment the connection closes, and the log must keep the order.
        entry.insert(QStringLiteral("status"), 0);
        // Status 0 in the log stands for a request that got no answer.
        m_control.log(entry);
        // Counted out before the connection closes, for the same reason as the log: the client may
        // ask for the statistics straight away.
        countOut();
        dropConnection(req);
        // httplib still finishes the request and needs some status, but the connection is already
        // shut down. Returning here avoids the second log entry at the end.
        res.status = 500;
        return true;
    } else if (fault.kind == QLatin1String("answer")) {
        res.status = fault.status;
        res.set_content(fault.body.toStdString(), toStd(fault.contentType));
    } else {
        // A format named by the fault wins over the one the address normally uses; without one the
        // failure looks like a regular refusal from that address.
        const bool uploader = (fault.format.isEmpty() ? failureFormat : fault.format)
                              == QLatin1String("uploader");
        const QByteArray body = uploader ? SimAnswer::uploaderFail(fault.code, fault.message)
                                         : SimAnswer::restFail(fault.code, fault.message);
        // A refused call is still HTTP 200, as in answer(); the failure is told in the XML.
        res.status = 200;
        res.set_content(body.toStdString(), "text/xml; charset=utf-8");
        entry.insert(QStringLiteral("result"), QStringLiteral("fail"));
        entry.insert(QStringLiteral("code"), fault.code);
        entry.insert(QStringLiteral("msg"), fault.message);
    }
    entry.insert(QStringLiteral("status"), res.status);
    m_control.log(entry);
    return true;
}

// Turns the result of a call into the response and writes its log entry. The format picks the XML
// around it: "uploader" for that layout, anything else for the REST one. In the ways out below the
// entry is logged once, so callers must not log it again.
void SimServer::answer(httplib::Response &res, QJsonObject &entry, const SimResult &result, const QString &format,
                       const std::optional<SimFault> &fault)
{
    // An OAuth refusal is plain text with status 401, with neither an error code nor an XML
    // wrapper.
    if (!result.oauthProblem.isEmpty()) {
        res.status = 401;
        res.set_content(toStd(QStringLiteral("oauth_problem=") + result.oauthProblem), "text/plain; charset=utf-8");
        entry.insert(QStringLiteral("status"), 401);
        entry.insert(QStringLiteral("result"), QStringLiteral("fail"));
        entry.insert(QStringLiteral("oauth_problem"), result.oauthProblem);
        m_control.log(entry);
        return;
    }
    const bool uploader = format == QLatin1String("uploader");
    QByteArray body;
    if (result.ok)
        body = uploader ? SimAnswer::uploaderOk(result.inner) : SimAnswer::restOk(result.inner);
    else
        body = uploader ? SimAnswer::uploaderFail(result.code, result.message)
                        : SimAnswer::restFail(result.code, result.message);
    // Integer division: 101 bytes become 50. The log still records the result of the call itself,
    // because the method has run and changed the state.
    if (fault && fault->kind == QLatin1String("malformed"))
        body.truncate(body.size() / 2);
    if (fault && fault->kind == QLatin1String("cut")) {
        // The call has run; its answer is lost on the way back.
        entry.insert(QStringLiteral("status"), 0);
        entry.insert(QStringLiteral("result"), result.ok ? QStringLiteral("ok") : QStringLiteral("fail"));
        m_control.log(entry);
        countOut();
        // The handler on this thread has to set cutRequest before it comes here; the response
        // alone does not tell which connection to close.
        dropConnection(*cutRequest);
        res.status = 500;
        return;
    }
    res.status = 200;
    res.set_content(body.toStdString(), "text/xml; charset=utf-8");
    entry.insert(QStringLiteral("status"), 200);
    entry.insert(QStringLiteral("result"), result.ok ? QStringLiteral("ok") : QStringLiteral("fail"));
    if (!result.ok) {
        entry.insert(QStringLiteral("code"), result.code);
        entry.insert(QStringLiteral("msg"), result.message);
    }
    m_control.log(entry);
}

// True means the call was refused, answered and logged. The wait starts at -1, so no Retry-After
// is sent unless admitCall() sets one.
bool SimServer::refuseOverRate(httplib::Response &res, QJsonObject &entry)
{
    int retryAfter = -1;
    if (m_control.admitCall(&retryAfter))
        return false;
    refuseBusy(res, 429, retryAfter);
    entry.insert(QStringLiteral("status"), 429);
    entry.insert(QStringLiteral("rate_limited"), true);
    m_control.log(entry);
    return true;
}

// True means the body could not be parsed and the request has been answered with 400 and logged.
bool SimServer::refuseBadForm(const QString &formError, httplib::Response &res, QJsonObject &entry)
{
    if (formError.isEmpty())
        return false;
    setHtml(res, 400, QStringLiteral("Bad request"), formError.toHtmlEscaped());
    entry.insert(QStringLiteral("status"), 400);
    entry.insert(QStringLiteral("error"), formError);
    m_control.log(entry);
    return true;
}

// Handles one REST call from parsing to answer. The entry is filled before the first possible
// refusal, so a refused call is logged with its method and parameters as well.
void SimServer::handleRest(const httplib::Request &req, httplib::Response &res)
{
    QJsonObject entry = baseEntry(req, QStringLiteral("rest"));
    QString formError;
    SimCall call = callOf(req, &formError);
    const QString method = call.form.value(QStringLiteral("method"));
    entry.insert(QStringLiteral("method"), method);
    entry.insert(QStringLiteral("params"), paramsJson(call.form));
    entry.insert(QStringLiteral("signed"), call.form.params.contains(QStringLiteral("api_sig")));
    // The order matters: a broken form is refused before admitCall() is asked, and a call over the
    // limit returns before applyFault(), so the waiting fault stays for a call that gets through.
    if (refuseBadForm(formError, res, entry) || refuseOverRate(res, entry))
        return;
    std::optional<SimFault> fault;
    if (applyFault(method, req, res, entry, QStringLiteral("rsp"), &fault))
        return;
    // Holds the address of a request that lives until this handler returns, which covers the
    // answer() below.
    cutRequest = &req;
    SimResult result;
    {
        std::lock_guard lock(m_stateMutex);
        // Brings upload tickets up to the present moment first, so that the method sees those
        // whose time has come as finished.
        m_state.settleTickets(nowMs());
        // Check and method share one lock, because the caller found by the check is a pointer into
        // the state. The result owns its strings, so the answer can be written after the lock is
        // released.
        const std::optional<SimResult> refused = checkCall(call, SimMethods::rule(method));
        result = refused ? *refused : m_methods.run(method, call);
    }
    if (!call.baseString.isEmpty())
        entry.insert(QStringLiteral("base_string"), call.baseString);
    answer(res, entry, result, QStringLiteral("rsp"), fault);
}

// Handles upload and replace, which differ in the method that runs and in the name for log and
// faults. Unlike handleRest() there is no method parameter to look up, so the rule is fixed.
void SimServer::handleUpload(const httplib::Request &req, httplib::Response &res, bool replace)
{
    const QString target = replace ? QStringLiteral("replace") : QStringLiteral("upload");
    QJsonObject entry = baseEntry(req, target);
    QString formError;
    SimCall call = callOf(req, &formError);
    entry.insert(QStringLiteral("params"), paramsJson(call.form));
    entry.insert(QStringLiteral("files"), filesJson(call.form));
    entry.insert(QStringLiteral("signed"), call.form.params.contains(QStringLiteral("api_sig")));
    QString format;
    {
        // Read under a short lock of its own, since a settings request may change it at any time.
        // The copy serves fault and answer alike, so one request does not mix two formats.
        std::lock_guard lock(m_stateMutex);
        format = m_state.uploadFormat;
    }
    if (refuseBadForm(formError, res, entry) || refuseOverRate(res, entry))
        return;
    std::optional<SimFault> fault;
    if (applyFault(target, req, res, entry, format, &fault))
        return;
    cutRequest = &req;
    // The ticketfail fault takes effect here: the upload is accepted, and its later processing
    // fails.
    const bool ticketFails = fault && fault->kind == QLatin1String("ticketfail");
    SimResult result;
    {
        std::lock_guard lock(m_stateMutex);
        m_state.settleTickets(nowMs());
        // The rule reads: known, signature needed, rank 2 for write.
        const std::optional<SimResult> refused = checkCall(call, {true, true, 2});
        result = refused ? *refused
                         : (replace ? m_methods.replace(call, ticketFails) : m_methods.upload(call, ticketFails));
    }
    if (!call.baseString.isEmpty())
        entry.insert(QStringLiteral("base_string"), call.baseString);
    answer(res, entry, result, format, fault);
}

// Common frame for sign-in pages, images and web pages: fault first, then the work, then one log
// entry. work() fills in the response and may add to the entry, but must not log it. These
// requests do not pass the rate limit.
void SimServer::serve(const QString &kind, const httplib::Request &req, httplib::Response &res,
                      const std::function<void(QJsonObject &)> &work)
{
    QJsonObject entry = baseEntry(req, kind);
    std::optional<SimFault> fault;
    if (applyFault(kind, req, res, entry, QStringLiteral("rsp"), &fault))
        return;
    work(entry);
    if (fault) // malformed: the first half of the page or picture
        res.body.resize(res.body.size() / 2);
    entry.insert(QStringLiteral("status"), res.status);
    // Taken after a fault has shortened the body, so the log shows the size sent: 500 for a page
    // of 1001 bytes.
    entry.insert(QStringLiteral("size"), qint64(res.body.size()));
    m_control.log(entry);
}

// Answers the two token steps of the OAuth sign-in. With access false it issues a request token;
// with access true it trades one that the user has approved on the authorize page for a lasting
// token. Successful answers are form-encoded text, not XML.
void SimServer::handleOAuthToken(const httplib::Request &req, httplib::Response &res, bool access)
{
    const QString target = QStringLiteral("auth");
    QJsonObject entry = baseEntry(req, target);
    QString formError;
    SimCall call = callOf(req, &formError);
    entry.insert(QStringLiteral("params"), paramsJson(call.form));
    if (refuseBadForm(formError, res, entry))
        return;
    std::optional<SimFault> fault;
    if (applyFault(target, req, res, entry, QStringLiteral("rsp"), &fault))
        return;
    cutRequest = &req;
    // Held to the end, because pending below is an iterator into the request tokens and another
    // thread could change them.
    std::lock_guard lock(m_stateMutex);
    const auto refuse = [&](const QString &problem) {
        answer(res, entry, SimResult::oauthRefusal(problem), QStringLiteral("rsp"), fault);
    };
    // Outside OAuth mode these addresses do not exist. The mode is part of the state, so the lock
    // has to come first.
    if (!m_state.oauth()) {
        setHtml(res, 404, QStringLiteral("Not found"), {});
        entry.insert(QStringLiteral("status"), 404);
        m_control.log(entry);
        return;
    }
    QString text;
    if (!access) {
        // The parameter has to be present; its value is not looked at here.
        if (!call.form.params.contains(QStringLiteral("oauth_callback")))
            return refuse(QStringLiteral("parameter_absent"));
        // No token exists at this step, so the signing key is the consumer secret followed by "&".
        if (std::optional<SimResult> refused = checkOAuthSignature(call, QString()))
            return refuse(refused->oauthProblem);
        const QString token = m_state.newRequestToken();
        text = QStringLiteral("oauth_callback_confirmed=true&oauth_token=%1&oauth_token_secret=%2")
                   .arg(simOAuthEncode(token), simOAuthEncode(m_state.requestTokens.value(token).secret));
    } else {
        const QString token = call.form.value(QStringLiteral("oauth_token"));
        // May be the end iterator; it is not dereferenced until the test for that below.
        const auto pending = m_state.requestTokens.find(token);
        if (token.isEmpty() || !call.form.params.contains(QStringLiteral("oauth_verifier")))
            return refuse(QStringLiteral("parameter_absent"));
        if (pending == m_state.requestTokens.end())
            return refuse(QStringLiteral("token_rejected"));
        // This step is signed with the secret of the request token that was handed out in the
        // first one.
        if (std::optional<SimResult> refused = checkOAuthSignature(call, pending->secret)) {
            entry.insert(QStringLiteral("base_string"), call.baseString);
            return refuse(refused->oauthProblem);
        }
        // An empty nsid means that the user has not approved yet. A wrong verifier leaves the
        // request token in place, so the client can try again with the right code.
        if (pending->nsid.isEmpty() || pending->verifier != call.form.value(QStringLiteral("oauth_verifier")))
            return refuse(QStringLiteral("verifier_invalid"));
        const SimUser *user = m_state.findUser(pending->nsid);
        // The new token is made before the erase, since erasing invalidates pending and the user
        // and permission are read from it. Once erased, the request token cannot be traded twice:
        // a second attempt gets token_rejected.
        const QString granted = m_state.newToken(pending->nsid, pending->perms);
        m_state.requestTokens.erase(pending);
        text = QStringLiteral("fullname=%1&oauth_token=%2&oauth_token_secret=%3&user_nsid=%4&username=%5")
                   .arg(simOAuthEncode(user->realname), simOAuthEncode(granted),
                        simOAuthEncode(m_state.tokens.value(granted).secret), simOAuthEncode(user->nsid),
                        simOAuthEncode(user->username));
    }
    entry.insert(QStringLiteral("base_string"), call.baseString);
    res.status = 200;
    res.set_content(toStd(text), "text/plain; charset=utf-8");
    entry.insert(QStringLiteral("status"), 200);
    entry.insert(QStringLiteral("result"), QStringLiteral("ok"));
    m_control.log(entry);
}

// The page where the user approves a request token. GET shows a form with the known users, and its
// POST comes back to the same address and records the choice. handleOAuthToken() later reads the
// user, permission and verifier stored here.
void SimServer::handleOAuthAuthorize(const httplib::Request &req, httplib::Response &res, QJsonObject &entry)
{
    QString formError;
    const SimForm form = readForm(req, &formError);
    entry.insert(QStringLiteral("params"), paramsJson(form));
    const QString token = form.value(QStringLiteral("oauth_token"));
    const QString perms = form.value(QStringLiteral("perms"));
    const auto refuse = [&](const QString &why) { refuseAuthorisation(res, entry, why); };
    std::lock_guard lock(m_stateMutex);
    const auto pending = m_state.requestTokens.find(token);
    // A filled nsid marks a token that has been approved before, so a second approval cannot
    // change its user or verifier.
    if (!m_state.oauth() || pending == m_state.requestTokens.end() || !pending->nsid.isEmpty())
        return refuse(QStringLiteral("Unknown or already used request token \"%1\".").arg(token));
    // Past this point perms is one of the known words, which is why the page after approval can
    // insert it without escaping.
    if (!SimState::isKnownPerms(perms))
        return refuse(QStringLiteral("Unknown permission \"%1\".").arg(perms));

    if (req.method == "POST") {
        const SimUser *user = m_state.findUser(form.value(QStringLiteral("user")));
        if (!user)
            return refuse(QStringLiteral("Unknown user \"%1\".").arg(form.value(QStringLiteral("user"))));
        pending->nsid = user->nsid;
        pending->perms = perms;
        // The code shown on the page has to come back as oauth_verifier when the client asks for
        // its access token.
        pending->verifier = SimState::newVerifier();
        setHtml(res, 200, QStringLiteral("You have successfully authorized the application"),
                QStringLiteral("<p>The application may now %1 the photos of %2 (%3).</p>\n"
                               "<p>Type this code into the application:</p>\n<p id=\"verifier\">%4</p>\n")
                    .arg(perms, user->username.toHtmlEscaped(), user->nsid.toHtmlEscaped(), pending->verifier));
        // Lets a test read from the log which account gave its approval.
        entry.insert(QStringLiteral("approved"), user->nsid);
        return;
    }
    QString options;
    for (const SimUser &user : std::as_const(m_state.users)) {
        options += QStringLiteral("<option value=\"%1\">%2 (%3)</option>\n")
                       .arg(user.nsid.toHtmlEscaped(), user.username.toHtmlEscaped(), user.realname.toHtmlEscaped());
    }
    // The hidden fields carry token and permission over to the POST, because the address in the
    // form has no query. The single arg() call fills "%1" in both places.
    setHtml(res, 200, QStringLiteral("Authorise an application"),
            QStringLiteral("<p>An application asks for <b>%1</b> permission on your account.</p>\n"
                           "<form method=\"post\" action=\"/services/oauth/authorize\">\n"
                           "<input type=\"hidden\" name=\"oauth_token\" value=\"%2\">\n"
                           "<input type=\"hidden\" name=\"perms\" value=\"%1\">\n"
                           "<label>Sign in as <select name=\"user\">\n%3</select></label>\n"
                           "<button type=\"submit\">OK, I'll authorise it</button>\n</form>\n")
                .arg(perms.toHtmlEscaped(), token.toHtmlEscaped(), options));
}

// The sign-in page of the older frob scheme, built like the OAuth one: GET shows the form, POST
// records the user and permission on the frob. There is no code to type in; the client goes on
// with the frob it already has.
void SimServer::handleAuthPage(const httplib::Request &req, httplib::Response &res, QJsonObject &entry)
{
    QString formError;
    const SimForm form = readForm(req, &formError);
    entry.insert(QStringLiteral("params"), paramsJson(form));
    const QString frob = form.value(QStringLiteral("frob"));
    const QString perms = form.value(QStringLiteral("perms"));
    const auto refuse = [&](const QString &why) { refuseAuthorisation(res, entry, why); };
    std::lock_guard lock(m_stateMutex);
    // In OAuth mode the scheme is gone, yet the page comes with status 200, so a client cannot
    // tell from the status alone. The log entry carries the error.
    if (m_state.oauth()) {
        setHtml(res, 200, QStringLiteral("Oops! Flickr can't find a valid callback URL."),
                QStringLiteral("<p>This way of signing in is no longer supported.</p>\n"));
        entry.insert(QStringLiteral("error"), QStringLiteral("frob sign-in is gone"));
        return;
    }
    const auto pending = m_state.frobs.find(frob);
    // A frob counts as used once it has a token, not once it is approved. Until then another POST
    // may replace the user and permission.
    if (pending == m_state.frobs.end() || !pending->token.isEmpty())
        return refuse(QStringLiteral("Unknown or already used frob \"%1\".").arg(frob));
    if (!SimState::isKnownPerms(perms))
        return refuse(QStringLiteral("Unknown permission \"%1\".").arg(perms));

    // Stands ahead of the key and signature checks because the form below posts just frob, perms
    // and user. Those checks belong to the address that the client opens with GET.
    if (req.method == "POST") {
        const SimUser *user = m_state.findUser(form.value(QStringLiteral("user")));
        if (!user)
            return refuse(QStringLiteral("Unknown user \"%1\".").arg(form.value(QStringLiteral("user"))));
        pending->nsid = user->nsid;
        pending->perms = perms;
        setHtml(res, 200, QStringLiteral("Authorisation complete"),
                QStringLiteral("<p id=\"done\">The application may now %1 the photos of %2 (%3). "
                               "Return to it to finish.</p>\n")
                    .arg(perms, user->username.toHtmlEscaped(), user->nsid.toHtmlEscaped()));
        entry.insert(QStringLiteral("approved"), user->nsid);
        return;
    }

    if (form.value(QStringLiteral("api_key")) != m_state.apiKey)
        return refuse(QStringLiteral("Invalid API key."));
    const QString signature = form.value(QStringLiteral("api_sig"));
    if (signature.isEmpty())
        return refuse(QStringLiteral("Missing signature."));
    // The signature is recomputed over the received form with the shared secret, as for the REST
    // calls outside OAuth mode.
    if (signature != form.signature(m_state.sharedSecret))
        return refuse(QStringLiteral("Invalid signature."));
    QString options;
    for (const SimUser &user : std::as_const(m_state.users)) {
        options += QStringLiteral("<option value=\"%1\">%2 (%3)</option>\n")
                       .arg(user.nsid.toHtmlEscaped(), user.username.toHtmlEscaped(), user.realname.toHtmlEscaped());
    }
    setHtml(res, 200, QStringLiteral("Authorise an application"),
            QStringLiteral("<p>An application asks for <b>%1</b> permission on your account.</p>\n"
                           "<form method=\"post\" action=\"/services/auth/\">\n"
                           "<input type=\"hidden\" name=\"frob\" value=\"%2\">\n"
                           "<input type=\"hidden\" name=\"perms\" value=\"%1\">\n"
                           "<label>Sign in as <select name=\"user\">\n%3</select></label>\n"
                           "<button type=\"submit\">OK, I'll authorise it</button>\n</form>\n")
                .arg(perms.toHtmlEscaped(), frob.toHtmlEscaped(), options));
}

// Serves a photo in one size. The address has to match the photo in every part, and a mismatch
// gets the same 404 as an unknown id.
void SimServer::handlePhotoImage(const httplib::Request &req, httplib::Response &res)
{
    const QString server = fromStd(req.matches[1]);
    const QString id = fromStd(req.matches[2]);
    const QString secret = fromStd(req.matches[3]);
    const QString suffix = fromStd(req.matches[4]);
    const QString extension = fromStd(req.matches[5]);
    std::optional<SimPhoto> photo;
    {
        std::lock_guard lock(m_stateMutex);
        // The photo is copied under the lock and drawn after it is released, so scaling a large
        // picture does not block the calls that need the state.
        if (const SimPhoto *found = m_state.findPhoto(id))
            photo = *found;
    }
    // Like Flickr's image hosts: the server, the secret for the size (the
    // original has its own) and the extension must all match.
    const bool original = suffix == QLatin1String("o");
    const bool matches = photo && photo->server == server
                         && secret == (original ? photo->originalSecret : photo->secret)
                         && extension == (original ? photo->originalFormat : QStringLiteral("jpg"));
    QString mimeType;
    const QByteArray bytes = matches ? m_pictures.photo(*photo, suffix, &mimeType) : QByteArray();
    // Empty also covers a matching address whose size is not offered for this photo.
    if (bytes.isEmpty()) {
        setHtml(res, 404, QStringLiteral("Not found"), {});
        return;
    }
    res.status = 200;
    res.set_content(bytes.toStdString(), toStd(mimeType));
}

// An empty nsid stands for the default icon and needs no look at the state. Otherwise the user has
// to exist, have an icon server above 0, and be addressed under that server's number.
void SimServer::handleBuddyIcon(const httplib::Request &req, httplib::Response &res, const QString &nsid)
{
    bool known = nsid.isEmpty();
    if (!known) {
        std::lock_guard lock(m_stateMutex);
        const SimUser *user = m_state.findUser(nsid);
        known = user && user->iconServer > 0 && fromStd(req.matches[1]) == QString::number(user->iconServer);
    }
    if (!known) {
        setHtml(res, 404, QStringLiteral("Not found"), {});
        return;
    }
    res.status = 200;
    // The picture is generated from the text passed in, so "default" gives the default icon a look
    // of its own.
    res.set_content(m_pictures.buddyIcon(nsid.isEmpty() ? QStringLiteral("default") : nsid).toStdString(),
                    "image/jpeg");
}

void SimServer::handlePersonPage(const httplib::Request &req, httplib::Response &res)
{
    const QString base = baseUrl(req);
    std::lock_guard lock(m_stateMutex);
    const SimUser *user = m_state.findUser(fromStd(req.matches[1]));
    if (!user) {
        setHtml(res, 404, QStringLiteral("No such person"), {});
        return;
    }
    QString list;
    // The list shows public photos of this person, whoever asks, since these pages know no
    // signed-in user.
    for (const SimPhoto &photo : std::as_const(m_state.photos)) {
        if (photo.owner != user->nsid || !photo.isPublic)
            continue;
        // The address follows the pattern of the image route, with "_t" for the thumbnail, so a
        // browser showing this page fetches it from this same server.
        const QString thumb = QStringLiteral("%1/%2/%3_%4_t.jpg").arg(base, photo.server, photo.id, photo.secret);
        list += QStringLiteral("<li><img src=\"%1\" alt=\"\"> %2</li>\n")
                    .arg(thumb.toHtmlEscaped(), photo.title.toHtmlEscaped());
    }
    setHtml(res, 200, user->realname.isEmpty() ? user->username : user->realname,
            QStringLiteral("<p class=\"user\">%1 (%2)%3</p>\n<p>%4 photos</p>\n<ul>\n%5</ul>\n")
                .arg(user->username.toHtmlEscaped(), user->nsid.toHtmlEscaped(),
                     user->pro ? QStringLiteral(" &middot; Pro") : QString())
                .arg(m_state.photoCount(user->nsid))
                .arg(list));
}

void SimServer::handleUploaderEdit(const httplib::Request &req, httplib::Response &res)
{
    // Empty pieces are dropped: "12,,99" gives two ids.
    const QStringList ids = fromStd(req.get_param_value("ids")).split(u',', Qt::SkipEmptyParts);
    std::lock_guard lock(m_stateMutex);
    QString rows;
    for (const QString &id : ids) {
        const SimPhoto *photo = m_state.findPhoto(id);
        if (!photo) {
            // An unknown id gets a visible row instead of an error, so a test can see which one
            // was missing. It still counts in the number above the list.
            rows += QStringLiteral("<li class=\"missing\">%1: not found</li>\n").arg(id.toHtmlEscaped());
            continue;
        }
        rows += QStringLiteral("<li id=\"photo%1\"><b>%2</b> &mdash; %3 <i>%4</i></li>\n")
                    .arg(photo->id.toHtmlEscaped(), photo->title.toHtmlEscaped(), photo->description.toHtmlEscaped(),
                         photo->tags.join(u' ').toHtmlEscaped());
    }
    setHtml(res, 200, QStringLiteral("Edit your uploaded photos"),
            QStringLiteral("<p>%1 photos</p>\n<ul>\n%2</ul>\n").arg(ids.size()).arg(rows));
}

// Control interface for tests, chosen by path and method together; a known path with the wrong
// method ends in the 404 at the bottom. These requests are not logged and use up no faults.
void SimServer::handleControl(const httplib::Request &req, httplib::Response &res)
{
    const QString path = fromStd(req.path);
    const bool get = req.method == "GET";
    const bool post = req.method == "POST";
    const bool remove = req.method == "DELETE";
    if (path == QLatin1String("/__sim/log") && get) {
        // A missing or unreadable number becomes 0.
        const qint64 since = fromStd(req.get_param_value("since")).toLongLong();
        setJson(res, QJsonObject{{QStringLiteral("entries"), m_control.logSince(since)}});
    } else if (path == QLatin1String("/__sim/log") && remove) {
        m_control.clearLog();
        setJson(res, QJsonObject{{QStringLiteral("cleared"), true}});
    } else if (path == QLatin1String("/__sim/faults") && get) {
        setJson(res, QJsonObject{{QStringLiteral("faults"), m_control.faults()}});
    } else if (path == QLatin1String("/__sim/faults") && remove) {
        m_control.clearFaults();
        setJson(res, QJsonObject{{QStringLiteral("cleared"), true}});
    } else if (path == QLatin1String("/__sim/faults") && post) {
        const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(req.body));
        // The body may be an array of faults or a single object, which is wrapped into a list of
        // one.
        const QJsonArray list = doc.isArray() ? doc.array() : QJsonArray{doc.object()};
        for (const QJsonValue &value : list) {
            const QString error = m_control.addFault(value.toObject());
            // Faults from the same list that came before the refused one have already been added.
            if (!error.isEmpty())
                return setJson(res, QJsonObject{{QStringLiteral("error"), error}}, 400);
        }
        setJson(res, QJsonObject{{QStringLiteral("faults"), m_control.faults()}});
    } else if (path == QLatin1String("/__sim/stats") && get) {
        setJson(res, m_control.stats());
    } else if (path == QLatin1String("/__sim/stats") && remove) {
        m_control.resetStats();
        setJson(res, m_control.stats());
    } else if (path == QLatin1String("/__sim/state") && get) {
        setJson(res, stateJson());
    } else if (path == QLatin1String("/__sim/settings") && post) {
        const QJsonObject settings = QJsonDocument::fromJson(QByteArray::fromStdString(req.body)).object();
        // Takes m_stateMutex itself, so it has to be called before the lock below and not under
        // it.
        const QString error = applySettings(settings);
        if (!error.isEmpty())
            return setJson(res, QJsonObject{{QStringLiteral("error"), error}}, 400);
        // Answers with the values now in force, including those the request did not mention.
        QJsonObject now = m_control.rateLimit();
        std::lock_guard lock(m_stateMutex);
        now.insert(QStringLiteral("upload_format"), m_state.uploadFormat);
        now.insert(QStringLiteral("ticket_ms"), m_state.ticketMs);
        setJson(res, now);
    } else if (path == QLatin1String("/__sim/shutdown") && post) {
        setJson(res, QJsonObject{{QStringLiteral("stopping"), true}});
        // stop() runs on a thread of its own so that this handler can return and its answer can go
        // out. After that run() comes back to its caller.
        std::thread([this] { m_http.stop(); }).detach();
    } else {
        setJson(res, QJsonObject{{QStringLiteral("error"), QStringLiteral("unknown control request")}}, 404);
    }
}

// Checks every setting before it changes one, so a request with a bad value leaves the rest as it
// was. Returns the error text, or an empty string when the settings were applied.
QString SimServer::applySettings(const QJsonObject &settings)
{
    const QJsonValue format = settings.value(QStringLiteral("upload_format"));
    if (!format.isUndefined() && format != QLatin1String("rsp") && format != QLatin1String("uploader"))
        return QStringLiteral("upload_format: rsp or uploader");
    const QJsonValue ticketMs = settings.value(QStringLiteral("ticket_ms"));
    // toInt(-1) also gives -1 for a fraction such as 2.5, so the one comparison refuses fractions
    // and negative numbers.
    if (!ticketMs.isUndefined() && (!ticketMs.isDouble() || ticketMs.toInt(-1) < 0))
        return QStringLiteral("ticket_ms: milliseconds, 0 or more");
    const QJsonValue perHour = settings.value(QStringLiteral("calls_per_hour"));
    if (!perHour.isUndefined() && (!perHour.isDouble() || perHour.toInt(-1) < 0))
        return QStringLiteral("calls_per_hour: a count, 0 for no limit");
    // A request with none of the three names is an error, which catches a misspelt or unreadable
    // body.
    if (format.isUndefined() && ticketMs.isUndefined() && perHour.isUndefined())
        return QStringLiteral("settings: upload_format, ticket_ms, calls_per_hour (with retry_after)");
    // retry_after counts only together with calls_per_hour; left out, it becomes -1 and refusals
    // carry no Retry-After.
    if (!perHour.isUndefined())
        m_control.setRateLimit(perHour.toInt(), settings.value(QStringLiteral("retry_after")).toInt(-1));
    std::lock_guard lock(m_stateMutex);
    if (!format.isUndefined())
        m_state.uploadFormat = format.toString();
    if (!ticketMs.isUndefined())
        m_state.ticketMs = ticketMs.toInt();
    return {};
}

QJsonObject SimServer::stateJson()
{
    std::lock_guard lock(m_stateMutex);
    // Upload tickets that are due are settled first, so the snapshot matches what a call made at
    // this moment would see.
    m_state.settleTickets(nowMs());
    QJsonArray users;
    for (const SimUser &u : std::as_const(m_state.users)) {
        // A negative setsRemaining means no limit and appears as the word "lots" in place of a
        // number.
        users.append(QJsonObject{
            {QStringLiteral("nsid"), u.nsid},
            {QStringLiteral("username"), u.username},
            {QStringLiteral("pro"), u.pro},
            {QStringLiteral("bandwidth_usedkb"), u.bandwidthUsedKb},
            {QStringLiteral("bandwidth_maxkb"), u.bandwidthMaxKb},
            {QStringLiteral("sets_remaining"), u.setsRemaining < 0 ? QJsonValue(QStringLiteral("lots"))
                                                                   : QJsonValue(u.setsRemaining)}});
    }
    QJsonArray photos;
    for (const SimPhoto &p : std::as_const(m_state.photos)) {
        // uploaded_md5 is empty for a photo without uploaded bytes. Otherwise it can be compared
        // with the md5 that the log gives for the file received.
        photos.append(QJsonObject{
            {QStringLiteral("id"), p.id},
            {QStringLiteral("owner"), p.owner},
            {QStringLiteral("title"), p.title},
            {QStringLiteral("description"), p.description},
            {QStringLiteral("tags"), QJsonArray::fromStringList(p.tags)},
            {QStringLiteral("ispublic"), p.isPublic},
            {QStringLiteral("isfriend"), p.isFriend},
            {QStringLiteral("isfamily"), p.isFamily},
            {QStringLiteral("safety_level"), p.safetyLevel},
            {QStringLiteral("content_type"), p.contentType},
            {QStringLiteral("hidden"), p.hidden},
            {QStringLiteral("secret"), p.secret},
            {QStringLiteral("originalsecret"), p.originalSecret},
            {QStringLiteral("originalformat"), p.originalFormat},
            {QStringLiteral("server"), p.server},
            {QStringLiteral("width"), p.width},
            {QStringLiteral("height"), p.height},
            {QStringLiteral("uploaded_md5"),
             p.originalBytes.isEmpty()
                 ? QString()
                 : QString::fromLatin1(QCryptographicHash::hash(p.originalBytes, QCryptographicHash::Md5).toHex())}});
    }
    QJsonArray sets;
    for (const SimSet &s : std::as_const(m_state.sets)) {
        sets.append(QJsonObject{{QStringLiteral("id"), s.id},
                                {QStringLiteral("owner"), s.owner},
                                {QStringLiteral("title"), s.title},
                                {QStringLiteral("description"), s.description},
                                {QStringLiteral("primary"), s.primary},
                                {QStringLiteral("photos"), QJsonArray::fromStringList(s.photos)}});
    }
    QJsonObject tokens;
    for (auto it = m_state.tokens.cbegin(); it != m_state.tokens.cend(); ++it) {
        tokens.insert(it.key(), QJsonObject{{QStringLiteral("nsid"), it->nsid}, {QStringLiteral("perms"), it->perms}});
    }
    return {{QStringLiteral("users"), users},
            {QStringLiteral("photos"), photos},
            {QStringLiteral("sets"), sets},
            {QStringLiteral("tokens"), tokens},
            {QStringLiteral("upload_format"), m_state.uploadFormat}};
}
