/*
 * Exercises the watermark engine from layout to finished file. A layer gets its objects from the
 * engine, receives a text or picture, is laid out against a photo by a refresh, and is then
 * burned, after which rectangles, bitmaps or photo pixels are compared with worked-out numbers.
 * Further tests take batch items through the whole and the streamed Apply and compare the files,
 * read and write layer sets and preset files, and run the command-line program as a separate
 * process. A layer must be refreshed after a change before a burn shows it, and a batch must
 * outlive the engine built on it.
 */
#include <QGuiApplication>
#include <QtTest>
#include <QPainter>

#include <sys/resource.h>

#include "batch/batch.h"
#include "common/orientedphotos.h"
#include "common/testfiles.h"
#include "common/testmain.h"
#include "watermark/layerset.h"
#include "watermark/txtpresetfile.h"
#include "platform/ini/inidocument.h"
#include "watermark/textfields.h"
#include "watermark/wtmapply.h"
#include "watermark/wtmengine.h"
#include "platform/fonts/appfonts.h"
#include "platform/imaging/imagefile.h"
#include "platform/imaging/jpegquality.h"

namespace {

// RGB32 carries no transparency, so a photo made here is opaque and a burn can only change its
// colours. The white default makes dark marks visible; tests that look for light or red marks pass
// black instead.
QImage Photo(int w, int h, QRgb color = qRgb(255, 255, 255))
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

// ARGB32 keeps the alpha of the colour handed in: qRgb() gives an opaque picture, while qRgba(0,
// 0, 0, 0) gives a fully transparent one to paint into, as the touched-rectangle test does.
QImage Picture(int w, int h, QRgb color)
{
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(color);
    return image;
}

// A layer as the page adds it, with its main object in the engine.
TWTMInfo AddLayer(TWTMEngine &engine, TWTMKind kind)
{
    // The layer is named after its kind with the number 1, and a text layer starts with that name
    // as its text. This is why tests below expect "Text 1" without having set a text.
    TWTMInfo layer = TWTMInfo::New(kind, WTMKindCaption(kind) + QStringLiteral(" 1"), BuiltInTextPresets());
    engine.CreateLayerObjects(layer);
    return layer;
}

// Size goes in before the picture because SetLayerPicture already lays the layer out when a photo
// is set: some callers read Width and Height straight afterwards without a refresh. The pixels
// come from the argument, so nothing has to exist at the path. Anything changed on the returned
// layer, such as opacity or alignment, needs a refresh of its own.
TWTMInfo PictureLayer(TWTMEngine &engine, TWTMKind kind, const QImage &picture, int size = 50)
{
    TWTMInfo layer = AddLayer(engine, kind);
    layer.Size = size;
    engine.SetLayerPicture(layer, picture, QStringLiteral("/pictures/logo.png"));
    return layer;
}

// Starts from the first built-in preset, black letters on a white box with automatic width, and
// replaces only the two opacities. Tests that look for black letters or a white margin depend on
// that starting point.
TTxtPreset PlainPreset(int fontOpacity, int backOpacity)
{
    TTxtPreset preset = BuiltInTextPresets().constFirst();
    preset.FontOpacity = fontOpacity;
    preset.BackOpacity = backOpacity;
    return preset;
}

// Returns a reference to the bitmap inside the engine's object, not a copy, so a later refresh of
// the layer can change what it refers to. The handle is used unchecked: the layer must have been
// through CreateLayerObjects on this same engine.
const AlphaBitmap &MainBitmap(TWTMEngine &engine, const TWTMInfo &layer)
{
    return engine.Objects().object(layer.ObjectHandle)->bitmap;
}

// The alpha plane holds one byte per pixel, so x indexes the scan line directly. There is no range
// check; the caller keeps x and y inside the bitmap.
int AlphaAt(const AlphaBitmap &bitmap, int x, int y)
{
    return bitmap.alpha.constScanLine(y)[x];
}

// First and last column of the letters: pixels not in the white box colour.
QPair<int, int> LetterColumns(const AlphaBitmap &bitmap)
{
    // Starting from the width and -1 lets the first hit set both ends. If no pixel differs from
    // white the pair stays (width, -1), first greater than last, and a loop from first to last
    // does not run. It works only for presets with a white box, since the box colour is how
    // letters are told apart.
    int first = bitmap.width(), last = -1;
    for (int y = 0; y < bitmap.height(); ++y)
        for (int x = 0; x < bitmap.width(); ++x)
            if (bitmap.color.pixel(x, y) != qRgb(255, 255, 255)) {
                first = std::min(first, x);
                last = std::max(last, x);
            }
    return {first, last};
}

// Detail in every block, so that a second JPEG generation shows everywhere.
QImage Textured(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    // Red moves by 7 from one column to the next, wrapping at 256, so no stretch of a row is flat.
    // Pixel (1, 0), for instance, is (7, 0, 13). The pattern depends only on x and y, so two calls
    // of the same size give identical photos.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, qRgb((x * 7 + y * 3) % 256, (x * y) % 253, ((x * 13) ^ (y * 5)) % 256));
    return image;
}

// A file that cannot be opened gives an empty array, the same as an empty file. Two missing files
// would therefore compare equal, which is why the tests check that both writes succeeded before
// they compare outputs.
QByteArray FileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A photo of the given colour with an opaque red square picture laid top
// left at size 100: on 1200 x 900 it lands at (12, 9), 329 x 329.
struct TApplyFixture
{
    // Members are destroyed in reverse order, so the folder with its files goes last, after the
    // engine and the batch that may refer to them.
    QTemporaryDir Dir;
    TBatch Batch;
    // The engine takes the address of Batch when it is built, so Batch has to be declared above
    // it: it then exists first and is destroyed after the engine.
    TWTMEngine Engine{&Batch};
    TWTMInfo Layer;

    TApplyFixture()
    {
        QDir(Dir.path()).mkpath(QStringLiteral("batch"));
        // Both paths end in a slash, and a result is expected at this folder plus the photo's base
        // name and ".jpg". Keeping two fields lets the failure test send Path to a folder that
        // does not exist while BasePath still names the real one.
        Batch.BasePath = Dir.filePath(QStringLiteral("batch/"));
        Batch.Path = Batch.BasePath;
        Layer = AddLayer(Engine, wkImage);
        Layer.Size = 100;
        // 254 is the largest opacity a layer file accepts. It leaves 1/255 of the photo showing
        // through, so tests on the result allow for a slight tint instead of asking for pure red.
        Layer.Opacity = 254;
        // The layer holds its column and row (HAlignIdx, VAlignIdx) beside Align, so tests go
        // through SetAlign rather than writing the one field and leaving the other two behind.
        Layer.SetAlign(waTL);
        Engine.SetLayerPicture(Layer, Picture(100, 100, qRgb(255, 0, 0)), QStringLiteral("/pictures/red.png"));
    }
};

// Writes each callback down as a short string in the order it arrives, so one list comparison
// checks which calls came, with what values and in what order. Alignment is recorded as its
// number: waBL shows as "align:7".
class TRecordingListener : public TWTMEngineListener
{
public:
    QStringList Events;
    void LayerTextChanged(const TWTMInfo &layer) override { Events << QStringLiteral("text:") + layer.Text; }
    void LayerAlignChanged(const TWTMInfo &layer) override { Events << QStringLiteral("align:%1").arg(layer.Align); }
    void RepaintView() override { Events << QStringLiteral("repaint"); }
};

} // namespace

// Qt Test runs the private slots in the order they are declared. A slot whose name ends in _data
// is not a test: it fills the table for the slot of the same name, which then runs once per row. A
// renamed test needs its _data slot renamed with it, or its QFETCH calls find no table.
class TestWatermark : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void alignIndices_data();
    void alignIndices();
    void builtInPresets();
    void newLayers_data();
    void newLayers();
    void newTextLayerTakesTheFirstPresetOfTheList();
    void scaleCoversFixedFractionOfThePhoto_data();
    void scaleCoversFixedFractionOfThePhoto();
    void opaquePictureBurnsAtItsRectangle();
    void pictureIsHeldAtTheSizeItLands_data();
    void pictureIsHeldAtTheSizeItLands();
    void textMarginsByAlignment_data();
    void textMarginsByAlignment();
    void pictureMarginIsOnePercent();
    void sizeBasisSizesByTheChosenSide_data();
    void sizeBasisSizesByTheChosenSide();
    void marginIsAShareOfTheShortEdge_data();
    void marginIsAShareOfTheShortEdge();
    void handPlacedPositionHoldsOnItsPhotoOnly();
    void layerOrderDecidesWhichLayerIsOnTop();
    void presetTextAndAlignReachTheLayerAndListener();
    void textBoxSizeAndOpacities_data();
    void textBoxSizeAndOpacities();
    void roundedBoxHasTransparentCornersUnlessStretched();
    void stretchedBandAnchorsTextByColumn_data();
    void stretchedBandAnchorsTextByColumn();
    void ampersandIsDrawn();
    void emptyFontNameUsesTheDefaultFace();
    void tahomaIsRegistered();
    void tileCorners_data();
    void tileCorners();
    void tiledImageWithoutPictureDrawsNothing();
    void hiddenLayerIsNotRefreshed();
    void hugeTextLayersAreDrawnWithinBounds_data();
    void hugeTextLayersAreDrawnWithinBounds();
    void layerThatCannotBeAllocatedIsAnError();
    void touchedRectsHoldEveryBurnedPixel_data();
    void touchedRectsHoldEveryBurnedPixel();
    void applyWritesJpegWorkingCopy_data();
    void applyWritesJpegWorkingCopy();
    void applyLeavesItemAloneOnFailure_data();
    void applyLeavesItemAloneOnFailure();
    void streamedApplyWritesTheFileOfTheWholeApply_data();
    void streamedApplyWritesTheFileOfTheWholeApply();
    void turnedPhotosAreWatermarkedUpright_data();
    void turnedPhotosAreWatermarkedUpright();
    void applyReencodesOnlyTheTouchedBlocks_data();
    void applyReencodesOnlyTheTouchedBlocks();
    void applyTakesTheWholeWayWhereBlocksDoNotPay_data();
    void applyTakesTheWholeWayWhereBlocksDoNotPay();
    void layerSetReadsValuesAndDefaults();
    void layerSetErrorsNameTheLayer_data();
    void layerSetErrorsNameTheLayer();
    void layerSetWarnsOfFontsNotInstalled();
    void layerSetRoundTrip();
    void hiddenLayersOfASetDrawNothing();
    void unreadablePictureNamesTheLayer();
    void cliWatermarksEachPhoto();
    void cliRefusesBadLayersBeforeWritingAnything();
    void cliDocumentsTheLayerFormat();
    void cliMarkLooksTheSameOnLandscapeAndPortrait();
    void cliNeverWritesOverAnInput();
    void textFieldsOfAPhoto_data();
    void textFieldsOfAPhoto();
    void textFieldsAreFilledPerPhotoInPreviewAndApply();
    void cliFillsFieldsAndReportsUnknownOnce();
    void quarterTurnIsExactAndCounterClockwise();
    void turnedLayerBox_data();
    void turnedLayerBox();
    void turnedLayerInTheCornerTouchesTheMargins();
    void turnedAndEffectLayersBurnAlikeWholeAndInBands();
    void textEffectsAtKnownPlaces_data();
    void textEffectsAtKnownPlaces();
    void effectsOffLeaveTheTextAsItWas();
    void presetFileWithoutEffectKeysLoadsUnchanged();
};

// Qt Test calls this once before the first test. The fonts have to be registered before any text
// is drawn, because the presets ask for a face by name and the widths measured below depend on
// which face is found.
void TestWatermark::initTestCase()
{
    registerAppFonts();
}

void TestWatermark::alignIndices_data()
{
    QTest::addColumn<int>("align");
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("row");
    // waNS has the column -1, which must not be used to index a table of three, yet its row is 0
    // like that of a top alignment. Only the column tells the two apart.
    QTest::newRow("NS") << int(waNS) << -1 << 0;
    QTest::newRow("TL") << int(waTL) << 0 << 0;
    QTest::newRow("TR") << int(waTR) << 2 << 0;
    QTest::newRow("MC") << int(waMC) << 1 << 1;
    QTest::newRow("BL") << int(waBL) << 0 << 2;
    QTest::newRow("BR") << int(waBR) << 2 << 2;
}

void TestWatermark::alignIndices()
{
    QFETCH(int, align);
    QFETCH(int, column);
    QFETCH(int, row);
    QCOMPARE(HAlignIdx(TWTMAlign(align)), column);
    QCOMPARE(VAlignIdx(TWTMAlign(align)), row);
}

void TestWatermark::builtInPresets()
{
    // The order of the list matters as well as its content: tests below take the first entry as
    // the default for new text layers and pick the stretched lines by their index, 6 and 7.
    const QList<TTxtPreset> &presets = BuiltInTextPresets();
    QCOMPARE(presets.size(), 8);
    struct Row
    {
        const char *name;
        quint32 fontColor;
        int fontOpacity;
        bool widthAuto, stretch;
        quint32 backColor;
        int backOpacity;
    };
    // The columns are font colour, font opacity, automatic width, stretch, box colour and box
    // opacity. The 40% presets hold 101, which is 0.4 x 254 = 101.6 cut to a whole number. "Black
    // text" and "White text" have a box opacity of 0, so only their letters show.
    const Row rows[] = {
        {"Black text on white, 40% opacity", 0, 101, true, false, 0xFFFFFF, 101},
        {"White text on black, 40% opacity", 0xFFFFFF, 101, false, false, 0, 101},
        {"Black text", 0, 254, true, false, 0, 0},
        {"White text", 0xFFFFFF, 254, false, false, 0xFFFFFF, 0},
        {"Black text on white", 0, 254, true, false, 0xFFFFFF, 254},
        {"White text on black", 0xFFFFFF, 254, false, false, 0, 254},
        {"Black text on white line, 40% opacity", 0, 101, true, true, 0xFFFFFF, 101},
        {"White text on black line, 40% opacity", 0xFFFFFF, 101, false, true, 0, 101},
    };
    for (int i = 0; i < 8; ++i) {
        const TTxtPreset &p = presets[i];
        const Row &r = rows[i];
        QCOMPARE(p.Name, QString::fromLatin1(r.name));
        QCOMPARE(p.FontColor, r.fontColor);
        QCOMPARE(p.FontOpacity, r.fontOpacity);
        QCOMPARE(p.BackWidthAuto, r.widthAuto);
        QCOMPARE(p.BackWidthStretch, r.stretch);
        QCOMPARE(p.BackColor, r.backColor);
        QCOMPARE(p.BackOpacity, r.backOpacity);
        // An empty preset text means that the layer keeps its own text on a refresh. A preset with
        // a text would overwrite it, as presetTextAndAlignReachTheLayerAndListener shows.
        QVERIFY(p.Text.isEmpty());
        QCOMPARE(p.FontName, QStringLiteral("Tahoma"));
        QCOMPARE(p.FontSize, 48);
        QVERIFY(!p.FontBold && !p.FontItalic && !p.FontUnderline);
        QCOMPARE(p.BackWidth, 48);
        QVERIFY(p.BackHeightAuto);
        QCOMPARE(p.BackHeight, 24);
        QCOMPARE(p.BackRoundness, 0);
        // waNS in a preset leaves the layer's alignment alone, in the same way as the empty text;
        // any of the nine real positions would be copied to the layer.
        QCOMPARE(p.Align, waNS);
        QCOMPARE(p.OffsX, 10);
        QCOMPARE(p.OffsY, 10);
    }
    // The 19 are the keys written for a preset without effects: text, seven for the font, eight
    // for the box, alignment and two offsets. The name is not among them because it is the section
    // heading in the file, and the shadow and outline keys are not counted either.
    QCOMPARE(TxtPresetKeys().size(), 19);
    // The lookup ignores case but takes the whole name: "Black text on white" also begins this way
    // and must not be returned. The comparison is between addresses, so the function has to return
    // a pointer into the built-in list itself and not to a copy.
    QCOMPARE(FindBuiltInTextPreset(QStringLiteral("black TEXT")), &presets[2]);
}

void TestWatermark::newLayers_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("tiled");
    QTest::addColumn<int>("style");
    QTest::newRow("text") << int(wkText) << false << int(OverlayObject::Selectable | OverlayObject::Moveable | OverlayObject::Sizeable | OverlayObject::Visible);
    QTest::newRow("image") << int(wkImage) << false << int(OverlayObject::Selectable | OverlayObject::Moveable | OverlayObject::Sizeable | OverlayObject::Visible);
    // Style 0 means that the main object of a tiled layer can be neither seen nor selected. The
    // pattern is drawn by a second object, so a visible main object would put an extra copy on the
    // photo.
    QTest::newRow("tiled text") << int(wkTiledText) << true << 0;
    QTest::newRow("tiled image") << int(wkTiledImage) << true << 0;
}

void TestWatermark::newLayers()
{
    QFETCH(int, kind);
    QFETCH(bool, tiled);
    QFETCH(int, style);
    TWTMEngine engine;
    const TWTMInfo layer = AddLayer(engine, TWTMKind(kind));
    QCOMPARE(layer.Tiled, tiled);
    QCOMPARE(layer.Opacity, 77);
    QCOMPARE(layer.Size, 50);
    QCOMPARE(layer.Repeat, 50);
    QCOMPARE(layer.Align, waMC);
    QCOMPARE(layer.HAlignIdx, 1);
    QCOMPARE(layer.VAlignIdx, 1);
    // Even a tiled kind has no tile object yet: creating the layer's objects makes only the main
    // one, and -1 stands for none. Code that looks the tile object up must check for -1 first.
    QCOMPARE(layer.TileObjectHandle, -1);
    QVERIFY(layer.Visible);
    const OverlayObject *object = engine.Objects().object(layer.ObjectHandle);
    QVERIFY(object);
    QCOMPARE(object->style, style);
    // No refresh has taken place, so the object still carries 254 and not the layer's 77. In
    // tileCorners the tile object shows 77 once the layer has been laid out.
    QCOMPARE(object->transparency, 254);
    if (IsTextKind(TWTMKind(kind)))
        QCOMPARE(layer.Preset, BuiltInTextPresets().constFirst());
}

