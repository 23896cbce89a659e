/*
 * Checks the OAuth signing functions against known requests, then runs the TFlickr client against
 * the simulator for sign-in, signed calls, uploads and refusals. The signing, verifier and
 * deployment tests compare plain values, while the later ones read both the client's fields and
 * the simulator's log of what it received. A signed-in client comes about in two ways: through
 * approval and a verifier, or through CheckToken with a stored token and secret. The log is reset
 * before a test, so its last entry belongs to the call just made.
 */
#include <QBuffer>
#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

#include "common/simaccounts.h"
#include "common/simprocess.h"
#include "common/testfiles.h"
#include "common/testmain.h"
#include "flickr/dflickr.h"
#include "flickr/flickrdeployment.h"
#include "flickr/flickrphoto.h"
#include "flickr/flickrphotoset.h"
#include "flickr/oauthsign.h"

// Qt Test pairs a function with the one of the same name ending in _data and runs it once per row,
// with init called before each row. Column names in QFETCH have to match those given to addColumn,
// and the types too.
class TestOAuth : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void signatureVectors_data();
    void signatureVectors();
    void baseStringNormalisation();
    void normalizeVerifier_data();
    void normalizeVerifier();
    void deploymentScheme_data();
    void deploymentScheme();

    void fullSignIn();
    void wrongVerifierRefused();
    void signedCallsAndUpload();
    void tamperedSignatureRefused();
    void revokedTokenIsFlickrError98();
    void frobSchemeIsGone();
    void callsFlickrRefuses_data();
    void callsFlickrRefuses();

private:
    // The default secret is the one the simulator accepts; a different one makes a client whose
    // signatures do not match.
    std::unique_ptr<TFlickr> Client(const QString &secret = Secret);
    // Runs the browser part of a sign-in and returns the verifier.
    QString Authorise(TFlickr &flickr);

    // One process for the whole class. It also supplies the host list for the clients, the
    // approval step and plain HTTP requests.
    TSimProcess Sim;
};

void TestOAuth::initTestCase()
{
    // If the simulator does not start, Qt Test runs none of the tests, so they need no check of
    // their own for it.
    QVERIFY(Sim.Start(QStringLiteral("today.json")));
}

void TestOAuth::init()
{
    // Tests that read the last log entry depend on this: an entry left from an earlier test could
    // otherwise be taken for the current call.
    Sim.Reset();
}

// Gives a new client without a token; the caller owns it. Its requests go to the simulator's
// hosts.
std::unique_ptr<TFlickr> TestOAuth::Client(const QString &secret)
{
    return std::make_unique<TFlickr>(ApiKey, secret, Sim.Hosts, asOAuth);
}

// The login URL carries a request token obtained by this client, so the verifier returned has to
// be traded through the same client afterwards.
QString TestOAuth::Authorise(TFlickr &flickr)
{
    const QString url = flickr.GenerateLoginURL(QStringLiteral("write"));
    return Sim.Approve(url, AnnaNSID);
}

// RFC 5849's request in section 1.2 and the example of OAuth Core 1.0
// (appendix A.5): same request, different nonce, time and version field.
void TestOAuth::signatureVectors_data()
{
    QTest::addColumn<QString>("nonce");
    QTest::addColumn<QString>("timestamp");
    // Tells whether oauth_version takes part in the signature; the two published requests differ
    // in this.
    QTest::addColumn<bool>("withVersion");
    QTest::addColumn<QString>("signature");

    QTest::newRow("RFC 5849 1.2") << QStringLiteral("chapoH") << QStringLiteral("137131202") << false
                                  << QStringLiteral("MdpQcU8iPSUjWoN/UDMsK2sui9I=");
    QTest::newRow("OAuth Core 1.0 A.5") << QStringLiteral("kllo9940pd9333jh") << QStringLiteral("1191242096") << true
                                        << QStringLiteral("tR3+Ty81lMeYAr/Fid0kMTYa/WM=");
}

