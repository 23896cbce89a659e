/*
 * Turns, mirrors, resizes and flattens pictures held in memory. The two EXIF helpers, one for
 * pixels and one for a size alone, have to agree on which orientations swap the sides. The Lanczos
 * resample converts to a layout libvips shares with Qt, runs there and returns an image over
 * libvips' buffer; the other operations are left to Qt.
 */
#include "platform/imaging/imagetransform.h"

#include <QColorSpace>
#include <QPainter>
#include <QTransform>

#include "platform/imaging/vipsapi.h"

namespace Imaging {
namespace {

// libvips reads and writes 32-bit pixels in Qt's own layout; only the
// premultiplied form resamples alpha correctly.
QImage asVipsInput(const QImage &image)
{
    return image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                         : QImage::Format_RGB32);
}

} // namespace

QImage rotated90(const QImage &image, int degrees)
{
    if (degrees != 90 && degrees != -90)
        return {};
    // QTransform turns clockwise on screen for positive angles (y points down).
    QImage turned = image.transformed(QTransform().rotate(-degrees));
    // Qt drops the colour space on a turn; the pixels still mean the same.
    turned.setColorSpace(image.colorSpace());
    return turned;
}

QImage uprightImage(const QImage &image, int orientation)
{
    // 5 and 7 are the mirror image of 8 and 6: mirror first, then turn.
    switch (orientation) {
    case 2:
        return image.mirrored(true, false);
    case 3:
        return image.mirrored(true, true);
    case 4:
        return image.mirrored(false, true);
    case 5:
        // In a picture W wide, the mirror moves the pixel at (x, y) to (W-1-x, y) and the turn
        // moves that to (y, x): together they swap rows and columns.
        return rotated90(image.mirrored(true, false), 90);
    case 6:
        return rotated90(image, -90);
    case 7:
        return rotated90(image.mirrored(true, false), -90);
    case 8:
        return rotated90(image, 90);
    default:
        return image;
    }
}

QSize uprightSize(QSize stored, int orientation)
{
    // Orientations 5 to 8 include a quarter turn: 4000 x 3000 stored under 6 is shown as 3000 x
    // 4000.
    return orientation >= 5 && orientation <= 8 ? stored.transposed() : stored;
}

QSize fitSize(QSize source, int width, int height)
{
    if ((width < 1 && height < 1) || source.isEmpty())
        return {};
    // Computed in double, as the product of two sides can pass the int range. A 4000 x 3000 source
    // at height 750 gives width 1000; a 10 x 4000 one at height 100 gives 0.25, raised to 1.
    if (width < 1)
        width = qMax(1, qRound(double(source.width()) * height / source.height()));
    if (height < 1)
        height = qMax(1, qRound(double(source.height()) * width / source.width()));
    return {width, height};
}

ImageResult resampleLanczos3(const QImage &image, QSize size)
{
    ImageResult result;
    if (image.isNull() || size.isEmpty()) {
        result.error = QStringLiteral("nothing to resample");
        return result;
    }
    const VipsApi *vips = vipsApi(&result.error);
    if (!vips)
        return result;
    const QImage source = asVipsInput(image);
    // libvips reads these pixels in place, so `source` has to stay alive until the result is
    // written out. Rows of four-byte pixels carry no padding, as libvips expects.
    VipsImage *in = vips->imageNewFromMemory(source.constBits(), size_t(source.sizeInBytes()), source.width(),
                                             source.height(), 4, VIPS_FORMAT_UCHAR);
    VipsImage *out = in ? resizedExactly(*vips, in, size) : nullptr;
    size_t length = 0;
    void *pixels = out ? vips->imageWriteToMemory(out, &length) : nullptr;
    if (out)
        vips->objectUnref(out);
    if (in)
        vips->objectUnref(in);
    if (!pixels) {
        result.error = takeVipsError(*vips);
        return result;
    }
    // The image adopts vips' buffer: no copy of the result.
    result.image = QImage(static_cast<uchar *>(pixels), size.width(), size.height(), size.width() * 4,
                          source.format(), freeVipsBuffer, pixels);
    result.image.setColorSpace(image.colorSpace());
    return result;
}

QImage resampleBilinear(const QImage &image, QSize size)
{
    if (image.isNull() || size.isEmpty())
        return {};
    return image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QImage flattenedOntoWhite(const QImage &image)
{
    if (!image.hasAlphaChannel())
        return image;
    QImage flat(image.size(), QImage::Format_RGB32);
    if (flat.isNull())
        return {};
    // A new QImage holds undefined pixels, so the white has to be laid down before the picture is
    // blended over it.
    flat.fill(Qt::white);
    flat.setColorSpace(image.colorSpace());
    flat.setDotsPerMeterX(image.dotsPerMeterX());
    flat.setDotsPerMeterY(image.dotsPerMeterY());
    QPainter painter(&flat);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.drawImage(0, 0, image);
    return flat;
}

} // namespace Imaging
