#include "platform/overlay/alphabitmap.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

namespace {

inline int Lerp(int a, int b, int w)
{
    return (a * (256 - w) + b * w + 128) >> 8;
}

} // namespace

TAlphaBitmap::TAlphaBitmap(int width, int height)
    : Color(std::max(width, 0), std::max(height, 0), QImage::Format_RGB32),
      Alpha(std::max(width, 0), std::max(height, 0), QImage::Format_Grayscale8)
{
    Fill(qRgb(0, 0, 0), 0);
}

TAlphaBitmap TAlphaBitmap::FromImage(const QImage &image)
{
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    TAlphaBitmap result(argb.width(), argb.height());
    if (result.IsEmpty())
        return {};
    for (int y = 0; y < argb.height(); ++y) {
        const auto *src = reinterpret_cast<const QRgb *>(argb.constScanLine(y));
        auto *color = reinterpret_cast<QRgb *>(result.Color.scanLine(y));
        uchar *alpha = result.Alpha.scanLine(y);
        for (int x = 0; x < argb.width(); ++x) {
            color[x] = src[x] | 0xff000000u;
            alpha[x] = uchar(qAlpha(src[x]));
        }
    }
    return result;
}

void TAlphaBitmap::Fill(QRgb color, int alpha)
{
    if (IsEmpty())
        return;
    Color.fill(color | 0xff000000u);
    Alpha.fill(uint(std::clamp(alpha, 0, 255)));
}

void TAlphaBitmap::CopyRectTo(TAlphaBitmap &target, const QRect &source, int dx, int dy) const
{
    QRect from = source.intersected(QRect(QPoint(0, 0), Size()));
    QRect to = from.translated(dx - source.x(), dy - source.y()).intersected(QRect(QPoint(0, 0), target.Size()));
    from = to.translated(source.x() - dx, source.y() - dy);
    if (to.isEmpty())
        return;
    for (int row = 0; row < to.height(); ++row) {
        std::memcpy(target.Color.scanLine(to.y() + row) + to.x() * 4,
                    Color.constScanLine(from.y() + row) + from.x() * 4, size_t(to.width()) * 4);
        std::memcpy(target.Alpha.scanLine(to.y() + row) + to.x(),
                    Alpha.constScanLine(from.y() + row) + from.x(), size_t(to.width()));
    }
}

TAlphaBitmap TAlphaBitmap::ScaledBilinear(int width, int height) const
{
    if (Size() == QSize(width, height))
        return *this;
    if (IsEmpty() || width <= 0 || height <= 0)
        return TAlphaBitmap(width, height);
    // Every pixel is written below, so the planes need no clearing.
    TAlphaBitmap result;
    result.Color = QImage(width, height, QImage::Format_RGB32);
    result.Alpha = QImage(width, height, QImage::Format_Grayscale8);
    if (result.IsEmpty())
        return {};
    const TBilinearSampler sampler(*this, width, height);
    for (int y = 0; y < height; ++y)
        sampler.SampleRow(y, 0, width, reinterpret_cast<QRgb *>(result.Color.scanLine(y)), result.Alpha.scanLine(y));
    return result;
}

TAlphaBitmap TAlphaBitmap::TurnedBilinear(QSize drawn, double degrees) const
{
    const QSize box = TurnedBoxSize(drawn, degrees);
    if (IsEmpty() || box.isEmpty())
        return TAlphaBitmap(box.width(), box.height());
    TAlphaBitmap result;
    result.Color = QImage(box, QImage::Format_RGB32);
    result.Alpha = QImage(box, QImage::Format_Grayscale8);
    if (result.IsEmpty())
        return {};
    const TTurnedSampler sampler(*this, drawn, degrees, box);
    for (int y = 0; y < box.height(); ++y)
        sampler.SampleRow(y, 0, box.width(), reinterpret_cast<QRgb *>(result.Color.scanLine(y)),
                          result.Alpha.scanLine(y));
    return result;
}

QSize TurnedBoxSize(QSize size, double degrees)
{
    const double radians = degrees * std::numbers::pi / 180.0;
    const double c = std::abs(std::cos(radians)), s = std::abs(std::sin(radians));
    // Rounded, so that a quarter turn swaps the sides exactly despite the
    // cosine of 90 degrees not being quite 0.
    return QSize(int(std::lround(size.width() * c + size.height() * s)),
                 int(std::lround(size.width() * s + size.height() * c)));
}

TTurnedSampler::TTurnedSampler(const TAlphaBitmap &source, QSize drawn, double degrees, QSize box)
    : FSource(source),
      FCos(std::cos(degrees * std::numbers::pi / 180.0)),
      FSin(std::sin(degrees * std::numbers::pi / 180.0)),
      FScaleX(drawn.width() > 0 ? double(source.Width()) / drawn.width() : 0.0),
      FScaleY(drawn.height() > 0 ? double(source.Height()) / drawn.height() : 0.0),
      FBoxCentreX(box.width() / 2.0),
      FBoxCentreY(box.height() / 2.0),
      FDrawnCentreX(drawn.width() / 2.0),
      FDrawnCentreY(drawn.height() / 2.0)
{
}

