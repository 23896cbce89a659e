/*
 * Lets the user build text and picture layers over a previewed photo and burns them into the
 * selected photos. The settings live in the TWTMInfo objects held by panel_Layers; a control's
 * handler writes its value into the selected one, has FEngine lay the layer out again and records
 * an undo step, while FEngine reports text and alignment changes back through the listener
 * methods. Apply copies the layers into a TApplyRun, burns the photos on FApplyPool and takes the
 * results on the UI thread in the order the photos started. FRun is set for as long as a run
 * lasts, and FPauseLayerSteps keeps grouped changes from becoming separate undo steps.
 */
#include "frm_wtm.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMap>
#include <QMenu>
#include <QMessageBox>
#include <QScopedValueRollback>
#include <QSlider>
#include <QSpinBox>
#include <QThreadPool>
#include <QVBoxLayout>

#include "batch/batch.h"
#include "batch/batchhistory.h"
#include "batch/omconfig.h"
#include "controls/alignselector.h"
#include "controls/mylabel.h"
#include "controls/mypanel.h"
#include "kit/appstyle.h"
#include "kit/batchundo.h"
#include "kit/errdlg.h"
#include "kit/frm_statbar.h"
#include "kit/rightsdlg.h"
#include "pages/watermark/speccharsdlg.h"
#include "pages/watermark/textpresetdlg.h"
#include "pages/watermark/wtmlayerlist.h"
#include "pages/watermark/wtmlook.h"
#include "pages/watermark/wtmtools.h"
#include "platform/imaging/imagefile.h"
#include "platform/shell/shownpath.h"
#include "platform/shell/wholefile.h"
#include "watermark/layerset.h"
#include "watermark/textfields.h"
#include "watermark/txtpresetfile.h"
#include "watermark/wtmapply.h"
#include "widgets/mview.h"
#include "widgets/picturefiledialog.h"
#include "widgets/pview.h"

using namespace WTMLook;

namespace {

constexpr int LeftColumnWidth = 216;
constexpr int ThumbStripHeight = 130;
// Photos burned at once by Apply: with the streamed band path each already
// decodes beside its burning and encoding, and two keep both cores busy.
constexpr int ApplyPhotosInFlight = 2;
constexpr int ThumbStripGap = 32;
const QString CommonSection = QStringLiteral("common");
const QString PicPathKey = QStringLiteral("LastWTMPicPath");
const QString LayersPathKey = QStringLiteral("LastWTMLayersPath");
// "All files" finds a set saved without the extension.
const QString LayerSetFilters = QStringLiteral("Layer sets (*.json);;All files (*)");

} // namespace

// One run of "Apply": the layers as they were when it started and the
// photos still to go.
struct TFrame_WTM::TApplyRun
{
    // Shared with the workers as const copies, so edits made to the layer list during the run do
    // not reach photos still to be burned.
    std::shared_ptr<const TApplyLayers> Layers;
    // Identifies this set of layers; it is added to a photo's AppliedLayerSets once burned, which
    // is how ConfirmBurningAgain finds repeats.
    QByteArray LayersKey;
    // Grid indexes as selected when the run started. A position in this list is the `seq` by which
    // results are ordered.
    QList<int> Indexes;
    // The grid indexes of the photos done, which a Cancel takes out of the
    // selection.
    QList<int> DoneIndexes;
    // Position in Indexes of the next photo to start.
    int Next = 0;
    // Photos finished with, whether burned or failed; used for the progress figures.
    int Done = 0;
    // Jobs started whose result PhotoApplied has not yet taken. A result waiting in Arrived still
    // counts, so a slow photo also holds back the start of later ones.
    int InFlight = 0;
    // The first photo of the run, previewed when it ends; -1 until one is reached.
    int FirstIndex = -1;
    bool Cancelled = false;
    QStringList Errors;
    // Results waiting for an earlier photo, by the order photos started.
    QMap<int, std::function<void()>> Arrived;
    // The `seq` whose result is taken next; later ones wait in Arrived until it has come.
    int NextToTake = 0;
};

// The order matters: the controls must exist before ShowTools and FillPresetCombo touch them, and
// FLayerUndo comes last because its two callbacks read and write the layer list and the engine.
TFrame_WTM::TFrame_WTM(TOMConfig *config, TFrame_StatBar *statBar, TBatch *batch, QWidget *parent)
    : QFrame(parent), FConfig(config), FStatBar(statBar), FBatch(batch), FEngine(batch),
      FTextPresetFile(TextPresetFileName()), FApplyPool(std::make_unique<QThreadPool>())
{
    FApplyPool->setMaxThreadCount(ApplyPhotosInFlight);
    setObjectName(QStringLiteral("frm_WTM"));
    SetWhiteBackground(this);
    setFont(AppFont(8));
    FEngine.SetListener(this);
    BuildControls();
    ShowTools(tmNone);
    FillPresetCombo();
    FLayerUndo = new TLayerUndo([this] { return CaptureLayers(); }, [this](TLayerState state) { RestoreLayers(std::move(state)); },
                                this);
}

TFrame_WTM::~TFrame_WTM()
{
    // Members are destroyed after this body, and the child widgets later still, so the engine is
    // detached first and can no longer call into a half-destroyed page.
    FEngine.SetListener(nullptr);
}

// The tools column runs the page's whole height, so that the tools of every
// kind fit beside the preview at the window's usual size; the thumbnail strip
// runs under the preview.
void TFrame_WTM::BuildControls()
{
    auto *page = new QHBoxLayout(this);
    page->setContentsMargins(8, 8, 8, 0);
    page->setSpacing(8);
    page->addWidget(BuildLeftColumn());

    auto *right = new QVBoxLayout;
    right->setContentsMargins(0, 0, 0, 0);
    right->setSpacing(0);
    right->addWidget(BuildPreview(), 1);
    panel_Thumbs = new QWidget(this);
    panel_Thumbs->setObjectName(QStringLiteral("panel_Thumbs"));
    panel_Thumbs->setFixedHeight(ThumbStripHeight);
    auto *thumbs = new QVBoxLayout(panel_Thumbs);
    thumbs->setContentsMargins(0, 0, 0, 0);
    right->addWidget(panel_Thumbs);
    page->addLayout(right, 1);
}

QWidget *TFrame_WTM::BuildLeftColumn()
{
    auto *column = new QWidget(this);
    column->setFixedWidth(LeftColumnWidth);
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 8);
    layout->setSpacing(0);
    label_ToolsTitle = MakeColumnTitle(column, "label_ToolsTitle", QStringLiteral("Watermark tools"));
    layout->addWidget(label_ToolsTitle);
    panel_Tools = new TWTMTools(column);
    ConnectTools();
    layout->addWidget(panel_Tools);
    layout->addSpacing(8);
    panel_Layers = new TWTMLayerList(column);
    ConnectLayers();
    // Ignored takes the list's own size hint out of the layout, so a long list does not make the
    // window taller; the stretch of 1 gives it whatever height the tools leave.
    panel_Layers->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);
    // The Ignored policy drops the minimum size hint as well, so the least usable height has to be
    // set explicitly.
    panel_Layers->setMinimumHeight(panel_Layers->minimumSizeHint().height());
    layout->addWidget(panel_Layers, 1);
    return column;
}

