#include "watermark/wtmengine.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

#include "batch/batch.h"
#include "platform/fonts/appfonts.h"

namespace {

// Text is laid out at a fixed 96 pixels per inch, whatever the screen, so
// that the same layer set gives the same pixels on every machine.
constexpr int PixelsPerInch = 96;
constexpr int NewObjectTransparency = 254;
constexpr int PlacedObjectStyle = osSelectable | osMoveable | osSizeable | osVisible;
constexpr int TextFlags = Qt::AlignCenter | Qt::TextSingleLine;

int EmHeight(const TTxtPreset &preset)
{
    return qRound(preset.FontSize * double(PixelsPerInch) / 72.0);
}

QFont TextFont(const TTxtPreset &preset)
{
    QFont font(preset.FontName.isEmpty() ? DefaultFontFamily() : preset.FontName);
    font.setPixelSize(std::max(EmHeight(preset), 1));
    font.setWeight(preset.FontBold ? QFont::Bold : QFont::Normal);
    font.setItalic(preset.FontItalic);
    font.setUnderline(preset.FontUnderline);
    font.setStrikeOut(false);
    // Grey antialiasing only: colour fringes would differ between the
    // colour plane and the alpha plane.
    font.setStyleStrategy(QFont::StyleStrategy(QFont::PreferAntialias | QFont::NoSubpixelAntialias));
    return font;
}

bool HasRoundedBox(const TTxtPreset &preset)
{
    return preset.BackRoundness > 0 && !preset.BackWidthStretch;
}

// Draws one plane of a text box: the box in boxColor (rounded or filling the
// whole plane), then the text centred on one line in textColor. Shapes are
// not antialiased, letters are.
void DrawTextPlane(QImage &plane, const TTxtPreset &preset, const QString &text, const QFont &font,
                   const QColor &boxColor, const QColor &textColor, const QColor &outside)
{
    const bool rounded = HasRoundedBox(preset);
    plane.fill(rounded ? outside : boxColor);
    QPainter painter(&plane);
    painter.setRenderHint(QPainter::Antialiasing, false);
    const QRect box = plane.rect();
    if (rounded) {
        const qreal radius = preset.BackRoundness / 2.0;
        QPainterPath path;
        path.addRoundedRect(QRectF(box), radius, radius);
        painter.fillPath(path, boxColor);
    }
    if (EmHeight(preset) <= 0 || text.isEmpty())
        return;
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.setFont(font);
    painter.setPen(textColor);
    painter.drawText(box, TextFlags, text);
}

QColor Grey(int level)
{
    const int v = std::clamp(level, 0, 255);
    return QColor(v, v, v);
}

} // namespace

TWTMEngine::TWTMEngine(TBatch *batch)
    : FBatch(batch)
{
}

void TWTMEngine::SetPhoto(const QImage &photo, int photoId)
{
    FPhoto = photo;
    FPhotoSize = photo.size();
    FCurrentPhotoID = photoId;
}

void TWTMEngine::SetPhotoSize(QSize size, int photoId)
{
    FPhoto = QImage();
    FPhotoSize = size;
    FCurrentPhotoID = photoId;
}

void TWTMEngine::CreateLayerObjects(TWTMInfo &layer)
{
    layer.ObjectHandle = FObjects.AddObject(layer.Tiled ? 0 : PlacedObjectStyle);
    FObjects.Object(layer.ObjectHandle)->Transparency = NewObjectTransparency;
    if (!layer.Visible)
        SetLayerVisible(layer, false);
}

void TWTMEngine::CreateTileObject(TWTMInfo &layer)
{
    if (layer.Tiled && layer.TileObjectHandle == -1)
        layer.TileObjectHandle = FObjects.AddObject(0);
}

void TWTMEngine::SetLayerVisible(TWTMInfo &layer, bool visible)
{
    layer.Visible = visible;
    FObjects.SetVisible(layer.ObjectHandle, visible && !layer.Tiled);
    if (layer.Tiled)
        FObjects.SetVisible(layer.TileObjectHandle, visible);
}

void TWTMEngine::RemoveLayerObjects(TWTMInfo &layer)
{
    FObjects.RemoveObject(layer.ObjectHandle);
    if (layer.TileObjectHandle != -1)
        FObjects.RemoveObject(layer.TileObjectHandle);
    layer.ObjectHandle = -1;
    layer.TileObjectHandle = -1;
}

void TWTMEngine::SetLayerPicture(TWTMInfo &layer, const QImage &picture, const QString &path)
{
    TOverlayObject *object = MainObject(layer);
    if (!object)
        return;
    layer.ImageFile = path;
    object->KeepAspect = true;
    object->Bitmap = TAlphaBitmap::FromImage(picture);
    object->Rect.setSize(picture.size());
    RefreshLayer(layer);
}

