#pragma once

#include <QImage>
#include <QList>
#include <QRect>

#include <map>

#include "platform/overlay/alphabitmap.h"

// Style flags of an overlay object.
enum TOverlayStyle : int {
    osSelectable = 1,
    osMoveable = 2,
    osSizeable = 4,
    osVisible = 8,
};

// One picture laid over a photo: its own pixels at native resolution and
// the rectangle, in photo pixels, they are stretched to when drawn. A
// repeated object is not stretched: copies of its bitmap fill the rectangle
// edge to edge, the bitmap's point RepeatOrigin at the rectangle's top left.
// That draws a full-photo pattern from one period of it.
// With a RepeatStep, the bitmap is one copy and the period is a block of
// 2 x 2 cells of that size holding the copy in its top left and bottom
// right cells, like the dark squares of a checkerboard; the cells must be
// at least the bitmap's size. The block itself, mostly empty, is never held.
// A turned object (Angle not 0, not repeated) has its bitmap stretched to
// TurnedSize and turned by Angle degrees, counter-clockwise, about the
// centre of Rect, which is the box that holds the turned picture.
struct TOverlayObject
{
    TAlphaBitmap Bitmap;
    QRect Rect;
    double Angle = 0;
    QSize TurnedSize;
    bool Repeated = false;
    QPoint RepeatOrigin;
    QSize RepeatStep;
    int Transparency = 255; // 0 invisible .. 255 opaque; multiplies the alpha plane
    int Style = 0;
    bool KeepAspect = false;

    bool IsVisible() const { return (Style & osVisible) != 0; }
    bool IsTurned() const { return Angle != 0 && !Repeated && !TurnedSize.isEmpty(); }
};

// The overlay objects over one photo, without any window. Objects are drawn
// in creation order; a handle names one object for its whole life.
class TOverlayModel
{
public:
    TOverlayModel() = default;
    Q_DISABLE_COPY(TOverlayModel)

    int AddObject(int style);
    bool RemoveObject(int handle);
    void Clear();
    TOverlayObject *Object(int handle);
    const TOverlayObject *Object(int handle) const;
    QList<int> Handles() const;

    void SetVisible(int handle, bool visible);

    // Draws every visible object into the photo's own pixels: each bitmap is
    // resampled bilinearly to its rectangle and blended with
    // below * (1 - a) + colour * a, a = alpha/255 * transparency/255.
    void Burn(QImage &photo) const;
    // The same for a band of the photo: `rows` holds the photo's rows from
    // `top` on, so a photo can be burned while it streams past.
    void BurnRows(QImage &rows, int top) const;
    static void DrawObject(QImage &photo, const TOverlayObject &object);
    // The rectangles of a photo of `photoSize` that Burn can change: each
    // visible object's rectangle clipped to the photo and shrunk to the
    // pixels it draws with alpha above 0; a checkerboard of copies gives one
    // rectangle per copy (its whole area when the copies are too many to list).
    QList<QRect> ChangedRects(QSize photoSize) const;

private:
    static void DrawObjectRows(QImage &rows, int top, const TOverlayObject &object, bool mayUseThread);

    std::map<int, TOverlayObject> FObjects;
    int FNextHandle = 0;
};