void TTurnedSampler::SampleRow(int y, int x0, int count, QRgb *color, uchar *alpha) const
{
    const int w = FSource.Width(), h = FSource.Height();
    // Each box pixel's centre is turned back onto the unturned picture
    // (y grows downwards, so a counter-clockwise turn on the photo is
    // undone by these signs), then mapped onto the source's pixel centres.
    const double py = y + 0.5 - FBoxCentreY;
    for (int i = 0; i < count; ++i) {
        const double px = x0 + i + 0.5 - FBoxCentreX;
        const double u = px * FCos - py * FSin + FDrawnCentreX;
        const double v = px * FSin + py * FCos + FDrawnCentreY;
        const double sx = u * FScaleX - 0.5, sy = v * FScaleY - 0.5;
        const int lx = int(std::floor(sx)), ly = int(std::floor(sy));
        if (w <= 0 || h <= 0 || lx < -1 || ly < -1 || lx >= w || ly >= h) {
            alpha[i] = 0;
            if (color)
                color[i] = qRgb(0, 0, 0);
            continue;
        }
        const int wx = int((sx - lx) * 256.0 + 0.5), wy = int((sy - ly) * 256.0 + 0.5);
        const int x0c = std::max(lx, 0), x1c = std::min(lx + 1, w - 1);
        const int y0c = std::max(ly, 0), y1c = std::min(ly + 1, h - 1);
        const uchar *a0 = FSource.Alpha.constScanLine(y0c);
        const uchar *a1 = FSource.Alpha.constScanLine(y1c);
        // Taps beyond the picture are transparent: that is the turned edge.
        const auto tap = [&](const uchar *row, int x, int yy) {
            return x < 0 || x >= w || yy < 0 || yy >= h ? 0 : int(row[x]);
        };
        alpha[i] = uchar(Lerp(Lerp(tap(a0, lx, ly), tap(a0, lx + 1, ly), wx),
                              Lerp(tap(a1, lx, ly + 1), tap(a1, lx + 1, ly + 1), wx), wy));
        if (!color)
            continue;
        if (alpha[i] == 0) {
            color[i] = qRgb(0, 0, 0);
            continue;
        }
        const auto *c0 = reinterpret_cast<const QRgb *>(FSource.Color.constScanLine(y0c));
        const auto *c1 = reinterpret_cast<const QRgb *>(FSource.Color.constScanLine(y1c));
        const auto channel = [&](int shift) {
            const int top = Lerp((c0[x0c] >> shift) & 0xff, (c0[x1c] >> shift) & 0xff, wx);
            const int bottom = Lerp((c1[x0c] >> shift) & 0xff, (c1[x1c] >> shift) & 0xff, wx);
            return Lerp(top, bottom, wy);
        };
        color[i] = qRgb(channel(16), channel(8), channel(0));
    }
}

TBilinearSampler::TBilinearSampler(const TAlphaBitmap &source, int width, int height)
    : FSource(source), FX(MakeTaps(source.Width(), width)), FY(MakeTaps(source.Height(), height))
{
}

TBilinearSampler::TAxisTaps TBilinearSampler::MakeTaps(int source, int target)
{
    TAxisTaps taps;
    const int count = std::max(target, 0);
    taps.Lo.resize(count);
    taps.Hi.resize(count);
    taps.Weight.resize(count);
    const double step = double(source) / double(std::max(target, 1));
    for (int i = 0; i < count; ++i) {
        const double pos = std::clamp((i + 0.5) * step - 0.5, 0.0, double(std::max(source - 1, 0)));
        const int lo = int(pos);
        taps.Lo[i] = lo;
        taps.Hi[i] = std::min(lo + 1, std::max(source - 1, 0));
        taps.Weight[i] = int((pos - lo) * 256.0 + 0.5);
    }
    return taps;
}

void TBilinearSampler::SampleRow(int y, int x0, int count, QRgb *color, uchar *alpha) const
{
    const auto *c0 = reinterpret_cast<const QRgb *>(FSource.Color.constScanLine(FY.Lo[y]));
    const auto *c1 = reinterpret_cast<const QRgb *>(FSource.Color.constScanLine(FY.Hi[y]));
    const uchar *a0 = FSource.Alpha.constScanLine(FY.Lo[y]);
    const uchar *a1 = FSource.Alpha.constScanLine(FY.Hi[y]);
    const int wy = FY.Weight[y];
    for (int i = 0; i < count; ++i) {
        const int x = x0 + i;
        const int l = FX.Lo[x], h = FX.Hi[x], wx = FX.Weight[x];
        alpha[i] = uchar(Lerp(Lerp(a0[l], a0[h], wx), Lerp(a1[l], a1[h], wx), wy));
        if (!color)
            continue;
        // Colour under a fully transparent pixel is never seen.
        if (alpha[i] == 0) {
            color[i] = qRgb(0, 0, 0);
            continue;
        }
        const auto channel = [&](int shift) {
            const int top = Lerp((c0[l] >> shift) & 0xff, (c0[h] >> shift) & 0xff, wx);
            const int bottom = Lerp((c1[l] >> shift) & 0xff, (c1[h] >> shift) & 0xff, wx);
            return Lerp(top, bottom, wy);
        };
        color[i] = qRgb(channel(16), channel(8), channel(0));
    }
}
