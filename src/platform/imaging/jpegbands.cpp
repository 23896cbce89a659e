/*
 * Encodes a colour JPEG anew while editing its rows, with decoding on a second thread. Each band
 * goes from the decoder through the queue to the edit and then to the encoder, in order from the
 * top, and the last two work on the same pixels in place. Whatever can be refused early is checked
 * before the thread starts.
 */
#include "platform/imaging/jpegbands.h"

#include "platform/imaging/jpegbandqueue.h"
#include "platform/imaging/jpegdecoder.h"
#include "platform/imaging/jpegencoder.h"

namespace Imaging {
namespace {

bool encodeBands(JpegRowEncoder &encoder, JpegBandQueue &queue, const RowBandEdit &edit)
{
    for (int band = 0; band < queue.bandCount(); ++band) {
        if (!queue.waitForBand(band))
            return true; // the decoder stopped; its error says why
        QImage rows = queue.rowsOf(band);
        if (edit)
            edit(rows, queue.bandTop(band));
        if (!encoder.writeRows(rows))
            return false;
        // Comes after the rows are written, since the decoder may overwrite this slot as soon as
        // it is handed back.
        queue.markConsumed();
    }
    return true;
}

} // namespace

JpegBandsResult reencodeJpegInBands(const uchar *data, qint64 size, qint64 maxPixels, int quality,
                                    QSize chromaSampling, const RowBandStart &start)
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
    JpegBandQueue queue(result.size, decoder.outputFormat(), decoder.colourSpace());
    if (!queue.allocated()) {
        result.error = QStringLiteral("not enough memory");
        return result;
    }
    JpegRowEncoder encoder;
    if (!encoder.start(result.size, quality, queue.sample(), chromaSampling))
        return {QByteArray(), result.size, encoder.error(), false};

    bool encoded = false;
    {
        // The inner scope ends the decoding thread before the decoder's error is read below. This
        // also covers an encoder that failed while the decoder was waiting.
        const JpegBandDecoding decoding(decoder, queue);
        encoded = encodeBands(encoder, queue, edit);
    }
    // The decoder's error is looked at first, because encodeBands returns true when decoding
    // stopped early and the JPEG would be incomplete.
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
