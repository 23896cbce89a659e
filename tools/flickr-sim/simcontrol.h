#pragma once

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <mutex>
#include <optional>

// A fault armed for calls of one target: a Flickr method name, "upload",
// "replace", "auth" (the authorisation page), "static" (images), "page"
// (people and upload-editing pages) or "*" for every call.
struct SimFault
{
    QString target;
    // "delay", "http500", "drop", "cut", "malformed", "error", "answer",
    // "http429", "http503", "ticketfail"
    QString kind;
    int delayMs = 0;
    int retryAfter = -1; // http429 and http503: the Retry-After seconds, -1 none
    int code = 105;
    QString message = QStringLiteral("Service currently unavailable");
    QString format; // "rsp" or "uploader"; empty: the format the call normally uses
    // What an "answer" fault sends instead of running the call.
    QByteArray body;
    int status = 200;
    QString contentType = QStringLiteral("text/xml; charset=utf-8");
    int remaining = 1; // calls still to hit; -1: until cleared
};

// The request log and the armed faults, shared by every server thread.
class SimControl
{
public:
    // Arms a fault described in JSON; returns an error text when it is invalid.
    QString addFault(const QJsonObject &description);
    void clearFaults();
    QJsonArray faults() const;
    // The first armed fault for the target, counted as used.
    std::optional<SimFault> takeFault(const QString &target);

    // Appends an entry, numbering it; returns its number.
    qint64 log(QJsonObject entry);
    QJsonArray logSince(qint64 sequence) const;
    void clearLog();

    // Requests being served per kind, and the most at once since the last
    // reset, so a test can see how many downloads a client runs in parallel.
    void enter(const QString &kind);
    void leave(const QString &kind);
    QJsonObject stats() const;
    void resetStats();

    // Flickr's budget of calls an hour per API key (0: none) and the
    // Retry-After its refusal carries (-1: none).
    void setRateLimit(int callsPerHour, int retryAfter);
    QJsonObject rateLimit() const;
    // Counts an API call; false when it is over the budget (not counted),
    // with the Retry-After to send.
    bool admitCall(int *retryAfter);

private:
    mutable std::mutex m_mutex;
    QList<SimFault> m_faults;
    QList<QJsonObject> m_log;
    qint64 m_sequence = 0;
    QHash<QString, int> m_inFlight;
    QHash<QString, int> m_peak;
    QHash<QString, int> m_requests;
    QList<qint64> m_callTimesMs; // API calls of the last hour
    int m_callsPerHour = 0;
    int m_rateRetryAfter = -1;
};
