/*
 * Decodes JPEG data in memory into QImage rows through libjpeg, and separately reads chroma
 * sampling straight from the marker bytes without libjpeg. A row decoder is used once and in
 * order: choose packed RGB if wanted, start, read strips from top to bottom, then finish. One
 * heap-held state carries the libjpeg struct, the error handler and the run flags between those
 * calls, so a failure in one step stops the later ones. The whole-image function runs the same
 * sequence with a single strip as tall as the photo.
 */
#include "platform/imaging/jpegdecoder.h"

#include <cstdlib>

#include "platform/imaging/jpegerrors.h"

namespace Imaging {
namespace {

// Works in place, since both CMYK and RGB32 take four bytes a pixel. The inverted samples make 255
// mean no ink, so each channel is scaled by K: with K 128, a sample of 100 gives 12800 / 255 = 50.
// All four samples are read before the pixel over them is written.
void cmykToRgb32(QImage &image)
{
    // Adobe writes inverted CMYK, which is what nearly every CMYK JPEG is.
    for (int y = 0; y < image.height(); ++y) {
        uchar *in = image.scanLine(y);
        auto *out = reinterpret_cast<QRgb *>(in);
        for (int x = 0; x < image.width(); ++x, in += 4) {
            const int k = in[3];
            out[x] = qRgb(k * in[0] / 255, k * in[1] / 255, k * in[2] / 255);
        }
    }
}

// The embedded ICC profile, so that saving the photo again keeps it.
QColorSpace embeddedColourSpace(j_decompress_ptr cinfo)
{
    JOCTET *icc = nullptr;
    unsigned int length = 0;
    if (!jpeg_read_icc_profile(cinfo, &icc, &length))
        return {};
    const QColorSpace space = QColorSpace::fromIccProfile(QByteArray(reinterpret_cast<const char *>(icc), length));
    // libjpeg allocates the profile with malloc and leaves it to the caller; the QByteArray above
    // holds its own copy.
    std::free(icc);
    return space;
}

bool isCmyk(const jpeg_decompress_struct &cinfo)
{
    return cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
}

bool isFrameHeader(uchar marker)
{
    // SOF0 to SOF15; C4 (Huffman tables), C8 (reserved) and CC (arithmetic
    // conditioning) share the range without being frames.
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// The sampling a frame header's three components give, or an invalid size.
QSize samplingOfFrame(const uchar *frame, qint64 length)
{
    // precision (1), height (2), width (2), count (1), then 3 bytes a component
    if (length < 6 + 3 * 3 || frame[5] != 3)
        return {};
    const auto factors = [frame](int component) {
        const uchar packed = frame[6 + 3 * component + 1];
        return QSize(packed >> 4, packed & 0x0F);
    };
    const QSize luma = factors(0), chroma = factors(1);
    // Both chroma components must agree, and the isEmpty test has to come before the remainders,
    // which would otherwise divide by zero. Factors of 0x22 for luma and 0x11 for chroma give 2x2;
    // 0x21 and 0x11 give 2x1.
    if (chroma != factors(2) || chroma.isEmpty() || luma.width() % chroma.width() != 0
        || luma.height() % chroma.height() != 0)
        return {};
    return QSize(luma.width() / chroma.width(), luma.height() / chroma.height());
}

} // namespace

QSize jpegChromaSampling(const uchar *data, qint64 size)
{
    if (size < 4 || data[0] != 0xFF || data[1] != 0xD8)
        return {};
    qint64 at = 2;
    while (at + 4 <= size) {
        if (data[at] != 0xFF)
            return {};
        const uchar marker = data[at + 1];
        if (marker == 0xFF) { // fill byte
            ++at;
            continue;
        }
        // The big-endian length counts its own two bytes but not the marker, so the payload starts
        // at `at + 4` and holds `length - 2` bytes. A three-component frame has length 17, leaving
        // the 15 bytes that samplingOfFrame needs.
        const qint64 length = (qint64(data[at + 2]) << 8) | data[at + 3];
        if (length < 2 || at + 2 + length > size)
            return {};
        if (isFrameHeader(marker))
            return samplingOfFrame(data + at + 4, length - 2);
        if (marker == 0xDA) // a scan before any frame: not a JPEG we read
            return {};
        at += 2 + length;
    }
    return {};
}

struct JpegRowDecoder::State
{
    jpeg_decompress_struct cinfo;
    JpegErrorManager err;
    QColorSpace colourSpace;
    JpegRunState run;
    bool packedRgb = false;

