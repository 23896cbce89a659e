// Self
#include "batch/batchhistory.h"

// Qt
#include <QDir>
#include <QFile>
#include <QFileInfo>

// Local
#include "batch/batch.h"
#include "platform/shell/wholefile.h"

namespace {

// Edited swaps two states of a photo that stays in the batch; undoing Removed works like redoing
// Added, and the reverse.
enum class TChange { Edited, Removed, Added };

} // namespace

// One photo of a step. Kept holds the working copy of the state the photo
// is not in now (Other for an edit, Held's for a photo out of the batch).
struct TBatchHistory::TRecord
{
    int ID = 0;
    TChange Change = TChange::Edited;
    // True while this change is in effect in the batch; Move flips it only when the turn
    // succeeded.
    bool Done = true;
    TPhotoState Other;
    QString Kept;
    qint64 KeptBytes = 0;
    std::unique_ptr<TBatchItem> Held;
};

struct TBatchHistory::TStep
{
    quint64 Serial = 0;
    std::vector<TRecord> Records;
};

TPhotoState TPhotoState::Of(const TBatchItem &item)
{
    return {item.WorkFile, item.CurFile, item.Unsaved, item.AppliedLayerSets};
}

void TPhotoState::PutInto(TBatchItem &item) const
{
    item.WorkFile = WorkFile;
    item.CurFile = CurFile;
    item.Unsaved = Unsaved;
    item.AppliedLayerSets = AppliedLayerSets;
}

QString PassingFileName(const QString &target)
{
    const QFileInfo file(target);
    // For "/b/photo.jpg" this gives "/b/.photo.jpg.part.jpg": the same folder, with the extension
    // still last.
    return file.absolutePath() + QStringLiteral("/.") + file.fileName() + QStringLiteral(".part.") + file.suffix();
}

TBatchHistory::TBatchHistory(TBatch &batch) : FBatch(batch)
{
}

// Defined here because deleting the steps needs TStep to be a complete type.
TBatchHistory::~TBatchHistory() = default;

void TBatchHistory::SetLimits(int maxSteps, qint64 maxBytes)
{
    FMaxSteps = maxSteps;
    FMaxBytes = maxBytes;
    EnforceLimits();
}

void TBatchHistory::BeginStep()
{
    FOpen = std::make_unique<TStep>();
}

// Puts the finished file `written` in place as `target`, after moving the previous working copy
// aside for undo. The item's own fields are not touched here, so `before` must hold its state from
// before the edit.
bool TBatchHistory::PutResult(int id, const TPhotoState &before, const QString &written, const QString &target,
                              QString *why)
{
    TRecord record;
    record.ID = id;
    record.Other = before;
    // A photo without a working copy has no file to keep; undo then leads back to a state whose
    // WorkFile is empty.
    const bool keep = FOpen && FBatch.GetItem(id) && !before.WorkFile.isEmpty() && QFileInfo::exists(before.WorkFile);
    if (keep) {
        record.Kept = KeepFile(before.WorkFile, &record.KeptBytes, why);
        if (record.Kept.isEmpty())
            return false;
    }
    if (!replaceWithFile(written, target, why)) {
        // Gives the old working copy its name back, so that a failed edit does not cost the photo
        // its file.
        if (keep)
            QFile::rename(record.Kept, before.WorkFile);
        return false;
    }
    if (FOpen && FBatch.GetItem(id))
        FOpen->Records.push_back(std::move(record));
    return true;
}

bool TBatchHistory::RemoveItem(int id)
{
    if (!FOpen)
        return FBatch.DeleteItem(id);
    TRecord record;
    record.ID = id;
    record.Change = TChange::Removed;
    // TakeOut fails when the slot is empty or the working copy cannot be kept; a photo still there
    // is then deleted outright, with no record to undo it.
    if (!TakeOut(record))
        return FBatch.DeleteItem(id);
    FOpen->Records.push_back(std::move(record));
    return true;
}

// To be called once the photo is in the batch. No file is kept yet: Held and Kept are filled only
// when undo takes the photo out.
void TBatchHistory::AddedItem(int id)
{
    if (!FOpen || !FBatch.GetItem(id))
        return;
    TRecord record;
    record.ID = id;
    record.Change = TChange::Added;
    FOpen->Records.push_back(std::move(record));
}