void TestWatermark::newTextLayerTakesTheFirstPresetOfTheList()
{
    // A saved preset that replaced the first built-in one, as the page lists it.
    QList<TTxtPreset> presets = BuiltInTextPresets();
    // The list is a copy, and QList separates it from the built-in one on this first write, so the
    // shared presets that later tests rely on stay as they are.
    presets.first().FontColor = 0x0000FF;
    presets.first().FontSize = 20;
    const TWTMInfo text = TWTMInfo::New(wkText, QStringLiteral("Text 1"), presets);
    QCOMPARE(text.Preset, presets.constFirst());
    const TWTMInfo tiled = TWTMInfo::New(wkTiledText, QStringLiteral("Tiled Text 1"), presets);
    QCOMPARE(tiled.Preset, presets.constFirst());
    // A picture layer has no use for a preset and keeps a default one, although the same list is
    // passed in.
    const TWTMInfo picture = TWTMInfo::New(wkImage, QStringLiteral("Image 1"), presets);
    QCOMPARE(picture.Preset, TTxtPreset());
}

void TestWatermark::scaleCoversFixedFractionOfThePhoto_data()
{
    QTest::addColumn<QSize>("photo");
    QTest::addColumn<int>("size");
    QTest::addColumn<QSize>("expected");
    // Size 100 gives the layer 16 % of the photo's area: 0.16 x 1200 x 900 = 172800. With a 3:1
    // picture the height is the root of 172800 / 3 = 57600, so 240, and the width is 720. Size 50
    // halves both sides, which makes a quarter of the area.
    QTest::newRow("1200x900 size 100") << QSize(1200, 900) << 100 << QSize(720, 240);
    QTest::newRow("1200x900 size 50") << QSize(1200, 900) << 50 << QSize(360, 120);
    // The sides are cut to whole pixels, not rounded: 4 % of 6,000,000 is 240000, a third of that
    // has the root 282.8, and three times the root is 848.5, hence 848 x 282.
    QTest::newRow("3000x2000 size 50") << QSize(3000, 2000) << 50 << QSize(848, 282);
    QTest::newRow("600x400 size 50") << QSize(600, 400) << 50 << QSize(169, 56);
}

void TestWatermark::scaleCoversFixedFractionOfThePhoto()
{
    QFETCH(QSize, photo);
    QFETCH(int, size);
    QFETCH(QSize, expected);
    TWTMEngine engine;
    engine.SetPhoto(Photo(photo.width(), photo.height()), -1);
    const TWTMInfo layer = PictureLayer(engine, wkImage, Picture(300, 100, qRgb(255, 0, 0)), size);
    QCOMPARE(QSize(layer.Width, layer.Height), expected);
    QCOMPARE(engine.Objects().object(layer.ObjectHandle)->rect.size(), expected);
    // Size 100 covers 16 % of the photo, size 50 4 %, up to truncation.
    const double fraction = double(layer.Width) * layer.Height / (double(photo.width()) * photo.height());
    const double target = 0.16 * (size / 100.0) * (size / 100.0);
    // Truncation can only lose area, so the fraction may not exceed the target and may fall short
    // by 2 %. The smallest row comes close to that limit: 169 x 56 on 600 x 400 is 0.0394, against
    // a lower bound of 0.0392.
    QVERIFY2(fraction <= target + 1e-9 && fraction > target * 0.98, qPrintable(QString::number(fraction)));
}

void TestWatermark::pictureIsHeldAtTheSizeItLands_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QSize>("picture");
    // Size 100 on 1200 x 900 lands a 3:1 picture at 720 x 240, on the
    // 6000 x 4500 photo shown next at 3600 x 1200.
    QTest::newRow("large logo") << int(wkImage) << QSize(3000, 1000);
    QTest::newRow("large tiled logo") << int(wkTiledImage) << QSize(3000, 1000);
    // This picture is smaller than either landing size, so its bitmap stays at 300 x 100 and is
    // enlarged only while it is drawn.
    QTest::newRow("small logo") << int(wkImage) << QSize(300, 100);
}

void TestWatermark::pictureIsHeldAtTheSizeItLands()
{
    // A picture layer's bitmap holds no more pixels than land on the photo;
    // a larger photo later gets more of the picture's detail back.
    QFETCH(int, kind);
    QFETCH(QSize, picture);
    QImage halves = Picture(picture.width(), picture.height(), qRgb(255, 0, 0));
    // The painter is a temporary that ends with this statement. That matters, because it must have
    // let go of the image before the image is passed on.
    QPainter(&halves).fillRect(picture.width() / 2, 0, picture.width() / 2, picture.height(), QColor(0, 0, 255));
    TWTMEngine engine;
    engine.SetPhoto(Photo(1200, 900, qRgb(0, 0, 0)), -1);
    TWTMInfo layer = PictureLayer(engine, TWTMKind(kind), halves, 100);
    // 255 lies above the range a layer file allows. It is set here so that the burned pixels are
    // pure red and pure blue and can be compared exactly.
    layer.Opacity = 255;
    layer.Repeat = 0; // tiles touch: the one on the diagonal is centred on (w, h)
    // The small photo comes first on purpose. If the engine kept only the reduced picture after
    // the first round, the second would hold 720 x 240 pixels rather than the full 3000 x 1000 of
    // the large logo.
    for (const QSize photo : {QSize(1200, 900), QSize(6000, 4500)}) {
        engine.SetPhoto(Photo(photo.width(), photo.height(), qRgb(0, 0, 0)), -1);
        QVERIFY(engine.RefreshLayer(layer));
        // These fractions hold for a 3:1 picture at size 100 on a 4:3 photo: 1200 gives 720 x 240
        // and 6000 gives 3600 x 1200.
        const QSize landed(photo.width() * 3 / 5, photo.width() / 5);
        QCOMPARE(QSize(layer.Width, layer.Height), landed);
        // boundedTo takes the smaller value for each side. The large logo is held at 720 x 240 on
        // the first photo and at its own 3000 x 1000 on the second; the small one is held at 300 x
        // 100 on both.
        const QSize held = landed.boundedTo(picture);
        QCOMPARE(MainBitmap(engine, layer).size(), held);
        // A tile is not stretched when drawn: it is held at the size it lands at.
        if (layer.Tiled)
            QCOMPARE(engine.Objects().object(layer.TileObjectHandle)->bitmap.size(), landed);
        engine.BurnLayers();
        // Red and blue halves where the picture (or a tile) lies.
        const QRect at = layer.Tiled ? QRect(QPoint(landed.width() / 2, landed.height() / 2), landed)
                                     : QRect(layer.Left, layer.Top, layer.Width, layer.Height);
        // The samples lie an eighth of the width to either side of the middle, 90 pixels for a
        // copy 720 wide. That keeps them away from the seam between the halves, where scaling
        // mixes the two colours.
        QCOMPARE(engine.Photo().pixel(at.center().x() - at.width() / 8, at.center().y()), qRgb(255, 0, 0));
        QCOMPARE(engine.Photo().pixel(at.center().x() + at.width() / 8, at.center().y()), qRgb(0, 0, 255));
    }
}

void TestWatermark::opaquePictureBurnsAtItsRectangle()
{
    TWTMEngine engine;
    engine.SetPhoto(Photo(1200, 900), -1);
    TWTMInfo layer = PictureLayer(engine, wkImage, Picture(300, 100, qRgb(255, 0, 0)), 100);
    layer.Opacity = 254;
    layer.SetAlign(waTL);
    // PictureLayer has already laid the layer out with the default opacity and centred, so the
    // changes above reach the object only through this refresh.
    engine.RefreshLayer(layer);
    // The margins are 1 % of each side, 12 and 9. The last burned column is therefore 12 + 720 - 1
    // = 731 and the last row 9 + 240 - 1 = 248, the numbers used in the pixel checks below.
    QCOMPARE(QRect(layer.Left, layer.Top, layer.Width, layer.Height), QRect(12, 9, 720, 240));
    engine.BurnLayers();
    const QImage &photo = engine.Photo();
    // a = 254/255 over white leaves 1 of the white in green and blue.
    const QRgb inside = qRgb(255, 1, 1);
    // The two opposite corners and an inner pixel must be red, while the neighbours just outside
    // on all four sides must still be white. A rectangle one pixel too large or shifted by one
    // would fail here.
    QCOMPARE(photo.pixel(12, 9), inside);
    QCOMPARE(photo.pixel(731, 248), inside);
    QCOMPARE(photo.pixel(400, 100), inside);
    QCOMPARE(photo.pixel(11, 9), qRgb(255, 255, 255));
    QCOMPARE(photo.pixel(12, 8), qRgb(255, 255, 255));
    QCOMPARE(photo.pixel(732, 248), qRgb(255, 255, 255));
    QCOMPARE(photo.pixel(731, 249), qRgb(255, 255, 255));
}

void TestWatermark::textMarginsByAlignment_data()
{
    QTest::addColumn<int>("align");
    QTest::addColumn<QSize>("photo");
    QTest::newRow("BR small") << int(waBR) << QSize(640, 480);
    QTest::newRow("BR large") << int(waBR) << QSize(2000, 1333);
    QTest::newRow("TL") << int(waTL) << QSize(1000, 700);
    // Odd sides make the centring divide unevenly, so this row checks that the engine drops the
    // half pixel in the same way as the integer division in the expected values.
    QTest::newRow("MC") << int(waMC) << QSize(1001, 701);
    QTest::newRow("BC") << int(waBC) << QSize(900, 900);
}

void TestWatermark::textMarginsByAlignment()
{
    QFETCH(int, align);
    QFETCH(QSize, photo);
    TWTMEngine engine;
    engine.SetPhoto(Photo(photo.width(), photo.height()), -1);
    TWTMInfo layer = AddLayer(engine, wkText);
    layer.SetAlign(TWTMAlign(align));
    engine.RefreshLayer(layer);
    const QRect rect = engine.Objects().object(layer.ObjectHandle)->rect;
    QCOMPARE(rect, QRect(layer.Left, layer.Top, layer.Width, layer.Height));
    const int W = photo.width(), H = photo.height();
    // The tables are indexed by column and by row, so waNS with its column of -1 must not be a row
    // of this test. The 10 is the OffsX and OffsY of the built-in presets: it is in pixels and
    // does not grow with the photo.
    const int expectedLeft[] = {10, (W - rect.width()) / 2, W - 10 - rect.width()};
    const int expectedTop[] = {10, (H - rect.height()) / 2, H - 10 - rect.height()};
    QCOMPARE(rect.left(), expectedLeft[HAlignIdx(TWTMAlign(align))]);
    QCOMPARE(rect.top(), expectedTop[VAlignIdx(TWTMAlign(align))]);
    // The same margins measured from the far edges. The sums are written out because
    // QRect::right() is left + width - 1 and would be one pixel off.
    if (align == waBR) {
        QCOMPARE(W - (rect.left() + rect.width()), 10);
        QCOMPARE(H - (rect.top() + rect.height()), 10);
    }
}

void TestWatermark::pictureMarginIsOnePercent()
{
    TWTMEngine engine;
    // The sides are chosen just below a multiple of 100: 1 % of 1999 is 19.99 and of 1099 is
    // 10.99. Margins of 19 and 10 show that the value is cut and not rounded.
    engine.SetPhoto(Photo(1999, 1099), -1);
    TWTMInfo layer = PictureLayer(engine, wkImage, Picture(40, 40, qRgb(0, 0, 255)));
    layer.SetAlign(waTL);
    engine.RefreshLayer(layer);
    QCOMPARE(layer.Left, 19);
    QCOMPARE(layer.Top, 10);
    layer.SetAlign(waBR);
    engine.RefreshLayer(layer);
    QCOMPARE(layer.Left + layer.Width, 1999 - 19);
    QCOMPARE(layer.Top + layer.Height, 1099 - 10);
}

void TestWatermark::sizeBasisSizesByTheChosenSide_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("basis");
    QTest::addColumn<int>("size");
    QTest::addColumn<QSize>("photo");
    QTest::addColumn<int>("width"); // of the layer as laid out; -1: any, but the same on the photo turned
    // A 3:1 picture; its height follows its width.
    QTest::newRow("short edge, landscape") << int(wkImage) << int(wbShortEdge) << 30 << QSize(6000, 4000) << 1200;
    // 30 % of the short edge is 0.3 x 4000 = 1200 whichever way the photo is turned.
    QTest::newRow("short edge, portrait") << int(wkImage) << int(wbShortEdge) << 30 << QSize(4000, 6000) << 1200;
    // By width, the same photo gives two results: 0.3 x 6000 = 1800 in landscape and 0.3 x 4000 =
    // 1200 in portrait. These two rows tell wbWidth from wbShortEdge.
    QTest::newRow("width, landscape") << int(wkImage) << int(wbWidth) << 30 << QSize(6000, 4000) << 1800;
    QTest::newRow("width, portrait") << int(wkImage) << int(wbWidth) << 30 << QSize(4000, 6000) << 1200;
    QTest::newRow("area, as always") << int(wkImage) << int(wbArea) << 100 << QSize(1200, 900) << 720;
    // Twice the short edge would run off the photo: made smaller to the
    // photo less its 1 % margins.
    QTest::newRow("short edge, too large") << int(wkImage) << int(wbShortEdge) << 200 << QSize(6000, 4000) << 5880;
    // For a pattern the basis sizes one copy, 10 % of 3000 = 300, and not the pattern, which
    // covers the photo in any case.
    QTest::newRow("tiled copies by width") << int(wkTiledImage) << int(wbWidth) << 10 << QSize(3000, 2000) << 300;
    // Text layers follow the same rule with the width of their whole box: 40 % of 2000 is 800, for
    // this photo and for the turned one in the next row.
    QTest::newRow("text, short edge") << int(wkText) << int(wbShortEdge) << 40 << QSize(3000, 2000) << 800;
    QTest::newRow("text, short edge, turned photo") << int(wkText) << int(wbShortEdge) << 40 << QSize(2000, 3000) << 800;
}

void TestWatermark::sizeBasisSizesByTheChosenSide()
{
    QFETCH(int, kind);
    QFETCH(int, basis);
    QFETCH(int, size);
    QFETCH(QSize, photo);
    QFETCH(int, width);
    TWTMEngine engine;
    // Only the size is given and no pixels. That is enough for laying out layers, and it spares
    // the test a photo of 24 million pixels; a burn would need SetPhoto.
    engine.SetPhotoSize(photo, -1);
    TWTMInfo layer = IsTextKind(TWTMKind(kind)) ? AddLayer(engine, TWTMKind(kind))
                                                : PictureLayer(engine, TWTMKind(kind), Picture(300, 100, qRgb(255, 0, 0)), size);
    layer.Size = size;
    layer.Basis = TWTMBasis(basis);
    QVERIFY(engine.RefreshLayer(layer));
    // Within a pixel: the scale is single precision and the size truncated.
    QVERIFY2(qAbs(layer.Width - width) <= 1, qPrintable(QString::number(layer.Width)));
    // The picture is 3:1, so its height must follow at a third of the width. The height of a text
    // box depends on its font and is left out.
    if (!IsTextKind(TWTMKind(kind)))
        QVERIFY(qAbs(layer.Height - width / 3) <= 1);
    // A tiled layer is measured by the bitmap of its tile object, which holds one copy at the size
    // it lands at. The other kinds must lie wholly inside the photo, even where the size asked for
    // was too large and had to be reduced.
    if (layer.Tiled)
        QVERIFY(qAbs(engine.Objects().object(layer.TileObjectHandle)->bitmap.width() - width) <= 1);
    else
        QVERIFY(QRect(QPoint(0, 0), photo).contains(QRect(layer.Left, layer.Top, layer.Width, layer.Height)));
}

void TestWatermark::marginIsAShareOfTheShortEdge_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("align");
    QTest::addColumn<QSize>("photo");
    QTest::addColumn<int>("margin");
    QTest::addColumn<int>("expected"); // pixels
    // Runs through the nine positions by counting up, which works because waTL to waBR are
    // consecutive numbers. The margin is 5 % of the short edge, 1000, so 50 pixels on every side,
    // the long ones too.
    for (int align = waTL; align <= waBR; ++align)
        QTest::addRow("picture, align %d", align) << int(wkImage) << align << QSize(2000, 1000) << 5 << 50;
    QTest::newRow("picture, portrait") << int(wkImage) << int(waBR) << QSize(1000, 2000) << 5 << 50;
    // A margin of 0 is a real value and must win over the 10 pixels of offset that the text preset
    // carries. Only -1 means that no margin is set.
    QTest::newRow("text, no margin") << int(wkText) << int(waTR) << QSize(1000, 700) << 0 << 0;
    // 25 is the largest margin a layer file accepts: 25 % of 700 is 175 pixels.
    QTest::newRow("text, largest") << int(wkText) << int(waBL) << QSize(1000, 700) << 25 << 175;
}

void TestWatermark::marginIsAShareOfTheShortEdge()
{
    QFETCH(int, kind);
    QFETCH(int, align);
    QFETCH(QSize, photo);
    QFETCH(int, margin);
    QFETCH(int, expected);
    TWTMEngine engine;
    engine.SetPhotoSize(photo, -1);
    // Size 200 by the short edge is far wider than the room: the layer
    // shrinks to fit inside the margins too.
    TWTMInfo layer = IsTextKind(TWTMKind(kind)) ? AddLayer(engine, TWTMKind(kind))
                                                : PictureLayer(engine, TWTMKind(kind), Picture(300, 100, qRgb(0, 0, 255)));
    layer.Basis = wbShortEdge;
    // On 2000 x 1000 this asks for a width of 2000. The room inside margins of 50 is 1900 x 900,
    // so the 3:1 picture has to come down to about 1900 x 633.
    layer.Size = 200;
    layer.Margin = margin;
    layer.SetAlign(TWTMAlign(align));
    QVERIFY(engine.RefreshLayer(layer));
    const QRect rect = engine.Objects().object(layer.ObjectHandle)->rect;
    const int W = photo.width(), H = photo.height();
    const int left[] = {expected, (W - rect.width()) / 2, W - expected - rect.width()};
    const int top[] = {expected, (H - rect.height()) / 2, H - expected - rect.height()};
    QCOMPARE(rect.left(), left[HAlignIdx(TWTMAlign(align))]);
    QCOMPARE(rect.top(), top[VAlignIdx(TWTMAlign(align))]);
    // Checks the far sides as well: a layer with the right left and top edge could still run into
    // the opposite margin if it had not been made smaller.
    QVERIFY(QRect(expected, expected, W - 2 * expected, H - 2 * expected).contains(rect));
}

