/*
 * Paints a filled rounded rectangle with or without an outline, leaving its pen, brush and
 * antialiasing hint set on the painter.
 */
#include "controls/roundedbox.h"

#include <QPainter>

void PaintRoundedBox(QPainter &painter, const QRectF &box, int borderRadius, const QBrush &fill,
                     const QColor &penColor, int penWidth, Qt::PenStyle penStyle)
{
    // Qt wants a radius: 9 pixels across give 4.5. Zero draws square corners, which need no
    // antialiasing.
    const qreal radius = borderRadius / 2.0;
    painter.setRenderHint(QPainter::Antialiasing, borderRadius > 0);
    painter.setBrush(fill);
    if (penStyle == Qt::NoPen) {
        painter.setPen(Qt::NoPen);
        painter.drawRoundedRect(box, radius, radius);
        return;
    }
    QPen pen(penColor, penWidth, penStyle);
    pen.setJoinStyle(Qt::MiterJoin);
    painter.setPen(pen);
    const qreal offset = (penWidth % 2) ? 0.5 : 0.0;
    painter.drawRoundedRect(box.adjusted(offset, offset, -offset, -offset), radius, radius);
}
