// Contract of the Flickr simulator, checked over real sockets with libcurl:
// signature, token and permission checks, both failure formats, faults,
// state changes, images, pages, the request log and its own lifetime.

#include <QBuffer>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QXmlStreamReader>

#include <curl/curl.h>

#include <csignal>
#include <thread>

#include "common/simaccounts.h"
#include "common/testmain.h"

namespace {

// The bytes that separate the parts of a body. multipartBody writes them and multipartType
// announces them, so both have to use this one constant.
const QByteArray boundary = "---------------------------121520261200000000";

using Params = QList<QPair<QString, QString>>;

// The outcome of one request, with the transport result kept apart from the HTTP status. When the
// simulator closes the connection without a reply, curl holds an error and status stays 0, so a
// test can tell a dropped call from one that was answered with an error status.
struct HttpAnswer
{
    CURLcode curl = CURLE_OK;
    long status = 0;
    QByteArray body;
    QByteArray contentType;
    // The raw header lines with their line ends, which is why a test can search for a Retry-After
    // value together with the CR LF behind it.
    QByteArray headers;
};

// Appends the piece that libcurl hands over to the QByteArray behind target; http registers it for
// the body and for the headers. A body may arrive in several calls. libcurl takes a return value
// other than the size it passed as a write error and ends the transfer, so the full product has to
// be returned.
size_t collect(char *data, size_t size, size_t count, void *target)
{
    static_cast<QByteArray *>(target)->append(data, qsizetype(size * count));
    return size * count;
}

// Runs one blocking request on a handle of its own, which lets concurrentRequests call it from two
// threads at once. A failed transfer is reported in the curl field alone: a caller that looks at
// status or body may just see 0 or an empty text.
HttpAnswer http(const QByteArray &verb, const QString &url, const QByteArray &body = {},
                const QByteArray &contentType = {})
{
    HttpAnswer answer;
    CURL *curl = curl_easy_init();
    const QByteArray address = url.toUtf8();
    curl_slist *headers = nullptr;
    if (!contentType.isEmpty())
        headers = curl_slist_append(headers, "Content-Type: " + contentType);
    curl_easy_setopt(curl, CURLOPT_URL, address.constData());
    // Replaces the method word of the request, which is how DELETE is sent; without the POST
    // options below, libcurl treats the request like a GET in other respects.
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, verb.constData());
    // The body goes out for POST alone: json passes one for GET and DELETE as well, and it is
    // dropped here. libcurl keeps only the pointer, so body has to live until the transfer is
    // over. The explicit size is needed for pictures, whose zero bytes would otherwise end the
    // data early.
    if (verb == "POST") {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.constData());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, long(body.size()));
    }
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer.body);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &answer.headers);
    // Ends a stuck transfer after 30 seconds, far above the 3 second delay that concurrentRequests
    // asks for.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    answer.curl = curl_easy_perform(curl);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.status);
    // The text behind this pointer belongs to the handle, so it has to be copied into the answer
    // before curl_easy_cleanup. It stays null when the reply had no Content-Type, which leaves
    // contentType empty.
    char *type = nullptr;
    curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &type);
    answer.contentType = type;
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return answer;
}

// Flickr's signature: the secret, then name+value of every pair by name.
QString signatureOf(Params params)
{
    // The caller's list keeps its order because params is a copy. Names compare by character code:
    // photo_id comes before photoset_id, since the underscore (95) is less than the letter s
    // (115). Two equal names would have no defined order, so names should be unique within one
    // call.
    std::sort(params.begin(), params.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    QByteArray text = Secret.toUtf8();
    // For method=m and api_key=k the hashed text is the secret followed by "api_keykmethodm":
    // nothing separates names from values, and the values go in as UTF-8 without percent encoding.
    // The result is 32 lower-case hex digits.
    for (const auto &[name, value] : params)
        text += name.toUtf8() + value.toUtf8();
    return QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Md5).toHex());
}

// The file of an upload. An empty optional means a body without a file part, while a FilePart
// without data still sends a part with a name and zero bytes. The simulator tells the two apart:
// failureFormats gets code 2 for the first, uploadRefusals code 4 for the second.
struct FilePart
{
    QString fileName;
    QByteArray data;
};

// A body laid out the way the desktop client writes it: the first field
// without a leading CR LF, file parts always with one.
QByteArray multipartBody(const Params &fields, const std::optional<FilePart> &file = std::nullopt)
{
    // With no fields and no file the result is just CR LF and the closing boundary, the body that
    // multipartValuesArriveUnchanged also sends by hand.
    QByteArray body;
    bool first = true;
    for (const auto &[name, value] : fields) {
        body += (first ? QByteArray() : QByteArray("\r\n")) + "--" + boundary
                + "\r\nContent-Disposition: form-data; name=\"" + name.toUtf8() + "\"\r\n\r\n" + value.toUtf8();
        first = false;
    }
    // The Content-Type line of the file part has no value, so the simulator has to judge the file
    // by its bytes. The data is appended unchanged, which lets uploadChangesState compare the
    // stored original with what was sent.
    if (file) {
        body += "\r\n--" + boundary + "\r\nContent-Disposition: form-data; name=\"photo\"; filename=\""
                + file->fileName.toUtf8() + "\"\r\nContent-Type: \r\n\r\n" + file->data;
    }
    return body + "\r\n--" + boundary + "--\r\n";
}

QByteArray multipartType()
{
    return "multipart/form-data; boundary=" + boundary;
}

// Encodes a picture of one colour in memory. Tests that need an accepted upload use it, since the
// simulator refuses bytes that are no picture, and the given width and height can be compared with
// what the simulator reports afterwards.
QByteArray jpegBytes(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(30, 120, 200));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    return bytes;
}

// The parts of a Flickr answer a test looks at.
struct Answer
{
    // Also false for an answer that was cut off, because the reader then ends with an error. The
    // other fields keep what was read up to that point, so a test that cares has to check this one
    // too.
    bool wellFormed = false;
    QString stat;     // rsp stat, or uploader status
    QString code;     // err code, or uploader error
    QString message;  // err msg, or uploader verbose
    QMap<QString, QString> texts; // element name -> the texts of all such elements, joined
    QList<QPair<QString, QXmlStreamAttributes>> tags; // every start tag in document order

    // Finds elements by name at any depth and keeps their document order. Callers often take
    // value(0) of the result, which gives empty attributes when nothing matched, so that the
    // comparison fails instead of the program.
    QList<QXmlStreamAttributes> elements(const QString &name) const
    {
        QList<QXmlStreamAttributes> found;
        for (const auto &[tag, attributes] : tags) {
            if (tag == name)
                found << attributes;
        }
        return found;
    }
    bool has(const QString &name) const { return !elements(name).isEmpty(); }
};

// Reads an answer in one pass and brings both of Flickr's formats into the same three fields,
// stat, code and message, so that most checks need not know which format was used. On success in
// the REST format, code and message stay empty.
Answer parseAnswer(const QByteArray &body)
{
    Answer answer;
    QXmlStreamReader xml(body);
    QString element;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            // The name is not reset at an end tag, so text behind a closing tag would be credited
            // to the element that started last. Skipping whitespace below keeps the line breaks
            // between tags out of the texts.
            element = xml.name().toString();
            answer.tags << qMakePair(element, xml.attributes());
            if (element == QLatin1String("rsp"))
                answer.stat = xml.attributes().value(QLatin1String("stat")).toString();
            if (element == QLatin1String("err")) {
                answer.code = xml.attributes().value(QLatin1String("code")).toString();
                answer.message = xml.attributes().value(QLatin1String("msg")).toString();
            }
        } else if (xml.isCharacters() && !xml.isWhitespace()) {
            // Appending joins the texts of elements with the same name: two titles "Tatry 2008"
            // and "Токио" become "Tatry 2008Токио", which listingsAndUtf8 compares as a whole. An
            // element without text gets no entry here, so contains() is false for an empty
            // description.
            answer.texts[element] += xml.text().toString();
        }
    }
    answer.wellFormed = !xml.hasError();
    // A status element with text marks the uploader format, and its three texts overwrite whatever
    // the REST attributes gave. Success is then "complete", not "ok". A test that has to tell the
    // formats apart looks for rsp or searches the raw body.
    if (answer.texts.contains(QStringLiteral("status"))) {
        answer.stat = answer.texts.value(QStringLiteral("status"));
        answer.code = answer.texts.value(QStringLiteral("error"));
        answer.message = answer.texts.value(QStringLiteral("verbose"));
    }
    return answer;
}

// One simulator process for one test.
class Simulator
{
public:
    // Starts the process and returns once it can be called. Port 0 lets the system choose a free
    // port, so several simulators can run side by side; the simulator prints the port it got as
    // its first line. The extra arguments come last: stopsWhenIdle passes --idle-timeout a second
    // time and relies on the later value being used.
    bool start(const QString &fixture = QStringLiteral(OMBRELLE_TEST_DATA "/flickr/default.json"),
               const QStringList &extra = {})
    {
        m_process.start(QStringLiteral(OMBRELLE_BINARY_DIR "/tools/flickr-sim/flickr-sim"),
                        QStringList{QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--fixture"), fixture,
                                    QStringLiteral("--idle-timeout"), QStringLiteral("120"),
                                    QStringLiteral("--auth-scheme"), QStringLiteral("frob")}
                            + extra);
        if (!m_process.waitForStarted(10000))
            return false;
        // A pipe may deliver the line in pieces, so this waits until a whole line is buffered. The
        // 10 seconds count anew for each piece.
        while (!m_process.canReadLine()) {
            if (!m_process.waitForReadyRead(10000))
                return false;
        }
        // toInt gives 0 for text that is not a number, so a first line other than a port counts as
        // a failed start.
        m_port = m_process.readLine().trimmed().toInt();
        return m_port > 0;
    }

    // Asks the simulator to end and kills it if it has not done so within 5 seconds. The order
    // matters: the request needs a running process, and the last wait collects a killed one before
    // QProcess is destroyed. When start failed before a port was read, the request fails and the
    // kill does the work.
    ~Simulator()
    {
        // Covers a process that never started and one that has already ended by itself, as in
        // stopsWhenIdle.
        if (m_process.state() == QProcess::NotRunning)
            return;
        http("POST", url(QStringLiteral("/__sim/shutdown")), "{}", "application/json");
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }

