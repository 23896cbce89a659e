/*
 * Builds the labels, links and sliders of the watermark page with their common fonts, heights and
 * colours, and paints pictures over a checkered ground. The widgets are created under the parent
 * passed in, which then owns them; placing them and connecting their signals is left to the
 * caller.
 */
#include "wtmlook.h"

#include <QPainter>
#include <QSlider>

#include "controls/mylabel.h"
#include "kit/appstyle.h"

namespace WTMLook {

TMyLabel *MakeLink(QWidget *parent, const char *name, const QString &caption)
{
    auto *link = MakeTextLabel(parent, name);
    link->SetCaption(caption);
    link->SetFontColor(AccentBlue);
    link->SetWordWrap(false);
    link->SetTextMargin(0);
    link->setCursor(Qt::PointingHandCursor);
    link->setFont(AppFont(8, false, true));
    link->setFixedHeight(18);
    link->SetRole(lrLink);
    return link;
}

TMyLabel *MakeCaption(QWidget *parent, const QString &caption, bool bold)
{
    auto *label = MakeTextLabel(parent, "label");
    label->SetCaption(caption);
    label->SetFontColor(DarkGrey);
    label->SetWordWrap(false);
    label->SetTextMargin(0);
    label->setFont(AppFont(8, bold));
    label->setFixedHeight(18);
    return label;
}

TMyLabel *MakeColumnTitle(QWidget *parent, const char *name, const QString &caption)
{
    auto *title = new TMyLabel(parent);
    title->setObjectName(QLatin1String(name));
    title->SetCaption(caption);
    title->SetColor(DarkGrey);
    title->SetBorderColor(DarkGrey);
    title->SetFontColor(Qt::white);
    title->setFont(AppFont(9, true));
    title->setFixedHeight(24);
    return title;
}

QSlider *MakeSlider(QWidget *parent, const char *name, int min, int max, int start, int ticks)
{
    auto *slider = new QSlider(Qt::Horizontal, parent);
    slider->setObjectName(QLatin1String(name));
    slider->setRange(min, max);
    // The range has to be set first: a new QSlider ends at 99 and would cut a start of 100 or 254
    // down to that.
    slider->setValue(start);
    slider->setTickInterval(ticks);
    slider->setTickPosition(QSlider::TicksBelow);
    return slider;
}

QPixmap Checkered(const QImage &picture, int side)
{
    QPixmap canvas(side, side);
    QPainter painter(&canvas);
    // The squares cover the whole canvas, whose pixels start out undefined. A side that is not a
    // multiple of 8 just cuts the last ones off.
    for (int y = 0; y < side; y += 8)
        for (int x = 0; x < side; x += 8)
            painter.fillRect(x, y, 8, 8, ((x + y) / 8) % 2 ? QColor(204, 204, 204) : Qt::white);
    if (!picture.isNull()) {
        // Small pictures are enlarged as well. With a side of 80, a 200 x 100 picture becomes 80 x
        // 40 and is drawn at (0, 20).
        const QImage fitted = picture.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        painter.drawImage((side - fitted.width()) / 2, (side - fitted.height()) / 2, fitted);
    }
    return canvas;
}

} // namespace WTMLook