// Returns the serial that Undo expects for this step, or 0 when there is nothing to undo: no open
// step, an empty one, or one that EnforceLimits dropped at once.
quint64 TBatchHistory::EndStep()
{
    if (!FOpen)
        return 0;
    std::unique_ptr<TStep> step = std::move(FOpen);
    if (step->Records.empty())
        return 0;
    // A new step ends the branch of undone ones, as in every editor.
    DropUndone();
    step->Serial = FNextSerial++;
    const quint64 serial = step->Serial;
    FSteps.push_back(std::move(step));
    FDone = FSteps.size();
    EnforceLimits();
    return !FSteps.empty() && FSteps.back()->Serial == serial ? serial : 0;
}

bool TBatchHistory::CanUndo() const
{
    // FDone counts the steps in effect, which come first in FSteps. With three steps and one
    // undone it is 2: FSteps[1] is next to undo, FSteps[2] next to redo.
    return FDone > 0;
}

bool TBatchHistory::CanRedo() const
{
    return FDone < FSteps.size();
}

quint64 TBatchHistory::UndoSerial() const
{
    return CanUndo() ? FSteps[FDone - 1]->Serial : 0;
}

quint64 TBatchHistory::RedoSerial() const
{
    return CanRedo() ? FSteps[FDone]->Serial : 0;
}

bool TBatchHistory::Undo(quint64 serial, QList<int> *changed)
{
    if (!CanUndo() || UndoSerial() != serial)
        return false;
    // The step counts as undone even when some photos could not be turned; `changed` receives the
    // IDs of those that were.
    --FDone;
    Move(*FSteps[FDone], true, changed);
    return true;
}

bool TBatchHistory::Redo(quint64 serial, QList<int> *changed)
{
    if (!CanRedo() || RedoSerial() != serial)
        return false;
    ++FDone;
    Move(*FSteps[FDone - 1], false, changed);
    return true;
}

// Undo goes through the photos backwards, so that a photo recorded twice in
// one step comes back to its first state.
void TBatchHistory::Move(TStep &step, bool undo, QList<int> *changed)
{
    const int count = int(step.Records.size());
    for (int i = 0; i < count; ++i) {
        TRecord &record = step.Records[size_t(undo ? count - 1 - i : i)];
        // A record whose undo failed still has Done true, so a later redo passes it by instead of
        // swapping it the wrong way.
        if (record.Done != undo || !Turn(record, undo))
            continue;
        record.Done = !undo;
        if (changed)
            changed->append(record.ID);
    }
}

bool TBatchHistory::Turn(TRecord &record, bool undo)
{
    switch (record.Change) {
    case TChange::Edited:
        return SwapState(record);
    case TChange::Removed:
        return undo ? PutBack(record) : TakeOut(record);
    case TChange::Added:
        return undo ? TakeOut(record) : PutBack(record);
    }
    return false;
}

// The photo takes the other state and its working copy; the one it had is
// kept in its place.
bool TBatchHistory::SwapState(TRecord &record)
{
    TBatchItem *item = FBatch.GetItem(record.ID);
    if (!item)
        return false;
    const TPhotoState current = TPhotoState::Of(*item);
    QString kept;
    qint64 bytes = 0;
    // The current file has to move away first: both states may use the same file name, and
    // QFile::rename does not overwrite.
    if (!current.WorkFile.isEmpty() && QFileInfo::exists(current.WorkFile)) {
        kept = KeepFile(current.WorkFile, &bytes, nullptr);
        if (kept.isEmpty())
            return false;
    }
    if (!record.Kept.isEmpty() && !QFile::rename(record.Kept, record.Other.WorkFile)) {
        // The other file could not come in, so the current one gets its name back while item and
        // record are still unchanged.
        if (!kept.isEmpty())
            QFile::rename(kept, current.WorkFile);
        return false;
    }
    record.Other.PutInto(*item);
    record.Other = current;
    record.Kept = kept;
    record.KeptBytes = bytes;
    return true;
}

