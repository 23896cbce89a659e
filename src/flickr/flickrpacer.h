#pragma once

#include <QtGlobal>

#include <deque>

// Keeps a client's calls within an hourly budget. Flickr counts the calls of
// an API key over an hour, whoever makes them, and answers HTTP 429 beyond
// its limit; a batch that stays under the budget is never refused.
class TFlickrPacer
{
public:
    // Flickr allows 3,600 calls an hour per key; the rest is left to other
    // copies of the program that share the key.
    static constexpr int DefaultCallsPerHour = 3000;
    static constexpr qint64 HourMs = qint64(3600) * 1000;

    explicit TFlickrPacer(int callsPerHour = DefaultCallsPerHour, qint64 windowMs = HourMs);

    // 0 or less: no limit.
    void SetCallsPerHour(int calls) { FCallsPerHour = calls; }
    int CallsPerHour() const { return FCallsPerHour; }
    // How long to wait at nowMs before the next call stays within the budget.
    qint64 WaitBefore(qint64 nowMs);
    void Count(qint64 nowMs);

    // The wait before trying a refused call again: Retry-After when Flickr
    // gave one, else a doubling pause with jitter so that many clients do
    // not come back at the same moment; both capped.
    static qint64 BusyWaitMs(int retryAfterSeconds, int attempt);

private:
    void Forget(qint64 nowMs);

    int FCallsPerHour;
    qint64 FWindowMs;
    std::deque<qint64> FCalls;
};