// Which signal is used matters. `textEdited` and `activated` come from the user alone, so filling
// the text box or the preset list from code does not change a layer. `valueChanged` and
// `currentIndexChanged` also fire when ShowLayerSettings fills the controls, and their handlers
// must cope with being given the value the layer already has.
void TFrame_WTM::ConnectTools()
{
    connect(panel_Tools, &TWTMTools::TabClicked, this, &TFrame_WTM::tab_WTMXClick);
    connect(panel_Tools->label_AddMoreWTM, &TMyLabel::clicked, this, &TFrame_WTM::label_AddMoreWTMClick);
    connect(panel_Tools->EB_WTMText, &QLineEdit::textEdited, this, &TFrame_WTM::EB_WTMTextChange);
    connect(panel_Tools->label_AddSpecChars, &TMyLabel::clicked, this, &TFrame_WTM::label_AddSpecCharsClick);
    connect(panel_Tools->label_InsertField, &TMyLabel::clicked, this, &TFrame_WTM::label_InsertFieldClick);
    connect(panel_Tools->CB_TextPreset, &QComboBox::activated, this, &TFrame_WTM::CB_TextPresetChange);
    connect(panel_Tools->label_EditTextPreset, &TMyLabel::clicked, this, &TFrame_WTM::label_EditTextPresetClick);
    connect(panel_Tools->bt_OpenPicDisk, &TMyLabel::clicked, this, &TFrame_WTM::bt_OpenPicDiskClick);
    connect(panel_Tools->TB_Opacity, &QSlider::valueChanged, this, &TFrame_WTM::TB_OpacityChange);
    connect(panel_Tools->TB_WTMSize, &QSlider::valueChanged, this, &TFrame_WTM::TB_WTMSizeChange);
    connect(panel_Tools->CB_SizeBasis, &QComboBox::currentIndexChanged, this, &TFrame_WTM::CB_SizeBasisChange);
    connect(panel_Tools->SE_Margin, &QSpinBox::valueChanged, this, &TFrame_WTM::SE_MarginChange);
    connect(panel_Tools->TB_Angle, &QSlider::valueChanged, this, &TFrame_WTM::TB_AngleChange);
    connect(panel_Tools->TB_Repeat, &QSlider::valueChanged, this, &TFrame_WTM::TB_RepeatChange);
    connect(panel_Tools->AlignSelector, &TAlignSelector::selected, this, &TFrame_WTM::AlignSelectorSelect);
    connect(panel_Tools->label_TextTileSel, &TMyLabel::clicked, this, &TFrame_WTM::label_TextTileSelClick);
    connect(panel_Tools->label_ImageTileSel, &TMyLabel::clicked, this, &TFrame_WTM::label_ImageTileSelClick);
}

void TFrame_WTM::ConnectLayers()
{
    connect(panel_Layers, &TWTMLayerList::Clicked, this, &TFrame_WTM::CLB_LayersClick);
    connect(panel_Layers, &TWTMLayerList::CheckChanged, this, &TFrame_WTM::CLB_LayersClickCheck);
    connect(panel_Layers, &TWTMLayerList::DeletePressed, this, [this](int row) {
        DeleteLayer(row);
        // The point (-1, -1) stands for no place in the list: the tools follow the new selection,
        // but no delete glyph is hit.
        CLB_LayersClick(QPoint(-1, -1));
    });
    connect(panel_Layers, &TWTMLayerList::Reordered, this, &TFrame_WTM::CLB_LayersReorder);
    connect(panel_Layers->label_SaveLayers, &TMyLabel::clicked, this, &TFrame_WTM::label_SaveLayersClick);
    connect(panel_Layers->label_LoadLayers, &TMyLabel::clicked, this, &TFrame_WTM::label_LoadLayersClick);
    connect(panel_Layers->bt_WTMApply, &TMyLabel::clicked, this, &TFrame_WTM::bt_WTMApplyClick);
}

QWidget *TFrame_WTM::BuildPreview()
{
    auto *column = new QWidget(this);
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    PView1 = new PView(column);
    PView1->setObjectName(QStringLiteral("PView"));
    PView1->setModel(&FEngine.Objects());
    connect(PView1, &PView::objectMoveResize, this, &TFrame_WTM::PViewObjectMoveResize);
    connect(PView1, &PView::objectSelected, this, &TFrame_WTM::PViewObjectSelected);
    layout->addWidget(PView1, 1);

    auto *zoom = new TMyPanel(column);
    zoom->setObjectName(QStringLiteral("panel_Zoom"));
    zoom->SetColor(LightGrey);
    zoom->setFixedHeight(30);
    auto *row = new QHBoxLayout(zoom);
    row->setContentsMargins(8, 2, 8, 2);
    row->addWidget(MakeCaption(zoom, QStringLiteral("Zoom picture"), true));
    // The range of 10 to 200 percent is repeated in bt_FitToWndClick, which clamps to it; change
    // both together.
    TB_Zoom = MakeSlider(zoom, "TB_Zoom", 10, 200, 100, 10);
    TB_Zoom->setTickPosition(QSlider::NoTicks);
    TB_Zoom->setFixedWidth(200);
    connect(TB_Zoom, &QSlider::valueChanged, this, &TFrame_WTM::TB_ZoomChange);
    row->addWidget(TB_Zoom);
    label_ZoomPerc = MakeCaption(zoom, QStringLiteral("100%"));
    label_ZoomPerc->setFixedWidth(40);
    row->addWidget(label_ZoomPerc);
    row->addStretch();
    bt_Rights = MakeLink(zoom, "bt_Rights", QStringLiteral("Rights and privacy"));
    bt_Rights->setToolTip(QStringLiteral("Creator, copyright and location, written into every photo saved or uploaded"));
    connect(bt_Rights, &TMyLabel::clicked, this, &TFrame_WTM::bt_RightsClick);
    row->addWidget(bt_Rights);
    row->addSpacing(24);
    bt_FitToWnd = MakeLink(zoom, "bt_FitToWnd", QStringLiteral("Fit to window"));
    bt_ActualPix = MakeLink(zoom, "bt_ActualPix", QStringLiteral("Actual Pixels"));
    connect(bt_FitToWnd, &TMyLabel::clicked, this, &TFrame_WTM::bt_FitToWndClick);
    connect(bt_ActualPix, &TMyLabel::clicked, this, &TFrame_WTM::bt_ActualPixClick);
    row->addWidget(bt_FitToWnd);
    row->addSpacing(12);
    row->addWidget(bt_ActualPix);
    layout->addWidget(zoom);
    return column;
}

void TFrame_WTM::SetTextPresetFile(const QString &fileName)
{
    FTextPresetFile = fileName;
    FillPresetCombo();
}

// Starts from ListTextPresets and lets LoadTextPresets extend that list from the file. A file that
// cannot be read is only logged, and the combo gets what the list then holds. The combo's entries
// must keep the order of FTextPresets, since CB_TextPresetChange uses the combo's index to look up
// the preset.
void TFrame_WTM::FillPresetCombo()
{
    FTextPresets = ListTextPresets();
    QString error;
    if (!LoadTextPresets(FTextPresets, FTextPresetFile, &error))
        qWarning("%s", qPrintable(error));
    panel_Tools->FillPresets(FTextPresets);
}

TWTMInfo *TFrame_WTM::Layer(int row) const
{
    return panel_Layers->Layer(row);
}

QList<TWTMInfo *> TFrame_WTM::Layers() const
{
    QList<TWTMInfo *> layers;
    for (int row = 0; row < LayerCount(); ++row)
        layers.append(Layer(row));
    return layers;
}

QString TFrame_WTM::LayerCaption(int row) const
{
    return panel_Layers->Caption(row);
}

int TFrame_WTM::LayerCount() const
{
    return panel_Layers->Count();
}

int TFrame_WTM::SelectedRow() const
{
    return panel_Layers->SelectedRow();
}

// Null when no row is selected, which is why the handlers test the result before using it.
TWTMInfo *TFrame_WTM::SelectedLayer() const
{
    return Layer(SelectedRow());
}

void TFrame_WTM::SelectRow(int row)
{
    panel_Layers->SelectRow(row);
}

// Creates a layer with the default settings of its kind, gives it its preview objects, hands it to
// the list and shows its settings. The undo step is recorded last, when the layer is in the list
// and has its handle.
void TFrame_WTM::AddLayer(TWTMKind kind)
{
    auto info = std::make_unique<TWTMInfo>(TWTMInfo::New(kind, panel_Layers->NextCaption(kind), FTextPresets));
    // The list takes over ownership below; the object itself does not move, so this pointer stays
    // good after `info` has been given away.
    TWTMInfo *layer = info.get();
    panel_Tools->AlignSelector->SetSelectedAlign(waMC);
    if (IsTextKind(kind) && panel_Tools->CB_TextPreset->count() > 0)
        panel_Tools->CB_TextPreset->setCurrentIndex(0);
    FEngine.CreateLayerObjects(*layer);
    FEngine.CreateTileObject(*layer);
    panel_Layers->Append(std::move(info), QImage());
    // A picture layer has nothing to lay out until OpenPicFile gives it an image, so just the text
    // kinds are refreshed here.
    if (IsTextKind(kind))
        FEngine.RefreshLayer(*layer);
    PView1->updateObjects();
    ShowLayerSettings(*layer);
    LayersNotApplied = true;
    if (IsTextKind(kind)) {
        // With the starting text selected and focused, the first key typed replaces it.
        panel_Tools->EB_WTMText->selectAll();
        panel_Tools->EB_WTMText->setFocus();
    }
    UpdateApplyButton();
    RecordEdit(leAdd, layer);
}