void TestOAuth::signatureVectors()
{
    QFETCH(QString, nonce);
    QFETCH(QString, timestamp);
    QFETCH(bool, withVersion);
    QFETCH(QString, signature);
    // Listed out of order, since sorting is the base string function's task. The size parameter
    // also stands in the URL's query; it must be signed once only, or the expected signature would
    // not come out.
    TFlickrParamArray params = {
        {QStringLiteral("size"), QStringLiteral("original")},
        {QStringLiteral("file"), QStringLiteral("vacation.jpg")},
        {QStringLiteral("oauth_consumer_key"), QStringLiteral("dpf43f3p2l4k3l03")},
        {QStringLiteral("oauth_token"), QStringLiteral("nnpp935s01sl7vtp")},
        {QStringLiteral("oauth_signature_method"), QStringLiteral("HMAC-SHA1")},
        {QStringLiteral("oauth_timestamp"), timestamp},
        {QStringLiteral("oauth_nonce"), nonce},
    };
    if (withVersion)
        params.append({QStringLiteral("oauth_version"), QStringLiteral("1.0")});
    const QString base =
        OAuthBaseString(QStringLiteral("GET"), QStringLiteral("http://photos.example.net/photos?size=original"), params);
    // Checked before the signature, so that a failure tells a wrong base string from a wrong HMAC.
    // The file parameter comes first although it is listed second.
    QVERIFY2(base.startsWith(QLatin1String("GET&http%3A%2F%2Fphotos.example.net%2Fphotos&file%3Dvacation.jpg%26")),
             qPrintable(base));
    // The consumer secret comes before the token secret, as the HMAC key is the two joined in that
    // order. Swapping them changes the result.
    QCOMPARE(OAuthSignature(base, QStringLiteral("kd94hf93k423kf44"), QStringLiteral("pfkkdhi9sl3r4s00")), signature);
}

// RFC 5849 section 3.4.1.1: encoding, repeated names sorted by value, empty
// values, host case and the default port.
void TestOAuth::baseStringNormalisation()
{
    // Values are given unencoded. They are encoded once as parameters and again as part of the
    // base string: the blank in "r b" becomes %20 and then %2520, and "=%3D" ends as %253D%25253D.
    const TFlickrParamArray params = {
        {QStringLiteral("b5"), QStringLiteral("=%3D")},
        {QStringLiteral("a3"), QStringLiteral("a")},
        {QStringLiteral("c@"), QString()},
        {QStringLiteral("a2"), QStringLiteral("r b")},
        {QStringLiteral("oauth_consumer_key"), QStringLiteral("9djdj82h48djs9d2")},
        {QStringLiteral("oauth_token"), QStringLiteral("kkg2d1bg8f75shh5")},
        {QStringLiteral("oauth_signature_method"), QStringLiteral("HMAC-SHA1")},
        {QStringLiteral("oauth_timestamp"), QStringLiteral("137131201")},
        {QStringLiteral("oauth_nonce"), QStringLiteral("7d8f3e4a")},
        {QStringLiteral("c2"), QString()},
        {QStringLiteral("a3"), QStringLiteral("2 q")},
    };
    // The method is put in capitals, the host in small letters, and port 80, the query and the
    // fragment are dropped. The two a3 entries are ordered by value, "2 q" before "a". Sorting
    // works on encoded names: c@ is c%40 and precedes c2, because the percent sign sorts before 2,
    // while the bare @ would sort after it.
    QCOMPARE(OAuthBaseString(QStringLiteral("post"), QStringLiteral("http://Example.COM:80/request?b5=x#frag"), params),
             QStringLiteral("POST&http%3A%2F%2Fexample.com%2Frequest&a2%3Dr%2520b%26a3%3D2%2520q%26a3%3Da%26b5%3D%253D%25253D"
                            "%26c%2540%3D%26c2%3D%26oauth_consumer_key%3D9djdj82h48djs9d2%26oauth_nonce%3D7d8f3e4a"
                            "%26oauth_signature_method%3DHMAC-SHA1%26oauth_timestamp%3D137131201"
                            "%26oauth_token%3Dkkg2d1bg8f75shh5"));
    // Non-ASCII is encoded as UTF-8; the unreserved marks stay.
    QCOMPARE(OAuthEncode(QStringLiteral("Łódź ~-._*+")), QStringLiteral("%C5%81%C3%B3d%C5%BA%20~-._%2A%2B"));
}

// An accepted entry comes back as three groups of three digits, whatever blanks or hyphens were
// typed; a refused one comes back as an empty string.
void TestOAuth::normalizeVerifier_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("code");
    QTest::newRow("as shown") << QStringLiteral("123-456-789") << QStringLiteral("123-456-789");
    QTest::newRow("digits only") << QStringLiteral("123456789") << QStringLiteral("123-456-789");
    QTest::newRow("blanks around and inside") << QStringLiteral(" 123 456-789 ") << QStringLiteral("123-456-789");
    // One digit short is refused, not padded.
    QTest::newRow("eight digits") << QStringLiteral("12345678") << QString();
    QTest::newRow("letters") << QStringLiteral("12a-456-789") << QString();
    QTest::newRow("empty") << QString() << QString();
}

