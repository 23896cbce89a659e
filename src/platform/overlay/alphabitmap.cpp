#include "platform/overlay/alphabitmap.h"

#include <algorithm>
#include <cstring>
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
