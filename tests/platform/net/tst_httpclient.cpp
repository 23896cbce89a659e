/*
 * Exercises HttpClient against servers on this machine, so no outside network is involved.
 * initTestCase starts both servers, fetches a photo over plain HTTP as the reference, and writes
 * the canned answers that send the client on to an HTTPS or an HTTP address. The redirect test
 * then downloads through those answers and compares the result with the reference, or checks the
 * refusal and that nothing was left on disk. The other tests cover the parsing of Retry-After
 * values and what a reply says about the server's clock.
 */
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "common/testmain.h"
#include "platform/net/httpclient.h"

// Downloads that start on HTTPS, from a local TLS server (openssl s_server)
// with a throwaway certificate the client is told to trust. The server
// answers each path with the file of that name, a whole HTTP answer; the
// plain HTTP side is the Flickr simulator's photo server.
class TestHttpClient : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void redirectsNeverLeaveHttps_data();
    void redirectsNeverLeaveHttps();
    void retryAfterValues_data();
    void retryAfterValues();
    void answerCarriesServerClock();

private:
    bool StartSimulator();
    bool StartTlsServer();
    void WriteAnswer(const QString &name, const QByteArray &answer);
    QByteArray Redirect(const QString &to) const;

    // Declared before the processes and so destroyed after them: s_server works inside this
    // directory, which must not disappear under it.
    QTemporaryDir Dir;
    QProcess Sim;
    QProcess Tls;
    QString PlainBase;  // http://127.0.0.1:port of the simulator
    QString SecureBase; // https://localhost:port of s_server
    QByteArray Photo;   // what the simulator serves at PhotoPath
};

namespace {
const QString PhotoPath = QStringLiteral("/3034/5001_1e92283336_t.jpg");
}

// Port 0 lets the system choose a free port, so parallel runs do not clash. The simulator prints
// the chosen number as its first line, and that line also tells that it is ready.
bool TestHttpClient::StartSimulator()
{
    Sim.start(QStringLiteral(OMBRELLE_BINARY_DIR "/tools/flickr-sim/flickr-sim"),
              {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--fixture"),
               QStringLiteral(OMBRELLE_TEST_DATA "/flickr/default.json"), QStringLiteral("--idle-timeout"),
               QStringLiteral("120")});
    if (!Sim.waitForReadyRead(10000))
        return false;
    // toInt gives 0 for anything that is not a number, which the last line turns into a failed
    // start.
    const int port = Sim.readLine().trimmed().toInt();
    PlainBase = QStringLiteral("http://127.0.0.1:%1").arg(port);
    return port > 0;
}

// Creates the key and certificate first, since s_server needs both when it starts, then waits
// until it has named its port. Returns false when openssl is missing, fails or stays silent;
// initTestCase then skips the tests.
bool TestHttpClient::StartTlsServer()
{
    const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    if (openssl.isEmpty())
        return false;
    QProcess req;
    req.setStandardOutputFile(QProcess::nullDevice());
    req.setStandardErrorFile(QProcess::nullDevice());
    req.start(
        openssl, {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                  QStringLiteral("-nodes"), QStringLiteral("-days"), QStringLiteral("1"), QStringLiteral("-subj"),
                  QStringLiteral("/CN=localhost"), QStringLiteral("-addext"),
                  QStringLiteral("subjectAltName=DNS:localhost"), QStringLiteral("-keyout"),
                  Dir.filePath(QStringLiteral("key.pem")), QStringLiteral("-out"),
                  Dir.filePath(QStringLiteral("cert.pem"))});
    // Making an RSA key can take a while on a slow machine, hence the long wait. A crash and a
    // non-zero exit code both count as failure.
    if (!req.waitForFinished(60000) || req.exitStatus() != QProcess::NormalExit || req.exitCode() != 0)
        return false;
    // Two things depend on this directory: the relative names of certificate and key, and the
    // files -HTTP serves, which are looked up from here.
    Tls.setWorkingDirectory(Dir.path());
    // The port line is then found whichever of the two output streams it is written to.
    Tls.setProcessChannelMode(QProcess::MergedChannels);
    Tls.start(openssl, {QStringLiteral("s_server"), QStringLiteral("-accept"), QStringLiteral("0"),
                        QStringLiteral("-cert"), QStringLiteral("cert.pem"), QStringLiteral("-key"),
                        QStringLiteral("key.pem"), QStringLiteral("-HTTP")});
    // It names the port it took: "ACCEPT [::]:40123".
    const QRegularExpression accept(QStringLiteral("ACCEPT .*:(\\d+)"));
    // Output can arrive in pieces, so it is collected and searched again after each read. The
    // pattern's greedy part runs past the colons inside "[::]" up to the last one, so the example
    // gives 40123.
    QByteArray said;
    // Ends without a match when ten seconds pass with no output or when the server exits.
    while (Tls.waitForReadyRead(10000)) {
        said += Tls.readAll();
        const QRegularExpressionMatch match = accept.match(QString::fromUtf8(said));
        if (match.hasMatch()) {
            SecureBase = QStringLiteral("https://localhost:%1").arg(match.captured(1));
            return true;
        }
    }
    return false;
}