void TestOAuth::normalizeVerifier()
{
    QFETCH(QString, typed);
    QFETCH(QString, code);
    QCOMPARE(TFlickr::NormalizeVerifier(typed), code);
}

void TestOAuth::deploymentScheme_data()
{
    QTest::addColumn<QString>("line");
    // Holds a whole line of the ini file with its line break, or nothing, so that a row can also
    // leave the setting out.
    QTest::addColumn<int>("scheme");
    // The enum values are cast to int so that they fit the int column without being registered as
    // a type of their own.
    QTest::newRow("not set: OAuth") << QString() << int(asOAuth);
    QTest::newRow("frob") << QStringLiteral("AuthScheme=Frob\n") << int(asFrob);
    QTest::newRow("oauth") << QStringLiteral("AuthScheme=oauth\n") << int(asOAuth);
}

void TestOAuth::deploymentScheme()
{
    QFETCH(QString, line);
    QFETCH(int, scheme);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("deployment.ini"));
    QFile out(file);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(("[Flickr]\nApiKey=" + ApiKey + "\nSharedSecret=" + Secret + "\n" + line).toUtf8());
    // Closing writes out what QFile still holds in its buffer; Load opens the file by name and
    // could otherwise read it incomplete.
    out.close();
    const TFlickrDeployment deployment = TFlickrDeployment::Load(file);
    QCOMPARE(int(deployment.AuthScheme), scheme);
    // Checks the client as well as the loaded value, so a scheme that is read but not passed on is
    // noticed.
    QCOMPARE(int(deployment.CreateClient()->AuthScheme()), scheme);
}

void TestOAuth::fullSignIn()
{
    auto flickr = Client();
    const QString url = flickr->GenerateLoginURL(QStringLiteral("write"));
    // The token in the URL shows that a request token was obtained before the user is sent to the
    // page.
    QVERIFY2(url.startsWith(Sim.Base + QStringLiteral("/services/oauth/authorize?oauth_token=")), qPrintable(url));
    QVERIFY(url.endsWith(QLatin1String("&perms=write")));
    const QString verifier = Sim.Approve(url, AnnaNSID);
    QVERIFY(!verifier.isEmpty());

    // A copy is needed because remove() changes the string it is called on, and verifier is const.
    QString typed = verifier;
    // Types the code without hyphens, as a user may: 123-456-789 is passed as 123456789, and the
    // sign-in must still succeed.
    const QString token = flickr->GenerateToken(typed.remove(u'-'));
    QVERIFY(!token.isEmpty());
    // OAuth signs with a secret that belongs to the token, so the pair has to be kept together;
    // GenerateToken returns the token and leaves the secret in the client.
    QVERIFY(!flickr->TokenSecret.isEmpty());
    QCOMPARE(flickr->UserNSID, AnnaNSID);
    QCOMPARE(flickr->UserName, QStringLiteral("anna.kowalska"));
    QCOMPARE(flickr->FullName, QStringLiteral("Anna Kowalska"));
    QCOMPARE(flickr->Perms, QStringLiteral("write"));

    // A fresh client signs in with the stored pair through the OAuth check.
    const QString secret = flickr->TokenSecret;
    auto later = Client();
    // The new client knows nothing of the sign-in above, so the user id checked next can only come
    // from the service's answer.
    QVERIFY(later->CheckToken(token, QStringLiteral("write"), secret));
    QCOMPARE(later->UserNSID, AnnaNSID);
    QCOMPARE(later->TokenSecret, secret);
    const QJsonArray log = Sim.Log();
    QCOMPARE(log.last()[QStringLiteral("method")].toString(), QStringLiteral("flickr.auth.oauth.checkToken"));
    QCOMPARE(log.last()[QStringLiteral("result")].toString(), QStringLiteral("ok"));
    // The token goes in the signature's own parameter, never as a frob-scheme token.
    QVERIFY(!log.last()[QStringLiteral("params")].toObject().contains(QStringLiteral("auth_token")));
}

