#include "mypanel.h"

#include <QMouseEvent>
#include <QPainter>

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
    m_ParentColor = false;
    QPalette pal = palette();
    pal.setColor(QPalette::Window, color);
    setPalette(pal);
    update();
}

void TMyPanel::SetParentColor(bool parentColor)
{
    if (parentColor == m_ParentColor)
        return;
    if (parentColor) {
        // An empty palette inherits everything, the parent's colour included.
        setPalette(QPalette());
        m_ParentColor = true;
        update();
    } else {
        SetColor(Color());
    }
}

void TMyPanel::SetTransparent(bool transparent)
{
    m_Transparent = transparent;
    update();
}

void TMyPanel::SetBorderRadius(int radius)
{
    m_BorderRadius = qMax(0, radius);
    update();
}

void TMyPanel::SetBorderColor(const QColor &color)
{
    m_BorderColor = color;
    update();
}

void TMyPanel::SetBorderWidth(int width)
{
    m_BorderWidth = qMax(0, width);
    AdjustClientRect();
    update();
}

void TMyPanel::SetPaddingBottom(int padding)
{
    m_PaddingBottom = qMax(0, padding);
    AdjustClientRect();
    update();
}

void TMyPanel::SetBorderStyle(Qt::PenStyle style)
{
    m_BorderStyle = style;
    update();
}

void TMyPanel::AdjustClientRect()
{
    setContentsMargins(m_BorderWidth, m_BorderWidth, m_BorderWidth, m_BorderWidth + m_PaddingBottom);
}

void TMyPanel::paintEvent(QPaintEvent *)
{
    // The corners outside the rounded background are left unpainted, so the
    // parent shows through them.
    QPainter painter(this);
    const QColor color = Color();
    painter.setRenderHint(QPainter::Antialiasing, m_BorderRadius > 0);
    painter.setBrush(m_Transparent ? QBrush(Qt::NoBrush) : QBrush(color));
    const QRectF box(0, 0, width(), qMax(0, height() - m_PaddingBottom));
    const qreal radius = m_BorderRadius / 2.0;
    if (m_BorderStyle == Qt::NoPen) {
        painter.setPen(Qt::NoPen);
        painter.drawRoundedRect(box, radius, radius);
        return;
    }
    // The outline is centred on the edge, so half of a wide pen falls outside;
    // a zero width still outlines one pixel in the panel's own colour.
    const int penWidth = qMax(1, m_BorderWidth);
    QPen pen(m_BorderWidth != 0 ? m_BorderColor : color, penWidth, m_BorderStyle);
    pen.setJoinStyle(Qt::MiterJoin);
    painter.setPen(pen);
    const qreal offset = (penWidth % 2) ? 0.5 : 0.0;
    painter.drawRoundedRect(box.adjusted(offset, offset, -offset, -offset), radius, radius);
}

void TMyPanel::mousePressEvent(QMouseEvent *event)
{
    m_Pressed = event->button() == Qt::LeftButton;
    QWidget::mousePressEvent(event);
}

void TMyPanel::mouseReleaseEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    const bool click = m_Pressed && event->button() == Qt::LeftButton && rect().contains(pos);
    m_Pressed = false;
    QWidget::mouseReleaseEvent(event);
    if (click)
        Click(pos);
}

void TMyPanel::Click(const QPoint &)
{
    emit clicked();
}
