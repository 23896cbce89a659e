#pragma once

#include <QImage>
#include <QSize>
#include <QString>

namespace Imaging {

struct JpegDecoded
{
    QImage image;
    QSize fullSize;
    QString error; // reason only; callers add the file name
};

// Decodes JPEG data at 1/scaleDenom of its size (1, 2, 4 or 8; libjpeg's
// DCT scaling, far cheaper than decoding whole and scaling down). Damaged
// or truncated data is an error, not a silently grey-filled image.
JpegDecoded decodeJpeg(const uchar *data, qint64 size, int scaleDenom, qint64 maxPixels);

} // namespace Imaging
