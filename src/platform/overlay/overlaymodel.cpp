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
inline uchar blend(int below, int over, int weight)
{
    constexpr int full = 255 * 255;
    return uchar((below * (full - weight) + over * weight + full / 2) / full);
}

inline int wrap(int value, int period)
{
    const int r = value % period;
    return r < 0 ? r + period : r;
}

// Blends count pixels of one row; source positions start at sx and, with a
// period, wrap around it.
template <int BytesPerPixel, int R, int G, int B>
void blendRow(uchar *dst, const QRgb *color, const uchar *alpha, int sx, int count, int period, int transparency)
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
            dst[R] = blend(dst[R], qRed(color[sx]), weight);
            dst[G] = blend(dst[G], qGreen(color[sx]), weight);
            dst[B] = blend(dst[B], qBlue(color[sx]), weight);
        }
        ++x;
        ++sx;
        dst += BytesPerPixel;
    }
}

// Draws rows top to bottom of a checkerboard of copies (see OverlayObject):
// in each row, the copies that row crosses, each cut to the visible part.
template <int BytesPerPixel, int R, int G, int B>
void blendCheckerRows(uchar *bits, qsizetype stride, const OverlayObject &object, const QRect &rect,
                      const QRect &area, int top, int bottom, int transparency)
{
    const AlphaBitmap &copy = object.bitmap;
    const QSize step = object.repeatStep;
    const QPoint origin = rect.topLeft() - object.repeatOrigin;
    const int periodX = 2 * step.width();
    for (int y = top; y <= bottom; ++y) {
        const int by = wrap(y - origin.y(), 2 * step.height());
        const bool upperCell = by < copy.height();
        if (!upperCell && (by < step.height() || by - step.height() >= copy.height()))
            continue;
        const int cy = upperCell ? by : by - step.height();
        const int cellX = upperCell ? 0 : step.width();
        const auto *color = reinterpret_cast<const QRgb *>(copy.color.constScanLine(cy));
        const uchar *alpha = copy.alpha.constScanLine(cy);
        // The last copy starting at or before the area's left edge; the one
        // before it ends before that copy starts, since cells are wider.
        int x = area.left() - wrap(area.left() - origin.x() - cellX, periodX);
        for (; x <= area.right(); x += periodX) {
            const int from = std::max(x, area.left());
            const int to = std::min(x + copy.width() - 1, area.right());
            if (from > to)
                continue;
            blendRow<BytesPerPixel, R, G, B>(bits + y * stride + from * BytesPerPixel, color, alpha, from - x,
                                             to - from + 1, -1, transparency);
        }
    }
}

// Draws rows top to bottom of the object's visible part. A stretched bitmap
// is resampled row by row as it is blended, so no copy of the object's full
// drawn size is ever held.
template <int BytesPerPixel, int R, int G, int B>
void blendRows(uchar *bits, qsizetype stride, const OverlayObject &object, const QRect &rect, const QRect &area,
               int top, int bottom, int transparency)
{
    if (object.repeated && !object.repeatStep.isEmpty()) {
        blendCheckerRows<BytesPerPixel, R, G, B>(bits, stride, object, rect, area, top, bottom, transparency);
        return;
    }
    const AlphaBitmap &bitmap = object.bitmap;
    if (object.isTurned()) {
        // Sampled row by row like a stretch: the turned picture is never held.
        const TurnedSampler sampler(bitmap, object.turnedSize, object.angle, rect.size());
        std::vector<QRgb> colorRow(area.width());
        std::vector<uchar> alphaRow(area.width());
        for (int y = top; y <= bottom; ++y) {
            sampler.sampleRow(y - rect.top(), area.left() - rect.left(), area.width(), colorRow.data(), alphaRow.data());
            blendRow<BytesPerPixel, R, G, B>(bits + y * stride + area.left() * BytesPerPixel, colorRow.data(),
                                             alphaRow.data(), 0, area.width(), -1, transparency);
        }
        return;
    }
    const bool direct = object.repeated || bitmap.size() == rect.size();
    const QPoint origin = object.repeated ? rect.topLeft() - object.repeatOrigin : rect.topLeft();
    const int period = object.repeated ? bitmap.width() : -1;
    std::vector<QRgb> colorRow(direct ? 0 : area.width());
    std::vector<uchar> alphaRow(direct ? 0 : area.width());
    const BilinearSampler sampler(bitmap, direct ? 0 : rect.width(), direct ? 0 : rect.height());
    for (int y = top; y <= bottom; ++y) {
        uchar *dst = bits + y * stride + area.left() * BytesPerPixel;
        if (direct) {
            const int sy = object.repeated ? wrap(y - origin.y(), bitmap.height()) : y - origin.y();
            const int sx = object.repeated ? wrap(area.left() - origin.x(), period) : area.left() - origin.x();
            blendRow<BytesPerPixel, R, G, B>(dst, reinterpret_cast<const QRgb *>(bitmap.color.constScanLine(sy)),
                                             bitmap.alpha.constScanLine(sy), sx, area.width(), period, transparency);
        } else {
            sampler.sampleRow(y - rect.top(), area.left() - rect.left(), area.width(), colorRow.data(), alphaRow.data());
            blendRow<BytesPerPixel, R, G, B>(dst, colorRow.data(), alphaRow.data(), 0, area.width(), -1, transparency);
        }
    }
}

