/*
 * Signs requests to Flickr's API, sends them over HTTP and turns the answers into photos, sets,
 * people and sign-in state. API methods go through DoRequest, which hands over to DoOAuthRequest
 * under asOAuth, while photo files go through PostPhotoAnswer. Both paths meet in Send, which
 * paces and repeats requests, and in FlickrAnswer, which rejects pages that are not Flickr's.
 * Signing in takes GenerateLoginURL and then GenerateToken, or CheckToken for a token kept from
 * earlier. Token, TokenSecret and Perms decide how later calls are signed, and FSharedMutex guards
 * the clock offset and the uploaded ids.
 */
#include "dflickr.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QThread>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>
#include <stdexcept>

#include "flickr/flickrpeople.h"
#include "flickr/flickrphoto.h"
#include "flickr/flickrphotoset.h"
#include "flickr/flickrprefs.h"
#include "flickr/oauthsign.h"
#include "platform/xml/xmlpullparser.h"

// Hashes the UTF-8 bytes of the text, so that accented titles and tags give the same digest as the
// UTF-8 fields sent. The result is the 16 raw bytes; MD5Print makes them readable.
QByteArray MD5String(const QString &text)
{
    return QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5);
}

// Gives two lower-case hex digits for each byte, 32 for an MD5 digest. Such a signature can go
// into an address without escaping.
QString MD5Print(const QByteArray &digest)
{
    return QString::fromLatin1(digest.toHex());
}

namespace {

const QString MethodGetToken = QStringLiteral("flickr.auth.getToken");
// A second call of it would make a second set of the same title.
const QString MethodCreateSet = QStringLiteral("flickr.photosets.create");

// Ignoring letter case, punctuation such as the underscore sorts before digits
// and digits before letters, so "photo_id…" comes before "photoset_id…" and
// the pairs end up in the order of their names, which is what Flickr checks.
int SortRank(QChar c)
{
    if (c.isLetter())
        return 2;
    if (c.isDigit())
        return 1;
    return 0;
}

// Compares without regard to case and decides at the first differing character, by SortRank and
// then by character. "per_page20" comes before "permswrite" because the underscore ranks 0 and "m"
// ranks 2. When one string begins with the other, the shorter comes first. Strings that differ
// only in case count as equal, so their order is left to the stable sort in Signature.
bool SignatureLess(const QString &a, const QString &b)
{
    const qsizetype common = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < common; ++i) {
        const QChar ca = a.at(i).toLower();
        const QChar cb = b.at(i).toLower();
        if (ca == cb)
            continue;
        const int ra = SortRank(ca);
        const int rb = SortRank(cb);
        if (ra != rb)
            return ra < rb;
        return ca < cb;
    }
    return a.size() < b.size();
}

// Values in the address are escaped so that a token or frob can never add
// parameters of its own; Flickr's values are unchanged by it.
QString QueryValue(const QString &value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

const QString FormContentType = QStringLiteral("application/x-www-form-urlencoded");

// Returns the first parameter of exactly this name. An absent parameter and an empty one both give
// an empty string, and OAuthTokenRequest treats the two alike.
QString ParamValue(const TFlickrParamArray &params, const QString &name)
{
    for (const TFlickrParam &param : params) {
        if (param.Name == name)
            return param.Value;
    }
    return QString();
}

// Splits an OAuth answer, which is form text and not XML. The body
// "oauth_token=ab&user_nsid=1%40N2" gives the pairs oauth_token, "ab" and user_nsid, "1@N2".
// Trimming keeps a trailing line break out of the last value.
TFlickrParamArray ParseForm(const QByteArray &body)
{
    TFlickrParamArray params;
    const QUrlQuery query(QString::fromUtf8(body).trimmed());
    for (const auto &[name, value] : query.queryItems(QUrl::FullyDecoded))
        params.append({name, value});
    return params;
}

// What the user reads for each refusal Flickr names in "oauth_problem".
QString OAuthProblemText(const QString &problem)
{
    // Built once, on the first call. A name that is not in the table, such as "nonce_used", gets
    // the general sentence below.
    static const QHash<QString, QString> texts = {
        {QStringLiteral("signature_invalid"),
         QStringLiteral("Flickr refused the signature of the request. Check the application's shared secret "
                        "in the deployment settings.")},
        {QStringLiteral("token_rejected"),
         QStringLiteral("Flickr rejected the sign-in token. Authorise Ombrelle again.")},
        {QStringLiteral("verifier_invalid"),
         QStringLiteral("Flickr did not accept the verification code. Type the nine digits that Flickr shows "
                        "after you authorise Ombrelle.")},
        {QStringLiteral("timestamp_refused"),
         QStringLiteral("Flickr refused the time of the request. Check the computer's clock and time zone.")},
        {QStringLiteral("consumer_key_unknown"),
         QStringLiteral("Flickr does not know the application's key. Check the deployment settings.")},
        {QStringLiteral("parameter_absent"), QStringLiteral("A request to Flickr lacked a required parameter.")},
    };
    return texts.value(problem, QStringLiteral("Flickr refused the request."));
}

// Reads the "url" attribute of the element "user".
class TUserUrlAnswer : public TFlickrXml
{
public:
    QString Url;

protected:
    void Parse() override
    {
        while (NextPart()) {
            if (AtTag(QStringLiteral("user")))
                SetAttr(QStringLiteral("url"), Url);
        }
    }
};

} // namespace

