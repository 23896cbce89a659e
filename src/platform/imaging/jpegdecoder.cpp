#include "platform/imaging/jpegdecoder.h"

#include <QtEndian>

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>
#include <jerror.h>

namespace Imaging {
namespace {

// Output layout that matches QImage::Format_RGB32 byte for byte, so that
// libjpeg writes straight into the image without a conversion pass.
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
constexpr J_COLOR_SPACE Rgb32Space = JCS_EXT_BGRX;
#else
constexpr J_COLOR_SPACE Rgb32Space = JCS_EXT_XRGB;
#endif

struct ErrorManager
{
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX] = {};
};

[[noreturn]] void failWithMessage(j_common_ptr cinfo)
{
    auto *err = reinterpret_cast<ErrorManager *>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

// libjpeg only warns about missing or garbled entropy data and fills the
// rest of the picture with grey; a photo editor must not save that as if
// it were the photo, so these warnings end the decode.
void onMessage(j_common_ptr cinfo, int level)
{
    if (level >= 0)
        return;
    switch (cinfo->err->msg_code) {
    case JWRN_JPEG_EOF:
    case JWRN_HIT_MARKER:
    case JWRN_MUST_RESYNC:
    case JWRN_HUFF_BAD_CODE:
        failWithMessage(cinfo);
    default:
        break;
    }
}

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

struct Decoder
{
    jpeg_decompress_struct cinfo;
    ErrorManager err;
};

// Kept apart from decodeJpeg so that nothing with a destructor lives in
// the frame that longjmp returns to; results go through `out`.
bool runDecode(Decoder &d, const uchar *data, qint64 size, int scaleDenom, qint64 maxPixels,
               JpegDecoded &out)
{
    if (setjmp(d.err.jump))
        return false;
    jpeg_mem_src(&d.cinfo, data, static_cast<unsigned long>(size));
    jpeg_read_header(&d.cinfo, TRUE);
    out.fullSize = QSize(int(d.cinfo.image_width), int(d.cinfo.image_height));
    if (qint64(d.cinfo.image_width) * d.cinfo.image_height > maxPixels) {
        out.error = QStringLiteral("too large");
        return false;
    }
    d.cinfo.scale_num = 1;
    d.cinfo.scale_denom = unsigned(scaleDenom);
    QImage::Format format = QImage::Format_RGB32;
    const bool cmyk = d.cinfo.jpeg_color_space == JCS_CMYK || d.cinfo.jpeg_color_space == JCS_YCCK;
    if (d.cinfo.jpeg_color_space == JCS_GRAYSCALE) {
        d.cinfo.out_color_space = JCS_GRAYSCALE;
        format = QImage::Format_Grayscale8;
    } else {
        d.cinfo.out_color_space = cmyk ? JCS_CMYK : Rgb32Space;
    }
    jpeg_start_decompress(&d.cinfo);
    out.image = QImage(int(d.cinfo.output_width), int(d.cinfo.output_height), format);
    if (out.image.isNull()) {
        out.error = QStringLiteral("not enough memory");
        return false;
    }
    while (d.cinfo.output_scanline < d.cinfo.output_height) {
        JSAMPROW row = out.image.scanLine(int(d.cinfo.output_scanline));
        jpeg_read_scanlines(&d.cinfo, &row, 1);
    }
    jpeg_finish_decompress(&d.cinfo);
    if (cmyk)
        cmykToRgb32(out.image);
    return true;
}

} // namespace

JpegDecoded decodeJpeg(const uchar *data, qint64 size, int scaleDenom, qint64 maxPixels)
{
    JpegDecoded out;
    Decoder d;
    d.cinfo.err = jpeg_std_error(&d.err.pub);
    d.err.pub.error_exit = failWithMessage;
    d.err.pub.emit_message = onMessage;
    jpeg_create_decompress(&d.cinfo);
    const bool ok = runDecode(d, data, size, scaleDenom, maxPixels, out);
    jpeg_destroy_decompress(&d.cinfo);
    if (!ok) {
        out.image = QImage();
        if (out.error.isEmpty())
            out.error = QString::fromLocal8Bit(d.err.message);
    }
    return out;
}

} // namespace Imaging
