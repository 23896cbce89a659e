/*
 * Keeps the simulator's armed faults, request log, request counters and hourly call budget behind
 * one mutex. Tests arm faults and set limits, and serving threads take faults, log entries and
 * count requests through the same object. Each public method locks the mutex for itself and calls
 * no other locking method while holding it, which matters because the mutex is not recursive.
 * Results are returned as copies, so nothing refers to the shared lists after the lock is
 * released.
 */
#include "simcontrol.h"

#include <QDateTime>
#include <QStringList>

#include <algorithm>

QString SimControl::addFault(const QJsonObject &description)
{
    static const QStringList kinds = {QStringLiteral("delay"),   QStringLiteral("http500"),
                                      QStringLiteral("drop"),    QStringLiteral("cut"),
                                      QStringLiteral("malformed"), QStringLiteral("error"),
                                      QStringLiteral("answer"),  QStringLiteral("http429"),
                                      QStringLiteral("http503"), QStringLiteral("ticketfail")};
    // Fields absent from the JSON keep the defaults of SimFault, except that the delay becomes
    // 1000 ms here. An empty return value means the fault was armed.
    SimFault fault;
    fault.target = description.value(QStringLiteral("method")).toString();
    fault.kind = description.value(QStringLiteral("kind")).toString();
    fault.delayMs = description.value(QStringLiteral("ms")).toInt(1000);
    fault.retryAfter = description.value(QStringLiteral("retry_after")).toInt(-1);
    fault.code = description.value(QStringLiteral("code")).toInt(fault.code);
    fault.message = description.value(QStringLiteral("msg")).toString(fault.message);
    fault.format = description.value(QStringLiteral("format")).toString();
    fault.remaining = description.value(QStringLiteral("times")).toInt(1);
    fault.body = description.value(QStringLiteral("body")).toString().toUtf8();
    fault.status = description.value(QStringLiteral("status")).toInt(fault.status);
    fault.contentType = description.value(QStringLiteral("content_type")).toString(fault.contentType);
    if (fault.target.isEmpty())
        return QStringLiteral("a fault needs \"method\" (a Flickr method, upload, replace, auth, static, page or *)");
    if (!kinds.contains(fault.kind))
        return QStringLiteral("unknown fault kind \"%1\" (%2)").arg(fault.kind, kinds.join(QStringLiteral(", ")));
    if (!fault.format.isEmpty() && fault.format != QLatin1String("rsp") && fault.format != QLatin1String("uploader"))
        return QStringLiteral("unknown failure format \"%1\" (rsp, uploader)").arg(fault.format);
    // A count of 0 is refused because takeFault() removes a fault just when a positive count
    // reaches 0, so a fault armed with 0 would stay for ever.
    if (fault.remaining == 0 || fault.remaining < -1)
        return QStringLiteral("\"times\" must be a positive count or -1");
    // The body must be present as a string, but it may be empty.
    if (fault.kind == QLatin1String("answer") && !description.value(QStringLiteral("body")).isString())
        return QStringLiteral("an answer fault needs \"body\" (the text to send)");
    if (fault.status < 100 || fault.status > 599)
        return QStringLiteral("\"status\" must be an HTTP status (100 to 599)");
    // The lock is taken after the checks, so a rejected description leaves the list untouched.
    std::lock_guard lock(m_mutex);
    m_faults << fault;
    return {};
}

void SimControl::clearFaults()
{
    std::lock_guard lock(m_mutex);
    m_faults.clear();
}

QJsonArray SimControl::faults() const
{
    std::lock_guard lock(m_mutex);
    QJsonArray list;
    for (const SimFault &fault : m_faults) {
        list.append(QJsonObject{{QStringLiteral("method"), fault.target},
                                {QStringLiteral("kind"), fault.kind},
                                {QStringLiteral("ms"), fault.delayMs},
                                {QStringLiteral("retry_after"), fault.retryAfter},
                                {QStringLiteral("code"), fault.code},
                                {QStringLiteral("msg"), fault.message},
                                {QStringLiteral("format"), fault.format},
                                {QStringLiteral("times"), fault.remaining},
                                {QStringLiteral("body"), QString::fromUtf8(fault.body)},
                                {QStringLiteral("status"), fault.status},
                                {QStringLiteral("content_type"), fault.contentType}});
    }
    return list;
}