// Tells errors that concern the user's authorisation from those that concern the request or the
// application. "token_rejected" gives true and "timestamp_refused" false. A code that is not in
// the list, an empty one included, gives true, so a new code for a faulty request has to be added
// here.
bool RefusesSignIn(const EFlickrError &error)
{
    // Flickr's codes for a bad key (100), signature (96, 97) and the OAuth
    // problems of the request rather than of its token.
    static const QStringList requestProblems = {
        QStringLiteral("timestamp_refused"), QStringLiteral("signature_invalid"),
        QStringLiteral("consumer_key_unknown"), QStringLiteral("parameter_absent"),
        QStringLiteral("nonce_used"), QStringLiteral("96"), QStringLiteral("97"), QStringLiteral("100"),
    };
    return !requestProblems.contains(error.Code);
}

// Stores what it reads straight into the owning TFlickr, so one parser serves the frob, the new
// token and the checked token. Elements missing from the answer leave their members as they were;
// callers that need a fresh state clear them first.
void TFlickrAuth::Parse()
{
    while (NextPart()) {
        if (AtText(QStringLiteral("frob"))) {
            Flickr->Frob = CurText();
        } else if (AtTagWithAttributes(QStringLiteral("user"))) {
            SetAttr(QStringLiteral("nsid"), Flickr->UserNSID);
            SetAttr(QStringLiteral("username"), Flickr->UserName);
            SetAttr(QStringLiteral("fullname"), Flickr->FullName);
        } else if (AtText(QStringLiteral("token"))) {
            Flickr->Token = CurText();
        } else if (AtText(QStringLiteral("perms"))) {
            // A permission already set is kept. CheckToken therefore empties Perms before it
            // parses, or the permission it asked for would hide the one Flickr granted.
            if (Flickr->Perms.isEmpty())
                Flickr->Perms = CurText();
        }
    }
}

TFlickr::TFlickr(const QString &apiKey, const QString &sharedSecret, const TFlickrHosts &hosts,
                 TFlickrAuthScheme scheme)
    : ApiKey(apiKey)
    , SharedSecret(sharedSecret)
    , FHosts(hosts)
    , FScheme(scheme)
    , HTTP(std::make_unique<HttpClient>())
    , Auth(std::make_unique<TFlickrAuth>(this))
{
    // The callback looks at OnWork on each report, so OnWork may be set or changed after
    // construction. Both this lambda and Auth keep the address of this object, which therefore has
    // to stay where it was built.
    HTTP->setOnWork([this](HttpClient *sender, TWorkMode mode, qint64 count) {
        OnHTTPWorkHandler(sender, mode, count);
    });
}

TFlickr::~TFlickr() = default;

void TFlickr::OnHTTPWorkHandler(HttpClient *sender, TWorkMode mode, qint64 count)
{
    if (OnWork)
        OnWork(sender, mode, count);
}

// Joins each name with its value, sorts the joined strings and hashes them behind the shared
// secret. With the secret S and the pairs method=m and api_key=k, the hashed text is
// "Sapi_keykmethodm". Values go in unescaped, and "api_sig" itself is not among them.
QString TFlickr::Signature(const TFlickrParamArray &params) const
{
    QStringList joined;
    joined.reserve(params.size());
    for (const TFlickrParam &param : params)
        joined << param.Name + param.Value;
    std::stable_sort(joined.begin(), joined.end(), SignatureLess);
    return MD5Print(MD5String(SharedSecret + joined.join(QString())));
}

// alOptionalRead is signed just when a permission is known, so the same call works for a visitor
// and for a signed-in user. The levels handled by the default case are signed whatever Perms
// holds.
bool TFlickr::IsSigned(TFlickrAuthLevel level) const
{
    switch (level) {
    case alNone:
        return false;
    case alOptionalRead:
        return !Perms.isEmpty();
    default:
        return true;
    }
}

// Throws before a request is sent. With Perms "read", alRead passes while alDelete asks for
// "write" and alWrite for "delete". Levels not named here, such as alSigned, pass without a test,
// which the sign-in calls need because Perms may still be empty then.
void TFlickr::CheckPermission(const QString &method, TFlickrAuthLevel level) const
{
    // alWrite is the stricter level: it needs "delete", while alDelete runs
    // with the "write" permission that sign-in asks for.
    QString required;
    if (level == alRead && Perms.isEmpty())
        required = QStringLiteral("read");
    else if (level == alWrite && Perms != QStringLiteral("delete"))
        required = QStringLiteral("delete");
    else if (level == alDelete && Perms != QStringLiteral("write") && Perms != QStringLiteral("delete"))
        required = QStringLiteral("write");
    if (!required.isEmpty())
        throw std::runtime_error(
            QStringLiteral("Not enough permissions to run %1 (%2 required)").arg(method, required).toStdString());
}

QString TFlickr::DoRequest(const QString &method, const TFlickrParamArray &params, TFlickrAuthLevel level)
{
    // Under OAuth the current token pair is passed on as arguments, because DoOAuthRequest also
    // serves CheckToken with a pair that has not been adopted yet.
    if (FScheme == asOAuth)
        return DoOAuthRequest(method, params, level, Token, TokenSecret);
    // The method, the key and the signing values travel in the address, the caller's parameters in
    // the multipart body. The signature has to cover both groups, so a parameter added to one of
    // them must also enter signedSet.
    QString url = FHosts.RestEndpoint() + QStringLiteral("?method=") + QueryValue(method)
                  + QStringLiteral("&api_key=") + QueryValue(ApiKey);
    if (IsSigned(level)) {
        CheckPermission(method, level);
        // The frob matters only when it is exchanged for a token. Whether it is sent is decided
        // once, so that the signed set and the address agree on it.
        const bool sendFrob = method == MethodGetToken && !Frob.isEmpty();
        TFlickrParamArray signedSet = {{QStringLiteral("method"), method}, {QStringLiteral("api_key"), ApiKey}};
        if (sendFrob)
            signedSet.append({QStringLiteral("frob"), Frob});
        if (!Token.isEmpty())
            signedSet.append({QStringLiteral("auth_token"), Token});
        signedSet.append(params);
        url += QStringLiteral("&api_sig=") + Signature(signedSet);
        if (!Token.isEmpty())
            url += QStringLiteral("&auth_token=") + QueryValue(Token);
        if (sendFrob)
            url += QStringLiteral("&frob=") + QueryValue(Frob);
    }
    TMsMultiPartFormDataStream body;
    for (const TFlickrParam &param : params)
        body.AddFormField(param.Name, param.Value);
    // Creating a set must not be repeated after a 503, because the first request may already have
    // made it.
    return Post(url, body, method != MethodCreateSet);
}

