/*
 * Passes decoded JPEG rows from a decoding thread to a consumer through a small ring of reused
 * images. Two counters under one mutex, bands decoded and bands consumed, decide who may touch a
 * slot, so the pixels themselves are used without the lock. Either side can stop the queue, which
 * wakes both.
 */
#include "platform/imaging/jpegbandqueue.h"

#include <algorithm>

#include "platform/imaging/jpegdecoder.h"

namespace Imaging {
namespace {

void decodeBands(JpegRowDecoder &decoder, JpegBandQueue &queue)
{
    for (int band = 0; band < queue.bandCount(); ++band) {
        if (!queue.waitForFreeSlot(band))
            return;
        QImage rows = queue.rowsOf(band);
        if (!decoder.readRows(rows)) {
            queue.stop();
            return;
        }
        queue.markDecoded();
    }
    decoder.finish();
}

} // namespace

JpegBandQueue::JpegBandQueue(QSize size, QImage::Format format, const QColorSpace &space)
    : m_size(size)
{
    for (QImage &slot : m_slots) {
        slot = QImage(size.width(), std::min(BandRows, size.height()), format);
        slot.setColorSpace(space);
    }
}

bool JpegBandQueue::allocated() const
{
    return std::none_of(std::begin(m_slots), std::end(m_slots), [](const QImage &slot) { return slot.isNull(); });
}

int JpegBandQueue::bandHeight(int band) const
{
    // The last band may be shorter: a photo 200 rows high has four bands, the last with 200 - 192
    // = 8 rows.
    return std::min(BandRows, m_size.height() - bandTop(band));
}

QImage JpegBandQueue::rowsOf(int band)
{
    QImage &slot = m_slots[band % Slots];
    return QImage(slot.bits(), slot.width(), bandHeight(band), slot.bytesPerLine(), slot.format());
}

bool JpegBandQueue::waitForFreeSlot(int band)
{
    std::unique_lock lock(m_mutex);
    // Band 3 reuses the slot of band 0, so it waits until one band is consumed: 3 - 0 is not below
    // 3, but 3 - 1 is.
    m_changed.wait(lock, [&] { return m_stopped || band - m_consumed < Slots; });
    return !m_stopped;
}

void JpegBandQueue::markDecoded()
{
    std::lock_guard lock(m_mutex);
    ++m_decoded;
    m_changed.notify_all();
}

bool JpegBandQueue::waitForBand(int band)
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] { return m_stopped || band < m_decoded; });
    return band < m_decoded;
}

void JpegBandQueue::markConsumed()
{
    std::lock_guard lock(m_mutex);
    ++m_consumed;
    m_changed.notify_all();
}

void JpegBandQueue::stop()
{
    std::lock_guard lock(m_mutex);
    m_stopped = true;
    m_changed.notify_all();
}

JpegBandDecoding::JpegBandDecoding(JpegRowDecoder &decoder, JpegBandQueue &queue)
    : m_queue(queue)
    , m_thread(decodeBands, std::ref(decoder), std::ref(queue))
{
}

JpegBandDecoding::~JpegBandDecoding()
{
    // Stopping comes first: a decoder waiting for a free slot would otherwise never wake, and the
    // join would hang.
    m_queue.stop();
    m_thread.join();
}

} // namespace Imaging