void TestWatermark::layerOrderDecidesWhichLayerIsOnTop()
{
    // An opaque red square and a blue pattern over the whole photo: the one
    // listed last is drawn over the other, in the burn and in its bands.
    TWTMEngine engine;
    engine.SetPhoto(Photo(400, 300), -1);
    TWTMInfo red = PictureLayer(engine, wkImage, Picture(100, 100, qRgb(255, 0, 0)), 100);
    TWTMInfo blue = PictureLayer(engine, wkTiledImage, Picture(100, 100, qRgb(0, 0, 255)), 100);
    engine.CreateTileObject(blue);
    red.Opacity = blue.Opacity = 255;
    blue.Repeat = 0;
    // RefreshAllLayers returns an error text, and an empty one means success. The list names the
    // layers from the bottom up, so blue starts on top.
    QVERIFY(engine.RefreshAllLayers({&red, &blue}).isEmpty());
    const QPoint middle(200, 150);
    // Burns into new photos, so that the engine's own stays white and the lambda can be called
    // again after the order has changed. If the burn in rows differs from the whole burn it
    // returns a null image, whose pixel matches neither of the colours expected below.
    const auto burned = [&engine] {
        QImage photo = Photo(400, 300);
        engine.Objects().burn(photo);
        QImage rows = Photo(400, 300);
        // The second argument is the photo row at which the band begins. Here one band holds all
        // 300 rows, so it starts at 0.
        engine.Objects().burnRows(rows, 0);
        return rows == photo ? photo : QImage();
    };
    const QRgb blueOnTop = burned().pixel(middle);
    engine.OrderLayers({&blue, &red});
    const QRgb redOnTop = burned().pixel(middle);
    QCOMPARE(redOnTop, qRgb(255, 0, 0));
    // The middle of the photo lies in the centred red square, whose blue is 0. A blue of 255 there
    // shows that the pattern was drawn over the square.
    QCOMPARE(qBlue(blueOnTop), 255);
    // The handles are listed from the bottom up, and a layer's tile object follows directly after
    // its main object. Moving a tiled layer has to move both, or its pattern would stay at the old
    // depth.
    QCOMPARE(engine.Objects().handles(), (QList<int>{blue.ObjectHandle, blue.TileObjectHandle, red.ObjectHandle}));
    // A layer added later goes on top of them all.
    TWTMInfo green = PictureLayer(engine, wkImage, Picture(10, 10, qRgb(0, 255, 0)), 100);
    QCOMPARE(engine.Objects().handles().last(), green.ObjectHandle);
}

void TestWatermark::handPlacedPositionHoldsOnItsPhotoOnly()
{
    TBatch batch;
    batch.AddFile(QStringLiteral("/photos/one.jpg"));
    batch.AddFile(QStringLiteral("/photos/two.jpg"));
    TWTMEngine engine(&batch);
    // The second argument is the ID of the batch item the photo belongs to. It is how the engine
    // finds the item's hand-placed positions; the other tests pass -1 where a photo belongs to no
    // item. The files themselves need not exist, as the pixels are passed in.
    engine.SetPhoto(Photo(800, 600), 0);
    TWTMInfo layer = AddLayer(engine, wkText);
    TWTMInfo other = AddLayer(engine, wkText);
    // An item has no list of hand-placed positions until one is made, so this must come before
    // Add. Entries are keyed by the handle of the layer's main object, which is why the layers are
    // created first.
    batch.GetItem(0)->FloatWTM = std::make_unique<TFloatWTMList>();
    batch.GetItem(0)->FloatWTM->Add(layer.ObjectHandle, 33, 44);
    const QList<TWTMInfo *> layers = {&layer, &other};

    engine.RefreshAllLayers(layers);
    // The position is taken exactly as given, without margins or alignment. The second layer has
    // no entry and stays centred, so the entry of one layer does not leak to another.
    QCOMPARE(QPoint(layer.Left, layer.Top), QPoint(33, 44));
    QCOMPARE(engine.Objects().object(layer.ObjectHandle)->rect.topLeft(), QPoint(33, 44));
    QCOMPARE(other.Left, (800 - other.Width) / 2);

    // The same size but another item: only the ID can explain why the layer goes back to the
    // centre.
    engine.SetPhoto(Photo(800, 600), 1);
    engine.RefreshAllLayers(layers);
    QCOMPARE(QPoint(layer.Left, layer.Top), QPoint((800 - layer.Width) / 2, (600 - layer.Height) / 2));

    // An entry that is no longer active gives the alignment back.
    batch.GetItem(0)->FloatWTM->Find(layer.ObjectHandle)->Active = false;
    engine.SetPhoto(Photo(800, 600), 0);
    engine.RefreshAllLayers(layers);
    QCOMPARE(QPoint(layer.Left, layer.Top), QPoint((800 - layer.Width) / 2, (600 - layer.Height) / 2));
}

void TestWatermark::presetTextAndAlignReachTheLayerAndListener()
{
    TWTMEngine engine;
    TRecordingListener listener;
    engine.SetListener(&listener);
    engine.SetPhoto(Photo(640, 480), -1);
    TWTMInfo layer = AddLayer(engine, wkText);
    engine.RefreshLayer(layer);
    // The preset has no text and no alignment of its own, so the first refresh changes neither,
    // and the listener hears of nothing but the repaint.
    QCOMPARE(layer.Text, QStringLiteral("Text 1"));
    QCOMPARE(listener.Events, QStringList{QStringLiteral("repaint")});

    listener.Events.clear();
    layer.Preset.Text = QStringLiteral("(c) Studio");
    layer.Preset.Align = waBL;
    engine.RefreshLayer(layer);
    QCOMPARE(layer.Text, QStringLiteral("(c) Studio"));
    QCOMPARE(layer.Align, waBL);
    QCOMPARE(layer.HAlignIdx, 0);
    QCOMPARE(layer.VAlignIdx, 2);
    // The changes are announced before the repaint, so a listener that shows text and alignment is
    // up to date when it is asked to draw. The 7 is waBL.
    QCOMPARE(listener.Events, (QStringList{QStringLiteral("text:(c) Studio"), QStringLiteral("align:7"),
                                           QStringLiteral("repaint")}));
    QCOMPARE(layer.Left, 10);
}

void TestWatermark::textBoxSizeAndOpacities_data()
{
    QTest::addColumn<int>("fontOpacity");
    QTest::addColumn<int>("backOpacity");
    // The four rows cover both orders of strength, letters stronger than the box and weaker, and
    // the case where the two are equal.
    QTest::newRow("letters without box") << 255 << 0;
    QTest::newRow("box with letters cut out") << 0 << 255;
    QTest::newRow("both 40%") << 101 << 101;
    QTest::newRow("faint letters on strong box") << 60 << 200;
}

void TestWatermark::textBoxSizeAndOpacities()
{
    QFETCH(int, fontOpacity);
    QFETCH(int, backOpacity);
    TWTMInfo layer = TWTMInfo::New(wkText, QStringLiteral("Watermark"), BuiltInTextPresets());
    layer.Preset = PlainPreset(fontOpacity, backOpacity);
    AlphaBitmap bitmap;
    // Static and free of any photo: the bitmap comes out at the preset's own size, before scaling
    // to a photo. That is what makes the height below a fixed number.
    TWTMEngine::RenderTextBitmap(layer, bitmap);
    // 48 pt at 96 dpi is 64 pixels, plus the box's 24.
    QCOMPARE(bitmap.height(), 64 + 24);
    // The box adds 48 in width, and the word itself has to take more than 100 pixels beyond that.
    // The exact width depends on the font installed, so only a lower bound is checked.
    QVERIFY(bitmap.width() > 48 + 100);
    // Opposite corners lie in the box's margin, where no letter reaches, so they carry the box
    // opacity alone.
    QCOMPARE(AlphaAt(bitmap, 0, 0), backOpacity);
    QCOMPARE(AlphaAt(bitmap, bitmap.width() - 1, bitmap.height() - 1), backOpacity);
    int lo = 255, hi = 0;
    for (int y = 0; y < bitmap.height(); ++y)
        for (int x = 0; x < bitmap.width(); ++x) {
            lo = std::min(lo, AlphaAt(bitmap, x, y));
            hi = std::max(hi, AlphaAt(bitmap, x, y));
        }
    // No pixel may lie outside the two opacities, because letters replace the box's alpha and are
    // not laid over it. With both at 101, laying one over the other would give about 162, but 101
    // is expected everywhere. With 0 and 255 the letters become holes in the box.
    QCOMPARE(lo, std::min(fontOpacity, backOpacity));
    QCOMPARE(hi, std::max(fontOpacity, backOpacity));
    // The colour plane: box colour in the margin, letter colour in the letters.
    QCOMPARE(bitmap.color.pixel(2, 2), qRgb(255, 255, 255));
    bool blackLetters = false;
    // The break leaves only the inner loop, so the outer condition tests the flag as well. Colour
    // and alpha are checked on the same pixel: solid black at the font opacity is the inside of a
    // letter, away from its smoothed edge.
    for (int y = 0; y < bitmap.height() && !blackLetters; ++y)
        for (int x = 0; x < bitmap.width(); ++x)
            if (bitmap.color.pixel(x, y) == qRgb(0, 0, 0) && AlphaAt(bitmap, x, y) == fontOpacity) {
                blackLetters = true;
                break;
            }
    QVERIFY(blackLetters);
}

void TestWatermark::roundedBoxHasTransparentCornersUnlessStretched()
{
    TWTMEngine engine;
    engine.SetPhoto(Photo(1000, 600), -1);
    TWTMInfo layer = AddLayer(engine, wkText);
    layer.Preset = PlainPreset(255, 200);
    layer.Preset.BackRoundness = 20;
    engine.RefreshLayer(layer);
    const AlphaBitmap &rounded = MainBitmap(engine, layer);
    // The sizes are copied out now because `rounded` refers to the engine's own bitmap, and the
    // second refresh below redraws the layer as a much wider band.
    const int w = rounded.width(), h = rounded.height();
    // Pixel (1, 1) is included because a rounding that cleared only the outermost pixel would pass
    // on the four corners alone. The checks after the loop make sure that the middles of the edges
    // and a point 10 pixels in are still filled.
    for (const QPoint corner : {QPoint(0, 0), QPoint(w - 1, 0), QPoint(0, h - 1), QPoint(w - 1, h - 1), QPoint(1, 1)})
        QCOMPARE(AlphaAt(rounded, corner.x(), corner.y()), 0);
    QCOMPARE(AlphaAt(rounded, w / 2, 0), 200);
    QCOMPARE(AlphaAt(rounded, 0, h / 2), 200);
    QCOMPARE(AlphaAt(rounded, 10, 10), 200);

    // A stretched band runs from edge to edge of the photo, so its roundness of 20 is ignored. Its
    // left edge is 0: the horizontal offset of 10 does not apply either.
    layer.Preset.BackWidthStretch = true;
    engine.RefreshLayer(layer);
    const AlphaBitmap &band = MainBitmap(engine, layer);
    QCOMPARE(AlphaAt(band, 0, 0), 200);
    QCOMPARE(AlphaAt(band, band.width() - 1, band.height() - 1), 200);
    const QRect rect = engine.Objects().object(layer.ObjectHandle)->rect;
    QCOMPARE(rect.left(), 0);
    QCOMPARE(rect.width(), 1000);
    QCOMPARE(QPair(layer.Left, layer.Width), QPair(0, 1000));
    // The bitmap is held before scaling, so its width is the photo's width divided by the layer's
    // scale and cut. Drawn at that scale it fills the 1000 pixels.
    QCOMPARE(band.width(), int(1000 / double(layer.Scale)));
}

void TestWatermark::stretchedBandAnchorsTextByColumn_data()
{
    QTest::addColumn<int>("align");
    QTest::newRow("ML: text at the left end") << int(waML);
    QTest::newRow("MC: text in the middle") << int(waMC);
    QTest::newRow("MR: text at the right end") << int(waMR);
}

void TestWatermark::stretchedBandAnchorsTextByColumn()
{
    QFETCH(int, align);
    TWTMEngine engine;
    engine.SetPhoto(Photo(3000, 1000), -1);
    TWTMInfo layer = AddLayer(engine, wkText);
    layer.Preset = BuiltInTextPresets().at(6);
    // The box of this preset keeps its 101, so 200 can come only from letters when the band is
    // checked for its strongest pixel at the end.
    layer.Preset.FontOpacity = 200;
    layer.SetAlign(TWTMAlign(align));

    AlphaBitmap unstretched;
    // Without a photo there is nothing to stretch to, so this gives the box closely fitted around
    // the text even though the preset asks for a band. It serves as the measure for where the
    // letters must appear in the band.
    TWTMEngine::RenderTextBitmap(layer, unstretched);
    engine.RefreshLayer(layer);
    const AlphaBitmap &band = MainBitmap(engine, layer);
    const int n = band.width(), w = unstretched.width();
    QVERIFY(n > w);
    const QPair<int, int> letters = LetterColumns(band);
    const QPair<int, int> own = LetterColumns(unstretched);
    // The fitted box of width w is moved as a whole inside the band of width n: to 0 for the left
    // column, n - w for the right and (n - w) / 2 for the middle. The letters keep their distance
    // from the box's edge, so both their first and last columns shift by this amount.
    const int start = align == waML ? 0 : align == waMR ? n - w : (n - w) / 2;
    QCOMPARE(letters.first, own.first + start);
    QCOMPARE(letters.second, own.second + start);
    // The letters keep their own opacity in the band.
    int hi = 0;
    // Only the letters' columns are searched. The box there is at 101, so a maximum of 200 means
    // that widening the band has not faded the letters or made them stronger.
    for (int x = letters.first; x <= letters.second; ++x)
        for (int y = 0; y < band.height(); ++y)
            hi = std::max(hi, AlphaAt(band, x, y));
    QCOMPARE(hi, 200);
    QCOMPARE(engine.Objects().object(layer.ObjectHandle)->rect.width(), 3000);
}

void TestWatermark::ampersandIsDrawn()
{
    TWTMInfo plain = TWTMInfo::New(wkText, QStringLiteral("RD"), BuiltInTextPresets());
    TWTMInfo ampersand = TWTMInfo::New(wkText, QStringLiteral("R&D"), BuiltInTextPresets());
    TWTMInfo doubled = TWTMInfo::New(wkText, QStringLiteral("R&&D"), BuiltInTextPresets());
    AlphaBitmap a, b, c;
    TWTMEngine::RenderTextBitmap(plain, a);
    TWTMEngine::RenderTextBitmap(ampersand, b);
    TWTMEngine::RenderTextBitmap(doubled, c);
    // Prefix processing would hide a single "&" and draw "&&" as one.
    const int ampersandWidth = b.width() - a.width();
    QVERIFY(ampersandWidth > 10);
    // Two ampersands have to add twice the width of one. The 4 pixels of slack leave room for
    // spacing that depends on which letters stand next to each other.
    QVERIFY(std::abs(c.width() - b.width() - ampersandWidth) <= 4);
}

void TestWatermark::emptyFontNameUsesTheDefaultFace()
{
    TWTMInfo unnamed = TWTMInfo::New(wkText, QStringLiteral("Default face"), BuiltInTextPresets());
    unnamed.Preset.FontName.clear();
    // Copied after the name was cleared, so the two layers differ in nothing but the font name and
    // any difference in the bitmaps must come from that.
    TWTMInfo named = unnamed;
    named.Preset.FontName = defaultFontFamily();
    AlphaBitmap a, b;
    TWTMEngine::RenderTextBitmap(unnamed, a);
    TWTMEngine::RenderTextBitmap(named, b);
    QVERIFY(!a.isEmpty());
    QCOMPARE(a.alpha, b.alpha);
    QCOMPARE(a.color, b.color);

    // Proves that the comparison above can tell faces apart: bold letters make a wider box. The
    // bitmap b is reused, as rendering replaces what it held.
    TWTMInfo bold = named;
    bold.Preset.FontBold = true;
    TWTMEngine::RenderTextBitmap(bold, b);
    QVERIFY(b.width() > a.width());
}

void TestWatermark::tahomaIsRegistered()
{
    // The font comes from a system package, so without it the test is skipped and not failed.
    if (!QFile::exists(QStringLiteral("/usr/share/wine/fonts/tahoma.ttf")))
        QSKIP("fonts-wine is not installed");
    QCOMPARE(defaultFontFamily(), QStringLiteral("Tahoma"));
    // QFontInfo reports the font that was actually matched, whereas QFont::family() would only
    // give back the name that was asked for.
    QCOMPARE(QFontInfo(QFont(QStringLiteral("Tahoma"))).family(), QStringLiteral("Tahoma"));
}

void TestWatermark::tileCorners_data()
{
    QTest::addColumn<int>("repeat");
    QTest::addColumn<int>("cellWidth");
    QTest::addColumn<int>("cellHeight");
    // The cell is the copy's size times (1 + repeat / 100): with a 200 x 100 copy, repeat 0 gives
    // 200 x 100 and repeat 100 gives 400 x 200. Only every other cell is filled, so at repeat 0
    // neighbouring copies meet at their corners.
    QTest::newRow("repeat 0: copies touch at corners") << 0 << 200 << 100;
    QTest::newRow("repeat 100: a copy's size between") << 100 << 400 << 200;
}

