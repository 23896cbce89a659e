#pragma once

#include <QFrame>

#include <functional>
#include <memory>

#include "pages/watermark/wtmlayerundo.h"
#include "pages/watermark/wtmtools.h"
#include "watermark/txtpreset.h"
#include "watermark/wtmapplyjob.h"
#include "watermark/wtmengine.h"

class QImage;
struct TPhotoState;
class QKeyEvent;
class QSlider;
class QThreadPool;
class MView;
class PView;
class TBatch;
class TBatchUndo;
class TFrame_StatBar;
class TMyLabel;
class TOMConfig;
class TWTMLayerList;
namespace Imaging {
struct ImageResult;
}

// Second page: watermark layers composed over a preview of one batch photo,
// tried on others by clicking their thumbnails, placed by hand where a photo
// needs it, and burned into the selected photos by "Apply" on worker threads.
// The page owns its tools and its layer list, which holds the layers; batch,
// settings, status bar and the thumbnail grid are lent to it.
class TFrame_WTM : public QFrame, private TWTMEngineListener
{
    Q_OBJECT

public:
    TFrame_WTM(TOMConfig *config, TFrame_StatBar *statBar, TBatch *batch, QWidget *parent);
    ~TFrame_WTM() override;
    Q_DISABLE_COPY(TFrame_WTM)

    // Set when a layer is added, cleared by "Apply".
    bool LayersNotApplied = false;
    // Page change of the main window, called after "Apply" when the user
    // asked to go on to Save/Upload.
    std::function<void(int)> OnShowPage;
    // The shared thumbnail grid; the page takes it over while shown.
    void SetGrid(MView *grid) { FGrid = grid; }
    MView *Grid() const { return FGrid; }
    // The window's undo, which takes each run of "Apply" as a step.
    void SetUndo(TBatchUndo *undo);
    // The page's own steps: layer edits.
    TLayerUndo *LayerUndo() const { return FLayerUndo; }

    int CurrentPhotoID() const { return FEngine.CurrentPhotoID(); }
    TToolMode ToolMode() const { return panel_Tools->Mode(); }
    int ActiveToolTab() const { return panel_Tools->ActiveTab(); }
    bool ApplyRunning() const { return FRun != nullptr; }
    TWTMEngine &Engine() { return FEngine; }
    // The preset combo's presets, in its order.
    const QList<TTxtPreset> &TextPresets() const { return FTextPresets; }
    QString TextPresetFile() const { return FTextPresetFile; }
    void SetTextPresetFile(const QString &fileName);

    int LayerCount() const;
    // Every layer, in the list's (drawing) order.
    QList<TWTMInfo *> Layers() const;
    TWTMInfo *Layer(int row) const;
    QString LayerCaption(int row) const;
    int SelectedRow() const;
    TWTMInfo *SelectedLayer() const;
    void SelectRow(int row);

    // Page operations.
    void AddLayer(TWTMKind kind);
    void ShowTools(TToolMode mode);
    void ShowLayerSettings(TWTMInfo &layer);
    void PreviewPhoto(int index);
    void UpdateApplyButton();
    void HideAllLayers();
    void DeleteLayer(int row);
    // Gives the selected picture layer its picture; false (nothing changed)
    // when the file cannot be read.
    bool OpenPicFile(const QString &path, QString *error = nullptr);
    // The whole layer set in the command line's JSON format.
    bool SaveLayers(const QString &fileName, QString &error) const;
    // Replaces every layer by the file's; a file that does not parse
    // changes nothing.
    bool LoadLayers(const QString &fileName, QString &error);

