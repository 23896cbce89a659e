// Self
#include "kit/batchundo.h"

// Qt
#include <QHash>
#include <QImage>
#include <QPointer>
#include <QShortcut>
#include <QUndoStack>
#include <QWidget>

// Local
#include "batch/batch.h"
#include "batch/batchhistory.h"
#include "batch/omconfig.h"
#include "widgets/mview.h"

namespace {

const QString CommonSection = QStringLiteral("common");
const QString UndoStepsKey = QStringLiteral("UndoSteps");
const QString UndoMegabytesKey = QStringLiteral("UndoMegabytes");

// A whole number of the settings at least 0, else the default.
qint64 SettingOr(const TOMConfig &config, const QString &key, qint64 defaultValue)
{
    bool ok = false;
    const qint64 value = config.ReadString(key, QString(), CommonSection).toLongLong(&ok);
    return ok && value >= 0 ? value : defaultValue;
}

} // namespace

// One step of the batch's history. It keeps the cells of the photos as they
// are not now: the thumbnails of the other state of edited photos, and the
// cells of photos out of the batch.
class TBatchStepCommand : public TStampedCommand
{
public:
    struct TCell
    {
        QImage Thumbnail;
        QSize Size;
    };

    TBatchStepCommand(TBatchUndo &owner, const QString &text) : FOwner(owner) { setText(text); }

    void undo() override { FOwner.Move(*this, true); }
    // QUndoStack::push redoes; the step has just been done.
    void redo() override
    {
        if (FPushed)
            FOwner.Move(*this, false);
        FPushed = true;
    }

    quint64 Serial = 0;
    QHash<int, TCell> Cells;
    std::function<void(bool done)> PageState;

private:
    TBatchUndo &FOwner;
    bool FPushed = false;
};

TBatchUndo::TBatchUndo(TBatch *batch, MView *grid, QObject *parent)
    : QObject(parent), FBatch(batch), FGrid(grid), FStack(new QUndoStack(this))
{
    FStack->setUndoLimit(FBatch->History().MaxSteps());
    // The stack's index moves after a command ran: only then is it known
    // what comes next.
    connect(FStack, &QUndoStack::indexChanged, this, &TBatchUndo::Changed);
    // A new batch (or one whose IDs changed) has nothing to undo. The batch
    // may outlive this object, or go first.
    FBatch->History().OnCleared = [guard = QPointer<TBatchUndo>(this)] {
        if (!guard)
            return;
        guard->FStack->clear();
        emit guard->Cleared();
        emit guard->Changed();
    };
}

TBatchUndo::~TBatchUndo()
{
    delete FRecording;
}

void TBatchUndo::ReadLimits(const TOMConfig &config)
{
    TBatchHistory &history = FBatch->History();
    const qint64 steps = SettingOr(config, UndoStepsKey, TBatchHistory::DefaultMaxSteps);
    const qint64 megabytes = SettingOr(config, UndoMegabytesKey, TBatchHistory::DefaultMaxBytes / (1024 * 1024));
    history.SetLimits(int(qMin<qint64>(steps, 10000)), megabytes * 1024 * 1024);
    // The stack takes a limit only while empty; the history holds no more
    // steps anyway, so it is only a bound on the commands' memory.
    if (FStack->count() == 0 && history.MaxSteps() > 0)
        FStack->setUndoLimit(history.MaxSteps());
}

void TBatchUndo::AddBusyCheck(const std::function<bool()> &busy)
{
    FBusyChecks.append(busy);
}

bool TBatchUndo::Busy() const
{
    if (FRecording)
        return true;
    for (const std::function<bool()> &busy : FBusyChecks)
        if (busy())
            return true;
    return false;
}

bool TBatchUndo::CanUndo() const
{
    return !Busy() && FStack->canUndo() && FBatch->History().CanUndo();
}

bool TBatchUndo::CanRedo() const
{
    return !Busy() && FStack->canRedo() && FBatch->History().CanRedo();
}

QString TBatchUndo::UndoText() const
{
    return FStack->undoText();
}

QString TBatchUndo::RedoText() const
{
    return FStack->redoText();
}

void TBatchUndo::SetPageStack(QUndoStack *stack, const std::function<bool()> &active)
{
    FPageStack = stack;
    FPageActive = active;
}

// Newest step first: the page's step goes before the batch's when it was
// made after it (undo) or before it (redo), or when the batch has none.
bool TBatchUndo::PageStepFirst(bool undo) const
{
    if (!FPageStack || !FPageActive || !FPageActive() || Busy())
        return false;
    const int page = undo ? FPageStack->index() - 1 : FPageStack->index();
    if (page < 0 || page >= FPageStack->count())
        return false;
    if (!(undo ? CanUndo() : CanRedo()))
        return true;
    const int batch = undo ? FStack->index() - 1 : FStack->index();
    const quint64 pageStamp = static_cast<const TStampedCommand *>(FPageStack->command(page))->Stamp;
    const quint64 batchStamp = static_cast<const TStampedCommand *>(FStack->command(batch))->Stamp;
    return undo ? pageStamp > batchStamp : pageStamp < batchStamp;
}

