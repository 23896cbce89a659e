/*
 * Sets up fonts, backgrounds, labels and buttons so that windows share one look. The two Make
 * functions return labels owned by the parent widget, and MakeButton takes its font from AppFont.
 */
#include "appstyle.h"

#include <QPainter>
#include <QWidget>

#include "controls/mylabel.h"
#include "controls/tcolor.h"

QFont AppFont(int pointSize, bool bold, bool underline)
{
    QFont font(QStringLiteral("Tahoma"), pointSize);
    font.setBold(bold);
    font.setUnderline(underline);
    return font;
}

void SetWhiteBackground(QWidget *widget)
{
    // Without this a child widget does not fill itself with its palette's Window colour.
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

TMyLabel *MakeButton(QWidget *parent, const char *name, const QRect &geometry, const QStringList &captions,
                     const QColor &color)
{
    auto *button = new TMyLabel(parent);
    // Only these two exact colours count as light; any other, however pale, gets bold white text.
    const bool light = color == TColorToQColor(clHouseLightGrey) || color == TColorToQColor(clSilver);
    button->setObjectName(QLatin1String(name));
    button->setGeometry(geometry);
    button->setCursor(Qt::PointingHandCursor);
    button->SetAlignment(Qt::AlignHCenter);
    button->SetBorderRadius(5);
    button->SetBorderWidth(0);
    button->SetColor(color);
    button->SetFontColor(light ? Qt::black : Qt::white);
    button->setFont(AppFont(10, !light));
    button->SetHotTrackColor(TColorToQColor(clHouseHotTrack));
    button->SetHotTrackInUse(true);
    button->SetCaptions(captions);
    button->SetCaptionIndex(0);
    return button;
}

void PaintDialogFrame(QWidget *dialog, const QColor &color)
{
    QPainter painter(dialog);
    painter.setPen(QPen(color, 2));
    painter.setBrush(Qt::NoBrush);
    // The pen is centred on the outline. At width 100 the right side lies at 2 + 97 = 99 and the
    // line covers 98 to 100, ending at the widget's edge.
    painter.drawRect(QRectF(2, 2, dialog->width() - 3, dialog->height() - 3));
}
