// Self
#include "pages/watermark/wtmlayerundo.h"

// Qt
#include <QUndoStack>

// Local
#include "kit/batchundo.h"

namespace {

// A run of slider moves, typing or dragging may be joined into one step. Single choices such as
// leAlign, leBasis or lePreset fall to the default, so two picks in a row stay two steps.
bool Mergeable(TLayerEdit edit)
{
    switch (edit) {
    case leText:
    case leSize:
    case leOpacity:
    case leAngle:
    case leMargin:
    case leRepeat:
    case lePosition: return true;
    default: return false;
    }
}

// Pictures are compared by QImage::cacheKey, which is quick but tells identity rather than
// content: an equal image loaded a second time counts as a change. TileObjectHandle is not
// compared.
bool SameRow(const TLayerRow &a, const TLayerRow &b)
{
    const TWTMInfo &x = a.Info;
    const TWTMInfo &y = b.Info;
    return x.Kind == y.Kind && x.ObjectHandle == y.ObjectHandle && x.Text == y.Text && x.ImageFile == y.ImageFile
           && x.Opacity == y.Opacity && x.Size == y.Size && x.Basis == y.Basis && x.Margin == y.Margin
           && x.Angle == y.Angle && x.Align == y.Align && x.Repeat == y.Repeat && x.Visible == y.Visible
           && x.Preset == y.Preset && a.Checked == b.Checked && a.Picture.cacheKey() == b.Picture.cacheKey();
}

bool SamePlaces(const QList<TFloatWTMPos> &a, const QList<TFloatWTMPos> &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (a.at(i).ObjId != b.at(i).ObjId || a.at(i).Active != b.at(i).Active || a.at(i).X != b.at(i).X
            || a.at(i).Y != b.at(i).Y)
            return false;
    return true;
}

} // namespace

void RenameLayer(TLayerState &state, qint32 oldHandle, qint32 newHandle, qint32 oldTile, qint32 newTile)
{
    for (TLayerRow &row : state.Rows) {
        if (row.Info.ObjectHandle == oldHandle) {
            row.Info.ObjectHandle = newHandle;
            // An oldTile of -1 means there is no tile handle to replace, so the row keeps the one
            // it has.
            row.Info.TileObjectHandle = oldTile == -1 ? row.Info.TileObjectHandle : newTile;
        }
    }
    for (TFloatWTMPos &placed : state.Placed)
        if (placed.ObjId == oldHandle)
            placed.ObjId = newHandle;
}

// Selected is left out, so merely selecting another row makes no step. The order of rows and of
// placed positions counts.
bool SameLayerState(const TLayerState &a, const TLayerState &b)
{
    if (a.Rows.size() != b.Rows.size() || a.PhotoId != b.PhotoId || !SamePlaces(a.Placed, b.Placed))
        return false;
    for (qsizetype i = 0; i < a.Rows.size(); ++i)
        if (!SameRow(a.Rows.at(i), b.Rows.at(i)))
            return false;
    return true;
}

class TLayerEditCommand : public TStampedCommand
{
public:
    TLayerEditCommand(TLayerUndo &owner, TLayerEdit edit, qint32 handle, TLayerState before, TLayerState after)
        : FOwner(owner), FEdit(edit), FHandle(handle), Before(std::move(before)), After(std::move(after))
    {
    }

    // QUndoStack offers a step for merging only when both ids are equal and not -1. leSize (6) on
    // handle 5 gives 6 * 16777216 + 5 = 100663301. Only the low 24 bits of the handle fit, so
    // mergeWith compares the whole handle again.
    int id() const override { return Mergeable(FEdit) ? (int(FEdit) << 24) | (FHandle & 0xFFFFFF) : -1; }
    // Only a step made right after this one, on the same layer, joins it.
    bool mergeWith(const QUndoCommand *other) override
    {
        const auto *next = static_cast<const TLayerEditCommand *>(other);
        if (next->FHandle != FHandle || next->Stamp != Stamp + 1)
            return false;
        // Before stays that of the first step, so one undo takes back the whole run. Taking over
        // the stamp lets the run go on: 7 joined by 8 becomes 8, and then accepts 9.
        After = next->After;
        Stamp = next->Stamp;
        return true;
    }
    void undo() override { FOwner.Show(Before); }
    // QUndoStack::push redoes; the edit has just been made.
    void redo() override
    {
        // The first call comes from the push, when the page already shows After; restoring it then
        // would be wasted work.
        if (FPushed)
            FOwner.Show(After);
        FPushed = true;
    }

    TLayerUndo &FOwner;
    TLayerEdit FEdit;
    qint32 FHandle;
    TLayerState Before;
    TLayerState After;
    bool FPushed = false;
};

TLayerUndo::TLayerUndo(TCapture capture, TRestore restore, QObject *parent)
    : QObject(parent), FCapture(std::move(capture)), FRestore(std::move(restore)), FStack(new QUndoStack(this))
{
}

void TLayerUndo::Rebase()
{
    // While a restore runs the page is only partly rebuilt, so FLast is left to Show, which
    // captures it at the end.
    if (!FRestoring)
        FLast = FCapture();
}

void TLayerUndo::Clear()
{
    FStack->clear();
    Rebase();
}

void TLayerUndo::Record(TLayerEdit edit, qint32 handle)
{
    if (FRestoring)
        return;
    TLayerState now = FCapture();
    if (SameLayerState(now, FLast))
        return;
    auto *command = new TLayerEditCommand(*this, edit, handle, FLast, now);
    // The stamp must be set before the push, which may merge the command into the one before it
    // and delete it.
    command->Stamp = NextStamp ? NextStamp() : ++FOwnStamps;
    FLast = std::move(now);
    FStack->push(command);
}

void TLayerUndo::Renamed(qint32 oldHandle, qint32 newHandle, qint32 oldTile, qint32 newTile)
{
    // Steps on both sides of the current index are renamed, since undo and redo may each reach the
    // old handle.
    for (int i = 0; i < FStack->count(); ++i) {
        auto *command = static_cast<TLayerEditCommand *>(const_cast<QUndoCommand *>(FStack->command(i)));
        RenameLayer(command->Before, oldHandle, newHandle, oldTile, newTile);
        RenameLayer(command->After, oldHandle, newHandle, oldTile, newTile);
    }
    RenameLayer(FLast, oldHandle, newHandle, oldTile, newTile);
}

void TLayerUndo::Show(const TLayerState &state)
{
    FRestoring = true;
    // The restore renames handles in the steps as it brings layers back:
    // it works on a copy.
    FRestore(state);
    FRestoring = false;
    // Captured afresh rather than copied from the state, because handles may have changed during
    // the restore.
    FLast = FCapture();
}
