#pragma once

#include <QColorSpace>
#include <QImage>
#include <QSize>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace Imaging {

class JpegRowDecoder;

// A photo's rows in bands: a decoder fills the bands on its own thread while
// the caller's thread uses them in order and hands them back, so neither
// waits for the other and only a few bands are ever held.
class JpegBandQueue
{
public:
    // 64 rows of a 6000-pixel-wide photo take 1.5 MB, so the bands in flight
    // replace a 96 MB photo, while the threads hand over only ~100 times.
    static constexpr int BandRows = 64;

    JpegBandQueue(QSize size, QImage::Format format, const QColorSpace &space);

    bool allocated() const;
    // A whole slot, which carries the photo's colour space.
    const QImage &sample() const { return m_slots[0]; }
    int bandCount() const { return (m_size.height() + BandRows - 1) / BandRows; }
    int bandTop(int band) const { return band * BandRows; }
    int bandHeight(int band) const;
    // The rows of band n as an image over its slot's pixels.
    QImage rowsOf(int band);

    // Producer side: waits until band n's slot is free; false once stopped.
    bool waitForFreeSlot(int band);
    void markDecoded();
    // Consumer side: waits until band n is decoded; false once stopped.
    bool waitForBand(int band);
    void markConsumed();
    void stop();

private:
    // One band being decoded, one being used, one spare so neither waits.
    static constexpr int Slots = 3;

    QSize m_size;
    QImage m_slots[Slots];
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_decoded = 0;
    int m_consumed = 0;
    bool m_stopped = false;
};

// Decodes every band of `queue` with `decoder` on a thread of its own; on
// destruction the queue is stopped and the thread joined, however the
// consumer ended. The decoder's error() says why it stopped early.
class JpegBandDecoding
{
public:
    JpegBandDecoding(JpegRowDecoder &decoder, JpegBandQueue &queue);
    ~JpegBandDecoding();
    Q_DISABLE_COPY(JpegBandDecoding)

private:
    JpegBandQueue &m_queue;
    std::thread m_thread;
};

} // namespace Imaging
