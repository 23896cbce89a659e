#pragma once

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QTest>
#include <QUrl>
#include <QUrlQuery>

#include "flickr/flickrhosts.h"
#include "platform/net/httpclient.h"

// The local Flickr simulator as a child process of a test, with its control
// endpoints.
class TSimProcess
{
public:
    ~TSimProcess()
    {
        Process.kill();
        Process.waitForFinished(5000);
    }

    // Starts the simulator on a free port with a fixture of tests/data/flickr.
    bool Start(const QString &fixture)
    {
        Process.start(QStringLiteral(OMBRELLE_BINARY_DIR "/tools/flickr-sim/flickr-sim"),
                      {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--fixture"),
                       QStringLiteral(OMBRELLE_TEST_DATA "/flickr/") + fixture, QStringLiteral("--idle-timeout"),
                       QStringLiteral("120")});
        if (!Process.waitForReadyRead(10000))
            return false;
        const int port = Process.readLine().trimmed().toInt();
        Base = QStringLiteral("http://127.0.0.1:%1").arg(port);
        Hosts = TFlickrHosts{Base, Base, Base, Base, Base};
        return port > 0;
    }

    QJsonObject Control(const QByteArray &verb, const QString &path, const QJsonDocument &body = {})
    {
        const QByteArray answer = Http.Request(verb, Base + path, body.isNull() ? QByteArray() : body.toJson(),
                                               body.isNull() ? QString() : QStringLiteral("application/json"));
        return QJsonDocument::fromJson(answer).object();
    }

    QJsonArray Log() { return Control("GET", QStringLiteral("/__sim/log"))[QStringLiteral("entries")].toArray(); }

    void Reset()
    {
        Control("DELETE", QStringLiteral("/__sim/log"));
        Control("DELETE", QStringLiteral("/__sim/faults"));
    }

    // Approves the pending OAuth request token on the simulator's page for
    // the user, as a person would in the browser; returns the verifier shown.
    QString Approve(const QString &loginUrl, const QString &user)
    {
        const QString token = QUrlQuery(QUrl(loginUrl)).queryItemValue(QStringLiteral("oauth_token"));
        const QByteArray page = Http.Request("GET", loginUrl);
        if (!page.contains("<form"))
            return QString();
        const QByteArray done = Http.Post(Base + QStringLiteral("/services/oauth/authorize"),
                                          "oauth_token=" + QUrl::toPercentEncoding(token) + "&perms=write&user="
                                              + QUrl::toPercentEncoding(user),
                                          QStringLiteral("application/x-www-form-urlencoded"));
        static const QRegularExpression verifier(QStringLiteral("id=\"verifier\">([0-9-]+)<"));
        return verifier.match(QString::fromUtf8(done)).captured(1);
    }

    QProcess Process;
    QString Base;
    TFlickrHosts Hosts;
    THttpClient Http;
};
