#include "platform/overlay/overlaymodel.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <limits>
#include <optional>
#include <thread>
#include <vector>

namespace {

// Exact blend in integers: a = alpha * transparency / 255², rounded once.
inline uchar Blend(int below, int over, int weight)
{
    constexpr int full = 255 * 255;
    return uchar((below * (full - weight) + over * weight + full / 2) / full);
}

inline int Wrap(int value, int period)
{
    const int r = value % period;
    return r < 0 ? r + period : r;
}

// Blends count pixels of one row; source positions start at sx and, with a
// period, wrap around it.
template <int BytesPerPixel, int R, int G, int B>
void BlendRow(uchar *dst, const QRgb *color, const uchar *alpha, int sx, int count, int period, int transparency)
{
    const int end = period < 0 ? std::numeric_limits<int>::max() : period;
    for (int x = 0; x < count;) {
        if (sx == end)
            sx = 0;
        // Transparent runs are skipped eight pixels at a time: most of a
        // tile pattern and of a text box's surroundings is empty.
        quint64 eight = 1;
        if (x + 8 <= count && sx + 8 <= end)
            std::memcpy(&eight, alpha + sx, sizeof eight);
        if (eight == 0) {
            x += 8;
            sx += 8;
            dst += 8 * BytesPerPixel;
            continue;
        }
        const int weight = alpha[sx] * transparency;
        if (weight != 0) {
            dst[R] = Blend(dst[R], qRed(color[sx]), weight);
            dst[G] = Blend(dst[G], qGreen(color[sx]), weight);
            dst[B] = Blend(dst[B], qBlue(color[sx]), weight);
        }
        ++x;
        ++sx;
        dst += BytesPerPixel;
    }
}

// Draws rows top to bottom of a checkerboard of copies (see TOverlayObject):
// in each row, the copies that row crosses, each cut to the visible part.
template <int BytesPerPixel, int R, int G, int B>
void BlendCheckerRows(uchar *bits, qsizetype stride, const TOverlayObject &object, const QRect &rect,
                      const QRect &area, int top, int bottom, int transparency)
{
    const TAlphaBitmap &copy = object.Bitmap;
    const QSize step = object.RepeatStep;
    const QPoint origin = rect.topLeft() - object.RepeatOrigin;
    const int periodX = 2 * step.width();
    for (int y = top; y <= bottom; ++y) {
        const int by = Wrap(y - origin.y(), 2 * step.height());
        const bool upperCell = by < copy.Height();
        if (!upperCell && (by < step.height() || by - step.height() >= copy.Height()))
            continue;
        const int cy = upperCell ? by : by - step.height();
        const int cellX = upperCell ? 0 : step.width();
        const auto *color = reinterpret_cast<const QRgb *>(copy.Color.constScanLine(cy));
        const uchar *alpha = copy.Alpha.constScanLine(cy);
        // The last copy starting at or before the area's left edge; the one
        // before it ends before that copy starts, since cells are wider.
        int x = area.left() - Wrap(area.left() - origin.x() - cellX, periodX);
        for (; x <= area.right(); x += periodX) {
            const int from = std::max(x, area.left());
            const int to = std::min(x + copy.Width() - 1, area.right());
            if (from > to)
                continue;
            BlendRow<BytesPerPixel, R, G, B>(bits + y * stride + from * BytesPerPixel, color, alpha, from - x,
                                             to - from + 1, -1, transparency);
        }
    }
}

// Draws rows top to bottom of the object's visible part. A stretched bitmap
// is resampled row by row as it is blended, so no copy of the object's full
// drawn size is ever held.
template <int BytesPerPixel, int R, int G, int B>
void BlendRows(uchar *bits, qsizetype stride, const TOverlayObject &object, const QRect &rect, const QRect &area,
               int top, int bottom, int transparency)
{
    if (object.Repeated && !object.RepeatStep.isEmpty()) {
        BlendCheckerRows<BytesPerPixel, R, G, B>(bits, stride, object, rect, area, top, bottom, transparency);
        return;
    }
    const TAlphaBitmap &bitmap = object.Bitmap;
    if (object.IsTurned()) {
        // Sampled row by row like a stretch: the turned picture is never held.
        const TTurnedSampler sampler(bitmap, object.TurnedSize, object.Angle, rect.size());
        std::vector<QRgb> colorRow(area.width());
        std::vector<uchar> alphaRow(area.width());
        for (int y = top; y <= bottom; ++y) {
            sampler.SampleRow(y - rect.top(), area.left() - rect.left(), area.width(), colorRow.data(), alphaRow.data());
            BlendRow<BytesPerPixel, R, G, B>(bits + y * stride + area.left() * BytesPerPixel, colorRow.data(),
                                             alphaRow.data(), 0, area.width(), -1, transparency);
        }
        return;
    }
    const bool direct = object.Repeated || bitmap.Size() == rect.size();
    const QPoint origin = object.Repeated ? rect.topLeft() - object.RepeatOrigin : rect.topLeft();
    const int period = object.Repeated ? bitmap.Width() : -1;
    std::vector<QRgb> colorRow(direct ? 0 : area.width());
    std::vector<uchar> alphaRow(direct ? 0 : area.width());
    const TBilinearSampler sampler(bitmap, direct ? 0 : rect.width(), direct ? 0 : rect.height());
    for (int y = top; y <= bottom; ++y) {
        uchar *dst = bits + y * stride + area.left() * BytesPerPixel;
        if (direct) {
            const int sy = object.Repeated ? Wrap(y - origin.y(), bitmap.Height()) : y - origin.y();
            const int sx = object.Repeated ? Wrap(area.left() - origin.x(), period) : area.left() - origin.x();
            BlendRow<BytesPerPixel, R, G, B>(dst, reinterpret_cast<const QRgb *>(bitmap.Color.constScanLine(sy)),
                                             bitmap.Alpha.constScanLine(sy), sx, area.width(), period, transparency);
        } else {
            sampler.SampleRow(y - rect.top(), area.left() - rect.left(), area.width(), colorRow.data(), alphaRow.data());
            BlendRow<BytesPerPixel, R, G, B>(dst, colorRow.data(), alphaRow.data(), 0, area.width(), -1, transparency);
        }
    }
}

// Rows blend independently, so a large object (a tile pattern covers the
// whole photo) is drawn in two bands at once; the pixels are the same.
// `rect` is the object's rectangle in the coordinates of `photo`.
template <int BytesPerPixel, int R, int G, int B>
void BlendObject(QImage &photo, const TOverlayObject &object, const QRect &rect, const QRect &area, int transparency,
                 bool mayUseThread)
{
    // Below about a quarter megapixel a thread costs more than it saves.
    constexpr qint64 MinPixelsForTwoBands = 1 << 18;
    uchar *bits = photo.bits(); // detaches once, before any band runs
    const qsizetype stride = photo.bytesPerLine();
    const auto band = [&](int top, int bottom) {
        BlendRows<BytesPerPixel, R, G, B>(bits, stride, object, rect, area, top, bottom, transparency);
    };
    if (!mayUseThread || qint64(area.width()) * area.height() < MinPixelsForTwoBands
        || std::thread::hardware_concurrency() < 2) {
        band(area.top(), area.bottom());
        return;
    }
    const int middle = area.top() + area.height() / 2;
    std::thread lower(band, middle, area.bottom());
    band(area.top(), middle - 1);
    lower.join();
}

// Beyond this many copies of a checkerboard, its whole area stands for them:
// the list would cost more than it saves, and such a pattern touches most
// of the photo anyway.
constexpr qint64 MaxListedCopies = 16384;

// The part of `area` where the object's alpha, sampled as BlendRows samples
// it, is above 0; null when there is none. `rect` is the object's rectangle.
QRect AlphaBounds(const TOverlayObject &object, const QRect &rect, const QRect &area)
{
    const TAlphaBitmap &bitmap = object.Bitmap;
    const bool direct = !object.IsTurned() && bitmap.Size() == rect.size();
    std::optional<TTurnedSampler> turned;
    if (object.IsTurned())
        turned.emplace(bitmap, object.TurnedSize, object.Angle, rect.size());
    const bool stretched = !direct && !turned;
    const TBilinearSampler sampler(bitmap, stretched ? rect.width() : 0, stretched ? rect.height() : 0);
    std::vector<uchar> alphaRow(direct ? 0 : area.width());
    const int x0 = area.left() - rect.left();
    int left = std::numeric_limits<int>::max(), right = -1, top = -1, bottom = -1;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const uchar *alpha = alphaRow.data();
        if (direct)
            alpha = bitmap.Alpha.constScanLine(y - rect.top()) + x0;
        else if (turned)
            turned->SampleRow(y - rect.top(), x0, area.width(), nullptr, alphaRow.data());
        else
            sampler.SampleRow(y - rect.top(), x0, area.width(), nullptr, alphaRow.data());
        const auto drawn = [](uchar a) { return a != 0; };
        const uchar *first = std::find_if(alpha, alpha + area.width(), drawn);
        if (first == alpha + area.width())
            continue;
        const uchar *last = std::find_if(std::make_reverse_iterator(alpha + area.width()),
                                         std::make_reverse_iterator(first), drawn)
                                .base();
        left = std::min(left, int(first - alpha));
        right = std::max(right, int(last - alpha) - 1);
        if (top < 0)
            top = y;
        bottom = y;
    }
    if (top < 0)
        return {};
    return QRect(QPoint(area.left() + left, top), QPoint(area.left() + right, bottom));
}

