/*
 * Drives a real watermark page through its own controls and click handlers and checks the outcome
 * in three places: the layer list and tools, the rendered preview, and the photo files that Apply
 * writes. A fixture writes synthetic photos to a scratch folder, registers them with a batch and a
 * grid, and lends both to the page, which is then shown. Test slots share no fixture, so their
 * order does not matter. Picture checks compare the preview or a written file with the engine's
 * own burn onto a full-size photo. They are exact where no JPEG or scaling lies between the two,
 * and use a tolerance elsewhere. Apply may finish after its click returns, so tests run it through
 * the fixture, which waits for the finishing signal.
 */
#include <QApplication>
#include <QtTest>
#include <QCryptographicHash>
#include <QAbstractItemView>
#include <QFileDialog>
#include <QColorDialog>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QCheckBox>
#include <QSlider>
#include <QSpinBox>
#include <QProcess>
#include <QUndoStack>

#include "batch/batch.h"
#include "batch/omconfig.h"
#include "common/dialogscript.h"
#include "common/testfiles.h"
#include "common/testmain.h"
#include "controls/alignselector.h"
#include "controls/mylabel.h"
#include "batch/batchhistory.h"
#include "kit/batchundo.h"
#include "kit/frm_statbar.h"
#include "pages/watermark/frm_wtm.h"
#include "pages/watermark/textpresetdlg.h"
#include "pages/watermark/wtmlayerlist.h"
#include "platform/fonts/appfonts.h"
#include "platform/imaging/imagefile.h"
#include "platform/imaging/jpegquality.h"
#include "widgets/mview.h"
#include "widgets/pview.h"

namespace {

// A photo with detail, so that a shifted layer shows.
QImage Photo(int w, int h, int seed)
{
    // Red climbs by 3 per column and green by 2 per row, both wrapping at 256: with seed 0, column
    // 85 has red 255 and column 86 has red 2. Blue stays at 128 everywhere, so a pixel with blue
    // above 200 can only come from a layer. The seed shifts both ramps, which keeps the photos of
    // one batch distinct.
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, qRgb((x * 3 + seed) & 255, (y * 2 + seed) & 255, 128));
    return image;
}

// Both sides of a comparison go through this conversion, because QImage equality also takes the
// pixel format into account.
QImage Load(const QString &path)
{
    return Imaging::loadImage(path).image.convertToFormat(QImage::Format_RGB32);
}

// Mean difference of the colour channels of two pictures of the same size.
double MeanDifference(const QImage &a, const QImage &b)
{
    // The result is in levels from 0 to 255, averaged over three channels: pictures that differ by
    // 6 in red alone give 2. The loops run over the first picture's size, so the second must be at
    // least as large. Empty pictures give 0/0, a NaN, which fails a "less than" check.
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    for (int row = 0; row < x.height(); ++row)
        for (int col = 0; col < x.width(); ++col) {
            const QRgb p = x.pixel(col, row), q = y.pixel(col, row);
            sum += qAbs(qRed(p) - qRed(q)) + qAbs(qGreen(p) - qGreen(q)) + qAbs(qBlue(p) - qBlue(q));
        }
    return sum / (3.0 * x.width() * x.height());
}

// Each photo's files, fields and the bytes that show it, with its cell's
// thumbnail and size caption.
QStringList BatchState(const TBatch &batch, const MView &grid)
{
    // One line per cell in grid order, so two snapshots compare as plain string lists and a
    // failure names the first line that differs. The ID stored in the cell leads to the batch
    // item, which ties each thumbnail to its own photo.
    QStringList lines;
    for (int index = 0; index < grid.imageCount(); ++index) {
        const TBatchItem *item = batch.GetItem(grid.imageID(index));
        const QImage thumb = grid.image(index).convertToFormat(QImage::Format_ARGB32);
        // ARGB32 takes four bytes per pixel, so rows have no padding and the hash covers pixel
        // data only: a 60-pixel row is exactly 240 bytes.
        const QByteArray pixels(reinterpret_cast<const char *>(thumb.constBits()), thumb.sizeInBytes());
        lines << QStringLiteral("%1 | %2 | %3 | %4 | %5 | %6 %7x%8")
                     .arg(item->WorkFile, item->CurFile)
                     .arg(item->Unsaved)
                     .arg(QString::fromLatin1(item->AppliedLayerSets.join(',').toHex()))
                     .arg(QString::fromLatin1(QCryptographicHash::hash(ReadFile(item->CurFile), QCryptographicHash::Md5).toHex()))
                     .arg(QString::fromLatin1(QCryptographicHash::hash(pixels, QCryptographicHash::Md5).toHex()))
                     .arg(grid.originalSize(index).width())
                     .arg(grid.originalSize(index).height());
    }
    return lines;
}

// The page with everything the main window lends it: a batch of photos in a
// scratch folder, the grid listing them, settings and a status strip.
struct TPageFixture
{
    // Member order matters here. Config's initialiser already asks Dir for a path, so Dir has to
    // be constructed first, and being destroyed last it removes the scratch folder only after the
    // other members are gone.
    QTemporaryDir Dir;
    TOMConfig Config{Dir.filePath(QStringLiteral("ombrelle.ini"))};
    TFrame_StatBar StatBar{nullptr};
    TBatch Batch;
    // The page borrows the grid into its strip, and its strip then owns it.
    MView &Grid = *new MView;
    // Declared after Config, StatBar and Batch, so it is destroyed before the objects whose
    // pointers its constructor receives.
    std::unique_ptr<TFrame_WTM> Page;
    QStringList Sources;

    // formats: one entry per photo, "jpg" (quality 88) or "png".
    explicit TPageFixture(const QStringList &formats, QSize size = QSize(240, 160))
    {
        // The path ends in a slash because tests build result names by plain concatenation, as in
        // Batch.Path + "pic0.jpg".
        Batch.NewBatch(Dir.filePath(QStringLiteral("batches")) + u'/');
        QDir().mkpath(Batch.Path);
        // Photo i is saved as pic<i> with seed i * 40. Cells and items are added in the same
        // order, so tests use one number as grid index, batch ID and index into Sources.
        for (int i = 0; i < formats.size(); ++i) {
            const QString path = Dir.filePath(QStringLiteral("src/pic%1.%2").arg(i).arg(formats.at(i)));
            QDir().mkpath(QFileInfo(path).absolutePath());
            Imaging::SaveOptions options;
            options.quality = 88;
            QVERIFY(Imaging::saveImage(Photo(size.width(), size.height(), i * 40), path, options).ok());
            Sources.append(path);
            const TBatchItem *item = Batch.AddFile(path);
            const int index = Grid.appendImage();
            // The cell's ID is the only link from the grid back to the batch item, and BatchState
            // depends on it.
            Grid.setImageID(index, item->ID);
        }
        // Tests start with nothing selected, which Apply takes to mean the whole batch.
        Grid.deselectAll();
        Page = std::make_unique<TFrame_WTM>(&Config, &StatBar, &Batch, nullptr);
        // The preset file lies in the scratch folder, where none has been written, so presets
        // saved on the machine cannot affect a test.
        Page->SetTextPresetFile(Dir.filePath(QStringLiteral("txtpresets.ini")));
        Page->SetGrid(&Grid);
        // The page needs a real size and has to be shown, because tests send mouse events to the
        // preview's viewport and compare what it renders.
        Page->resize(1000, 700);
        Page->show();
    }

