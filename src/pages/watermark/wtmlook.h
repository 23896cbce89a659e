#pragma once

#include <QColor>
#include <QImage>
#include <QPixmap>

class QSlider;
class QWidget;
class TMyLabel;

// The watermark page's colours and the small widgets its tools, layer list
// and preview are made of, so that the parts look alike.
namespace WTMLook {

inline const QColor AccentBlue(0, 99, 220);
inline const QColor ActiveRed(255, 1, 152);
inline const QColor DarkGrey(100, 100, 100);
inline const QColor LightGrey(235, 235, 235);
inline const QColor Silver(192, 192, 192);

// A blue, underlined one-line link.
TMyLabel *MakeLink(QWidget *parent, const char *name, const QString &caption);
TMyLabel *MakeCaption(QWidget *parent, const QString &caption, bool bold = false);
// The dark bar over a column.
TMyLabel *MakeColumnTitle(QWidget *parent, const char *name, const QString &caption);
QSlider *MakeSlider(QWidget *parent, const char *name, int min, int max, int start, int ticks);
// Grey and white squares behind a picture, so that its transparency shows.
QPixmap Checkered(const QImage &picture, int side);

} // namespace WTMLook
