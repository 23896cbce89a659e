#include "platform/imaging/jpegencoder.h"

#include <QColorSpace>

#include <cmath>

#include "platform/imaging/jpegerrors.h"

namespace Imaging {
namespace {

// Grows the output in place; QByteArray's growth keeps the copies few.
struct ByteArrayDestination
{
    jpeg_destination_mgr pub;
    QByteArray *data;
};

constexpr qsizetype FirstChunk = 1 << 20;

void initDestination(j_compress_ptr cinfo)
{
    auto *dest = reinterpret_cast<ByteArrayDestination *>(cinfo->dest);
    dest->data->resize(FirstChunk);
    dest->pub.next_output_byte = reinterpret_cast<JOCTET *>(dest->data->data());
    dest->pub.free_in_buffer = size_t(dest->data->size());
}

boolean emptyOutputBuffer(j_compress_ptr cinfo)
{
    // libjpeg asks for more room only when the buffer is full.
    auto *dest = reinterpret_cast<ByteArrayDestination *>(cinfo->dest);
    const qsizetype used = dest->data->size();
    dest->data->resize(used * 2);
    dest->pub.next_output_byte = reinterpret_cast<JOCTET *>(dest->data->data() + used);
    dest->pub.free_in_buffer = size_t(dest->data->size() - used);
    return TRUE;
}

void termDestination(j_compress_ptr cinfo)
{
    auto *dest = reinterpret_cast<ByteArrayDestination *>(cinfo->dest);
    dest->data->resize(dest->data->size() - qsizetype(dest->pub.free_in_buffer));
}

// Density as Qt's writer records it: in dots per inch or per centimetre,
// whichever states the image's dots per metre more exactly.
void setDensity(jpeg_compress_struct &cinfo, const QImage &image)
{
    const int dpmX = image.dotsPerMeterX();
    const int dpmY = image.dotsPerMeterY();
    const double diffInch = std::abs(dpmX * 2.54 / 100. - qRound(dpmX * 2.54 / 100.))
        + std::abs(dpmY * 2.54 / 100. - qRound(dpmY * 2.54 / 100.));
    const double diffCm =
        (std::abs(dpmX / 100. - qRound(dpmX / 100.)) + std::abs(dpmY / 100. - qRound(dpmY / 100.))) * 2.54;
    if (diffInch < diffCm) {
        cinfo.density_unit = 1;
        cinfo.X_density = UINT16(qRound(dpmX * 2.54 / 100.));
        cinfo.Y_density = UINT16(qRound(dpmY * 2.54 / 100.));
    } else {
        cinfo.density_unit = 2;
        cinfo.X_density = UINT16((dpmX + 50) / 100);
        cinfo.Y_density = UINT16((dpmY + 50) / 100);
    }
}

struct Encoder
{
    jpeg_compress_struct cinfo;
    JpegErrorManager err;
    ByteArrayDestination dest;
};

// Kept apart from encodeJpeg so that nothing with a destructor lives in
// the frame that longjmp returns to.
bool runEncode(Encoder &e, const QImage &image, int quality, const QByteArray &icc)
{
    if (setjmp(e.err.jump))
        return false;
    e.cinfo.dest = &e.dest.pub;
    e.cinfo.image_width = JDIMENSION(image.width());
    e.cinfo.image_height = JDIMENSION(image.height());
    e.cinfo.input_components = 4;
    e.cinfo.in_color_space = Rgb32Space;
    jpeg_set_defaults(&e.cinfo);
    setDensity(e.cinfo, image);
    jpeg_set_quality(&e.cinfo, quality, TRUE);
    jpeg_start_compress(&e.cinfo, TRUE);
    if (!icc.isEmpty())
        jpeg_write_icc_profile(&e.cinfo, reinterpret_cast<const JOCTET *>(icc.constData()), unsigned(icc.size()));
    while (e.cinfo.next_scanline < e.cinfo.image_height) {
        auto row = const_cast<JSAMPROW>(image.constScanLine(int(e.cinfo.next_scanline)));
        jpeg_write_scanlines(&e.cinfo, &row, 1);
    }
    jpeg_finish_compress(&e.cinfo);
    return true;
}

} // namespace

bool canEncodeJpegDirectly(const QImage &image)
{
    const QImage::Format format = image.format();
    return (format == QImage::Format_RGB32 || format == QImage::Format_ARGB32) && image.textKeys().isEmpty();
}

QByteArray encodeJpeg(const QImage &image, int quality, QString &why)
{
    QByteArray data;
    const QByteArray icc = image.colorSpace().iccProfile();
    Encoder e;
    e.cinfo.err = installJpegErrors(e.err);
    jpeg_create_compress(&e.cinfo);
    e.dest.pub.init_destination = initDestination;
    e.dest.pub.empty_output_buffer = emptyOutputBuffer;
    e.dest.pub.term_destination = termDestination;
    e.dest.data = &data;
    const bool ok = runEncode(e, image, quality, icc);
    jpeg_destroy_compress(&e.cinfo);
    if (ok)
        return data;
    why = QString::fromLocal8Bit(e.err.message);
    return {};
}

} // namespace Imaging