// Callers add their fields and files first: the body is prepared here, just before its data and
// content type are read.
QString TFlickr::Post(const QString &url, TMsMultiPartFormDataStream &body, bool repeatable)
{
    body.PrepareStreamForDispatch();
    return FlickrAnswer(url, Send("POST", url, body.Data(), body.RequestContentType(), repeatable));
}

// Stands between the transport and the XML parsers, so that a foreign page is reported as such
// instead of as an answer with missing elements.
QString TFlickr::FlickrAnswer(const QString &url, const QByteArray &body) const
{
    const QString answer = QString::fromUtf8(body);
    if (!IsFlickrAnswer(answer))
        throw std::runtime_error(NotFlickrMessage(url, answer).toStdString());
    return answer;
}

bool TFlickr::IsFlickrAnswer(const QString &answer)
{
    // A sign-in page of a captive portal or proxy comes with HTTP 200 too;
    // only Flickr's own envelope, success or failure, counts as an answer.
    XmlPullParser parser(answer);
    // The first start tag decides, and whatever precedes it, such as an XML declaration, is
    // skipped. A root "rsp" with stat "ok" or "fail" is accepted, "html" is not, and "uploader" is
    // accepted by its name alone. Text without a start tag gives false.
    while (parser.scan()) {
        if (parser.curPartType() != XmlPullParser::PartType::StartTag)
            continue;
        if (parser.curName() == QLatin1String("uploader"))
            return true;
        const QString stat = parser.curAttr(QStringLiteral("stat")).value_or(QString());
        return parser.curName() == QLatin1String("rsp")
               && (stat == QLatin1String("ok") || stat == QLatin1String("fail"));
    }
    return false;
}

QString TFlickr::NotFlickrMessage(const QString &url, const QString &answer) const
{
    // A page may echo the address it was asked for, token and all.
    QString start = answer.left(120).simplified();
    // Empty values are skipped because replacing an empty string would put the mark between all
    // the characters of the text.
    for (const QString &secret : {Token, Frob, SharedSecret})
        if (!secret.isEmpty())
            start.replace(secret, QStringLiteral("…"));
    const QString type = HTTP->contentType().isEmpty() ? QStringLiteral("no content type") : HTTP->contentType();
    return QStringLiteral("The answer from %1 is not a Flickr answer (%2): \"%3\". A proxy or a network sign-in "
                          "page may stand in the way.")
        .arg(HttpClient::where(url), type, start);
}

// Sleeps in steps of at most 100 ms until a fixed end time, so time spent in OnWait counts towards
// the wait and does not lengthen it. A wait of zero or less returns at once without a report.
void TFlickr::WaitOut(qint64 ms, const QString &why)
{
    constexpr qint64 StepMs = 100;
    const qint64 end = QDateTime::currentMSecsSinceEpoch() + ms;
    // Reported at every step, so that a receiver on the window's thread can
    // keep the window painting and its Cancel working.
    for (qint64 left = ms; left > 0; left = end - QDateTime::currentMSecsSinceEpoch()) {
        // Rounds up to whole seconds: 1001 ms left are reported as 2 and 1 ms as 1, so 0 is kept
        // for the end of the wait.
        if (OnWait)
            OnWait(int((left + 999) / 1000), why);
        // Tested after OnWait, so that a cancellation made while the receiver handles the report
        // takes effect before the next sleep.
        if (FWaitsCancelled)
            throw NetError(QStringLiteral("The wait for Flickr was cancelled"));
        QThread::msleep(unsigned(std::min(StepMs, left)));
    }
    // The closing 0 tells the receiver that the wait is over and its message can go.
    if (ms > 0 && OnWait)
        OnWait(0, why);
}

// Keeps the difference between the server's clock and this computer's. If the server says 12:00:10
// when the local clock says 12:00:00, the offset is +10000 ms. A reply without a valid date leaves
// the last known offset in place.
void TFlickr::NoteServerClock(const QDateTime &serverDate)
{
    if (!serverDate.isValid())
        return;
    std::lock_guard lock(FSharedMutex);
    FClockOffsetMs = QDateTime::currentDateTimeUtc().msecsTo(serverDate);
    FClockKnown = true;
}

// Applies the stored offset to the local clock. Until a reply has brought a valid date the result
// is an invalid QDateTime, which callers have to test for.
QDateTime TFlickr::ServerNow() const
{
    std::lock_guard lock(FSharedMutex);
    if (!FClockKnown)
        return QDateTime();
    return QDateTime::currentDateTimeUtc().addMSecs(FClockOffsetMs);
}

// Returns a copy made under the lock, so the caller can go through it while further uploads add
// ids.
QSet<QString> TFlickr::UploadedIds() const
{
    std::lock_guard lock(FSharedMutex);
    return FUploadedIds;
}

void TFlickr::NoteUploaded(const QString &photoId)
{
    std::lock_guard lock(FSharedMutex);
    // An upload answered with a ticket has no photo id yet; CheckTickets records the id once the
    // ticket is complete.
    if (!photoId.isEmpty())
        FUploadedIds.insert(photoId);
}

bool TFlickr::LastBodyWentOut() const
{
    return HTTP->bodyWentOut();
}