    QProcess &process() { return m_process; }
    // The port is filled in before the path, so a percent sign followed by digits in the path is
    // not mistaken for a place marker.
    QString url(const QString &path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path); }

    // A REST call as the client makes it: method, key, signature and token in
    // the address, the caller's parameters in the body.
    HttpAnswer call(const QString &method, const Params &params, const QString &token = {}, bool sign = true)
    {
        // The signature covers the address and the body together, but not api_sig itself. A
        // parameter added to the address below has to be added here too, or the signature no
        // longer fits what is sent.
        Params signedSet = {{QStringLiteral("method"), method}, {QStringLiteral("api_key"), ApiKey}};
        if (!token.isEmpty())
            signedSet << qMakePair(QStringLiteral("auth_token"), token);
        QString address = QStringLiteral("/services/rest/?method=%1&api_key=%2").arg(method, ApiKey);
        if (sign)
            address += QStringLiteral("&api_sig=") + signatureOf(signedSet + params);
        if (!token.isEmpty())
            address += QStringLiteral("&auth_token=") + token;
        return http("POST", url(address), multipartBody(params), multipartType());
    }

    // Keeps just the parsed body. The HTTP status and the transport result are dropped, so tests
    // of faults that show in those use call instead.
    Answer rest(const QString &method, const Params &params, const QString &token = {}, bool sign = true)
    {
        return parseAnswer(call(method, params, token, sign).body);
    }

    // Sends an upload, or a replacement when path says so. Unlike in call, key, token and
    // signature travel in the body, and an empty token is still sent and signed as an empty
    // auth_token field.
    HttpAnswer upload(const QString &token, const Params &options, const std::optional<FilePart> &file,
                      const QString &path = QStringLiteral("/services/upload/"))
    {
        Params fields = {{QStringLiteral("api_key"), ApiKey}, {QStringLiteral("auth_token"), token}};
        fields += options;
        // The signature is taken over the fields before api_sig joins them, then goes in front.
        // The file is not part of it: its bytes are sent unsigned.
        const Params body = Params{{QStringLiteral("api_sig"), signatureOf(fields)}} + fields;
        return http("POST", url(path), multipartBody(body, file), multipartType());
    }

    // Talks to the simulator's control addresses under /__sim. An answer that is no JSON object,
    // or no answer, gives an empty object, and the HTTP status is not reported; tests of refused
    // control calls use http directly.
    QJsonObject json(const QByteArray &verb, const QString &path, const QJsonObject &body = {})
    {
        const HttpAnswer answer = http(verb, url(path), QJsonDocument(body).toJson(), "application/json");
        return QJsonDocument::fromJson(answer.body).object();
    }

    // The entries come oldest first, so last() is the latest request. Control calls like this one
    // leave no entry, which tests that address entries from the end depend on.
    QJsonArray log() { return json("GET", QStringLiteral("/__sim/log")).value(QStringLiteral("entries")).toArray(); }
    // Each call fetches a new snapshot, so a value to compare with later has to be read before the
    // step under test.
    QJsonObject state() { return json("GET", QStringLiteral("/__sim/state")); }
    // Arms a fault for the next request that matches its method. Without "times" it strikes once
    // and is gone. A refusal by the simulator goes unnoticed here, so a mistyped kind shows up
    // only as a fault that does not happen.
    void armFault(const QJsonObject &fault) { json("POST", QStringLiteral("/__sim/faults"), fault); }

    // Searches a new state snapshot for the photo. An unknown id gives an empty object, whose
    // fields then read as an empty string, 0 or false; a check against one of those values does
    // not prove that the photo exists.
    QJsonObject photo(const QString &id)
    {
        const QJsonArray photos = state().value(QStringLiteral("photos")).toArray();
        for (const QJsonValue &photo : photos) {
            if (photo[QStringLiteral("id")].toString() == id)
                return photo.toObject();
        }
        return {};
    }

private:
    QProcess m_process;
    int m_port = 0;
};

// Returns the path of the written file, or an empty string when it cannot be opened. The file is
// closed, and so flushed, on return, before a caller starts the simulator with it. It lives as
// long as the caller's dir.
QString writeFixture(const QTemporaryDir &dir, const QByteArray &json)
{
    const QString name = dir.filePath(QStringLiteral("fixture.json"));
    QFile file(name);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(json);
    return name;
}

} // namespace

// Each test function, and each data row of it, starts a Simulator of its own, so photos, faults,
// settings and log entries do not carry over. Ids, titles and secrets in the checks come from the
// fixture that the simulator was started with, so a change to the fixture has to be matched here.
class TestFlickrSim : public QObject
{
    Q_OBJECT

private slots:
    // libcurl wants its global setup done before other threads use it; doing it once here covers
    // the threads of concurrentRequests.
    void initTestCase() { curl_global_init(CURL_GLOBAL_DEFAULT); }
    void cleanupTestCase() { curl_global_cleanup(); }

    void signatureChecks_data();
    void signatureChecks();
    void tokenAndPermission_data();
    void tokenAndPermission();
    void failureFormats();
    void faults_data();
    void faults();
    void answerFault();
    void authorisationHandshake();
    void uploadChangesState();
    void uploadRefusals_data();
    void uploadRefusals();
    void replaceAndSetCalls();
    void asyncUploadTickets();
    void busyAnswersAndHourlyBudget();
    void cutAnswerAfterTheCallRan();
    void todaysFreeAccount();
    void listingsAndUtf8();
    void repeatedPhotosPage();
    void multipartValuesArriveUnchanged();
    void staticImages_data();
    void staticImages();
    void pages();
    void requestLog();
    void concurrentRequests();
    void badFixture_data();
    void badFixture();
    void writesDeploymentSettings();
    void stopsWhenIdle();
    void stopsWhenParentEnds();
};

// How signatureChecks builds api_sig. The data table carries the value as an int, because the enum
// is not registered as a column type.
enum SignMode { NoSignature, Correct, NameOrderReversed, BodyFieldLeftOut, Corrupted };

void TestFlickrSim::signatureChecks_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<Params>("params");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("code");

    // The names are deliberately listed in the wrong order for a signature: signatureOf sorts
    // them, while the NameOrderReversed branch takes them as they stand here.
    const Params add = {{QStringLiteral("photoset_id"), QStringLiteral("7")}, {QStringLiteral("photo_id"), QStringLiteral("12")}};
    const QString getFrob = QStringLiteral("flickr.auth.getFrob");
    const QString echo = QStringLiteral("flickr.test.echo");
    QTest::newRow("public call unsigned") << echo << Params{{QStringLiteral("a"), QStringLiteral("b")}} << int(NoSignature) << ApiKey << QString();
    QTest::newRow("signed call signed") << getFrob << Params{} << int(Correct) << ApiKey << QString();
    // In this table code 97 stands for a signature that was needed and not sent, 96 for one that
    // does not match. An empty code means that the call succeeds.
    QTest::newRow("signed call unsigned") << getFrob << Params{} << int(NoSignature) << ApiKey << QStringLiteral("97");
    QTest::newRow("corrupted signature") << getFrob << Params{} << int(Corrupted) << ApiKey << QStringLiteral("96");
    QTest::newRow("body field left out of signature")
        << echo << Params{{QStringLiteral("title"), QStringLiteral("x")}} << int(BodyFieldLeftOut) << ApiKey << QStringLiteral("96");
    // photo_id sorts before photoset_id; a signature in the other order is wrong.
    QTest::newRow("photo_id before photoset_id")
        << QStringLiteral("flickr.photosets.addPhoto") << add << int(Correct) << ApiKey << QStringLiteral("1");
    // The counterpart of the row before. There the answer is code 1, from the method itself, which
    // shows that the signature was accepted; here the same call stops at the signature with 96.
    QTest::newRow("photoset_id before photo_id")
        << QStringLiteral("flickr.photosets.addPhoto") << add << int(NameOrderReversed) << ApiKey << QStringLiteral("96");
    QTest::newRow("unknown key") << echo << Params{} << int(NoSignature) << QStringLiteral("0000") << QStringLiteral("100");
    QTest::newRow("unknown method") << QStringLiteral("flickr.photos.nothing") << Params{} << int(Correct) << ApiKey
                                    << QStringLiteral("112");
}

// Builds the request by hand instead of using Simulator::call, because it needs wrong signatures
// and a wrong key, which call cannot produce.
void TestFlickrSim::signatureChecks()
{
    QFETCH(QString, method);
    QFETCH(Params, params);
    QFETCH(int, mode);
    QFETCH(QString, key);
    QFETCH(QString, code);
    Simulator sim;
    QVERIFY(sim.start());

    // Adding to a set is a write call, so it carries the write token; the token then belongs to
    // the signed pairs and to the address as well.
    const QString token = method == QLatin1String("flickr.photosets.addPhoto") ? WriteToken : QString();
    Params signedSet = {{QStringLiteral("method"), method}, {QStringLiteral("api_key"), key}};
    if (!token.isEmpty())
        signedSet << qMakePair(QStringLiteral("auth_token"), token);
    QString signature;
    if (mode == Correct || mode == Corrupted) {
        // The corrupted variant changes just the first hex digit: 0 becomes 1, anything else
        // becomes 0. The result has the right length and form but is sure to differ.
        signature = signatureOf(signedSet + params);
        if (mode == Corrupted)
            signature.replace(0, 1, signature.startsWith(u'0') ? QStringLiteral("1") : QStringLiteral("0"));
    } else if (mode == BodyFieldLeftOut) {
        // Leaves the body parameters out, so the simulator must have included them in its own
        // calculation to answer 96.
        signature = signatureOf(signedSet);
    } else if (mode == NameOrderReversed) {
        // api_key, auth_token and method are in their proper order here, and just the last two
        // names are swapped. The text ends in "photoset_id7photo_id12" where the right one ends in
        // "photo_id12photoset_id7".
        QByteArray text = Secret.toUtf8() + "api_key" + key.toUtf8() + "auth_token" + token.toUtf8() + "method"
                          + method.toUtf8();
        for (const auto &[name, value] : params) // photoset_id first, as listed
            text += name.toUtf8() + value.toUtf8();
        signature = QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Md5).toHex());
    }
    QString address = QStringLiteral("/services/rest/?method=%1&api_key=%2").arg(method, key);
    if (!signature.isEmpty())
        address += QStringLiteral("&api_sig=") + signature;
    if (!token.isEmpty())
        address += QStringLiteral("&auth_token=") + token;
    const HttpAnswer reply = http("POST", sim.url(address), multipartBody(params), multipartType());
    // A refused call is still HTTP 200; the failure is told in the body alone.
    QCOMPARE(reply.status, 200L);
    const Answer answer = parseAnswer(reply.body);
    QVERIFY(answer.wellFormed);
    QCOMPARE(answer.stat, code.isEmpty() ? QStringLiteral("ok") : QStringLiteral("fail"));
    // parseAnswer leaves code empty on success, so this line covers the rows that expect no error
    // too.
    QCOMPARE(answer.code, code);
}

void TestFlickrSim::tokenAndPermission_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<Params>("params");
    QTest::addColumn<QString>("token");
    QTest::addColumn<QString>("code");

    // The new title differs from the one in the fixture, so the test can see from the title alone
    // whether the write went through.
    const Params meta = {{QStringLiteral("photo_id"), QStringLiteral("5001")},
                         {QStringLiteral("title"), QStringLiteral("t")},
                         {QStringLiteral("description"), QStringLiteral("d")}};
    const Params create = {{QStringLiteral("title"), QStringLiteral("New")},
                           {QStringLiteral("description"), QString()},
                           {QStringLiteral("primary_photo_id"), QStringLiteral("5006")}};
    const QString notInSet = QStringLiteral("flickr.photos.getNotInSet");
    // An unknown token gives 98, while a known token with too few rights, or none at all, gives
    // 99.
    QTest::newRow("unknown token") << notInSet << Params{} << QStringLiteral("123-abc") << QStringLiteral("98");
    QTest::newRow("read needed, none held") << notInSet << Params{} << QString() << QStringLiteral("99");
    QTest::newRow("read needed, read held") << notInSet << Params{} << ReadToken << QString();
    QTest::newRow("write needed, read held") << QStringLiteral("flickr.photos.setMeta") << meta << ReadToken
                                             << QStringLiteral("99");
    QTest::newRow("write needed, write held") << QStringLiteral("flickr.photos.setMeta") << meta << WriteToken << QString();
    // The permissions build on each other: a token for deleting may write as well.
    QTest::newRow("write needed, delete held") << QStringLiteral("flickr.photosets.create") << create << DeleteToken
                                               << QString();
    // Here the token to be checked is an ordinary parameter in the body, so the token column,
    // which would put one into the address, stays empty.
    QTest::newRow("check unknown token") << QStringLiteral("flickr.auth.checkToken")
                                         << Params{{QStringLiteral("auth_token"), QStringLiteral("72157-nothing")}}
                                         << QString() << QStringLiteral("98");
    // The token is good for writing, but not to another account's photo. The answer is code 1 and
    // not a permission code.
    QTest::newRow("someone else's photo") << QStringLiteral("flickr.photos.setTags")
                                          << Params{{QStringLiteral("photo_id"), QStringLiteral("6001")},
                                                    {QStringLiteral("tags"), QStringLiteral("x")}}
                                          << WriteToken << QStringLiteral("1");
}

