/*
 * Keeps a picture as two planes of equal size, opaque 32-bit colour and 8-bit opacity, and fills,
 * copies, scales and turns them together. Colour is not multiplied by opacity, so each plane is
 * interpolated on its own. Scaling and turning allocate the target, build a sampler for its full
 * size and let that fill it row by row. Both samplers blend two by two source pixels with weights
 * in 256ths.
 */
#include "platform/overlay/alphabitmap.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

namespace {

// Blends from a (w = 0) to b (w = 256); the 128 rounds to nearest. For a = 10, b = 20, w = 64 the
// sum is 1920 + 1280 + 128 = 3328, and the shift gives 13 for an exact 12.5. Weights outside 0 to
// 256 could leave the byte range.
inline int lerp(int a, int b, int w)
{
    return (a * (256 - w) + b * w + 128) >> 8;
}

} // namespace

AlphaBitmap::AlphaBitmap(int width, int height)
    : color(std::max(width, 0), std::max(height, 0), QImage::Format_RGB32),
      alpha(std::max(width, 0), std::max(height, 0), QImage::Format_Grayscale8)
{
    // QImage does not clear its memory, so a new bitmap is made black and fully transparent here.
    Fill(qRgb(0, 0, 0), 0);
}

AlphaBitmap AlphaBitmap::fromImage(const QImage &image)
{
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    AlphaBitmap result(argb.width(), argb.height());
    if (result.isEmpty())
        return {};
    for (int y = 0; y < argb.height(); ++y) {
        const auto *src = reinterpret_cast<const QRgb *>(argb.constScanLine(y));
        auto *color = reinterpret_cast<QRgb *>(result.color.scanLine(y));
        uchar *alpha = result.alpha.scanLine(y);
        for (int x = 0; x < argb.width(); ++x) {
            // Opacity moves to its own plane and the colour's top byte becomes 255: 0x80ff0000 is
            // split into colour 0xffff0000 and opacity 128.
            color[x] = src[x] | 0xff000000u;
            alpha[x] = uchar(qAlpha(src[x]));
        }
    }
    return result;
}

void AlphaBitmap::Fill(QRgb rgb, int opacity)
{
    if (isEmpty())
        return;
    color.fill(rgb | 0xff000000u);
    alpha.fill(uint(std::clamp(opacity, 0, 255)));
}

bool AlphaBitmap::hasColour() const
{
    if (isEmpty())
        return false;
    for (int y = 0; y < height(); ++y) {
        const auto *rgb = reinterpret_cast<const QRgb *>(color.constScanLine(y));
        const uchar *a = alpha.constScanLine(y);
        // Grey means three equal channels. Pixels with opacity 0 are passed over, because colour
        // left under them does not show.
        for (int x = 0; x < width(); ++x)
            if (a[x] > 0 && (qRed(rgb[x]) != qGreen(rgb[x]) || qGreen(rgb[x]) != qBlue(rgb[x])))
                return true;
    }
    return false;
}

void AlphaBitmap::CopyRectTo(AlphaBitmap &target, const QRect &source, int dx, int dy) const
{
    // Clipped to the source first, then to the target, and the result is mapped back so that both
    // rectangles have one size. A source rectangle at x = -2, 10 wide, copied to dx = 0 keeps
    // columns 0 to 7 and puts them at 2 to 9; a target 6 wide then cuts this to columns 0 to 3,
    // put at 2 to 5.
    QRect from = source.intersected(QRect(QPoint(0, 0), size()));
    QRect to = from.translated(dx - source.x(), dy - source.y()).intersected(QRect(QPoint(0, 0), target.size()));
    from = to.translated(source.x() - dx, source.y() - dy);
    if (to.isEmpty())
        return;
    // Pixels are replaced, not blended. memcpy allows no overlap, so this cannot shift an area
    // onto part of itself within one bitmap.
    for (int row = 0; row < to.height(); ++row) {
        std::memcpy(target.color.scanLine(to.y() + row) + to.x() * 4,
                    color.constScanLine(from.y() + row) + from.x() * 4, size_t(to.width()) * 4);
        std::memcpy(target.alpha.scanLine(to.y() + row) + to.x(),
                    alpha.constScanLine(from.y() + row) + from.x(), size_t(to.width()));
    }
}