void TestWatermark::tileCorners()
{
    QFETCH(int, repeat);
    QFETCH(int, cellWidth);
    QFETCH(int, cellHeight);
    // A 200 x 100 picture at size 50 on a 1000 x 500 photo is drawn at 200 x 100.
    // Its top left pixel is red so that every copy's corner can be found.
    QImage picture = Picture(200, 100, qRgb(0, 0, 255));
    picture.setPixel(0, 0, qRgb(255, 0, 0));
    TWTMEngine engine;
    engine.SetPhoto(Photo(1000, 500, qRgb(0, 0, 0)), -1);
    TWTMInfo layer = AddLayer(engine, wkTiledImage);
    // Has to be set before the picture, because SetLayerPicture lays the pattern out at once and
    // no refresh follows it here.
    layer.Repeat = repeat;
    engine.SetLayerPicture(layer, picture, QStringLiteral("/pictures/tile.png"));
    QCOMPARE(QSize(layer.Width, layer.Height), QSize(200, 100));
    QVERIFY(layer.TileObjectHandle != -1);
    const OverlayObject *tile = engine.Objects().object(layer.TileObjectHandle);
    // The tile object covers the whole photo and holds the bitmap of a single copy, which it
    // repeats when drawn. The layer's own Width and Height describe one copy.
    QCOMPARE(tile->rect, QRect(0, 0, 1000, 500));
    QVERIFY(tile->isVisible());
    QCOMPARE(tile->transparency, 77);
    // Only the tile object may draw. If the main object were visible as well, a centred copy would
    // appear between those of the pattern.
    QVERIFY(!engine.Objects().object(layer.ObjectHandle)->isVisible());

    // Drawn at the layer's opacity 77 over black.
    engine.BurnLayers();
    // Copies are centred on the grid points, so the one at (cellWidth, cellHeight) starts 100 to
    // the left and 50 above: at (100, 50) for repeat 0 and at (300, 150) for repeat 100.
    const QPoint corner(cellWidth - 100, cellHeight - 50);
    QCOMPARE(engine.Photo().pixel(corner), qRgb(77, 0, 0));
    QCOMPARE(engine.Photo().pixel(corner + QPoint(1, 1)), qRgb(0, 0, 77));
    // One pixel up and to the left of the copy. At repeat 0 that is (99, 49), the last pixel of
    // the copy centred on (0, 0), so it is blue. At repeat 100 it lies in the gap and is still
    // black.
    QCOMPARE(engine.Photo().pixel(corner - QPoint(1, 1)), qRgb(0, 0, repeat == 0 ? 77 : 0));

    // Fully opaque, the pattern shows exactly: blue where a copy lies, red at
    // each copy's top left corner, black elsewhere.
    engine.Objects().object(layer.TileObjectHandle)->transparency = 255;
    // The first burn wrote into the engine's photo, so a black one is put in its place. The layer
    // is deliberately not refreshed, which leaves the transparency set by hand on the tile object
    // in force.
    engine.SetPhoto(Photo(1000, 500, qRgb(0, 0, 0)), -1);
    engine.BurnLayers();
    QImage expected = Photo(1000, 500, qRgb(0, 0, 0));
    QPainter painter(&expected);
    // Ten by ten cells reach past the photo even at repeat 0, where the last copy starts at x =
    // 1700 and y = 850. Copies whose indices add up to an even number are filled, which gives the
    // checkerboard, and those at index 0 are half cut off by the photo's edge.
    for (int i = 0; i < 10; ++i)
        for (int j = 0; j < 10; ++j)
            if ((i + j) % 2 == 0) {
                const QPoint topLeft(cellWidth * i - 100, cellHeight * j - 50);
                painter.fillRect(QRect(topLeft, QSize(200, 100)), QColor(0, 0, 255));
                painter.fillRect(QRect(topLeft, QSize(1, 1)), QColor(255, 0, 0));
            }
    // The painter has to finish before the image is read.
    painter.end();
    for (int y = 0; y < 500; ++y)
        for (int x = 0; x < 1000; ++x)
            if (engine.Photo().pixel(x, y) != expected.pixel(x, y))
                QFAIL(qPrintable(QStringLiteral("pixel %1,%2").arg(x).arg(y)));
}

void TestWatermark::tiledImageWithoutPictureDrawsNothing()
{
    TWTMEngine engine;
    engine.SetPhoto(Photo(300, 200, qRgb(10, 20, 30)), -1);
    TWTMInfo layer = AddLayer(engine, wkTiledImage);
    engine.RefreshLayer(layer);
    // Without a picture there is nothing to repeat, so the refresh does not make a tile object.
    QCOMPARE(layer.TileObjectHandle, -1);
    // copy() makes the pixels independent of the photo the burn writes into, so the comparison is
    // between before and after.
    const QImage before = engine.Photo().copy();
    engine.BurnLayers();
    QCOMPARE(engine.Photo(), before);
}

void TestWatermark::hiddenLayerIsNotRefreshed()
{
    TWTMEngine engine;
    engine.SetPhoto(Photo(1200, 900), -1);
    TWTMInfo text = AddLayer(engine, wkText);
    TWTMInfo tiled = AddLayer(engine, wkTiledText);
    const QList<TWTMInfo *> layers = {&text, &tiled};
    engine.RefreshAllLayers(layers);
    const QRect textRect = engine.Objects().object(text.ObjectHandle)->rect;
    const QRect tileRect = engine.Objects().object(tiled.TileObjectHandle)->rect;
    const float scale = text.Scale;

    // The text and, further down, the photo both change while the layers are hidden. If the
    // refresh touched hidden layers, either change would move the rectangle or the scale.
    text.Text = QStringLiteral("changed while hidden");
    engine.SetLayerVisible(text, false);
    engine.SetLayerVisible(tiled, false);
    QVERIFY(!engine.Objects().object(text.ObjectHandle)->isVisible());
    QVERIFY(!engine.Objects().object(tiled.TileObjectHandle)->isVisible());
    // The main object of a tiled layer is invisible in either state. Hiding acts on its tile
    // object.
    QVERIFY(!engine.Objects().object(tiled.ObjectHandle)->isVisible());
    engine.SetPhoto(Photo(600, 400), -1);
    engine.RefreshAllLayers(layers);
    QCOMPARE(engine.Objects().object(text.ObjectHandle)->rect, textRect);
    QCOMPARE(engine.Objects().object(tiled.TileObjectHandle)->rect, tileRect);
    QCOMPARE(text.Scale, scale);

    // Setting the flag is enough here: the next refresh sees a visible layer and catches up with
    // both the new text and the new photo.
    text.Visible = true;
    engine.RefreshLayer(text);
    QVERIFY(engine.Objects().object(text.ObjectHandle)->rect != textRect);
}

void TestWatermark::hugeTextLayersAreDrawnWithinBounds_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("backHeight");
    QTest::addColumn<bool>("stretch");
    const QString page(1000, u'W');
    QTest::newRow("a page of 999-point letters") << int(wkText) << page << 50 << 0 << false;
    // Covers the other direction, a box that is enormous because of its height, and stretched
    // across the photo as well.
    QTest::newRow("a band 9999 pixels high") << int(wkText) << QStringLiteral("Hello") << 200 << 9999 << true;
    QTest::newRow("tiled 999-point letters") << int(wkTiledText) << page.left(200) << 200 << 0 << false;
}

void TestWatermark::hugeTextLayersAreDrawnWithinBounds()
{
    // Inside the ranges a layer file allows, yet the text box alone would
    // hold billions of pixels: it is drawn at a fraction of its size, never
    // larger than the photo needs, and it does land on the photo.
    QFETCH(int, kind);
    QFETCH(QString, text);
    QFETCH(int, size);
    QFETCH(int, backHeight);
    QFETCH(bool, stretch);
    TWTMEngine engine;
    engine.SetPhoto(Photo(1200, 800, qRgb(0, 0, 0)), -1);
    TWTMInfo layer = AddLayer(engine, TWTMKind(kind));
    layer.Size = size;
    layer.Opacity = 254;
    layer.Preset = PlainPreset(255, 255);
    layer.Preset.Text = text;
    layer.Preset.FontSize = 999;
    layer.Preset.BackHeight = backHeight;
    layer.Preset.BackWidthStretch = stretch;
    // RefreshAllLayers gives its error as a text; a null and an empty QString compare equal, so
    // this accepts either as success.
    QCOMPARE(engine.RefreshAllLayers({&layer}), QString());
    // Goes through the objects and not the layers, so the tile object of the tiled row is held to
    // the limit too.
    for (const int handle : engine.Objects().handles()) {
        const AlphaBitmap &bitmap = engine.Objects().object(handle)->bitmap;
        // The photo has 960,000 pixels, so the limit is a little over four times that. The product
        // is worked out in 64 bits because a bitmap that ignored the limit could overflow an int
        // and slip through.
        QVERIFY2(qint64(bitmap.width()) * bitmap.height() <= 4'000'000,
                 qPrintable(QStringLiteral("%1 x %2").arg(bitmap.width()).arg(bitmap.height())));
    }
    engine.BurnLayers();
    QVERIFY(engine.Photo() != Photo(1200, 800, qRgb(0, 0, 0)));
}

void TestWatermark::layerThatCannotBeAllocatedIsAnError()
{
    // Without memory for a layer's text box (here the most a 100-megapixel
    // photo allows), the refresh fails naming the layer: Apply then writes
    // nothing rather than a photo without its watermark.
    TWTMEngine engine;
    // Only the size is set: real pixels for 100 megapixels would fill the memory before the layer
    // under test had a chance to fail.
    engine.SetPhotoSize(QSize(10000, 10000), -1);
    // A small picture layer comes first so that the text is layer 2 in the error, which shows that
    // the number is the layer's place in the list.
    TWTMInfo picture = PictureLayer(engine, wkImage, Picture(10, 10, qRgb(255, 0, 0)));
    TWTMInfo text = AddLayer(engine, wkText);
    text.Size = 200;
    // A box as wide as it is high fits the photo, so it is drawn as large
    // as it lands there: some 60 megapixels.
    text.Preset.Text = QString(2, u'W');
    text.Preset.FontSize = 999;
    text.Preset.BackWidth = 9999;
    text.Preset.BackHeight = 9999;

    // RLIMIT_AS caps the address space of the whole process. The old limit is kept because it has
    // to be put back for the tests that follow.
    rlimit old{};
    QCOMPARE(getrlimit(RLIMIT_AS, &old), 0);
    rlim_t used = 0;
    // Linux lists the current address space as "VmSize: <number> kB". The label's 7 characters are
    // cut off, the first word after it is the number, and 1024 turns it into bytes.
    for (const QByteArray &line : FileBytes(QStringLiteral("/proc/self/status")).split('\n'))
        if (line.startsWith("VmSize:"))
            used = rlim_t(line.mid(7).trimmed().split(' ').value(0).toLongLong()) * 1024;
    QVERIFY(used > 0);
    rlimit tight = old;
    // Leaves 64 MiB above what is already in use. The colour and alpha of some 60 million pixels
    // do not fit in that, while the small picture layer and ordinary work do.
    tight.rlim_cur = used + (64 << 20);
    QCOMPARE(setrlimit(RLIMIT_AS, &tight), 0);
    const QString error = engine.RefreshAllLayers({&picture, &text});
    // Restored before anything is checked: a failed check returns from the test at once and would
    // leave every later test under the tight limit.
    setrlimit(RLIMIT_AS, &old);

    QVERIFY2(error.contains(QStringLiteral("layer 2")) && error.contains(QStringLiteral("Text"))
                 && error.contains(QStringLiteral("memory")),
             qPrintable(error));
    // The failed layer holds no bitmap at all, so a burn that went ahead by mistake could not draw
    // a half-finished one.
    QVERIFY(MainBitmap(engine, text).isEmpty());
}

void TestWatermark::touchedRectsHoldEveryBurnedPixel_data()
{
    QTest::addColumn<QString>("layer");
    QTest::addColumn<int>("rects"); // -1: one per copy of a pattern
    // Over black, an opaque red picture changes every pixel it draws with
    // alpha above 0, so its rectangle is exactly what burning changed.
    QTest::addColumn<bool>("exact");
    QTest::newRow("picture with a transparent margin") << QStringLiteral("margin") << 1 << true;
    QTest::newRow("turned picture") << QStringLiteral("turned") << 1 << true;
    QTest::newRow("turned band reaching past the photo") << QStringLiteral("band") << 1 << false;
    QTest::newRow("tiled text: a rectangle per copy") << QStringLiteral("tiled") << -1 << false;
    QTest::newRow("hidden layer") << QStringLiteral("hidden") << 0 << true;
    QTest::newRow("opacity 0") << QStringLiteral("clear") << 0 << true;
}

void TestWatermark::touchedRectsHoldEveryBurnedPixel()
{
    QFETCH(QString, layer);
    QFETCH(int, rects);
    QFETCH(bool, exact);
    TWTMEngine engine;
    const QImage black = Photo(600, 400, qRgb(0, 0, 0));
    engine.SetPhoto(black, -1);
    // The picture is transparent but for 60 x 60 red pixels in the middle, so the touched
    // rectangle should be about 60 % of the layer's side and not the whole layer.
    QImage framed = Picture(100, 100, qRgba(0, 0, 0, 0));
    QPainter(&framed).fillRect(20, 20, 60, 60, Qt::red);
    TWTMInfo info = layer == QLatin1String("band")    ? AddLayer(engine, wkText)
                    : layer == QLatin1String("tiled") ? AddLayer(engine, wkTiledText)
                                                      : PictureLayer(engine, wkImage, framed, 100);
    info.Opacity = layer == QLatin1String("clear") ? 0 : 254;
    if (layer == QLatin1String("turned"))
        info.Angle = 30;
    if (layer == QLatin1String("band")) {
        // This preset stretches to the photo's width, and turned by 10 degrees its ends stick out
        // past the photo. The rectangle reported therefore has to be clipped, which the
        // containment check in the loop tests.
        info.Preset = BuiltInTextPresets().at(6);
        info.Angle = 10;
    }
    if (layer == QLatin1String("tiled"))
        info.Repeat = 60;
    if (layer == QLatin1String("hidden"))
        engine.SetLayerVisible(info, false);
    QVERIFY(engine.RefreshAllLayers({&info}).isEmpty());

    // Asked for before the burn, in the way Apply needs it: which blocks to re-encode must be
    // known without having drawn anything. The layers must have been refreshed already.
    const QList<QRect> touched = engine.TouchedRects();
    engine.BurnLayers();
    // One byte per pixel, so a scan line can be read by x. White marks what the rectangles cover,
    // and several of them may overlap.
    QImage mask(black.size(), QImage::Format_Grayscale8);
    mask.fill(0);
    QPainter painter(&mask);
    qint64 area = 0;
    for (const QRect &rect : touched) {
        QVERIFY2(black.rect().contains(rect), qPrintable(QStringLiteral("%1,%2 %3x%4").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height())));
        painter.fillRect(rect, Qt::white);
        // Overlapping rectangles are counted twice, so this sum is an upper bound for the area
        // covered. A sum below half the photo therefore proves that more than half was left out.
        area += qint64(rect.width()) * rect.height();
    }
    painter.end();
    QRect changed;
    for (int y = 0; y < black.height(); ++y)
        for (int x = 0; x < black.width(); ++x)
            if (engine.Photo().pixel(x, y) != qRgb(0, 0, 0)) {
                // Uniting with a null rectangle gives the other operand, so the first changed
                // pixel starts the bounds. With no change at all, the rectangle stays null.
                changed |= QRect(x, y, 1, 1);
                if (mask.constScanLine(y)[x] == 0)
                    QFAIL(qPrintable(QStringLiteral("pixel %1,%2 changed outside every rectangle").arg(x).arg(y)));
            }
    if (rects >= 0)
        QCOMPARE(touched.size(), rects);
    else // the empty cells of the checkerboard are left out
        QVERIFY(touched.size() > 4 && area < qint64(black.width()) * black.height() / 2);
    // For the hidden and the fully transparent layer both sides are null: value(0) of an empty
    // list gives QRect(), the same as the bounds when no pixel has changed.
    if (exact)
        QCOMPARE(touched.value(0), changed);
    // The red part takes 60 of the picture's 100 columns; the limit of 7/10 leaves some room for
    // scaling at the edges.
    if (layer == QLatin1String("margin")) { // shrunk well inside the layer's own rectangle
        const QRect own = engine.Objects().object(info.ObjectHandle)->rect;
        QVERIFY(own.contains(changed) && changed.width() < own.width() * 7 / 10);
    }
    // Although the turned band reaches past both sides, its rectangle ends at the photo's edges
    // and so is exactly as wide as the photo.
    if (layer == QLatin1String("band"))
        QCOMPARE(touched.value(0).width(), black.width());
}

void TestWatermark::applyWritesJpegWorkingCopy_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<int>("sourceQuality");
    QTest::addColumn<int>("expectedQuality");
    QTest::addColumn<bool>("streamed");
    for (const bool streamed : {false, true}) {
        const char *way = streamed ? "streamed" : "whole";
        // The PNG has no JPEG quality to keep, so the copy gets 75. The JPEG in the next row is
        // saved at 92 and must still be at 92 afterwards.
        QTest::addRow("png gets 75, %s", way) << QStringLiteral("pic.png") << 0 << 75 << streamed;
        QTest::addRow("jpeg keeps its quality, %s", way) << QStringLiteral("photo.jpeg") << 92 << 92 << streamed;
    }
}

