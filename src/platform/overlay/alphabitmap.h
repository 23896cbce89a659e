#pragma once

#include <QImage>
#include <QRect>
#include <QSize>

#include <vector>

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
    // Also true when a plane could not be allocated.
    bool IsEmpty() const { return Color.isNull() || Alpha.isNull() || Color.width() <= 0 || Color.height() <= 0; }

    void Fill(QRgb color, int alpha);
    // Copies a rectangle of both planes to (dx, dy) in target; parts outside
    // either bitmap are skipped.
    void CopyRectTo(TAlphaBitmap &target, const QRect &source, int dx, int dy) const;
    // Bilinear resample of both planes to exactly the given size.
    TAlphaBitmap ScaledBilinear(int width, int height) const;
    // The bitmap stretched to `drawn` and turned by `degrees` about its
    // centre, in one bilinear pass, on a canvas of TurnedBoxSize; the
    // corners outside the picture are transparent.
    TAlphaBitmap TurnedBilinear(QSize drawn, double degrees) const;
};

// The size of the box that holds a picture of `size` turned by `degrees`
// (counter-clockwise as seen on the photo).
QSize TurnedBoxSize(QSize size, double degrees);

// Bilinear sampling of a bitmap stretched to `drawn` and turned about its
// centre, for a box of `box` pixels centred on the picture. Samples that
// fall partly outside the picture fade out, so turned edges are smooth.
class TTurnedSampler
{
public:
    TTurnedSampler(const TAlphaBitmap &source, QSize drawn, double degrees, QSize box);

    // Box row y, columns x0 .. x0 + count - 1, into color and alpha; a null
    // color samples the alpha alone.
    void SampleRow(int y, int x0, int count, QRgb *color, uchar *alpha) const;

private:
    const TAlphaBitmap &FSource;
    double FCos, FSin;       // of the turn
    double FScaleX, FScaleY; // source pixels per drawn pixel
    double FBoxCentreX, FBoxCentreY, FDrawnCentreX, FDrawnCentreY;
};

// Bilinear resampling of a bitmap to width x height, one target row at a
// time, so that a caller can blend rows without holding the whole result.
// Pixel centres map onto each other: an unchanged size is an exact copy, and
// edges are clamped rather than blended with black.
class TBilinearSampler
{
public:
    TBilinearSampler(const TAlphaBitmap &source, int width, int height);

    // Target row y, columns x0 .. x0 + count - 1, into color and alpha; a
    // null color samples the alpha alone.
    void SampleRow(int y, int x0, int count, QRgb *color, uchar *alpha) const;

private:
    struct TAxisTaps
    {
        std::vector<int> Lo, Hi, Weight; // source positions and weights 0..256
    };
    static TAxisTaps MakeTaps(int source, int target);

    const TAlphaBitmap &FSource;
    TAxisTaps FX, FY;
};