// Sends one request, with repeats if the server is busy, and returns the body of a reply below
// status 400. Other replies end in an exception: EFlickrError when the body names an OAuth
// problem, NetError with the status otherwise. `repeatable` says whether the request may go out
// again after a 503.
QByteArray TFlickr::Send(const QByteArray &verb, const QString &url, HttpBody body, const QString &contentType,
                         bool repeatable)
{
    // A wait nobody sees (and nobody can cancel) stays short: the refusal
    // is passed on instead.
    const auto mayWait = [this](qint64 ms) { return OnWait || ms <= UnseenWaitLimitMs; };
    HttpClient::Reply reply;
    for (int refusals = 0;; ++refusals) {
        // If the pacing wait is too long to pass unseen, the request goes out at once and Flickr's
        // own reply decides.
        if (const qint64 wait = FPacer.WaitBefore(QDateTime::currentMSecsSinceEpoch()); wait > 0 && mayWait(wait))
            WaitOut(wait, QStringLiteral("Within Flickr's hourly limit"));
        // Repeats are counted too, since each attempt is a request of its own to Flickr.
        FPacer.Count(QDateTime::currentMSecsSinceEpoch());
        reply = HTTP->exchange(verb, url, body, contentType);
        NoteServerClock(reply.serverDate);
        // A 429 means that the request was turned away for its rate, so it may be repeated. A 503
        // can arrive after the work was done, so it counts as busy only for requests that do no
        // harm when they run twice.
        const bool busy = reply.status == 429 || (reply.status == 503 && repeatable);
        const qint64 wait = TFlickrPacer::BusyWaitMs(reply.retryAfter, refusals);
        // `refusals` starts at 0, so at most MaxBusyRetries repeats follow the first attempt. With
        // a limit of 2, the third busy reply leaves the loop and is handled below like other
        // failures.
        if (!busy || refusals >= MaxBusyRetries || !mayWait(wait))
            break;
        WaitOut(wait, reply.status == 429 ? QStringLiteral("Flickr asks to slow down")
                                          : QStringLiteral("Flickr is busy"));
    }
    if (reply.status < 400)
        return reply.body;
    // Only the problem's name is kept: the rest of the body may echo the token.
    const QString problem = QUrlQuery(QString::fromUtf8(reply.body).trimmed())
                                .queryItemValue(QStringLiteral("oauth_problem"), QUrl::FullyDecoded);
    // Accepts only a short name of lower-case letters and underscores, like "token_rejected". An
    // HTML page or an empty body has no such value, does not match and falls through to the
    // NetError with the HTTP status.
    static const QRegularExpression word(QStringLiteral("^[a-z_]{1,40}$"));
    if (word.match(problem).hasMatch()) {
        LastError.Response = QStringLiteral("oauth_problem=") + problem;
        LastError.Code = problem;
        LastError.Message = OAuthProblemText(problem);
        throw EFlickrError(LastError.Code, LastError.Message);
    }
    throw NetError(
        QStringLiteral("The server at %1 answered with HTTP status %2").arg(HttpClient::where(url)).arg(reply.status),
        reply.status);
}

// The protocol parameters are added before signing because the signature covers them; the
// signature comes last and does not cover itself. The verb and address used here must equal those
// passed to Send, or Flickr computes a different signature.
TFlickrParamArray TFlickr::OAuthSigned(const QString &url, const TFlickrParamArray &params, const QString &token,
                                       const QString &tokenSecret) const
{
    TFlickrParamArray all = params;
    all.append(OAuthProtocolParams(ApiKey, token));
    const QString signature = OAuthSignature(OAuthBaseString(QStringLiteral("POST"), url, all), SharedSecret,
                                             tokenSecret);
    all.append({QStringLiteral("oauth_signature"), signature});
    return all;
}

// Sends everything, the method name included, as form fields, so the address is the bare endpoint
// in both the signature and the request. The token pair comes from the caller, not from the
// members, which lets CheckToken try a pair before adopting it.
QString TFlickr::DoOAuthRequest(const QString &method, const TFlickrParamArray &params, TFlickrAuthLevel level,
                                const QString &token, const QString &tokenSecret)
{
    const QString url = FHosts.RestEndpoint();
    TFlickrParamArray all = {{QStringLiteral("method"), method}};
    all.append(params);
    if (IsSigned(level)) {
        CheckPermission(method, level);
        all = OAuthSigned(url, all, token, tokenSecret);
    } else {
        // An unsigned call has no OAuth parameters to identify the application, so the key is sent
        // as a plain field.
        all.append({QStringLiteral("api_key"), ApiKey});
    }
    // A urlencoded body: OAuth signs form parameters, never multipart fields.
    return FlickrAnswer(url, Send("POST", url, HttpBody(OAuthFormBody(all)), FormContentType,
                                  method != MethodCreateSet));
}

// Serves both token steps of OAuth. The answer is form text, so it bypasses FlickrAnswer, which
// would reject it for having no XML envelope. Instead, an answer that lacks the token or its
// secret raises EFlickrError, with a code that RefusesSignIn does not count against the user's
// sign-in.
TFlickrParamArray TFlickr::OAuthTokenRequest(const QString &url, const TFlickrParamArray &params,
                                             const QString &tokenSecret)
{
    // Only the second step has a token to name. In the first step both the token and the secret
    // passed in are empty.
    const QString token = url == FHosts.OAuthAccessToken() ? FRequestToken : QString();
    const QByteArray body = OAuthFormBody(OAuthSigned(url, params, token, tokenSecret));
    const TFlickrParamArray answer = ParseForm(Send("POST", url, HttpBody(body), FormContentType));
    if (ParamValue(answer, QStringLiteral("oauth_token")).isEmpty()
        || ParamValue(answer, QStringLiteral("oauth_token_secret")).isEmpty()) {
        LastError = {QString(), QStringLiteral("parameter_absent"),
                     QStringLiteral("Flickr's answer carried no token.")};
        throw EFlickrError(LastError.Code, LastError.Message);
    }
    return answer;
}

