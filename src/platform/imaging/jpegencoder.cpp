/*
 * Compresses 32-bit RGB rows into a JPEG held in memory. A row encoder makes one file: start sets
 * the parameters and writes the header, writeRows takes bands from the top down, and finish ends
 * the file and moves its bytes out; encodeJpeg runs the three on one whole image. They share a
 * State with the libjpeg object, its output and the first error. A libjpeg error jumps back into
 * the member that made the call, which records it and returns false.
 */
#include "platform/imaging/jpegencoder.h"

#include <QColorSpace>

#include <cmath>
#include <utility>

#include "platform/imaging/jpegdestination.h"
#include "platform/imaging/jpegerrors.h"

namespace Imaging {
namespace {

// Density as Qt's writer records it: in dots per inch or per centimetre,
// whichever states the image's dots per metre more exactly.
void setDensity(jpeg_compress_struct &cinfo, const QImage &image)
{
    const int dpmX = image.dotsPerMeterX();
    const int dpmY = image.dotsPerMeterY();
    // Both sums are rounding errors over the two axes, the centimetre one scaled by 2.54 to be in
    // dots per inch too. 2835 dots per metre each way is 72.009 per inch, off by 0.02 in all,
    // against 28.35 per centimetre, off by 1.78, so 72 per inch is written.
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

// Luma sampled at most four times as finely as chroma each way, which is
// what a baseline JPEG can state; anything else keeps libjpeg's 4:2:0.
void setChromaSampling(jpeg_compress_struct &cinfo, QSize sampling)
{
    // A default QSize is -1 by -1, so it ends here and leaves the factors jpeg_set_defaults chose.
    if (sampling.width() < 1 || sampling.width() > 4 || sampling.height() < 1 || sampling.height() > 4
        || cinfo.num_components != 3)
        return;
    cinfo.comp_info[0].h_samp_factor = sampling.width();
    cinfo.comp_info[0].v_samp_factor = sampling.height();
    for (int ci = 1; ci < 3; ++ci) {
        cinfo.comp_info[ci].h_samp_factor = 1;
        cinfo.comp_info[ci].v_samp_factor = 1;
    }
}

} // namespace

bool canEncodeJpegDirectly(const QImage &image)
{
    // libjpeg skips the fourth byte of a pixel, so the alpha of ARGB32 is not stored. Text keys
    // would be lost, as nothing here writes them.
    const QImage::Format format = image.format();
    return (format == QImage::Format_RGB32 || format == QImage::Format_ARGB32) && image.textKeys().isEmpty();
}

// cinfo points at err and dest, and dest at data, so a State must stay where it was built.
struct JpegRowEncoder::State
{
    jpeg_compress_struct cinfo;
    JpegErrorManager err;
    ByteArrayDestination dest;
    QByteArray data;
    JpegRunState run;

    State()
    {
        cinfo.err = installJpegErrors(err);
        jpeg_create_compress(&cinfo);
        setByteArrayDestination(&cinfo, dest, data);
    }
    ~State() { jpeg_destroy_compress(&cinfo); }
};

// Every call into libjpeg sits behind a setjmp in the member that makes it;
// nothing with a destructor lives in those frames, since longjmp skips it.

JpegRowEncoder::JpegRowEncoder()
    : d(std::make_unique<State>())
{
}

JpegRowEncoder::~JpegRowEncoder() = default;

bool JpegRowEncoder::start(QSize size, int quality, const QImage &like, QSize chromaSampling)
{
    if (d->run.failed || d->run.started)
        return d->run.fail(QStringLiteral("encoder already used"));
    // Fetched before startWithProfile sets its jump, since a QByteArray has a destructor.
    const QByteArray icc = like.colorSpace().iccProfile();
    return startWithProfile(size, quality, like, icc, chromaSampling);
}

bool JpegRowEncoder::startWithProfile(QSize size, int quality, const QImage &like, const QByteArray &icc,
                                      QSize chromaSampling)
{
    if (setjmp(d->err.jump))
        return d->run.failFrom(d->err);
    d->cinfo.image_width = JDIMENSION(size.width());
    d->cinfo.image_height = JDIMENSION(size.height());
    d->cinfo.input_components = 4;
    d->cinfo.in_color_space = Rgb32Space;
    // Needs the input layout set above, and resets density, tables and sampling, so the three
    // calls that choose those come after it.
    jpeg_set_defaults(&d->cinfo);
    setDensity(d->cinfo, like);
    jpeg_set_quality(&d->cinfo, quality, TRUE);
    setChromaSampling(d->cinfo, chromaSampling);
    jpeg_start_compress(&d->cinfo, TRUE);
    // libjpeg takes the profile only after jpeg_start_compress and before the first row.
    if (!icc.isEmpty())
        jpeg_write_icc_profile(&d->cinfo, reinterpret_cast<const JOCTET *>(icc.constData()), unsigned(icc.size()));
    d->run.started = true;
    return true;
}

bool JpegRowEncoder::writeRows(const QImage &rows)
{
    if (d->run.failed || !d->run.started)
        return d->run.fail(QStringLiteral("encoder not started"));
    if (!canEncodeJpegDirectly(rows) || rows.width() != int(d->cinfo.image_width)
        || d->cinfo.next_scanline + unsigned(rows.height()) > d->cinfo.image_height)
        return d->run.fail(QStringLiteral("rows do not fit the photo"));
    if (setjmp(d->err.jump))
        return d->run.failFrom(d->err);
    for (int y = 0; y < rows.height(); ++y) {
        // libjpeg's row type is not const, but compression only reads the pixels; constScanLine
        // keeps the image from detaching.
        auto row = const_cast<JSAMPROW>(rows.constScanLine(y));
        jpeg_write_scanlines(&d->cinfo, &row, 1);
    }
    return true;
}

QByteArray JpegRowEncoder::finish()
{
    if (d->run.failed || !d->run.started) {
        d->run.fail(QStringLiteral("encoder not started"));
        return {};
    }
    if (!finishCompress())
        return {};
    return std::exchange(d->data, QByteArray());
}

bool JpegRowEncoder::finishCompress()
{
    if (setjmp(d->err.jump))
        return d->run.failFrom(d->err);
    // Raises an error when fewer than image_height rows were written, so a photo cut short fails
    // here.
    jpeg_finish_compress(&d->cinfo);
    return true;
}

QString JpegRowEncoder::error() const
{
    return d->run.error;
}

QByteArray encodeJpeg(const QImage &image, int quality, QString &why, QSize chromaSampling)
{
    JpegRowEncoder encoder;
    QByteArray data;
    if (encoder.start(image.size(), quality, image, chromaSampling) && encoder.writeRows(image))
        data = encoder.finish();
    why = encoder.error();
    return data;
}

} // namespace Imaging
