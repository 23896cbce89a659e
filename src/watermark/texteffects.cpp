/*
 * Draws the shadow and the outline of a text layer and puts its letters on top.
 * ComposeTextWithEffects renders the letter path into Alpha8 masks as large as the planes, blurs
 * the shadow's mask, and merges each mask into a colour plane and a separate alpha plane, from the
 * bottom layer up. TextEffectReach works out the margin from the same widths and blur radius, so a
 * change to how the effects are drawn has to be matched there.
 */
#include "watermark/texteffects.h"

#include <QPainter>
#include <QPainterPathStroker>

#include <algorithm>
#include <vector>

namespace {

// A shadow is blurred by three box passes each way: close to a Gaussian,
// and linear in the pixels whatever the radius.
constexpr int BlurPasses = 3;

// Rounds the division up, so the passes together spread at least `blur` pixels: 3 gives radius 1
// and a spread of 3, 4 gives radius 2 and a spread of 6. A blur of 0 gives 0.
int BlurPassRadius(int blur)
{
    return (blur + BlurPasses - 1) / BlurPasses;
}

QImage EmptyMask(QSize size)
{
    QImage mask(size, QImage::Format_Alpha8);
    // A null image means the size was empty or memory ran out; callers test for it. The pixels of
    // a new QImage are uninitialised, hence the fill.
    if (!mask.isNull())
        mask.fill(0);
    return mask;
}

// The letters widened by the outline on every side, round at the corners.
void FillOutlined(QPainter &painter, const QPainterPath &letters, int outlineWidth)
{
    // An Alpha8 mask keeps coverage alone, so the black is arbitrary. The inside is filled first
    // because the stroke covers just a band along the edge.
    painter.fillPath(letters, Qt::black);
    if (outlineWidth <= 0)
        return;
    QPainterPathStroker stroker;
    // The stroke is centred on the letter's edge and half of it falls inside, so a width of 3
    // needs a pen of 6 to reach 3 pixels outwards.
    stroker.setWidth(2.0 * outlineWidth);
    stroker.setJoinStyle(Qt::RoundJoin);
    stroker.setCapStyle(Qt::RoundCap);
    painter.fillPath(stroker.createStroke(letters), Qt::black);
}

QImage OutlinedMask(QSize size, const QPainterPath &letters, int outlineWidth, QPointF offset)
{
    QImage mask = EmptyMask(size);
    if (mask.isNull())
        return mask;
    QPainter painter(&mask);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.translate(offset);
    FillOutlined(painter, letters, outlineWidth);
    return mask;
}

// One box pass along a line of `count` values `step` apart.
void BoxPass(uchar *line, int count, qsizetype step, int radius, std::vector<int> &scratch)
{
    // The pass writes its result back into `line`, while the window still needs the old values, so
    // it reads from a copy.
    scratch.assign(size_t(count), 0);
    for (int i = 0; i < count; ++i)
        scratch[size_t(i)] = line[i * step];
    const int window = 2 * radius + 1;
    int sum = 0;
    for (int i = -radius; i <= radius; ++i)
        sum += (i >= 0 && i < count) ? scratch[size_t(i)] : 0;
    for (int i = 0; i < count; ++i) {
        line[i * step] = uchar((sum + window / 2) / window);
        // Slides the window by one value, adding the one that enters and dropping the one that
        // leaves, so the cost per pixel doesn't grow with the radius.
        const int out = i - radius, in = i + radius + 1;
        sum += (in < count ? scratch[size_t(in)] : 0) - (out >= 0 ? scratch[size_t(out)] : 0);
    }
}

void Blur(QImage &mask, int blur)
{
    const int radius = BlurPassRadius(blur);
    if (radius <= 0)
        return;
    std::vector<int> scratch;
    uchar *bits = mask.bits();
    // Rows are padded, so the distance between two pixels of a column is the stride and not the
    // width.
    const qsizetype stride = mask.bytesPerLine();
    for (int pass = 0; pass < BlurPasses; ++pass) {
        for (int y = 0; y < mask.height(); ++y)
            BoxPass(bits + y * stride, mask.width(), 1, radius, scratch);
        for (int x = 0; x < mask.width(); ++x)
            BoxPass(bits + x, mask.height(), stride, radius, scratch);
    }
}

// Source over: the shape in `color` at `opacity` times its coverage.
void LayOver(AlphaBitmap &planes, const QImage &mask, QRgb color, int opacity)
{
    for (int y = 0; y < planes.height(); ++y) {
        const uchar *m = mask.constScanLine(y);
        auto *c = reinterpret_cast<QRgb *>(planes.color.scanLine(y));
        uchar *a = planes.alpha.scanLine(y);
        for (int x = 0; x < planes.width(); ++x) {
            // `opacity` must be within 0 to 255, which the callers ensure by clamping. Coverage
            // 128 at opacity 101 gives 51.
            const int s = (m[x] * opacity + 127) / 255;
            // Besides saving work, this keeps `total` above 0 for the division below.
            if (s == 0)
                continue;
            // Colours aren't premultiplied, so each is weighted by the alpha it contributes. Over
            // an empty pixel `below` is 0 and the new colour is taken unchanged; over an opaque
            // one the alpha stays 255.
            const int below = a[x] * (255 - s); // in 255ths
            const int total = s * 255 + below;   // in 255ths
            const auto channel = [&](int over, int under) { return (over * s * 255 + under * below + total / 2) / total; };
            c[x] = qRgb(channel(qRed(color), qRed(c[x])), channel(qGreen(color), qGreen(c[x])),
                        channel(qBlue(color), qBlue(c[x])));
            a[x] = uchar((total + 127) / 255);
        }
    }
}

// The letters' own rule: colour and alpha move towards the letters' by
// their coverage, whatever lies below.
void LayLetters(AlphaBitmap &planes, const QImage &coverage, QRgb color, int opacity)
{
    const int o = std::clamp(opacity, 0, 255);
    for (int y = 0; y < planes.height(); ++y) {
        const uchar *m = coverage.constScanLine(y);
        auto *c = reinterpret_cast<QRgb *>(planes.color.scanLine(y));
        uchar *a = planes.alpha.scanLine(y);
        for (int x = 0; x < planes.width(); ++x) {
            const int k = m[x];
            if (k == 0)
                continue;
            // Full coverage replaces the pixel outright: letters of opacity 101 over an opaque box
            // leave alpha 101, where source over would have kept 255.
            const auto mix = [k](int under, int over) { return (under * (255 - k) + over * k + 127) / 255; };
            c[x] = qRgb(mix(qRed(c[x]), qRed(color)), mix(qGreen(c[x]), qGreen(color)), mix(qBlue(c[x]), qBlue(color)));
            a[x] = uchar(mix(a[x], o));
        }
    }
}

} // namespace