QString TFlickr::OAuthLoginURL(const QString &perms)
{
    // Dropped before the request, so that after a failure OAuthAccessToken finds no token and
    // refuses instead of using one from an earlier attempt.
    FRequestToken.clear();
    FRequestTokenSecret.clear();
    // With "oob" as the callback, Flickr shows the user a code to type in instead of redirecting
    // to an address. That code is the verifier OAuthAccessToken takes.
    const TFlickrParamArray answer =
        OAuthTokenRequest(FHosts.OAuthRequestToken(), {{QStringLiteral("oauth_callback"), QStringLiteral("oob")}},
                          QString());
    FRequestToken = ParamValue(answer, QStringLiteral("oauth_token"));
    FRequestTokenSecret = ParamValue(answer, QStringLiteral("oauth_token_secret"));
    // Kept for OAuthAccessToken, which sets Perms from it.
    FRequestedPerms = perms;
    LoginURL = FHosts.OAuthAuthorize() + QStringLiteral("?oauth_token=") + QueryValue(FRequestToken)
               + QStringLiteral("&perms=") + QueryValue(perms);
    return LoginURL;
}

// Accepts the nine digits with hyphens or spaces anywhere: "123456789" and "123 456 789" both
// become "123-456-789". Other input, such as eight digits or a letter, gives an empty string,
// which the caller treats as a typing error.
QString TFlickr::NormalizeVerifier(const QString &typed)
{
    QString digits = typed;
    digits.remove(u'-').remove(u' ');
    static const QRegularExpression nine(QStringLiteral("^[0-9]{9}$"));
    if (!nine.match(digits).hasMatch())
        return QString();
    return digits.left(3) + u'-' + digits.mid(3, 3) + u'-' + digits.mid(6);
}

QString TFlickr::OAuthAccessToken(const QString &verifier)
{
    // The old authorisation goes first, so an exception further down leaves the object signed out
    // and not with the former user's data.
    ClearAuthorisation();
    const QString code = NormalizeVerifier(verifier);
    // Checked before anything is sent. The request token is kept, so the user can correct the code
    // without opening the login page again.
    if (code.isEmpty()) {
        LastError = {QString(), QStringLiteral("verifier_invalid"),
                     QStringLiteral("The verification code is nine digits, like 123-456-789.")};
        throw EFlickrError(LastError.Code, LastError.Message);
    }
    if (FRequestToken.isEmpty())
        throw std::runtime_error("No Flickr authorisation is in progress");
    const TFlickrParamArray answer =
        OAuthTokenRequest(FHosts.OAuthAccessToken(), {{QStringLiteral("oauth_verifier"), code}}, FRequestTokenSecret);
    Token = ParamValue(answer, QStringLiteral("oauth_token"));
    TokenSecret = ParamValue(answer, QStringLiteral("oauth_token_secret"));
    UserNSID = ParamValue(answer, QStringLiteral("user_nsid"));
    UserName = ParamValue(answer, QStringLiteral("username"));
    FullName = ParamValue(answer, QStringLiteral("fullname"));
    // The access token answer does not repeat the permission; it is the one asked for.
    Perms = FRequestedPerms;
    // A request token can be exchanged once only. It is cleared after success; when the exchange
    // throws, this line is not reached and the token remains for another try.
    FRequestToken.clear();
    FRequestTokenSecret.clear();
    return Token;
}

// First step of signing in: returns the address the user opens to authorise the program. `perms`
// is "read", "write" or "delete". What the step leaves behind, a frob or a request token, is
// needed by GenerateToken, so calling this again in between voids the earlier address.
QString TFlickr::GenerateLoginURL(const QString &perms)
{
    if (FScheme == asOAuth) {
        Frob.clear();
        LoginURL.clear();
        return OAuthLoginURL(perms);
    }
    Frob.clear();
    LoginURL.clear();
    const QString answer = DoRequest(QStringLiteral("flickr.auth.getFrob"), {}, alSigned);
    try {
        // The parser puts the frob into the member Frob, which the address below is built from.
        Auth->GenerateFromXML(answer, LastError);
        // This signature belongs to the login page, which has no method parameter. The names are
        // written in the order Signature would sort them: api_key, frob, perms. A further
        // parameter has to be inserted at its sorted place.
        const QString pageSignature =
            MD5Print(MD5String(SharedSecret + QStringLiteral("api_key") + ApiKey + QStringLiteral("frob") + Frob
                               + QStringLiteral("perms") + perms));
        LoginURL = FHosts.AuthPage() + QStringLiteral("?api_key=") + QueryValue(ApiKey)
                   + QStringLiteral("&perms=") + QueryValue(perms) + QStringLiteral("&frob=") + QueryValue(Frob)
                   + QStringLiteral("&api_sig=") + pageSignature;
    } catch (...) {
        LoginURL.clear();
        throw;
    }
    return LoginURL;
}

// Forgets the token and the user together, so no name or permission outlives its token. The frob
// and the request token belong to a sign-in still under way and are left alone.
void TFlickr::ClearAuthorisation()
{
    Token.clear();
    TokenSecret.clear();
    Perms.clear();
    UserNSID.clear();
    UserName.clear();
    FullName.clear();
}

// Second step of signing in, to be called once the user has authorised the program. OAuth needs
// the code the user typed; the other scheme ignores it and exchanges the frob from
// GenerateLoginURL, which DoRequest adds for this method.
QString TFlickr::GenerateToken(const QString &verifier)
{
    if (FScheme == asOAuth)
        return OAuthAccessToken(verifier);
    const QString answer = DoRequest(MethodGetToken, {}, alSigned);
    try {
        Auth->GenerateFromXML(answer, LastError);
    } catch (...) {
        // Parsing may have stored some of the members before it failed, so all are dropped rather
        // than leaving a half-filled sign-in.
        ClearAuthorisation();
        throw;
    }
    return Token;
}