// One rectangle per copy of a checkerboard that meets `area`, each shrunk
// to the copy's drawn pixels (see BlendCheckerRows for the geometry).
QList<QRect> CheckerCopies(const TOverlayObject &object, const QRect &area)
{
    const TAlphaBitmap &copy = object.Bitmap;
    const QRect own(QPoint(0, 0), copy.Size());
    TOverlayObject unstretched;
    unstretched.Bitmap = copy;
    const QRect drawn = AlphaBounds(unstretched, own, own);
    if (drawn.isEmpty())
        return {};
    const QSize step = object.RepeatStep;
    const QSize period(2 * step.width(), 2 * step.height());
    if (qint64(area.width() / step.width() + 2) * (area.height() / step.height() + 2) / 2 > MaxListedCopies)
        return {area};
    const QPoint origin = object.Rect.topLeft() - object.RepeatOrigin + drawn.topLeft();
    QList<QRect> rects;
    // Copies in the upper cells of each block, then in the lower ones.
    for (const QPoint cell : {origin, origin + QPoint(step.width(), step.height())}) {
        // The last copy starting at or before the area's edge; the one before
        // it ends before that edge, since a period is wider than a copy.
        const int firstX = area.left() - Wrap(area.left() - cell.x(), period.width());
        const int firstY = area.top() - Wrap(area.top() - cell.y(), period.height());
        for (int y = firstY; y <= area.bottom(); y += period.height())
            for (int x = firstX; x <= area.right(); x += period.width())
                if (const QRect at = QRect(QPoint(x, y), drawn.size()).intersected(area); !at.isEmpty())
                    rects.append(at);
    }
    return rects;
}

} // namespace