    TBatchItem *Item(int id) const { return Batch.GetItem(id); }

    void Apply()
    {
        // The spy has to exist before the click, since the run may finish inside it. In that case
        // count() is already 1 and no wait takes place; waiting regardless would look for a second
        // signal and time out after 30 seconds.
        QSignalSpy finished(Page.get(), &TFrame_WTM::ApplyFinished);
        Page->bt_WTMApplyClick();
        QVERIFY(finished.count() == 1 || finished.wait(30000));
    }
};

} // namespace

// QtTest runs the private slots: initTestCase once before the others, and a slot with the suffix
// _data first, to supply the rows for the slot it is named after.
class TestWtmPage : public QObject
{
    Q_OBJECT

private slots:
    // Fonts are registered once, before the first page is built, since text layers are measured
    // and drawn with them.
    void initTestCase() { registerAppFonts(); }
    void textTabTwiceAddsOneLayer();
    void numbersAreNeverReused();
    void tiledTabWaitsForChoice();
    void toolsFollowSelectedLayer();
    void applyProcessesSelection_data();
    void applyProcessesSelection();
    void savedFormatAndQuality();
    void layersUncheckedAfterApply();
    void saveOnDoneGoesToSavePage();
    void handPlacementIsPerPhoto();
    void liveColourKeptAfterClose();
    void layerSetRoundTripAndCommandLine();
    void brokenLayerFileChangesNothing();
    void cancelLeavesLaterPhotos();
    void previewAtActualPixelsIsBurn();
    void fieldsAngleAndEffectsReachThePreview();
    void zoomedPreviewKeepsTheTileSpacing();
    void reorderedLayersDrawInListOrder();
    void layerFileDialogsKeepTheExtension();
    void presetListShowsSelectedLayersPreset();
    void presetListHighlightIsReadable();
    void undoOfApplyRestoresPhotosAndLayers();
    void layerEditsUndoToTheSamePreview();
    void undoTakesTheNewerOfPageAndBatchSteps();
};

// Clicking a tab adds a layer only while none of its kind exists, so the second click leaves the
// count at 1. The "add more" label is the way to a second layer, which gets the next number and
// becomes the selected row.
void TestWtmPage::textTabTwiceAddsOneLayer()
{
    TPageFixture f({"jpg"});
    f.Page->tab_WTMXClick(0);
    f.Page->tab_WTMXClick(0);
    QCOMPARE(f.Page->LayerCount(), 1);
    QCOMPARE(f.Page->LayerCaption(0), QStringLiteral("Text 1"));
    QCOMPARE(f.Page->Layer(0)->Text, QStringLiteral("Text 1"));
    QCOMPARE(f.Page->Layer(0)->Preset.Name, BuiltInTextPresets().at(0).Name);
    QVERIFY(f.Page->LayersNotApplied);
    f.Page->label_AddMoreWTMClick();
    QCOMPARE(f.Page->LayerCount(), 2);
    QCOMPARE(f.Page->LayerCaption(1), QStringLiteral("Text 2"));
    QCOMPARE(f.Page->SelectedRow(), 1);
    QVERIFY(f.Page->panel_Layers->bt_WTMApply->isEnabled());
}

void TestWtmPage::numbersAreNeverReused()
{
    TPageFixture f({"jpg"});
    f.Page->tab_WTMXClick(0);
    const QRect row = f.Page->panel_Layers->CLB_Layers->visualItemRect(f.Page->panel_Layers->CLB_Layers->item(0));
    // The engine's object count is taken while the layer exists, so that the check after the
    // deletion shows its drawn object went away together with its row.
    const int objects = int(f.Page->Engine().Objects().handles().size());
    // A click on the delete glyph at the row's right end.
    f.Page->CLB_LayersClick(QPoint(f.Page->panel_Layers->CLB_Layers->viewport()->width() - 8, row.center().y()));
    QCOMPARE(f.Page->LayerCount(), 0);
    QCOMPARE(f.Page->ToolMode(), tmNone);
    QVERIFY(f.Page->Engine().Objects().handles().size() < objects);
    // The image layer is added first and takes row 0, so the new text layer is row 1. It is called
    // "Text 2" although "Text 1" is gone: the number comes from a running count and not from the
    // layers still present.
    f.Page->tab_WTMXClick(1);
    f.Page->tab_WTMXClick(0);
    QCOMPARE(f.Page->LayerCaption(1), QStringLiteral("Text 2"));
}

// A tiled layer can be text or an image, so this tab adds nothing by itself and only opens the
// choice. With a tiled layer selected, "add more" leads back to that choice and the count stays at
// 1 until a kind is picked.
void TestWtmPage::tiledTabWaitsForChoice()
{
    TPageFixture f({"jpg"});
    f.Page->tab_WTMXClick(2);
    QCOMPARE(f.Page->LayerCount(), 0);
    QCOMPARE(f.Page->ToolMode(), tmTiledChoice);
    f.Page->label_TextTileSelClick();
    QCOMPARE(f.Page->LayerCaption(0), QStringLiteral("Tiled Text 1"));
    QCOMPARE(f.Page->ToolMode(), tmTiledText);
    QCOMPARE(f.Page->panel_Tools->label_AddMoreWTM->CaptionIndex(), 2);
    f.Page->label_AddMoreWTMClick();
    QCOMPARE(f.Page->ToolMode(), tmTiledChoice);
    QCOMPARE(f.Page->LayerCount(), 1);
}

void TestWtmPage::toolsFollowSelectedLayer()
{
    // The image layer becomes row 0 and the text layer row 1, so the text tools are showing when
    // the test goes back to row 0.
    TPageFixture f({"jpg"});
    f.Page->tab_WTMXClick(1);
    f.Page->tab_WTMXClick(0);
    QCOMPARE(f.Page->ActiveToolTab(), 0);
    // Selecting the row and handling the click are separate calls: SelectRow sets the list's
    // current row, and the click handler then brings the tools into line with it.
    f.Page->SelectRow(0);
    f.Page->CLB_LayersClick(QPoint(5, 5));
    QCOMPARE(f.Page->ToolMode(), tmImage);
    QCOMPARE(f.Page->ActiveToolTab(), 1);
    QCOMPARE(f.Page->panel_Tools->label_AddMoreWTM->CaptionIndex(), 1);
    // isVisibleTo asks whether the panel would show if the page did, so the answer does not depend
    // on the window actually being on screen.
    QVERIFY(f.Page->panel_Tools->panel_Pic->isVisibleTo(f.Page.get()));
    QVERIFY(!f.Page->panel_Tools->panel_Text->isVisibleTo(f.Page.get()));
}

void TestWtmPage::applyProcessesSelection_data()
{
    // The column names have to match the QFETCH names in applyProcessesSelection. "selected" holds
    // grid indices and "processed" holds batch IDs, which coincide in the fixture.
    QTest::addColumn<QList<int>>("selected");
    QTest::addColumn<QList<int>>("processed");
    QTest::addColumn<int>("shownAfter");
    QTest::newRow("none selected: all") << QList<int>{} << QList<int>{0, 1, 2} << 0;
    QTest::newRow("photos 2 and 3") << QList<int>{1, 2} << QList<int>{1, 2} << 1;
}