void TestOAuth::wrongVerifierRefused()
{
    auto flickr = Client();
    const QString verifier = Authorise(*flickr);
    QVERIFY(!verifier.isEmpty());
    // The code to refuse must differ from the real one, so a second value stands by in case the
    // simulator handed out 111-111-111.
    const QString wrong = verifier == QLatin1String("111-111-111") ? QStringLiteral("222-222-222")
                                                                   : QStringLiteral("111-111-111");
    // Caught by hand because the code and the message are both looked at; if nothing is thrown,
    // QFAIL ends the test.
    try {
        flickr->GenerateToken(wrong);
        QFAIL("a wrong verifier was accepted");
    } catch (const EFlickrError &error) {
        QCOMPARE(error.Code, QStringLiteral("verifier_invalid"));
        QVERIFY(error.Message.contains(QLatin1String("verification code")));
    }
    // A refused trade must leave the client signed out, with no half-finished token.
    QVERIFY(flickr->Token.isEmpty());
    QCOMPARE(Sim.Log().last()[QStringLiteral("status")].toInt(), 401);

    // Not nine digits: refused before anything is sent.
    const int calls = Sim.Log().size();
    QVERIFY_THROWS_EXCEPTION(EFlickrError, flickr->GenerateToken(QStringLiteral("12-34")));
    // An unchanged log size shows that the malformed code was stopped in the client.
    QCOMPARE(Sim.Log().size(), calls);
}

void TestOAuth::signedCallsAndUpload()
{
    auto flickr = Client();
    QVERIFY(flickr->CheckToken(TodayAnnaToken, QStringLiteral("write"), TodayAnnaSecret));
    // Drops the sign-in call from the log but keeps the client signed in, as the token is held in
    // the client.
    Sim.Reset();

    // The accented letter, percent sign, quotes and ampersand are characters that encoding
    // changes, so one encoding step too many or too few would spoil the signature or the text.
    QVERIFY(flickr->PhotosSetMeta(QStringLiteral("6003"), QStringLiteral("Sukiennice o zmierzchu"),
                                  QStringLiteral("Kraków, 100% \"real\" & signed")));
    const QJsonObject call = Sim.Log().last().toObject();
    QCOMPARE(call[QStringLiteral("result")].toString(), QStringLiteral("ok"));
    QCOMPARE(call[QStringLiteral("http_method")].toString(), QStringLiteral("POST"));
    const QJsonObject params = call[QStringLiteral("params")].toObject();
    QVERIFY(params.contains(QStringLiteral("oauth_signature")));
    // api_sig is the signature parameter of the older scheme; a request must not carry it beside
    // the OAuth one.
    QVERIFY(!params.contains(QStringLiteral("api_sig")));
    // The text must arrive exactly as it was passed in, which shows that it was decoded as often
    // as it was encoded.
    QCOMPARE(params[QStringLiteral("description")].toString(), QStringLiteral("Kraków, 100% \"real\" & signed"));

    const auto sets = flickr->PhotosetsGetList(AnnaNSID);
    // The number comes from the account data the simulator was started with and has to follow it
    // if that changes.
    QCOMPARE(sets->Count(), 3);

    const QByteArray jpeg = SmallJpeg(Qt::darkCyan);
    QBuffer photo;
    // setData has no effect on an open QBuffer, so the data is put in before open. The buffer must
    // outlive the upload that reads from it.
    photo.setData(jpeg);
    QVERIFY(photo.open(QIODevice::ReadOnly));
    const auto uploaded = flickr->Upload(photo, QStringLiteral("rynek.jpg"), QStringLiteral("Rynek"),
                                         QStringLiteral("Zdjęcie"), QStringLiteral("krakow"), QStringLiteral("1"),
                                         QString(), QString(), QStringLiteral("1"), QStringLiteral("1"),
                                         QStringLiteral("1"));
    QVERIFY(!uploaded->Id().isEmpty());
    const QJsonObject upload = Sim.Log().last().toObject();
    QCOMPARE(upload[QStringLiteral("kind")].toString(), QStringLiteral("upload"));
    QCOMPARE(upload[QStringLiteral("result")].toString(), QStringLiteral("ok"));
    // Equal sizes show that the picture's bytes were sent whole and without the multipart framing
    // counted in.
    QCOMPARE(upload[QStringLiteral("files")].toArray().first()[QStringLiteral("size")].toInt(), jpeg.size());

    QBuffer replacement;
    // The added bytes make the file differ from the one uploaded before, while its beginning is
    // still the same JPEG.
    replacement.setData(jpeg + QByteArray(16, '\0'));
    QVERIFY(replacement.open(QIODevice::ReadOnly));
    // Uses the id the upload returned, so this step also shows that the id names a photo the
    // service knows.
    QVERIFY(flickr->Replace(replacement, QStringLiteral("rynek.jpg"), uploaded->Id()));
    QCOMPARE(Sim.Log().last()[QStringLiteral("result")].toString(), QStringLiteral("ok"));
}

