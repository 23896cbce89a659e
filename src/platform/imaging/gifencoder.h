#pragma once

#include <QByteArray>
#include <QImage>

namespace Imaging {

// A GIF of `image` that keeps its colours exactly, when it has at most 256
// of them and every pixel is either opaque or fully transparent; empty
// otherwise (the picture then needs a quantiser). Works from the image's own
// pixels: nothing the size of the picture is held beside it, so a rotated
// 100-megapixel GIF costs no more than its pixels and the file.
QByteArray encodeGifExact(const QImage &image);

} // namespace Imaging
