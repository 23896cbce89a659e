#pragma once

#include <QImage>
#include <QRect>
#include <QSize>

// A 24-bit colour picture with an 8-bit alpha plane of the same size. The
// planes are kept apart because text boxes draw them separately: the colour
// plane never carries transparency, the alpha plane alone decides coverage.
struct TAlphaBitmap
{
    QImage Color; // Format_RGB32
    QImage Alpha; // Format_Grayscale8

    TAlphaBitmap() = default;
    TAlphaBitmap(int width, int height);
    static TAlphaBitmap FromImage(const QImage &image);

    int Width() const { return Color.width(); }
    int Height() const { return Color.height(); }
    QSize Size() const { return Color.size(); }
    bool IsEmpty() const { return Color.isNull() || Color.width() <= 0 || Color.height() <= 0; }

    void Fill(QRgb color, int alpha);
    // Copies a rectangle of both planes to (dx, dy) in target; parts outside
    // either bitmap are skipped.
    void CopyRectTo(TAlphaBitmap &target, const QRect &source, int dx, int dy) const;
    // Bilinear resample of both planes to exactly the given size.
    TAlphaBitmap ScaledBilinear(int width, int height) const;
};