// Tests a stored token with Flickr and adopts it only if Flickr confirms it with at least the
// permission in `perms`. Returns whether the object is signed in afterwards. An empty token sends
// no request and gives false.
bool TFlickr::CheckToken(const QString &token, const QString &perms, const QString &tokenSecret)
{
    ClearAuthorisation();
    // Set for the request only: with Perms empty, IsSigned would send an alOptionalRead call
    // unsigned. Token is still empty here, so DoRequest adds none itself and the token under test
    // goes as a parameter.
    Perms = perms;
    if (!token.isEmpty()) {
        // OAuth names the token by the signature's own "oauth_token".
        const QString answer =
            FScheme == asOAuth
                ? DoOAuthRequest(QStringLiteral("flickr.auth.oauth.checkToken"), {}, alOptionalRead, token,
                                 tokenSecret)
                : DoRequest(QStringLiteral("flickr.auth.checkToken"), {{QStringLiteral("auth_token"), token}},
                            alOptionalRead);
        Perms.clear();
        try {
            Auth->GenerateFromXML(answer, LastError);
            // The secret is taken from the caller, and only after the parser has stored a token
            // from the answer.
            if (FScheme == asOAuth && !Token.isEmpty())
                TokenSecret = tokenSecret;
        } catch (...) {
            ClearAuthorisation();
            throw;
        }
    }
    const bool wantsWrite = perms == QStringLiteral("write") || perms == QStringLiteral("delete");
    // A stronger permission than asked for is accepted. Asking for "delete" and getting "write" is
    // weaker, and so is asking for "write" and getting "read"; asking for "read" and getting
    // "write" is not.
    const bool weaker = perms != Perms
                        && ((wantsWrite && Perms == QStringLiteral("read"))
                            || (perms == QStringLiteral("delete") && Perms == QStringLiteral("write")));
    if (weaker)
        ClearAuthorisation();
    // Without a token the user has to sign in anew, so the remains of an earlier login are removed
    // as well.
    if (Token.isEmpty()) {
        Frob.clear();
        LoginURL.clear();
    }
    return !Token.isEmpty();
}

// Wraps the answer to an upload or a replacement in a photo object that holds its id. Secrets are
// copied only if the answer has them, so the object otherwise keeps the state its constructor gave
// it.
std::unique_ptr<TFlickrPhoto> TFlickr::PostPhoto(const QString &url, const TFlickrParamArray &fields,
                                                 QIODevice &stream, const QString &fileName)
{
    const TFlickrUploadResult result = PostPhotoAnswer(url, fields, stream, fileName);
    auto photo = std::make_unique<TFlickrPhoto>(this, result.PhotoId);
    // A replaced picture has new secrets: addresses made with the old ones
    // no longer serve it.
    if (!result.Secret.isEmpty())
        photo->FSecret = result.Secret;
    if (!result.OriginalSecret.isEmpty())
        photo->FOriginalSecret = result.OriginalSecret;
    return photo;
}

// Sends the fields and the photo as one multipart body, signed by the scheme in use. The stream is
// read during this call, so it must be open and stay so until the return. The result holds
// whatever the answer named, a photo or a ticket.
TFlickrUploadResult TFlickr::PostPhotoAnswer(const QString &url, const TFlickrParamArray &fields, QIODevice &stream,
                                             const QString &fileName)
{
    TMsMultiPartFormDataStream body;
    if (FScheme == asOAuth) {
        // Every field is signed, the photo part is not.
        for (const TFlickrParam &field : OAuthSigned(url, fields, Token, TokenSecret))
            body.AddFormField(field.Name, field.Value);
    } else {
        // The key and the token are fields here, not parts of the address as in DoRequest, and one
        // list feeds both the signature and the body so that the two cannot differ.
        TFlickrParamArray signedFields = {{QStringLiteral("api_key"), ApiKey}, {QStringLiteral("auth_token"), Token}};
        signedFields.append(fields);
        body.AddFormField(QStringLiteral("api_sig"), Signature(signedFields));
        for (const TFlickrParam &field : signedFields)
            body.AddFormField(field.Name, field.Value);
    }
    body.AddFile(QStringLiteral("photo"), fileName, QString(), stream);
    // A 503 may come after Flickr took the photo: the caller decides.
    const QString answer = Post(url, body, false);
    TFlickrXml check;
    // Looks for Flickr's failure answer first, so that a refusal is not read as an upload result
    // without an id.
    check.GenerateFromXML(answer, LastError);
    const TFlickrUploadResult result = ParseUploadResult(answer);
    // A replacement keeps the id of a photo that was there before, so only the upload address adds
    // to the uploaded ids.
    if (url == FHosts.UploadEndpoint())
        NoteUploaded(result.PhotoId);
    return result;
}

namespace {

// Returns the same file it was given, so callers can open it within an argument list. The caller's
// QFile must outlive the use of the reference.
QFile &OpenForReading(QFile &file)
{
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(QStringLiteral("Could not open %1 for reading: %2")
                                     .arg(file.fileName(), file.errorString())
                                     .toStdString());
    return file;
}

} // namespace

std::unique_ptr<TFlickrPhoto> TFlickr::Upload(const QString &fileName, const QString &title,
                                              const QString &description, const QString &tags,
                                              const QString &isPublic, const QString &isFriend,
                                              const QString &isFamily, const QString &safetyLevel,
                                              const QString &contentType, const QString &hidden)
{
    // The local file stays open until the inner Upload has finished sending. Only the bare name
    // goes along: "/pictures/cat.jpg" is sent as "cat.jpg".
    QFile file(fileName);
    return Upload(OpenForReading(file), QFileInfo(fileName).fileName(), title, description, tags, isPublic,
                  isFriend, isFamily, safetyLevel, contentType, hidden);
}

