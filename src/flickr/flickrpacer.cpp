#include "flickrpacer.h"

#include <QRandomGenerator>

#include <algorithm>

namespace {

constexpr qint64 FirstBackoffMs = 2000;
constexpr qint64 LongestBackoffMs = 120 * 1000;
// A Retry-After beyond this is not waited out in one go.
constexpr qint64 LongestRetryAfterMs = 3600 * 1000;

} // namespace

TFlickrPacer::TFlickrPacer(int callsPerHour, qint64 windowMs)
    : FCallsPerHour(callsPerHour)
    , FWindowMs(windowMs)
{
}

void TFlickrPacer::Forget(qint64 nowMs)
{
    while (!FCalls.empty() && FCalls.front() <= nowMs - FWindowMs)
        FCalls.pop_front();
}

qint64 TFlickrPacer::WaitBefore(qint64 nowMs)
{
    Forget(nowMs);
    if (FCallsPerHour <= 0 || qsizetype(FCalls.size()) < FCallsPerHour)
        return 0;
    // The call that makes room is the one that leaves the window first.
    return FCalls.at(FCalls.size() - size_t(FCallsPerHour)) + FWindowMs - nowMs;
}

void TFlickrPacer::Count(qint64 nowMs)
{
    Forget(nowMs);
    FCalls.push_back(nowMs);
}

qint64 TFlickrPacer::BusyWaitMs(int retryAfterSeconds, int attempt)
{
    if (retryAfterSeconds >= 0)
        return std::min(qint64(retryAfterSeconds) * 1000, LongestRetryAfterMs);
    const qint64 base = std::min(LongestBackoffMs, FirstBackoffMs << std::min(attempt, 16));
    // Between three quarters and the whole pause.
    return base - qint64(QRandomGenerator::global()->bounded(int(base / 4) + 1));
}
