#include "watermark/wtmengine.h"

#include <QFont>
#include <QFontMetrics>
#include <QGlyphRun>
#include <QPainter>
#include <QPainterPath>
#include <QRawFont>
#include <QTextLayout>

#include <cmath>

#include "batch/batch.h"
#include "platform/imaging/imagetransform.h"
#include "platform/fonts/appfonts.h"
#include "watermark/texteffects.h"

namespace {

// Text is laid out at a fixed 96 pixels per inch, whatever the screen, so
// that the same layer set gives the same pixels on every machine.
constexpr int PixelsPerInch = 96;
constexpr int NewObjectTransparency = 254;
constexpr int PlacedObjectStyle = OverlayObject::Selectable | OverlayObject::Moveable | OverlayObject::Sizeable | OverlayObject::Visible;
constexpr int TextFlags = Qt::AlignCenter | Qt::TextSingleLine;
// A text box is drawn at its own size up to this many pixels, or up to the
// area it takes on the photo when that is more; beyond, at a fraction of
// its size (the photo shows it shrunk anyway). Real layers stay far below;
// 999-point letters or a page of text would otherwise take gigabytes.
constexpr double MaxTextPixels = 4'000'000;
constexpr int GlyphsPerRun = 48;

int EmHeight(const TTxtPreset &preset)
{
    return qRound(preset.FontSize * double(PixelsPerInch) / 72.0);
}

QFont TextFont(const TTxtPreset &preset)
{
    QFont font(preset.FontName.isEmpty() ? defaultFontFamily() : preset.FontName);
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

// A line of text laid out once (shaping and direction as drawText does),
// centred in a box: its glyph runs and where they start.
struct TLaidOutLine
{
    QPointF Origin;
    QList<QGlyphRun> Runs;
};

TLaidOutLine LayOutLine(const QFont &font, QPaintDevice *device, const QRect &box, QString text)
{
    text.replace(u'\n', u' ');
    QTextLayout layout(text, font, device);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(box.width());
    layout.endLayout();
    return {QPointF(box.left() + (box.width() - line.naturalTextWidth()) / 2.0,
                    box.top() + (box.height() - line.height()) / 2.0),
            layout.glyphRuns()};
}

// The outline of the letters as drawn by DrawTextInRuns, underline included.
QPainterPath LettersPath(const QFont &font, QPaintDevice *device, const QRect &box, const QString &text)
{
    const TLaidOutLine line = LayOutLine(font, device, box, text);
    QPainterPath path;
    for (const QGlyphRun &run : line.Runs) {
        const QRawFont raw = run.rawFont();
        const QList<quint32> glyphs = run.glyphIndexes();
        const QList<QPointF> positions = run.positions();
        for (qsizetype i = 0; i < glyphs.size(); ++i)
            path.addPath(raw.pathForGlyph(glyphs.at(i)).translated(line.Origin + positions.at(i)));
        if (run.underline() && !positions.isEmpty()) {
            const QRectF bounds = run.boundingRect().translated(line.Origin);
            const qreal thickness = std::max<qreal>(raw.lineThickness(), 1.0);
            path.addRect(QRectF(bounds.left(), line.Origin.y() + positions.first().y() + raw.underlinePosition(),
                                bounds.width(), thickness));
        }
    }
    return path;
}

// Qt fills letters above 64 pixels as one outline per call, at a cost that
// grows with the square of the letters in it: a page of text took minutes.
// A long line is laid out once and drawn in runs of a few dozen glyphs at
// the positions the layout gave them.
void DrawTextInRuns(QPainter &painter, const QRect &box, const QString &text)
{
    const TLaidOutLine line = LayOutLine(painter.font(), painter.device(), box, text);
    const QPointF origin = line.Origin;
    for (const QGlyphRun &run : line.Runs) {
        const QList<quint32> glyphs = run.glyphIndexes();
        const QList<QPointF> positions = run.positions();
        for (qsizetype first = 0; first < glyphs.size(); first += GlyphsPerRun) {
            QGlyphRun part = run;
            part.setGlyphIndexes(glyphs.mid(first, GlyphsPerRun));
            part.setPositions(positions.mid(first, GlyphsPerRun));
            painter.drawGlyphRun(origin, part);
        }
    }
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
    if (text.size() <= GlyphsPerRun)
        painter.drawText(box, TextFlags, text);
    else
        DrawTextInRuns(painter, box, text);
}

// The preset with every length in it (letters, box, corners) multiplied by
// `detail`, so that a text box can be drawn at a fraction of its size.
TTxtPreset ScaledPreset(const TTxtPreset &preset, double detail)
{
    if (detail >= 1.0)
        return preset;
    TTxtPreset scaled = preset;
    if (preset.FontSize > 0)
        scaled.FontSize = std::max(1, int(std::lround(preset.FontSize * detail)));
    scaled.BackWidth = int(std::lround(preset.BackWidth * detail));
    scaled.BackHeight = int(std::lround(preset.BackHeight * detail));
    scaled.BackRoundness = int(std::lround(preset.BackRoundness * detail));
    scaled.ShadowOffset = int(std::lround(preset.ShadowOffset * detail));
    scaled.ShadowBlur = int(std::lround(preset.ShadowBlur * detail));
    if (preset.HasOutline())
        scaled.OutlineWidth = std::max(1, int(std::lround(preset.OutlineWidth * detail)));
    return scaled;
}

QColor Grey(int level)
{
    const int v = std::clamp(level, 0, 255);
    return QColor(v, v, v);
}

// Room the shadow and outline need beyond the box's own margins around the
// letters: the box grows by it on each side, so that the text with its
// effects stays one picture.
QSize EffectPadding(const TTxtPreset &preset)
{
    const int reach = TextEffectReach(preset);
    return QSize(std::max(0, reach - preset.BackWidth / 2), std::max(0, reach - preset.BackHeight / 2));
}

// Copies the green of a grey RGB32 plane into an alpha plane.
void TakeAlpha(const QImage &grey, QImage &alpha)
{
    for (int y = 0; y < grey.height(); ++y) {
        const auto *src = reinterpret_cast<const QRgb *>(grey.constScanLine(y));
        uchar *dst = alpha.scanLine(y);
        for (int x = 0; x < grey.width(); ++x)
            dst[x] = uchar(qGreen(src[x]));
    }
}

// The box as the planes always had it, then shadow, outline and letters
// laid over it one by one.
bool RenderWithEffects(AlphaBitmap &target, const TTxtPreset &preset, const QString &text, const QFont &font,
                       QImage &greyAlpha)
{
    DrawTextPlane(target.color, preset, QString(), font, WinColorToQColor(preset.BackColor), Qt::black, Qt::black);
    DrawTextPlane(greyAlpha, preset, QString(), font, Grey(preset.BackOpacity), Qt::black, Qt::black);
    TakeAlpha(greyAlpha, target.alpha);
    greyAlpha = QImage();
    QImage coverage(target.size(), QImage::Format_Alpha8);
    if (coverage.isNull())
        return false;
    coverage.fill(0);
    QPainterPath letters;
    if (EmHeight(preset) > 0 && !text.isEmpty()) {
        QPainter painter(&coverage);
        painter.setRenderHint(QPainter::TextAntialiasing, true);
        painter.setFont(font);
        painter.setPen(Qt::black);
        DrawTextInRuns(painter, coverage.rect(), text);
        letters = LettersPath(font, &coverage, coverage.rect(), text);
    }
    return ComposeTextWithEffects(target, preset, letters, coverage);
}

// The factor that gives content of this size the layer's size on the photo.
// The factor is single precision; the products with it are taken in double
// and truncated.
float LayerScale(const TWTMInfo &layer, QSize content, QSize photo)
{
    const qint64 w = content.width();
    const qint64 h = content.height();
    const qint64 photoArea = qint64(photo.width()) * photo.height();
    if (w <= 0 || h <= 0 || photoArea <= 0)
        return 0.0f;
    const double share = layer.Size * 0.01;
    switch (layer.Basis) {
    case wbShortEdge:
        return float(share * std::min(photo.width(), photo.height()) / double(w));
    case wbWidth:
        return float(share * photo.width() / double(w));
    case wbArea:
        break;
    }
    // At size 100 the layer covers 16 % of the photo. The ratio of the
    // areas is kept in single precision, as layers were always sized.
    const float r = float(double(w * h) / double(photoArea));
    return float(std::sqrt(1.0 / double(r)) * 0.4 * share);
}

// What of the photo a layer may take: all of it for a pattern's copy, else
// the photo less the layer's margins on each side.
QSize LayerRoom(QSize photo, QSize margins, bool tiled)
{
    if (tiled)
        return photo.expandedTo(QSize(1, 1));
    return (photo - 2 * margins.expandedTo(QSize(0, 0))).expandedTo(QSize(1, 1));
}

// The factor, at most 1, that makes a box of `drawn` turned by `angle` fit
// in `room`.
double RoomShrink(QSize room, QSizeF drawn, double angle)
{
    const QSize box = turnedBoxSize(drawn.toSize(), angle);
    if (box.width() <= room.width() && box.height() <= room.height())
        return 1.0;
    return std::min(double(room.width()) / box.width(), double(room.height()) / box.height());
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
    FSourceFile.clear();
    FPhotoFields.reset();
}

void TWTMEngine::SetPhotoSize(QSize size, int photoId, const QString &sourceFile)
{
    FPhoto = QImage();
    FPhotoSize = size;
    FCurrentPhotoID = photoId;
    FSourceFile = sourceFile;
    FPhotoFields.reset();
}

const TPhotoFields &TWTMEngine::PhotoFields()
{
    if (!FPhotoFields) {
        const TBatchItem *item = FBatch && FCurrentPhotoID != -1 ? FBatch->GetItem(FCurrentPhotoID) : nullptr;
        FPhotoFields = item ? ReadPhotoFields(item->OrigFile, FSourceFile.isEmpty() ? item->CurFile : FSourceFile)
                            : TPhotoFields();
        FPhotoFields->Size = FPhotoSize;
        if (FBatch)
            AddRightsFields(*FPhotoFields, FBatch->Rights.fields.creator, FBatch->Rights.fields.copyright);
    }
    return *FPhotoFields;
}

QString TWTMEngine::ShownText(const TWTMInfo &layer)
{
    return HasTextFields(layer.Text) ? FillTextFields(layer.Text, PhotoFields()) : layer.Text;
}

void TWTMEngine::CreateLayerObjects(TWTMInfo &layer)
{
    layer.ObjectHandle = FObjects.addObject(layer.Tiled ? 0 : PlacedObjectStyle);
    FObjects.object(layer.ObjectHandle)->transparency = NewObjectTransparency;
    if (!layer.Visible)
        SetLayerVisible(layer, false);
}

void TWTMEngine::CreateTileObject(TWTMInfo &layer)
{
    if (layer.Tiled && layer.TileObjectHandle == -1)
        layer.TileObjectHandle = FObjects.addObject(0);
}

void TWTMEngine::SetLayerVisible(TWTMInfo &layer, bool visible)
{
    layer.Visible = visible;
    FObjects.setVisible(layer.ObjectHandle, visible && !layer.Tiled);
    if (layer.Tiled)
        FObjects.setVisible(layer.TileObjectHandle, visible);
}

void TWTMEngine::RemoveLayerObjects(TWTMInfo &layer)
{
    FObjects.RemoveObject(layer.ObjectHandle);
    FPictures.erase(layer.ObjectHandle);
    if (layer.TileObjectHandle != -1)
        FObjects.RemoveObject(layer.TileObjectHandle);
    layer.ObjectHandle = -1;
    layer.TileObjectHandle = -1;
}

void TWTMEngine::OrderLayers(const QList<TWTMInfo *> &layers)
{
    QList<int> order;
    for (const TWTMInfo *layer : layers)
        order << layer->ObjectHandle << layer->TileObjectHandle;
    FObjects.setDrawOrder(order);
    RepaintView();
}

void TWTMEngine::SetLayerPicture(TWTMInfo &layer, const QImage &picture, const QString &path)
{
    OverlayObject *object = MainObject(layer);
    if (!object)
        return;
    layer.ImageFile = path;
    object->keepAspect = true;
    FPictures[layer.ObjectHandle] = {picture, QSize()};
    // A hidden layer is not refreshed, yet it is shown without one.
    if (!layer.Visible) {
        ScaleLayer(layer, true);
        FitPicture(layer);
    }
    RefreshLayer(layer);
}

bool TWTMEngine::RefreshLayer(TWTMInfo &layer)
{
    OverlayObject *object = MainObject(layer);
    // A hidden layer keeps the geometry of the photo it was last shown on.
    if (!object || !layer.Visible)
        return true;
    if (IsTextKind(layer.Kind)) {
        ApplyPresetToLayer(layer);
        // Fields are filled in for this photo; the layer keeps them as typed.
        TWTMInfo shown = layer;
        shown.Text = ShownText(layer);
        if (!RenderTextBitmap(shown, object->bitmap, TextDetail(shown)))
            return false;
    }
    ScaleLayer(layer, true);
    if (!FitPicture(layer))
        return false;
    PlaceLayer(layer, true);
    if (!StretchTextBox(layer) || !BuildTilePlane(layer))
        return false;
    SetLayerOpacity(layer, layer.Opacity);
    RepaintView();
    return true;
}

void TWTMEngine::SetLayerOpacity(TWTMInfo &layer, int opacity)
{
    layer.Opacity = opacity;
    OverlayObject *drawn = FObjects.object(layer.Tiled ? layer.TileObjectHandle : layer.ObjectHandle);
    if (drawn)
        drawn->transparency = opacity;
}

QString TWTMEngine::RefreshAllLayers(const QList<TWTMInfo *> &layers)
{
    for (int i = 0; i < layers.size(); ++i) {
        TWTMInfo &layer = *layers.at(i);
        if (RefreshLayer(layer))
            continue;
        const QString what = IsTextKind(layer.Kind) ? QStringLiteral(" \"%1\"").arg(layer.Text) : QString();
        return QStringLiteral("Watermark layer %1 (%2%3) could not be drawn on a %4 x %5 photo: not enough memory.")
            .arg(i + 1)
            .arg(WTMKindCaption(layer.Kind), what)
            .arg(FPhotoSize.width())
            .arg(FPhotoSize.height());
    }
    return {};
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

QSize TWTMEngine::TextBitmapSize(const TWTMInfo &layer, double detail)
{
    const TTxtPreset preset = ScaledPreset(layer.Preset, detail);
    const QSize padding = EffectPadding(preset);
    const int height = std::max(EmHeight(preset), 0) + preset.BackHeight + 2 * padding.height();
    QImage measureDevice(1, 1, QImage::Format_RGB32);
    const int textWidth =
        layer.Text.isEmpty() ? 0 : QFontMetrics(TextFont(preset), &measureDevice).size(TextFlags, layer.Text).width();
    return QSize(textWidth + preset.BackWidth + 2 * padding.width(), height);
}

double TWTMEngine::TextDetail(const TWTMInfo &layer) const
{
    const double photoArea = double(FPhotoSize.width()) * FPhotoSize.height();
    const bool stretched = layer.Kind == wkText && layer.Preset.BackWidthStretch;
    const QSize room = LayerRoom(FPhotoSize, LayerMargins(layer), IsTiledKind(layer.Kind));
    // Letters do not shrink quite in proportion to their size (hinting,
    // whole points), so the detail is checked again at what it gave.
    double detail = 1.0;
    for (int attempt = 0; attempt < 4; ++attempt) {
        const QSize size = TextBitmapSize(layer, detail);
        const double area = double(size.width()) * size.height();
        // ScaleLayer gives the box this size on the photo, whatever the
        // detail it is drawn at.
        const double scale = LayerScale(layer, size, FPhotoSize);
        const double drawnArea = area * scale * scale;
        // A box too large for the photo is made smaller, and a band then
        // holds more of its pixels.
        const double shrink = area > 0 ? RoomShrink(room, QSizeF(size) * scale, layer.Angle) : 1.0;
        const double drawn = drawnArea * shrink * shrink;
        const double bound = std::max(MaxTextPixels, drawn);
        double largest = area;
        if (stretched && drawn > 0)
            largest = std::max(largest, double(FPhotoSize.width()) * size.height() * std::sqrt(area / drawn));
        if (largest <= bound || photoArea <= 0)
            break;
        detail *= std::sqrt(bound / largest) * 0.98;
    }
    return detail;
}

bool TWTMEngine::RenderTextBitmap(const TWTMInfo &layer, AlphaBitmap &target, double detail)
{
    const TTxtPreset preset = ScaledPreset(layer.Preset, detail);
    const QFont font = TextFont(preset);
    const QSize size = TextBitmapSize(layer, detail);
    const int width = size.width(), height = size.height();
    target = AlphaBitmap(width, height);
    if (width <= 0 || height <= 0)
        return true;
    // The alpha plane is drawn the same way in grey levels, so antialiased
    // letter edges blend between the box's and the letters' opacity.
    QImage alpha(target.size(), QImage::Format_RGB32);
    if (target.isEmpty() || alpha.isNull()) {
        target = AlphaBitmap();
        return false;
    }
    if (preset.HasShadow() || preset.HasOutline()) {
        if (RenderWithEffects(target, preset, layer.Text, font, alpha))
            return true;
        target = AlphaBitmap();
        return false;
    }
    DrawTextPlane(target.color, preset, layer.Text, font, WinColorToQColor(preset.BackColor),
                  WinColorToQColor(preset.FontColor), Qt::black);
    DrawTextPlane(alpha, preset, layer.Text, font, Grey(preset.BackOpacity), Grey(preset.FontOpacity), Qt::black);
    TakeAlpha(alpha, target.alpha);
    return true;
}

void TWTMEngine::ScaleLayer(TWTMInfo &layer, bool apply)
{
    OverlayObject *object = MainObject(layer);
    const QSize content = ContentSize(layer);
    layer.Scale = LayerScale(layer, content, FPhotoSize);
    layer.Width = int(double(content.width()) * double(layer.Scale));
    layer.Height = int(double(content.height()) * double(layer.Scale));
    ShrinkToRoom(layer, content);
    if (apply && object) {
        object->angle = layer.Angle;
        object->turnedSize = QSize(layer.Width, layer.Height);
        object->rect.setSize(turnedBoxSize(object->turnedSize, layer.Angle));
    }
}

void TWTMEngine::PlaceLayer(TWTMInfo &layer, bool apply)
{
    OverlayObject *object = MainObject(layer);
    if (!object || IsTiledKind(layer.Kind) || layer.Align == waNS)
        return;
    const int W = FPhotoSize.width(), H = FPhotoSize.height();
    const int w = object->rect.width(), h = object->rect.height();
    const QSize margins = LayerMargins(layer);
    const int mx = margins.width(), my = margins.height();

    QPoint position = object->rect.topLeft();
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
        object->rect.moveTopLeft(position);
    layer.Left = position.x();
    layer.Top = position.y();
    layer.Width = object->rect.width();
    layer.Height = object->rect.height();
}

QSize TWTMEngine::LayerMargins(const TWTMInfo &layer) const
{
    if (layer.Margin >= 0) {
        // One margin for both sides, so that a corner mark sits as far from
        // each edge on a landscape photo as on a portrait one.
        const int margin = std::min(FPhotoSize.width(), FPhotoSize.height()) * std::min(layer.Margin, MaxLayerMargin) / 100;
        return QSize(margin, margin);
    }
    if (layer.Kind == wkImage)
        return QSize(FPhotoSize.width() / 100, FPhotoSize.height() / 100);
    return QSize(layer.Preset.OffsX, layer.Preset.OffsY);
}

// The area sizing gives a layer follows the photo's area, not its sides: a
// long line that fits a landscape photo runs off the same photo turned
// portrait. A layer whose drawn box would not fit the photo less its
// margins (the whole photo for a pattern's copy) is made smaller, keeping
// its aspect, until it does; one that fits keeps its size.
void TWTMEngine::ShrinkToRoom(TWTMInfo &layer, QSize content) const
{
    const QSize room = LayerRoom(FPhotoSize, LayerMargins(layer), IsTiledKind(layer.Kind));
    const double shrink = RoomShrink(room, QSizeF(layer.Width, layer.Height), layer.Angle);
    if (shrink >= 1.0)
        return;
    layer.Scale = float(double(layer.Scale) * shrink);
    layer.Width = std::min(int(double(content.width()) * double(layer.Scale)), room.width());
    layer.Height = std::min(int(double(content.height()) * double(layer.Scale)), room.height());
}

bool TWTMEngine::StretchTextBox(TWTMInfo &layer)
{
    OverlayObject *object = MainObject(layer);
    // A zero scale means an empty box; there is nothing to widen.
    if (!object || layer.Kind != wkText || !layer.Preset.BackWidthStretch || layer.Scale <= 0)
        return true;
    const int W = FPhotoSize.width();
    const AlphaBitmap content = object->bitmap;
    const int w = content.width(), h = content.height();
    const int n = int(double(W) / double(layer.Scale));
    int start = (n - w) / 2;
    if (layer.HAlignIdx == 0)
        start = 0;
    else if (layer.HAlignIdx == 2)
        start = n - w;

    // The added areas take the box's colour and opacity; the content keeps
    // its own alpha. A narrower canvas crops the content at the anchor.
    AlphaBitmap band(n, h);
    if (band.isEmpty() && n > 0 && h > 0)
        return false;
    band.Fill(WinColorToQColor(layer.Preset.BackColor).rgb(), layer.Preset.BackOpacity);
    content.CopyRectTo(band, QRect(0, 0, w, h), start, 0);
    object->bitmap = band;
    object->rect.setLeft(0);
    object->rect.setWidth(W);
    if (layer.Angle != 0) {
        // The band turns about its middle like any layer; what leaves the
        // photo is simply not drawn.
        const QPoint centre(W / 2, object->rect.center().y());
        object->turnedSize = QSize(W, object->turnedSize.height());
        object->rect.setSize(turnedBoxSize(object->turnedSize, layer.Angle));
        object->rect.moveCenter(centre);
    }
    layer.Left = object->rect.left();
    layer.Top = object->rect.top();
    layer.Width = object->rect.width();
    layer.Height = object->rect.height();
    return true;
}

bool TWTMEngine::BuildTilePlane(TWTMInfo &layer)
{
    OverlayObject *object = MainObject(layer);
    if (!object || !IsTiledKind(layer.Kind) || (layer.Kind == wkTiledImage && layer.ImageFile.isEmpty()))
        return true;
    const int W = FPhotoSize.width(), H = FPhotoSize.height();
    const float rep = float(layer.Repeat * 0.01);
    if (layer.TileObjectHandle == -1) {
        layer.TileObjectHandle = FObjects.addObject(object->style);
        layer.Tiled = true;
    }
    const AlphaBitmap source = object->bitmap;
    ScaleLayer(layer, false);
    // Each copy is turned; the cells are measured on the box that holds it.
    const QSize drawn(layer.Width, layer.Height);
    const QSize copy = turnedBoxSize(drawn, layer.Angle);
    const int w = copy.width(), h = copy.height();
    const int sx = int((1.0 + double(rep)) * w);
    const int sy = int((1.0 + double(rep)) * h);

    // A block of 2 x 2 cells holds a copy at the top left and one on the
    // diagonal; repeated over the photo it gives the checkerboard, shifted
    // by half a copy so that the first copy is centred on the photo's corner.
    // The overlay draws the block from the one copy: held whole, it would
    // take up to 16 times the layer's area.
    OverlayObject *tile = FObjects.object(layer.TileObjectHandle);
    tile->rect = QRect(0, 0, W, H);
    tile->repeated = true;
    tile->bitmap = AlphaBitmap();
    tile->repeatOrigin = QPoint();
    tile->repeatStep = QSize();
    if (sx > 0 && sy > 0) {
        tile->bitmap = layer.Angle != 0 ? source.turnedBilinear(drawn, layer.Angle) : source.scaledBilinear(w, h);
        if (tile->bitmap.isEmpty())
            return false;
        tile->repeatStep = QSize(sx, sy);
        tile->repeatOrigin = QPoint((w / 2) % (2 * sx), (h / 2) % (2 * sy));
    }
    FObjects.setVisible(layer.TileObjectHandle, layer.Visible);
    RepaintView();
    return true;
}

void TWTMEngine::BurnLayers()
{
    FObjects.burn(FPhoto);
}

QList<QRect> TWTMEngine::TouchedRects() const
{
    return FObjects.changedRects(FPhotoSize);
}

OverlayObject *TWTMEngine::MainObject(const TWTMInfo &layer)
{
    return FObjects.object(layer.ObjectHandle);
}

// A picture layer is laid out from its picture, whatever size its bitmap
// is held at; other layers from their bitmap.
QSize TWTMEngine::ContentSize(const TWTMInfo &layer)
{
    if (const auto found = FPictures.find(layer.ObjectHandle); found != FPictures.end())
        return found->second.Source.size();
    const OverlayObject *object = MainObject(layer);
    return object ? object->bitmap.size() : QSize(0, 0);
}

// Gives a picture layer its bitmap at the size ScaleLayer gave it, or at
// the picture's own size when that is smaller: a large logo is never held
// beside the photo at more pixels than can land on it. False when the
// bitmap could not be allocated.
bool TWTMEngine::FitPicture(TWTMInfo &layer)
{
    const auto found = FPictures.find(layer.ObjectHandle);
    OverlayObject *object = MainObject(layer);
    if (found == FPictures.end() || !object)
        return true;
    TLayerPicture &picture = found->second;
    const QSize held = QSize(layer.Width, layer.Height).boundedTo(picture.Source.size());
    if (held == picture.Held && !held.isEmpty())
        return true;
    picture.Held = QSize();
    object->bitmap = AlphaBitmap();
    if (held.isEmpty())
        return true;
    const QImage scaled =
        held == picture.Source.size() ? picture.Source : Imaging::resampleBilinear(picture.Source, held);
    object->bitmap = AlphaBitmap::fromImage(scaled);
    if (object->bitmap.isEmpty())
        return false;
    picture.Held = held;
    return true;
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