// Builds the field list in one place, so that the names match Flickr's for each kind of upload.
// The flags and levels are strings and are passed on unchanged.
TFlickrParamArray TFlickr::UploadFields(const QString &title, const QString &description, const QString &tags,
                                        const QString &isPublic, const QString &isFriend, const QString &isFamily,
                                        const QString &safetyLevel, const QString &contentType, const QString &hidden)
{
    return {
        {QStringLiteral("title"), title},              {QStringLiteral("description"), description},
        {QStringLiteral("tags"), tags},                {QStringLiteral("is_friend"), isFriend},
        {QStringLiteral("is_public"), isPublic},       {QStringLiteral("is_family"), isFamily},
        {QStringLiteral("safety_level"), safetyLevel}, {QStringLiteral("content_type"), contentType},
        {QStringLiteral("hidden"), hidden},
    };
}

std::unique_ptr<TFlickrPhoto> TFlickr::Upload(QIODevice &stream, const QString &fileName, const QString &title,
                                              const QString &description, const QString &tags,
                                              const QString &isPublic, const QString &isFriend,
                                              const QString &isFamily, const QString &safetyLevel,
                                              const QString &contentType, const QString &hidden)
{
    return PostPhoto(FHosts.UploadEndpoint(),
                     UploadFields(title, description, tags, isPublic, isFriend, isFamily, safetyLevel, contentType,
                                  hidden),
                     stream, fileName);
}

// Returns as soon as Flickr has taken the file, normally with a ticket instead of a photo id;
// CheckTickets then tells what became of it. "async" joins the fields before posting because the
// signature has to cover it.
TFlickrUploadResult TFlickr::UploadAsync(const QString &fileName, const TFlickrParamArray &fields)
{
    QFile file(fileName);
    TFlickrParamArray all = fields;
    all.append({QStringLiteral("async"), QStringLiteral("1")});
    return PostPhotoAnswer(FHosts.UploadEndpoint(), all, OpenForReading(file), QFileInfo(fileName).fileName());
}

// Like UploadAsync, but puts the new picture in the place of an existing photo, whose id has to be
// among the signed fields.
TFlickrUploadResult TFlickr::ReplaceAsync(const QString &fileName, const QString &photoId)
{
    QFile file(fileName);
    const TFlickrParamArray fields = {{QStringLiteral("photo_id"), photoId},
                                      {QStringLiteral("async"), QStringLiteral("1")}};
    return PostPhotoAnswer(FHosts.ReplaceEndpoint(), fields, OpenForReading(file), QFileInfo(fileName).fileName());
}

// Asks about several tickets in one request, with the ids joined as "12,13". Ids of complete
// tickets are recorded as uploaded; asking again about the same ticket does no harm, because the
// ids are kept in a set.
QList<TFlickrTicket> TFlickr::CheckTickets(const QStringList &ticketIds)
{
    const QString answer = DoRequest(QStringLiteral("flickr.photos.upload.checkTickets"),
                                     {{QStringLiteral("tickets"), ticketIds.join(u',')}}, alOptionalRead);
    TFlickrXml().GenerateFromXML(answer, LastError);
    const QList<TFlickrTicket> tickets = ParseTickets(answer);
    for (const TFlickrTicket &ticket : tickets)
        if (ticket.State == TFlickrTicket::Complete)
            NoteUploaded(ticket.PhotoId);
    return tickets;
}

std::unique_ptr<TFlickrPhoto> TFlickr::Replace(const QString &fileName, const QString &photoId)
{
    QFile file(fileName);
    return Replace(OpenForReading(file), QFileInfo(fileName).fileName(), photoId);
}

std::unique_ptr<TFlickrPhoto> TFlickr::Replace(QIODevice &stream, const QString &fileName, const QString &photoId)
{
    const TFlickrParamArray fields = {{QStringLiteral("photo_id"), photoId}};
    return PostPhoto(FHosts.ReplaceEndpoint(), fields, stream, fileName);
}

// Turns zero and negative numbers into an empty value, so that a caller can leave the page or its
// size open: 500 gives "500", 0 gives "".
QString TFlickr::PageParam(int value)
{
    return value > 0 ? QString::number(value) : QString();
}

std::unique_ptr<TFlickrPrefs> TFlickr::PrefsGet()
{
    return std::make_unique<TFlickrPrefs>(this);
}

bool TFlickr::PeopleGetInfo(TFlickrPeople &person)
{
    const QString answer = DoRequest(QStringLiteral("flickr.people.getInfo"),
                                     {{QStringLiteral("user_id"), person.FNSID}}, alOptionalRead);
    person.GenerateFromXML(answer, LastError);
    return true;
}

// Sends no user id, because Flickr answers for the user whose token signs the request.
bool TFlickr::PeopleGetUploadStatus(TFlickrPeople &person)
{
    const QString answer = DoRequest(QStringLiteral("flickr.people.getUploadStatus"), {}, alOptionalRead);
    person.GenerateFromXML(answer, LastError);
    return true;
}

bool TFlickr::PhotosGetInfo(TFlickrPhoto &photo)
{
    // The mark only means that the secret has not been fetched. Sent as it is, it would reach
    // Flickr as a wrong secret.
    const QString secret = photo.FSecret == NotLoadedMark() ? QString() : photo.FSecret;
    const QString answer = DoRequest(QStringLiteral("flickr.photos.getInfo"),
                                     {{QStringLiteral("photo_id"), photo.FId}, {QStringLiteral("secret"), secret}},
                                     alOptionalRead);
    photo.GenerateFromXML(answer, LastError);
    return true;
}