// Runs the call with a right signature, so what decides the outcome is the token and the photo.
void TestFlickrSim::tokenAndPermission()
{
    QFETCH(QString, method);
    QFETCH(Params, params);
    QFETCH(QString, token);
    QFETCH(QString, code);
    Simulator sim;
    QVERIFY(sim.start());
    const Answer answer = sim.rest(method, params, token);
    QVERIFY(answer.wellFormed);
    QCOMPARE(answer.code, code);
    if (code == QLatin1String("99"))
        QVERIFY2(answer.message.startsWith(QLatin1String("Insufficient permissions")), qPrintable(answer.message));
    // A refused write leaves the photo as it was.
    if (method == QLatin1String("flickr.photos.setMeta")) {
        // Reads the title through the control address, which needs no token and so works after a
        // refused call too.
        const QString title = sim.photo(QStringLiteral("5001")).value(QStringLiteral("title")).toString();
        QCOMPARE(title, code.isEmpty() ? QStringLiteral("t") : QStringLiteral("Morskie Oko at dawn"));
    }
}

void TestFlickrSim::failureFormats()
{
    Simulator sim;
    QVERIFY(sim.start());
    const Params noOptions;

    // The REST format for REST calls and, by default, for uploads.
    Answer answer = parseAnswer(sim.upload(WriteToken, noOptions, std::nullopt).body);
    // The upload is signed and carries a write token, so the lack of a file is all that is left to
    // refuse.
    QCOMPARE(answer.stat, QStringLiteral("fail"));
    QVERIFY(answer.has(QStringLiteral("rsp")));
    QCOMPARE(answer.code, QStringLiteral("2"));
    QCOMPARE(answer.message, QStringLiteral("No photo specified"));

    // The older uploader format, failure and success.
    sim.json("POST", QStringLiteral("/__sim/settings"), {{QStringLiteral("upload_format"), QStringLiteral("uploader")}});
    // The setting stays in force for the rest of this simulator's life, so both uploads from here
    // on are answered in the uploader format.
    HttpAnswer reply = sim.upload(WriteToken, noOptions, std::nullopt);
    QVERIFY(!reply.body.contains("<rsp"));
    answer = parseAnswer(reply.body);
    QCOMPARE(answer.stat, QStringLiteral("fail"));
    QCOMPARE(answer.code, QStringLiteral("2"));
    QCOMPARE(answer.message, QStringLiteral("No photo specified"));
    // parseAnswer maps both formats to the same fields, so the raw body is searched to prove which
    // one was sent.
    QVERIFY(reply.body.contains("<status>fail</status>"));

    answer = parseAnswer(sim.upload(WriteToken, noOptions, FilePart{QStringLiteral("a.jpg"), jpegBytes(40, 30)}).body);
    // The uploader format reports success as "complete", where the REST format says "ok".
    QCOMPARE(answer.stat, QStringLiteral("complete"));
    QVERIFY(!answer.texts.value(QStringLiteral("photoid")).isEmpty());

    // An injected Flickr error in either format on a REST method.
    sim.armFault({{QStringLiteral("method"), QStringLiteral("flickr.test.echo")},
                  {QStringLiteral("kind"), QStringLiteral("error")},
                  {QStringLiteral("code"), 6},
                  {QStringLiteral("msg"), QStringLiteral("User exceeded upload limit")},
                  {QStringLiteral("format"), QStringLiteral("uploader")}});
    // The upload_format setting concerns uploads; for this REST call it is the format named in the
    // fault that decides. The echo method needs no signature.
    reply = sim.call(QStringLiteral("flickr.test.echo"), {}, {}, false);
    QVERIFY(reply.body.contains("<status>fail</status>"));
    QVERIFY(reply.body.contains("<error>6</error>"));
    QVERIFY(reply.body.contains("<verbose>User exceeded upload limit</verbose>"));
}

void TestFlickrSim::faults_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("delay") << QStringLiteral("delay");
    QTest::newRow("http500") << QStringLiteral("http500");
    QTest::newRow("drop") << QStringLiteral("drop");
    QTest::newRow("malformed") << QStringLiteral("malformed");
    QTest::newRow("error") << QStringLiteral("error");
}

// Arms one fault and makes three calls: one to another method, one that is hit, and one more that
// must be normal again. The checks differ by kind, because some faults show in the transport, some
// in the status and some in the body.
void TestFlickrSim::faults()
{
    QFETCH(QString, kind);
    Simulator sim;
    QVERIFY(sim.start());
    const QString method = QStringLiteral("flickr.photos.getInfo");
    const Params params = {{QStringLiteral("photo_id"), QStringLiteral("5001")}, {QStringLiteral("secret"), QString()}};
    // The 50 ms are the length of the delay and are sent along with the other kinds too, which
    // keeps the rows alike.
    sim.armFault({{QStringLiteral("method"), method}, {QStringLiteral("kind"), kind}, {QStringLiteral("ms"), 50}});

    // Another method is not touched by the fault.
    QCOMPARE(sim.rest(QStringLiteral("flickr.test.echo"), {}, {}, false).stat, QStringLiteral("ok"));

    const HttpAnswer hit = sim.call(method, params, {}, false);
    const Answer answer = parseAnswer(hit.body);
    if (kind == QLatin1String("delay")) {
        QCOMPARE(answer.stat, QStringLiteral("ok"));
    } else if (kind == QLatin1String("http500")) {
        // For this kind and for a dropped connection the body is not looked at: the failure lies
        // in the status or in the transport.
        QCOMPARE(hit.status, 500L);
    } else if (kind == QLatin1String("drop")) {
        // libcurl reports this when the connection closes before a single byte of the reply came.
        QCOMPARE(hit.curl, CURLE_GOT_NOTHING);
    } else if (kind == QLatin1String("malformed")) {
        // Status and beginning look right, so a client notices the damage only when it parses the
        // body to its end.
        QCOMPARE(hit.status, 200L);
        QVERIFY(!answer.wellFormed);
        QVERIFY(hit.body.startsWith("<?xml"));
    } else {
        // The fault was armed without a code, and 105 is what the simulator then uses.
        QCOMPARE(answer.stat, QStringLiteral("fail"));
        QCOMPARE(answer.code, QStringLiteral("105"));
    }

    // One hit by default: the next call is answered normally.
    const Answer next = sim.rest(method, params, {}, false);
    QCOMPARE(next.stat, QStringLiteral("ok"));
    QCOMPARE(next.texts.value(QStringLiteral("title")), QStringLiteral("Morskie Oko at dawn"));
    const QJsonArray log = sim.log();
    // Three calls are logged by now, the echo, the hit and the normal one, so the second last is
    // entry 1 of 0 to 2. The fault is noted in the entry that it struck and absent from the next.
    QCOMPARE(log.at(log.size() - 2)[QStringLiteral("fault")].toString(), kind);
    QVERIFY(!log.last().toObject().contains(QStringLiteral("fault")));
}

void TestFlickrSim::answerFault()
{
    Simulator sim;
    QVERIFY(sim.start());
    // Taken before the upload, to show later that the faked success stored nothing.
    const qsizetype photosBefore = sim.state()[QStringLiteral("photos")].toArray().size();

    // The chosen body as it stands, with the default status and type, and the upload not run.
    const QString body = QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<rsp stat=\"ok\">Łódź</rsp>\n");
    // The body holds letters outside ASCII, so the comparison further down also shows that it is
    // sent as UTF-8.
    sim.armFault({{QStringLiteral("method"), QStringLiteral("upload")}, {QStringLiteral("kind"), QStringLiteral("answer")},
                  {QStringLiteral("body"), body}});
    const HttpAnswer reply = sim.upload(WriteToken, {}, FilePart{QStringLiteral("a.jpg"), jpegBytes(40, 30)});
    QCOMPARE(reply.status, 200L);
    QCOMPARE(reply.contentType, QByteArray("text/xml; charset=utf-8"));
    QCOMPARE(reply.body, body.toUtf8());
    // The client was told "ok", yet the number of photos is the same: this fault stands in for the
    // call and does not run it. The cut fault in cutAnswerAfterTheCallRan does the opposite.
    QCOMPARE(sim.state()[QStringLiteral("photos")].toArray().size(), photosBefore);
    const QJsonObject entry = sim.log().last().toObject();
    QCOMPARE(entry[QStringLiteral("fault")].toString(), QStringLiteral("answer"));
    QCOMPARE(entry[QStringLiteral("status")].toInt(), 200);
    // The request was still read in full, as the log knows the name of the file.
    QCOMPARE(entry[QStringLiteral("files")][0][QStringLiteral("filename")].toString(), QStringLiteral("a.jpg"));

    // Status and type as given, once.
    sim.armFault({{QStringLiteral("method"), QStringLiteral("flickr.test.echo")},
                  {QStringLiteral("kind"), QStringLiteral("answer")}, {QStringLiteral("body"), QStringLiteral("busy")},
                  {QStringLiteral("status"), 503}, {QStringLiteral("content_type"), QStringLiteral("text/plain")}});
    const HttpAnswer busy = sim.call(QStringLiteral("flickr.test.echo"), {}, {}, false);
    QCOMPARE(busy.status, 503L);
    QCOMPARE(busy.contentType, QByteArray("text/plain"));
    QCOMPARE(busy.body, QByteArray("busy"));
    // The fault was used up by the call before, so the method answers for itself again.
    QCOMPARE(sim.rest(QStringLiteral("flickr.test.echo"), {}, {}, false).stat, QStringLiteral("ok"));

    // No body, or a status that is none, is refused.
    for (const QByteArray &bad : {QByteArray(R"({"method": "upload", "kind": "answer"})"),
                                  QByteArray(R"({"method": "upload", "kind": "answer", "body": "", "status": 42})")}) {
        // Posted through http, since armFault would hide the status that matters here.
        const HttpAnswer refused = http("POST", sim.url(QStringLiteral("/__sim/faults")), bad, "application/json");
        QCOMPARE(refused.status, 400L);
        QVERIFY(QJsonDocument::fromJson(refused.body).object().contains(QStringLiteral("error")));
    }
    // The list is empty for two reasons at once: the faults that struck are gone, and the refused
    // ones were not added.
    QVERIFY(sim.json("GET", QStringLiteral("/__sim/faults"))[QStringLiteral("faults")].toArray().isEmpty());
}

