#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QUndoCommand>

#include <functional>

class MView;
class QUndoStack;
class QWidget;
class TBatch;
class TBatchStepCommand;
class TOMConfig;
struct TPhotoState;

// A step numbered in the order steps were made across the window's stacks.
class TStampedCommand : public QUndoCommand
{
public:
    quint64 Stamp = 0;
};

// Undo and redo of what changed the batch (turns, resizes, watermarks,
// photos removed or added) for the whole window: one QUndoStack whose
// commands stand for the steps of the batch's history and bring the grid's
// cells (thumbnail and size) back with their photos. Nothing is undone
// while a run is changing photos.
class TBatchUndo : public QObject
{
    Q_OBJECT

public:
    TBatchUndo(TBatch *batch, MView *grid, QObject *parent);
    ~TBatchUndo() override;
    Q_DISABLE_COPY(TBatchUndo)

    // The history's bounds from the settings: "UndoSteps" (20) and
    // "UndoMegabytes" (2048) in "common".
    void ReadLimits(const TOMConfig &config);
    QUndoStack *Stack() const { return FStack; }
    // A run changing photos, checked before each undo or redo.
    void AddBusyCheck(const std::function<bool()> &busy);

    quint64 NextStamp() { return ++FStamps; }
    // A page's own stack of steps (numbered by NextStamp), which Undo and
    // Redo also serve while `active` holds.
    void SetPageStack(QUndoStack *stack, const std::function<bool()> &active);

    bool CanUndo() const;
    bool CanRedo() const;
    QString UndoText() const;
    QString RedoText() const;
    void Undo();
    void Redo();
    // Ctrl+Z undoes, Ctrl+Shift+Z and Ctrl+Y redo, anywhere in the window
    // but in a text box, which keeps these keys for its own text.
    void InstallShortcuts(QWidget *window);

    // Recording a step: Begin, then one call per photo, then End, which
    // makes it the next step to undo when it changed anything. The calls
    // take the photo's cell as it is before the change.
    void Begin(const QString &text);
    bool PutResult(int id, const TPhotoState &before, const QString &written, const QString &target, QString *why);
    bool RemovePhoto(int id);
    void AddedPhoto(int id);
    // `pageState` puts back what the page showed of the step: it runs with
    // false after the step was undone, with true after it was redone.
    void End(const std::function<void(bool done)> &pageState = {});

signals:
    // Undo or redo changed these photos: their cells came, went or got
    // their other thumbnail; they are now the grid's selection.
    void PhotosChanged(const QList<int> &ids);
    // A new batch: nothing before it can be undone.
    void Cleared();
    // What can be undone or redone changed.
    void Changed();

private:
    friend class TBatchStepCommand;

    bool Busy() const;
    bool PageStepFirst(bool undo) const;
    void Move(TBatchStepCommand &command, bool undo);
    void SwapCell(TBatchStepCommand &command, int id);
    void KeepCell(int id);
    int InsertPosition(int id) const;
    void SelectCells(const QList<int> &ids);

    TBatch *FBatch;
    MView *FGrid;
    QUndoStack *FStack;
    QList<std::function<bool()>> FBusyChecks;
    TBatchStepCommand *FRecording = nullptr;
    QString FRecordingText;
    QUndoStack *FPageStack = nullptr;
    std::function<bool()> FPageActive;
    quint64 FStamps = 0;
};