bool TBatchHistory::TakeOut(TRecord &record)
{
    TBatchItem *item = FBatch.GetItem(record.ID);
    if (!item)
        return false;
    QString kept;
    qint64 bytes = 0;
    if (!item->WorkFile.isEmpty() && QFileInfo::exists(item->WorkFile)) {
        kept = KeepFile(item->WorkFile, &bytes, nullptr);
        if (kept.isEmpty())
            return false;
    }
    // The slot is set to null rather than removed, so the other photos keep their IDs; ownership
    // passes from the batch to the record.
    FBatch.Items[record.ID] = nullptr;
    record.Held.reset(item);
    record.Kept = kept;
    record.KeptBytes = bytes;
    return true;
}

bool TBatchHistory::PutBack(TRecord &record)
{
    if (!record.Held || FBatch.IsBadID(record.ID) || FBatch.Items[record.ID])
        return false;
    // The file moves before the photo is released, so after a failure the record still owns both.
    if (!record.Kept.isEmpty() && !QFile::rename(record.Kept, record.Held->WorkFile))
        return false;
    FBatch.Items[record.ID] = record.Held.release();
    record.Kept.clear();
    record.KeptBytes = 0;
    return true;
}

QString TBatchHistory::KeptFolder() const
{
    // KeepFile treats an empty result as failure, and Clear skips the removal; a bare ".undo/"
    // would mean the process's current folder.
    return FBatch.Path.isEmpty() ? QString() : FBatch.Path + QStringLiteral(".undo/");
}

// Moved, not copied: the same folder's file system takes it at no cost, and
// the name it leaves is free for the result.
QString TBatchHistory::KeepFile(const QString &path, qint64 *bytes, QString *why)
{
    const QString folder = KeptFolder();
    // The running number keeps versions of one file apart, such as "4_photo.jpg" and
    // "5_photo.jpg".
    const QString kept = folder + QString::number(FNextKept++) + u'_' + QFileInfo(path).fileName();
    *bytes = QFileInfo(path).size();
    if (folder.isEmpty() || !QDir().mkpath(folder) || !QFile::rename(path, kept)) {
        if (why)
            *why = QStringLiteral("Could not keep \"%1\" for undo in \"%2\".").arg(path, folder);
        return {};
    }
    return kept;
}

void TBatchHistory::DropStep(TStep &step)
{
    for (TRecord &record : step.Records) {
        if (!record.Kept.isEmpty())
            QFile::remove(record.Kept);
        record.Held.reset();
    }
}

void TBatchHistory::DropUndone()
{
    while (FSteps.size() > FDone) {
        DropStep(*FSteps.back());
        FSteps.pop_back();
    }
}

void TBatchHistory::EnforceLimits()
{
    while (!FSteps.empty() && (Count() > FMaxSteps || KeptBytes() > FMaxBytes)) {
        DropStep(*FSteps.front());
        FSteps.erase(FSteps.begin());
        // The indexes shift down by one: with four steps all done, dropping the oldest takes FDone
        // from 4 to 3, still just past the last done step.
        if (FDone > 0)
            --FDone;
    }
}

// Has to run while FBatch.Path still names the batch's folder, since KeptFolder is built from it.
void TBatchHistory::Clear()
{
    FOpen.reset();
    for (const std::unique_ptr<TStep> &step : FSteps)
        DropStep(*step);
    FSteps.clear();
    FDone = 0;
    // This also removes files kept by a step that was still open, as resetting FOpen deletes
    // nothing on disk.
    if (const QString folder = KeptFolder(); !folder.isEmpty())
        QDir(folder).removeRecursively();
    if (OnCleared)
        OnCleared();
}

qint64 TBatchHistory::KeptBytes() const
{
    qint64 bytes = 0;
    for (const std::unique_ptr<TStep> &step : FSteps)
        for (const TRecord &record : step->Records)
            bytes += record.KeptBytes;
    return bytes;
}

// The records go on owning these photos, so the pointers must not be used after a step is dropped.
QList<const TBatchItem *> TBatchHistory::HeldItems() const
{
    QList<const TBatchItem *> held;
    for (const std::unique_ptr<TStep> &step : FSteps)
        for (const TRecord &record : step->Records)
            if (record.Held)
                held.append(record.Held.get());
    return held;
}