void TestWtmPage::applyProcessesSelection()
{
    QFETCH(QList<int>, selected);
    QFETCH(QList<int>, processed);
    QFETCH(int, shownAfter);
    TPageFixture f({"jpg", "jpg", "jpg"});
    f.Page->tab_WTMXClick(0);
    for (const int index : selected)
        f.Grid.addToSelection(index);
    f.Apply();
    for (int id = 0; id < 3; ++id) {
        const TBatchItem *item = f.Item(id);
        if (processed.contains(id)) {
            // A processed photo's current file has moved into the batch folder and differs from
            // its source. A photo left out still points at its source and has no work file.
            QCOMPARE(QFileInfo(item->CurFile).absolutePath() + u'/', f.Batch.Path);
            QVERIFY(Load(item->CurFile) != Load(f.Sources.at(id)));
        } else {
            QCOMPARE(item->CurFile, f.Sources.at(id));
            QVERIFY(item->WorkFile.isEmpty());
        }
    }
    // After the run the page shows the first processed photo, so selecting photos 2 and 3 ends on
    // ID 1. The preview has to equal the written file as decoded from disk, JPEG loss included.
    QCOMPARE(f.Page->CurrentPhotoID(), shownAfter);
    QCOMPARE(f.Page->PView1->photo().convertToFormat(QImage::Format_RGB32), Load(f.Item(shownAfter)->CurFile));
    QCOMPARE(f.Grid.selectedCount(), 0);
    QVERIFY(!f.Page->LayersNotApplied);
    // The sources are never written.
    QCOMPARE(Load(f.Sources.at(0)).size(), QSize(240, 160));
}

// The PNG source comes out as a JPEG at quality 75, while the JPEG source keeps its own quality.
// The fixture saves JPEGs at 88, so reading 88 back shows that the value was taken from the
// source.
void TestWtmPage::savedFormatAndQuality()
{
    TPageFixture f({"png", "jpg"});
    f.Page->tab_WTMXClick(0);
    f.Apply();
    QCOMPARE(f.Item(0)->CurFile, f.Batch.Path + QStringLiteral("pic0.jpg"));
    QCOMPARE(Imaging::estimateJpegQuality(f.Item(0)->CurFile).quality, 75);
    QCOMPARE(Imaging::estimateJpegQuality(f.Item(1)->CurFile).quality, 88);
    // Each cell shows its written photo (streamed JPEG and whole PNG alike).
    for (int id = 0; id < 2; ++id) {
        const QImage written = Imaging::loadThumbnail(f.Item(id)->CurFile, f.Grid.cellSize()).image;
        // The caption keeps the full photo size although the cell's picture is a thumbnail.
        QCOMPARE(f.Grid.originalSize(id), QSize(240, 160));
        QCOMPARE(f.Grid.image(id).size(), written.size());
        // The cell's picture and the reloaded thumbnail may be scaled in different ways, so a mean
        // difference of up to 8 levels out of 255 is accepted.
        QVERIFY2(MeanDifference(f.Grid.image(id), written) < 8, qPrintable(QString::number(id)));
    }
}

// Apply burns the layers into the photos and then hides them; if they stayed visible, the preview
// would draw them a second time over the burned copy. With no layer checked there is nothing to
// apply, so the button is disabled until a row is checked again.
void TestWtmPage::layersUncheckedAfterApply()
{
    TPageFixture f({"jpg"});
    f.Page->tab_WTMXClick(0);
    f.Page->label_AddMoreWTMClick();
    f.Apply();
    for (int row = 0; row < 2; ++row) {
        QCOMPARE(f.Page->panel_Layers->CLB_Layers->item(row)->checkState(), Qt::Unchecked);
        QVERIFY(!f.Page->Layer(row)->Visible);
    }
    QVERIFY(!f.Page->panel_Layers->bt_WTMApply->isEnabled());
    // At this point the render contains the burned watermark only. Checking row 0 draws the live
    // layer on top, so the two renders must differ.
    const QImage applied = f.Page->PView1->renderVisible();
    f.Page->panel_Layers->CLB_Layers->item(0)->setCheckState(Qt::Checked);
    QVERIFY(f.Page->panel_Layers->bt_WTMApply->isEnabled());
    QVERIFY(f.Page->PView1->renderVisible() != applied);
}

void TestWtmPage::saveOnDoneGoesToSavePage()
{
    TPageFixture f({"jpg"});
    QList<int> pages;
    // A failed check leaves the lambda before the page is recorded, so the comparison at the end
    // of the test fails as well. That comparison also requires exactly one call.
    f.Page->OnShowPage = [&pages, &f](int page) {
        // What the main window checks before it asks about unapplied layers.
        QVERIFY(!f.Page->LayersNotApplied);
        pages.append(page);
    };
    f.Page->tab_WTMXClick(0);
    f.Page->panel_Layers->CB_SaveOnDone->setChecked(true);
    f.Apply();
    QCOMPARE(pages, QList<int>{2});
}

void TestWtmPage::handPlacementIsPerPhoto()
{
    TPageFixture f({"jpg", "jpg"});
    f.Page->tab_WTMXClick(0);
    TWTMInfo *layer = f.Page->Layer(0);
    const QRect aligned = f.Page->Engine().Objects().object(layer->ObjectHandle)->rect;
    PView *view = f.Page->PView1;
    // The engine keeps layer rectangles in photo pixels, while mouse events need viewport pixels;
    // viewportPoint converts for the current zoom and position.
    const QPoint from = view->viewportPoint(QPointF(aligned.center()));
    QTest::mousePress(view->viewport(), Qt::LeftButton, {}, from);
    // The event is built by hand so that it describes a drag: no button changed, but the left one
    // is still held down.
    QMouseEvent move(QEvent::MouseMove, from + QPoint(-30, -20), view->viewport()->mapToGlobal(from + QPoint(-30, -20)),
                     Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(view->viewport(), &move);
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, from + QPoint(-30, -20));
    // Zoom is a percentage, so a drag in viewport pixels is divided by it to get photo pixels. At
    // 50% a move of (-30, -20) becomes (-60, -40).
    const double z = view->zoom() / 100.0;
    const QPoint dragged = aligned.topLeft() + (QPointF(-30, -20) / z).toPoint();
    // The placement is stored with the photo and looked up by the layer's object handle, which is
    // how one layer can sit at different places on different photos.
    const TFloatWTMPos *placed = f.Item(0)->FloatWTM->Find(layer->ObjectHandle);
    QVERIFY(placed && placed->Active);
    QCOMPARE(QPoint(placed->X, placed->Y), dragged);
    QCOMPARE(f.Page->panel_Tools->AlignSelector->SelectedAlign(), waNS);

    // Photo 2 shows the layer at its alignment.
    f.Page->PreviewPhoto(1);
    // Photo 2 has no stored placement, so the shared layer returns to its aligned position. Going
    // back to photo 1 has to restore the dragged one.
    QCOMPARE(f.Page->Engine().Objects().object(layer->ObjectHandle)->rect.topLeft(), aligned.topLeft());
    f.Page->PreviewPhoto(0);
    QCOMPARE(f.Page->Engine().Objects().object(layer->ObjectHandle)->rect.topLeft(), dragged);

    // A photo's result is what the engine lays out for it.
    QImage expected0 = Photo(240, 160, 0);
    // The burn has to happen now: the page is showing photo 1, so the engine's rectangles are that
    // photo's, and Apply hides the layers afterwards. Seed 0 repeats the pixels the fixture saved
    // for it.
    f.Page->Engine().Objects().burn(expected0);
    f.Apply();
    const QImage burned0 = Load(f.Item(0)->CurFile);
    const QImage burned1 = Load(f.Item(1)->CurFile);
    // JPEG at 88 keeps the layer's place within a small error.
    auto diff = [](const QImage &a, const QImage &b, const QRect &r) {
        qint64 sum = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                sum += qAbs(qRed(a.pixel(x, y)) - qRed(b.pixel(x, y)));
        return double(sum) / (r.width() * r.height());
    };
    QVERIFY(diff(burned0, expected0, expected0.rect()) < 4.0);
    // Photo 2 must have changed clearly at the aligned place, which shows that photo 1's drag did
    // not carry over to it.
    QVERIFY(diff(burned1, Load(f.Sources.at(1)), QRect(aligned.topLeft(), aligned.size())) > 10.0);

    // An alignment chosen afterwards on photo 1 drops its hand placement only.
    f.Item(1)->FloatWTM = std::make_unique<TFloatWTMList>();
    // Photo 2 gets a placement of its own, so the test can tell clearing one photo's entry from
    // clearing the entries of every photo. The dropped entry stays in the list and only its Active
    // flag goes off.
    f.Item(1)->FloatWTM->Add(layer->ObjectHandle, 3, 3);
    f.Page->PreviewPhoto(0);
    f.Page->SelectRow(0);
    f.Page->panel_Tools->AlignSelector->Cell(0)->clicked();
    QVERIFY(!f.Item(0)->FloatWTM->Find(layer->ObjectHandle)->Active);
    QVERIFY(f.Item(1)->FloatWTM->Find(layer->ObjectHandle)->Active);
}