// With no tools on show Apply is switched off too; the other modes leave the button to
// UpdateApplyButton.
void TFrame_WTM::ShowTools(TToolMode mode)
{
    panel_Tools->ShowMode(mode);
    if (mode == tmNone)
        panel_Layers->bt_WTMApply->setEnabled(false);
}

void TFrame_WTM::ShowLayerSettings(TWTMInfo &layer)
{
    // Each slider's handler writes the same value back and refreshes.
    const TBatchItem *item = FBatch ? FBatch->GetItem(CurrentPhotoID()) : nullptr;
    // An entry may exist and be inactive: AlignSelectorSelect switches a dragged position off
    // without removing it. Only an active one counts as placed by hand.
    const TFloatWTMPos *placed = item && item->FloatWTM ? item->FloatWTM->Find(layer.ObjectHandle) : nullptr;
    panel_Tools->ShowSettings(layer, placed && placed->Active, panel_Layers->Picture(panel_Layers->RowOf(layer)));
    if (IsTextKind(layer.Kind))
        panel_Tools->CB_TextPreset->setCurrentIndex(PresetIndexOf(layer.Preset));
}

// The list entry of a layer's preset: the one it equals, else the one of its
// name (changed since it was chosen), else none.
int TFrame_WTM::PresetIndexOf(const TTxtPreset &preset) const
{
    if (const qsizetype same = FTextPresets.indexOf(preset); same >= 0)
        return int(same);
    // Reached after a layer's text or alignment was changed, as those edits also go into its
    // Preset and end the equality. The name, compared without regard to case, still finds the
    // entry; an unnamed preset matches none.
    for (qsizetype i = 0; i < FTextPresets.size(); ++i)
        if (!preset.Name.isEmpty() && FTextPresets.at(i).Name.compare(preset.Name, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

// Must be called after each change of a row's check or of FRun. When a run ends, FRun has already
// been moved out by the time FinishApply calls this, so the button can come back on.
void TFrame_WTM::UpdateApplyButton()
{
    panel_Layers->bt_WTMApply->setEnabled(panel_Layers->AnyVisible() && !FRun);
}

void TFrame_WTM::HideAllLayers()
{
    // Without the pause every unchecked row could become an undo step of its own. The rollback
    // puts back the earlier value rather than false, so a caller that has already paused, such as
    // ShowApplyStep, stays paused.
    const QScopedValueRollback pause(FPauseLayerSteps, true);
    for (int row = 0; row < LayerCount(); ++row)
        panel_Layers->SetChecked(row, false);
    PView1->updateObjects();
}

// Reads the photo on the UI thread, at once. An index outside the grid is ignored, so showing the
// page with an empty grid, which asks for photo 0, does nothing.
void TFrame_WTM::PreviewPhoto(int index)
{
    if (!FGrid || index < 0 || index >= FGrid->imageCount())
        return;
    // Outdates a preview still being read by PreviewPhotoInBackground, which would otherwise
    // replace this photo when it arrives.
    ++FPreviewTicket;
    const int id = FGrid->imageID(index);
    const TBatchItem *item = FBatch ? FBatch->GetItem(id) : nullptr;
    Imaging::ImageResult loaded;
    if (item)
        loaded = Imaging::loadImage(item->CurFile);
    else
        loaded.error = QStringLiteral("No photo with ID %1 in the batch.").arg(id);
    ShowPhoto(id, loaded, QImage());
}

// Takes the layer out of the engine while it still exists, then out of the list. It records a step
// unless the caller has paused recording, as LoadLayers does to make its many deletions one step.
void TFrame_WTM::DeleteLayer(int row)
{
    TWTMInfo *layer = Layer(row);
    if (!layer)
        return;
    // Copied now because the layer is gone once its row is removed, and the undo step still needs
    // the handle.
    const qint32 handle = layer->ObjectHandle;
    {
        // Unchecking first belongs to the deletion's step.
        const QScopedValueRollback pause(FPauseLayerSteps, true);
        panel_Layers->SetChecked(row, false);
    }
    FEngine.RemoveLayerObjects(*layer);
    panel_Layers->Remove(row);
    PView1->setSelectedObject(-1);
    PView1->updateObjects();
    UpdateApplyButton();
    if (!FPauseLayerSteps)
        FLayerUndo->Record(leDelete, handle);
}

// Tabs 0 and 1 add a layer at once; the tile tab first asks for text or picture, and the layer
// follows from that choice.
void TFrame_WTM::tab_WTMXClick(int tab)
{
    // Without this test another click on the open tab would add a further layer.
    if (tab == ActiveToolTab())
        return;
    panel_Tools->SetActiveTab(tab);
    if (tab == 0) {
        ShowTools(tmText);
        AddLayer(wkText);
    } else if (tab == 1) {
        ShowTools(tmImage);
        AddLayer(wkImage);
        // A new picture layer has no image, so the one shown for an earlier layer is cleared.
        panel_Tools->ShowPicture(QImage());
    } else {
        ShowTools(tmTiledChoice);
    }
}

// "Add more" repeats the current kind. In the tiled modes it goes back to the choice between text
// and picture, and no layer is added until one is picked.
void TFrame_WTM::label_AddMoreWTMClick()
{
    switch (ToolMode()) {
    case tmTiledText:
    case tmTiledImage: ShowTools(tmTiledChoice); break;
    case tmText: AddLayer(wkText); break;
    case tmImage: AddLayer(wkImage); break;
    default: break;
    }
}

void TFrame_WTM::label_TextTileSelClick()
{
    ShowTools(tmTiledText);
    AddLayer(wkTiledText);
}

void TFrame_WTM::label_ImageTileSelClick()
{
    ShowTools(tmTiledImage);
    AddLayer(wkTiledImage);
}

// Brings the tools, the tab and the preview's selection in line with the selected row. Other
// methods call it with (-1, -1) after changing the selection themselves.
void TFrame_WTM::CLB_LayersClick(const QPoint &pos)
{
    const int row = SelectedRow();
    if (panel_Layers->OnDeleteGlyph(row, pos))
        DeleteLayer(row);
    // Looked up afresh, since the row may just have been deleted and another one, or none, be
    // selected now.
    TWTMInfo *layer = SelectedLayer();
    if (!layer) {
        ShowTools(tmNone);
        return;
    }
    // The cast relies on TToolMode and TWTMKind giving the same numbers to text, picture, tiled
    // text and tiled picture.
    ShowTools(TToolMode(layer->Kind));
    // Both tiled kinds share tab 2. The others are numbered from 1, so text, kind 1, opens tab 0
    // and picture, kind 2, opens tab 1.
    panel_Tools->SetActiveTab(IsTiledKind(layer->Kind) ? 2 : layer->Kind - 1);
    ShowLayerSettings(*layer);
    // For a tiled layer -1 clears the preview's selection.
    PView1->setSelectedObject(layer->Tiled ? -1 : layer->ObjectHandle);
    panel_Layers->CLB_Layers->setFocus();
}

void TFrame_WTM::CLB_LayersClickCheck(int row)
{
    TWTMInfo *layer = Layer(row);
    if (!layer)
        return;
    const bool shown = panel_Layers->IsChecked(row);
    FEngine.SetLayerVisible(*layer, shown);
    // While hidden it was not laid out for the photos shown meanwhile: its
    // fields and geometry may still be those of another photo.
    if (shown)
        FEngine.RefreshLayer(*layer);
    PView1->updateObjects();
    UpdateApplyButton();
    RecordEdit(leShown, layer);
}

void TFrame_WTM::TB_OpacityChange()
{
    TWTMInfo *layer = SelectedLayer();
    if (!layer)
        return;
    // Opacity leaves the layout as it is, so the objects are repainted without RefreshLayer.
    FEngine.SetLayerOpacity(*layer, panel_Tools->TB_Opacity->value());
    PView1->updateObjects();
    RecordEdit(leOpacity, layer);
}

void TFrame_WTM::TB_WTMSizeChange()
{
    TWTMInfo *layer = SelectedLayer();
    if (!layer)
        return;
    layer->Size = panel_Tools->TB_WTMSize->value();
    FEngine.RefreshLayer(*layer);
    RecordEdit(leSize, layer);
}

// The list has already moved the row; the engine is given the rows from top to bottom so that the
// preview stacks them alike.
void TFrame_WTM::CLB_LayersReorder()
{
    FEngine.OrderLayers(Layers());
    RecordEdit(leOrder, SelectedLayer());
}

void TFrame_WTM::CB_SizeBasisChange()
{
    TWTMInfo *layer = SelectedLayer();
    const auto basis = TWTMBasis(panel_Tools->CB_SizeBasis->currentIndex());
    // A combo without a choice has index -1, which falls below wbArea. The equality test ends the
    // call made when ShowLayerSettings fills the box, so merely selecting a layer records no step.
    if (!layer || basis < wbArea || layer->Basis == basis)
        return;
    layer->Basis = basis;
    FEngine.RefreshLayer(*layer);
    RecordEdit(leBasis, layer);
}

void TFrame_WTM::SE_MarginChange()
{
    TWTMInfo *layer = SelectedLayer();
    // As with the size basis, filling the box with the layer's own margin ends here and records
    // nothing.
    if (!layer || layer->Margin == panel_Tools->SE_Margin->value())
        return;
    layer->Margin = panel_Tools->SE_Margin->value();
    FEngine.RefreshLayer(*layer);
    RecordEdit(leMargin, layer);
}

void TFrame_WTM::TB_AngleChange()
{
    TWTMInfo *layer = SelectedLayer();
    // Set before the test below, so that the tooltip follows the slider also when the value comes
    // from a newly selected layer or no layer is selected.
    panel_Tools->TB_Angle->setToolTip(QStringLiteral("%1\u00B0").arg(panel_Tools->TB_Angle->value()));
    if (!layer || layer->Angle == panel_Tools->TB_Angle->value())
        return;
    layer->Angle = panel_Tools->TB_Angle->value();
    FEngine.RefreshLayer(*layer);
    RecordEdit(leAngle, layer);
}

void TFrame_WTM::TB_RepeatChange()
{
    TWTMInfo *layer = SelectedLayer();
    if (!layer)
        return;
    layer->Repeat = panel_Tools->TB_Repeat->value();
    // Takes the place of a full RefreshLayer: the layer is scaled first and its tile plane built
    // after that.
    FEngine.ScaleLayer(*layer, true);
    FEngine.BuildTilePlane(*layer);
    RecordEdit(leRepeat, layer);
}

// Choosing an alignment gives up the position the layer was dragged to, on the previewed photo
// alone. Positions set on other photos stay as they are.
void TFrame_WTM::AlignSelectorSelect()
{
    TWTMInfo *layer = SelectedLayer();
    if (!layer)
        return;
    TBatchItem *item = FBatch ? FBatch->GetItem(CurrentPhotoID()) : nullptr;
    if (TFloatWTMPos *placed = item && item->FloatWTM ? item->FloatWTM->Find(layer->ObjectHandle) : nullptr) {
        // Done before RefreshLayer below, so that the layer is laid out by its new alignment and
        // not by the old drag.
        placed->Active = false;
        placed->X = 0;
        placed->Y = 0;
    }
    layer->SetAlign(panel_Tools->AlignSelector->SelectedAlign());
    // The layer's preset is kept in step, as it is for the text, so that it describes the layer as
    // it now looks.
    layer->Preset.Align = layer->Align;
    FEngine.RefreshLayer(*layer);
    RecordEdit(leAlign, layer);
}

void TFrame_WTM::EB_WTMTextChange()
{
    TWTMInfo *layer = SelectedLayer();
    // `setText` clears the modified flag, so text filled in by LayerTextChanged does not count as
    // typing.
    if (!layer || !panel_Tools->EB_WTMText->isModified())
        return;
    layer->Text = panel_Tools->EB_WTMText->text();
    layer->Preset.Text = layer->Text;
    FEngine.RefreshLayer(*layer);
    RecordEdit(leText, layer);
}

void TFrame_WTM::label_AddSpecCharsClick()
{
    TSCForm::PickInto(this, panel_Tools->label_AddSpecChars->mapToGlobal(QPoint(-2, 4)), panel_Tools->EB_WTMText);
}

void TFrame_WTM::label_InsertFieldClick()
{
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("menu_InsertField"));
    // The part after the tab is shown in the menu's right-hand column. The field itself travels as
    // the action's data, so the caption is not parsed afterwards.
    for (const TTextFieldEntry &entry : TextFieldMenu())
        menu.addAction(QStringLiteral("%1\t%2").arg(entry.Description, entry.Field))->setData(entry.Field);
    // `exec` returns null when the menu is dismissed, and the text then stays unchanged.
    if (const QAction *chosen = menu.exec(panel_Tools->label_InsertField->mapToGlobal(QPoint(0, panel_Tools->label_InsertField->height()))))
        InsertTextField(chosen->data().toString());
}

void TFrame_WTM::InsertTextField(const QString &field)
{
    InsertAtCaret(panel_Tools->EB_WTMText, field);
}

void TFrame_WTM::CB_TextPresetChange()
{
    // Focus leaves the combo, so keys pressed next do not step on through the presets.
    panel_Tools->CB_TextPreset->parentWidget()->setFocus();
    TWTMInfo *layer = SelectedLayer();
    const int index = panel_Tools->CB_TextPreset->currentIndex();
    if (!layer || index < 0 || index >= FTextPresets.size())
        return;
    // The layer gets its own copy. Later edits to it leave the list's entry as it was, and a
    // change to the list does not reach layers already made.
    layer->Preset = FTextPresets.at(index);
    FEngine.RefreshLayer(*layer);
    RecordEdit(lePreset, layer);
}

void TFrame_WTM::label_EditTextPresetClick()
{
    TWTMInfo *layer = SelectedLayer();
    if (!layer)
        return;
    // While the dialog is open, its edits go straight into the layer so that the preview follows
    // them. Holding the layer's pointer in the callback relies on the dialog being modal: the
    // layer must not be deleted before `exec` returns.
    TTxtPresetDlg dialog(this, FTextPresetFile);
    dialog.InitialPreset = layer->Preset;
    dialog.OnPresetChanged = [this, layer](const TTxtPreset &preset) {
        layer->Preset = preset;
        FEngine.RefreshLayer(*layer);
    };
    const int accepted = dialog.exec();
    // The dialog tries its presets on the layer as they are edited.
    RecordEdit(lePreset, layer);
    if (accepted != QDialog::Accepted)
        return;
    // The file may have changed in the dialog, so the list is read again before the name is looked
    // up. Setting the index from code does not emit `activated`, hence the layer keeps the preset
    // the dialog gave it.
    FillPresetCombo();
    const QString name = dialog.EB_PresetName->text();
    for (int i = 0; i < FTextPresets.size(); ++i)
        if (FTextPresets.at(i).Name.compare(name, Qt::CaseInsensitive) == 0)
            panel_Tools->CB_TextPreset->setCurrentIndex(i);
}

void TFrame_WTM::bt_OpenPicDiskClick()
{
    QString folder = FConfig->ReadString(PicPathKey, TOMConfig::GetPicturesFolder(), CommonSection);
    // The remembered folder may have been deleted or be on a drive no longer there; the pictures
    // folder then stands in.
    if (!QFileInfo(folder).isDir())
        folder = TOMConfig::GetPicturesFolder();
    PictureFileDialog dialog(
        this, QStringLiteral("Select Watermark Image"), folder,
        QStringLiteral("Known graphic files (*.jpg;*.jpeg;*.gif;*.png;*.bmp) (*.jpg *.jpeg *.gif *.png *.bmp)"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const QString path = dialog.selectedFiles().constFirst();
    // A folder that cannot be remembered is merely logged: the picture chosen is opened all the
    // same.
    try {
        FConfig->WriteString(PicPathKey, QFileInfo(path).absolutePath() + u'/', CommonSection);
    } catch (const std::exception &failure) {
        qWarning("%s", failure.what());
    }
    QString error;
    if (!OpenPicFile(path, &error))
        QMessageBox::warning(this, QStringLiteral("Select Watermark Image"), error);
}

// Loads the picture before anything is changed, so a failure leaves the layer and the tools as
// they were. `error` may be null.
bool TFrame_WTM::OpenPicFile(const QString &path, QString *error)
{
    const Imaging::ImageResult picture = Imaging::loadImage(path);
    if (!picture.ok()) {
        if (error)
            *error = picture.error;
        return false;
    }
    panel_Tools->ShowPicture(picture.image);
    // Without a picture layer selected the image is just shown in the tools, and that still counts
    // as success.
    TWTMInfo *layer = SelectedLayer();
    if (!layer || IsTextKind(layer->Kind))
        return true;
    panel_Layers->SetPicture(SelectedRow(), picture.image);
    FEngine.SetLayerPicture(*layer, picture.image, path);
    RecordEdit(lePicture, layer);
    return true;
}

void TFrame_WTM::MViewClick(const QPoint &pos)
{
    const int index = FGrid->imageAt(pos);
    if (index >= 0) {
        PreviewPhoto(index);
    } else {
        // A click beside every thumbnail clears the selection as the user's own.
        const QList<int> selected = FGrid->selectedIndexes();
        FGrid->deselectAll();
        for (const int deselected : selected)
            if (FGrid->userEvents().onImageDeselect)
                FGrid->userEvents().onImageDeselect(deselected);
    }
    FGrid->viewport()->update();
}

void TFrame_WTM::MViewKeyDown(QKeyEvent *event)
{
    // The modifiers are compared for equality, so Ctrl+Shift+A is not taken for Ctrl+A.
    if (event->key() == Qt::Key_A && event->modifiers() == Qt::ControlModifier) {
        FGrid->selectAll();
        FGrid->viewport()->update();
    }
}

void TFrame_WTM::TB_ZoomChange()
{
    PView1->setZoom(TB_Zoom->value());
    label_ZoomPerc->SetCaption(QString::number(TB_Zoom->value()) + u'%');
}

void TFrame_WTM::bt_RightsClick()
{
    EditRights(this, *FBatch);
}

void TFrame_WTM::bt_ActualPixClick()
{
    // Goes through the slider, whose change calls TB_ZoomChange; view, slider and caption thus
    // stay together.
    TB_Zoom->setValue(100);
}

void TFrame_WTM::bt_FitToWndClick()
{
    PView1->fitToWindow();
    // The slider holds whole percents from 10 to 200: a fit of 63.8 becomes 63, one of 240 becomes
    // 200. If that moves the slider, TB_ZoomChange sets the view to the same figure; if the slider
    // stood there already, the view keeps its exact fit.
    TB_Zoom->setValue(std::clamp(int(PView1->zoom()), 10, 200));
}

// Keeps the place a layer was dragged to with the previewed photo, found again by the layer's
// handle. The layer's own settings do not change, so the other photos still follow its alignment.
void TFrame_WTM::PViewObjectMoveResize(int handle)
{
    TBatchItem *item = FBatch ? FBatch->GetItem(CurrentPhotoID()) : nullptr;
    const OverlayObject *object = FEngine.Objects().object(handle);
    if (!item || !object)
        return;
    // Photos get a list when a layer is first placed on them; code that reads FloatWTM must expect
    // null.
    if (!item->FloatWTM)
        item->FloatWTM = std::make_unique<TFloatWTMList>();
    const QPoint at = object->rect.topLeft();
    if (TFloatWTMPos *placed = item->FloatWTM->Find(handle)) {
        // The entry may be one that an alignment switched off earlier, so Active has to be set
        // along with the position.
        placed->X = at.x();
        placed->Y = at.y();
        placed->Active = true;
    } else {
        item->FloatWTM->Add(handle, at.x(), at.y());
    }
    // The selector shows no alignment for a layer placed by hand, provided it is the one whose
    // settings are on view.
    if (const TWTMInfo *layer = SelectedLayer(); layer && layer->ObjectHandle == handle)
        panel_Tools->AlignSelector->SetSelectedAlign(waNS);
    if (const int row = RowOfHandle(handle); row >= 0)
        RecordEdit(lePosition, Layer(row));
}

// Clicking a layer in the preview selects its row, as a click in the list.
void TFrame_WTM::PViewObjectSelected(int handle)
{
    for (int row = 0; row < LayerCount(); ++row) {
        // Skipping the row already selected matters, because CLB_LayersClick itself selects the
        // object in the preview.
        if (Layer(row)->ObjectHandle != handle || row == SelectedRow())
            continue;
        SelectRow(row);
        CLB_LayersClick(QPoint(-1, -1));
        // CLB_LayersClick gave the focus to the list; it goes back to the preview, where the user
        // clicked.
        PView1->setFocus();
    }
}

// Each time the page is shown it takes the thumbnail grid into its strip and sets the flow, gaps
// and handlers this page needs.
void TFrame_WTM::showEvent(QShowEvent *event)
{
    QFrame::showEvent(event);
    if (!FGrid)
        return;
    // Comes before setTabOrder, which needs both widgets in the same window.
    FGrid->placeIn(panel_Thumbs);
    // The strip lies under the preview and its zoom controls, and is read after them.
    QWidget::setTabOrder(bt_ActualPix, FGrid);
    FGrid->setFlow(MView::Flow::SingleRow);
    // The strip is only as high as a thumbnail with its caption and the
    // scroll bar: the cells sit at its top.
    FGrid->setGaps(ThumbStripGap, 2);
    MView::UserEvents events;
    events.onClick = [this](QPoint pos) { MViewClick(pos); };
    events.onKeyDown = [this](QKeyEvent *key) { MViewKeyDown(key); };
    events.onKeyUp = [](QKeyEvent *) {};
    FGrid->setUserEvents(events);
    // A run shows its own photo when it ends, so coming back to the page during one leaves the
    // preview alone.
    if (!FRun)
        PreviewPhoto(0);
    FGrid->setFocus();
}

// Joins the page's layer steps to the window's undo. Both take their stamps from one counter,
// which gives the steps of the two histories a common order, and the page's stack takes part while
// the page is visible. `undo` must not be null and is to be set once, as each call adds
// connections.
void TFrame_WTM::SetUndo(TBatchUndo *undo)
{
    FUndo = undo;
    connect(FUndo, &TBatchUndo::PhotosChanged, this, &TFrame_WTM::PhotosChangedByUndo);
    connect(FUndo, &TBatchUndo::Cleared, FLayerUndo, &TLayerUndo::Clear);
    FLayerUndo->NextStamp = [undo] { return undo->NextStamp(); };
    undo->SetPageStack(FLayerUndo->Stack(), [this] { return isVisible(); });
}

// The handle says which layer the step belongs to; -1 means no single layer.
void TFrame_WTM::RecordEdit(TLayerEdit edit, const TWTMInfo *layer)
{
    if (!FPauseLayerSteps)
        FLayerUndo->Record(edit, layer ? layer->ObjectHandle : -1);
}

// Copies every row's settings, picture and check, plus the positions placed by hand on the
// previewed photo. Positions on other photos are not part of a step.
TLayerState TFrame_WTM::CaptureLayers() const
{
    TLayerState state;
    for (int row = 0; row < LayerCount(); ++row)
        state.Rows.append({*Layer(row), panel_Layers->Picture(row), panel_Layers->IsChecked(row)});
    state.Selected = SelectedRow();
    state.PhotoId = CurrentPhotoID();
    const TBatchItem *item = FBatch ? FBatch->GetItem(state.PhotoId) : nullptr;
    for (int i = 0; item && item->FloatWTM && i < item->FloatWTM->Count(); ++i)
        state.Placed.append(*item->FloatWTM->At(i));
    return state;
}

// Layers that the step does not have go, those it has come back, then every
// row takes the step's order and settings.
void TFrame_WTM::RestoreLayers(TLayerState state)
{
    // Runs from the last row upwards, since a deletion shifts the rows behind it.
    for (int row = LayerCount() - 1; row >= 0; --row) {
        const qint32 handle = Layer(row)->ObjectHandle;
        if (std::none_of(state.Rows.cbegin(), state.Rows.cend(),
                         [handle](const TLayerRow &saved) { return saved.Info.ObjectHandle == handle; }))
            DeleteLayer(row);
    }
    // The row is passed as a copy because BringBackLayer changes the handles inside `state`, and a
    // reference into it would change in the middle of the work.
    for (qsizetype i = 0; i < state.Rows.size(); ++i)
        if (RowOfHandle(state.Rows.at(i).Info.ObjectHandle) < 0)
            BringBackLayer(TLayerRow(state.Rows.at(i)), state);
    // By now the list and the step hold the same layers. Rows settle from the top: to turn A, B, C
    // into C, A, B, row 0 fetches C from row 2, and A and B are then already in place.
    for (int to = 0; to < state.Rows.size(); ++to)
        panel_Layers->Move(RowOfHandle(state.Rows.at(to).Info.ObjectHandle), to);
    // Needs the handles renamed above, and must precede RestoreRow, whose refresh lays the layers
    // out at these places.
    RestorePlaces(state);
    for (int row = 0; row < state.Rows.size(); ++row)
        RestoreRow(row, state.Rows.at(row));
    FEngine.OrderLayers(Layers());
    SelectRow(state.Selected);
    CLB_LayersClick(QPoint(-1, -1));
    PView1->updateObjects();
    UpdateApplyButton();
}

// The layer gets new object handles; the steps and `state` follow them.
void TFrame_WTM::BringBackLayer(const TLayerRow &saved, TLayerState &state)
{
    auto info = std::make_unique<TWTMInfo>(saved.Info);
    TWTMInfo *layer = info.get();
    // The copied handles belong to objects removed with the deleted layer; they are reset before
    // the engine creates new ones.
    layer->ObjectHandle = -1;
    layer->TileObjectHandle = -1;
    FEngine.CreateLayerObjects(*layer);
    FEngine.CreateTileObject(*layer);
    panel_Layers->Append(std::move(info), saved.Picture);
    if (!saved.Picture.isNull())
        FEngine.SetLayerPicture(*layer, saved.Picture, saved.Info.ImageFile);
    const qint32 oldHandle = saved.Info.ObjectHandle;
    const qint32 oldTile = saved.Info.TileObjectHandle;
    // Other undo steps still name the layer by its old handles. Unless they are renamed, going on
    // through the history would not recognise it.
    FLayerUndo->Renamed(oldHandle, layer->ObjectHandle, oldTile, layer->TileObjectHandle);
    RenameLayer(state, oldHandle, layer->ObjectHandle, oldTile, layer->TileObjectHandle);
}

// Expects the row to hold the same layer as `saved`, handles included, which RestoreLayers has
// seen to by then.
void TFrame_WTM::RestoreRow(int row, const TLayerRow &saved)
{
    TWTMInfo *layer = Layer(row);
    *layer = saved.Info;
    // Copies of a QImage share their cache key, so an unchanged picture is recognised without
    // comparing pixels and is not handed to the engine again.
    if (panel_Layers->Picture(row).cacheKey() != saved.Picture.cacheKey()) {
        panel_Layers->SetPicture(row, saved.Picture);
        FEngine.SetLayerPicture(*layer, saved.Picture, saved.Info.ImageFile);
    }
    if (panel_Layers->IsChecked(row) != saved.Checked)
        panel_Layers->SetChecked(row, saved.Checked);
    FEngine.SetLayerVisible(*layer, saved.Info.Visible);
    FEngine.SetLayerOpacity(*layer, saved.Info.Opacity);
    FEngine.RefreshLayer(*layer);
}

void TFrame_WTM::RestorePlaces(const TLayerState &state)
{
    TBatchItem *item = FBatch ? FBatch->GetItem(state.PhotoId) : nullptr;
    if (!item)
        return;
    if (!item->FloatWTM)
        item->FloatWTM = std::make_unique<TFloatWTMList>();
    // Entries made after the step must not keep their layers in place, so all are switched off
    // first and those the step knows are then written back, with their own Active flags.
    for (int i = 0; i < item->FloatWTM->Count(); ++i)
        item->FloatWTM->At(i)->Active = false;
    for (const TFloatWTMPos &placed : state.Placed) {
        TFloatWTMPos *entry = item->FloatWTM->Find(placed.ObjId);
        if (!entry)
            entry = item->FloatWTM->Add(placed.ObjId, placed.X, placed.Y);
        *entry = placed;
    }
}

// Gives -1 for a handle without a row, which RestoreLayers takes as a layer to bring back.
int TFrame_WTM::RowOfHandle(qint32 handle) const
{
    for (int row = 0; row < LayerCount(); ++row)
        if (Layer(row)->ObjectHandle == handle)
            return row;
    return -1;
}

// Called when a finished Apply is undone or redone. Redone, the layers are hidden as at the end of
// the run; undone, those visible before it are checked again. They are matched by handle, so a
// changed row order does no harm.
void TFrame_WTM::ShowApplyStep(bool done, const QList<qint32> &shownLayers, bool notApplied)
{
    const QScopedValueRollback pause(FPauseLayerSteps, true);
    if (done) {
        HideAllLayers();
    } else {
        for (int row = 0; row < LayerCount(); ++row)
            if (shownLayers.contains(Layer(row)->ObjectHandle))
                panel_Layers->SetChecked(row, true);
    }
    LayersNotApplied = done ? false : notApplied;
    UpdateApplyButton();
    FLayerUndo->Rebase();
}

// The preview shows the photo as undo or redo left it.
void TFrame_WTM::PhotosChangedByUndo()
{
    // A hidden page needs nothing here, as showEvent previews a photo anyway.
    if (!isVisible() || !FGrid || FRun)
        return;
    const int index = FGrid->indexOfImageID(CurrentPhotoID());
    // If the previewed photo is no longer in the grid, the first one is shown instead.
    PreviewPhoto(index >= 0 ? index : 0);
}

void TFrame_WTM::bt_WTMApplyClick()
{
    if (LayerCount() == 0 || FRun || !FGrid || !panel_Layers->bt_WTMApply->isEnabled())
        return;
    // Copies of the settings and pictures, hidden rows included, so that a layer's place in this
    // list equals its row in the panel.
    auto layers = std::make_shared<TApplyLayers>();
    for (int row = 0; row < LayerCount(); ++row) {
        layers->Layers.append(*Layer(row));
        layers->Pictures.append(panel_Layers->Picture(row));
    }
    // Nothing selected means every photo.
    if (FGrid->selectedCount() == 0)
        FGrid->selectAll();
    const QByteArray layersKey = AppliedLayersKey(*layers);
    if (!ConfirmBurningAgain(layersKey))
        return;
    FRun = std::make_unique<TApplyRun>();
    FRun->Layers = layers;
    FRun->LayersKey = layersKey;
    // Read after ConfirmBurningAgain, which may have taken photos out of the selection.
    // FUndo->Begin waits for the same reason: a run the user declines opens no step.
    FRun->Indexes = FGrid->selectedIndexes();
    if (FUndo)
        FUndo->Begin(QStringLiteral("Watermark"));
    QApplication::setOverrideCursor(Qt::BusyCursor);
    FStatBar->SetProcess(TFrame_StatBar::psWatermarking);
    FStatBar->ShowBar();
    FStatBar->ShowCancel([this] { CancelApply(); });
    UpdateApplyButton();
    DispatchApplyJobs();
    // Reached when no photo could be started, for instance because no working copy could be made.
    // No result will arrive to end the run, so it is ended here.
    if (FRun && FRun->InFlight == 0)
        FinishApply(std::move(FRun));
}

// Photos already given these very layers are burned again only when the
// user says so; the others go on either way. False when nothing is to run.
bool TFrame_WTM::ConfirmBurningAgain(const QByteArray &layersKey)
{
    QList<int> burned;
    for (int index : FGrid->selectedIndexes())
        if (const TBatchItem *item = FBatch->GetItem(FGrid->imageID(index));
            item && item->AppliedLayerSets.contains(layersKey))
            burned << index;
    if (burned.isEmpty())
        return true;
    const int answer = AskBeforeBurningAgain(int(burned.size()));
    if (answer == baBurnAgain)
        return true;
    if (answer != baSkip)
        return false;
    // With five photos selected and two already burned, three stay selected and the run goes on;
    // had all five been burned, the selection would be empty and the answer false.
    for (int index : burned)
        FGrid->removeFromSelection(index);
    FGrid->viewport()->update();
    FStatBar->ShowNote(burned.size() == 1 ? QStringLiteral("1 photo left out: it already has these layers.")
                                          : QStringLiteral("%1 photos left out: they already have these layers.")
                                                .arg(burned.size()));
    return FGrid->selectedCount() > 0;
}

// Only sets a flag. Jobs already running finish on their threads, PhotoApplied throws their
// results away, and the last of them ends the run.
void TFrame_WTM::CancelApply()
{
    if (FRun)
        FRun->Cancelled = true;
}

// Starts the next photos, ApplyPhotosInFlight at a time. The working copy's
// name is chosen here, on the UI thread. A photo is written beside its
// working copy under a passing name and put in its place only when its
// result arrives here and the run was not cancelled, so a Cancel leaves
// every photo not yet done as it was, also one whose earlier result would
// be overwritten.
void TFrame_WTM::DispatchApplyJobs()
{
    while (FRun && !FRun->Cancelled && FRun->InFlight < ApplyPhotosInFlight && FRun->Next < FRun->Indexes.size()) {
        const int seq = FRun->Next++;
        const int index = FRun->Indexes.at(seq);
        if (FRun->FirstIndex < 0)
            FRun->FirstIndex = index;
        const int id = FGrid->imageID(index);
        TBatchItem *item = FBatch->GetItem(id);
        // A photo skipped here has nothing to take later.
        FRun->Arrived.insert(seq, [] {});
        if (!item)
            continue;
        // Both names are kept: a photo that fails or is cancelled gets them back in PhotoApplied.
        const QString source = item->CurFile;
        const QString oldWorkFile = item->WorkFile;
        if (!FBatch->MakeWorkFile(id, false)) {
            item->CurFile = source;
            FRun->Errors.append(QStringLiteral("No working copy can be made for %1.").arg(shownPath(source)));
            ++FRun->Done;
            continue;
        }
        // The empty entry must go once a job is certain. Left in, PhotoArrived would step past
        // this photo before its result came, and that result would then wait for a turn already
        // gone, leaving InFlight above zero for good.
        FRun->Arrived.remove(seq);
        TApplyPhotoJob job;
        job.ID = id;
        job.OrigFile = item->OrigFile;
        job.Source = source;
        const QString target = AppliedFileName(item->WorkFile);
        job.Target = PassingFileName(target);
        // Until the result is in place the photo goes on showing the finished file it had; just
        // the name of the working copy is already the new one.
        item->CurFile = source;
        item->WorkFile = target;
        // Positions are passed by the layer's place in the run's list, so the worker needs neither
        // the batch item nor the layer panel.
        for (int i = 0; item->FloatWTM && i < FRun->Layers->Layers.size(); ++i)
            if (const TFloatWTMPos *placed = item->FloatWTM->Find(FRun->Layers->Layers.at(i).ObjectHandle))
                job.Placements.append({i, placed->Active, placed->X, placed->Y});
        ++FRun->InFlight;
        const std::shared_ptr<const TApplyLayers> layers = FRun->Layers;
        job.ThumbnailBox = FGrid->cellSize();
        // The job runs on a pool thread and works on copies. The queued call brings its result
        // back to the UI thread, where the batch, the grid and FRun are touched.
        FApplyPool->start([this, layers, job, seq, index, target, oldWorkFile] {
            const TApplyPhotoResult result = RunApplyPhotoJob(*layers, job);
            const auto take = [=, this] { PhotoApplied(index, job, target, oldWorkFile, result); };
            QMetaObject::invokeMethod(this, [this, seq, take] { PhotoArrived(seq, take); }, Qt::QueuedConnection);
        });
    }
}

// Results are taken in the order their photos started, so that progress,
// Cancel and the photos kept follow the grid's order.
void TFrame_WTM::PhotoArrived(int seq, const std::function<void()> &take)
{
    if (!FRun)
        return;
    FRun->Arrived.insert(seq, take);
    // With photos 0 and 1 in flight and 1 finished first, its result is stored and nothing is
    // taken. When 0 arrives, both are taken in turn. FRun is tested on each round because taking a
    // result can end the run.
    while (FRun && FRun->Arrived.contains(FRun->NextToTake)) {
        // Removed from the map before it is called, since the call may start further photos, which
        // changes the map, or end the run and destroy it.
        const std::function<void()> next = FRun->Arrived.take(FRun->NextToTake++);
        next();
    }
}

// Takes one photo's result on the UI thread: puts the written file in place or restores the photo,
// reports progress, starts further photos and, after the last one, ends the run.
void TFrame_WTM::PhotoApplied(int index, const TApplyPhotoJob &job, const QString &target,
                              const QString &oldWorkFile, const TApplyPhotoResult &result)
{
    if (!FRun)
        return;
    --FRun->InFlight;
    TBatchItem *item = FBatch->GetItem(job.ID);
    QString error = result.Status.error;
    // The item is looked up by ID again because the photo may have left the batch while its job
    // ran.
    if (FRun->Cancelled || !item) {
        // Not done when the run was cancelled: the photo stays as it was.
        QFile::remove(job.Target);
        if (item) {
            item->WorkFile = oldWorkFile;
            item->CurFile = job.Source;
        }
        if (FRun->InFlight == 0)
            FinishApply(std::move(FRun));
        return;
    }
    // The photo's state before the run, for undo; it must be taken before the item is changed
    // below.
    const TPhotoState before{oldWorkFile, job.Source, item->Unsaved, item->AppliedLayerSets};
    if (error.isEmpty() && !PutApplied(job.ID, before, job.Target, target, &error))
        error = QStringLiteral("Could not write \"%1\" (%2).").arg(shownPath(target), error);
    ++FRun->Done;
    if (error.isEmpty()) {
        item->WorkFile = target;
        item->CurFile = target;
        item->Unsaved = true;
        if (!item->AppliedLayerSets.contains(FRun->LayersKey))
            item->AppliedLayerSets.append(FRun->LayersKey);
        FRun->DoneIndexes.append(index);
        FGrid->setImage(index, result.Thumbnail, result.FullSize);
    } else {
        QFile::remove(job.Target);
        item->WorkFile = oldWorkFile;
        item->CurFile = job.Source;
        FRun->Errors.append(error);
    }
    // Copied here because FRun is already empty when the last progress is shown.
    const int done = FRun->Done;
    const int total = int(FRun->Indexes.size());
    emit ApplyProgress(done, total);
    // Comes before the test of InFlight, so that the run is seen as ended only when no further
    // photo could be started.
    DispatchApplyJobs();
    if (FRun->InFlight > 0) {
        // Lets the window repaint; another photo's result may arrive meanwhile.
        FStatBar->SetProgress(done, total);
        return;
    }
    // FRun is emptied before SetProgress lets the window work, so that a Cancel pressed at that
    // moment finds no run to stop.
    std::unique_ptr<TApplyRun> run = std::move(FRun);
    FStatBar->SetProgress(done, total);
    FinishApply(std::move(run));
}

// With the window's undo the photo's working copy is kept for it.
bool TFrame_WTM::PutApplied(int id, const TPhotoState &before, const QString &written, const QString &target,
                            QString *why)
{
    return FUndo ? FUndo->PutResult(id, before, written, target, why) : replaceWithFile(written, target, why);
}

// Owns the run by value, so callers that move FRun in leave it empty, and UpdateApplyButton sees
// no run. A run that completed hides its layers and clears the selection; a cancelled one keeps
// its layers visible for another try.
void TFrame_WTM::FinishApply(std::unique_ptr<TApplyRun> run)
{
    FStatBar->HideCancel();
    FStatBar->HideBar(true);
    QApplication::restoreOverrideCursor();
    const bool cancelled = run->Cancelled;
    if (!cancelled) {
        // Collected before HideAllLayers clears the checks; undoing the run needs to know which
        // layers were visible.
        QList<qint32> shownLayers;
        for (int row = 0; row < LayerCount(); ++row)
            if (panel_Layers->IsChecked(row))
                shownLayers << Layer(row)->ObjectHandle;
        const bool notApplied = LayersNotApplied;
        FGrid->deselectAll();
        FGrid->viewport()->update();
        LayersNotApplied = false;
        HideAllLayers();
        if (FUndo)
            FUndo->End([this, shownLayers, notApplied](bool done) { ShowApplyStep(done, shownLayers, notApplied); });
    } else {
        if (FUndo)
            FUndo->End();
        // A second Apply then covers only the photos not yet done.
        for (int index : run->DoneIndexes)
            FGrid->removeFromSelection(index);
        FGrid->viewport()->update();
        FStatBar->ShowNote(QStringLiteral("Cancelled: %1 of %2 photos were watermarked and left the selection.")
                               .arg(run->DoneIndexes.size())
                               .arg(run->Indexes.size()));
    }
    UpdateApplyButton();
    if (!run->Errors.isEmpty())
        QMessageBox::warning(this, QStringLiteral("Watermarking"),
                             QStringLiteral("These photos were not watermarked:\n\n") + run->Errors.join(u'\n'));
    // Runs after the last preview, also when that photo is gone or another preview won, so that
    // ApplyFinished comes on every way out. A cancelled run stays on this page.
    const auto ended = [this, cancelled] {
        emit ApplyFinished();
        if (!cancelled && panel_Layers->CB_SaveOnDone->isChecked() && OnShowPage)
            OnShowPage(2);
    };
    if (run->FirstIndex >= 0)
        PreviewPhotoInBackground(run->FirstIndex, ended);
    else
        ended();
}

// The watermarked photo is read and scaled for the view on a worker, so the
// window does not stall on a large photo at the end of a run.
void TFrame_WTM::PreviewPhotoInBackground(int index, const std::function<void()> &shown)
{
    const int id = FGrid->imageID(index);
    const TBatchItem *item = FBatch->GetItem(id);
    if (!item) {
        shown();
        return;
    }
    // Say this preview gets ticket 7 and the user clicks a thumbnail meanwhile, raising the count
    // to 8: the image read for 7 is dropped, though `shown` is still called.
    const quint64 ticket = ++FPreviewTicket;
    const QString file = item->CurFile;
    // Read on the UI thread, as the worker must not touch the widget.
    const double zoom = PView1->zoom();
    QThreadPool::globalInstance()->start([this, ticket, id, file, zoom, shown] {
        const Imaging::ImageResult loaded = Imaging::loadImage(file);
        const QImage scaled = loaded.ok() ? PView::scaledForZoom(loaded.image, zoom) : QImage();
        QMetaObject::invokeMethod(
            this,
            [this, ticket, id, loaded, scaled, shown] {
                // A photo previewed meanwhile wins.
                if (ticket == FPreviewTicket)
                    ShowPhoto(id, loaded, scaled);
                shown();
            },
            Qt::QueuedConnection);
    });
}

void TFrame_WTM::ShowPhoto(int id, const Imaging::ImageResult &loaded, const QImage &scaled)
{
    if (loaded.ok()) {
        // The photo goes in first: the layers' text fields and geometry depend on it, so the
        // refresh has to follow.
        FEngine.SetPhoto(loaded.image, id);
        FEngine.RefreshAllLayers(Layers());
    } else {
        FEngine.SetPhoto(QImage(), -1);
        FStatBar->label_ExStat->SetCaption(loaded.error);
    }
    PView1->setPhoto(FEngine.Photo(), scaled);
    // Whether a layer is placed by hand differs from photo to photo, so the tools are filled
    // again.
    if (TWTMInfo *layer = SelectedLayer())
        ShowLayerSettings(*layer);
    // Steps hold the placed positions of the photo they were made on.
    FLayerUndo->Rebase();
}

// Writes the rows with the batch's rights. Pictures are not handed over; LoadLayers reads them
// again from each layer's ImageFile.
bool TFrame_WTM::SaveLayers(const QString &fileName, QString &error) const
{
    QList<TWTMInfo> layers;
    for (int row = 0; row < LayerCount(); ++row)
        layers.append(*Layer(row));
    return WriteLayerSet(fileName, layers, error, FBatch->Rights);
}

// Replaces all layers by those of the file. The set and every picture it names are read before
// anything changes, so one missing picture fails the load and leaves the present layers alone.
bool TFrame_WTM::LoadLayers(const QString &fileName, QString &error)
{
    QList<TWTMInfo> layers;
    std::optional<TRights> rights;
    if (!ReadLayerSet(fileName, layers, error, &rights))
        return false;
    QList<QImage> pictures;
    for (const TWTMInfo &layer : layers) {
        QImage picture;
        if (!IsTextKind(layer.Kind) && !layer.ImageFile.isEmpty()) {
            const Imaging::ImageResult loaded = Imaging::loadImage(layer.ImageFile);
            if (!loaded.ok()) {
                error = QStringLiteral("%1: %2").arg(shownPath(fileName), loaded.error);
                return false;
            }
            picture = loaded.image;
        }
        pictures.append(picture);
    }
    // A template's rights hold while it is in use; the remembered ones
    // change only in the Rights dialog.
    if (rights)
        FBatch->Rights = *rights;
    {
        // Loading is one step.
        const QScopedValueRollback pause(FPauseLayerSteps, true);
        // Deletes from the end, so that no remaining row changes its number.
        while (LayerCount() > 0)
            DeleteLayer(LayerCount() - 1);
    }
    for (int i = 0; i < layers.size(); ++i) {
        auto info = std::make_unique<TWTMInfo>(layers.at(i));
        TWTMInfo *layer = info.get();
        // Handles are given out by the engine here; whatever the set brought along is dropped.
        layer->ObjectHandle = -1;
        layer->TileObjectHandle = -1;
        FEngine.CreateLayerObjects(*layer);
        FEngine.CreateTileObject(*layer);
        panel_Layers->Append(std::move(info), pictures.at(i));
        // A layer with a picture is set up through it; text layers, and picture layers without a
        // file, are laid out directly.
        if (!pictures.at(i).isNull())
            FEngine.SetLayerPicture(*layer, pictures.at(i), layer->ImageFile);
        else
            FEngine.RefreshLayer(*layer);
    }
    LayersNotApplied = LayerCount() > 0;
    CLB_LayersClick(QPoint(-1, -1));
    PView1->updateObjects();
    UpdateApplyButton();
    // One step for the whole load, recorded once the new layers are in; -1 because it concerns no
    // single layer.
    FLayerUndo->Record(leLoad, -1);
    return true;
}

void TFrame_WTM::label_SaveLayersClick()
{
    const QString folder = FConfig->ReadString(LayersPathKey, TOMConfig::GetPicturesFolder(), CommonSection);
    QFileDialog dialog(this, QStringLiteral("Save layers"), folder, LayerSetFilters);
    dialog.setObjectName(QStringLiteral("SaveLayersDialog"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // A plain name gets the extension that "Load layers" lists.
    dialog.setDefaultSuffix(QStringLiteral("json"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const QString path = dialog.selectedFiles().constFirst();
    QString error;
    // The folder is remembered below only if the save worked, whereas loading remembers it before
    // the file is read.
    if (!SaveLayers(path, error)) {
        QMessageBox::warning(this, QStringLiteral("Save layers"), error);
        return;
    }
    try {
        FConfig->WriteString(LayersPathKey, QFileInfo(path).absolutePath() + u'/', CommonSection);
    } catch (const std::exception &failure) {
        qWarning("%s", failure.what());
    }
}

void TFrame_WTM::label_LoadLayersClick()
{
    const QString folder = FConfig->ReadString(LayersPathKey, TOMConfig::GetPicturesFolder(), CommonSection);
    QFileDialog dialog(this, QStringLiteral("Load layers"), folder, LayerSetFilters);
    dialog.setObjectName(QStringLiteral("LoadLayersDialog"));
    dialog.setFileMode(QFileDialog::ExistingFile);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const QString path = dialog.selectedFiles().constFirst();
    try {
        FConfig->WriteString(LayersPathKey, QFileInfo(path).absolutePath() + u'/', CommonSection);
    } catch (const std::exception &failure) {
        qWarning("%s", failure.what());
    }
    QString error;
    if (!LoadLayers(path, error))
        QMessageBox::warning(this, QStringLiteral("Load layers"), error);
}

// Called by the engine for whichever layer it changed, so the text box is updated only for the
// selected one. Layers are compared by address, which works because the list's own objects are
// passed. `setText` does not emit `textEdited`, so this does not come back as an edit.
void TFrame_WTM::LayerTextChanged(const TWTMInfo &layer)
{
    if (&layer == SelectedLayer())
        panel_Tools->EB_WTMText->setText(layer.Text);
}

void TFrame_WTM::LayerAlignChanged(const TWTMInfo &layer)
{
    if (&layer == SelectedLayer())
        panel_Tools->AlignSelector->SetSelectedAlign(layer.Align);
}

void TFrame_WTM::RepaintView()
{
    PView1->updateObjects();
}
