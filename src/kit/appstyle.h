#pragma once

#include <QColor>
#include <QFont>
#include <QStringList>

class QWidget;
class TMyLabel;

// The look shared by the main window, the status strip and the dialogs.

// The program's face at the given size.
QFont AppFont(int pointSize, bool bold = false, bool underline = false);

void SetWhiteBackground(QWidget *widget);

// A label that shows only its text: transparent, word-wrapped, no border line.
TMyLabel *MakeTextLabel(QWidget *parent, const char *name);

// A rounded push button of the dialogs: bold white text on the colour, or
// plain black text on light grey (cancel buttons); the hover colour is set.
TMyLabel *MakeButton(QWidget *parent, const char *name, const QRect &geometry, const QStringList &captions,
                     const QColor &color);

// The two-pixel frame that the frameless dialogs draw along their edges;
// called from their paintEvent.
void PaintDialogFrame(QWidget *dialog, const QColor &color);