void TestWtmPage::liveColourKeptAfterClose()
{
    TPageFixture f({"jpg"});
    f.Page->tab_WTMXClick(0);
    const QImage before = f.Page->PView1->renderVisible();
    // The handler is set up before the call that opens the dialog, because a modal dialog runs its
    // own event loop and that call does not return until the dialog closes. The colour picker
    // opens from inside this dialog, so its handler is set up in here, just before the click.
    WhenModalOpens([](QWidget *modal) {
        auto *dialog = qobject_cast<TTxtPresetDlg *>(modal);
        QVERIFY(dialog);
        WhenModalOpens([](QWidget *picker) {
            auto *colors = qobject_cast<QColorDialog *>(picker);
            QVERIFY(colors);
            colors->setCurrentColor(QColor(255, 0, 0));
            colors->accept();
        });
        QTest::mouseClick(dialog->label_FontColor, Qt::LeftButton);
        // The dialog is left through bt_Cancel, yet the colour has to stay, because it was applied
        // to the layer as soon as it was picked.
        QTest::mouseClick(dialog->bt_Cancel, Qt::LeftButton);
    });
    f.Page->label_EditTextPresetClick();
    // The preset keeps red in the lowest byte, so QColor(255, 0, 0) is stored as 0x0000FF.
    QCOMPARE(f.Page->Layer(0)->Preset.FontColor, 0x0000FFu);
    QVERIFY(f.Page->PView1->renderVisible() != before);
    QCOMPARE(f.Page->TextPresets().size(), 8);
}

void TestWtmPage::layerSetRoundTripAndCommandLine()
{
    TPageFixture f({"jpg", "png"}, QSize(320, 200));
    const QString logo = f.Dir.filePath(QStringLiteral("logo.png"));
    QImage picture(60, 30, QImage::Format_ARGB32);
    picture.fill(qRgba(0, 0, 255, 160));
    QVERIFY(picture.save(logo));
    f.Page->tab_WTMXClick(0);
    f.Page->panel_Tools->EB_WTMText->setText(QStringLiteral("\u00A9 Anna"));
    // setText clears the line edit's modified flag, so the flag is set after it, and the change
    // handler is then called directly to imitate typing.
    f.Page->panel_Tools->EB_WTMText->setModified(true);
    f.Page->EB_WTMTextChange();
    f.Page->panel_Tools->AlignSelector->Cell(8)->clicked();
    f.Page->tab_WTMXClick(2);
    f.Page->label_ImageTileSelClick();
    QVERIFY(f.Page->OpenPicFile(logo));
    f.Page->tab_WTMXClick(1);
    QVERIFY(f.Page->OpenPicFile(logo));
    f.Page->panel_Tools->TB_WTMSize->setValue(80);
    // The rectangle is copied before the size basis changes, so it still holds the old result when
    // the new one is compared with it.
    const QRect byArea = f.Page->Engine().Objects().object(f.Page->SelectedLayer()->ObjectHandle)->rect;
    f.Page->panel_Tools->CB_SizeBasis->setCurrentIndex(wbShortEdge);
    f.Page->panel_Tools->SE_Margin->setValue(10);
    QCOMPARE(f.Page->SelectedLayer()->Basis, wbShortEdge);
    // 80 % of the 200-pixel short edge, placed in the middle.
    const QRect byShortEdge = f.Page->Engine().Objects().object(f.Page->SelectedLayer()->ObjectHandle)->rect;
    QVERIFY(byShortEdge != byArea);
    // The logo is 60 by 30, so keeping its 2:1 shape turns a width of 160 into a height of 80.
    QCOMPARE(byShortEdge.size(), QSize(160, 80));

    const QString layerFile = f.Dir.filePath(QStringLiteral("set.json"));
    QString error;
    QVERIFY2(f.Page->SaveLayers(layerFile, error), qPrintable(error));
    // The size basis is written as a word and not as its enum number.
    QVERIFY(ReadFile(layerFile).contains("\"short-edge\""));
    QImage before = Photo(320, 200, 0);
    // The engine's rectangles belong to the photo being shown, so photo 0 is previewed before each
    // burn; otherwise the two pictures could be laid out for different photos.
    f.Page->PreviewPhoto(0);
    f.Page->Engine().Objects().burn(before);

    QVERIFY2(f.Page->LoadLayers(layerFile, error), qPrintable(error));
    // Loading replaces the current layers: the count is 3 again, not 6.
    QCOMPARE(f.Page->LayerCount(), 3);
    f.Page->SelectRow(2);
    // The point (-1, -1) lies outside the rows, so the handler only refreshes the tools for the
    // row selected just before.
    f.Page->CLB_LayersClick(QPoint(-1, -1));
    QCOMPARE(f.Page->panel_Tools->CB_SizeBasis->currentIndex(), int(wbShortEdge));
    QCOMPARE(f.Page->panel_Tools->SE_Margin->value(), 10);
    f.Page->PreviewPhoto(0);
    QImage after = Photo(320, 200, 0);
    f.Page->Engine().Objects().burn(after);
    // An exact match is possible because both pictures are burned in memory and no JPEG encoding
    // takes part.
    QCOMPARE(after, before);

    f.Apply();
    const QString out = f.Dir.filePath(QStringLiteral("cli"));
    QProcess cli;
    // The binary folder is a string literal that the compiler joins to the path. The arguments are
    // passed as a list, so paths with spaces need no quoting.
    cli.start(QStringLiteral(OMBRELLE_BINARY_DIR "/src/ombrelle-cli"),
              {QStringLiteral("watermark"), QStringLiteral("--layers"), layerFile, QStringLiteral("--out"), out,
               f.Sources.at(0), f.Sources.at(1)});
    QVERIFY(cli.waitForFinished(60000));
    QCOMPARE(cli.exitCode(), 0);
    // The command line has to produce the same bytes as the page from the same layer file and
    // sources, so both routes must agree on layout, drawing, output format and JPEG quality. The
    // PNG source ends up as pic1.jpg on both sides.
    QCOMPARE(ReadFile(out + QStringLiteral("/pic0.jpg")), ReadFile(f.Item(0)->CurFile));
    QCOMPARE(ReadFile(out + QStringLiteral("/pic1.jpg")), ReadFile(f.Item(1)->CurFile));
}

