#pragma once

#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include "watermark/wtmalign.h"

// Text style of a layer; a plain record copied by value. Colours are
// 0x00BBGGRR values, as stored in the preset file.
struct TTxtPreset
{
    QString Name;
    QString Text;
    QString FontName = QStringLiteral("Tahoma");
    qint32 FontSize = 48;
    quint32 FontColor = 0;
    bool FontBold = false;
    bool FontItalic = false;
    bool FontUnderline = false;
    qint32 FontOpacity = 255;
    bool BackWidthAuto = false;
    qint32 BackWidth = 0;
    bool BackWidthStretch = false;
    bool BackHeightAuto = false;
    qint32 BackHeight = 0;
    qint32 BackRoundness = 0;
    quint32 BackColor = 0xFFFFFF;
    qint32 BackOpacity = 255;
    TWTMAlign Align = waNS;
    qint32 OffsX = 0;
    qint32 OffsY = 0;
    // Effects drawn under the letters and above the box, in pixels of the
    // text as rendered (96 dpi), so they scale with the layer. A shadow with
    // opacity 0 and an outline of width 0 draw nothing.
    quint32 ShadowColor = 0;
    qint32 ShadowOpacity = 0;
    qint32 ShadowOffset = 4; // down and to the right
    qint32 ShadowBlur = 3;
    quint32 OutlineColor = 0;
    qint32 OutlineWidth = 0;

    bool HasShadow() const { return ShadowOpacity > 0; }
    bool HasOutline() const { return OutlineWidth > 0; }

    bool operator==(const TTxtPreset &other) const = default;
};

// The nineteen keys of a stored preset, in the order in which they are written.
const QStringList &TxtPresetKeys();
// The optional keys of the shadow and the outline, written after those; a
// preset stored without them reads their defaults and draws no effect.
const QStringList &TxtPresetEffectKeys();
// A stored field by key (string, integer or bool); invalid for an unknown key.
QVariant TxtPresetField(const TTxtPreset &preset, const QString &key);
// Sets a field from a string, integer or bool value; false for an unknown
// key or a value of the wrong type.
bool SetTxtPresetField(TTxtPreset &preset, const QString &key, const QVariant &value);

// The built-in presets, in list order; new text layers take the first.
const QList<TTxtPreset> &BuiltInTextPresets();
// The built-in preset of that name (case-insensitive), or null.
const TTxtPreset *FindBuiltInTextPreset(const QString &name);

QColor WinColorToQColor(quint32 value);
quint32 QColorToWinColor(const QColor &color);
