/*
 * Paints a rounded container box and reports clicks on it. The fill colour lives in the widget's
 * palette instead of a field, so children inherit it, and FParentColor records whether that
 * palette was set here or is inherited. Border width and bottom padding also become contents
 * margins, which keep laid-out children clear of the outline and the free strip. A completed mouse
 * click goes through the virtual Click(), which emits clicked() unless a subclass handles it
 * differently.
 */
#include "mypanel.h"

#include <QPainter>

#include "controls/roundedbox.h"

TMyPanel::TMyPanel(QWidget *parent)
    : QWidget(parent)
{
    SetColor(Qt::white);
}

TMyPanel::~TMyPanel() = default;

QColor TMyPanel::Color() const
{
    return palette().color(QPalette::Window);
}

void TMyPanel::SetColor(const QColor &color)
{
    // Setting a colour always ends following the parent, even when both colours are equal.
    FParentColor = false;
    QPalette pal = palette();
    pal.setColor(QPalette::Window, color);
    setPalette(pal);
    update();
}

void TMyPanel::SetParentColor(bool parentColor)
{
    if (parentColor == FParentColor)
        return;
    if (parentColor) {
        // An empty palette inherits everything, the parent's colour included.
        setPalette(QPalette());
        FParentColor = true;
        update();
    } else {
        // Color() still returns the inherited colour at this point, so the panel keeps its look
        // but stops following the parent.
        SetColor(Color());
    }
}

void TMyPanel::SetTransparent(bool transparent)
{
    FTransparent = transparent;
    update();
}

void TMyPanel::SetBorderRadius(int radius)
{
    FBorderRadius = qMax(0, radius);
    update();
}

void TMyPanel::SetBorderColor(const QColor &color)
{
    FBorderColor = color;
    update();
}

void TMyPanel::SetBorderWidth(int width)
{
    FBorderWidth = qMax(0, width);
    // The margins depend on the width, so children in a layout move along with the border.
    AdjustClientRect();
    update();
}

void TMyPanel::SetPaddingBottom(int padding)
{
    FPaddingBottom = qMax(0, padding);
    AdjustClientRect();
    update();
}

void TMyPanel::SetBorderStyle(Qt::PenStyle style)
{
    FBorderStyle = style;
    update();
}

void TMyPanel::AdjustClientRect()
{
    // Border 2 and padding 5 give margins of 2, 2, 2 and 7.
    setContentsMargins(FBorderWidth, FBorderWidth, FBorderWidth, FBorderWidth + FPaddingBottom);
}

void TMyPanel::paintEvent(QPaintEvent *)
{
    // The corners outside the rounded background are left unpainted, so the
    // parent shows through them. A zero border width still outlines one
    // pixel in the panel's own colour.
    QPainter painter(this);
    const QColor color = Color();
    const QRectF box(0, 0, width(), qMax(0, height() - FPaddingBottom));
    PaintRoundedBox(painter, box, FBorderRadius, FTransparent ? QBrush(Qt::NoBrush) : QBrush(color),
                    FBorderWidth != 0 ? FBorderColor : color, qMax(1, FBorderWidth), FBorderStyle);
}

void TMyPanel::mousePressEvent(QMouseEvent *event)
{
    FClick.Press(event);
    QWidget::mousePressEvent(event);
}

void TMyPanel::mouseReleaseEvent(QMouseEvent *event)
{
    const bool click = FClick.Release(event, rect());
    QWidget::mouseReleaseEvent(event);
    // The position is in the panel's own coordinates, ready for a subclass's hit test.
    if (click)
        Click(event->position().toPoint());
}

void TMyPanel::Click(const QPoint &)
{
    emit clicked();
}