// Walks through the whole handshake in the order a client needs: get a frob, open the page,
// approve it, exchange the frob for a token, check the token. In between it tries the steps that
// have to fail at that point.
void TestFlickrSim::authorisationHandshake()
{
    Simulator sim;
    QVERIFY(sim.start());
    const QString frob = sim.rest(QStringLiteral("flickr.auth.getFrob"), {}).texts.value(QStringLiteral("frob"));
    QVERIFY(!frob.isEmpty());

    // The same recipe as signatureOf, written out: the secret, then api_key, frob and perms in
    // alphabetical order, each followed by its value.
    const QString pageSig = QString::fromLatin1(
        QCryptographicHash::hash((Secret + QStringLiteral("api_key") + ApiKey + QStringLiteral("frob") + frob
                                  + QStringLiteral("perms") + QStringLiteral("write"))
                                     .toUtf8(),
                                 QCryptographicHash::Md5)
            .toHex());
    // Ends in an open api_sig, so that the right signature and a wrong one can be appended to the
    // same address. The order of parameters in the address does not matter to the signature.
    const QString page = QStringLiteral("/services/auth/?api_key=%1&perms=write&frob=%2&api_sig=").arg(ApiKey, frob);
    HttpAnswer reply = http("GET", sim.url(page + pageSig));
    QCOMPARE(reply.status, 200L);
    QVERIFY(reply.body.contains(frob.toUtf8()));
    QVERIFY(reply.body.contains("anna.kowalska"));
    // The page refuses a wrong signature with a plain HTTP 400, unlike a REST call, which answers
    // 200 with an error in the body.
    QCOMPARE(http("GET", sim.url(page + QStringLiteral("0123"))).status, 400L);

    // Not approved yet.
    const Params withFrob = {{QStringLiteral("frob"), frob}};
    QCOMPARE(sim.rest(QStringLiteral("flickr.auth.getToken"), withFrob).code, QStringLiteral("108"));

    // Approves the frob as the form on the page would, for a different account from the one the
    // tests mostly use. The checks below can then tell that the token belongs to the chosen user.
    reply = http("POST", sim.url(QStringLiteral("/services/auth/")),
                 "frob=" + frob.toUtf8() + "&perms=write&user=bruno_m", "application/x-www-form-urlencoded");
    QCOMPARE(reply.status, 200L);

    const Answer token = sim.rest(QStringLiteral("flickr.auth.getToken"), withFrob);
    QCOMPARE(token.stat, QStringLiteral("ok"));
    QCOMPARE(token.texts.value(QStringLiteral("perms")), QStringLiteral("write"));
    // value(0) gives empty attributes if there is no user element, and the comparisons then fail
    // cleanly.
    const QXmlStreamAttributes user = token.elements(QStringLiteral("user")).value(0);
    QCOMPARE(user.value(QLatin1String("nsid")).toString(), QStringLiteral("48213370014@N01"));
    QCOMPARE(user.value(QLatin1String("fullname")).toString(), QStringLiteral("Bruno Martins"));
    const QString issued = token.texts.value(QStringLiteral("token"));
    // Exchanging the same frob again returns the same token and not a second one.
    QCOMPARE(sim.rest(QStringLiteral("flickr.auth.getToken"), withFrob).texts.value(QStringLiteral("token")), issued);

    // The new token works and is checked like any other.
    const Answer check = sim.rest(QStringLiteral("flickr.auth.checkToken"), {{QStringLiteral("auth_token"), issued}});
    QCOMPARE(check.stat, QStringLiteral("ok"));
    QCOMPARE(check.texts.value(QStringLiteral("token")), issued);
    // The same call with sign set to false: a valid token does not replace the signature.
    QCOMPARE(sim.rest(QStringLiteral("flickr.auth.checkToken"), {{QStringLiteral("auth_token"), issued}}, {}, false).code,
             QStringLiteral("97"));

    // An exchanged frob cannot be approved again.
    reply = http("POST", sim.url(QStringLiteral("/services/auth/")),
                 "frob=" + frob.toUtf8() + "&perms=delete&user=anna.kowalska", "application/x-www-form-urlencoded");
    // The attempt asks for wider rights and another account, so a success would have changed what
    // the issued token stands for.
    QCOMPARE(reply.status, 400L);
}

// Uploads one photo with its options set and follows it through the state, the listing, the sizes
// and the download of its original, then uploads another without options to see the account's
// defaults.
void TestFlickrSim::uploadChangesState()
{
    Simulator sim;
    QVERIFY(sim.start());
    const QByteArray jpeg = jpegBytes(320, 200);
    const Params options = {{QStringLiteral("title"), QStringLiteral("Zürich – Цюрих")},
                            {QStringLiteral("description"), QStringLiteral("line one\nline two")},
                            {QStringLiteral("tags"), QStringLiteral("lake \"old town\" 湖")},
                            {QStringLiteral("is_friend"), QStringLiteral("1")},
                            {QStringLiteral("is_public"), QStringLiteral("0")},
                            {QStringLiteral("is_family"), QStringLiteral("0")},
                            {QStringLiteral("safety_level"), QStringLiteral("2")},
                            {QStringLiteral("content_type"), QStringLiteral("3")},
                            {QStringLiteral("hidden"), QStringLiteral("2")}};
    // The first user of the state is the one the write token belongs to, as the growth checked
    // below shows.
    const qint64 usedBefore = sim.state()[QStringLiteral("users")][0][QStringLiteral("bandwidth_usedkb")].toInteger();
    const Answer answer = parseAnswer(sim.upload(WriteToken, options, FilePart{QStringLiteral("zurich.jpg"), jpeg}).body);
    QCOMPARE(answer.stat, QStringLiteral("ok"));
    const QString id = answer.texts.value(QStringLiteral("photoid"));
    QVERIFY(!id.isEmpty());

    const QJsonObject photo = sim.photo(id);
    QCOMPARE(photo[QStringLiteral("title")].toString(), QStringLiteral("Zürich – Цюрих"));
    QCOMPARE(photo[QStringLiteral("description")].toString(), QStringLiteral("line one\nline two"));
    // Spaces separate tags and quotes hold words together, so the text sent gives three tags, with
    // "old town" as one.
    QCOMPARE(photo[QStringLiteral("tags")].toArray(),
             QJsonArray({QStringLiteral("lake"), QStringLiteral("old town"), QStringLiteral("湖")}));
    QCOMPARE(photo[QStringLiteral("ispublic")].toBool(), false);
    QCOMPARE(photo[QStringLiteral("isfriend")].toBool(), true);
    QCOMPARE(photo[QStringLiteral("safety_level")].toInt(), 2);
    QCOMPARE(photo[QStringLiteral("content_type")].toInt(), 3);
    QCOMPARE(photo[QStringLiteral("hidden")].toInt(), 2);
    // The state holds a checksum of the uploaded bytes, so this shows that the file passed through
    // the multipart body unharmed.
    QCOMPARE(photo[QStringLiteral("uploaded_md5")].toString(),
             QString::fromLatin1(QCryptographicHash::hash(jpeg, QCryptographicHash::Md5).toHex()));
    const qint64 usedAfter = sim.state()[QStringLiteral("users")][0][QStringLiteral("bandwidth_usedkb")].toInteger();
    // Bandwidth is counted in whole KB, rounded up: 1024 bytes count as 1, 1025 as 2.
    QCOMPARE(usedAfter - usedBefore, (jpeg.size() + 1023) / 1024);

    // The new photo is in no set, reports its size, and its original is the uploaded file.
    const Answer listing = sim.rest(QStringLiteral("flickr.photos.getNotInSet"), {}, ReadToken);
    bool listed = false;
    for (const QXmlStreamAttributes &entry : listing.elements(QStringLiteral("photo")))
        listed = listed || entry.value(QLatin1String("id")) == id;
    QVERIFY(listed);
    const Answer sizes = sim.rest(QStringLiteral("flickr.photos.getSizes"), {{QStringLiteral("photo_id"), id}}, ReadToken);
    // Stays empty if no size is labelled Original; width and height then read as 0 and the
    // comparisons fail.
    QXmlStreamAttributes original;
    for (const QXmlStreamAttributes &size : sizes.elements(QStringLiteral("size"))) {
        if (size.value(QLatin1String("label")) == QLatin1String("Original"))
            original = size;
    }
    QCOMPARE(original.value(QLatin1String("width")).toInt(), 320);
    QCOMPARE(original.value(QLatin1String("height")).toInt(), 200);
    // Fetches the address exactly as the simulator reported it, so the address itself is tested
    // along with the bytes.
    QCOMPARE(http("GET", original.value(QLatin1String("source")).toString()).body, jpeg);

    // Missing options take the account's defaults (Bruno: private, safety 2, content 2, hidden 2).
    const QString brunoToken = QStringLiteral("72157600000000004-d4e5f60718293a4b");
    // The token belongs to the second account, whose defaults differ. The file name has two dots
    // on purpose: only the last ending is cut off, so cat.photo.jpg becomes the title cat.photo.
    const Answer bruno = parseAnswer(sim.upload(brunoToken, {}, FilePart{QStringLiteral("cat.photo.jpg"), jpegBytes(20, 20)}).body);
    const QJsonObject defaults = sim.photo(bruno.texts.value(QStringLiteral("photoid")));
    QCOMPARE(defaults[QStringLiteral("title")].toString(), QStringLiteral("cat.photo"));
    QCOMPARE(defaults[QStringLiteral("ispublic")].toBool(), false);
    QCOMPARE(defaults[QStringLiteral("isfriend")].toBool(), false);
    QCOMPARE(defaults[QStringLiteral("safety_level")].toInt(), 2);
    QCOMPARE(defaults[QStringLiteral("hidden")].toInt(), 2);
}

void TestFlickrSim::uploadRefusals_data()
{
    QTest::addColumn<QString>("token");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("code");
    // This token exists just in the fixture that uploadRefusals writes; the name has to match the
    // one given there.
    const QString tight = QStringLiteral("tight-token");
    // The picture itself is good in this row and the next, so the token is the reason for the
    // refusal.
    QTest::newRow("read token") << ReadToken << jpegBytes(10, 10) << QStringLiteral("99");
    QTest::newRow("no token") << QString() << jpegBytes(10, 10) << QStringLiteral("99");
    QTest::newRow("empty file") << tight << QByteArray() << QStringLiteral("4");
    QTest::newRow("not a picture") << tight << QByteArray("%PDF-1.4 not a photo") << QStringLiteral("5");
    // The account has 10 - 8 = 2 KB left. 3000 bytes are more than these 2048 but fewer than the
    // 8192 allowed for one file. The data is no picture either, yet code 6 and not 5 is expected,
    // so the limit has to be checked before the content.
    QTest::newRow("over the monthly bandwidth") << tight << QByteArray(3000, 'x') << QStringLiteral("6");
    // 9000 bytes break both limits, the 8192 for one file and the 2048 left for the month. Code 8
    // shows that the file size is checked first.
    QTest::newRow("over the file size limit") << tight << QByteArray(9000, 'x') << QStringLiteral("8");
}

void TestFlickrSim::uploadRefusals()
{
    QFETCH(QString, token);
    QFETCH(QByteArray, data);
    QFETCH(QString, code);
    QTemporaryDir dir;
    // The default fixture's accounts plus one with 2 KB of bandwidth left and 8 KB files at most.
    QFile base(QStringLiteral(OMBRELLE_TEST_DATA "/flickr/default.json"));
    QVERIFY(base.open(QIODevice::ReadOnly));
    QJsonObject fixture = QJsonDocument::fromJson(base.readAll()).object();
    QJsonArray users = fixture[QStringLiteral("users")].toArray();
    // Added at the end, so the accounts of the default fixture keep their places and the rows with
    // the usual tokens still work.
    users.append(QJsonObject{{QStringLiteral("nsid"), QStringLiteral("1@N01")},
                             {QStringLiteral("bandwidth"), QJsonObject{{QStringLiteral("maxkb"), 10}, {QStringLiteral("usedkb"), 8}}},
                             {QStringLiteral("filesize_maxkb"), 8},
                             {QStringLiteral("tokens"), QJsonArray{QJsonObject{{QStringLiteral("token"), QStringLiteral("tight-token")},
                                                                               {QStringLiteral("perms"), QStringLiteral("write")}}}}});
    fixture[QStringLiteral("users")] = users;
    Simulator sim;
    QVERIFY(sim.start(writeFixture(dir, QJsonDocument(fixture).toJson())));
    const int photosBefore = sim.state()[QStringLiteral("photos")].toArray().size();

    const Answer answer = parseAnswer(sim.upload(token, {}, FilePart{QStringLiteral("x.jpg"), data}).body);
    QCOMPARE(answer.stat, QStringLiteral("fail"));
    QCOMPARE(answer.code, code);
    // Whatever the reason for the refusal, no photo may have been stored.
    QCOMPARE(sim.state()[QStringLiteral("photos")].toArray().size(), photosBefore);
}

