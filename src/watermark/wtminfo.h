#pragma once

#include <QString>

#include "watermark/txtpreset.h"
#include "watermark/wtmalign.h"

// Layer kind, stored as a 32-bit integer; 0 is never a layer.
enum TWTMKind : int {
    wkText = 1,
    wkImage = 2,
    wkTiledText = 3,
    wkTiledImage = 4,
};

constexpr bool IsTextKind(TWTMKind kind) { return kind == wkText || kind == wkTiledText; }
constexpr bool IsTiledKind(TWTMKind kind) { return kind == wkTiledText || kind == wkTiledImage; }
// "Text", "Image", "Tiled Text", "Tiled Image": the start of a layer's caption.
QString WTMKindCaption(TWTMKind kind);

// What a layer's size is a share of. By area the same layer takes the same
// share of every photo's area, and so looks different on a landscape and a
// portrait photo; by the short edge or the width its width follows that side.
enum TWTMBasis : int {
    wbArea = 0,
    wbShortEdge = 1,
    wbWidth = 2,
};

// Margins as a share of the photo's short edge go up to a quarter of it.
constexpr int MaxLayerMargin = 25;

// One watermark layer. The geometry fields describe the layer on the photo
// for which it was last refreshed.
struct TWTMInfo
{
    TWTMKind Kind = wkText;
    bool Tiled = false;
    qint32 ObjectHandle = -1;
    qint32 TileObjectHandle = -1;
    QString Text;
    QString ImageFile;
    qint32 Opacity = 77;
    qint32 Size = 50;
    TWTMBasis Basis = wbArea;
    // Margin from the photo's edges in percent of its short edge, 0 to
    // MaxLayerMargin; -1 keeps the margins of the layer's kind (the preset's
    // offsets for text, 1 % of each side for a picture).
    qint32 Margin = -1;
    // Turn in degrees, -180 to 180, counter-clockwise, about the layer's
    // centre; alignment places the box that holds the turned layer.
    qint32 Angle = 0;
    float Scale = 0;
    TWTMAlign Align = waMC;
    qint32 HAlignIdx = 1;
    qint32 VAlignIdx = 1;
    qint32 Left = 0;
    qint32 Top = 0;
    qint32 Width = 0;
    qint32 Height = 0;
    qint32 Repeat = 50;
    bool Visible = true;
    TTxtPreset Preset;

    // A new layer as added: text kinds carry the first entry of `presets`
    // (the caller's list, where a saved preset may replace a built-in one)
    // and tiled kinds are drawn through their tile object.
    static TWTMInfo New(TWTMKind kind, const QString &caption, const QList<TTxtPreset> &presets);
    void SetAlign(TWTMAlign align);
};
