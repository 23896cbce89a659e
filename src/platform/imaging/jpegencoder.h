#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

namespace Imaging {

// Whether encodeJpeg takes `image` as it is: 32-bit RGB without text keys,
// the layout photos are decoded and edited in.
bool canEncodeJpegDirectly(const QImage &image);

// Encodes such an image with libjpeg straight from its pixels, the same
// file Qt's JPEG writer makes (defaults, baseline tables at `quality`,
// density from the image's dots per metre, its ICC profile) without
// Qt's row-by-row copy to 24-bit RGB. Empty with `why` set on failure.
QByteArray encodeJpeg(const QImage &image, int quality, QString &why);

} // namespace Imaging