// async=1 answers with a ticket at once; the photo is stored when the
// ticket completes, and a failed ticket stores nothing.
void TestFlickrSim::asyncUploadTickets()
{
    Simulator sim;
    QVERIFY(sim.start());
    // 400 ms leave time for the second upload and the first look at the tickets while the first
    // ticket is still open, and keep the test short.
    sim.json("POST", QStringLiteral("/__sim/settings"), {{QStringLiteral("ticket_ms"), 400}});
    const int photosBefore = sim.state()[QStringLiteral("photos")].toArray().size();
    const Params async = {{QStringLiteral("title"), QStringLiteral("Queued")}, {QStringLiteral("async"), QStringLiteral("1")}};
    const Answer sent = parseAnswer(sim.upload(WriteToken, async, FilePart{QStringLiteral("q.jpg"), jpegBytes(30, 20)}).body);
    const QString ticket = sent.texts.value(QStringLiteral("ticketid"));
    QVERIFY(!ticket.isEmpty());
    // Before the ticket completes there is no photo, so the answer must not name one.
    QVERIFY(!sent.texts.contains(QStringLiteral("photoid")));
    sim.armFault({{QStringLiteral("method"), QStringLiteral("upload")}, {QStringLiteral("kind"), QStringLiteral("ticketfail")}});
    // The fault does not touch the answer to this upload, which gives a ticket like the first one;
    // it shows later, when the ticket ends in failure.
    const QString failing = parseAnswer(sim.upload(WriteToken, async, FilePart{QStringLiteral("f.jpg"), jpegBytes(30, 20)}).body)
                                .texts.value(QStringLiteral("ticketid"));
    QVERIFY(!failing.isEmpty());

    // Asks for three tickets in one call: the good one, the one that will fail, and 999, which was
    // never handed out. The answers come back in that order, so the index tells which ticket is
    // meant.
    const auto check = [&] {
        return sim.rest(QStringLiteral("flickr.photos.upload.checkTickets"),
                        {{QStringLiteral("tickets"), ticket + u',' + failing + QStringLiteral(",999")}}, {}, false)
            .elements(QStringLiteral("ticket"));
    };
    QList<QXmlStreamAttributes> tickets = check();
    QCOMPARE(tickets.size(), 3);
    // A ticket's complete value is 0 while it waits, 1 when the photo is stored and 2 when it
    // failed. An unknown ticket is marked invalid instead.
    QCOMPARE(tickets.at(0).value(QLatin1String("complete")).toString(), QStringLiteral("0"));
    QCOMPARE(tickets.at(2).value(QLatin1String("invalid")).toString(), QStringLiteral("1"));
    QCOMPARE(sim.state()[QStringLiteral("photos")].toArray().size(), photosBefore);

    // 600 ms is longer than the 400 ms a ticket takes, so both tickets have ended by the second
    // look.
    QTest::qWait(600);
    tickets = check();
    QCOMPARE(tickets.at(0).value(QLatin1String("complete")).toString(), QStringLiteral("1"));
    const QString id = tickets.at(0).value(QLatin1String("photoid")).toString();
    QCOMPARE(sim.photo(id)[QStringLiteral("title")].toString(), QStringLiteral("Queued"));
    QCOMPARE(tickets.at(1).value(QLatin1String("complete")).toString(), QStringLiteral("2"));
    // Two uploads were sent and one photo was added: the failed ticket left nothing behind.
    QCOMPARE(sim.state()[QStringLiteral("photos")].toArray().size(), photosBefore + 1);
}

// 429 and 503 come as HTML pages, with Retry-After when the fault gives
// one; past the hourly budget every call is refused and nothing runs.
void TestFlickrSim::busyAnswersAndHourlyBudget()
{
    Simulator sim;
    QVERIFY(sim.start());
    const QString echo = QStringLiteral("flickr.test.echo");
    sim.armFault({{QStringLiteral("method"), echo}, {QStringLiteral("kind"), QStringLiteral("http429")},
                  {QStringLiteral("retry_after"), 7}});
    HttpAnswer answer = sim.call(echo, {}, {}, false);
    QCOMPARE(answer.status, 429L);
    QVERIFY(answer.contentType.startsWith("text/html"));
    // The CR LF belongs to the search text, so a value such as 70 would not pass for 7.
    QVERIFY2(answer.headers.contains("Retry-After: 7\r\n"), answer.headers);
    sim.armFault({{QStringLiteral("method"), echo}, {QStringLiteral("kind"), QStringLiteral("http503")}});
    answer = sim.call(echo, {}, {}, false);
    QCOMPARE(answer.status, 503L);
    // Neither this fault nor, so far, the settings name a waiting time.
    QVERIFY(!answer.headers.contains("Retry-After"));
    // Every answer tells the server's time, as a web server's does.
    QVERIFY(answer.headers.contains("Date: "));

    sim.json("POST", QStringLiteral("/__sim/settings"),
             {{QStringLiteral("calls_per_hour"), 3}, {QStringLiteral("retry_after"), 5}});
    // Clears the counters after the two calls above, before the budget of three is used up.
    sim.json("DELETE", QStringLiteral("/__sim/stats"));
    // Reads how many calls still count and tops them up to three, so the test holds whether or not
    // the reset also cleared the hour. With 0 counted the loop makes three calls, with 2 it makes
    // one.
    const int before = sim.json("GET", QStringLiteral("/__sim/stats"))[QStringLiteral("calls_last_hour")].toInt();
    for (int i = before; i < 3; ++i)
        QCOMPARE(sim.call(echo, {}, {}, false).status, 200L);
    const int photosBefore = sim.state()[QStringLiteral("photos")].toArray().size();
    // The first call over the budget. It is an upload, so the unchanged number of photos proves
    // that the refused call did not run.
    answer = sim.upload(WriteToken, {}, FilePart{QStringLiteral("x.jpg"), jpegBytes(10, 10)});
    QCOMPARE(answer.status, 429L);
    QVERIFY2(answer.headers.contains("Retry-After: 5\r\n"), answer.headers);
    QCOMPARE(sim.state()[QStringLiteral("photos")].toArray().size(), photosBefore);
    // The refused call is not counted, so a client that keeps asking does not push the number past
    // the budget. Control calls are not held back by it either, or this one could not be answered.
    QCOMPARE(sim.json("GET", QStringLiteral("/__sim/stats"))[QStringLiteral("calls_last_hour")].toInt(), 3);
    QVERIFY(sim.log().last()[QStringLiteral("rate_limited")].toBool());
}

// "cut": the call runs, then the connection closes without an answer.
void TestFlickrSim::cutAnswerAfterTheCallRan()
{
    Simulator sim;
    QVERIFY(sim.start());
    const int photosBefore = sim.state()[QStringLiteral("photos")].toArray().size();
    sim.armFault({{QStringLiteral("method"), QStringLiteral("upload")}, {QStringLiteral("kind"), QStringLiteral("cut")}});
    const HttpAnswer answer = sim.upload(WriteToken, {}, FilePart{QStringLiteral("x.jpg"), jpegBytes(10, 10)});
    // To the client this looks just like the drop fault. The difference is on the server, where
    // the photo has been stored, so a client that simply sends again would create a second one.
    QCOMPARE(answer.curl, CURLE_GOT_NOTHING);
    QCOMPARE(sim.state()[QStringLiteral("photos")].toArray().size(), photosBefore + 1);
    const QJsonObject entry = sim.log().last().toObject();
    // Status 0 in the log means that no answer was sent.
    QCOMPARE(entry[QStringLiteral("status")].toInt(), 0);
    QCOMPARE(entry[QStringLiteral("fault")].toString(), QStringLiteral("cut"));
}

// A free account as today: no monthly limit and sets without end, but at
// most 1,000 photos; a video lists its pictures as photo sizes.
void TestFlickrSim::todaysFreeAccount()
{
    QTemporaryDir dir;
    // The user has no bandwidth entry, and that is what makes the account unlimited. The clip
    // counts as one photo and the repeated entry as 998, so the account starts with 999.
    const QJsonObject fixture{
        {QStringLiteral("api_key"), ApiKey},
        {QStringLiteral("shared_secret"), Secret},
        {QStringLiteral("users"),
         QJsonArray{QJsonObject{{QStringLiteral("nsid"), QStringLiteral("9@N01")},
                                {QStringLiteral("tokens"), QJsonArray{QJsonObject{{QStringLiteral("token"), QStringLiteral("free")},
                                                                                  {QStringLiteral("perms"), QStringLiteral("write")}}}}}}},
        {QStringLiteral("photos"),
         QJsonArray{QJsonObject{{QStringLiteral("id"), QStringLiteral("100")},
                                {QStringLiteral("owner"), QStringLiteral("9@N01")},
                                {QStringLiteral("title"), QStringLiteral("Clip")},
                                {QStringLiteral("media"), QStringLiteral("video")}},
                    QJsonObject{{QStringLiteral("id"), QStringLiteral("101")},
                                {QStringLiteral("owner"), QStringLiteral("9@N01")},
                                {QStringLiteral("title"), QStringLiteral("Many")},
                                {QStringLiteral("repeat"), 998}}}}};
    Simulator sim;
    QVERIFY(sim.start(writeFixture(dir, QJsonDocument(fixture).toJson())));
    const Answer status = sim.rest(QStringLiteral("flickr.people.getUploadStatus"), {}, QStringLiteral("free"));
    QCOMPARE(status.elements(QStringLiteral("bandwidth")).value(0).value(QLatin1String("unlimited")).toString(),
             QStringLiteral("1"));
    QCOMPARE(status.elements(QStringLiteral("sets")).value(0).value(QLatin1String("remaining")).toString(),
             QStringLiteral("lots"));

    // The 1,000th photo is taken, the next refused.
    QCOMPARE(parseAnswer(sim.upload(QStringLiteral("free"), {}, FilePart{QStringLiteral("a.jpg"), jpegBytes(10, 10)}).body).stat,
             QStringLiteral("ok"));
    // The upload before made it 999 + 1 = 1000 photos, so this one would be the 1,001st. It is
    // refused with code 6, the same as for bandwidth that is used up.
    const Answer refused = parseAnswer(sim.upload(QStringLiteral("free"), {}, FilePart{QStringLiteral("b.jpg"), jpegBytes(10, 10)}).body);
    QCOMPARE(refused.code, QStringLiteral("6"));
    QCOMPARE(sim.state()[QStringLiteral("photos")].toArray().size(), 1000);

    const QList<QXmlStreamAttributes> sizes =
        sim.rest(QStringLiteral("flickr.photos.getSizes"), {{QStringLiteral("photo_id"), QStringLiteral("100")}})
            .elements(QStringLiteral("size"));
    QStringList media;
    for (const QXmlStreamAttributes &size : sizes)
        media << size.value(QLatin1String("media")).toString();
    // More than two sizes of which exactly two are videos means that at least one photo size is
    // present. The photo sizes lead the list and the videos close it.
    QVERIFY(media.size() > 2);
    QCOMPARE(media.first(), QStringLiteral("photo"));
    QCOMPARE(media.last(), QStringLiteral("video"));
    QCOMPARE(media.count(QStringLiteral("video")), 2);
}

