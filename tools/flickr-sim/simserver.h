#pragma once

#include <QJsonObject>
#include <QString>

#include <httplib.h>

#include <atomic>
#include <functional>
#include <mutex>

#include "simcontrol.h"
#include "simmethods.h"
#include "simpictures.h"
#include "simstate.h"

// The HTTP face of the simulator: Flickr's REST, upload, replace and
// authorisation endpoints, the static images and web pages, and the
// /__sim/ control endpoints, all on one port of 127.0.0.1.
class SimServer
{
public:
    explicit SimServer(SimState state);
    Q_DISABLE_COPY(SimServer)

    // Binds 127.0.0.1:port (0 picks a free port); returns the port or -1.
    int bind(int port);
    void run();
    void stop();
    // Seconds since the last request of any kind.
    qint64 idleSeconds() const;

private:
    void setUpRoutes();
    void handleRest(const httplib::Request &req, httplib::Response &res);
    void handleUpload(const httplib::Request &req, httplib::Response &res, bool replace);
    // Runs a page or picture handler with the fault, the log entry and the
    // statistics around it.
    void serve(const QString &kind, const httplib::Request &req, httplib::Response &res,
               const std::function<void(QJsonObject &)> &work);
    void handleAuthPage(const httplib::Request &req, httplib::Response &res, QJsonObject &entry);
    void handlePhotoImage(const httplib::Request &req, httplib::Response &res);
    void handleBuddyIcon(const httplib::Request &req, httplib::Response &res, const QString &nsid);
    void handlePersonPage(const httplib::Request &req, httplib::Response &res);
    void handleUploaderEdit(const httplib::Request &req, httplib::Response &res);
    void handleControl(const httplib::Request &req, httplib::Response &res);

    // Key, signature, token and permission checks, in Flickr's order; fills
    // the caller of the call. Returns a failure or nothing.
    std::optional<SimResult> checkCall(SimCall &call, const SimMethodRule &rule);
    // Today's Flickr: OAuth-signed calls, or calls with the API key alone.
    std::optional<SimResult> checkTodaysCall(SimCall &call, const SimMethodRule &rule);
    // The protocol parameters, the key, the time and the signature of an
    // OAuth request, signed with the given token secret.
    std::optional<SimResult> checkOAuthSignature(SimCall &call, const QString &tokenSecret);
    void handleOAuthToken(const httplib::Request &req, httplib::Response &res, bool access);
    void handleOAuthAuthorize(const httplib::Request &req, httplib::Response &res, QJsonObject &entry);
    // The call of a request: its form, and the address and method OAuth signs.
    SimCall callOf(const httplib::Request &req, QString *formError) const;
    // Applies an armed fault; true when the fault has answered the request.
    bool applyFault(const QString &target, const httplib::Request &req, httplib::Response &res,
                    QJsonObject &entry, const QString &failureFormat, std::optional<SimFault> *pending);
    // Answers 429 for a call over the hourly budget; true when it did.
    bool refuseOverRate(httplib::Response &res, QJsonObject &entry);
    // The settings of POST /__sim/settings; an error text when one is invalid.
    QString applySettings(const QJsonObject &settings);
    // Answers 400 for a body that is no valid multipart form; true when it did.
    bool refuseBadForm(const QString &formError, httplib::Response &res, QJsonObject &entry);
    void answer(httplib::Response &res, QJsonObject &entry, const SimResult &result, const QString &format,
                const std::optional<SimFault> &fault);
    // Takes the request of this thread out of the in-flight statistics.
    void countOut();
    SimForm readForm(const httplib::Request &req, QString *error) const;
    QString baseUrl(const httplib::Request &req) const;
    QJsonObject stateJson();

    httplib::Server m_http;
    std::mutex m_stateMutex;
    SimState m_state;
    SimMethods m_methods;
    SimControl m_control;
    SimPictures m_pictures;
    std::atomic<qint64> m_lastActivity;
    int m_port = 0;
};
