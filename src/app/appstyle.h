#pragma once

#include <QColor>
#include <QFont>

class QWidget;
class TMyLabel;

// The look shared by the main window, the status strip and the dialogs.

// The program's face at the given size.
QFont AppFont(int pointSize, bool bold = false, bool underline = false);

void SetWhiteBackground(QWidget *widget);

// A label that shows only its text: transparent, word-wrapped, no border line.
TMyLabel *MakeTextLabel(QWidget *parent, const char *name);

// The two-pixel frame that the frameless dialogs draw along their edges;
// called from their paintEvent.
void PaintDialogFrame(QWidget *dialog, const QColor &color);
