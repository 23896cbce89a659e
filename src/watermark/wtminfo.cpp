/*
 * Sets up a new watermark layer from its kind, caption and presets, and keeps its alignment fields
 * in step.
 */
#include "watermark/wtminfo.h"

QString WTMKindCaption(TWTMKind kind)
{
    switch (kind) {
    case wkText:
        return QStringLiteral("Text");
    case wkImage:
        return QStringLiteral("Image");
    case wkTiledText:
        return QStringLiteral("Tiled Text");
    case wkTiledImage:
        return QStringLiteral("Tiled Image");
    }
    // Reached for a value outside the enum, such as 0.
    return QString();
}

TWTMInfo TWTMInfo::New(TWTMKind kind, const QString &caption, const QList<TTxtPreset> &presets)
{
    TWTMInfo layer;
    layer.Kind = kind;
    layer.Tiled = IsTiledKind(kind);
    layer.Text = caption;
    layer.SetAlign(waMC);
    if (IsTextKind(kind) && !presets.isEmpty())
        layer.Preset = presets.constFirst();
    return layer;
}

void TWTMInfo::SetAlign(TWTMAlign align)
{
    Align = align;
    // The :: is needed because the fields of the same names hide the free functions here.
    HAlignIdx = ::HAlignIdx(align);
    VAlignIdx = ::VAlignIdx(align);
}