void TestWtmPage::brokenLayerFileChangesNothing()
{
    TPageFixture f({"jpg"});
    f.Page->tab_WTMXClick(0);
    const QString layerFile = f.Dir.filePath(QStringLiteral("broken.json"));
    // The comma before the closing brace makes this invalid JSON, and it stands on the third line,
    // the line number the message has to give.
    WriteFile(layerFile, "{\n  \"layers\": [\n    {\"kind\": \"text\",}\n  ]\n}\n");
    QString error;
    QVERIFY(!f.Page->LoadLayers(layerFile, error));
    QVERIFY2(error.contains(QStringLiteral("broken.json")) && error.contains(QStringLiteral("line 3")),
             qPrintable(error));
    // The old layer survives, so a file that cannot be parsed must be rejected before the current
    // layers are touched.
    QCOMPARE(f.Page->LayerCount(), 1);
    QCOMPARE(f.Page->LayerCaption(0), QStringLiteral("Text 1"));
}

void TestWtmPage::cancelLeavesLaterPhotos()
{
    TPageFixture f({"jpg", "jpg", "jpg", "jpg", "jpg"});
    f.Page->tab_WTMXClick(0);
    // Passing the page as context object makes the lambda run in the page's thread and ends the
    // connection along with the page.
    connect(f.Page.get(), &TFrame_WTM::ApplyProgress, f.Page.get(), [&f](int done) {
        if (done == 2)
            f.Page->CancelApply();
    });
    f.Apply();
    for (int id = 0; id < 5; ++id) {
        // The cancel request comes when two photos are done, so photos 0 and 1 keep their results
        // while 2, 3 and 4 still point at their sources with no work file. No partial result for
        // photo 2 may stay in the folder either.
        if (id < 2)
            QVERIFY(f.Item(id)->CurFile.startsWith(f.Batch.Path));
        else
            QCOMPARE(f.Item(id)->CurFile, f.Sources.at(id));
        QCOMPARE(f.Item(id)->WorkFile.isEmpty(), id >= 2);
    }
    QVERIFY(!QFile::exists(f.Batch.Path + QStringLiteral("pic2.jpg")));
    // A cancelled run leaves the layers to be applied.
    QVERIFY(f.Page->LayersNotApplied);
    QVERIFY(f.Page->panel_Layers->bt_WTMApply->isEnabled());
}

void TestWtmPage::previewAtActualPixelsIsBurn()
{
    TPageFixture f({"jpg"}, QSize(600, 400));
    f.Page->tab_WTMXClick(0);
    f.Page->tab_WTMXClick(2);
    f.Page->label_TextTileSelClick();
    f.Page->bt_ActualPixClick();
    // The burn starts from the engine's decoded photo and not from Photo(), so the loss from
    // saving the source JPEG is the same on both sides and exact equality can be asked for.
    QImage burned = f.Page->Engine().Photo().convertToFormat(QImage::Format_RGB32);
    f.Page->Engine().Objects().burn(burned);
    const QImage shown = f.Page->PView1->renderVisible();
    const QPoint at = f.Page->PView1->photoPoint(QPoint(0, 0)).toPoint();
    // photoPoint gives the photo position under the viewport's top-left corner. It is negative
    // when the photo is smaller than the view and has a border around it: (-50, -20) is clamped to
    // (0, 0), because the render covers only the photo's visible part.
    QCOMPARE(shown, burned.copy(QRect(QPoint(std::max(at.x(), 0), std::max(at.y(), 0)), shown.size())));
    f.Page->TB_Zoom->setValue(10);
    QCOMPARE(f.Page->label_ZoomPerc->Caption(), QStringLiteral("10%"));
    // The whole photo fits at 10%, so the render is 600 by 400 scaled down to 60 by 40, with no
    // border included.
    QCOMPARE(f.Page->PView1->renderVisible().size(), QSize(60, 40));
}

// The page's new controls reach the layer: a field from the menu is kept as
// typed and shown filled in, the angle slider turns the layer, the preset
// dialog's effects apply live; the preview still shows what Apply burns.
void TestWtmPage::fieldsAngleAndEffectsReachThePreview()
{
    TPageFixture f({"jpg"}, QSize(600, 400));
    f.Page->tab_WTMXClick(0);
    // The reference is read again after later edits, so the test counts on those edits changing
    // this layer in place and not replacing the object.
    TWTMInfo &layer = *f.Page->Layer(0);
    // The field is inserted at the cursor, so the cursor is moved to the end of the text first.
    f.Page->panel_Tools->EB_WTMText->setCursorPosition(int(f.Page->panel_Tools->EB_WTMText->text().size()));
    f.Page->InsertTextField(QStringLiteral(" {filename}"));
    QCOMPARE(layer.Text, QStringLiteral("Text 1 {filename}"));
    // The layer's text keeps the placeholder, and the value is filled in for the photo being
    // shown: pic0.jpg gives "pic0", without its extension.
    QCOMPARE(f.Page->Engine().ShownText(layer), QStringLiteral("Text 1 pic0"));

    const QSize flat(layer.Width, layer.Height);
    f.Page->panel_Tools->TB_Angle->setValue(90);
    QCOMPARE(layer.Angle, 90);
    // A quarter turn has to swap width and height exactly; a layer of 120 by 40 becomes 40 by 120,
    // with no pixel gained by rounding.
    QCOMPARE(QSize(layer.Width, layer.Height), flat.transposed());

    WhenModalOpens([](QWidget *modal) {
        auto *dialog = qobject_cast<TTxtPresetDlg *>(modal);
        QVERIFY(dialog);
        // Everything is selected first, so that the typed 3 replaces the old width instead of
        // being added to its digits.
        dialog->EB_OutlineWidth->selectAll();
        QTest::keyClicks(dialog->EB_OutlineWidth, QStringLiteral("3"));
        dialog->TB_ShadowOpacity->setValue(200);
        QTest::mouseClick(dialog->bt_Cancel, Qt::LeftButton);
    });
    f.Page->label_EditTextPresetClick();
    QCOMPARE(layer.Preset.OutlineWidth, 3);
    QCOMPARE(layer.Preset.ShadowOpacity, 200);

    f.Page->bt_ActualPixClick();
    QImage burned = f.Page->Engine().Photo().convertToFormat(QImage::Format_RGB32);
    f.Page->Engine().Objects().burn(burned);
    const QImage shown = f.Page->PView1->renderVisible();
    const QPoint at = f.Page->PView1->photoPoint(QPoint(0, 0)).toPoint();
    QCOMPARE(shown, burned.copy(QRect(QPoint(std::max(at.x(), 0), std::max(at.y(), 0)), shown.size())));
}

