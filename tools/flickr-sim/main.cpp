// flickr-sim: a local stand-in for the Flickr web service, for tests and
// demonstrations. See README.md beside this file.

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSaveFile>

#include <sys/prctl.h>
#include <csignal>
#include <cstdio>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "simserver.h"
#include "simstate.h"

namespace {

// Stops the server when nobody has called for a while or the parent process
// is gone, so a crashed or forgetful test never leaves it running.
class Watchdog
{
public:
    // The thread starts inside this initialiser and keeps a reference to the server, so the server
    // must outlive the watchdog.
    Watchdog(SimServer &server, qint64 idleLimit, pid_t parent)
        : m_thread([this, &server, idleLimit, parent] { watch(server, idleLimit, parent); })
    {
    }

    // Ends the watch at once when the server stopped for another reason.
    ~Watchdog()
    {
        {
            std::lock_guard lock(m_mutex);
            m_finished = true;
        }
        // The flag is set under the mutex before the wake-up, so the thread cannot miss it between
        // its test and its wait. The join then guarantees that the thread no longer uses the
        // server or these members.
        m_wake.notify_all();
        m_thread.join();
    }

private:
    void watch(SimServer &server, qint64 idleLimit, pid_t parent)
    {
        std::unique_lock lock(m_mutex);
        // wait_for returns the value of m_finished, so the loop body runs after each 200 ms
        // without a finish. An idle limit of 0 switches off just the idle test. The parent test
        // still applies, because a process whose parent has ended gets another parent id.
        while (!m_wake.wait_for(lock, std::chrono::milliseconds(200), [this] { return m_finished; })) {
            const bool idle = idleLimit > 0 && server.idleSeconds() >= idleLimit;
            if (idle || getppid() != parent) {
                server.stop();
                return;
            }
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_finished = false;
    // Declared last so that the mutex, the condition and the flag exist before the thread starts
    // to use them.
    std::thread m_thread;
};

// Writes the client's deployment settings for this simulator, so the
// application can be started against it for a demonstration.
bool writeDeployment(const QString &fileName, const QString &apiKey, const QString &secret,
                     const QString &authScheme, int port, QString *error)
{
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(port);
    // The three values are filled in by one arg() call, so a percent sign followed by a digit
    // inside a value is not taken for a placeholder.
    QString text = QStringLiteral("[Flickr]\nApiKey=%1\nSharedSecret=%2\nAuthScheme=%3\n").arg(apiKey, secret, authScheme);
    for (const char *key : {"RestHost", "UploadHost", "WebHost", "StaticHost", "BuddyIconFarmHost"})
        text += QString::fromLatin1(key) + u'=' + base + u'\n';
    // QSaveFile writes to a temporary file and commit() puts it in place, so a failure leaves an
    // existing file as it was. The permissions are narrowed before the text is written.
    QSaveFile file(fileName);
    // The file holds the shared secret: for its owner's eyes only.
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        || file.write(text.toUtf8()) < 0 || !file.commit()) {
        *error = QStringLiteral("Cannot write %1: %2").arg(fileName, file.errorString());
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    // The parent's death (its thread that started us, in Linux terms) ends us too.
    const pid_t parent = getppid();
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // If the parent ended before prctl() took effect, no signal would come for it. A changed
    // parent id reveals that case.
    if (getppid() != parent)
        return 0;
    // A dropped connection must not kill the server with SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("flickr-sim"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Local Flickr simulator for tests."));
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"),
                                        QStringLiteral("Port on 127.0.0.1; 0 picks a free one (default 0)."),
                                        QStringLiteral("port"), QStringLiteral("0"));
    const QCommandLineOption fixtureOption(QStringLiteral("fixture"), QStringLiteral("JSON fixture with the state."),
                                           QStringLiteral("file"));
    const QCommandLineOption idleOption(QStringLiteral("idle-timeout"),
                                        QStringLiteral("Stop after this many seconds without a request; 0 never "
                                                       "(default 300)."),
                                        QStringLiteral("seconds"), QStringLiteral("300"));
    const QCommandLineOption deploymentOption(QStringLiteral("deployment-ini"),
                                              QStringLiteral("Write the application's deployment.ini for this "
                                                             "simulator to this file."),
                                              QStringLiteral("file"));
    const QCommandLineOption schemeOption(QStringLiteral("auth-scheme"),
                                          QStringLiteral("Sign-in scheme, overriding the fixture's: oauth (today's "
                                                         "Flickr) or frob."),
                                          QStringLiteral("scheme"));
    parser.addOptions({portOption, fixtureOption, idleOption, deploymentOption, schemeOption});
    // process() itself ends the program for --help and for options it does not know. Below, exit
    // code 2 means bad arguments or a bad fixture, and 1 means that listening or writing the
    // settings failed.
    parser.process(app);

    if (!parser.isSet(fixtureOption)) {
        std::fprintf(stderr, "flickr-sim: --fixture is required\n");
        return 2;
    }
    bool portOk = false;
    const int port = parser.value(portOption).toInt(&portOk);
    bool idleOk = false;
    const qint64 idleLimit = parser.value(idleOption).toLongLong(&idleOk);
    // A failed conversion yields 0, which is a valid value for both options, so the two flags are
    // needed to tell them apart.
    if (!portOk || port < 0 || port > 65535 || !idleOk || idleLimit < 0) {
        std::fprintf(stderr, "flickr-sim: --port needs 0 to 65535 and --idle-timeout a number of seconds\n");
        return 2;
    }

    SimState state;
    QString error;
    if (!state.load(parser.value(fixtureOption), &error)) {
        std::fprintf(stderr, "flickr-sim: %s\n", qPrintable(error));
        return 2;
    }
    if (parser.isSet(schemeOption)) {
        state.authScheme = parser.value(schemeOption);
        if (state.authScheme != QLatin1String("oauth") && state.authScheme != QLatin1String("frob")) {
            std::fprintf(stderr, "flickr-sim: --auth-scheme is oauth or frob\n");
            return 2;
        }
    }
    // Copied before the state is moved into the server, because writeDeployment() needs them
    // afterwards.
    const QString apiKey = state.apiKey;
    const QString secret = state.sharedSecret;
    const QString authScheme = state.authScheme;
    SimServer server(std::move(state));
    // With port 0 the system chooses, so the returned number is the one to publish. A negative
    // result means failure.
    const int bound = server.bind(port);
    if (bound < 0) {
        std::fprintf(stderr, "flickr-sim: cannot listen on 127.0.0.1:%d\n", port);
        return 1;
    }
    // This has to follow bind(), which supplies the real port, and it precedes the port line, so
    // whoever waits for that line finds the settings file already written.
    if (parser.isSet(deploymentOption) && !writeDeployment(parser.value(deploymentOption), apiKey, secret, authScheme, bound, &error)) {
        std::fprintf(stderr, "flickr-sim: %s\n", qPrintable(error));
        return 1;
    }
    // The port is the line a starting process can read. It is flushed because output to a pipe is
    // buffered and run() does not return for a long time.
    std::printf("%d\n", bound);
    std::fflush(stdout);

    // Created after the server and therefore destroyed before it, as its thread needs.
    const Watchdog watchdog(server, idleLimit, parent);
    server.run();
    return 0;
}
