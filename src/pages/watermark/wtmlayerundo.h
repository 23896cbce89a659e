#pragma once

#include <QImage>
#include <QList>
#include <QObject>

#include <functional>

#include "batch/batch.h"
#include "watermark/wtminfo.h"

class QUndoStack;
class TLayerEditCommand;

// One row of the layer list as an undo step keeps it.
struct TLayerRow
{
    TWTMInfo Info;
    QImage Picture;
    bool Checked = true;
};

// What the page shows of its layers: the rows in drawing order, the
// selected one and the hand-placed positions on the photo being previewed.
struct TLayerState
{
    QList<TLayerRow> Rows;
    int Selected = -1;
    int PhotoId = -1;
    QList<TFloatWTMPos> Placed;
};

enum TLayerEdit : int {
    leAdd,
    leDelete,
    leOrder,
    leShown,
    leText,
    lePreset,
    leSize,
    leOpacity,
    leAngle,
    leAlign,
    leMargin,
    leBasis,
    leRepeat,
    lePicture,
    lePosition,
    leLoad,
};

// The watermark page's undo of layer edits: each edit becomes a step that
// holds the layers before and after it. Slider moves, typing and a drag of
// the same kind on the same layer, one right after the other, make one step.
class TLayerUndo : public QObject
{
    Q_OBJECT

public:
    using TCapture = std::function<TLayerState()>;
    using TRestore = std::function<void(TLayerState)>;

    TLayerUndo(TCapture capture, TRestore restore, QObject *parent);
    QUndoStack *Stack() const { return FStack; }
    // Numbers the steps, shared with the window's batch steps so that the
    // newer of the two is undone first.
    std::function<quint64()> NextStamp;

    // Makes the current layers the start of the next step without a step
    // (another photo previewed, a new batch).
    void Rebase();
    void Clear();
    // After an edit: a step when the layers differ from the last state.
    void Record(TLayerEdit edit, qint32 handle);
    // A layer brought back by an undo has new object handles; the steps and
    // the photos' placed positions follow it.
    void Renamed(qint32 oldHandle, qint32 newHandle, qint32 oldTile, qint32 newTile);
    bool Restoring() const { return FRestoring; }

private:
    friend class TLayerEditCommand;

    void Show(const TLayerState &state);

    TCapture FCapture;
    TRestore FRestore;
    QUndoStack *FStack;
    TLayerState FLast;
    bool FRestoring = false;
    quint64 FOwnStamps = 0;
};

// A layer brought back under new object handles.
void RenameLayer(TLayerState &state, qint32 oldHandle, qint32 newHandle, qint32 oldTile, qint32 newTile);

// Whether two states show the same layers; geometry worked out for a photo
// is not compared, it follows from the rest.
bool SameLayerState(const TLayerState &a, const TLayerState &b);