void TBatchUndo::Undo()
{
    if (PageStepFirst(true))
        FPageStack->undo();
    else if (CanUndo())
        FStack->undo();
}

void TBatchUndo::Redo()
{
    if (PageStepFirst(false))
        FPageStack->redo();
    else if (CanRedo())
        FStack->redo();
}

void TBatchUndo::InstallShortcuts(QWidget *window)
{
    const auto add = [this, window](QKeyCombination keys, void (TBatchUndo::*action)()) {
        auto *shortcut = new QShortcut(QKeySequence(keys), window);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, action);
    };
    add(Qt::CTRL | Qt::Key_Z, &TBatchUndo::Undo);
    add(Qt::CTRL | Qt::SHIFT | Qt::Key_Z, &TBatchUndo::Redo);
    add(Qt::CTRL | Qt::Key_Y, &TBatchUndo::Redo);
}

void TBatchUndo::Begin(const QString &text)
{
    delete FRecording;
    FRecording = new TBatchStepCommand(*this, text);
    FBatch->History().BeginStep();
    emit Changed();
}

bool TBatchUndo::PutResult(int id, const TPhotoState &before, const QString &written, const QString &target,
                           QString *why)
{
    if (!FBatch->History().PutResult(id, before, written, target, why))
        return false;
    KeepCell(id);
    return true;
}

bool TBatchUndo::RemovePhoto(int id)
{
    KeepCell(id);
    return FBatch->History().RemoveItem(id);
}

void TBatchUndo::AddedPhoto(int id)
{
    FBatch->History().AddedItem(id);
}

void TBatchUndo::End(const std::function<void(bool done)> &pageState)
{
    TBatchStepCommand *command = std::exchange(FRecording, nullptr);
    const quint64 serial = FBatch->History().EndStep();
    if (!command || serial == 0) {
        delete command;
        emit Changed();
        return;
    }
    command->Serial = serial;
    command->PageState = pageState;
    command->Stamp = NextStamp();
    FStack->push(command);
    emit Changed();
}

void TBatchUndo::KeepCell(int id)
{
    const int index = FGrid->indexOfImageID(id);
    if (FRecording && index >= 0 && !FRecording->Cells.contains(id))
        FRecording->Cells.insert(id, {FGrid->image(index), FGrid->originalSize(index)});
}

void TBatchUndo::Move(TBatchStepCommand &command, bool undo)
{
    QList<int> changed;
    TBatchHistory &history = FBatch->History();
    if (!(undo ? history.Undo(command.Serial, &changed) : history.Redo(command.Serial, &changed)))
        return;
    for (int id : changed)
        SwapCell(command, id);
    SelectCells(changed);
    if (command.PageState)
        command.PageState(!undo);
    emit PhotosChanged(changed);
}

// The cell takes the thumbnail the command kept, which keeps the one it
// had; a photo back in the batch gets its cell again in ID order, one gone
// out of it loses its cell.
void TBatchUndo::SwapCell(TBatchStepCommand &command, int id)
{
    const int index = FGrid->indexOfImageID(id);
    const TBatchStepCommand::TCell stored = command.Cells.take(id);
    if (index >= 0)
        command.Cells.insert(id, {FGrid->image(index), FGrid->originalSize(index)});
    const TBatchItem *item = FBatch->GetItem(id);
    if (!item) {
        FGrid->deleteImage(index);
        return;
    }
    int at = index;
    if (at < 0) {
        at = FGrid->insertImage(InsertPosition(id));
        FGrid->setImageID(at, id);
    }
    if (stored.Thumbnail.isNull())
        FGrid->loadImageFromFile(at, item->CurFile);
    else
        FGrid->setImage(at, stored.Thumbnail, stored.Size);
}

int TBatchUndo::InsertPosition(int id) const
{
    for (int index = 0; index < FGrid->imageCount(); ++index)
        if (FGrid->imageID(index) > id)
            return index;
    return FGrid->imageCount();
}

void TBatchUndo::SelectCells(const QList<int> &ids)
{
    FGrid->deselectAll();
    int last = -1;
    for (int id : ids) {
        const int index = FGrid->indexOfImageID(id);
        if (index < 0)
            continue;
        FGrid->addToSelection(index);
        last = qMax(last, index);
    }
    if (last >= 0) {
        FGrid->setCurrentImage(last);
        FGrid->scrollIntoView(last);
    }
    FGrid->viewport()->update();
}
