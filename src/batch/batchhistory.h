#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class TBatch;
struct TBatchItem;

// What undoing an edit puts back into a photo's item: which file shows it
// and what was done to it since it was saved.
struct TPhotoState
{
    QString WorkFile;
    QString CurFile;
    bool Unsaved = false;
    QList<QByteArray> AppliedLayerSets;

    static TPhotoState Of(const TBatchItem &item);
    void PutInto(TBatchItem &item) const;
};

// The name a result is written under until it takes the place of `target`:
// hidden, beside it, and of the same format by its extension.
QString PassingFileName(const QString &target);

// The steps that changed the batch (edits of photos, photos removed, photos
// added), so that they can be undone and redone in order. A step keeps what
// its photos are not now: the working copies they had (moved, never copied,
// into a hidden folder of the batch), and the items taken out of the batch.
// The history is bounded by a number of steps and by the bytes of the copies
// it keeps; the oldest steps go first, and what they kept with them. It
// forgets everything when the batch is cleared or its IDs change.
class TBatchHistory
{
public:
    static constexpr int DefaultMaxSteps = 20;
    static constexpr qint64 DefaultMaxBytes = qint64(2) * 1024 * 1024 * 1024;

    explicit TBatchHistory(TBatch &batch);
    ~TBatchHistory();
    Q_DISABLE_COPY(TBatchHistory)

    // Limits below 1 keep no step at all.
    void SetLimits(int maxSteps, qint64 maxBytes);
    int MaxSteps() const { return FMaxSteps; }
    qint64 MaxBytes() const { return FMaxBytes; }

    // Recording one step: BeginStep drops the steps that were undone, then
    // one call per photo, then EndStep.
    void BeginStep();
    // An edit's result, written at `written`, takes its place as `target`;
    // the photo's working copy of `before` is kept. The caller then puts the
    // new state into the item. On failure nothing changed but `written`,
    // which the caller removes, and why says what failed.
    bool PutResult(int id, const TPhotoState &before, const QString &written, const QString &target,
                   QString *why = nullptr);
    // Takes the photo out of the batch (its slot stays, empty), keeping it
    // and its working copy. A working copy that cannot be kept goes with
    // the photo as DeleteItem does, and the removal cannot be undone.
    bool RemoveItem(int id);
    // A photo was added to the batch under this ID.
    void AddedItem(int id);
    // Closes the step and returns its serial; 0 when it recorded nothing
    // (no step is kept then) or it alone is over the limits.
    quint64 EndStep();

    bool CanUndo() const;
    bool CanRedo() const;
    quint64 UndoSerial() const;
    quint64 RedoSerial() const;
    // Undoes (redoes) the step with this serial when it is the next one to
    // undo (redo); `changed` gets the IDs of the photos it changed. A photo
    // whose files cannot be moved stays as it is, and stays in the step
    // for the other direction.
    bool Undo(quint64 serial, QList<int> *changed = nullptr);
    bool Redo(quint64 serial, QList<int> *changed = nullptr);

    // Drops every step with what it kept.
    void Clear();
    int Count() const { return int(FSteps.size()); }
    qint64 KeptBytes() const;
    // The folder in the batch folder where kept working copies wait.
    QString KeptFolder() const;
    // Items taken out of the batch that a step may put back: their working
    // copies' names stay theirs.
    QList<const TBatchItem *> HeldItems() const;

    // Runs when Clear dropped the steps.
    std::function<void()> OnCleared;

private:
    struct TRecord;
    struct TStep;

    bool SwapState(TRecord &record);
    bool TakeOut(TRecord &record);
    bool PutBack(TRecord &record);
    bool Turn(TRecord &record, bool undo);
    void Move(TStep &step, bool undo, QList<int> *changed);
    QString KeepFile(const QString &path, qint64 *bytes, QString *why);
    void DropStep(TStep &step);
    void DropUndone();
    void EnforceLimits();

    TBatch &FBatch;
    std::vector<std::unique_ptr<TStep>> FSteps;
    // Steps before this index are done; those from it on were undone.
    size_t FDone = 0;
    std::unique_ptr<TStep> FOpen;
    quint64 FNextSerial = 1;
    quint64 FNextKept = 1;
    int FMaxSteps = DefaultMaxSteps;
    qint64 FMaxBytes = DefaultMaxBytes;
};
