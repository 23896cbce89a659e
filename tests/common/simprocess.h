#pragma once

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QUrl>
#include <QUrlQuery>

#include "flickr/flickrhosts.h"
#include "platform/net/httpclient.h"

// The local Flickr simulator as a child process of a test, with its control
// endpoints: request log, faults and state.
class TSimProcess
{
public:
    ~TSimProcess() { Stop(); }

    // Starts the simulator on a free port with a fixture of tests/data/flickr
    // (and further options, such as "--auth-scheme frob").
    bool Start(const QString &fixture, const QStringList &extra = {})
    {
        Process.start(QStringLiteral(OMBRELLE_BINARY_DIR "/tools/flickr-sim/flickr-sim"),
                      QStringList{QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--fixture"),
                                  QStringLiteral(OMBRELLE_TEST_DATA "/flickr/") + fixture,
                                  QStringLiteral("--idle-timeout"), QStringLiteral("120")}
                          + extra);
        if (!Process.waitForReadyRead(10000)) {
            qWarning("flickr-sim did not start: %s", qPrintable(Process.errorString()));
            return false;
        }
        const int port = Process.readLine().trimmed().toInt();
        Base = QStringLiteral("http://127.0.0.1:%1").arg(port);
        Hosts = TFlickrHosts{Base, Base, Base, Base, Base};
        return port > 0;
    }

    void Stop()
    {
        Process.kill();
        Process.waitForFinished(5000);
    }

    QJsonObject Control(const QByteArray &verb, const QString &path, const QJsonDocument &body = {})
    {
        const QByteArray answer = Http.request(verb, Base + path, body.isNull() ? QByteArray() : body.toJson(),
                                               body.isNull() ? QString() : QStringLiteral("application/json"));
        return QJsonDocument::fromJson(answer).object();
    }

    QJsonArray Log() { return Control("GET", QStringLiteral("/__sim/log"))[QStringLiteral("entries")].toArray(); }

    // Log entries of one kind ("rest", "upload", "static", ...), of one REST
    // method when given, in order.
    QList<QJsonObject> Entries(const QString &kind, const QString &method = {})
    {
        QList<QJsonObject> entries;
        for (const QJsonValue &entry : Log()) {
            if (entry[QStringLiteral("kind")].toString() == kind
                && (method.isEmpty() || entry[QStringLiteral("method")].toString() == method))
                entries << entry.toObject();
        }
        return entries;
    }

    int Calls(const QString &method)
    {
        int count = 0;
        for (const QJsonValue &entry : Log())
            count += entry[QStringLiteral("method")].toString() == method;
        return count;
    }

    // The log as "upload", "rest:flickr.photos.getNotInSet", ... in order.
    QStringList Kinds()
    {
        QStringList kinds;
        for (const QJsonValue &entry : Log()) {
            const QString method = entry[QStringLiteral("method")].toString();
            kinds << entry[QStringLiteral("kind")].toString() + (method.isEmpty() ? QString() : u':' + method);
        }
        return kinds;
    }

    QJsonObject State() { return Control("GET", QStringLiteral("/__sim/state")); }

    QJsonObject StatePhoto(const QString &id)
    {
        for (const QJsonValue &photo : State()[QStringLiteral("photos")].toArray()) {
            if (photo[QStringLiteral("id")].toString() == id)
                return photo.toObject();
        }
        return {};
    }

    // A fault the simulator refuses fails the test.
    void ArmFault(const QJsonObject &fault)
    {
        const QJsonObject answer = Control("POST", QStringLiteral("/__sim/faults"), QJsonDocument(fault));
        QVERIFY2(!answer.contains(QStringLiteral("error")), qPrintable(answer[QStringLiteral("error")].toString()));
    }

    void ClearLog() { Control("DELETE", QStringLiteral("/__sim/log")); }
    void ClearFaults() { Control("DELETE", QStringLiteral("/__sim/faults")); }

    void Reset()
    {
        ClearLog();
        ClearFaults();
    }

    // The application's deployment.ini pointing every Flickr host at the
    // simulator, with the fixture's keys.
    QByteArray DeploymentIni(const QString &apiKey, const QString &secret) const
    {
        return QStringLiteral("[Flickr]\nApiKey=%1\nSharedSecret=%2\nRestHost=%3\nUploadHost=%3\nWebHost=%3\n"
                              "StaticHost=%3\nBuddyIconFarmHost=%3\n")
            .arg(apiKey, secret, Base)
            .toUtf8();
    }

    // Approves the pending OAuth request token on the simulator's page for
    // the user, as a person would in the browser; returns the verifier shown.
    QString Approve(const QString &loginUrl, const QString &user)
    {
        const QString token = QUrlQuery(QUrl(loginUrl)).queryItemValue(QStringLiteral("oauth_token"));
        const QByteArray page = Http.request("GET", loginUrl);
        if (!page.contains("<form"))
            return QString();
        const QByteArray done = Http.post(Base + QStringLiteral("/services/oauth/authorize"),
                                          "oauth_token=" + QUrl::toPercentEncoding(token) + "&perms=write&user="
                                              + QUrl::toPercentEncoding(user),
                                          QStringLiteral("application/x-www-form-urlencoded"));
        static const QRegularExpression verifier(QStringLiteral("id=\"verifier\">([0-9-]+)<"));
        return verifier.match(QString::fromUtf8(done)).captured(1);
    }

    QProcess Process;
    QString Base;
    TFlickrHosts Hosts;
    HttpClient Http;
};