void TestFlickrSim::replaceAndSetCalls()
{
    Simulator sim;
    QVERIFY(sim.start());
    const QByteArray jpeg = jpegBytes(64, 48);
    const Params target = {{QStringLiteral("photo_id"), QStringLiteral("5002")}};

    // A replacement is an upload to another address with a photo_id among its fields; the
    // signature covers that field like the others.
    HttpAnswer reply = sim.upload(WriteToken, target, FilePart{QStringLiteral("new.jpg"), jpeg},
                                  QStringLiteral("/services/replace/"));
    Answer answer = parseAnswer(reply.body);
    QCOMPARE(answer.texts.value(QStringLiteral("photoid")), QStringLiteral("5002"));
    // New secrets: the new picture is served at new addresses only.
    const QXmlStreamAttributes photoId = answer.elements(QStringLiteral("photoid")).value(0);
    const QString secret = photoId.value(QLatin1String("secret")).toString();
    const QString originalSecret = photoId.value(QLatin1String("originalsecret")).toString();
    // Both secrets have to differ from those in the fixture, otherwise an address from before
    // would show the new picture.
    QVERIFY(secret != QStringLiteral("5b7d0e6a21") && originalSecret != QStringLiteral("c41e0a9b77"));
    QJsonObject photo = sim.photo(QStringLiteral("5002"));
    QCOMPARE(photo[QStringLiteral("secret")].toString(), secret);
    QCOMPARE(photo[QStringLiteral("originalsecret")].toString(), originalSecret);
    // The size follows the new file, while the title stays as it was: a replacement changes the
    // picture and not its description.
    QCOMPARE(photo[QStringLiteral("width")].toInt(), 64);
    QCOMPARE(photo[QStringLiteral("title")].toString(), QStringLiteral("Ridge & clouds \"Rysy\""));
    QCOMPARE(http("GET", sim.url(QStringLiteral("/3034/5002_%1_o.jpg").arg(originalSecret))).body, jpeg);
    // The original's old address is gone, so nobody can take the new picture for the earlier one
    // there.
    QCOMPARE(http("GET", sim.url(QStringLiteral("/3034/5002_c41e0a9b77_o.jpg"))).status, 404);

    // Replace needs a Pro account, refused as today's Flickr words it, and
    // the caller's own photo.
    const QString bruno = QStringLiteral("72157600000000004-d4e5f60718293a4b");
    // The photo is this account's own, so the account type is the one reason to refuse. Both
    // refusals here have code 1, which is why the message is compared as well.
    reply = sim.upload(bruno, {{QStringLiteral("photo_id"), QStringLiteral("6001")}},
                       FilePart{QStringLiteral("new.jpg"), jpeg}, QStringLiteral("/services/replace/"));
    QCOMPARE(parseAnswer(reply.body).code, QStringLiteral("1"));
    QCOMPARE(parseAnswer(reply.body).message, QStringLiteral("Not a pro account"));
    // The other way round: the account may replace photos, but this one belongs to somebody else.
    reply = sim.upload(WriteToken, {{QStringLiteral("photo_id"), QStringLiteral("6001")}},
                       FilePart{QStringLiteral("new.jpg"), jpeg}, QStringLiteral("/services/replace/"));
    QCOMPARE(parseAnswer(reply.body).code, QStringLiteral("1"));

    // Create a set, add to it, and see both in the listings.
    answer = sim.rest(QStringLiteral("flickr.photosets.create"),
                      {{QStringLiteral("title"), QStringLiteral("Ελλάδα")},
                       {QStringLiteral("description"), QStringLiteral("Reise")},
                       {QStringLiteral("primary_photo_id"), QStringLiteral("5006")}},
                      WriteToken);
    // The id is made up by the simulator, so the calls below have to take it from this answer.
    const QString setId = answer.elements(QStringLiteral("photoset")).value(0).value(QLatin1String("id")).toString();
    QVERIFY(!setId.isEmpty());
    const Params add = {{QStringLiteral("photoset_id"), setId}, {QStringLiteral("photo_id"), QStringLiteral("5007")}};
    QCOMPARE(sim.rest(QStringLiteral("flickr.photosets.addPhoto"), add, WriteToken).stat, QStringLiteral("ok"));
    // Adding the same photo twice is an error and not a silent success. Codes belong to their
    // method: for photosets.create below, 3 means that no more sets are allowed.
    QCOMPARE(sim.rest(QStringLiteral("flickr.photosets.addPhoto"), add, WriteToken).code, QStringLiteral("3"));
    answer = sim.rest(QStringLiteral("flickr.photosets.getPhotos"), {{QStringLiteral("photoset_id"), setId}});
    const QList<QXmlStreamAttributes> inSet = answer.elements(QStringLiteral("photo"));
    // The primary photo became a member by creating the set and comes first; the added one makes
    // it two.
    QCOMPARE(inSet.size(), 2);
    QCOMPARE(inSet.at(0).value(QLatin1String("id")).toString(), QStringLiteral("5006"));
    QCOMPARE(inSet.at(0).value(QLatin1String("isprimary")).toString(), QStringLiteral("1"));
    answer = sim.rest(QStringLiteral("flickr.photosets.getInfo"), {{QStringLiteral("photoset_id"), setId}});
    QCOMPARE(answer.texts.value(QStringLiteral("title")), QStringLiteral("Ελλάδα"));
    answer = sim.rest(QStringLiteral("flickr.photos.getNotInSet"), {}, ReadToken);
    // Both members must have left the list of photos without a set, the primary one included.
    for (const QXmlStreamAttributes &entry : answer.elements(QStringLiteral("photo")))
        QVERIFY(entry.value(QLatin1String("id")) != QLatin1String("5006") && entry.value(QLatin1String("id")) != QLatin1String("5007"));

    // Bruno may create one more set, then no more.
    const Params brunoSet = {{QStringLiteral("title"), QStringLiteral("B")},
                             {QStringLiteral("description"), QString()},
                             {QStringLiteral("primary_photo_id"), QStringLiteral("6002")}};
    // The counterpart to an account with "lots" left: a limited one reports a number, and the two
    // calls below use it up and go past it.
    QCOMPARE(sim.rest(QStringLiteral("flickr.people.getUploadStatus"), {}, bruno).elements(QStringLiteral("sets")).value(0)
                 .value(QLatin1String("remaining")).toString(),
             QStringLiteral("1"));
    QCOMPARE(sim.rest(QStringLiteral("flickr.photosets.create"), brunoSet, bruno).stat, QStringLiteral("ok"));
    QCOMPARE(sim.rest(QStringLiteral("flickr.photosets.create"), brunoSet, bruno).code, QStringLiteral("3"));

    // Meta and tags change what getInfo reports.
    QCOMPARE(sim.rest(QStringLiteral("flickr.photos.setMeta"),
                      {{QStringLiteral("photo_id"), QStringLiteral("5003")},
                       {QStringLiteral("title"), QStringLiteral("Hütte")},
                       {QStringLiteral("description"), QString()}},
                      WriteToken)
                 .stat,
             QStringLiteral("ok"));
    QCOMPARE(sim.rest(QStringLiteral("flickr.photos.setTags"),
                      {{QStringLiteral("photo_id"), QStringLiteral("5003")}, {QStringLiteral("tags"), QStringLiteral("Alm \"Hohe Tauern\"")}},
                      WriteToken)
                 .stat,
             QStringLiteral("ok"));
    answer = sim.rest(QStringLiteral("flickr.photos.getInfo"), {{QStringLiteral("photo_id"), QStringLiteral("5003")}});
    QCOMPARE(answer.texts.value(QStringLiteral("title")), QStringLiteral("Hütte"));
    // Empty text gets no entry in parseAnswer, so this shows that the empty description replaced
    // the earlier one.
    QVERIFY(!answer.texts.contains(QStringLiteral("description")));
    const QList<QXmlStreamAttributes> tags = answer.elements(QStringLiteral("tag"));
    QCOMPARE(tags.size(), 2);
    QCOMPARE(tags.at(0).value(QLatin1String("raw")).toString(), QStringLiteral("Alm"));
    QCOMPARE(tags.at(1).value(QLatin1String("raw")).toString(), QStringLiteral("Hohe Tauern"));
}

void TestFlickrSim::listingsAndUtf8()
{
    Simulator sim;
    QVERIFY(sim.start());
    Answer answer = sim.rest(QStringLiteral("flickr.photosets.getList"), {{QStringLiteral("user_id"), AnnaNSID}});
    QCOMPARE(answer.elements(QStringLiteral("photoset")).size(), 2);
    // The titles of both sets, joined in document order by parseAnswer, so one comparison checks
    // the texts, their order and the Cyrillic letters.
    QVERIFY(answer.texts.value(QStringLiteral("title")) == QStringLiteral("Tatry 2008Токио"));

    // Paging: an empty page means the first; per_page bounds the list.
    answer = sim.rest(QStringLiteral("flickr.photos.getNotInSet"),
                      {{QStringLiteral("per_page"), QStringLiteral("3")}, {QStringLiteral("page"), QString()}}, ReadToken);
    // Four photos at three to a page make two pages, with 3 on the first and 1 on the second. The
    // counts stand on the enclosing photos element, not on the entries.
    const QXmlStreamAttributes photos = answer.elements(QStringLiteral("photos")).value(0);
    QCOMPARE(photos.value(QLatin1String("page")).toString(), QStringLiteral("1"));
    QCOMPARE(photos.value(QLatin1String("pages")).toString(), QStringLiteral("2"));
    QCOMPARE(photos.value(QLatin1String("total")).toString(), QStringLiteral("4"));
    QCOMPARE(answer.elements(QStringLiteral("photo")).size(), 3);
    answer = sim.rest(QStringLiteral("flickr.photos.getNotInSet"),
                      {{QStringLiteral("per_page"), QStringLiteral("3")}, {QStringLiteral("page"), QStringLiteral("2")}}, ReadToken);
    QCOMPARE(answer.elements(QStringLiteral("photo")).size(), 1);

    // Private photos only for their owner.
    const Params privatePhoto = {{QStringLiteral("photo_id"), QStringLiteral("5008")}};
    QCOMPARE(sim.rest(QStringLiteral("flickr.photos.getInfo"), privatePhoto).code, QStringLiteral("1"));
    // The same call with the owner's token. Without it the answer was code 1, the same as for
    // another account's photo in tokenAndPermission, so the refusal does not speak of permissions.
    QCOMPARE(sim.rest(QStringLiteral("flickr.photos.getInfo"), privatePhoto, ReadToken).stat, QStringLiteral("ok"));

    answer = sim.rest(QStringLiteral("flickr.photos.getInfo"), {{QStringLiteral("photo_id"), QStringLiteral("5005")}});
    QCOMPARE(answer.texts.value(QStringLiteral("title")), QStringLiteral("東京タワー"));
    QCOMPARE(answer.elements(QStringLiteral("tag")).first().value(QLatin1String("raw")).toString(), QStringLiteral("東京"));

    // Asked without a token, so these are facts that anybody may see.
    answer = sim.rest(QStringLiteral("flickr.people.getInfo"), {{QStringLiteral("user_id"), AnnaNSID}});
    const QXmlStreamAttributes person = answer.elements(QStringLiteral("person")).value(0);
    QCOMPARE(person.value(QLatin1String("ispro")).toString(), QStringLiteral("1"));
    QCOMPARE(person.value(QLatin1String("iconserver")).toString(), QStringLiteral("5"));
    QCOMPARE(answer.texts.value(QStringLiteral("location")), QStringLiteral("Kraków, Polska"));
    QCOMPARE(answer.texts.value(QStringLiteral("count")), QStringLiteral("9"));

    answer = sim.rest(QStringLiteral("flickr.people.getUploadStatus"), {}, ReadToken);
    QCOMPARE(answer.elements(QStringLiteral("sets")).value(0).value(QLatin1String("remaining")).toString(),
             QStringLiteral("lots"));
    QCOMPARE(answer.elements(QStringLiteral("bandwidth")).value(0).value(QLatin1String("remainingkb")).toString(),
             QStringLiteral("2096128"));

    answer = sim.rest(QStringLiteral("flickr.prefs.getPrivacy"), {}, QStringLiteral("72157600000000004-d4e5f60718293a4b"));
    QCOMPARE(answer.elements(QStringLiteral("person")).value(0).value(QLatin1String("privacy")).toString(),
             QStringLiteral("5"));
    // The profile address has to start with the simulator's own base, so that a client following
    // it stays with the simulator.
    answer = sim.rest(QStringLiteral("flickr.urls.getUserProfile"), {{QStringLiteral("user_id"), AnnaNSID}});
    QCOMPARE(answer.elements(QStringLiteral("user")).value(0).value(QLatin1String("url")).toString(),
             sim.url(QStringLiteral("/people/anna.kowalska/")));
}

void TestFlickrSim::repeatedPhotosPage()
{
    Simulator sim;
    QVERIFY(sim.start(QStringLiteral(OMBRELLE_TEST_DATA "/flickr/long-listing.json")));
    Answer answer = sim.rest(QStringLiteral("flickr.photos.getNotInSet"),
                             {{QStringLiteral("per_page"), QStringLiteral("20")}, {QStringLiteral("page"), QStringLiteral("3")}},
                             WriteToken);
    // 45 photos at 20 to a page make three pages, and the last one holds 45 - 40 = 5. The fixture
    // writes such photos as one repeated entry, whose copies get numbered ids and titles.
    const QXmlStreamAttributes photos = answer.elements(QStringLiteral("photos")).value(0);
    QCOMPARE(photos.value(QLatin1String("pages")).toString(), QStringLiteral("3"));
    QCOMPARE(photos.value(QLatin1String("total")).toString(), QStringLiteral("45"));
    const QList<QXmlStreamAttributes> last = answer.elements(QStringLiteral("photo"));
    QCOMPARE(last.size(), 5);
    QCOMPARE(last.last().value(QLatin1String("id")).toString(), QStringLiteral("7045"));
    QCOMPARE(last.last().value(QLatin1String("title")).toString(), QStringLiteral("Ulica 45"));
    // Each copy has to have a secret of its own, or two photos could be told apart by their ids
    // alone.
    QVERIFY(last.at(0).value(QLatin1String("secret")) != last.at(1).value(QLatin1String("secret")));

    answer = sim.rest(QStringLiteral("flickr.photosets.getPhotos"),
                      {{QStringLiteral("photoset_id"), QStringLiteral("72157594000000010")},
                       {QStringLiteral("per_page"), QStringLiteral("20")},
                       {QStringLiteral("page"), QStringLiteral("2")}});
    // Page 2 holds the rest after the first 20, so its first photo is number 21 of the set.
    QCOMPARE(answer.elements(QStringLiteral("photo")).size(), 5);
    QCOMPARE(answer.elements(QStringLiteral("photo")).first().value(QLatin1String("title")).toString(),
             QStringLiteral("Море 21"));
}