int TOverlayModel::AddObject(int style)
{
    const int handle = FNextHandle++;
    FObjects[handle].Style = style;
    return handle;
}

bool TOverlayModel::RemoveObject(int handle)
{
    return FObjects.erase(handle) > 0;
}

void TOverlayModel::Clear()
{
    FObjects.clear();
}

TOverlayObject *TOverlayModel::Object(int handle)
{
    const auto it = FObjects.find(handle);
    return it == FObjects.end() ? nullptr : &it->second;
}

const TOverlayObject *TOverlayModel::Object(int handle) const
{
    const auto it = FObjects.find(handle);
    return it == FObjects.end() ? nullptr : &it->second;
}

QList<int> TOverlayModel::Handles() const
{
    QList<int> handles;
    for (const auto &entry : FObjects)
        handles.append(entry.first);
    return handles;
}

void TOverlayModel::SetVisible(int handle, bool visible)
{
    if (TOverlayObject *object = Object(handle))
        object->Style = visible ? (object->Style | osVisible) : (object->Style & ~osVisible);
}

void TOverlayModel::Burn(QImage &photo) const
{
    for (const auto &entry : FObjects)
        if (entry.second.IsVisible())
            DrawObject(photo, entry.second);
}

void TOverlayModel::BurnRows(QImage &rows, int top) const
{
    for (const auto &entry : FObjects)
        if (entry.second.IsVisible())
            DrawObjectRows(rows, top, entry.second, false);
}

QList<QRect> TOverlayModel::ChangedRects(QSize photoSize) const
{
    const QRect photo(QPoint(0, 0), photoSize);
    QList<QRect> rects;
    for (const auto &entry : FObjects) {
        const TOverlayObject &object = entry.second;
        const QRect area = object.Rect.intersected(photo);
        if (!object.IsVisible() || object.Transparency <= 0 || object.Bitmap.IsEmpty() || area.isEmpty())
            continue;
        if (object.Repeated && !object.RepeatStep.isEmpty())
            rects += CheckerCopies(object, area);
        else if (object.Repeated)
            rects.append(area); // one period repeated edge to edge covers it all
        else if (const QRect bounds = AlphaBounds(object, object.Rect, area); !bounds.isEmpty())
            rects.append(bounds);
    }
    return rects;
}

void TOverlayModel::DrawObject(QImage &photo, const TOverlayObject &object)
{
    DrawObjectRows(photo, 0, object, true);
}

void TOverlayModel::DrawObjectRows(QImage &rows, int top, const TOverlayObject &object, bool mayUseThread)
{
    const int transparency = std::clamp(object.Transparency, 0, 255);
    const QRect rect = object.Rect.translated(0, -top);
    const QRect area = rect.intersected(rows.rect());
    if (transparency == 0 || object.Bitmap.IsEmpty() || area.isEmpty())
        return;
    switch (rows.format()) {
    case QImage::Format_RGB888:
        BlendObject<3, 0, 1, 2>(rows, object, rect, area, transparency, mayUseThread);
        break;
    case QImage::Format_BGR888:
        BlendObject<3, 2, 1, 0>(rows, object, rect, area, transparency, mayUseThread);
        break;
    default:
        if (rows.format() != QImage::Format_RGB32 && rows.format() != QImage::Format_ARGB32)
            rows.convertTo(QImage::Format_RGB32);
        if (QSysInfo::ByteOrder == QSysInfo::LittleEndian)
            BlendObject<4, 2, 1, 0>(rows, object, rect, area, transparency, mayUseThread);
        else
            BlendObject<4, 1, 2, 3>(rows, object, rect, area, transparency, mayUseThread);
        break;
    }
}