void TestWatermark::applyWritesJpegWorkingCopy()
{
    QFETCH(QString, source);
    QFETCH(int, sourceQuality);
    QFETCH(int, expectedQuality);
    QFETCH(bool, streamed);
    TApplyFixture f;
    const QString sourcePath = f.Dir.filePath(source);
    Imaging::SaveOptions options;
    // The PNG row carries a 0 to say that it has no quality; this keeps the option at 1 or more.
    options.quality = std::max(sourceQuality, 1);
    QVERIFY(Imaging::saveImage(Photo(1200, 900, qRgb(20, 120, 220)), sourcePath, options).ok());
    // The source is read before the Apply, so that the byte comparison below proves it was only
    // read and not rewritten.
    const QByteArray sourceBytes = FileBytes(sourcePath);
    TBatchItem *item = f.Batch.AddFile(sourcePath);

    const Imaging::Status status = streamed ? ApplyLayersToPhotoFile(f.Engine, item->ID, {&f.Layer})
                                            : ApplyLayersToPhoto(f.Engine, item->ID, {&f.Layer});
    QVERIFY2(status.ok(), qPrintable(status.error));
    // completeBaseName() drops just the last suffix: "photo.jpeg" becomes "photo.jpg" and
    // "pic.png" becomes "pic.jpg", whatever the source's format.
    const QString expected = f.Dir.filePath(QStringLiteral("batch/") + QFileInfo(source).completeBaseName() + QStringLiteral(".jpg"));
    // WorkFile and CurFile both move to the new copy, while OrigFile goes on naming the source.
    QCOMPARE(item->WorkFile, expected);
    QCOMPARE(item->CurFile, expected);
    QCOMPARE(item->OrigFile, sourcePath);
    QCOMPARE(FileBytes(sourcePath), sourceBytes);
    QCOMPARE(Imaging::probeImage(expected).format, QByteArray("jpeg"));
    QCOMPARE(Imaging::estimateJpegQuality(expected).quality, expectedQuality);

    const QImage result = Imaging::loadImage(expected).image;
    QCOMPARE(result.size(), QSize(1200, 900));
    // JPEG does not keep colours exact, so the samples are taken well inside and well outside the
    // square and compared with some tolerance.
    const QRgb inside = result.pixel(150, 150);
    QVERIFY2(qRed(inside) > 240 && qGreen(inside) < 20 && qBlue(inside) < 20, qPrintable(QString::number(inside, 16)));
    const QRgb outside = result.pixel(600, 600);
    QVERIFY(qAbs(qBlue(outside) - 220) < 6 && qAbs(qRed(outside) - 20) < 6);
    QCOMPARE(f.Engine.CurrentPhotoID(), item->ID);
}

void TestWatermark::applyLeavesItemAloneOnFailure_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<bool>("writable");
    QTest::addColumn<bool>("streamed");
    for (const bool streamed : {false, true}) {
        const char *way = streamed ? "streamed" : "whole";
        QTest::addRow("photo cannot be read, %s", way) << QStringLiteral("garbage") << true << streamed;
        // The header reads well; the data ends while the photo is decoded.
        QTest::addRow("photo cut short, %s", way) << QStringLiteral("cut") << true << streamed;
        QTest::addRow("result cannot be written, %s", way) << QString() << false << streamed;
    }
}

void TestWatermark::applyLeavesItemAloneOnFailure()
{
    QFETCH(QString, damage);
    QFETCH(bool, writable);
    QFETCH(bool, streamed);
    TApplyFixture f;
    const QString sourcePath = f.Dir.filePath(QStringLiteral("broken.jpg"));
    QVERIFY(Photo(300, 200).save(sourcePath, "JPEG"));
    if (damage == QLatin1String("garbage"))
        WriteFile(sourcePath, "not a photo at all");
    else if (damage == QLatin1String("cut"))
        WriteFile(sourcePath, FileBytes(sourcePath).chopped(200));
    // Sends only Path to a folder that does not exist. BasePath still names the real folder, so
    // the last check of the test can look there for leftovers.
    if (!writable)
        f.Batch.Path = f.Dir.filePath(QStringLiteral("missing/folder/"));
    TBatchItem *item = f.Batch.AddFile(sourcePath);

    const Imaging::Status status = streamed ? ApplyLayersToPhotoFile(f.Engine, item->ID, {&f.Layer})
                                            : ApplyLayersToPhoto(f.Engine, item->ID, {&f.Layer});
    QVERIFY(!status.ok());
    // The message has to name the photo. In a run over many photos, the item it belongs to could
    // not be found otherwise.
    QVERIFY2(status.error.contains(QStringLiteral("broken")), qPrintable(status.error));
    // A failed Apply leaves the item as it was before: there is no work file, and the current file
    // is still the source. Setting either before the result was written would make the batch point
    // at nothing.
    QVERIFY(item->WorkFile.isEmpty());
    QCOMPARE(item->CurFile, sourcePath);
    // The fixture created this folder, so it being empty means that neither a partial result nor a
    // temporary file was left behind. That matters most for the photo cut short, which fails after
    // decoding has begun.
    QVERIFY(QDir(f.Batch.BasePath).isEmpty());
}

void TestWatermark::streamedApplyWritesTheFileOfTheWholeApply_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<bool>("grey");
    QTest::newRow("colour jpeg") << QStringLiteral("photo.jpg") << false;
    QTest::newRow("grey jpeg, loaded whole") << QStringLiteral("grey.jpg") << true;
    QTest::newRow("png, loaded whole") << QStringLiteral("photo.png") << false;
}

void TestWatermark::streamedApplyWritesTheFileOfTheWholeApply()
{
    QFETCH(QString, source);
    QFETCH(bool, grey);
    TApplyFixture f;
    QImage photo(1000, 700, QImage::Format_RGB32);
    for (int y = 0; y < photo.height(); ++y)
        for (int x = 0; x < photo.width(); ++x)
            photo.setPixel(x, y, qRgb(x % 256, y % 256, (x * y) % 251));
    // Saved from an 8-bit grey image the JPEG has grey data only, which is what sends the streamed
    // Apply the way of loading the photo whole.
    if (grey)
        photo.convertTo(QImage::Format_Grayscale8);
    const QString sourcePath = f.Dir.filePath(source);
    QVERIFY(photo.save(sourcePath, nullptr, 87));

    // A text box, a tile pattern across every band and the picture layer,
    // hand-placed on this photo across a band seam.
    TWTMInfo text = AddLayer(f.Engine, wkText);
    text.Text = QStringLiteral("© Band & seam");
    text.SetAlign(waBR);
    TWTMInfo tiled = AddLayer(f.Engine, wkTiledText);
    tiled.Repeat = 30;
    // The list runs from the bottom up: the pattern lies under the picture and the text. The pixel
    // read at the end is pure red only if the picture is drawn over the pattern.
    const QList<TWTMInfo *> layers = {&tiled, &f.Layer, &text};
    // The same source is added twice, giving two items with IDs and result files of their own, so
    // one Apply cannot overwrite what the other is compared with.
    TBatchItem *whole = f.Batch.AddFile(sourcePath);
    TBatchItem *streamed = f.Batch.AddFile(sourcePath);
    // Hand-placed positions belong to an item, so both need the entry. With it on only one of
    // them, the results would differ for a reason that has nothing to do with streaming.
    for (TBatchItem *item : {whole, streamed}) {
        item->FloatWTM = std::make_unique<TFloatWTMList>();
        item->FloatWTM->Add(f.Layer.ObjectHandle, 410, 100);
    }

    // At a quality given, so that no photo keeps its blocks.
    const Imaging::Status wholeStatus = ApplyLayersToPhoto(f.Engine, whole->ID, layers, 87);
    QVERIFY2(wholeStatus.ok(), qPrintable(wholeStatus.error));
    const Imaging::Status streamedStatus = ApplyLayersToPhotoFile(f.Engine, streamed->ID, layers, 87);
    QVERIFY2(streamedStatus.ok(), qPrintable(streamedStatus.error));
    QVERIFY(streamed->CurFile != whole->CurFile);
    QVERIFY(streamed->CurFile.endsWith(QStringLiteral(".jpg")));
    // Every byte is compared and not just the look, so the pixels, the encoder settings and the
    // metadata all have to match between the two ways.
    QCOMPARE(FileBytes(streamed->CurFile), FileBytes(whole->CurFile));
    // This point is 30 pixels in from the hand-placed corner at (410, 100). It guards against two
    // equal files that both lack the mark.
    const QRgb placed = Imaging::loadImage(whole->CurFile).image.pixel(440, 130);
    QVERIFY2(qRed(placed) > 230 && qGreen(placed) < 40 && qBlue(placed) < 40, qPrintable(QString::number(placed, 16)));
}

void TestWatermark::turnedPhotosAreWatermarkedUpright_data()
{
    QTest::addColumn<int>("orientation");
    QTest::addColumn<bool>("streamed");
    // Covers the eight orientations EXIF knows, four of them mirrored, each by both ways of
    // applying.
    for (const bool streamed : {false, true})
        for (int orientation = 1; orientation <= 8; ++orientation)
            QTest::addRow("orientation %d, %s", orientation, streamed ? "streamed" : "whole") << orientation << streamed;
}

void TestWatermark::turnedPhotosAreWatermarkedUpright()
{
    QFETCH(int, orientation);
    QFETCH(bool, streamed);
    TApplyFixture f;
    // A black square in the top left corner of the photo as it is shown.
    f.Engine.SetLayerPicture(f.Layer, Picture(100, 100, qRgb(0, 0, 0)), QStringLiteral("/pictures/black.png"));
    const QImage upright = UprightQuadrants({160, 240});
    const QString photo = f.Dir.filePath(QStringLiteral("phone.jpg"));
    // The file holds the pixels turned the other way together with the tag that turns them back,
    // so each row shows the same upright photo.
    WriteFile(photo, OrientedJpeg(StoredFor(upright, orientation), orientation));
    TBatchItem *item = f.Batch.AddFile(photo);

    const Imaging::Status status = streamed ? ApplyLayersToPhotoFile(f.Engine, item->ID, {&f.Layer})
                                            : ApplyLayersToPhoto(f.Engine, item->ID, {&f.Layer});
    QVERIFY2(status.ok(), qPrintable(status.error));
    QImage expected = upright;
    // The top left quadrant of a 160 x 240 photo is 80 x 120. If the mark were burned into the
    // stored pixels without regard to the tag, it would turn up in another quadrant.
    QPainter(&expected).fillRect(QRect(0, 0, 80, 120), Qt::black);
    QVERIFY(LooksLike(Imaging::loadImage(item->CurFile).image, expected));
    // The result is stored upright and tagged 1. Keeping the source's tag would make viewers turn
    // the upright pixels a second time.
    QCOMPARE(Imaging::probeImage(item->CurFile).orientation, 1);
}

void TestWatermark::applyReencodesOnlyTheTouchedBlocks_data()
{
    QTest::addColumn<bool>("grey");
    QTest::newRow("colour") << false;
    QTest::newRow("grey") << true;
}

// Saved at its own quality, an upright JPEG has only the blocks under the
// red square re-encoded: every other pixel decodes as the source's did.
void TestWatermark::applyReencodesOnlyTheTouchedBlocks()
{
    QFETCH(bool, grey);
    TApplyFixture f;
    f.Layer.Size = 50; // a logo in the corner, as blocks are meant for
    QImage photo = Textured(1200, 900);
    // A grey photo keeps its blocks under a grey mark; a colour one would
    // make it a colour photo, which blocks cannot give.
    if (grey) {
        photo.convertTo(QImage::Format_Grayscale8);
        f.Engine.SetLayerPicture(f.Layer, Picture(100, 100, qRgb(76, 76, 76)), QStringLiteral("/pictures/grey.png"));
    }
    const QString sourcePath = f.Dir.filePath(QStringLiteral("photo.jpg"));
    QVERIFY(photo.save(sourcePath, nullptr, 90));
    TBatchItem *item = f.Batch.AddFile(sourcePath);
    TBatchItem *whole = f.Batch.AddFile(sourcePath);

    // No quality is given, so the photo keeps its own, and only then can its untouched blocks be
    // copied over as they are.
    const Imaging::Status status = ApplyLayersToPhotoFile(f.Engine, item->ID, {&f.Layer});
    QVERIFY2(status.ok(), qPrintable(status.error));
    QVERIFY(ApplyLayersToPhoto(f.Engine, whole->ID, {&f.Layer}).ok());
    // Shows that the block way was really taken: the whole way encodes every block again and gives
    // a different file. If both were equal, the pixel check below would prove nothing about
    // blocks.
    QVERIFY(FileBytes(item->CurFile) != FileBytes(whole->CurFile));
    // Both are brought to one format so that grey and colour results can be compared with the same
    // pixel calls. The source is decoded too, since `photo` holds the pixels from before the first
    // JPEG loss.
    const QImage before = Imaging::loadImage(sourcePath).image.convertToFormat(QImage::Format_RGB32);
    const QImage after = Imaging::loadImage(item->CurFile).image.convertToFormat(QImage::Format_RGB32);
    QCOMPARE(after.size(), before.size());

    // MCUs of at most 16 pixels hold the square, and chroma upsampling may
    // take one more pixel from a touched block; 16 more are left out to be safe.
    const QRect square(f.Layer.Left, f.Layer.Top, f.Layer.Width, f.Layer.Height);
    // Rounds the square out to 16-pixel blocks and adds one more block on each side. A right edge
    // at column 175 lies in the block 160 to 175, so the area left out ends at (175 / 16 + 2) * 16
    // - 1 = 191. On the left, column 12 gives 0 - 16 = -16, which simply lies outside the photo.
    const QRect unsure(QPoint(square.left() / 16 * 16 - 16, square.top() / 16 * 16 - 16),
                       QPoint((square.right() / 16 + 2) * 16 - 1, (square.bottom() / 16 + 2) * 16 - 1));
    for (int y = 0; y < after.height(); ++y)
        for (int x = 0; x < after.width(); ++x)
            if (!unsure.contains(x, y) && after.pixel(x, y) != before.pixel(x, y))
                QFAIL(qPrintable(QStringLiteral("pixel %1,%2 changed outside the touched blocks").arg(x).arg(y)));
    const QRgb inside = after.pixel(square.center());
    // The grey result must stay neutral and close to the mark's 76. Red has to come out strong,
    // with green and blue below 20.
    if (grey)
        QVERIFY2(qRed(inside) == qGreen(inside) && qGreen(inside) == qBlue(inside) && qAbs(qGray(inside) - 76) < 6,
                 qPrintable(QString::number(inside, 16)));
    else
        QVERIFY2(qRed(inside) > 240 && qGreen(inside) < 20 && qBlue(inside) < 20, qPrintable(QString::number(inside, 16)));
    // Re-encoded blocks share the file's quantisation tables with the copied ones, so the quality
    // estimated from the file must still be the source's 90.
    QCOMPARE(Imaging::estimateJpegQuality(item->CurFile).quality, 90);
}

void TestWatermark::applyTakesTheWholeWayWhereBlocksDoNotPay_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("orientation");
    QTest::addColumn<int>("quality");
    // Size 200 doubles the sides of size 100 and so covers four times its 16 %, about 64 % of the
    // photo. A quality of -1 leaves the photo at its own.
    QTest::newRow("layers over most of the photo") << 200 << 1 << -1;
    QTest::newRow("photo shown turned") << 100 << 6 << -1;
    QTest::newRow("quality given") << 100 << 1 << 80;
}

// These photos are written as before: the file of the whole-photo Apply.
void TestWatermark::applyTakesTheWholeWayWhereBlocksDoNotPay()
{
    QFETCH(int, size);
    QFETCH(int, orientation);
    QFETCH(int, quality);
    TApplyFixture f;
    f.Layer.Size = size;
    const QString sourcePath = f.Dir.filePath(QStringLiteral("photo.jpg"));
    WriteFile(sourcePath, OrientedJpeg(Textured(1200, 900), orientation));
    TBatchItem *item = f.Batch.AddFile(sourcePath);
    TBatchItem *whole = f.Batch.AddFile(sourcePath);

    const Imaging::Status status = ApplyLayersToPhotoFile(f.Engine, item->ID, {&f.Layer}, quality);
    QVERIFY2(status.ok(), qPrintable(status.error));
    QVERIFY(ApplyLayersToPhoto(f.Engine, whole->ID, {&f.Layer}, quality).ok());
    // The opposite of the check in applyReencodesOnlyTheTouchedBlocks: equal bytes show that every
    // block was encoded anew, since copied blocks would make the files differ.
    QCOMPARE(FileBytes(item->CurFile), FileBytes(whole->CurFile));
}

