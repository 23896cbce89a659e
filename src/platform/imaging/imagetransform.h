#pragma once

#include <QImage>
#include <QSize>

#include "platform/imaging/imagefile.h"

namespace Imaging {

// Turns by exactly +90 (counter-clockwise) or -90 (clockwise) degrees,
// moving pixels without resampling. Other angles give a null image, as does
// running out of memory.
QImage rotated90(const QImage &image, int degrees);

// The stored pixels of a photo turned and mirrored as its EXIF orientation
// (1 to 8) says it is to be shown; orientation 1 and unknown values give the
// image as it is. A null image when memory runs out.
QImage uprightImage(const QImage &image, int orientation);

// The size a photo stored at `stored` is shown at under `orientation`.
QSize uprightSize(QSize stored, int orientation);

// The size a resample to width x height gives: a dimension of -1 (or any
// value below 1) follows the image's aspect ratio from the other one, rounded,
// at least 1. Both below 1 gives an invalid size.
QSize fitSize(QSize source, int width, int height);

// Lanczos3 (a = 3) resample to exactly `size`; alpha is resampled
// premultiplied, so transparent areas do not bleed dark edges.
ImageResult resampleLanczos3(const QImage &image, QSize size);

// Bilinear resample to exactly `size` (for watermark layers); keeps alpha.
QImage resampleBilinear(const QImage &image, QSize size);

// A picture with transparency blended by its alpha onto white, as opaque
// RGB32, for formats that hold no alpha: dropping the alpha instead turns
// transparent areas black or shows whatever colours they keep. A picture
// without an alpha channel is returned as it is; a null image when memory
// runs out.
QImage flattenedOntoWhite(const QImage &image);

} // namespace Imaging