void TestFlickrSim::multipartValuesArriveUnchanged()
{
    Simulator sim;
    QVERIFY(sim.start());
    // Gathers what a form decoder could spoil: a percent sign, quotes, a line break like the one
    // that ends a part, markup characters and letters outside ASCII.
    const QString awkward = QStringLiteral("100% \"quoted\"\r\nnext line & <tag> ünï");
    // Signed, so the value also has to survive the signature check.
    const Answer answer = sim.rest(QStringLiteral("flickr.test.echo"), {{QStringLiteral("text"), awkward}}, {}, true);
    QCOMPARE(answer.stat, QStringLiteral("ok"));
    // Sends the call again and reads the element with readElementText, which returns its text in
    // one piece, entities resolved.
    QXmlStreamReader xml(sim.call(QStringLiteral("flickr.test.echo"), {{QStringLiteral("text"), awkward}}).body);
    QString echoed;
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("text"))
            echoed = xml.readElementText();
    }
    // XML turns CR LF into LF; everything else comes back as sent.
    QCOMPARE(echoed, QString(awkward).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    // The log is JSON, which can carry CR LF as it is, so here the value is compared without the
    // change made above.
    QCOMPARE(sim.log().last()[QStringLiteral("params")][QStringLiteral("text")].toString(), awkward);

    // Control characters cannot stand in XML; the answer stays well formed without them.
    const Answer control = sim.rest(QStringLiteral("flickr.test.echo"),
                                    {{QStringLiteral("text"), QStringLiteral("a\x01\x02\x03\x04\x05" "b")}}, {}, false);
    // The literal above is split before the b, because a b directly behind \x05 would be read as
    // one more hex digit. Five control characters are dropped, and a and b remain.
    QVERIFY(control.wellFormed);
    QCOMPARE(control.texts.value(QStringLiteral("text")), QStringLiteral("ab"));

    // A body without any part (a call without parameters) is accepted.
    const HttpAnswer empty = http("POST", sim.url(QStringLiteral("/services/rest/?method=flickr.test.echo&api_key=") + ApiKey),
                                  "\r\n--" + boundary + "--\r\n", multipartType());
    QCOMPARE(parseAnswer(empty.body).stat, QStringLiteral("ok"));
    // A broken body is refused and logged.
    const HttpAnswer broken = http("POST", sim.url(QStringLiteral("/services/rest/?method=flickr.test.echo&api_key=") + ApiKey),
                                   "--" + boundary + "\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nno end", multipartType());
    // The part has no closing boundary, so its value could have been cut anywhere. The request
    // fails as a whole instead of running with what has arrived.
    QCOMPARE(broken.status, 400L);
    QCOMPARE(sim.log().last()[QStringLiteral("status")].toInt(), 400);
}

void TestFlickrSim::staticImages_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<QSize>("size");
    // The path is server, photo id, secret and a letter for the size. The original is 1600 by
    // 1200, so a longer side of 100 gives 100 by 75, and one of 500 gives 500 by 375.
    QTest::newRow("thumbnail") << QStringLiteral("/3034/5001_1e92283336_t.jpg") << 200 << QByteArray("jpeg") << QSize(100, 75);
    // The square ignores the proportions: both sides are 75.
    QTest::newRow("square") << QStringLiteral("/3034/5001_1e92283336_s.jpg") << 200 << QByteArray("jpeg") << QSize(75, 75);
    QTest::newRow("medium, no suffix") << QStringLiteral("/3034/5001_1e92283336.jpg") << 200 << QByteArray("jpeg") << QSize(500, 375);
    // The bound applies to the longer side, which in a portrait is the height, hence 768 by 1024.
    QTest::newRow("large of a portrait") << QStringLiteral("/3034/5002_5b7d0e6a21_b.jpg") << 200 << QByteArray("jpeg") << QSize(768, 1024);
    QTest::newRow("original") << QStringLiteral("/3034/5001_8a5bcc31f0_o.jpg") << 200 << QByteArray("jpeg") << QSize(1600, 1200);
    QTest::newRow("png original") << QStringLiteral("/5121/5009_d6c7b8a9f0_o.png") << 200 << QByteArray("png") << QSize(300, 200);
    // This photo's original is 300 by 200, smaller than the large size, so there is no such
    // picture and it is not scaled up.
    QTest::newRow("size the photo lacks") << QStringLiteral("/5121/5009_e1f2a3b4c5_b.jpg") << 404 << QByteArray() << QSize();
    QTest::newRow("wrong secret") << QStringLiteral("/3034/5001_0000000000_t.jpg") << 404 << QByteArray() << QSize();
    // An original has a secret of its own. Somebody who knows the address of a small picture
    // cannot work out the original's from it.
    QTest::newRow("original under the plain secret") << QStringLiteral("/3034/5001_1e92283336_o.jpg") << 404 << QByteArray() << QSize();
    QTest::newRow("wrong server") << QStringLiteral("/9999/5001_1e92283336_t.jpg") << 404 << QByteArray() << QSize();
    QTest::newRow("buddy icon") << QStringLiteral("/5/buddyicons/35468159852@N01.jpg") << 200 << QByteArray("jpeg") << QSize(48, 48);
    // The server number is part of the address here too: the same icon under another number is not
    // found.
    QTest::newRow("buddy icon, wrong server") << QStringLiteral("/6/buddyicons/35468159852@N01.jpg") << 404 << QByteArray() << QSize();
    QTest::newRow("buddy icon of a user without one") << QStringLiteral("/0/buddyicons/48213370014@N01.jpg") << 404 << QByteArray() << QSize();
    QTest::newRow("default buddy icon") << QStringLiteral("/images/buddyicon.jpg") << 200 << QByteArray("jpeg") << QSize(48, 48);
}

void TestFlickrSim::staticImages()
{
    QFETCH(QString, path);
    QFETCH(int, status);
    QFETCH(QByteArray, format);
    QFETCH(QSize, size);
    Simulator sim;
    QVERIFY(sim.start());
    const HttpAnswer reply = http("GET", sim.url(path));
    QCOMPARE(reply.status, long(status));
    // The rows with 404 leave format and size empty, as there is no picture to compare.
    if (status != 200)
        return;
    QBuffer buffer;
    buffer.setData(reply.body);
    // The reader finds the format from the bytes, not from the name in the path, so a PNG sent
    // under a JPEG name would be noticed.
    QImageReader reader(&buffer);
    QCOMPARE(reader.format(), format);
    QCOMPARE(reader.size(), size);
    // Ties the header to the real content: the type announced must be the format that the reader
    // found.
    QCOMPARE(reply.contentType, "image/" + format);
}

void TestFlickrSim::pages()
{
    Simulator sim;
    QVERIFY(sim.start());
    HttpAnswer reply = http("GET", sim.url(QStringLiteral("/people/35468159852@N01/")));
    QCOMPARE(reply.status, 200L);
    QVERIFY(reply.body.contains("anna.kowalska"));
    QVERIFY(reply.body.contains("Pro"));
    // The visitor is not signed in, so a private photo's title must not appear on the page.
    QVERIFY(!reply.body.contains("Private notes"));
    QCOMPARE(http("GET", sim.url(QStringLiteral("/people/nobody/"))).status, 404L);

    reply = http("GET", sim.url(QStringLiteral("/tools/uploader_edit.gne?ids=5004,5005,777")));
    QCOMPARE(reply.status, 200L);
    QVERIFY(reply.body.contains(QStringLiteral("Токио ночью").toUtf8()));
    QVERIFY(reply.body.contains(QStringLiteral("東京タワー").toUtf8()));
    // An unknown id is named on the page and does not spoil it: the two known photos are still
    // shown.
    QVERIFY(reply.body.contains("777: not found"));

    // Faults reach pages and pictures too: a cut page, then the whole one.
    sim.armFault({{QStringLiteral("method"), QStringLiteral("page")}, {QStringLiteral("kind"), QStringLiteral("malformed")}});
    // The fault is used up by the first request, so the second gets the undamaged page to compare
    // with.
    const QByteArray cut = http("GET", sim.url(QStringLiteral("/people/bruno_m/"))).body;
    const QByteArray whole = http("GET", sim.url(QStringLiteral("/people/bruno_m/"))).body;
    QVERIFY(whole.endsWith("</html>\n"));
    // The cut page is the first half, with the division rounded down: of 1001 bytes, 500 are sent.
    // The check before makes sure that the reference itself is complete.
    QCOMPARE(cut, whole.left(whole.size() / 2));
    // The word static stands for any picture request, as page does for web pages; a fault can name
    // such a group in place of a REST method.
    sim.armFault({{QStringLiteral("method"), QStringLiteral("static")}, {QStringLiteral("kind"), QStringLiteral("http500")}});
    QCOMPARE(http("GET", sim.url(QStringLiteral("/images/buddyicon.jpg"))).status, 500L);
    QCOMPARE(http("GET", sim.url(QStringLiteral("/images/buddyicon.jpg"))).status, 200L);
}

