#pragma once

#include <QColor>

// Colours travel through the program as 0x00BBGGRR values (the layout of the
// stored presets and of the hint markup's colour tag); widgets paint with
// QColor. Every unit converts with these two functions, never by hand.
using TColor = quint32;

inline QColor TColorToQColor(TColor c)
{
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

inline TColor QColorToTColor(const QColor &c)
{
    return TColor(c.red()) | (TColor(c.green()) << 8) | (TColor(c.blue()) << 16);
}

// Standard colour names.
constexpr TColor clBlack = 0x000000;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clGray = 0x808080;
constexpr TColor clSilver = 0xC0C0C0;
constexpr TColor clMedGray = 0xA4A0A0;
constexpr TColor clBlue = 0xFF0000;
constexpr TColor clRed = 0x0000FF;

// House colours.
constexpr TColor clHousePink = 0x9801FF;      // active tab, header line, dialog frames, selection
constexpr TColor clHouseBlue = 0xDC6300;      // inactive tabs, buttons, links, progress bars
constexpr TColor clHouseDarkGrey = 0x646464;  // explanations, status text, window frame
constexpr TColor clHouseLightGrey = 0xEBEBEB; // cancel buttons, section headers
constexpr TColor clHouseHotTrack = 0xFF943C;  // mouse-over
constexpr TColor clHouseInputYellow = 0xCBFFFF;
constexpr TColor clHouseHintYellow = 0xD7F9FF;
