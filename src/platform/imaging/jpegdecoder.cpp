#include "platform/imaging/jpegdecoder.h"

#include <QColorSpace>
#include <QtEndian>

#include <cstdlib>

#include "platform/imaging/jpegerrors.h"

namespace Imaging {
namespace {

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
QColorSpace colourSpace(j_decompress_ptr cinfo)
{
    JOCTET *icc = nullptr;
    unsigned int length = 0;
    if (!jpeg_read_icc_profile(cinfo, &icc, &length))
        return {};
    const QColorSpace space = QColorSpace::fromIccProfile(QByteArray(reinterpret_cast<const char *>(icc), length));
    std::free(icc);
    return space;
}

struct Decoder
{
    jpeg_decompress_struct cinfo;
    JpegErrorManager err;
};

// Kept apart from decodeJpeg so that nothing with a destructor lives in
// the frame that longjmp returns to; results go through `out`.
bool runDecode(Decoder &d, const uchar *data, qint64 size, int scaleDenom, qint64 maxPixels,
               JpegDecoded &out)
{
    if (setjmp(d.err.jump))
        return false;
    jpeg_mem_src(&d.cinfo, data, static_cast<unsigned long>(size));
    jpeg_save_markers(&d.cinfo, JPEG_APP0 + 2, 0xffff); // ICC profile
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
    if (!cmyk)
        out.image.setColorSpace(colourSpace(&d.cinfo));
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
    d.cinfo.err = installJpegErrors(d.err);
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