AlphaBitmap AlphaBitmap::scaledBilinear(int width, int height) const
{
    if (size() == QSize(width, height))
        return *this;
    if (isEmpty() || width <= 0 || height <= 0)
        return AlphaBitmap(width, height);
    // Every pixel is written below, so the planes need no clearing.
    AlphaBitmap result;
    result.color = QImage(width, height, QImage::Format_RGB32);
    result.alpha = QImage(width, height, QImage::Format_Grayscale8);
    if (result.isEmpty())
        return {};
    const BilinearSampler sampler(*this, width, height);
    for (int y = 0; y < height; ++y)
        sampler.sampleRow(y, 0, width, reinterpret_cast<QRgb *>(result.color.scanLine(y)), result.alpha.scanLine(y));
    return result;
}

AlphaBitmap AlphaBitmap::turnedBilinear(QSize drawn, double degrees) const
{
    const QSize box = turnedBoxSize(drawn, degrees);
    if (isEmpty() || box.isEmpty())
        return AlphaBitmap(box.width(), box.height());
    AlphaBitmap result;
    result.color = QImage(box, QImage::Format_RGB32);
    result.alpha = QImage(box, QImage::Format_Grayscale8);
    if (result.isEmpty())
        return {};
    // Scaling to the drawn size and turning happen in one sampling pass, so the picture is
    // softened once, not twice.
    const TurnedSampler sampler(*this, drawn, degrees, box);
    for (int y = 0; y < box.height(); ++y)
        sampler.sampleRow(y, 0, box.width(), reinterpret_cast<QRgb *>(result.color.scanLine(y)),
                          result.alpha.scanLine(y));
    return result;
}

QSize turnedBoxSize(QSize size, double degrees)
{
    const double radians = degrees * std::numbers::pi / 180.0;
    // Absolute values make the box the same for either direction of turn. At 90 degrees 300 x 200
    // gives 200 x 300, at 45 degrees 100 x 100 gives 141 x 141.
    const double c = std::abs(std::cos(radians)), s = std::abs(std::sin(radians));
    // Rounded, so that a quarter turn swaps the sides exactly despite the
    // cosine of 90 degrees not being quite 0.
    return QSize(int(std::lround(size.width() * c + size.height() * s)),
                 int(std::lround(size.width() * s + size.height() * c)));
}

// The scales lead from the drawn size back to the source: a source 400 wide drawn 200 wide gives
// 2.0. An empty drawn side gets 0 instead of a division by zero.
TurnedSampler::TurnedSampler(const AlphaBitmap &source, QSize drawn, double degrees, QSize box)
    : m_source(source),
      m_cos(std::cos(degrees * std::numbers::pi / 180.0)),
      m_sin(std::sin(degrees * std::numbers::pi / 180.0)),
      m_scaleX(drawn.width() > 0 ? double(source.width()) / drawn.width() : 0.0),
      m_scaleY(drawn.height() > 0 ? double(source.height()) / drawn.height() : 0.0),
      m_boxCentreX(box.width() / 2.0),
      m_boxCentreY(box.height() / 2.0),
      m_drawnCentreX(drawn.width() / 2.0),
      m_drawnCentreY(drawn.height() / 2.0)
{
}