    // Handlers.
    void tab_WTMXClick(int tab);
    void label_AddMoreWTMClick();
    void label_TextTileSelClick();
    void label_ImageTileSelClick();
    // A click in the layer list at a point of its viewport.
    void CLB_LayersClick(const QPoint &pos);
    void CLB_LayersClickCheck(int row);
    // The list's new order becomes the drawing order.
    void CLB_LayersReorder();
    void TB_OpacityChange();
    void TB_WTMSizeChange();
    void CB_SizeBasisChange();
    void SE_MarginChange();
    void TB_AngleChange();
    void TB_RepeatChange();
    void AlignSelectorSelect();
    void EB_WTMTextChange();
    void label_AddSpecCharsClick();
    // A menu of the text fields; the chosen one goes into the text box.
    void label_InsertFieldClick();
    void InsertTextField(const QString &field);
    void CB_TextPresetChange();
    void label_EditTextPresetClick();
    void bt_OpenPicDiskClick();
    void MViewClick(const QPoint &pos);
    void MViewKeyDown(QKeyEvent *event);
    void TB_ZoomChange();
    void bt_ActualPixClick();
    void bt_RightsClick();
    void bt_FitToWndClick();
    void PViewObjectMoveResize(int handle);
    void PViewObjectSelected(int handle);
    void bt_WTMApplyClick();
    void CancelApply();
    void label_SaveLayersClick();
    void label_LoadLayersClick();

    TMyLabel *label_ToolsTitle;
    TWTMTools *panel_Tools;
    TWTMLayerList *panel_Layers;
    PView *PView1;
    QSlider *TB_Zoom;
    TMyLabel *label_ZoomPerc;
    TMyLabel *bt_FitToWnd;
    TMyLabel *bt_ActualPix;
    TMyLabel *bt_Rights;
    QWidget *panel_Thumbs;

signals:
    // A photo of a run of "Apply" is done; the next starts after this.
    void ApplyProgress(int done, int total);
    // A run of "Apply" has ended, finished or cancelled.
    void ApplyFinished();

protected:
    void showEvent(QShowEvent *event) override;

private:
    struct TApplyRun;

    void BuildControls();
    QWidget *BuildLeftColumn();
    void ConnectTools();
    void ConnectLayers();
    QWidget *BuildPreview();
    void FillPresetCombo();
    int PresetIndexOf(const TTxtPreset &preset) const;

    bool ConfirmBurningAgain(const QByteArray &layersKey);
    void DispatchApplyJobs();
    void PhotoArrived(int seq, const std::function<void()> &take);
    void PhotoApplied(int index, const TApplyPhotoJob &job, const QString &target, const QString &oldWorkFile,
                      const TApplyPhotoResult &result);
    void FinishApply(std::unique_ptr<TApplyRun> run);
    bool PutApplied(int id, const TPhotoState &before, const QString &written, const QString &target, QString *why);
    // After an undo (done false) or redo of "Apply": the layers shown and
    // the preview as they were.
    void ShowApplyStep(bool done, const QList<qint32> &shownLayers, bool notApplied);
    void PhotosChangedByUndo();
    void RecordEdit(TLayerEdit edit, const TWTMInfo *layer);
    TLayerState CaptureLayers() const;
    void RestoreLayers(TLayerState state);
    void BringBackLayer(const TLayerRow &saved, TLayerState &state);
    void RestoreRow(int row, const TLayerRow &saved);
    void RestorePlaces(const TLayerState &state);
    int RowOfHandle(qint32 handle) const;
    void PreviewPhotoInBackground(int index, const std::function<void()> &shown);
    void ShowPhoto(int id, const Imaging::ImageResult &loaded, const QImage &scaled);

    void LayerTextChanged(const TWTMInfo &layer) override;
    void LayerAlignChanged(const TWTMInfo &layer) override;
    void RepaintView() override;

    TOMConfig *FConfig;
    TFrame_StatBar *FStatBar;
    TBatch *FBatch;
    MView *FGrid = nullptr;
    TBatchUndo *FUndo = nullptr;
    TLayerUndo *FLayerUndo = nullptr;
    // Hiding the layers after Apply belongs to Apply's step.
    bool FPauseLayerSteps = false;
    TWTMEngine FEngine;
    QList<TTxtPreset> FTextPresets;
    QString FTextPresetFile;
    std::unique_ptr<TApplyRun> FRun;
    // Counts previews, so that a photo loaded in the background never
    // replaces one previewed after it was asked for.
    quint64 FPreviewTicket = 0;
    // Apply's own worker, so that thumbnails being decoded on the shared
    // pool never hold up the next photo.
    std::unique_ptr<QThreadPool> FApplyPool;
};