// A client whose secret differs from the service's: every signature it
// makes is wrong, as a tampered request's would be.
void TestOAuth::tamperedSignatureRefused()
{
    auto flickr = Client(QStringLiteral("0000000000000000"));
    try {
        flickr->CheckToken(TodayAnnaToken, QStringLiteral("write"), TodayAnnaSecret);
        QFAIL("a wrong signature was accepted");
    } catch (const EFlickrError &error) {
        QCOMPARE(error.Code, QStringLiteral("signature_invalid"));
        // The text is the code, an equals sign and the message; code that splits or shows it
        // depends on this form.
        QCOMPARE(QString::fromUtf8(error.what()), QStringLiteral("signature_invalid=") + error.Message);
        // Error texts tend to end up in logs and dialogs, so the token must not appear in them.
        QVERIFY(!QString::fromUtf8(error.what()).contains(TodayAnnaToken));
    }
    // The error is kept in the client too, so it can be read after the exception has been handled.
    QCOMPARE(flickr->LastError.Code, QStringLiteral("signature_invalid"));
    const QJsonObject entry = Sim.Log().last().toObject();
    QCOMPARE(entry[QStringLiteral("status")].toInt(), 401);
    // The simulator shows what it signed, so a mismatch can be read off.
    QVERIFY(entry[QStringLiteral("base_string")].toString().startsWith(
        QStringLiteral("POST&http%3A%2F%2F127.0.0.1%3A")));
}

void TestOAuth::revokedTokenIsFlickrError98()
{
    auto flickr = Client();
    try {
        // The token is one the simulator does not accept, while the application's secret is right,
        // so the refusal concerns the token and not the signature's consumer key.
        flickr->CheckToken(QStringLiteral("72157600000000099-ffffffffffffffff"), QStringLiteral("write"),
                           TodayAnnaSecret);
        QFAIL("a revoked token was accepted");
    } catch (const EFlickrError &error) {
        QCOMPARE(error.Code, QStringLiteral("98"));
    }
    QVERIFY(flickr->Token.isEmpty());
    // This refusal is an API error inside an ordinary answer, hence status 200. A bad signature or
    // verifier is refused at HTTP level with 401, so the client has to look at both.
    QCOMPARE(Sim.Log().last()[QStringLiteral("status")].toInt(), 200);
}

void TestOAuth::frobSchemeIsGone()
{
    // Built directly because Client() is tied to the OAuth scheme; the key and secret are the
    // valid ones, so only the scheme can be the cause.
    TFlickr flickr(ApiKey, Secret, Sim.Hosts, asFrob);
    const QString url = flickr.GenerateLoginURL(QStringLiteral("write"));
    // Fetches the login page as a browser would; the failure shows in the page's text.
    QVERIFY(Sim.Http.request("GET", url).contains("Oops"));
    try {
        // Called without a verifier, which this scheme does not have.
        flickr.GenerateToken();
        QFAIL("a frob was traded for a token");
    } catch (const EFlickrError &error) {
        QCOMPARE(error.Code, QStringLiteral("108"));
    }
}

// These rows are sent as raw requests without TFlickr, so they test the simulator's own refusals
// and not the client.
void TestOAuth::callsFlickrRefuses_data()
{
    QTest::addColumn<QByteArray>("verb");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("code");
    QTest::newRow("login needed, none given")
        << QByteArray("POST") << QStringLiteral("method=flickr.photos.getNotInSet") << QStringLiteral("99");
    // The same kind of call has to be a POST to change something; with GET the verb is refused
    // under its own code.
    QTest::newRow("setter sent as GET")
        << QByteArray("GET") << QStringLiteral("method=flickr.photos.setTags&photo_id=6001&tags=x")
        << QStringLiteral("116");
}

void TestOAuth::callsFlickrRefuses()
{
    QFETCH(QByteArray, verb);
    QFETCH(QString, query);
    QFETCH(QString, code);
    // Carries the API key only, with neither token nor signature.
    const QString url = Sim.Base + QStringLiteral("/services/rest/?api_key=") + ApiKey + u'&' + query;
    // Only the POST has a body and a content type. The method and its parameters stay in the URL
    // for both verbs, and x=1 is mere filler.
    const QByteArray answer = Sim.Http.request(verb, url, verb == "POST" ? QByteArray("x=1") : QByteArray(),
                                               verb == "POST" ? QStringLiteral("application/x-www-form-urlencoded")
                                                              : QString());
    // The closing quote is part of the search, so that 99 would not also match a longer code such
    // as 990. On failure the whole answer is printed.
    QVERIFY2(answer.contains("<err code=\"" + code.toLatin1() + "\""), answer.constData());
}

// A QCoreApplication is enough, as no widget is created here.
OMBRELLE_TEST_MAIN(TestOAuth, QCoreApplication)
#include "tst_oauth.moc"