void TestWatermark::layerSetReadsValuesAndDefaults()
{
    QTemporaryDir dir;
    // The image is saved without being filled because its content does not matter: parsing needs
    // the file to exist and resolves its path, but does not decode it.
    QImage(40, 20, QImage::Format_ARGB32).save(dir.filePath(QStringLiteral("logo.png")));
    // The set itself is not written to disk. Its path tells the parser which folder relative
    // picture names start from and what to put in front of error messages.
    const QString file = dir.filePath(QStringLiteral("set.json"));
    const QByteArray json = R"({"layers": [
        {"kind": "text"},
        {"kind": "text", "text": "A & B", "size": 200, "opacity": 0, "align": "br", "visible": false,
         "preset": "white text on black"},
        {"kind": "image", "image": "logo.png", "align": "NS"},
        {"kind": "tiled-text", "repeat": 0, "preset": {"FontColor": "#102030", "BackColor": 255,
         "FontBold": true, "Align": "TR", "OffsX": 7}},
        {"kind": "tiled-image"}
    ]})";
    QList<TWTMInfo> layers;
    QString error;
    QVERIFY2(ParseLayerSet(json, file, layers, error), qPrintable(error));
    QCOMPARE(layers.size(), 5);

    QCOMPARE(layers[0].Kind, wkText);
    QCOMPARE(layers[0].Text, QStringLiteral("Text 1"));
    QCOMPARE(layers[0].Preset, BuiltInTextPresets().constFirst());
    // One list comparison covers four values at once: size 50, opacity 77, repeat 50 and the
    // centre, the same defaults that TWTMInfo::New gives.
    QCOMPARE(QList<int>({layers[0].Size, layers[0].Opacity, layers[0].Repeat, layers[0].Align}),
             QList<int>({50, 77, 50, waMC}));
    QVERIFY(layers[0].Visible);

    // The alignment "br" and the preset name are written in lower case in the set and must be
    // found all the same. The opacity of 0 has to be taken as a value and not as a missing one.
    QCOMPARE(layers[1].Text, QStringLiteral("A & B"));
    QCOMPARE(QList<int>({layers[1].Size, layers[1].Opacity, layers[1].Align, layers[1].HAlignIdx}),
             QList<int>({200, 0, waBR, 2}));
    QVERIFY(!layers[1].Visible);
    QCOMPARE(layers[1].Preset.Name, QStringLiteral("White text on black"));

    QCOMPARE(layers[2].Kind, wkImage);
    QCOMPARE(layers[2].ImageFile, dir.filePath(QStringLiteral("logo.png")));
    QCOMPARE(layers[2].Align, waNS);

    QCOMPARE(layers[3].Kind, wkTiledText);
    QVERIFY(layers[3].Tiled);
    // The default text counts within its own kind: this is the fourth layer but the first tiled
    // text, hence "Tiled Text 1".
    QCOMPARE(layers[3].Text, QStringLiteral("Tiled Text 1"));
    QCOMPARE(layers[3].Repeat, 0);
    // A preset given as an object starts from a default TTxtPreset, not from the first built-in
    // one, so keys that are missing take the default values.
    TTxtPreset expected;
    // Colour numbers hold red in the lowest byte, so "#102030" with red 0x10, green 0x20 and blue
    // 0x30 becomes 0x302010. In the same way the plain number 255 means red.
    expected.FontColor = 0x302010;
    expected.BackColor = 255;
    expected.FontBold = true;
    expected.Align = waTR;
    expected.OffsX = 7;
    QCOMPARE(layers[3].Preset, expected);

    QCOMPARE(layers[4].Kind, wkTiledImage);
    QVERIFY(layers[4].ImageFile.isEmpty());
    // A file without basis or margin sizes and places layers as it always did.
    for (const TWTMInfo &layer : layers)
        QVERIFY(layer.Basis == wbArea && layer.Margin == -1);
    // Values that were not set are left out when the set is written, so reading an older set and
    // saving it does not add keys to it.
    QVERIFY(!LayerSetToJson(layers, file).contains("basis"));
    QVERIFY(!LayerSetToJson(layers, file).contains("margin"));
}

void TestWatermark::layerSetErrorsNameTheLayer_data()
{
    QTest::addColumn<QByteArray>("layer");
    QTest::addColumn<QString>("message");
    // The messages are fragments to look for, not full texts. Where a row includes the kind in
    // brackets, it also checks that the layer is named by number and kind.
    QTest::newRow("unknown key") << QByteArray(R"({"kind": "text", "colour": 1})") << "layer 2 (text): unknown key \"colour\"";
    QTest::newRow("key of another kind") << QByteArray(R"({"kind": "image", "text": "x"})") << "layer 2 (image): \"text\" does not apply";
    // With no kind known, the message can give only the layer's number.
    QTest::newRow("missing kind") << QByteArray(R"({"size": 50})") << "layer 2: \"kind\" is missing";
    QTest::newRow("bad kind") << QByteArray(R"({"kind": "logo"})") << "layer 2 (logo): \"kind\" must be";
    QTest::newRow("size too small") << QByteArray(R"({"kind": "text", "size": 9})") << "\"size\" must be a whole number from 10 to 200";
    QTest::newRow("size not whole") << QByteArray(R"({"kind": "text", "size": 50.5})") << "\"size\" must be";
    // The opacity of a layer ends at 254, whereas the opacities inside a preset go up to 255, as
    // the row with 256 shows.
    QTest::newRow("opacity 255") << QByteArray(R"({"kind": "image", "opacity": 255})") << "\"opacity\" must be a whole number from 0 to 254";
    QTest::newRow("repeat as text") << QByteArray(R"({"kind": "tiled-text", "repeat": "50"})") << "\"repeat\" must be";
    QTest::newRow("align") << QByteArray(R"({"kind": "text", "align": "XX"})") << "\"align\" must be one of";
    QTest::newRow("visible") << QByteArray(R"({"kind": "text", "visible": "yes"})") << "\"visible\" must be true or false";
    QTest::newRow("missing picture") << QByteArray(R"({"kind": "tiled-image", "image": "nowhere.png"})") << "layer 2 (tiled-image): picture";
    QTest::newRow("unknown preset") << QByteArray(R"({"kind": "text", "preset": "Pink text"})") << "no built-in preset is named \"Pink text\"";
    QTest::newRow("unknown preset key") << QByteArray(R"({"kind": "text", "preset": {"FontSise": 12}})") << "unknown preset key \"FontSise\"";
    QTest::newRow("preset opacity") << QByteArray(R"({"kind": "text", "preset": {"BackOpacity": 256}})") << "preset \"BackOpacity\" must be from 0 to 255";
    QTest::newRow("preset colour") << QByteArray(R"({"kind": "text", "preset": {"FontColor": "#12345"}})") << "preset \"FontColor\" must be a colour as \"#RRGGBB\" or a colour number";
    QTest::newRow("preset colour list") << QByteArray(R"({"kind": "text", "preset": {"BackColor": [0, 0, 255]}})") << "preset \"BackColor\" must be a colour as \"#RRGGBB\" or a colour number";
    QTest::newRow("preset name type") << QByteArray(R"({"kind": "text", "preset": {"FontName": 5}})") << "preset \"FontName\" has a value of the wrong kind";
    QTest::newRow("angle") << QByteArray(R"({"kind": "image", "angle": 181})") << "\"angle\" must be a whole number from -180 to 180";
    QTest::newRow("outline width") << QByteArray(R"({"kind": "text", "preset": {"OutlineWidth": 100}})") << "preset \"OutlineWidth\" must be from 0 to 99";
    QTest::newRow("shadow colour") << QByteArray(R"({"kind": "text", "preset": {"ShadowColor": "black"}})") << "preset \"ShadowColor\" must be a colour";
    QTest::newRow("basis") << QByteArray(R"({"kind": "text", "basis": "height"})") << "\"basis\" must be \"area\", \"short-edge\" or \"width\"";
    QTest::newRow("margin too large") << QByteArray(R"({"kind": "image", "margin": 26})") << "\"margin\" must be a whole number from 0 to 25";
    QTest::newRow("margin of a pattern") << QByteArray(R"({"kind": "tiled-text", "margin": 5})") << "\"margin\" does not apply to a tiled-text layer";
    QTest::newRow("layer not an object") << QByteArray(R"("text")") << "layer 2: must be an object";
    // The rest of the set is read as a whole: the rights beside the layers.
    QTest::newRow("rights not an object") << QByteArray(R"({"kind": "text"}], "rights": ["x")")
                                          << "rights must be an object";
}

void TestWatermark::layerSetErrorsNameTheLayer()
{
    QFETCH(QByteArray, layer);
    QFETCH(QString, message);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("set.json"));
    // The row's text is spliced in as raw JSON behind a valid text layer, which is why the errors
    // speak of layer 2. The row about rights uses this to close the layers' array itself and open
    // one under "rights", which the "]}" added here then closes.
    const QByteArray json = R"({"layers": [{"kind": "text"}, )" + layer + "]}";
    QList<TWTMInfo> layers;
    QString error;
    QVERIFY(!ParseLayerSet(json, file, layers, error));
    // The message starts with the path of the set, so that someone who passes several files can
    // tell which one is meant.
    QVERIFY2(error.startsWith(file + QStringLiteral(": ")), qPrintable(error));
    QVERIFY2(error.contains(message), qPrintable(error));
    // The first layer is valid, yet nothing is returned: a set is taken whole or not at all.
    QVERIFY(layers.isEmpty());
}

void TestWatermark::layerSetWarnsOfFontsNotInstalled()
{
    const QByteArray json = R"({"layers": [
        {"kind": "text", "preset": {"FontName": "Tahoma"}},
        {"kind": "tiled-text", "preset": {"FontName": "Qzx Nowhere Sans"}},
        {"kind": "image"}]})";
    QList<TWTMInfo> layers;
    QString error;
    QVERIFY2(ParseLayerSet(json, QStringLiteral("set.json"), layers, error), qPrintable(error));
    // The picture layer has no font to check, and Tahoma is accepted, so one warning remains. The
    // number in it is the layer's place in the whole set, 2, and not a count of the warnings.
    const QStringList warnings = LayerSetFontWarnings(layers, QStringLiteral("set.json"));
    QCOMPARE(warnings.size(), 1);
    // The message is checked from both ends because the face named in between depends on the fonts
    // installed on the machine.
    QVERIFY2(warnings.first().startsWith(QLatin1String("set.json: layer 2 (tiled-text): the font \"Qzx Nowhere Sans\" "
                                                       "is not installed; \"")),
             qPrintable(warnings.first()));
    QVERIFY2(warnings.first().endsWith(QLatin1String("\" is used instead")), qPrintable(warnings.first()));
}

void TestWatermark::layerSetRoundTrip()
{
    QTemporaryDir dir;
    QDir(dir.path()).mkpath(QStringLiteral("art"));
    const QString logo = dir.filePath(QStringLiteral("art/logo.png"));
    QImage(10, 10, QImage::Format_ARGB32).save(logo);
    QList<TWTMInfo> layers = {TWTMInfo::New(wkText, QStringLiteral("Text 1"), BuiltInTextPresets()),
                              TWTMInfo::New(wkTiledImage, QStringLiteral("Tiled Image 1"), BuiltInTextPresets())};
    layers[0].Text = QStringLiteral("\"Quoted\" © text");
    layers[0].Preset = BuiltInTextPresets().at(7);
    layers[0].Preset.FontItalic = true;
    layers[0].Preset.BackRoundness = 12;
    layers[0].Preset.ShadowOpacity = 180;
    layers[0].Preset.ShadowColor = 0x123456;
    layers[0].Preset.OutlineWidth = 2;
    layers[0].Angle = -30;
    layers[0].SetAlign(waTC);
    layers[0].Visible = false;
    layers[0].Basis = wbShortEdge;
    // 0 differs from the unset -1 and has to be written out. If it were dropped like an unset
    // margin, the layer would come back with the default margin.
    layers[0].Margin = 0;
    layers[1].Basis = wbWidth;
    layers[1].ImageFile = logo;
    layers[1].Repeat = 100;
    layers[1].Size = 10;
    layers[1].Opacity = 254;

    TRights rights;
    rights.fields.creator = QStringLiteral("Zoë Studio");
    rights.fields.contactEmail = QStringLiteral("z@example.org");
    rights.privacy.removeLocation = true;

    const QString file = dir.filePath(QStringLiteral("set.json"));
    QString error;
    QVERIFY2(WriteLayerSet(file, layers, error, rights), qPrintable(error));
    // The picture's path is stored relative to the set's folder, so the folder can be moved as a
    // whole. Reading gives the full path again, as the comparison of ImageFile below requires.
    QVERIFY(FileBytes(file).contains("\"art/logo.png\""));
    QList<TWTMInfo> read;
    std::optional<TRights> readRights;
    QVERIFY2(ReadLayerSet(file, read, error, &readRights), qPrintable(error));
    QCOMPARE(readRights, std::optional<TRights>(rights));
    // Written again, this time without rights. readRights still holds the earlier value, so
    // finding it empty after the next read shows that reading clears it.
    QVERIFY2(WriteLayerSet(file, layers, error), qPrintable(error));
    QVERIFY2(ReadLayerSet(file, read, error, &readRights), qPrintable(error));
    QVERIFY(!readRights);
    QVERIFY(!ParseLayerSet(R"({"layers": [], "rights": {"creator": 5}})", file, read, error, &readRights));
    QVERIFY2(error.endsWith(QLatin1String("rights: \"creator\" must be a text.")), qPrintable(error));
    // The parse above was meant to fail, and a failed parse gives no layers, so the file is read
    // once more before the layers are compared. It also covers a call that does not ask for the
    // rights.
    QVERIFY2(ReadLayerSet(file, read, error), qPrintable(error));
    QCOMPARE(read.size(), 2);
    for (int i = 0; i < 2; ++i) {
        QCOMPARE(read[i].Kind, layers[i].Kind);
        QCOMPARE(read[i].Text, layers[i].Text);
        QCOMPARE(read[i].ImageFile, layers[i].ImageFile);
        QCOMPARE(read[i].Preset, layers[i].Preset);
        QCOMPARE(read[i].Basis, layers[i].Basis);
        QCOMPARE(read[i].Margin, layers[i].Margin);
        // Visible is turned into an int along with the numbers, so that one list comparison covers
        // the six remaining values of each layer.
        QCOMPARE(QList<int>({read[i].Size, read[i].Opacity, read[i].Repeat, read[i].Align, read[i].Visible, read[i].Angle}),
                 QList<int>({layers[i].Size, layers[i].Opacity, layers[i].Repeat, layers[i].Align, layers[i].Visible,
                             layers[i].Angle}));
    }
}

void TestWatermark::hiddenLayersOfASetDrawNothing()
{
    QTemporaryDir dir;
    QVERIFY(Picture(50, 50, qRgb(255, 0, 0)).save(dir.filePath(QStringLiteral("red.png"))));
    const QString file = dir.filePath(QStringLiteral("set.json"));
    QList<TWTMInfo> layers;
    QString error;
    QVERIFY(ParseLayerSet(R"({"layers": [
        {"kind": "image", "image": "red.png", "visible": false, "opacity": 254},
        {"kind": "tiled-image", "image": "red.png", "visible": false},
        {"kind": "text", "visible": false}]})",
                          file, layers, error));
    TWTMEngine engine;
    engine.SetPhoto(Photo(400, 300, qRgb(0, 0, 0)), -1);
    // Parsing leaves the layers without objects. This call makes them in the engine and loads the
    // pictures, so it has to come before any refresh.
    QVERIFY2(AttachLayerSet(engine, layers, file, error), qPrintable(error));
    // The refresh takes pointers to the entries of `layers`. The list must not grow or shrink from
    // here on, since that could move its entries and leave these pointers dangling.
    QList<TWTMInfo *> order;
    for (TWTMInfo &layer : layers)
        order.append(&layer);
    engine.RefreshAllLayers(order);
    engine.BurnLayers();
    // The picture is red at opacity 254 and the photo black, so even a single burned pixel of it
    // would show.
    QCOMPARE(engine.Photo(), Photo(400, 300, qRgb(0, 0, 0)));
}

void TestWatermark::unreadablePictureNamesTheLayer()
{
    QTemporaryDir dir;
    WriteFile(dir.filePath(QStringLiteral("logo.png")), "this is no picture");
    const QString file = dir.filePath(QStringLiteral("set.json"));
    QList<TWTMInfo> layers;
    QString error;
    // Succeeds although logo.png holds plain text: parsing only looks for the file. The damage
    // comes to light when the picture is decoded.
    QVERIFY(ParseLayerSet(R"({"layers": [{"kind": "text"}, {"kind": "image", "image": "logo.png"}]})", file,
                          layers, error));
    TWTMEngine engine;
    // The message has to give the layer's number, its kind and the file name, because a set may
    // use several pictures.
    QVERIFY(!AttachLayerSet(engine, layers, file, error));
    QVERIFY2(error.contains(QStringLiteral("layer 2 (image)")) && error.contains(QStringLiteral("logo.png")),
             qPrintable(error));
}

namespace {

// An exit code of -1 stands for a run without a regular end: a program that did not start, crashed
// or took too long. It cannot be confused with the 0, 1 and 2 that the tests expect.
struct TCliRun
{
    int ExitCode = -1;
    QString Out, Err;
};

TCliRun RunCli(const QStringList &arguments)
{
    QProcess process;
    // The program is taken from the build folder that the build system passes in as a macro, so
    // the tests run the one just built and not an installed one.
    process.start(QStringLiteral(OMBRELLE_BINARY_DIR "/src/ombrelle-cli"), arguments);
    TCliRun run;
    // Waits up to two minutes. The result is also false when the program could not be started, and
    // then the -1 and the empty texts set in TCliRun are returned.
    if (!process.waitForFinished(120000))
        return run;
    run.ExitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.Out = QString::fromUtf8(process.readAllStandardOutput());
    run.Err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

} // namespace

void TestWatermark::cliWatermarksEachPhoto()
{
    QTemporaryDir dir;
    const QString jpeg = dir.filePath(QStringLiteral("first.jpg"));
    const QString png = dir.filePath(QStringLiteral("second.png"));
    QVERIFY(Photo(1200, 900, qRgb(0, 0, 0)).save(jpeg, "JPEG", 88));
    QVERIFY(Photo(600, 450, qRgb(0, 0, 0)).save(png));
    QDir(dir.path()).mkpath(QStringLiteral("art"));
    QVERIFY(Picture(100, 100, qRgb(255, 0, 0)).save(dir.filePath(QStringLiteral("art/red.png"))));
    const QString layers = dir.filePath(QStringLiteral("layers.json"));
    // The picture is listed after the pattern and so covers it, which is why the square can be
    // tested for plain red. Its name is relative to the folder of layers.json, not to the folder
    // the program runs in.
    WriteFile(layers, R"({"layers": [
        {"kind": "tiled-text", "text": "PROOF", "size": 20},
        {"kind": "image", "image": "art/red.png", "size": 100, "opacity": 254, "align": "TL"},
        {"kind": "text", "text": "Studio", "align": "BR", "preset": "White text"}
    ]})");
    const QByteArray jpegBytes = FileBytes(jpeg);
    const QString out = dir.filePath(QStringLiteral("out"));

    const TCliRun run = RunCli({QStringLiteral("watermark"), QStringLiteral("--layers"), layers,
                                QStringLiteral("--out"), out, jpeg, png});
    QVERIFY2(run.ExitCode == 0, qPrintable(run.Err));
    const QString first = QDir(out).filePath(QStringLiteral("first.jpg"));
    const QString second = QDir(out).filePath(QStringLiteral("second.jpg"));
    // The program's output is compared line by line, so the counter, the arrow and the closing
    // summary are fixed text. SkipEmptyParts drops the empty piece after the last line break.
    QCOMPARE(run.Out.split(u'\n', Qt::SkipEmptyParts),
             (QStringList{QStringLiteral("[1/2] %1 → %2").arg(jpeg, first), QStringLiteral("[2/2] %1 → %2").arg(png, second),
                          QStringLiteral("2 written, 0 failed, 0 skipped")}));
    QCOMPARE(FileBytes(jpeg), jpegBytes);
    // Each photo is treated on its own: the JPEG keeps its 88, while the PNG has no quality to
    // keep and gets 75.
    QCOMPARE(Imaging::estimateJpegQuality(first).quality, 88);
    QCOMPARE(Imaging::estimateJpegQuality(second).quality, 75);
    // The red square sits 1 % in from the top left corner of each photo.
    const QImage a = Imaging::loadImage(first).image;
    const QImage b = Imaging::loadImage(second).image;
    QCOMPARE(b.size(), QSize(600, 450));
    const auto isRed = [](QRgb p) { return qRed(p) > 240 && qGreen(p) < 20; };
    const auto isGrey = [](QRgb p) { return qAbs(qRed(p) - qGreen(p)) < 12; };
    // The margins are 12 and 9 pixels on the first photo, so (4, 30) and (30, 3) lie outside the
    // square. (400, 400) lies inside only if the sides are at least 392, and 16 % of 1200 x 900
    // gives about 415. Outside only a neutral colour is asked for, as letters of the grey pattern
    // may lie there.
    QVERIFY(isRed(a.pixel(30, 30)) && isRed(a.pixel(400, 400)) && isGrey(a.pixel(4, 30)) && isGrey(a.pixel(30, 3)));
    // The same places on a photo half the size: the margins are 6 and 4, so (2, 20) and (20, 1)
    // must be free of red, and the square still reaches (200, 200).
    QVERIFY(isRed(b.pixel(20, 20)) && isRed(b.pixel(200, 200)) && isGrey(b.pixel(2, 20)) && isGrey(b.pixel(20, 1)));
}