std::unique_ptr<TFlickrPhotoList> TFlickr::PhotosGetNotInSet(int perPage, int page, const QString &extras)
{
    TFlickrParamArray params{{QStringLiteral("per_page"), PageParam(perPage)},
                             {QStringLiteral("page"), PageParam(page)}};
    if (!extras.isEmpty())
        params.append({QStringLiteral("extras"), extras});
    const QString answer = DoRequest(QStringLiteral("flickr.photos.getNotInSet"), params, alOptionalRead);
    auto list = std::make_unique<TFlickrPhotoList>(this);
    list->GenerateFromXML(answer, LastError);
    return list;
}

bool TFlickr::PhotosGetSizes(TFlickrPhoto &photo)
{
    const QString answer = DoRequest(QStringLiteral("flickr.photos.getSizes"),
                                     {{QStringLiteral("photo_id"), photo.FId}}, alOptionalRead);
    // Made only after the request has succeeded, so a network failure leaves the sizes loaded
    // before. If parsing fails, the partly filled list is removed and FSizes is null.
    photo.FSizes = std::make_unique<TFlickrSizeList>(this);
    try {
        photo.FSizes->GenerateFromXML(answer, LastError);
    } catch (...) {
        photo.FSizes.reset();
        throw;
    }
    return true;
}

bool TFlickr::PhotosSetMeta(const QString &photoId, const QString &title, const QString &description)
{
    const QString answer = DoRequest(QStringLiteral("flickr.photos.setMeta"),
                                     {{QStringLiteral("photo_id"), photoId},
                                      {QStringLiteral("title"), title},
                                      {QStringLiteral("description"), description}},
                                     alOptionalRead);
    // The answer has no data to keep; it is parsed so that a failure reported by Flickr is noticed
    // and not returned as true.
    TFlickrXml().GenerateFromXML(answer, LastError);
    return true;
}

bool TFlickr::PhotosSetTags(const QString &photoId, const QString &tags)
{
    const QString answer = DoRequest(QStringLiteral("flickr.photos.setTags"),
                                     {{QStringLiteral("photo_id"), photoId}, {QStringLiteral("tags"), tags}},
                                     alOptionalRead);
    TFlickrXml().GenerateFromXML(answer, LastError);
    return true;
}

// Uses alDelete, which CheckPermission meets with the "write" permission, so the call throws
// before sending if the user granted only "read".
bool TFlickr::PhotosetsAddPhoto(const QString &photosetId, const QString &photoId)
{
    const QString answer = DoRequest(QStringLiteral("flickr.photosets.addPhoto"),
                                     {{QStringLiteral("photoset_id"), photosetId},
                                      {QStringLiteral("photo_id"), photoId}},
                                     alDelete);
    TFlickrXml().GenerateFromXML(answer, LastError);
    return true;
}

std::unique_ptr<TFlickrPhotoset> TFlickr::PhotosetsCreate(const QString &title, const QString &description,
                                                          const QString &primaryPhotoId)
{
    const QString answer = DoRequest(QStringLiteral("flickr.photosets.create"),
                                     {{QStringLiteral("title"), title},
                                      {QStringLiteral("description"), description},
                                      {QStringLiteral("primary_photo_id"), primaryPhotoId}},
                                     alDelete);
    // The new set starts without an id, which only the answer can supply. The title, description
    // and primary photo are filled in from the arguments before parsing, so they are there even if
    // the answer does not repeat them.
    auto photoset = std::make_unique<TFlickrPhotoset>(this, QString());
    photoset->FTitle = title;
    photoset->FDescription = description;
    photoset->FPrimaryPhotoId = primaryPhotoId;
    photoset->GenerateFromXML(answer, LastError);
    return photoset;
}

bool TFlickr::PhotosetsGetInfo(TFlickrPhotoset &photoset)
{
    const QString answer = DoRequest(QStringLiteral("flickr.photosets.getInfo"),
                                     {{QStringLiteral("photoset_id"), photoset.FId}}, alOptionalRead);
    photoset.GenerateFromXML(answer, LastError);
    return true;
}

// Fetches one page of a set per call; a caller that wants the whole set has to ask for the pages
// one after the other. `extras` names additional photo data and is left out of the request when
// empty.
std::unique_ptr<TFlickrPhotoList> TFlickr::PhotosetsGetPhotos(const QString &photosetId, int perPage, int page,
                                                             const QString &extras)
{
    TFlickrParamArray params{{QStringLiteral("photoset_id"), photosetId},
                             {QStringLiteral("per_page"), PageParam(perPage)},
                             {QStringLiteral("page"), PageParam(page)}};
    if (!extras.isEmpty())
        params.append({QStringLiteral("extras"), extras});
    const QString answer = DoRequest(QStringLiteral("flickr.photosets.getPhotos"), params, alOptionalRead);
    auto list = std::make_unique<TFlickrPhotoList>(this);
    list->GenerateFromXML(answer, LastError);
    return list;
}

std::unique_ptr<TFlickrPhotosetList> TFlickr::PhotosetsGetList(const QString &userNSID)
{
    const QString answer = DoRequest(QStringLiteral("flickr.photosets.getList"),
                                     {{QStringLiteral("user_id"), userNSID}}, alOptionalRead);
    auto list = std::make_unique<TFlickrPhotosetList>(this);
    list->GenerateFromXML(answer, LastError);
    return list;
}

QString TFlickr::UrlsGetUserProfile(const QString &userNSID)
{
    const QString answer = DoRequest(QStringLiteral("flickr.urls.getUserProfile"),
                                     {{QStringLiteral("user_id"), userNSID}}, alOptionalRead);
    TUserUrlAnswer result;
    result.GenerateFromXML(answer, LastError);
    return result.Url;
}
