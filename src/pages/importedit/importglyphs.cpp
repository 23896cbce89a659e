/*
 * Draws each picture into a fresh 16 x 16 image and returns it by value. MakeGlyph clears the
 * image, sets a blue round-capped pen, then either paints the shape inside its switch or passes
 * the painter to a helper for turns, undo bows or triangles. The helpers may change pen, brush or
 * transform without restoring them, which works because the painter serves a single glyph.
 */
#include "pages/importedit/importglyphs.h"

#include <QPainter>
#include <QPainterPath>

#include "controls/tcolor.h"

namespace {

constexpr int GlyphSize = 16;

// A three-quarter circle with an arrow head, turning the way it points.
void PaintTurn(QPainter &painter, bool clockwise)
{
    const QRectF ring(3, 3, 10, 10);
    QPainterPath path;
    // Both directions start at twelve o'clock. Qt counts positive sweeps counter-clockwise, so
    // -270 ends at nine o'clock, (3, 8) on this ring, and 270 at three o'clock, (13, 8). The tip
    // below repeats these end points and must move with the ring.
    path.arcMoveTo(ring, clockwise ? 90 : 90);
    path.arcTo(ring, 90, clockwise ? -270 : 270);
    painter.drawPath(path);
    const QPointF tip = clockwise ? QPointF(3, 8) : QPointF(13, 8);
    const qreal side = clockwise ? -2.5 : 2.5;
    painter.drawLine(tip, tip + QPointF(-side, -3));
    painter.drawLine(tip, tip + QPointF(side, -3));
}

// A bow from lower right to upper left ending in an arrow head; redo is
// its mirror image.
void PaintUndo(QPainter &painter, bool redo)
{
    if (redo) {
        // Qt applies the later call to a point first: x = 3 is flipped to -3, then shifted by 16
        // to 13. Swapping the two calls would push the bow out of the image.
        painter.translate(GlyphSize, 0);
        painter.scale(-1, 1);
    }
    QPainterPath path;
    path.moveTo(13, 13);
    path.cubicTo(14, 6, 8, 3.5, 3, 7.5);
    painter.drawPath(path);
    painter.drawLine(QPointF(3, 7.5), QPointF(3.5, 3));
    painter.drawLine(QPointF(3, 7.5), QPointF(7.5, 8.5));
}

void PaintTriangle(QPainter &painter, const QPolygonF &points)
{
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawPolygon(points);
}

} // namespace

QImage MakeGlyph(TGlyph glyph)
{
    QImage image(GlyphSize, GlyphSize, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels, so it must be cleared before anything is drawn over it.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor blue = TColorToQColor(clHouseBlue);
    const QColor grey = TColorToQColor(clHouseDarkGrey);
    // No brush is set yet, so cases that keep this pen, such as Resize, draw outlines only.
    painter.setPen(QPen(blue, 1.6, Qt::SolidLine, Qt::RoundCap));
    switch (glyph) {
    case TGlyph::AddFiles:
        painter.setPen(QPen(grey, 1.2));
        painter.setBrush(Qt::white);
        painter.drawRect(QRectF(2.5, 1.5, 9, 12));
        painter.setPen(QPen(blue, 2));
        painter.drawLine(QPointF(11, 8), QPointF(11, 15));
        painter.drawLine(QPointF(7.5, 11.5), QPointF(14.5, 11.5));
        break;
    case TGlyph::Computer:
        painter.setPen(QPen(grey, 1.2));
        painter.setBrush(QColor(0xDD, 0xEE, 0xFF));
        painter.drawRoundedRect(QRectF(1.5, 2.5, 13, 9), 1, 1);
        painter.drawLine(QPointF(8, 11.5), QPointF(8, 13.5));
        painter.drawLine(QPointF(4.5, 14), QPointF(11.5, 14));
        break;
    case TGlyph::Flickr:
        painter.setPen(Qt::NoPen);
        painter.setBrush(blue);
        painter.drawEllipse(QPointF(4.5, 8), 3.5, 3.5);
        painter.setBrush(TColorToQColor(clHousePink));
        painter.drawEllipse(QPointF(11.5, 8), 3.5, 3.5);
        break;
    case TGlyph::RotateCCW:
    case TGlyph::RotateCW:
        PaintTurn(painter, glyph == TGlyph::RotateCW);
        break;
    case TGlyph::Resize:
        painter.drawRect(QRectF(1.5, 6.5, 8, 8));
        painter.drawLine(QPointF(7, 9), QPointF(14, 2));
        painter.drawLine(QPointF(14, 2), QPointF(10, 2));
        painter.drawLine(QPointF(14, 2), QPointF(14, 6));
        break;
    case TGlyph::Previous:
        PaintTriangle(painter, {QPointF(10, 4), QPointF(10, 12), QPointF(5, 8)});
        break;
    case TGlyph::Next:
        PaintTriangle(painter, {QPointF(6, 4), QPointF(6, 12), QPointF(11, 8)});
        break;
    case TGlyph::Up:
        PaintTriangle(painter, {QPointF(4, 10), QPointF(12, 10), QPointF(8, 5)});
        break;
    case TGlyph::Undo:
    case TGlyph::Redo:
        PaintUndo(painter, glyph == TGlyph::Redo);
        break;
    }
    return image;
}
