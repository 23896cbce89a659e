#pragma once

#include <QString>

// Registers the Tahoma-compatible faces shipped by Debian's fonts-wine, so
// that "Tahoma" renders as Tahoma; it then also serves as the face for text
// without a font name. Without them that is the system sans face. Needs a
// QGuiApplication; safe to call more than once.
void registerAppFonts();

// The face used for text whose font name is empty.
QString defaultFontFamily();

// The face text in `family` is drawn with: the family itself when it is
// installed, else the one the font system puts in its place.
QString faceDrawnFor(const QString &family);