// The file is closed when the function returns, so the server finds the complete answer on the
// first request.
void TestHttpClient::WriteAnswer(const QString &name, const QByteArray &answer)
{
    QFile file(Dir.filePath(name));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(answer);
}

// The blank line ends the headers, and the length of 0 tells the client that no body follows.
QByteArray TestHttpClient::Redirect(const QString &to) const
{
    return "HTTP/1.0 302 Found\r\nLocation: " + to.toUtf8() + "\r\nContent-Length: 0\r\n\r\n";
}

void TestHttpClient::initTestCase()
{
    QVERIFY(Dir.isValid());
    // The simulator belongs to the project, so failing to start it is an error, whereas a missing
    // openssl only skips the tests.
    QVERIFY2(StartSimulator(), qPrintable(Sim.errorString()));
    if (!StartTlsServer())
        QSKIP("openssl is needed for a local TLS server (scripts/setup-deps installs it)");
    // The plain target really serves: a refusal below is the redirect's.
    HttpClient http;
    const QString direct = Dir.filePath(QStringLiteral("direct.jpg"));
    http.get(PlainBase + PhotoPath, direct);
    QFile file(direct);
    QVERIFY(file.open(QIODevice::ReadOnly));
    Photo = file.readAll();
    // FF D8 opens every JPEG file; an error page saved in place of the photo would be caught here.
    QVERIFY(Photo.startsWith("\xFF\xD8"));

    // s_server sends the file as it is, so status line and headers, with the exact length, have to
    // stand in front of the photo's bytes.
    WriteAnswer(QStringLiteral("photo.jpg"), "HTTP/1.0 200 OK\r\nContent-Type: image/jpeg\r\nContent-Length: "
                                                 + QByteArray::number(Photo.size()) + "\r\n\r\n" + Photo);
    // The redirects contain the ports, so they can be written only once both servers have reported
    // theirs.
    WriteAnswer(QStringLiteral("to-https"), Redirect(SecureBase + QStringLiteral("/photo.jpg")));
    WriteAnswer(QStringLiteral("to-http"), Redirect(PlainBase + PhotoPath));
}

// Neither server is asked to stop by the tests, so both are killed. Waiting afterwards lets each
// QProcess see the end before it is destroyed.
void TestHttpClient::cleanupTestCase()
{
    for (QProcess *process : {&Tls, &Sim}) {
        process->kill();
        process->waitForFinished(5000);
    }
}

void TestHttpClient::redirectsNeverLeaveHttps_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<bool>("followed");
    QTest::newRow("to another HTTPS address: followed") << QStringLiteral("/to-https") << true;
    QTest::newRow("to a plain HTTP address: refused") << QStringLiteral("/to-http") << false;
}