// Zoomed out, a tile pattern shows its copies where Apply puts them: the
// cells shrink with the copies.
void TestWtmPage::zoomedPreviewKeepsTheTileSpacing()
{
    TPageFixture f({"jpg"}, QSize(800, 600));
    f.Page->tab_WTMXClick(2);
    f.Page->label_TextTileSelClick();
    f.Page->Layer(0)->Preset.BackOpacity = 254;
    f.Page->panel_Tools->TB_Opacity->setValue(254);
    f.Page->panel_Tools->TB_WTMSize->setValue(100);
    f.Page->panel_Tools->TB_Repeat->setValue(100);
    f.Page->TB_Zoom->setValue(50);
    QImage burned = f.Page->Engine().Photo().convertToFormat(QImage::Format_RGB32);
    f.Page->Engine().Objects().burn(burned);
    // Scaling the full-size burn to half gives the reference: whatever spacing the tiles have in
    // the written photo, the preview should show half of it.
    const QImage expected = burned.scaled(400, 300, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const QImage shown = f.Page->PView1->renderVisible();
    QCOMPARE(shown.size(), expected.size());
    qint64 difference = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            difference += std::abs(qGreen(shown.pixel(x, y)) - qGreen(expected.pixel(x, y)));
    // Smoothing apart the two agree; a pattern at the wrong spacing is off
    // by several levels on average.
    QVERIFY2(difference / (shown.width() * shown.height()) < 2, qPrintable(QString::number(difference)));
}

// "Save layers…" given a plain name writes NAME.json, and "Load layers…"
// offers layer files and reads it back.
void TestWtmPage::layerFileDialogsKeepTheExtension()
{
    TPageFixture f({"jpg"});
    f.Page->tab_WTMXClick(0);
    f.Page->panel_Tools->EB_WTMText->selectAll();
    // Real key presses go through the line edit's own signals, so no handler has to be called by
    // hand here.
    QTest::keyClicks(f.Page->panel_Tools->EB_WTMText, QStringLiteral("Proof"));
    QCOMPARE(f.Page->Layer(0)->Text, QStringLiteral("Proof"));
    const QString folder = f.Dir.filePath(QStringLiteral("sets"));
    QVERIFY(QDir().mkpath(folder));

    QString saveTitle;
    WhenModalOpens([&](QWidget *modal) {
        auto *dialog = qobject_cast<QFileDialog *>(modal);
        QVERIFY(dialog);
        saveTitle = dialog->windowTitle();
        dialog->setDirectory(folder);
        dialog->selectFile(QStringLiteral("proof"));
        // accept() is protected in QFileDialog but public in QDialog. The call through the base
        // class is virtual, so the file dialog's own version still runs.
        static_cast<QDialog *>(dialog)->accept();
    });
    QTest::mouseClick(f.Page->panel_Layers->label_SaveLayers, Qt::LeftButton);
    QCOMPARE(saveTitle, QStringLiteral("Save layers"));
    // The folder has to hold this one file, which also rules out a second copy saved under the
    // bare name.
    QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{QStringLiteral("proof.json")});

    // A second layer is added so that finding one layer after the load proves that the set was
    // replaced and not extended.
    f.Page->label_AddMoreWTMClick();
    QCOMPARE(f.Page->LayerCount(), 2);
    QStringList filters;
    WhenModalOpens([&](QWidget *modal) {
        auto *dialog = qobject_cast<QFileDialog *>(modal);
        QVERIFY(dialog);
        filters = dialog->nameFilters();
        // The load dialog has to open in the folder that was used for saving.
        QCOMPARE(dialog->directory().absolutePath(), folder);
        dialog->selectFile(QStringLiteral("proof.json"));
        static_cast<QDialog *>(dialog)->accept();
    });
    QTest::mouseClick(f.Page->panel_Layers->label_LoadLayers, Qt::LeftButton);
    QVERIFY2(!filters.isEmpty() && filters.first().contains(QStringLiteral("*.json")), qPrintable(filters.join(u'|')));
    QCOMPARE(f.Page->LayerCount(), 1);
    QCOMPARE(f.Page->Layer(0)->Text, QStringLiteral("Proof"));
}

// Two text layers with different presets: selecting one shows its own.
void TestWtmPage::presetListShowsSelectedLayersPreset()
{
    TPageFixture f({"jpg"});
    f.Page->tab_WTMXClick(0);
    f.Page->label_AddMoreWTMClick();
    QComboBox *presets = f.Page->panel_Tools->CB_TextPreset;
    QCOMPARE(presets->currentIndex(), 0);
    // The newly added layer, row 1, is selected, so three Down keys take its preset from index 0
    // to 3 and leave row 0 at its first preset. The two rows must differ, or the clicks below
    // would prove nothing.
    for (int step = 0; step < 3; ++step)
        QTest::keyClick(presets, Qt::Key_Down);
    QCOMPARE(presets->currentIndex(), 3);
    QCOMPARE(f.Page->Layer(1)->Preset.Name, f.Page->TextPresets().at(3).Name);

    QListWidget *list = f.Page->panel_Layers->CLB_Layers;
    const auto clickRow = [list](int row) {
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).center());
    };
    clickRow(0);
    QCOMPARE(f.Page->SelectedRow(), 0);
    // The combo box may be updated only after the click has been processed, so the check is
    // repeated while the event loop runs.
    QTRY_COMPARE(presets->currentIndex(), 0);
    clickRow(1);
    QCOMPARE(f.Page->SelectedRow(), 1);
    QTRY_COMPARE(presets->currentIndex(), 3);
}

// The open list's highlighted entry: its text stands out from its
// background, whatever colours the closed box uses.
void TestWtmPage::presetListHighlightIsReadable()
{
    TPageFixture f({"jpg"});
    f.Page->tab_WTMXClick(0);
    QComboBox *presets = f.Page->panel_Tools->CB_TextPreset;
    presets->showPopup();
    QAbstractItemView *view = presets->view();
    QTRY_VERIFY(view->isVisible());
    // Making row 1 current draws it in the highlight colours, and only that row is grabbed, so
    // ordinary entries cannot affect the colour count.
    view->setCurrentIndex(view->model()->index(1, 0));
    const QRect row = view->visualRect(view->currentIndex());
    const QImage shot = view->viewport()->grab(row).toImage().convertToFormat(QImage::Format_RGB32);
    presets->hidePopup();
    // Background: the commonest colour of the row; text: the pixel that
    // differs from it most.
    QHash<QRgb, int> counts;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            ++counts[shot.pixel(x, y)];
    // Pixels read from an RGB32 picture have full alpha, so the start value 0 is not among the
    // counted colours. Its count is 0, and the first colour visited replaces it.
    QRgb background = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > counts.value(background))
            background = it.key();
    const auto lightness = [](QRgb c) { return QColor(c).lightness(); };
    int contrast = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            contrast = std::max(contrast, std::abs(lightness(shot.pixel(x, y)) - lightness(background)));
    // Lightness runs from 0 to 255, so the text has to stand apart from its background by nearly
    // half the range.
    QVERIFY2(contrast > 120, qPrintable(QStringLiteral("background #%1, contrast %2")
                                            .arg(background, 6, 16, QLatin1Char('0')).arg(contrast)));
}