void TWTMEngine::RefreshLayer(TWTMInfo &layer)
{
    TOverlayObject *object = MainObject(layer);
    // A hidden layer keeps the geometry of the photo it was last shown on.
    if (!object || !layer.Visible)
        return;
    if (IsTextKind(layer.Kind)) {
        ApplyPresetToLayer(layer);
        RenderTextBitmap(layer, object->Bitmap);
    }
    ScaleLayer(layer, true);
    PlaceLayer(layer, true);
    StretchTextBox(layer);
    BuildTilePlane(layer);
    SetLayerOpacity(layer, layer.Opacity);
    RepaintView();
}

void TWTMEngine::SetLayerOpacity(TWTMInfo &layer, int opacity)
{
    layer.Opacity = opacity;
    TOverlayObject *drawn = FObjects.Object(layer.Tiled ? layer.TileObjectHandle : layer.ObjectHandle);
    if (drawn)
        drawn->Transparency = opacity;
}

void TWTMEngine::RefreshAllLayers(const QList<TWTMInfo *> &layers)
{
    for (TWTMInfo *layer : layers)
        RefreshLayer(*layer);
}

void TWTMEngine::ApplyPresetToLayer(TWTMInfo &layer)
{
    if (!layer.Preset.Text.isEmpty()) {
        layer.Text = layer.Preset.Text;
        if (FListener)
            FListener->LayerTextChanged(layer);
    }
    if (layer.Preset.Align != waNS) {
        layer.SetAlign(layer.Preset.Align);
        if (FListener)
            FListener->LayerAlignChanged(layer);
    }
}

void TWTMEngine::RenderTextBitmap(const TWTMInfo &layer, TAlphaBitmap &target)
{
    const TTxtPreset &preset = layer.Preset;
    const QFont font = TextFont(preset);
    const int height = std::max(EmHeight(preset), 0) + preset.BackHeight;
    QImage measureDevice(1, 1, QImage::Format_RGB32);
    const int textWidth = layer.Text.isEmpty() ? 0 : QFontMetrics(font, &measureDevice).size(TextFlags, layer.Text).width();
    const int width = textWidth + preset.BackWidth;
    target = TAlphaBitmap(width, height);
    if (target.IsEmpty())
        return;

    DrawTextPlane(target.Color, preset, layer.Text, font, WinColorToQColor(preset.BackColor),
                  WinColorToQColor(preset.FontColor), Qt::black);

    // The alpha plane is drawn the same way in grey levels, so antialiased
    // letter edges blend between the box's and the letters' opacity.
    QImage alpha(target.Size(), QImage::Format_RGB32);
    DrawTextPlane(alpha, preset, layer.Text, font, Grey(preset.BackOpacity), Grey(preset.FontOpacity), Qt::black);
    for (int y = 0; y < height; ++y) {
        const auto *src = reinterpret_cast<const QRgb *>(alpha.constScanLine(y));
        uchar *dst = target.Alpha.scanLine(y);
        for (int x = 0; x < width; ++x)
            dst[x] = uchar(qGreen(src[x]));
    }
}

void TWTMEngine::ScaleLayer(TWTMInfo &layer, bool apply)
{
    TOverlayObject *object = MainObject(layer);
    const qint64 w = object ? object->Bitmap.Width() : 0;
    const qint64 h = object ? object->Bitmap.Height() : 0;
    const qint64 photoArea = qint64(FPhotoSize.width()) * FPhotoSize.height();
    // The stored ratio and factor are single precision; the products with
    // them are taken in double and truncated.
    const float r = photoArea > 0 ? float(double(w * h) / double(photoArea)) : 0.0f;
    layer.Scale = r <= 0 ? 0.0f : float(std::sqrt(1.0 / double(r)) * 0.4 * (layer.Size * 0.01));
    layer.Width = int(double(w) * double(layer.Scale));
    layer.Height = int(double(h) * double(layer.Scale));
    if (apply && object)
        object->Rect.setSize(QSize(layer.Width, layer.Height));
}

