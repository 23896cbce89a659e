#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include <functional>

namespace Imaging {

// Changes the photo's rows from `top` on, held in `rows` (RGB32).
using RowBandEdit = std::function<void(QImage &rows, int top)>;

// Told the photo's pixel size before the first band is decoded; gives the
// edit of every band, or none to stop before anything is encoded.
using RowBandStart = std::function<RowBandEdit(QSize size)>;

struct JpegBandsResult
{
    QByteArray jpeg;
    QSize size;
    QString error;        // reason only; callers add the file name
    bool damaged = false; // the error is in the source data, not the output
    bool taken = true;    // false: not a colour JPEG whose header reads; nothing was done
};

// Decodes the JPEG, lets the edit `start` gives change each band of rows and
// encodes the bands at `quality`: the file encodeJpeg makes of the decoded
// and edited whole photo, byte for byte. Only a few bands are held at once,
// and the next band is decoded on a second thread while the current one is
// edited and encoded. Only a colour photo in RGB or YCbCr, whose rows need
// no conversion, is taken; for anything else `start` is not called. Chroma
// is sampled as encodeJpeg does with `chromaSampling`.
JpegBandsResult reencodeJpegInBands(const uchar *data, qint64 size, qint64 maxPixels, int quality,
                                    QSize chromaSampling, const RowBandStart &start);

} // namespace Imaging