    State()
    {
        // The error manager must be in place before the create call, which can already report
        // errors through it.
        cinfo.err = installJpegErrors(err);
        jpeg_create_decompress(&cinfo);
    }
    ~State() { jpeg_destroy_decompress(&cinfo); }
};

// Every call into libjpeg sits behind a setjmp in the member that makes it;
// nothing with a destructor lives in those frames, since longjmp skips it.

JpegRowDecoder::JpegRowDecoder()
    : d(std::make_unique<State>())
{
}

JpegRowDecoder::~JpegRowDecoder() = default;

// Takes effect only when called before start(), which picks the output colour space.
void JpegRowDecoder::setPackedRgb(bool packed)
{
    d->packedRgb = packed;
}

// The source bytes are not copied, so `data` must outlive the reading of the rows.
bool JpegRowDecoder::start(const uchar *data, qint64 size, int scaleDenom, qint64 maxPixels, int scaleNum)
{
    if (d->run.failed || d->run.started)
        return d->run.fail(QStringLiteral("decoder already used"));
    if (setjmp(d->err.jump))
        return d->run.failFrom(d->err);
    jpeg_mem_src(&d->cinfo, data, static_cast<unsigned long>(size));
    // Has to precede jpeg_read_header, which otherwise skips APP2 segments and leaves no profile
    // to read.
    jpeg_save_markers(&d->cinfo, JPEG_APP0 + 2, 0xffff); // ICC profile
    jpeg_read_header(&d->cinfo, TRUE);
    // Checked before jpeg_start_decompress allocates its working buffers; the 64-bit product
    // cannot wrap.
    if (qint64(d->cinfo.image_width) * d->cinfo.image_height > maxPixels)
        return d->run.fail(QStringLiteral("too large"));
    d->cinfo.scale_num = unsigned(scaleNum);
    d->cinfo.scale_denom = unsigned(scaleDenom);
    if (d->cinfo.jpeg_color_space == JCS_GRAYSCALE)
        d->cinfo.out_color_space = JCS_GRAYSCALE;
    else
        d->cinfo.out_color_space = isCmyk(d->cinfo) ? JCS_CMYK : d->packedRgb ? JCS_RGB : Rgb32Space;
    // A CMYK profile describes ink values and would not fit the RGB pixels that readRows() makes
    // of them, so the colour space stays unset.
    if (!isCmyk(d->cinfo))
        d->colourSpace = embeddedColourSpace(&d->cinfo);
    jpeg_start_decompress(&d->cinfo);
    d->run.started = true;
    return true;
}

QSize JpegRowDecoder::fullSize() const
{
    return QSize(int(d->cinfo.image_width), int(d->cinfo.image_height));
}

QSize JpegRowDecoder::outputSize() const
{
    return QSize(int(d->cinfo.output_width), int(d->cinfo.output_height));
}

// CMYK output reports RGB32 too, because readRows() converts it before returning.
QImage::Format JpegRowDecoder::outputFormat() const
{
    if (d->cinfo.out_color_space == JCS_GRAYSCALE)
        return QImage::Format_Grayscale8;
    return d->cinfo.out_color_space == JCS_RGB ? QImage::Format_RGB888 : QImage::Format_RGB32;
}

// False for greyscale and for CMYK, although the latter also ends up as RGB32.
bool JpegRowDecoder::isPlainColour() const
{
    return d->cinfo.out_color_space == Rgb32Space || d->cinfo.out_color_space == JCS_RGB;
}

QColorSpace JpegRowDecoder::colourSpace() const
{
    return d->colourSpace;
}

bool JpegRowDecoder::readRows(QImage &rows)
{
    if (d->run.failed || !d->run.started)
        return d->run.fail(QStringLiteral("decoder not started"));
    // Strips may differ in height but must not run past the end: after 64 rows of a 100-row
    // output, the next may have at most 36.
    if (rows.format() != outputFormat() || rows.width() != int(d->cinfo.output_width)
        || d->cinfo.output_scanline + unsigned(rows.height()) > d->cinfo.output_height)
        return d->run.fail(QStringLiteral("rows do not fit the photo"));
    if (setjmp(d->err.jump))
        return d->run.failFrom(d->err);
    for (int y = 0; y < rows.height();) {
        JSAMPROW row = rows.scanLine(y);
        y += int(jpeg_read_scanlines(&d->cinfo, &row, 1));
    }
    if (isCmyk(d->cinfo))
        cmykToRgb32(rows);
    return true;
}

// Call it after the last row has been read; libjpeg raises an error if scanlines remain.
bool JpegRowDecoder::finish()
{
    if (d->run.failed || !d->run.started)
        return d->run.fail(QStringLiteral("decoder not started"));
    if (setjmp(d->err.jump))
        return d->run.failFrom(d->err);
    jpeg_finish_decompress(&d->cinfo);
    return true;
}

QString JpegRowDecoder::error() const
{
    return d->run.error;
}

JpegDecoded decodeJpeg(const uchar *data, qint64 size, int scaleDenom, qint64 maxPixels)
{
    JpegDecoded out;
    JpegRowDecoder decoder;
    const bool started = decoder.start(data, size, scaleDenom, maxPixels);
    // Read even when start() fails, so that a photo refused as too large still reports its
    // dimensions.
    out.fullSize = decoder.fullSize();
    if (started) {
        out.image = QImage(decoder.outputSize(), decoder.outputFormat());
        if (out.image.isNull()) {
            out.error = QStringLiteral("not enough memory");
            return out;
        }
        out.image.setColorSpace(decoder.colourSpace());
        if (decoder.readRows(out.image))
            decoder.finish();
    }
    // Covers failures from start(), readRows() and finish() alike, and drops a partly filled
    // image.
    if (!decoder.error().isEmpty()) {
        out.image = QImage();
        out.error = decoder.error();
    }
    return out;
}

} // namespace Imaging