// Apply is one step: undo gives back every photo (a PNG whose result is a
// JPEG among them) byte for byte with its cell, and the layers as they were
// before Apply hid them; redo the watermarked photos and hidden layers.
void TestWtmPage::undoOfApplyRestoresPhotosAndLayers()
{
    TPageFixture f({"png", "jpg"});
    auto *undo = new TBatchUndo(&f.Batch, &f.Grid, f.Page.get());
    f.Page->SetUndo(undo);
    // The fixture's cells start without a picture. These thumbnails give undo something definite
    // to bring back, and BatchState hashes them.
    for (int index = 0; index < 2; ++index)
        f.Grid.setImage(index, Photo(60, 40, index), QSize(240, 160));
    f.Page->tab_WTMXClick(0);
    f.Page->label_AddMoreWTMClick();
    // One layer is hidden beforehand, so undo has to restore each layer's own check mark; simply
    // checking them all again would fail.
    f.Page->panel_Layers->SetChecked(0, false);
    const QStringList before = BatchState(f.Batch, f.Grid);
    const QImage previewBefore = f.Page->PView1->renderVisible();

    f.Apply();
    const QStringList after = BatchState(f.Batch, f.Grid);
    QVERIFY(after != before);
    QVERIFY(!f.Page->LayersNotApplied);
    QVERIFY(undo->CanUndo());

    undo->Undo();
    QCOMPARE(BatchState(f.Batch, f.Grid), before);
    QCOMPARE(f.Item(0)->CurFile, f.Sources.at(0));
    // Undo also removes the files that Apply wrote, so the batch folder is empty again.
    QVERIFY(QDir(f.Batch.Path).entryList(QDir::Files).isEmpty());
    QCOMPARE(f.Page->panel_Layers->IsChecked(0), false);
    QCOMPARE(f.Page->panel_Layers->IsChecked(1), true);
    QVERIFY(f.Page->LayersNotApplied);
    QVERIFY(f.Page->panel_Layers->bt_WTMApply->isEnabled());
    QCOMPARE(f.Page->PView1->renderVisible(), previewBefore);

    undo->Redo();
    // The snapshot includes a hash of each current file, so redo has to bring the written photos
    // back with the same bytes.
    QCOMPARE(BatchState(f.Batch, f.Grid), after);
    QVERIFY(!f.Page->panel_Layers->IsChecked(1));
    QVERIFY(!f.Page->LayersNotApplied);
    QVERIFY(!f.Page->panel_Layers->bt_WTMApply->isEnabled());
}

// Each kind of layer edit is one step: undo brings back the preview as it
// was, redo the one after the edit. Sliders move twice and the drag sends
// several moves, which still make one step.
void TestWtmPage::layerEditsUndoToTheSamePreview()
{
    using TEdit = std::function<void(TPageFixture &)>;
    // The click handler has to follow SelectRow, or the tools would still act on the layer
    // selected before.
    const auto selectRow = [](TPageFixture &f, int row) {
        f.Page->SelectRow(row);
        f.Page->CLB_LayersClick(QPoint(-1, -1));
    };
    // Each entry pairs a name, used as the failure message, with one edit. The edits start from
    // the same set: the text layer in row 0 and the blue picture in row 1.
    const QList<std::pair<const char *, TEdit>> edits = {
        {"add", [&](TPageFixture &f) { selectRow(f, 0); f.Page->label_AddMoreWTMClick(); }},
        {"delete", [](TPageFixture &f) { f.Page->DeleteLayer(0); }},
        {"reorder", [&](TPageFixture &f) {
             selectRow(f, 1);
             QTest::keyClick(f.Page->panel_Layers->CLB_Layers, Qt::Key_Up, Qt::ControlModifier);
         }},
        {"hide", [](TPageFixture &f) { f.Page->panel_Layers->SetChecked(0, false); }},
        {"text", [&](TPageFixture &f) {
             selectRow(f, 0);
             QLineEdit *text = f.Page->panel_Tools->EB_WTMText;
             for (const QString &typed : {QStringLiteral("W"), QStringLiteral("WM!")}) {
                 text->setText(typed);
                 text->setModified(true);
                 // setText does not emit textEdited, which Qt reserves for edits by the user, so
                 // the test emits it. The two texts stand for continued typing and have to merge
                 // into one step.
                 emit text->textEdited(typed);
             }
         }},
        {"preset", [&](TPageFixture &f) {
             selectRow(f, 0);
             QComboBox *presets = f.Page->panel_Tools->CB_TextPreset;
             QVERIFY(presets->count() >= 2);
             presets->setCurrentIndex(1);
             // Setting the index from code does not emit the combo box's activated signal, so the
             // page's handler is called directly.
             f.Page->CB_TextPresetChange();
         }},
        {"size", [&](TPageFixture &f) {
             selectRow(f, 0);
             f.Page->panel_Tools->TB_WTMSize->setValue(70);
             f.Page->panel_Tools->TB_WTMSize->setValue(90);
         }},
        {"opacity", [&](TPageFixture &f) {
             selectRow(f, 1);
             f.Page->panel_Tools->TB_Opacity->setValue(150);
             f.Page->panel_Tools->TB_Opacity->setValue(250);
         }},
        {"angle", [&](TPageFixture &f) {
             selectRow(f, 0);
             f.Page->panel_Tools->TB_Angle->setValue(20);
             f.Page->panel_Tools->TB_Angle->setValue(45);
         }},
        {"alignment", [&](TPageFixture &f) {
             selectRow(f, 0);
             f.Page->panel_Tools->AlignSelector->Cell(0)->clicked();
         }},
        {"margin", [&](TPageFixture &f) {
             selectRow(f, 1);
             f.Page->panel_Tools->SE_Margin->setValue(12);
         }},
        {"basis", [&](TPageFixture &f) {
             selectRow(f, 1);
             f.Page->panel_Tools->CB_SizeBasis->setCurrentIndex(wbWidth);
         }},
        {"drag", [&](TPageFixture &f) {
             selectRow(f, 1);
             PView *view = f.Page->PView1;
             const QRect at = f.Page->Engine().Objects().object(f.Page->Layer(1)->ObjectHandle)->rect;
             const QPoint from = view->viewportPoint(QPointF(at.center()));
             QTest::mousePress(view->viewport(), Qt::LeftButton, {}, from);
             // Both offsets are measured from the press point, so the second move replaces the
             // first and the layer ends at (-30, -20), not at their sum.
             for (const QPoint step : {QPoint(-10, -5), QPoint(-30, -20)}) {
                 QMouseEvent move(QEvent::MouseMove, from + step, view->viewport()->mapToGlobal(from + step),
                                  Qt::NoButton, Qt::LeftButton, {});
                 QApplication::sendEvent(view->viewport(), &move);
             }
             QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, from + QPoint(-30, -20));
         }},
    };
    for (const auto &[name, edit] : edits) {
        // A fresh page for each edit keeps the steps of one edit out of the count for the next.
        TPageFixture f({"jpg"}, QSize(320, 200));
        auto *undo = new TBatchUndo(&f.Batch, &f.Grid, f.Page.get());
        f.Page->SetUndo(undo);
        const QString blue = f.Dir.filePath(QStringLiteral("blue.png"));
        QImage picture(50, 40, QImage::Format_ARGB32);
        picture.fill(qRgb(0, 0, 255));
        QVERIFY(picture.save(blue));
        f.Page->tab_WTMXClick(0);
        f.Page->tab_WTMXClick(1);
        QVERIFY(f.Page->OpenPicFile(blue));
        // name is a C string, and comparing two of those would compare addresses; the view makes
        // it a comparison of contents. The alignment is set before the counts and the first render
        // are taken, so its own undo step does not disturb them.
        if (name == QByteArrayView("margin")) {
            // In a corner, where a margin shows.
            f.Page->panel_Tools->AlignSelector->Cell(0)->clicked();
        }
        // Steps are counted on the page's own stack, while undo and redo go through the batch-wide
        // object, which has to find the page's step by itself.
        const QUndoStack *steps = f.Page->LayerUndo()->Stack();
        const int stepsBefore = steps->count();
        const int layersBefore = f.Page->LayerCount();
        const QImage before = f.Page->PView1->renderVisible();

        edit(f);
        const QImage after = f.Page->PView1->renderVisible();
        const int layersAfter = f.Page->LayerCount();
        QVERIFY2(after != before, name);
        // Exactly one new step is allowed, which is how the sliders, the typing and the drag prove
        // that their repeated changes are merged.
        QVERIFY2(steps->count() == stepsBefore + 1, name);

        undo->Undo();
        QCOMPARE(f.Page->LayerCount(), layersBefore);
        QVERIFY2(f.Page->PView1->renderVisible() == before, name);
        undo->Redo();
        QCOMPARE(f.Page->LayerCount(), layersAfter);
        QVERIFY2(f.Page->PView1->renderVisible() == after, name);
        // The step can go back and forth again, as after a layer came back.
        undo->Undo();
        QVERIFY2(f.Page->PView1->renderVisible() == before, name);
    }
}

