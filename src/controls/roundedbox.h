#pragma once

#include <QBrush>
#include <QColor>
#include <QRectF>

class QPainter;

// The rounded background of the label and the panel. The outline's centre
// follows `box`, corners `borderRadius` pixels across; an odd pen width is
// moved half a pixel inwards so that it covers whole pixels. Qt::NoPen
// fills `box` without an outline.
void PaintRoundedBox(QPainter &painter, const QRectF &box, int borderRadius, const QBrush &fill,
                     const QColor &penColor, int penWidth, Qt::PenStyle penStyle);
