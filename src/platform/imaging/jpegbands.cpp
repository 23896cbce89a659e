#include "platform/imaging/jpegbands.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/imaging/jpegdecoder.h"
#include "platform/imaging/jpegencoder.h"

namespace Imaging {
namespace {

// 64 rows of a 6000-pixel-wide photo take 1.5 MB, so the bands in flight
// replace a 96 MB photo, while the threads hand over only ~100 times.
constexpr int BandRows = 64;
// One band being decoded, one being encoded, one spare so neither waits.
constexpr int BandSlots = 3;

// The decoder fills slots on its own thread; the caller's thread edits and
// encodes them in order and hands them back.
class BandQueue
{
public:
    BandQueue(QSize size, const QColorSpace &space)
        : FSize(size)
    {
        for (QImage &slot : FSlots) {
            slot = QImage(size.width(), std::min(BandRows, size.height()), QImage::Format_RGB32);
            slot.setColorSpace(space);
        }
    }

    bool allocated() const
    {
        return std::none_of(std::begin(FSlots), std::end(FSlots), [](const QImage &slot) { return slot.isNull(); });
    }
    // A whole slot, which carries the photo's colour space.
    const QImage &sample() const { return FSlots[0]; }
    int bandCount() const { return (FSize.height() + BandRows - 1) / BandRows; }
    int bandTop(int band) const { return band * BandRows; }
    int bandHeight(int band) const { return std::min(BandRows, FSize.height() - bandTop(band)); }

    // The rows of band n as an image over its slot's pixels.
    QImage rowsOf(int band)
    {
        QImage &slot = FSlots[band % BandSlots];
        return QImage(slot.bits(), slot.width(), bandHeight(band), slot.bytesPerLine(), slot.format());
    }

    // Producer side: waits until band n's slot is free; false once stopped.
    bool waitForFreeSlot(int band)
    {
        std::unique_lock lock(FMutex);
        FChanged.wait(lock, [&] { return FStopped || band - FConsumed < BandSlots; });
        return !FStopped;
    }
    void markDecoded()
    {
        std::lock_guard lock(FMutex);
        ++FDecoded;
        FChanged.notify_all();
    }

    // Consumer side: waits until band n is decoded; false once stopped.
    bool waitForBand(int band)
    {
        std::unique_lock lock(FMutex);
        FChanged.wait(lock, [&] { return FStopped || band < FDecoded; });
        return band < FDecoded;
    }
    void markConsumed()
    {
        std::lock_guard lock(FMutex);
        ++FConsumed;
        FChanged.notify_all();
    }

    void stop()
    {
        std::lock_guard lock(FMutex);
        FStopped = true;
        FChanged.notify_all();
    }

private:
    QSize FSize;
    QImage FSlots[BandSlots];
    std::mutex FMutex;
    std::condition_variable FChanged;
    int FDecoded = 0;
    int FConsumed = 0;
    bool FStopped = false;
};

void decodeBands(JpegRowDecoder &decoder, BandQueue &queue)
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

// Stops the queue and joins the decoding thread however the encoding ends.
struct DecodingThread
{
    BandQueue &queue;
    std::thread thread;
    ~DecodingThread()
    {
        queue.stop();
        thread.join();
    }
};

bool encodeBands(JpegRowEncoder &encoder, BandQueue &queue, const RowBandEdit &edit)
{
    for (int band = 0; band < queue.bandCount(); ++band) {
        if (!queue.waitForBand(band))
            return true; // the decoder stopped; its error says why
        QImage rows = queue.rowsOf(band);
        if (edit)
            edit(rows, queue.bandTop(band));
        if (!encoder.writeRows(rows))
            return false;
        queue.markConsumed();
    }
    return true;
}

} // namespace

JpegBandsResult reencodeJpegInBands(const uchar *data, qint64 size, qint64 maxPixels, int quality,
                                    const RowBandStart &start)
{
    JpegBandsResult result;
    JpegRowDecoder decoder;
    if (!decoder.start(data, size, 1, maxPixels) || !decoder.isPlainColour()) {
        result.error = decoder.error().isEmpty() ? QStringLiteral("not a colour JPEG") : decoder.error();
        result.taken = false;
        return result;
    }
    result.size = decoder.outputSize();
    const RowBandEdit edit = start(result.size);
    if (!edit) {
        result.error = QStringLiteral("the edit could not be prepared");
        return result;
    }
    BandQueue queue(result.size, decoder.colourSpace());
    if (!queue.allocated()) {
        result.error = QStringLiteral("not enough memory");
        return result;
    }
    JpegRowEncoder encoder;
    if (!encoder.start(result.size, quality, queue.sample()))
        return {QByteArray(), result.size, encoder.error(), false};

    bool encoded = false;
    {
        const DecodingThread decoding{queue, std::thread(decodeBands, std::ref(decoder), std::ref(queue))};
        encoded = encodeBands(encoder, queue, edit);
    }
    if (!decoder.error().isEmpty()) {
        result.error = decoder.error();
        result.damaged = true;
    } else if (!encoded) {
        result.error = encoder.error();
    } else {
        result.jpeg = encoder.finish();
        result.error = encoder.error();
    }
    return result;
}

} // namespace Imaging