// Rows blend independently, so a large object (a tile pattern covers the
// whole photo) is drawn in two bands at once; the pixels are the same.
// `rect` is the object's rectangle in the coordinates of `photo`.
template <int BytesPerPixel, int R, int G, int B>
void blendObject(QImage &photo, const OverlayObject &object, const QRect &rect, const QRect &area, int transparency,
                 bool mayUseThread)
{
    // Below about a quarter megapixel a thread costs more than it saves.
    constexpr qint64 MinPixelsForTwoBands = 1 << 18;
    uchar *bits = photo.bits(); // detaches once, before any band runs
    const qsizetype stride = photo.bytesPerLine();
    const auto band = [&](int top, int bottom) {
        blendRows<BytesPerPixel, R, G, B>(bits, stride, object, rect, area, top, bottom, transparency);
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

// The part of `area` where the object's alpha, sampled as blendRows samples
// it, is above 0; null when there is none. `rect` is the object's rectangle.
QRect alphaBounds(const OverlayObject &object, const QRect &rect, const QRect &area)
{
    const AlphaBitmap &bitmap = object.bitmap;
    const bool direct = !object.isTurned() && bitmap.size() == rect.size();
    std::optional<TurnedSampler> turned;
    if (object.isTurned())
        turned.emplace(bitmap, object.turnedSize, object.angle, rect.size());
    const bool stretched = !direct && !turned;
    const BilinearSampler sampler(bitmap, stretched ? rect.width() : 0, stretched ? rect.height() : 0);
    std::vector<uchar> alphaRow(direct ? 0 : area.width());
    const int x0 = area.left() - rect.left();
    int left = std::numeric_limits<int>::max(), right = -1, top = -1, bottom = -1;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const uchar *alpha = alphaRow.data();
        if (direct)
            alpha = bitmap.alpha.constScanLine(y - rect.top()) + x0;
        else if (turned)
            turned->sampleRow(y - rect.top(), x0, area.width(), nullptr, alphaRow.data());
        else
            sampler.sampleRow(y - rect.top(), x0, area.width(), nullptr, alphaRow.data());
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
// to the copy's drawn pixels (see blendCheckerRows for the geometry).
QList<QRect> checkerCopies(const OverlayObject &object, const QRect &area)
{
    const AlphaBitmap &copy = object.bitmap;
    const QRect own(QPoint(0, 0), copy.size());
    OverlayObject unstretched;
    unstretched.bitmap = copy;
    const QRect drawn = alphaBounds(unstretched, own, own);
    if (drawn.isEmpty())
        return {};
    const QSize step = object.repeatStep;
    const QSize period(2 * step.width(), 2 * step.height());
    if (qint64(area.width() / step.width() + 2) * (area.height() / step.height() + 2) / 2 > MaxListedCopies)
        return {area};
    const QPoint origin = object.rect.topLeft() - object.repeatOrigin + drawn.topLeft();
    QList<QRect> rects;
    // Copies in the upper cells of each block, then in the lower ones.
    for (const QPoint cell : {origin, origin + QPoint(step.width(), step.height())}) {
        // The last copy starting at or before the area's edge; the one before
        // it ends before that edge, since a period is wider than a copy.
        const int firstX = area.left() - wrap(area.left() - cell.x(), period.width());
        const int firstY = area.top() - wrap(area.top() - cell.y(), period.height());
        for (int y = firstY; y <= area.bottom(); y += period.height())
            for (int x = firstX; x <= area.right(); x += period.width())
                if (const QRect at = QRect(QPoint(x, y), drawn.size()).intersected(area); !at.isEmpty())
                    rects.append(at);
    }
    return rects;
}

} // namespace

int OverlayModel::addObject(int style)
{
    const int handle = m_nextHandle++;
    m_objects[handle].style = style;
    m_order.append(handle);
    return handle;
}

bool OverlayModel::RemoveObject(int handle)
{
    m_order.removeOne(handle);
    return m_objects.erase(handle) > 0;
}

void OverlayModel::clear()
{
    m_objects.clear();
    m_order.clear();
}

OverlayObject *OverlayModel::object(int handle)
{
    const auto it = m_objects.find(handle);
    return it == m_objects.end() ? nullptr : &it->second;
}

const OverlayObject *OverlayModel::object(int handle) const
{
    const auto it = m_objects.find(handle);
    return it == m_objects.end() ? nullptr : &it->second;
}

QList<int> OverlayModel::handles() const
{
    return m_order;
}

void OverlayModel::setDrawOrder(const QList<int> &order)
{
    QList<int> drawn;
    for (const int handle : order)
        if (m_objects.count(handle) && !drawn.contains(handle))
            drawn.append(handle);
    for (const int handle : std::as_const(m_order))
        if (!drawn.contains(handle))
            drawn.append(handle);
    m_order = drawn;
}

void OverlayModel::setVisible(int handle, bool visible)
{
    if (OverlayObject *found = object(handle))
        found->style = visible ? (found->style | OverlayObject::Visible) : (found->style & ~OverlayObject::Visible);
}

void OverlayModel::burn(QImage &photo) const
{
    for (const int handle : m_order)
        if (const OverlayObject &object = m_objects.at(handle); object.isVisible())
            drawObject(photo, object);
}

void OverlayModel::burnRows(QImage &rows, int top) const
{
    for (const int handle : m_order)
        if (const OverlayObject &object = m_objects.at(handle); object.isVisible())
            drawObjectRows(rows, top, object, false);
}

QList<QRect> OverlayModel::changedRects(QSize photoSize) const
{
    const QRect photo(QPoint(0, 0), photoSize);
    QList<QRect> rects;
    for (const auto &entry : m_objects) {
        const OverlayObject &object = entry.second;
        const QRect area = object.rect.intersected(photo);
        if (!object.isVisible() || object.transparency <= 0 || object.bitmap.isEmpty() || area.isEmpty())
            continue;
        if (object.repeated && !object.repeatStep.isEmpty())
            rects += checkerCopies(object, area);
        else if (object.repeated)
            rects.append(area); // one period repeated edge to edge covers it all
        else if (const QRect bounds = alphaBounds(object, object.rect, area); !bounds.isEmpty())
            rects.append(bounds);
    }
    return rects;
}

bool OverlayModel::drawsColour() const
{
    for (const auto &entry : m_objects) {
        const OverlayObject &object = entry.second;
        if (object.isVisible() && object.transparency > 0 && object.bitmap.hasColour())
            return true;
    }
    return false;
}

void OverlayModel::drawObject(QImage &photo, const OverlayObject &object)
{
    drawObjectRows(photo, 0, object, true);
}

void OverlayModel::drawObjectRows(QImage &rows, int top, const OverlayObject &object, bool mayUseThread)
{
    const int transparency = std::clamp(object.transparency, 0, 255);
    const QRect rect = object.rect.translated(0, -top);
    const QRect area = rect.intersected(rows.rect());
    if (transparency == 0 || object.bitmap.isEmpty() || area.isEmpty())
        return;
    switch (rows.format()) {
    case QImage::Format_RGB888:
        blendObject<3, 0, 1, 2>(rows, object, rect, area, transparency, mayUseThread);
        break;
    case QImage::Format_BGR888:
        blendObject<3, 2, 1, 0>(rows, object, rect, area, transparency, mayUseThread);
        break;
    default:
        if (rows.format() != QImage::Format_RGB32 && rows.format() != QImage::Format_ARGB32)
            rows.convertTo(QImage::Format_RGB32);
        if (QSysInfo::ByteOrder == QSysInfo::LittleEndian)
            blendObject<4, 2, 1, 0>(rows, object, rect, area, transparency, mayUseThread);
        else
            blendObject<4, 1, 2, 3>(rows, object, rect, area, transparency, mayUseThread);
        break;
    }
}