int TextEffectReach(const TTxtPreset &preset)
{
    const int outline = preset.HasOutline() ? preset.OutlineWidth : 0;
    // The shadow is cast by the outlined letters, so its reach adds up outline, offset and blur:
    // 2, 4 and 3 give 9. The blur counts with its real spread, which can exceed ShadowBlur.
    const int shadow = preset.HasShadow()
                           ? outline + std::max(preset.ShadowOffset, 0) + BlurPasses * BlurPassRadius(preset.ShadowBlur)
                           : 0;
    return std::max(outline, shadow);
}

// A false result doesn't mean untouched planes: the shadow may be laid already when the outline's
// mask fails.
bool ComposeTextWithEffects(AlphaBitmap &planes, const TTxtPreset &preset, const QPainterPath &letters,
                            const QImage &coverage)
{
    const int outline = preset.HasOutline() ? preset.OutlineWidth : 0;
    if (preset.HasShadow()) {
        QImage shadow = OutlinedMask(planes.size(), letters, outline, QPointF(preset.ShadowOffset, preset.ShadowOffset));
        if (shadow.isNull())
            return false;
        Blur(shadow, preset.ShadowBlur);
        LayOver(planes, shadow, WinColorToQColor(preset.ShadowColor).rgb(), std::clamp(preset.ShadowOpacity, 0, 255));
    }
    // This mask also covers the area under the letters, so their soft edges blend with the
    // outline's colour instead of the box's.
    if (outline > 0) {
        // The outline belongs to the letters and takes their opacity.
        const QImage ring = OutlinedMask(planes.size(), letters, outline, QPointF());
        if (ring.isNull())
            return false;
        LayOver(planes, ring, WinColorToQColor(preset.OutlineColor).rgb(), std::clamp(preset.FontOpacity, 0, 255));
    }
    LayLetters(planes, coverage, WinColorToQColor(preset.FontColor).rgb(), preset.FontOpacity);
    return true;
}