std::optional<SimFault> SimControl::takeFault(const QString &target)
{
    std::lock_guard lock(m_mutex);
    // The oldest match wins, and "*" has no lower rank than an exact name: a "*" fault armed first
    // is taken before a later one for this very target.
    for (int i = 0; i < m_faults.size(); ++i) {
        SimFault &fault = m_faults[i];
        if (fault.target != target && fault.target != QLatin1String("*"))
            continue;
        // Copied first, because removeAt() invalidates the reference. With "times" 2 the first
        // call leaves 1 and the second removes the fault, while -1 is not counted down.
        const SimFault taken = fault;
        if (fault.remaining > 0 && --fault.remaining == 0)
            m_faults.removeAt(i);
        return taken;
    }
    return std::nullopt;
}

qint64 SimControl::log(QJsonObject entry)
{
    std::lock_guard lock(m_mutex);
    // Numbers start at 1 and go on after clearLog(), so a number a client remembers stays usable
    // with logSince(), which returns strictly later entries.
    entry.insert(QStringLiteral("seq"), ++m_sequence);
    entry.insert(QStringLiteral("time"), QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
    m_log << entry;
    return m_sequence;
}

QJsonArray SimControl::logSince(qint64 sequence) const
{
    std::lock_guard lock(m_mutex);
    QJsonArray entries;
    for (const QJsonObject &entry : m_log) {
        if (entry.value(QStringLiteral("seq")).toInteger() > sequence)
            entries.append(entry);
    }
    return entries;
}

void SimControl::clearLog()
{
    std::lock_guard lock(m_mutex);
    m_log.clear();
}

// Each enter() needs one matching leave(), or the count in flight stays too high. The peak is
// raised under the same lock, so it cannot miss a moment of overlap.
void SimControl::enter(const QString &kind)
{
    std::lock_guard lock(m_mutex);
    const int now = ++m_inFlight[kind];
    m_peak[kind] = std::max(m_peak.value(kind), now);
    ++m_requests[kind];
}

void SimControl::leave(const QString &kind)
{
    std::lock_guard lock(m_mutex);
    --m_inFlight[kind];
}

QJsonObject SimControl::stats() const
{
    const auto toJson = [](const QHash<QString, int> &counts) {
        QJsonObject object;
        for (auto it = counts.cbegin(); it != counts.cend(); ++it)
            object.insert(it.key(), it.value());
        return object;
    };
    std::lock_guard lock(m_mutex);
    const qint64 hourAgo = QDateTime::currentMSecsSinceEpoch() - 3600 * 1000;
    // Old times are skipped and not removed, since this method is const. The cut-off agrees with
    // admitCall(): a call exactly one hour old no longer counts.
    const auto lastHour = std::count_if(m_callTimesMs.cbegin(), m_callTimesMs.cend(),
                                        [hourAgo](qint64 ms) { return ms > hourAgo; });
    return {{QStringLiteral("in_flight"), toJson(m_inFlight)},
            {QStringLiteral("peak"), toJson(m_peak)},
            {QStringLiteral("requests"), toJson(m_requests)},
            {QStringLiteral("calls_last_hour"), qint64(lastHour)}};
}

void SimControl::setRateLimit(int callsPerHour, int retryAfter)
{
    std::lock_guard lock(m_mutex);
    m_callsPerHour = callsPerHour;
    m_rateRetryAfter = retryAfter;
}

QJsonObject SimControl::rateLimit() const
{
    std::lock_guard lock(m_mutex);
    return {{QStringLiteral("calls_per_hour"), m_callsPerHour}, {QStringLiteral("retry_after"), m_rateRetryAfter}};
}

bool SimControl::admitCall(int *retryAfter)
{
    std::lock_guard lock(m_mutex);
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // The budget covers a sliding hour. With a limit of 2 and calls at minutes 0 and 10, a call at
    // minute 20 is refused, and one at minute 60 passes because the first has dropped out. Times
    // are recorded without a limit too, so a limit set later counts the calls already made.
    m_callTimesMs.removeIf([now](qint64 ms) { return ms <= now - 3600 * 1000; });
    if (m_callsPerHour > 0 && m_callTimesMs.size() >= m_callsPerHour) {
        *retryAfter = m_rateRetryAfter;
        return false;
    }
    m_callTimesMs << now;
    return true;
}

void SimControl::resetStats()
{
    std::lock_guard lock(m_mutex);
    // Requests still running form the new peak, and their in-flight counts stay because leave()
    // will still lower them. The call times are kept, so a reset does not renew the budget.
    m_peak = m_inFlight;
    m_requests.clear();
}
