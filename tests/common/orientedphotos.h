#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageWriter>
#include <QPoint>

// Photos stored turned, with the EXIF orientation that says how to show
// them, for tests that photos are handled upright.

// Four flat quadrants, red, green / blue, yellow from the top left: every
// turn and mirror of it looks different, and it survives JPEG.
inline QImage UprightQuadrants(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    const QRgb colours[4] = {qRgb(220, 20, 20), qRgb(20, 200, 20), qRgb(20, 20, 220), qRgb(230, 230, 30)};
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, colours[(y * 2 / size.height()) * 2 + x * 2 / size.width()]);
    return image;
}

// Where the pixel shown at (x, y) is stored under `orientation`, for a
// photo stored `stored` large (the EXIF definitions, written out).
inline QPoint StoredPoint(int x, int y, QSize stored, int orientation)
{
    const int w = stored.width(), h = stored.height();
    switch (orientation) {
    case 2: return {w - 1 - x, y};
    case 3: return {w - 1 - x, h - 1 - y};
    case 4: return {x, h - 1 - y};
    case 5: return {y, x};
    case 6: return {y, h - 1 - x};
    case 7: return {w - 1 - y, h - 1 - x};
    case 8: return {w - 1 - y, x};
    default: return {x, y};
    }
}

// The pixels a camera stores for `upright` when it tags them `orientation`.
inline QImage StoredFor(const QImage &upright, int orientation)
{
    const QSize stored = orientation >= 5 ? upright.size().transposed() : upright.size();
    QImage image(stored, QImage::Format_RGB32);
    for (int y = 0; y < upright.height(); ++y)
        for (int x = 0; x < upright.width(); ++x) {
            const QPoint p = StoredPoint(x, y, stored, orientation);
            image.setPixel(p, upright.pixel(x, y));
        }
    return image;
}

// A JPEG of `stored` with an EXIF block holding only the orientation.
inline QByteArray OrientedJpeg(const QImage &stored, int orientation)
{
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(95);
    writer.write(stored);
    // APP1 "Exif", big-endian TIFF header, one IFD with one SHORT entry 0x0112.
    const char tiff[] = {'M', 'M', 0, 42, 0, 0, 0, 8,
                         0, 1,
                         0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, char(orientation), 0, 0,
                         0, 0, 0, 0};
    QByteArray app1("\xFF\xE1", 2);
    const int length = 2 + 6 + int(sizeof tiff);
    app1.append(char(length >> 8)).append(char(length & 0xFF));
    app1.append("Exif\0\0", 6).append(tiff, sizeof tiff);
    return jpeg.insert(2, app1);
}

// Whether `actual` is `expected` give or take JPEG's loss: same size, and
// the same colour well inside each quadrant.
inline bool LooksLike(const QImage &actual, const QImage &expected)
{
    if (actual.size() != expected.size())
        return false;
    const int w = expected.width(), h = expected.height();
    for (int fy : {1, 3})
        for (int fx : {1, 3}) {
            const QRgb a = actual.pixel(w * fx / 4, h * fy / 4);
            const QRgb e = expected.pixel(w * fx / 4, h * fy / 4);
            if (qAbs(qRed(a) - qRed(e)) > 24 || qAbs(qGreen(a) - qGreen(e)) > 24 || qAbs(qBlue(a) - qBlue(e)) > 24)
                return false;
        }
    return true;
}