// Ctrl+Z takes back the newest step, a layer edit or Apply; a new batch
// leaves no layer step to undo.
void TestWtmPage::undoTakesTheNewerOfPageAndBatchSteps()
{
    TPageFixture f({"jpg"});
    auto *undo = new TBatchUndo(&f.Batch, &f.Grid, f.Page.get());
    f.Page->SetUndo(undo);
    f.Page->tab_WTMXClick(0);
    f.Apply();
    const QString applied = f.Item(0)->CurFile;
    // A text layer already exists, so this click only activates its tools, and the next call adds
    // the second layer. The steps are now: add the first layer, Apply, add the second layer.
    f.Page->tab_WTMXClick(0);
    f.Page->label_AddMoreWTMClick();
    QCOMPARE(f.Page->LayerCount(), 2);

    // The first undo removes the second layer and leaves the applied file alone. The second
    // reverses Apply and keeps the first layer. Redo then replays the two in their original order.
    undo->Undo();
    QCOMPARE(f.Page->LayerCount(), 1);
    QCOMPARE(f.Item(0)->CurFile, applied);
    undo->Undo();
    QCOMPARE(f.Item(0)->CurFile, f.Sources.at(0));
    QCOMPARE(f.Page->LayerCount(), 1);
    undo->Redo();
    QCOMPARE(f.Item(0)->CurFile, applied);
    QCOMPARE(f.Page->LayerCount(), 1);
    undo->Redo();
    QCOMPARE(f.Page->LayerCount(), 2);

    // Clearing the batch's history has to empty the page's own stack too, or a layer step could be
    // undone after the batch steps around it are gone.
    f.Batch.History().Clear();
    QCOMPARE(f.Page->LayerUndo()->Stack()->count(), 0);
}

void TestWtmPage::reorderedLayersDrawInListOrder()
{
    TPageFixture f({"jpg"}, QSize(320, 200));
    const QString red = f.Dir.filePath(QStringLiteral("red.png"));
    const QString blue = f.Dir.filePath(QStringLiteral("blue.png"));
    QImage picture(40, 40, QImage::Format_ARGB32);
    picture.fill(qRgb(255, 0, 0));
    QVERIFY(picture.save(red));
    picture.fill(qRgb(0, 0, 255));
    QVERIFY(picture.save(blue));
    f.Page->tab_WTMXClick(1);
    QVERIFY(f.Page->OpenPicFile(red));
    f.Page->panel_Tools->TB_Opacity->setValue(254);
    f.Page->label_AddMoreWTMClick();
    QVERIFY(f.Page->OpenPicFile(blue));
    f.Page->panel_Tools->TB_Opacity->setValue(254);
    QCOMPARE(f.Page->LayerCount(), 2);
    // Both squares lie over the photo's centre, pixel (160, 100) of 320 by 200, so its colour
    // tells which layer is drawn last. A new photo is burned on each call to show the current
    // order.
    const auto centre = [&f] {
        QImage photo = Photo(320, 200, 0);
        f.Page->Engine().Objects().burn(photo);
        return photo.pixel(160, 100);
    };
    // The blue layer is in the later row and covers the red one: later rows are drawn on top.
    QVERIFY(qBlue(centre()) > 200);
    // Ctrl+Up takes the selected blue layer below the red one.
    QListWidget *list = f.Page->panel_Layers->CLB_Layers;
    f.Page->SelectRow(1);
    // The key moves blue from row 1 to row 0 and the selection moves with it, so red is now drawn
    // last.
    QTest::keyClick(list, Qt::Key_Up, Qt::ControlModifier);
    QCOMPARE(f.Page->LayerCaption(0), QStringLiteral("Image 2"));
    QCOMPARE(f.Page->SelectedRow(), 0);
    QVERIFY(qRed(centre()) > 200);
    // A drop moves the row as the model's move does; the red layer goes back below.
    list->model()->moveRow(QModelIndex(), 1, QModelIndex(), 0);
    QCOMPARE(f.Page->LayerCaption(0), QStringLiteral("Image 1"));
    QVERIFY(qBlue(centre()) > 200);
    f.Page->SelectRow(0);
    QTest::keyClick(list, Qt::Key_Down, Qt::ControlModifier);
    // Red is moved down to row 1 and is on top again. This is the order that the saved file and
    // the applied photo are checked against below.
    QCOMPARE(f.Page->Layer(1)->ImageFile, red);
    QCOMPARE(f.Page->SelectedRow(), 1);

    const QString layerFile = f.Dir.filePath(QStringLiteral("order.json"));
    QString error;
    QVERIFY2(f.Page->SaveLayers(layerFile, error), qPrintable(error));
    // The file lists layers in drawing order, lowest first, so blue comes before red.
    QVERIFY(ReadFile(layerFile).indexOf("blue.png") < ReadFile(layerFile).indexOf("red.png"));
    f.Apply();
    QVERIFY(qRed(Load(f.Item(0)->CurFile).pixel(160, 100)) > 200);
}

// Widgets need a full QApplication. The class is declared in a .cpp file, so the code moc
// generates for it has to be included at the end, after the declaration.
OMBRELLE_TEST_MAIN(TestWtmPage, QApplication)
#include "tst_wtmpage.moc"