void TestWatermark::cliMarkLooksTheSameOnLandscapeAndPortrait()
{
    // A proof mark sized and placed by the short edge takes the same share
    // of it on the photo turned, where sizing by area would not.
    QTemporaryDir dir;
    const QString landscape = dir.filePath(QStringLiteral("landscape.jpg"));
    const QString portrait = dir.filePath(QStringLiteral("portrait.jpg"));
    QVERIFY(Photo(1200, 800, qRgb(0, 0, 0)).save(landscape, "JPEG", 90));
    QVERIFY(Photo(800, 1200, qRgb(0, 0, 0)).save(portrait, "JPEG", 90));
    QVERIFY(Picture(200, 100, qRgb(255, 0, 0)).save(dir.filePath(QStringLiteral("red.png"))));
    const QString layers = dir.filePath(QStringLiteral("layers.json"));
    WriteFile(layers, R"({"layers": [{"kind": "image", "image": "red.png", "size": 30, "basis": "short-edge",
                                      "margin": 5, "opacity": 254, "align": "BR"}]})");
    const QString out = dir.filePath(QStringLiteral("out"));
    const TCliRun run = RunCli({QStringLiteral("watermark"), QStringLiteral("--layers"), layers,
                                QStringLiteral("--out"), out, landscape, portrait});
    QVERIFY2(run.ExitCode == 0, qPrintable(run.Err));
    for (const QString &name : {QStringLiteral("landscape.jpg"), QStringLiteral("portrait.jpg")}) {
        const QImage result = Imaging::loadImage(QDir(out).filePath(name)).image;
        QRect red;
        // Collects the bounds of everything nearer to red than to black. The threshold of 128
        // keeps the slight colour noise of JPEG around the square from widening them.
        for (int y = 0; y < result.height(); ++y)
            for (int x = 0; x < result.width(); ++x)
                if (qRed(result.pixel(x, y)) > 128)
                    red |= QRect(x, y, 1, 1);
        // 30 % of the 800-pixel short edge, 5 % of it from the right and bottom.
        QVERIFY2(qAbs(red.width() - 240) <= 1 && qAbs(red.height() - 120) <= 1, qPrintable(name));
        // right() is the last red column, so this difference counts the columns left free beside
        // the mark: 5 % of 800 = 40. One pixel of slack is left for truncation and the blurred
        // edge.
        QVERIFY2(qAbs(result.width() - 1 - red.right() - 40) <= 1, qPrintable(name));
        QVERIFY2(qAbs(result.height() - 1 - red.bottom() - 40) <= 1, qPrintable(name));
    }
}

void TestWatermark::cliRefusesBadLayersBeforeWritingAnything()
{
    QTemporaryDir dir;
    const QString jpeg = dir.filePath(QStringLiteral("photo.jpg"));
    QVERIFY(Photo(200, 100).save(jpeg, "JPEG"));
    const QString layers = dir.filePath(QStringLiteral("layers.json"));
    // The first layer is fine and the second names a picture that does not exist. One bad layer
    // has to stop the whole run before the first photo is touched.
    WriteFile(layers, R"({"layers": [{"kind": "text"}, {"kind": "image", "image": "gone.png"}]})");
    const QString out = dir.filePath(QStringLiteral("out"));
    const TCliRun run = RunCli({QStringLiteral("watermark"), QStringLiteral("--layers"), layers,
                                QStringLiteral("--out"), out, jpeg});
    QCOMPARE(run.ExitCode, 1);
    QVERIFY2(run.Err.contains(QStringLiteral("layer 2 (image): picture")), qPrintable(run.Err));
    QVERIFY(run.Err.contains(QStringLiteral("gone.png")));
    // Holds both when the output folder was not created and when it was created and left empty.
    QVERIFY(QDir(out).isEmpty());

    // Without --layers the call itself is wrong, which gives 2; a set that is read and found bad
    // gives 1. Scripts can tell the two apart by this code.
    const TCliRun missing = RunCli({QStringLiteral("watermark"), QStringLiteral("--out"), out, jpeg});
    QCOMPARE(missing.ExitCode, 2);
    QVERIFY(missing.Err.contains(QStringLiteral("--layers")));
}

void TestWatermark::cliDocumentsTheLayerFormat()
{
    const TCliRun run = RunCli({QStringLiteral("watermark"), QStringLiteral("--help")});
    QCOMPARE(run.ExitCode, 0);
    // The strings stand for what a user needs to write a set by hand: keys, kinds, a preset name,
    // a field with a format and one of the effect keys. The help has to grow along with the
    // format.
    for (const char *needle : {"--layers FILE.json", "\"kind\"", "tiled-image", "\"repeat\"", "BackOpacity",
                               "White text on black line, 40% opacity", "\"angle\"", "{date:FORMAT}",
                               "OutlineWidth"})
        QVERIFY2(run.Out.contains(QLatin1String(needle)), needle);
}

void TestWatermark::cliNeverWritesOverAnInput()
{
    QTemporaryDir dir;
    const QString jpeg = dir.filePath(QStringLiteral("photo.jpg"));
    QVERIFY(Photo(200, 100).save(jpeg, "JPEG"));
    const QByteArray before = FileBytes(jpeg);
    const QString layers = dir.filePath(QStringLiteral("layers.json"));
    WriteFile(layers, R"({"layers": [{"kind": "text"}]})");
    // The output folder is the photo's own folder and the photo already ends in .jpg, so the
    // result would get the very path of the input.
    const TCliRun run = RunCli({QStringLiteral("watermark"), QStringLiteral("--layers"), layers,
                                QStringLiteral("--out"), dir.path(), jpeg});
    QCOMPARE(run.ExitCode, 1);
    QVERIFY2(run.Err.contains(QStringLiteral("photo.jpg")), qPrintable(run.Err));
    // An error code alone would not be enough: the program might have reported the clash after
    // writing. The bytes show that the photo is untouched.
    QCOMPARE(FileBytes(jpeg), before);
}

// tests/data/fields/exif.jpg carries a known EXIF (a NIKON D750 photo of
// 2021-07-04 18:30:15 at 50 mm, f/2.8, 1/250 s, ISO 400); noexif.jpg has
// none, so its date is the file's.
void TestWatermark::textFieldsOfAPhoto_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("filled");
    QTest::addColumn<QStringList>("unknown");
    QTest::addColumn<QStringList>("rights"); // creator and copyright to be written into results
    const QString exif = QStringLiteral("exif.jpg"), none = QStringLiteral("noexif.jpg");
    const auto row = [](const char *name, const QString &file, const char *text, const char *filled,
                        const QStringList &unknown = {}, const QStringList &rights = {}) {
        QTest::newRow(name) << file << QString::fromUtf8(text) << QString::fromUtf8(filled) << unknown << rights;
    };
    row("file name", exif, "{filename}", "exif");
    row("date", exif, "{date}", "2021-07-04");
    row("date format", exif, "{date:d MMMM yyyy, HH:mm}", "4 July 2021, 18:30");
    row("year", exif, "© {year} {artist}", "© 2021 Anna Weber");
    row("camera without the make twice", exif, "{camera}", "NIKON D750");
    row("lens", exif, "{lens}", "24.0-120.0 mm f/4.0");
    row("exposure line", exif, "{focal} {aperture} {exposure} {iso}", "50 mm f/2.8 1/250 s ISO 400");
    row("copyright", exif, "{copyright}", "(c) 2021 Anna Weber");
    row("size", exif, "{width}x{height}", "40x30");
    // Doubled braces stand for single ones and do not open a field: "{{year}}" gives "{year}" and
    // not the year.
    row("literal braces", exif, "{{year}} }} {{", "{year} } {");
    // Three cases in one text: an unknown field stays as typed and is reported, a date with an
    // empty format gives nothing, and a brace that is never closed is plain text and is not
    // reported.
    row("unknown kept", exif, "{place} {date:} {year", "{place}  {year", {QStringLiteral("place")});
    row("unknown twice reported once", exif, "{x}{y}{x}", "{x}{y}{x}", {QStringLiteral("x"), QStringLiteral("y")});
    // A known field without a value becomes empty and is not reported. Only names that do not
    // exist count as unknown.
    row("no exif: values empty", none, "[{camera}|{lens}|{iso}|{artist}]", "[|||]");
    row("no exif: file date", none, "{date:yyyy-MM-dd HH:mm}", "2019-03-02 10:20");
    row("no exif: name and size", none, "{filename} {width}", "noexif 40");
    row("creator is the artist without rights", exif, "{creator}", "Anna Weber");
    // The rights set for the batch will be written into the results, so the fields show those and
    // not what the photo carries.
    row("rights go over the photo's", exif, "{creator} {copyright}", "Zoë Studio © Zoë", {},
        {QStringLiteral("Zoë Studio"), QStringLiteral("© Zoë")});
    row("rights without copyright keep the photo's", exif, "{copyright}", "(c) 2021 Anna Weber", {},
        {QStringLiteral("Zoë Studio"), QString()});
    row("no exif: creator from rights", none, "[{creator}|{copyright}]", "[Zoë|]", {},
        {QStringLiteral("Zoë"), QString()});
}

void TestWatermark::textFieldsOfAPhoto()
{
    QFETCH(QString, file);
    QFETCH(QString, text);
    QFETCH(QString, filled);
    QFETCH(QStringList, unknown);
    QFETCH(QStringList, rights);
    QTemporaryDir dir;
    const QString path = dir.filePath(file);
    // Works on a copy in a temporary folder, because the file's date is changed next and the test
    // data must stay as it is.
    QVERIFY(QFile::copy(QStringLiteral(OMBRELLE_TEST_DATA "/fields/") + file, path));
    QFile stamped(path);
    QVERIFY(stamped.open(QIODevice::ReadWrite));
    // The date and time are local, as is the text expected from {date}, so the row does not depend
    // on the time zone. The file must be open while its time is set.
    QVERIFY(stamped.setFileTime(QDateTime(QDate(2019, 3, 2), QTime(10, 20)), QFileDevice::FileModificationTime));
    stamped.close();

    TBatch batch;
    // value() gives an empty string where the list is too short, so rows without rights leave both
    // fields unset.
    batch.Rights.fields.creator = rights.value(0);
    batch.Rights.fields.copyright = rights.value(1);
    TWTMEngine engine(&batch);
    // The ID ties the photo to the file that the EXIF values, the name and the date are read from.
    // No pixels are needed, because the test asks only for the filled text.
    engine.SetPhotoSize(QSize(40, 30), batch.AddFile(path)->ID);
    TWTMInfo layer = AddLayer(engine, wkText);
    layer.Text = text;
    QCOMPARE(engine.ShownText(layer), filled);
    QCOMPARE(UnknownTextFields(text), unknown);
}

// The layer keeps its fields as typed; each photo shows its own values, and
// the text Apply burns in is the text the preview shows.
void TestWatermark::textFieldsAreFilledPerPhotoInPreviewAndApply()
{
    TApplyFixture f;
    const QString exif = f.Dir.filePath(QStringLiteral("exif.jpg"));
    const QString plain = f.Dir.filePath(QStringLiteral("plain.jpg"));
    QVERIFY(QFile::copy(QStringLiteral(OMBRELLE_TEST_DATA "/fields/exif.jpg"), exif));
    QVERIFY(QFile::copy(QStringLiteral(OMBRELLE_TEST_DATA "/fields/noexif.jpg"), plain));
    TWTMInfo layer = AddLayer(f.Engine, wkText);
    layer.Text = QStringLiteral("{camera} {filename}");
    const QList<TWTMInfo *> layers = {&layer};
    const int exifId = f.Batch.AddFile(exif)->ID;
    const int plainId = f.Batch.AddFile(plain)->ID;

    // The text cannot be read back from a bitmap, so its width serves as proof: the same layer is
    // measured with the fields already filled in. `shown` is a copy, which leaves the layer's own
    // text alone.
    const auto expectedWidth = [&](const QString &text) {
        TWTMInfo shown = layer;
        shown.Text = text;
        return TWTMEngine::TextBitmapSize(shown, 1.0).width();
    };
    QVERIFY(PreviewBatchPhoto(f.Engine, exifId, layers).ok());
    QCOMPARE(MainBitmap(f.Engine, layer).width(), expectedWidth(QStringLiteral("NIKON D750 exif")));
    QVERIFY(PreviewBatchPhoto(f.Engine, plainId, layers).ok());
    // This photo has no camera, so the field becomes empty but the space after it stays. The
    // changed width shows that the text is filled in again for each photo.
    QCOMPARE(MainBitmap(f.Engine, layer).width(), expectedWidth(QStringLiteral(" plain")));
    // Filling the fields works on the text shown and not on the layer. If the layer's text were
    // replaced, each later photo would get the values of the first.
    QCOMPARE(layer.Text, QStringLiteral("{camera} {filename}"));

    // Apply, whole (as the preview burns) or streamed, fills in the
    // photo's own values and writes the same file (at a quality given, so
    // that the streamed one re-encodes every block too).
    const int again = f.Batch.AddFile(exif)->ID;
    // Taken from the photo itself, so the result has the quality Apply would have picked. Passing
    // it as a number is what keeps the streamed way from copying blocks.
    const int quality = Imaging::qualityToKeep(exif, "jpeg");
    QVERIFY(ApplyLayersToPhoto(f.Engine, exifId, layers, quality).ok());
    QCOMPARE(MainBitmap(f.Engine, layer).width(), expectedWidth(QStringLiteral("NIKON D750 exif")));
    QVERIFY(ApplyLayersToPhotoFile(f.Engine, again, layers, quality).ok());
    QCOMPARE(MainBitmap(f.Engine, layer).width(), expectedWidth(QStringLiteral("NIKON D750 exif")));
    QCOMPARE(FileBytes(f.Batch.GetItem(again)->CurFile), FileBytes(f.Batch.GetItem(exifId)->CurFile));
}

void TestWatermark::cliFillsFieldsAndReportsUnknownOnce()
{
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("out"));
    const QString layers = dir.filePath(QStringLiteral("layers.json"));
    // The unknown field occurs in two layers and the run has two photos. Without care the same
    // warning would come up to four times.
    WriteFile(layers, R"({"layers": [{"kind": "text", "text": "{year} {nope}", "align": "TL"},
                                     {"kind": "tiled-text", "text": "{nope} {iso}"}]})");
    const TCliRun run = RunCli({QStringLiteral("watermark"), QStringLiteral("--layers"), layers, QStringLiteral("--out"),
                                out, QStringLiteral(OMBRELLE_TEST_DATA "/fields/exif.jpg"),
                                QStringLiteral(OMBRELLE_TEST_DATA "/fields/noexif.jpg")});
    // An unknown field is a warning only: the run ends with 0 and both photos are written, with
    // the field left in as typed.
    QVERIFY2(run.ExitCode == 0, qPrintable(run.Err));
    QCOMPARE(run.Err.count(QStringLiteral("{nope}")), 1);
    QVERIFY2(run.Err.contains(QStringLiteral("layer 1 (text): unknown field \"{nope}\"")), qPrintable(run.Err));
    QVERIFY(QFileInfo::exists(QDir(out).filePath(QStringLiteral("exif.jpg"))));
    QVERIFY(QFileInfo::exists(QDir(out).filePath(QStringLiteral("noexif.jpg"))));
}

