/*
 * Small helpers that give widgets and dialogs a common font, background, label style and frame.
 */
#include "appstyle.h"

#include <QPainter>
#include <QWidget>

#include "controls/mylabel.h"

QFont AppFont(int pointSize, bool bold, bool underline)
{
    QFont font(QStringLiteral("Tahoma"), pointSize);
    font.setBold(bold);
    font.setUnderline(underline);
    return font;
}

void SetWhiteBackground(QWidget *widget)
{
    // Without auto-fill, Qt would not paint the palette's window colour for a plain child widget.
    widget->setAutoFillBackground(true);
    QPalette pal = widget->palette();
    pal.setColor(QPalette::Window, Qt::white);
    widget->setPalette(pal);
}

TMyLabel *MakeTextLabel(QWidget *parent, const char *name)
{
    auto *label = new TMyLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->SetTransparent(true);
    label->SetWordWrap(true);
    label->SetBorderStyle(Qt::NoPen);
    return label;
}

void PaintDialogFrame(QWidget *dialog, const QColor &color)
{
    QPainter painter(dialog);
    painter.setPen(QPen(color, 2));
    painter.setBrush(Qt::NoBrush);
    // At a width of 100 the outline runs from x = 2 to 99, and the two-pixel pen covers 1 to 100.
    painter.drawRect(QRectF(2, 2, dialog->width() - 3, dialog->height() - 3));
}
