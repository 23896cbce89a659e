#pragma once

#include <QColorSpace>
#include <QImage>
#include <QSize>
#include <QString>

#include <memory>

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

// How a three-component JPEG samples its chroma, as the luma's sampling
// factors over the chroma's: (1, 1) for 4:4:4, (2, 1) for 4:2:2, (2, 2) for
// 4:2:0. Read from the frame header alone; an invalid size for anything
// else (grey, CMYK, chroma planes sampled unlike each other, not a JPEG).
QSize jpegChromaSampling(const uchar *data, qint64 size);

// Decodes JPEG data a band of rows at a time, so that a caller need not hold
// the whole photo. Errors are those of decodeJpeg; after one, every call
// fails and error() says why.
class JpegRowDecoder
{
public:
    JpegRowDecoder();
    ~JpegRowDecoder();
    Q_DISABLE_COPY(JpegRowDecoder)

    // Colour rows come out as three bytes a pixel, red, green, blue
    // (QImage::Format_RGB888: libvips' layout) instead of RGB32. Call before
    // start().
    void setPackedRgb(bool packed);
    // Reads the header and prepares output at scaleNum/scaleDenom of the
    // size (libjpeg-turbo scales by eighths, 1/8 to 8/8). The data must stay
    // valid until the decoder is destroyed.
    bool start(const uchar *data, qint64 size, int scaleDenom, qint64 maxPixels, int scaleNum = 1);
    QSize fullSize() const;
    QSize outputSize() const;
    // Grayscale8 for grey photos, RGB888 for colour ones when packed, RGB32
    // for all others.
    QImage::Format outputFormat() const;
    // A colour photo in RGB or YCbCr: its rows come out of libjpeg in the
    // image's layout with no conversion pass (CMYK has one).
    bool isPlainColour() const;
    // The photo's embedded ICC profile; none for CMYK, which is converted.
    QColorSpace colourSpace() const;

    // Decodes the next rows.height() rows into `rows`, an image of
    // outputFormat() and the output width.
    bool readRows(QImage &rows);
    // Checks the data after the last row.
    bool finish();
    QString error() const;

private:
    struct State;
    std::unique_ptr<State> d;
};

} // namespace Imaging