void TWTMEngine::PlaceLayer(TWTMInfo &layer, bool apply)
{
    TOverlayObject *object = MainObject(layer);
    if (!object || IsTiledKind(layer.Kind) || layer.Align == waNS)
        return;
    const int W = FPhotoSize.width(), H = FPhotoSize.height();
    const int w = object->Rect.width(), h = object->Rect.height();
    const int mx = layer.Kind == wkImage ? W / 100 : layer.Preset.OffsX;
    const int my = layer.Kind == wkImage ? H / 100 : layer.Preset.OffsY;

    QPoint position = object->Rect.topLeft();
    switch (layer.HAlignIdx) {
    case 0: position.setX(mx); break;
    case 1: position.setX((W - w) / 2); break;
    case 2: position.setX(W - mx - w); break;
    default: break;
    }
    switch (layer.VAlignIdx) {
    case 0: position.setY(my); break;
    case 1: position.setY((H - h) / 2); break;
    case 2: position.setY(H - my - h); break;
    default: break;
    }
    HandPlacedPosition(layer, position);
    if (apply)
        object->Rect.moveTopLeft(position);
    layer.Left = position.x();
    layer.Top = position.y();
    layer.Width = object->Rect.width();
    layer.Height = object->Rect.height();
}

void TWTMEngine::StretchTextBox(TWTMInfo &layer)
{
    TOverlayObject *object = MainObject(layer);
    // A zero scale means an empty box; there is nothing to widen.
    if (!object || layer.Kind != wkText || !layer.Preset.BackWidthStretch || layer.Scale <= 0)
        return;
    const int W = FPhotoSize.width();
    const TAlphaBitmap content = object->Bitmap;
    const int w = content.Width(), h = content.Height();
    const int n = int(double(W) / double(layer.Scale));
    int start = (n - w) / 2;
    if (layer.HAlignIdx == 0)
        start = 0;
    else if (layer.HAlignIdx == 2)
        start = n - w;

    // The added areas take the box's colour and opacity; the content keeps
    // its own alpha. A narrower canvas crops the content at the anchor.
    TAlphaBitmap band(n, h);
    band.Fill(WinColorToQColor(layer.Preset.BackColor).rgb(), layer.Preset.BackOpacity);
    content.CopyRectTo(band, QRect(0, 0, w, h), start, 0);
    object->Bitmap = band;
    object->Rect.setLeft(0);
    object->Rect.setWidth(W);
    layer.Left = object->Rect.left();
    layer.Width = object->Rect.width();
}

void TWTMEngine::BuildTilePlane(TWTMInfo &layer)
{
    TOverlayObject *object = MainObject(layer);
    if (!object || !IsTiledKind(layer.Kind) || (layer.Kind == wkTiledImage && layer.ImageFile.isEmpty()))
        return;
    const int W = FPhotoSize.width(), H = FPhotoSize.height();
    const float rep = float(layer.Repeat * 0.01);
    if (layer.TileObjectHandle == -1) {
        layer.TileObjectHandle = FObjects.AddObject(object->Style);
        layer.Tiled = true;
    }
    const TAlphaBitmap source = object->Bitmap;
    ScaleLayer(layer, false);
    const int w = layer.Width, h = layer.Height;
    const int sx = int((1.0 + double(rep)) * w);
    const int sy = int((1.0 + double(rep)) * h);

    // A block of 2 x 2 cells holds a copy at the top left and one on the
    // diagonal; repeated over the photo it gives the checkerboard, shifted
    // by half a copy so that the first copy is centred on the photo's corner.
    TOverlayObject *tile = FObjects.Object(layer.TileObjectHandle);
    tile->Rect = QRect(0, 0, W, H);
    tile->Repeated = true;
    if (sx > 0 && sy > 0) {
        const TAlphaBitmap copy = source.ScaledBilinear(w, h);
        TAlphaBitmap block(2 * sx, 2 * sy);
        copy.CopyRectTo(block, QRect(0, 0, w, h), 0, 0);
        copy.CopyRectTo(block, QRect(0, 0, w, h), sx, sy);
        tile->Bitmap = block;
        tile->RepeatOrigin = QPoint((w / 2) % (2 * sx), (h / 2) % (2 * sy));
    } else {
        tile->Bitmap = TAlphaBitmap();
        tile->RepeatOrigin = QPoint();
    }
    FObjects.SetVisible(layer.TileObjectHandle, layer.Visible);
    RepaintView();
}

void TWTMEngine::BurnLayers()
{
    FObjects.Burn(FPhoto);
}

TOverlayObject *TWTMEngine::MainObject(const TWTMInfo &layer)
{
    return FObjects.Object(layer.ObjectHandle);
}

bool TWTMEngine::HandPlacedPosition(const TWTMInfo &layer, QPoint &position) const
{
    if (!FBatch || FCurrentPhotoID == -1)
        return false;
    const TBatchItem *item = FBatch->GetItem(FCurrentPhotoID);
    const TFloatWTMPos *entry = item && item->FloatWTM ? item->FloatWTM->Find(layer.ObjectHandle) : nullptr;
    if (!entry || !entry->Active)
        return false;
    position = QPoint(entry->X, entry->Y);
    return true;
}

void TWTMEngine::RepaintView()
{
    if (FListener)
        FListener->RepaintView();
}
