#include "platform/overlay/overlaymodel.h"

#include <algorithm>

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

// Blends the bitmap over area, bitmap pixel (0, 0) at origin; with repeat,
// positions wrap around the bitmap's size instead.
template <int BytesPerPixel, int R, int G, int B>
void BlendRows(QImage &photo, const TAlphaBitmap &bitmap, const QRect &area, const QPoint &origin,
               int transparency, bool repeat)
{
    const int bw = bitmap.Width(), bh = bitmap.Height();
    for (int y = area.top(); y <= area.bottom(); ++y) {
        uchar *dst = photo.scanLine(y) + area.left() * BytesPerPixel;
        const int sy = repeat ? Wrap(y - origin.y(), bh) : y - origin.y();
        const auto *color = reinterpret_cast<const QRgb *>(bitmap.Color.constScanLine(sy));
        const uchar *alpha = bitmap.Alpha.constScanLine(sy);
        int sx = repeat ? Wrap(area.left() - origin.x(), bw) : area.left() - origin.x();
        for (int x = 0; x < area.width(); ++x, dst += BytesPerPixel, ++sx) {
            if (repeat && sx == bw)
                sx = 0;
            const int weight = alpha[sx] * transparency;
            if (weight == 0)
                continue;
            dst[R] = Blend(dst[R], qRed(color[sx]), weight);
            dst[G] = Blend(dst[G], qGreen(color[sx]), weight);
            dst[B] = Blend(dst[B], qBlue(color[sx]), weight);
        }
    }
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

void TOverlayModel::DrawObject(QImage &photo, const TOverlayObject &object)
{
    const int transparency = std::clamp(object.Transparency, 0, 255);
    const QRect area = object.Rect.intersected(photo.rect());
    if (transparency == 0 || object.Bitmap.IsEmpty() || area.isEmpty())
        return;
    // Only the part inside the photo is blended, but it is resampled as a
    // whole so that clipping never shifts the picture.
    const bool repeat = object.Repeated;
    const TAlphaBitmap pixels = repeat ? object.Bitmap
                                       : object.Bitmap.ScaledBilinear(object.Rect.width(), object.Rect.height());
    const QPoint origin = repeat ? object.Rect.topLeft() - object.RepeatOrigin : object.Rect.topLeft();
    switch (photo.format()) {
    case QImage::Format_RGB888:
        BlendRows<3, 0, 1, 2>(photo, pixels, area, origin, transparency, repeat);
        break;
    case QImage::Format_BGR888:
        BlendRows<3, 2, 1, 0>(photo, pixels, area, origin, transparency, repeat);
        break;
    default:
        if (photo.format() != QImage::Format_RGB32 && photo.format() != QImage::Format_ARGB32)
            photo.convertTo(QImage::Format_RGB32);
        if (QSysInfo::ByteOrder == QSysInfo::LittleEndian)
            BlendRows<4, 2, 1, 0>(photo, pixels, area, origin, transparency, repeat);
        else
            BlendRows<4, 1, 2, 3>(photo, pixels, area, origin, transparency, repeat);
        break;
    }
}
