#pragma once

#include <QImage>
#include <QList>
#include <QRect>

#include <map>

#include "platform/overlay/alphabitmap.h"

// One picture laid over a photo: its own pixels at native resolution and
// the rectangle, in photo pixels, they are stretched to when drawn. A
// repeated object is not stretched: copies of its bitmap fill the rectangle
// edge to edge, the bitmap's point repeatOrigin at the rectangle's top left.
// That draws a full-photo pattern from one period of it.
// With a repeatStep, the bitmap is one copy and the period is a block of
// 2 x 2 cells of that size holding the copy in its top left and bottom
// right cells, like the dark squares of a checkerboard; the cells must be
// at least the bitmap's size. The block itself, mostly empty, is never held.
// A turned object (angle not 0, not repeated) has its bitmap stretched to
// turnedSize and turned by angle degrees, counter-clockwise, about the
// centre of rect, which is the box that holds the turned picture.
struct OverlayObject
{
    // Flags of style.
    enum StyleFlag : int {
        Selectable = 1,
        Moveable = 2,
        Sizeable = 4,
        Visible = 8,
    };

    AlphaBitmap bitmap;
    QRect rect;
    double angle = 0;
    QSize turnedSize;
    bool repeated = false;
    QPoint repeatOrigin;
    QSize repeatStep;
    int transparency = 255; // 0 invisible .. 255 opaque; multiplies the alpha plane
    int style = 0;
    bool keepAspect = false;

    bool isVisible() const { return (style & Visible) != 0; }
    bool isTurned() const { return angle != 0 && !repeated && !turnedSize.isEmpty(); }
};

// The overlay objects over one photo, without any window. Objects are drawn
// in creation order until a draw order is set; a handle names one object
// for its whole life.
class OverlayModel
{
public:
    OverlayModel() = default;
    Q_DISABLE_COPY(OverlayModel)

    int addObject(int style);
    bool RemoveObject(int handle);
    void clear();
    OverlayObject *object(int handle);
    const OverlayObject *object(int handle) const;
    // Every handle, in the order the objects are drawn.
    QList<int> handles() const;
    // Draws the objects named in `order` in that order, first; the others
    // follow in the order they had. Unknown handles are ignored.
    void setDrawOrder(const QList<int> &order);

    void setVisible(int handle, bool visible);

    // Draws every visible object into the photo's own pixels: each bitmap is
    // resampled bilinearly to its rectangle and blended with
    // below * (1 - a) + colour * a, a = alpha/255 * transparency/255.
    void burn(QImage &photo) const;
    // The same for a band of the photo: `rows` holds the photo's rows from
    // `top` on, so a photo can be burned while it streams past.
    void burnRows(QImage &rows, int top) const;
    static void drawObject(QImage &photo, const OverlayObject &object);
    // The rectangles of a photo of `photoSize` that burn() can change: each
    // visible object's rectangle clipped to the photo and shrunk to the
    // pixels it draws with alpha above 0; a checkerboard of copies gives one
    // rectangle per copy (its whole area when the copies are too many to list).
    QList<QRect> changedRects(QSize photoSize) const;
    // Whether burning draws anything that is not grey: a grey photo then
    // needs colour to hold it.
    bool drawsColour() const;

private:
    static void drawObjectRows(QImage &rows, int top, const OverlayObject &object, bool mayUseThread);

    std::map<int, OverlayObject> m_objects;
    QList<int> m_order; // handles of m_objects, in drawing order
    int m_nextHandle = 0;
};