// A 3 x 2 bitmap of distinct pixels, turned a quarter counter-clockwise,
// lands on a 2 x 3 box with its top right pixel at the top left.
void TestWatermark::quarterTurnIsExactAndCounterClockwise()
{
    QImage picture(3, 2, QImage::Format_ARGB32);
    // Red is 40 * x + 100 * y, which gives 0, 40, 80 in the first row and 100, 140, 180 in the
    // second. With six different values, a pixel that lands in the wrong place cannot go
    // unnoticed.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            picture.setPixel(x, y, qRgb(40 * x + 100 * y, 10, 20));
    OverlayModel model;
    // The test sets the object up by hand, without the engine, so the fields below are what the
    // drawing code itself needs.
    OverlayObject &object = *model.object(model.addObject(OverlayObject::Visible));
    object.bitmap = AlphaBitmap::fromImage(picture);
    object.angle = 90;
    // The size before the turn is kept apart from the rectangle, which holds the box around the
    // turned bitmap: 3 x 2 here against 2 x 3 there.
    object.turnedSize = QSize(3, 2);
    object.rect = QRect(QPoint(1, 1), turnedBoxSize(QSize(3, 2), 90));
    QCOMPARE(object.rect.size(), QSize(2, 3));
    // One pixel wider than the box on each side, so that drawing at (1, 1) does not meet the
    // photo's edge.
    QImage photo = Photo(4, 5, qRgb(0, 0, 0));
    model.burn(photo);
    // With y running downwards, QTransform::rotate() turns clockwise for positive angles, so -90
    // gives the counter-clockwise turn that angle = 90 means for an object.
    const QImage expected = picture.transformed(QTransform().rotate(-90));
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 2; ++x)
            QCOMPARE(qRed(photo.pixel(x + 1, y + 1)), qRed(expected.pixel(x, y)));
    QCOMPARE(qRed(photo.pixel(1, 1)), 80); // the picture's top right corner
}

void TestWatermark::turnedLayerBox_data()
{
    QTest::addColumn<int>("angle");
    QTest::addColumn<bool>("swapped");
    QTest::newRow("0") << 0 << false;
    QTest::newRow("90") << 90 << true;
    QTest::newRow("-90") << -90 << true;
    QTest::newRow("180") << 180 << false;
    QTest::newRow("-180") << -180 << false;
}

// A quarter turn swaps the sides of the layer's box; a half turn keeps them.
// Size, alignment and the covered area stay those of the unturned layer.
void TestWatermark::turnedLayerBox()
{
    QFETCH(int, angle);
    QFETCH(bool, swapped);
    TWTMEngine engine;
    engine.SetPhoto(Photo(1200, 900), -1);
    TWTMInfo flat = AddLayer(engine, wkText);
    TWTMInfo turned = AddLayer(engine, wkText);
    turned.Angle = angle;
    // Both layers get the same text and position and differ only in their angle, so the difference
    // in their boxes comes from the turn alone.
    for (TWTMInfo *layer : {&flat, &turned}) {
        layer->Text = QStringLiteral("Turned proof");
        layer->SetAlign(waMC);
        QVERIFY(engine.RefreshLayer(*layer));
    }
    // The text has to be clearly wider than high. For a nearly square box, swapped sides could not
    // be told from kept ones.
    QVERIFY(flat.Width > 2 * flat.Height);
    const QSize box(turned.Width, turned.Height);
    // The sides are compared exactly: quarter and half turns must not pick up an extra pixel
    // through the rounding of sine and cosine.
    QCOMPARE(box, swapped ? QSize(flat.Height, flat.Width) : QSize(flat.Width, flat.Height));
    // Centred either way.
    QVERIFY(std::abs((turned.Left + turned.Width / 2) - (flat.Left + flat.Width / 2)) <= 1);
    QVERIFY(std::abs((turned.Top + turned.Height / 2) - (flat.Top + flat.Height / 2)) <= 1);
}

// Alignment and margins act on the box of the turned layer: at 45 degrees in
// the bottom-right corner it ends exactly at the margins and its pixels
// reach them without ever leaving the photo.
void TestWatermark::turnedLayerInTheCornerTouchesTheMargins()
{
    const int W = 800, H = 600, margin = 10;
    TWTMEngine engine;
    engine.SetPhoto(Photo(W, H), -1);
    TWTMInfo layer = AddLayer(engine, wkText);
    layer.Text = QStringLiteral("PROOF");
    layer.Preset = PlainPreset(254, 254); // black text on an opaque white box
    // The box is made black like the letters, so the whole turned layer is one dark shape on the
    // white photo and its outline can be found by brightness alone.
    layer.Preset.BackColor = 0x000000;
    layer.Preset.OffsX = margin;
    layer.Preset.OffsY = margin;
    layer.Opacity = 254;
    layer.Angle = 45;
    layer.SetAlign(waBR);
    QVERIFY(engine.RefreshLayer(layer));
    // The margin is measured to the box around the turned layer: 800 - 10 = 790 and 600 - 10 =
    // 590. With the unturned rectangle in its place, the corners of the text box would stick out
    // past the margin.
    QCOMPARE(layer.Left + layer.Width, W - margin);
    QCOMPARE(layer.Top + layer.Height, H - margin);
    QVERIFY(layer.Left >= 0 && layer.Top >= 0);

    engine.BurnLayers();
    const QImage &photo = engine.Photo();
    QRect inked;
    // Collects the bounds of the dark pixels. Pixels on the smoothed slanting edges count once
    // they are more than half covered.
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            if (qGreen(photo.pixel(x, y)) < 128)
                inked |= QRect(x, y, 1, 1);
    QVERIFY(!inked.isEmpty());
    // The last dark column should be 800 - 10 - 1 = 789 and the last dark row 589. One pixel is
    // allowed because the tips of the diamond are thin and smoothed.
    QVERIFY2(std::abs(inked.right() - (W - margin - 1)) <= 1, qPrintable(QString::number(inked.right())));
    QVERIFY2(std::abs(inked.bottom() - (H - margin - 1)) <= 1, qPrintable(QString::number(inked.bottom())));
    QVERIFY(inked.left() >= layer.Left && inked.top() >= layer.Top);
    // A turned box is a diamond: the box's top right corner stays clear.
    QCOMPARE(qGreen(photo.pixel(W - margin - 3, layer.Top + 2)), 255);
}

// The preview burns the whole photo; Apply at a quality given streams it in
// bands. Turned, tiled and effect layers must cross the band seams unchanged.
void TestWatermark::turnedAndEffectLayersBurnAlikeWholeAndInBands()
{
    TApplyFixture f;
    QImage photo(900, 700, QImage::Format_RGB32);
    for (int y = 0; y < photo.height(); ++y)
        for (int x = 0; x < photo.width(); ++x)
            photo.setPixel(x, y, qRgb(x % 256, y % 256, 128));
    const QString source = f.Dir.filePath(QStringLiteral("photo.jpg"));
    QVERIFY(photo.save(source, nullptr, 90));

    TWTMInfo text = AddLayer(f.Engine, wkText);
    // The field is part of the check: both ways have to fill in the same year for the files to be
    // equal.
    text.Text = QStringLiteral("© {year} Outline");
    text.Angle = -35;
    text.Size = 80;
    // No box is drawn, so what shows is the letters with their outline and blurred shadow. These
    // reach beyond the glyphs themselves, and a band that forgot them would cut them off at its
    // seam.
    text.Preset = PlainPreset(254, 0);
    text.Preset.FontColor = 0xFFFFFF;
    text.Preset.OutlineWidth = 3;
    text.Preset.ShadowOpacity = 200;
    text.Preset.ShadowBlur = 5;
    text.SetAlign(waBL);
    TWTMInfo tiled = AddLayer(f.Engine, wkTiledText);
    tiled.Text = QStringLiteral("PROOF");
    tiled.Angle = 30;
    tiled.Repeat = 20;
    TWTMInfo stretched = AddLayer(f.Engine, wkText);
    stretched.Preset = BuiltInTextPresets().at(6);
    stretched.Angle = 10;
    // The pattern is at the bottom, the turned line above it and the text on top, so the layers
    // overlap and their order must be the same in each band.
    const QList<TWTMInfo *> layers = {&tiled, &stretched, &text};
    TBatchItem *whole = f.Batch.AddFile(source);
    TBatchItem *streamed = f.Batch.AddFile(source);

    QVERIFY(ApplyLayersToPhoto(f.Engine, whole->ID, layers, 90).ok());
    QVERIFY(ApplyLayersToPhotoFile(f.Engine, streamed->ID, layers, 90).ok());
    QCOMPARE(FileBytes(streamed->CurFile), FileBytes(whole->CurFile));
    // Two equal files could also mean that neither Apply drew anything; this rules out a plain
    // copy of the source.
    QVERIFY(FileBytes(whole->CurFile) != FileBytes(source));
}

void TestWatermark::textEffectsAtKnownPlaces_data()
{
    QTest::addColumn<int>("outline");
    QTest::addColumn<int>("offset");
    QTest::newRow("outline 2") << 2 << 0;
    QTest::newRow("outline 7") << 7 << 0;
    QTest::newRow("shadow 5") << 0 << 5;
    QTest::newRow("shadow 12") << 0 << 12;
}

// White letters without a box: along the middle row of an "I", the outline
// is a red ring of the asked width on both sides of the stem; a hard shadow
// is the stem again, offset right and down by the asked amount.
void TestWatermark::textEffectsAtKnownPlaces()
{
    QFETCH(int, outline);
    QFETCH(int, offset);
    TWTMInfo layer = TWTMInfo::New(wkText, QStringLiteral("I"), BuiltInTextPresets());
    layer.Preset = PlainPreset(255, 0);
    // A face whose "I" is a plain stem without serifs, so that the middle row crosses a single bar
    // and the left and right ends mean something.
    layer.Preset.FontName = QStringLiteral("DejaVu Sans");
    layer.Preset.FontSize = 72;
    layer.Preset.BackWidth = 0;
    layer.Preset.BackHeight = 0;
    layer.Preset.FontColor = 0xFFFFFF;
    layer.Preset.OutlineColor = 0x0000FF; // red
    layer.Preset.OutlineWidth = outline;
    layer.Preset.ShadowColor = 0xFF0000; // blue
    // One row tests either the outline or the shadow, not both: an offset of 0 switches the shadow
    // off by its opacity, and a width of 0 switches the outline off.
    layer.Preset.ShadowOpacity = offset > 0 ? 255 : 0;
    layer.Preset.ShadowOffset = offset;
    layer.Preset.ShadowBlur = 0;
    AlphaBitmap bitmap;
    QVERIFY(TWTMEngine::RenderTextBitmap(layer, bitmap));
    // Leaves out faint pixels on the outer rim, whose colour says little about where an effect
    // ends.
    const auto opaque = [&](int x, int y) { return bitmap.alpha.constScanLine(y)[x] > 160; };
    const auto colour = [&](int x, int y) { return bitmap.color.pixel(x, y); };
    // An edge pixel counts for the colour it is nearer to.
    const auto isWhite = [&](int x, int y) { return opaque(x, y) && qBlue(colour(x, y)) >= 128 && qRed(colour(x, y)) >= 128; };
    const auto isRed = [&](int x, int y) { return opaque(x, y) && qRed(colour(x, y)) > 200 && qBlue(colour(x, y)) < 128; };
    const auto isBlue = [&](int x, int y) { return opaque(x, y) && qBlue(colour(x, y)) > 200 && qRed(colour(x, y)) < 128; };

    // The stem on the middle row, and its middle column.
    const int y = bitmap.height() / 2;
    // Finds the first and last white column of the stem. The -1 marks that nothing was found yet,
    // and the check after the loop fails if it is still there.
    int left = -1, right = -1;
    for (int x = 0; x < bitmap.width(); ++x)
        if (isWhite(x, y)) {
            if (left < 0)
                left = x;
            right = x;
        }
    // The stem must not start at the bitmap's edge, so that there is room to look to its left, and
    // it must be at least 5 columns wide to be a real stem and not a smoothed line.
    QVERIFY(left > 0 && right - left >= 4);
    // Counts pixels that pass the test in a row, walking from x0 in steps of +1 or -1 until one
    // fails or the bitmap ends. Starting right beside the stem gives the thickness of the ring on
    // that side, and 0 if the ring does not touch the stem.
    const auto run = [&](int x0, int step, const std::function<bool(int, int)> &is, int yy) {
        int n = 0;
        for (int x = x0; x >= 0 && x < bitmap.width() && is(x, yy); x += step)
            ++n;
        return n;
    };
    if (outline > 0) {
        // Measured from the stem's left edge outwards. One pixel of difference is allowed, because
        // the pixel at a smoothed edge may count for either colour.
        QVERIFY2(std::abs(run(left - 1, -1, isRed, y) - outline) <= 1, qPrintable(QString::number(run(left - 1, -1, isRed, y))));
        QVERIFY(std::abs(run(right + 1, 1, isRed, y) - outline) <= 1);
        // Two pixels beyond the asked width there must be no red, so the outline cannot pass by
        // being too wide or by having a second ring.
        QVERIFY(!isRed(left - outline - 2, y) && !isRed(right + outline + 2, y));
    } else {
        // The shadow moves to the right and down, so on the left of the stem neither an outline
        // nor a shadow may show.
        QCOMPARE(run(left - 1, -1, isRed, y) + run(left - 1, -1, isBlue, y), 0);
        // The shadow is the letter moved: its visible edges are the
        // letter's right, top and bottom edges plus the offset.
        QRect white, blue;
        for (int yy = 0; yy < bitmap.height(); ++yy)
            for (int x = 0; x < bitmap.width(); ++x) {
                if (isWhite(x, yy))
                    white |= QRect(x, yy, 1, 1);
                if (isBlue(x, yy))
                    blue |= QRect(x, yy, 1, 1);
            }
        // Compares the lower right corners of the two bounds. The shadow's left edge cannot be
        // used, since part of it is hidden under the letter that is drawn over it.
        const QPoint moved = blue.bottomRight() - white.bottomRight();
        QVERIFY2(std::abs(moved.x() - offset) <= 1 && std::abs(moved.y() - offset) <= 1,
                 qPrintable(QStringLiteral("%1,%2").arg(moved.x()).arg(moved.y())));
        QVERIFY(std::abs(blue.top() - white.top() - offset) <= 1);
    }
}

// Effects switched off (opacity 0, width 0) draw exactly what a preset
// without them draws, whatever their other values.
void TestWatermark::effectsOffLeaveTheTextAsItWas()
{
    TWTMInfo plain = TWTMInfo::New(wkText, QStringLiteral("Plain & simple"), BuiltInTextPresets());
    // Copied from the plain layer, so the shadow opacity and the outline width stay as the preset
    // has them, and only colours, offset and blur are changed below.
    TWTMInfo off = plain;
    off.Preset.ShadowColor = 0x00FF00;
    off.Preset.ShadowOffset = 9;
    off.Preset.ShadowBlur = 9;
    off.Preset.OutlineColor = 0x00FF00;
    AlphaBitmap a, b;
    QVERIFY(TWTMEngine::RenderTextBitmap(plain, a));
    QVERIFY(TWTMEngine::RenderTextBitmap(off, b));
    // Both planes are compared, and with them the size: an effect that is switched off must not
    // add a border for itself to the bitmap either.
    QCOMPARE(b.color, a.color);
    QCOMPARE(b.alpha, a.alpha);
}

// A preset file written before the effect keys existed reads as it always
// did, with no effect; saving such a preset writes no effect key, and an
// effect once saved can be switched off again.
void TestWatermark::presetFileWithoutEffectKeysLoadsUnchanged()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("txtpresets.ini"));
    // The section heading is the preset's name and switches are stored as 0 or 1. Align=9 is waBR,
    // and a FontColor of 255 is red, because red is the lowest byte of a colour number.
    WriteFile(file, "[Old]\nText=Old one\nFontName=Tahoma\nFontSize=30\nFontColor=255\nFontBold=1\n"
                    "FontItalic=0\nFontUnderline=0\nFontOpacity=200\nBackWidthAuto=0\nBackWidth=10\n"
                    "BackWidthStretch=0\nBackHeightAuto=1\nBackHeight=6\nBackRoundness=4\nBackColor=0\n"
                    "BackOpacity=90\nAlign=9\nOffsX=5\nOffsY=7\n");
    QList<TTxtPreset> list;
    QVERIFY(LoadTextPresets(list, file));
    QCOMPARE(list.size(), 1);
    // Built up from a default preset, so the effect fields, which the file does not mention, are
    // expected at their defaults. The check below the comparison confirms that these mean no
    // shadow and no outline.
    TTxtPreset expected;
    expected.Name = QStringLiteral("Old");
    expected.Text = QStringLiteral("Old one");
    expected.FontSize = 30;
    expected.FontColor = 255;
    expected.FontBold = true;
    expected.FontOpacity = 200;
    expected.BackWidth = 10;
    expected.BackHeightAuto = true;
    expected.BackHeight = 6;
    expected.BackRoundness = 4;
    expected.BackColor = 0;
    expected.BackOpacity = 90;
    expected.Align = waBR;
    expected.OffsX = 5;
    expected.OffsY = 7;
    QCOMPARE(list.first(), expected);
    QVERIFY(!list.first().HasShadow() && !list.first().HasOutline());

    QVERIFY(SaveTextPreset(list.first(), file));
    IniDocument stored(file);
    QVERIFY(stored.load());
    // Compares the names of the keys and their order, so one stray effect key or a reordered write
    // would fail here.
    QCOMPARE(stored.keys(QStringLiteral("Old")), TxtPresetKeys());

    TTxtPreset shadowed = expected;
    shadowed.ShadowOpacity = 120;
    shadowed.OutlineWidth = 3;
    // The preset has the same name, so this replaces the section written before and does not add a
    // second one.
    QVERIFY(SaveTextPreset(shadowed, file));
    QList<TTxtPreset> again;
    QVERIFY(LoadTextPresets(again, file));
    QCOMPARE(again.first(), shadowed);
    // Saved over the version with effects, the plain preset has to undo them. If the effect keys
    // already in the file were simply left there, the next load would bring the shadow and outline
    // back.
    QVERIFY(SaveTextPreset(expected, file));
    // Emptied before the list is used again, so that first() can only be the preset just read.
    again.clear();
    QVERIFY(LoadTextPresets(again, file));
    QCOMPARE(again.first(), expected);
}

// Fonts and text drawing need a QGuiApplication, but no widgets. The moc file is included at the
// end because the Q_OBJECT class is declared in this source file and not in a header.
OMBRELLE_TEST_MAIN(TestWatermark, QGuiApplication)
#include "tst_watermark.moc"