void TurnedSampler::sampleRow(int y, int x0, int count, QRgb *color, uchar *alpha) const
{
    const int w = m_source.width(), h = m_source.height();
    // Each box pixel's centre is turned back onto the unturned picture
    // (y grows downwards, so a counter-clockwise turn on the photo is
    // undone by these signs), then mapped onto the source's pixel centres.
    const double py = y + 0.5 - m_boxCentreY;
    for (int i = 0; i < count; ++i) {
        const double px = x0 + i + 0.5 - m_boxCentreX;
        const double u = px * m_cos - py * m_sin + m_drawnCentreX;
        const double v = px * m_sin + py * m_cos + m_drawnCentreY;
        const double sx = u * m_scaleX - 0.5, sy = v * m_scaleY - 0.5;
        // floor, not a plain cast, which would turn -0.3 into 0 and not -1. Index -1 is let
        // through below because such a pixel still touches the first column or row and fades out
        // there.
        const int lx = int(std::floor(sx)), ly = int(std::floor(sy));
        if (w <= 0 || h <= 0 || lx < -1 || ly < -1 || lx >= w || ly >= h) {
            alpha[i] = 0;
            if (color)
                color[i] = qRgb(0, 0, 0);
            continue;
        }
        const int wx = int((sx - lx) * 256.0 + 0.5), wy = int((sy - ly) * 256.0 + 0.5);
        // Indices held inside the source keep the row pointers valid and let colour repeat at the
        // border. Opacity uses the unclamped ones through tap(), so the edge fades out without
        // darkening towards black.
        const int x0c = std::max(lx, 0), x1c = std::min(lx + 1, w - 1);
        const int y0c = std::max(ly, 0), y1c = std::min(ly + 1, h - 1);
        const uchar *a0 = m_source.alpha.constScanLine(y0c);
        const uchar *a1 = m_source.alpha.constScanLine(y1c);
        // Taps beyond the picture are transparent: that is the turned edge.
        const auto tap = [&](const uchar *row, int x, int yy) {
            return x < 0 || x >= w || yy < 0 || yy >= h ? 0 : int(row[x]);
        };
        alpha[i] = uchar(lerp(lerp(tap(a0, lx, ly), tap(a0, lx + 1, ly), wx),
                              lerp(tap(a1, lx, ly + 1), tap(a1, lx + 1, ly + 1), wx), wy));
        if (!color)
            continue;
        if (alpha[i] == 0) {
            color[i] = qRgb(0, 0, 0);
            continue;
        }
        const auto *c0 = reinterpret_cast<const QRgb *>(m_source.color.constScanLine(y0c));
        const auto *c1 = reinterpret_cast<const QRgb *>(m_source.color.constScanLine(y1c));
        const auto channel = [&](int shift) {
            const int top = lerp((c0[x0c] >> shift) & 0xff, (c0[x1c] >> shift) & 0xff, wx);
            const int bottom = lerp((c1[x0c] >> shift) & 0xff, (c1[x1c] >> shift) & 0xff, wx);
            return lerp(top, bottom, wy);
        };
        color[i] = qRgb(channel(16), channel(8), channel(0));
    }
}

BilinearSampler::BilinearSampler(const AlphaBitmap &source, int width, int height)
    : m_source(source), m_x(makeTaps(source.width(), width)), m_y(makeTaps(source.height(), height))
{
}

// Works out for each target pixel along one axis the two source pixels to blend and the weight of
// the second. From 2 to 4 pixels the step is 0.5 and the positions are -0.25, 0.25, 0.75 and 1.25;
// the clamp makes them 0, 0.25, 0.75 and 1, with weights 0, 64, 192 and 0.
BilinearSampler::AxisTaps BilinearSampler::makeTaps(int source, int target)
{
    AxisTaps taps;
    const int count = std::max(target, 0);
    taps.lo.resize(count);
    taps.hi.resize(count);
    taps.weight.resize(count);
    const double step = double(source) / double(std::max(target, 1));
    for (int i = 0; i < count; ++i) {
        const double pos = std::clamp((i + 0.5) * step - 0.5, 0.0, double(std::max(source - 1, 0)));
        const int lo = int(pos);
        taps.lo[i] = lo;
        taps.hi[i] = std::min(lo + 1, std::max(source - 1, 0));
        taps.weight[i] = int((pos - lo) * 256.0 + 0.5);
    }
    return taps;
}

// The row y and the columns x0 to x0 + count - 1 index the tables directly, so they must lie
// inside the size given to the constructor. Output starts at index 0 whatever x0 is, and a null
// color asks for opacity alone.
void BilinearSampler::sampleRow(int y, int x0, int count, QRgb *color, uchar *alpha) const
{
    const auto *c0 = reinterpret_cast<const QRgb *>(m_source.color.constScanLine(m_y.lo[y]));
    const auto *c1 = reinterpret_cast<const QRgb *>(m_source.color.constScanLine(m_y.hi[y]));
    const uchar *a0 = m_source.alpha.constScanLine(m_y.lo[y]);
    const uchar *a1 = m_source.alpha.constScanLine(m_y.hi[y]);
    const int wy = m_y.weight[y];
    for (int i = 0; i < count; ++i) {
        const int x = x0 + i;
        const int l = m_x.lo[x], h = m_x.hi[x], wx = m_x.weight[x];
        alpha[i] = uchar(lerp(lerp(a0[l], a0[h], wx), lerp(a1[l], a1[h], wx), wy));
        if (!color)
            continue;
        // Colour under a fully transparent pixel is never seen.
        if (alpha[i] == 0) {
            color[i] = qRgb(0, 0, 0);
            continue;
        }
        const auto channel = [&](int shift) {
            const int top = lerp((c0[l] >> shift) & 0xff, (c0[h] >> shift) & 0xff, wx);
            const int bottom = lerp((c1[l] >> shift) & 0xff, (c1[h] >> shift) & 0xff, wx);
            return lerp(top, bottom, wy);
        };
        color[i] = qRgb(channel(16), channel(8), channel(0));
    }
}