void TestFlickrSim::requestLog()
{
    Simulator sim;
    QVERIFY(sim.start());
    // Six requests of different kinds follow, some of them meant to fail. Their order fixes the
    // indexes 0 to 5 used below.
    sim.rest(QStringLiteral("flickr.photos.getSizes"), {{QStringLiteral("photo_id"), QStringLiteral("5001")}}, ReadToken);
    sim.rest(QStringLiteral("flickr.auth.getFrob"), {}, {}, false);
    http("GET", sim.url(QStringLiteral("/3034/5001_1e92283336_t.jpg")));
    // Three bytes that are no picture: the upload is refused with code 5, and the log still has to
    // know the file's name and size.
    sim.upload(WriteToken, {{QStringLiteral("title"), QStringLiteral("t")}}, FilePart{QStringLiteral("a.jpg"), QByteArray("abc")});
    http("GET", sim.url(QStringLiteral("/3034/5001_0000000000_t.jpg")));
    http("GET", sim.url(QStringLiteral("/no/such/page")));

    QJsonArray log = sim.log();
    QCOMPARE(log.size(), 6);
    // A picture that is not found counts as static all the same, since its path has the right
    // form; an address of no known form is unknown.
    QCOMPARE(log.at(4)[QStringLiteral("kind")].toString(), QStringLiteral("static"));
    QCOMPARE(log.at(4)[QStringLiteral("status")].toInt(), 404);
    QCOMPARE(log.at(5)[QStringLiteral("kind")].toString(), QStringLiteral("unknown"));
    // Takes the two failed addresses off the end, which leaves entries 0 to 3.
    log.removeLast();
    log.removeLast();
    const QJsonObject sizes = log.at(0).toObject();
    QCOMPARE(sizes[QStringLiteral("method")].toString(), QStringLiteral("flickr.photos.getSizes"));
    QCOMPARE(sizes[QStringLiteral("params")][QStringLiteral("photo_id")].toString(), QStringLiteral("5001"));
    // The token was in the address and photo_id in the body; the log shows both in one set of
    // parameters.
    QCOMPARE(sizes[QStringLiteral("params")][QStringLiteral("auth_token")].toString(), ReadToken);
    QCOMPARE(sizes[QStringLiteral("signed")].toBool(), true);
    QCOMPARE(sizes[QStringLiteral("result")].toString(), QStringLiteral("ok"));
    const QJsonObject frob = log.at(1).toObject();
    QCOMPARE(frob[QStringLiteral("signed")].toBool(), false);
    QCOMPARE(frob[QStringLiteral("code")].toInt(), 97);
    QCOMPARE(log.at(2)[QStringLiteral("kind")].toString(), QStringLiteral("static"));
    const QJsonObject upload = log.at(3).toObject();
    QCOMPARE(upload[QStringLiteral("kind")].toString(), QStringLiteral("upload"));
    QCOMPARE(upload[QStringLiteral("files")][0][QStringLiteral("filename")].toString(), QStringLiteral("a.jpg"));
    QCOMPARE(upload[QStringLiteral("files")][0][QStringLiteral("size")].toInt(), 3);
    QCOMPARE(upload[QStringLiteral("code")].toInt(), 5);

    // seq is the number to continue from: a query with since returns just the entries after it, so
    // a test can look at new requests without clearing the log.
    const qint64 last = sim.log().last()[QStringLiteral("seq")].toInteger();
    sim.rest(QStringLiteral("flickr.test.echo"), {}, {}, false);
    const QJsonArray since = sim.json("GET", QStringLiteral("/__sim/log?since=%1").arg(last))[QStringLiteral("entries")].toArray();
    QCOMPARE(since.size(), 1);
    QCOMPARE(since.at(0)[QStringLiteral("method")].toString(), QStringLiteral("flickr.test.echo"));
    sim.json("DELETE", QStringLiteral("/__sim/log"));
    QCOMPARE(sim.log().size(), 0);

    // A fault armed for good stays until cleared.
    sim.armFault({{QStringLiteral("method"), QStringLiteral("*")}, {QStringLiteral("kind"), QStringLiteral("http500")},
                  {QStringLiteral("times"), -1}});
    // The star matches any method, and -1 means no limit on how often the fault strikes. The
    // picture request below is hit as well.
    QCOMPARE(sim.call(QStringLiteral("flickr.test.echo"), {}, {}, false).status, 500L);
    QCOMPARE(http("GET", sim.url(QStringLiteral("/images/buddyicon.jpg"))).status, 500L);
    // Control calls are exempt from faults; otherwise this one would get a 500 too and the fault
    // could not be cleared.
    sim.json("DELETE", QStringLiteral("/__sim/faults"));
    QCOMPARE(sim.call(QStringLiteral("flickr.test.echo"), {}, {}, false).status, 200L);
    const HttpAnswer refused = http("POST", sim.url(QStringLiteral("/__sim/faults")), "{\"method\":\"x\",\"kind\":\"boom\"}",
                                    "application/json");
    QCOMPARE(refused.status, 400L);
}

// Proves that the simulator serves two requests at the same time, by watching its counter of
// requests in flight while a delay holds them open.
void TestFlickrSim::concurrentRequests()
{
    Simulator sim;
    QVERIFY(sim.start());
    // Asks through the control address, which answers while the delayed pictures are still
    // waiting.
    const auto inFlight = [&sim] { return sim.json("GET", QStringLiteral("/__sim/stats"))[QStringLiteral("in_flight")][QStringLiteral("static")].toInt(); };
    // Two downloads held by a delay: the second starts once the first is seen in flight.
    sim.armFault({{QStringLiteral("method"), QStringLiteral("static")}, {QStringLiteral("kind"), QStringLiteral("delay")},
                  {QStringLiteral("ms"), 3000}, {QStringLiteral("times"), 2}});
    const QString thumb = sim.url(QStringLiteral("/3034/5001_1e92283336_t.jpg"));
    // Each thread writes an answer of its own, and the test reads them after the joins, so no lock
    // is needed.
    HttpAnswer first;
    HttpAnswer second;
    std::thread a([&] { first = http("GET", thumb); });
    // The 2500 ms limit is below the 3000 ms delay, so the first request is still open when it is
    // seen. The second thread starts after that, which keeps the counts 1 and 2 in a fixed order.
    QTRY_COMPARE_WITH_TIMEOUT(inFlight(), 1, 2500);
    std::thread b([&] { second = http("GET", thumb); });
    QTRY_COMPARE_WITH_TIMEOUT(inFlight(), 2, 2500);
    a.join();
    b.join();
    QCOMPARE(first.status, 200L);
    QCOMPARE(second.status, 200L);

    // A dropped and an unknown request are counted out again too.
    sim.armFault({{QStringLiteral("method"), QStringLiteral("static")}, {QStringLiteral("kind"), QStringLiteral("drop")}});
    QCOMPARE(http("GET", thumb).curl, CURLE_GOT_NOTHING);
    QCOMPARE(http("GET", sim.url(QStringLiteral("/nothing/here.jpg"))).status, 404L);
    const QJsonObject stats = sim.json("GET", QStringLiteral("/__sim/stats"));
    // peak remembers the highest number at once, so it stays at 2 after the two requests have
    // ended.
    QCOMPARE(stats[QStringLiteral("peak")][QStringLiteral("static")].toInt(), 2);
    // Two delayed pictures, the dropped one and the unknown .jpg address: 2 + 1 + 1 = 4. Refused
    // and dropped requests are counted like the others.
    QCOMPARE(stats[QStringLiteral("requests")][QStringLiteral("static")].toInt(), 4);
    QCOMPARE(stats[QStringLiteral("in_flight")][QStringLiteral("static")].toInt(), 0);

    // The reset answers with the new counters, so no second call is needed to see them.
    const QJsonObject reset = sim.json("DELETE", QStringLiteral("/__sim/stats"));
    QCOMPARE(reset[QStringLiteral("peak")][QStringLiteral("static")].toInt(), 0);
    QCOMPARE(reset[QStringLiteral("requests")].toObject().size(), 0);
}

void TestFlickrSim::badFixture_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("message");
    // Each row spoils one thing and keeps the rest valid, so that the message can be traced to
    // that one mistake.
    QTest::newRow("not JSON") << QByteArray("{ users: ") << QStringLiteral("no JSON object");
    QTest::newRow("no key") << QByteArray("{\"shared_secret\": \"1\"}") << QStringLiteral("lacks");
    QTest::newRow("unknown owner") << QByteArray("{\"api_key\":\"k\",\"shared_secret\":\"s\",\"photos\":[{\"id\":\"1\",\"owner\":\"x\"}]}")
                                   << QStringLiteral("unknown owner");
    QTest::newRow("unknown permission")
        << QByteArray("{\"api_key\":\"k\",\"shared_secret\":\"s\",\"users\":[{\"nsid\":\"1@N01\",\"tokens\":[{\"token\":\"t\",\"perms\":\"admin\"}]}]}")
        << QStringLiteral("unknown permission \"admin\"");
    QTest::newRow("photo id used twice")
        << QByteArray("{\"api_key\":\"k\",\"shared_secret\":\"s\",\"users\":[{\"nsid\":\"u\"}],"
                      "\"photos\":[{\"id\":\"5\",\"owner\":\"u\"},{\"id\":\"5\",\"owner\":\"u\"}]}")
        << QStringLiteral("used twice");
    // The fixture lists no photos, so the 9 in the set refers to nothing.
    QTest::newRow("unknown photo in set")
        << QByteArray("{\"api_key\":\"k\",\"shared_secret\":\"s\",\"sets\":[{\"id\":\"1\",\"photos\":[\"9\"]}]}")
        << QStringLiteral("unknown photo 9");
}

void TestFlickrSim::badFixture()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, message);
    QTemporaryDir dir;
    const QString fixture = writeFixture(dir, json);
    QProcess process;
    // Started without the Simulator class, whose start would wait for a port number that does not
    // come.
    process.start(QStringLiteral(OMBRELLE_BINARY_DIR "/tools/flickr-sim/flickr-sim"),
                  {QStringLiteral("--fixture"), fixture});
    QVERIFY(process.waitForFinished(10000));
    // Exit code 2 stands for a fixture that cannot be used; a normal end, as in stopsWhenIdle,
    // gives 0.
    QCOMPARE(process.exitCode(), 2);
    const QString error = QString::fromUtf8(process.readAllStandardError());
    // The message has to name the file as well as the reason.
    QVERIFY2(error.contains(message) && error.contains(fixture), qPrintable(error));
}

void TestFlickrSim::writesDeploymentSettings()
{
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("deployment.ini"));
    Simulator sim;
    // start returns as soon as the port has been printed, and the file is read straight after, so
    // the simulator has to write it before it prints the port.
    QVERIFY(sim.start(QStringLiteral(OMBRELLE_TEST_DATA "/flickr/default.json"), {QStringLiteral("--deployment-ini"), ini}));
    QFile file(ini);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    QVERIFY(text.startsWith(QLatin1String("[Flickr]\n")));
    QVERIFY(text.contains(QStringLiteral("ApiKey=") + ApiKey + u'\n'));
    QVERIFY(text.contains(QStringLiteral("SharedSecret=") + Secret + u'\n'));
    // An empty path gives the bare address without a slash at the end, the form that the settings
    // hold.
    const QString base = sim.url(QString());
    // The five hosts all lead to this one simulator, which tells the services apart by path.
    for (const char *key : {"RestHost", "UploadHost", "WebHost", "StaticHost", "BuddyIconFarmHost"})
        QVERIFY2(text.contains(QString::fromLatin1(key) + u'=' + base + u'\n'), key);
    // It holds the shared secret.
    QCOMPARE(file.permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
             QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

void TestFlickrSim::stopsWhenIdle()
{
    Simulator sim;
    QVERIFY(sim.start(QStringLiteral(OMBRELLE_TEST_DATA "/flickr/default.json"),
                      {QStringLiteral("--idle-timeout"), QStringLiteral("1")}));
    // Nothing is sent to the simulator after the start, so the one idle second runs out. The 20
    // seconds are room for a slow machine and still far below the usual 120, so the shorter value
    // must have been the one used.
    QVERIFY(sim.process().waitForFinished(20000));
    QCOMPARE(sim.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(sim.process().exitCode(), 0);
}

void TestFlickrSim::stopsWhenParentEnds()
{
    // A shell starts the simulator, reports its pid and ends; the simulator must follow.
    QProcess shell;
    // The arguments after the script become $0 and $1, which avoids quoting the paths. The
    // simulator's output goes to /dev/null, so the pid is all there is to read. The sleep keeps
    // the parent alive for a second while the simulator starts.
    shell.start(QStringLiteral("/bin/sh"),
                {QStringLiteral("-c"),
                 QStringLiteral("\"$0\" --port 0 --fixture \"$1\" >/dev/null 2>&1 & echo $!; sleep 1"),
                 QStringLiteral(OMBRELLE_BINARY_DIR "/tools/flickr-sim/flickr-sim"),
                 QStringLiteral(OMBRELLE_TEST_DATA "/flickr/default.json")});
    QVERIFY(shell.waitForFinished(10000));
    // toInt gives 0 when the shell printed no pid, and the check below catches that.
    const pid_t pid = pid_t(shell.readAllStandardOutput().trimmed().toInt());
    QVERIFY(pid > 0);
    // Looks the process up in /proc, since it is the shell's child and QProcess knows nothing of
    // it. A file that cannot be opened means that the process is gone.
    const auto alive = [pid] {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            return false;
        const QByteArray line = stat.readAll();
        // The state letter follows the name in parentheses. The search is from the end because the
        // name may contain a parenthesis itself. In "42 (sim) S" the last one is at 7, and 7 + 2 =
        // 9 is the S.
        const int state = line.lastIndexOf(')') + 2; // a zombie has finished
        return line.size() > state && line.at(state) != 'Z';
    };
    // The simulator needs a moment to notice that its parent has ended, so this asks again for up
    // to 10 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(!alive(), 10000);
}

OMBRELLE_TEST_MAIN(TestFlickrSim, QCoreApplication)
#include "tst_flickrsim.moc"