void TestHttpClient::redirectsNeverLeaveHttps()
{
    QFETCH(QString, start);
    QFETCH(bool, followed);
    HttpClient http;
    // Without this the self-signed certificate would be rejected and both rows would fail before
    // reaching a redirect.
    http.setCertificateAuthorities(Dir.filePath(QStringLiteral("cert.pem")));
    const QString target = Dir.filePath(QStringLiteral("downloaded.jpg"));
    // The first row leaves a photo under this name, which would make the second row's check that
    // no file exists fail.
    QFile::remove(target);
    QString error;
    // get() reports failure by throwing. The message is kept so that both rows can be judged
    // below: empty for the one followed, the reason for the one refused.
    try {
        http.get(SecureBase + start, target);
    } catch (const NetError &failure) {
        error = failure.message();
    }
    if (followed) {
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QFile file(target);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), Photo);
        return;
    }
    // The reason and the refused address together show that the redirect was turned down, and not
    // that the TLS connection or the server failed.
    QVERIFY2(error.contains(QStringLiteral("unencrypted")), qPrintable(error));
    QVERIFY2(error.contains(PlainBase), qPrintable(error));
    QVERIFY(!QFileInfo::exists(target));
    // No partial download may remain either. These are wildcards, not regular expressions: the
    // second matches hidden names containing "downloaded", which are listed only because of the
    // Hidden flag.
    QCOMPARE(QDir(Dir.path()).entryList({QStringLiteral("*.part"), QStringLiteral(".*downloaded*")},
                                        QDir::Files | QDir::Hidden),
             QStringList());
}

// 0 and -1 mean different things: a negative number or a past date gives 0, no wait at all, while
// text that cannot be read gives -1.
void TestHttpClient::retryAfterValues_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<int>("seconds");
    // HTTP dates use English day and month names, so the C locale is used instead of the machine's
    // own.
    const QByteArray inNinety =
        QLocale::c().toString(QDateTime::currentDateTimeUtc().addSecs(90), QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'"))
            .toLatin1();
    QTest::newRow("seconds") << QByteArray("120") << 120;
    QTest::newRow("zero") << QByteArray("0") << 0;
    QTest::newRow("negative") << QByteArray("-5") << 0;
    QTest::newRow("an HTTP date") << inNinety << 90;
    QTest::newRow("a date gone by") << QByteArray("Thu, 01 Jan 2015 00:00:00 GMT") << 0;
    QTest::newRow("unreadable") << QByteArray("soon") << -1;
}

// Up to two seconds less than expected is accepted: 88 to 90 for the date 90 seconds ahead. The
// slack covers the time since the row was built and the fraction lost because the header holds
// whole seconds. More than expected fails.
void TestHttpClient::retryAfterValues()
{
    QFETCH(QByteArray, value);
    QFETCH(int, seconds);
    const int parsed = HttpClient::parseRetryAfter(value);
    // A date is read against the clock a moment later.
    QVERIFY2(parsed <= seconds && parsed >= seconds - 2, qPrintable(QString::number(parsed)));
}

// The simulator, like any web server, says its time: the client hands it on.
void TestHttpClient::answerCarriesServerClock()
{
    HttpClient http;
    const HttpClient::Reply reply = http.exchange("POST", PlainBase + QStringLiteral("/services/rest/"),
                                                  QByteArray("method=flickr.test.echo"),
                                                  QStringLiteral("application/x-www-form-urlencoded"));
    QCOMPARE(reply.status, 200);
    QVERIFY(reply.serverDate.isValid());
    // Server and test read the same machine's clock, so two seconds either way is enough for the
    // request and for rounding.
    QVERIFY(qAbs(reply.serverDate.secsTo(QDateTime::currentDateTimeUtc())) <= 2);
    QVERIFY(http.bodyWentOut());
    // The same value parseRetryAfter gives for text it cannot read; 0 would mean a wait of no
    // seconds.
    QCOMPARE(reply.retryAfter, -1);
}

OMBRELLE_TEST_MAIN(TestHttpClient, QCoreApplication)
#include "tst_httpclient.moc"
