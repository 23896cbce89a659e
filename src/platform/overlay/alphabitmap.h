#pragma once

#include <QImage>
#include <QRect>
#include <QSize>

#include <vector>

// A 24-bit colour picture with an 8-bit alpha plane of the same size. The
// planes are kept apart because text boxes draw them separately: the colour
// plane never carries transparency, the alpha plane alone decides coverage.
struct AlphaBitmap
{
    QImage color; // Format_RGB32
    QImage alpha; // Format_Grayscale8

    AlphaBitmap() = default;
    AlphaBitmap(int width, int height);
    static AlphaBitmap fromImage(const QImage &image);

    int width() const { return color.width(); }
    int height() const { return color.height(); }
    QSize size() const { return color.size(); }
    // Also true when a plane could not be allocated.
    bool isEmpty() const { return color.isNull() || alpha.isNull() || color.width() <= 0 || color.height() <= 0; }

    void Fill(QRgb rgb, int opacity);
    // Whether any pixel it draws (alpha above 0) is not a shade of grey.
    bool hasColour() const;
    // Copies a rectangle of both planes to (dx, dy) in target; parts outside
    // either bitmap are skipped.
    void CopyRectTo(AlphaBitmap &target, const QRect &source, int dx, int dy) const;
    // Bilinear resample of both planes to exactly the given size.
    AlphaBitmap scaledBilinear(int width, int height) const;
    // The bitmap stretched to `drawn` and turned by `degrees` about its
    // centre, in one bilinear pass, on a canvas of turnedBoxSize; the
    // corners outside the picture are transparent.
    AlphaBitmap turnedBilinear(QSize drawn, double degrees) const;
};

// The size of the box that holds a picture of `size` turned by `degrees`
// (counter-clockwise as seen on the photo).
QSize turnedBoxSize(QSize size, double degrees);

// Bilinear sampling of a bitmap stretched to `drawn` and turned about its
// centre, for a box of `box` pixels centred on the picture. Samples that
// fall partly outside the picture fade out, so turned edges are smooth.
class TurnedSampler
{
public:
    TurnedSampler(const AlphaBitmap &source, QSize drawn, double degrees, QSize box);

    // Box row y, columns x0 .. x0 + count - 1, into color and alpha; a null
    // color samples the alpha alone.
    void sampleRow(int y, int x0, int count, QRgb *color, uchar *alpha) const;

private:
    const AlphaBitmap &m_source;
    double m_cos, m_sin;       // of the turn
    double m_scaleX, m_scaleY; // source pixels per drawn pixel
    double m_boxCentreX, m_boxCentreY, m_drawnCentreX, m_drawnCentreY;
};

// Bilinear resampling of a bitmap to width x height, one target row at a
// time, so that a caller can blend rows without holding the whole result.
// Pixel centres map onto each other: an unchanged size is an exact copy, and
// edges are clamped rather than blended with black.
class BilinearSampler
{
public:
    BilinearSampler(const AlphaBitmap &source, int width, int height);

    // Target row y, columns x0 .. x0 + count - 1, into color and alpha; a
    // null color samples the alpha alone.
    void sampleRow(int y, int x0, int count, QRgb *color, uchar *alpha) const;

private:
    struct AxisTaps
    {
        std::vector<int> lo, hi, weight; // source positions and weights 0..256
    };
    static AxisTaps makeTaps(int source, int target);

    const AlphaBitmap &m_source;
    AxisTaps m_x, m_y;
};
