#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "batch/appdatafolder.h"
#include "batch/batch.h"
#include "batch/batchhistory.h"
#include "common/testfiles.h"
#include "common/testmain.h"

namespace {

// Everything of the batch a step may change: each photo's files and fields
// with the bytes that show it, and the files of the batch folder (the kept
// copies' folder aside).
QStringList Picture(const TBatch &batch)
{
    QStringList lines;
    for (int id = 0; id < batch.Items.size(); ++id) {
        const TBatchItem *item = batch.Items[id];
        if (!item)
            continue;
        lines << QStringLiteral("%1: %2 | %3 | %4 | %5 | %6")
                     .arg(id)
                     .arg(item->WorkFile, item->CurFile)
                     .arg(item->Unsaved)
                     .arg(QString::fromLatin1(item->AppliedLayerSets.join(',')))
                     .arg(QString::fromLatin1(ReadFile(item->CurFile).toHex()));
    }
    const QStringList files = QDir(batch.Path).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    for (const QString &file : files)
        lines << file + QStringLiteral(" = ") + QString::fromLatin1(ReadFile(batch.Path + file).toHex());
    return lines;
}

} // namespace

class TestBatchHistory : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void undoAndRedoRestoreExactState_data();
    void undoAndRedoRestoreExactState();
    void boundDropsOldestStepsAndTheirFiles_data();
    void boundDropsOldestStepsAndTheirFiles();
    void newStepDropsUndoneStepsAndTheirFiles();
    void clearAndNewBatchEndTheHistoryAndLeaveNoFiles();
    void packEndsTheHistory();
    void removedPhotoKeepsItsWorkingCopyName();
    void failedResultChangesNothing();

private:
    QString Source(const QString &name, const QByteArray &bytes);
    // Writes `bytes` as an edit's result for photo `id` to `target` (its
    // working copy's name when empty), recorded as one step.
    quint64 Edit(int id, const QByteArray &bytes, const QString &target = {});

    std::unique_ptr<QTemporaryDir> FTmp;
    std::unique_ptr<TBatch> FBatch;
};

void TestBatchHistory::init()
{
    FTmp = std::make_unique<QTemporaryDir>();
    QVERIFY(FTmp->isValid());
    AppDataFolder = FTmp->path() + QStringLiteral("/data/");
    FBatch = std::make_unique<TBatch>();
    QVERIFY(!FBatch->NewBatch(AppDataFolder + QStringLiteral("batches")).isEmpty());
}

QString TestBatchHistory::Source(const QString &name, const QByteArray &bytes)
{
    const QString path = FTmp->filePath(QStringLiteral("photos/") + name);
    WriteFile(path, bytes);
    return path;
}

quint64 TestBatchHistory::Edit(int id, const QByteArray &bytes, const QString &target)
{
    TBatchItem *item = FBatch->GetItem(id);
    const TPhotoState before = TPhotoState::Of(*item);
    FBatch->MakeWorkFile(id, false);
    const QString to = target.isEmpty() ? item->WorkFile : target;
    before.PutInto(*item);
    const QString written = PassingFileName(to);
    WriteFile(written, bytes);
    TBatchHistory &history = FBatch->History();
    history.BeginStep();
    QString why;
    if (!history.PutResult(id, before, written, to, &why))
        qWarning() << why;
    item->WorkFile = to;
    item->CurFile = to;
    item->Unsaved = true;
    item->AppliedLayerSets.append(bytes.left(4));
    return history.EndStep();
}

void TestBatchHistory::undoAndRedoRestoreExactState_data()
{
    QTest::addColumn<QString>("step");
    QTest::newRow("first edit of a photo") << "first edit";
    QTest::newRow("edit of a working copy") << "edit again";
    QTest::newRow("result under another extension") << "new extension";
    QTest::newRow("removal of an edited photo") << "remove edited";
    QTest::newRow("removal of an unedited photo") << "remove plain";
    QTest::newRow("photos added") << "add";
}

// Each kind of step, on a batch of two photos the second of which already
// has a working copy: undo gives back the very state before, bytes and
// all, and redo the state after.
void TestBatchHistory::undoAndRedoRestoreExactState()
{
    QFETCH(QString, step);
    FBatch->AddFile(Source(QStringLiteral("a.png"), "source a"));
    FBatch->AddFile(Source(QStringLiteral("b.png"), "source b"));
    QVERIFY(Edit(1, "edited b once") != 0);
    TBatchHistory &history = FBatch->History();

    const QStringList before = Picture(*FBatch);
    if (step == u"first edit") {
        Edit(0, "edited a");
    } else if (step == u"edit again") {
        Edit(1, "edited b twice");
    } else if (step == u"new extension") {
        Edit(1, "burned b", FBatch->Path + QStringLiteral("b.jpg"));
    } else if (step == u"remove edited" || step == u"remove plain") {
        history.BeginStep();
        QVERIFY(history.RemoveItem(step == u"remove edited" ? 1 : 0));
        QVERIFY(history.EndStep() != 0);
    } else {
        history.BeginStep();
        for (const char *name : {"c.png", "d.png"})
            history.AddedItem(FBatch->AddFile(Source(QLatin1String(name), name))->ID);
        QVERIFY(history.EndStep() != 0);
    }
    const QStringList after = Picture(*FBatch);
    QVERIFY(after != before);

    QList<int> changed;
    QVERIFY(history.Undo(history.UndoSerial(), &changed));
    QVERIFY(!changed.isEmpty());
    QCOMPARE(Picture(*FBatch), before);
    QVERIFY(history.Redo(history.RedoSerial()));
    QCOMPARE(Picture(*FBatch), after);
    // Back again, and then the first step too: the batch as it was added.
    QVERIFY(history.Undo(history.UndoSerial()));
    QCOMPARE(Picture(*FBatch), before);
    QVERIFY(history.Undo(history.UndoSerial()));
    QVERIFY(!history.CanUndo());
    QVERIFY(FBatch->GetItem(1)->WorkFile.isEmpty());
    QCOMPARE(ReadFile(FBatch->GetItem(1)->CurFile), QByteArray("source b"));
}

void TestBatchHistory::boundDropsOldestStepsAndTheirFiles_data()
{
    QTest::addColumn<int>("maxSteps");
    QTest::addColumn<qint64>("maxBytes");
    QTest::addColumn<int>("kept");
    QTest::newRow("by steps") << 3 << TBatchHistory::DefaultMaxBytes << 3;
    // Each edit keeps the 100 bytes of the one before.
    QTest::newRow("by bytes") << 20 << qint64(250) << 2;
}

void TestBatchHistory::boundDropsOldestStepsAndTheirFiles()
{
    QFETCH(int, maxSteps);
    QFETCH(qint64, maxBytes);
    QFETCH(int, kept);
    TBatchHistory &history = FBatch->History();
    history.SetLimits(maxSteps, maxBytes);
    FBatch->AddFile(Source(QStringLiteral("p.jpg"), QByteArray(100, 's')));
    // The first edit keeps nothing: the photo had no working copy.
    for (char version = '1'; version <= '6'; ++version)
        Edit(0, QByteArray(100, version));

    QCOMPARE(history.Count(), kept);
    QCOMPARE(QDir(history.KeptFolder()).entryList(QDir::Files | QDir::Hidden).size(), kept);
    QVERIFY(history.KeptBytes() <= maxBytes);
    for (int i = 0; i < kept; ++i)
        QVERIFY(history.Undo(history.UndoSerial()));
    QVERIFY(!history.CanUndo());
    QCOMPARE(ReadFile(FBatch->GetItem(0)->CurFile), QByteArray(100, char('6' - kept)));
}

void TestBatchHistory::newStepDropsUndoneStepsAndTheirFiles()
{
    TBatchHistory &history = FBatch->History();
    FBatch->AddFile(Source(QStringLiteral("p.jpg"), "source"));
    Edit(0, "one");
    Edit(0, "two");
    QVERIFY(history.Undo(history.UndoSerial()));
    QVERIFY(history.CanRedo());
    Edit(0, "three");

    QVERIFY(!history.CanRedo());
    QCOMPARE(history.Count(), 2);
    // The undone "two" is gone; "one" waits for an undo of "three".
    const QStringList keptFiles = QDir(history.KeptFolder()).entryList(QDir::Files | QDir::Hidden);
    QCOMPARE(keptFiles.size(), 1);
    QCOMPARE(ReadFile(history.KeptFolder() + keptFiles.first()), QByteArray("one"));
    QVERIFY(history.Undo(history.UndoSerial()));
    QCOMPARE(ReadFile(FBatch->GetItem(0)->CurFile), QByteArray("one"));
}

// Undo after the batch went is not possible, and nothing it kept remains:
// not the removed photos' copies, not the edits'.
void TestBatchHistory::clearAndNewBatchEndTheHistoryAndLeaveNoFiles()
{
    TBatchHistory &history = FBatch->History();
    // Outlives the test: the batch calls it again when it goes.
    const auto cleared = std::make_shared<int>(0);
    history.OnCleared = [cleared] { ++*cleared; };
    FBatch->AddFile(Source(QStringLiteral("p.jpg"), "p"));
    FBatch->AddFile(Source(QStringLiteral("q.jpg"), "q"));
    Edit(0, "p1");
    Edit(0, "p2");
    Edit(1, "q1");
    history.BeginStep();
    history.RemoveItem(1);
    history.EndStep();
    QVERIFY(history.Undo(history.UndoSerial()));
    QVERIFY(history.Undo(history.UndoSerial()));
    const QString keptFolder = history.KeptFolder();
    QVERIFY(!QDir(keptFolder).isEmpty());

    FBatch->Clear();
    QCOMPARE(*cleared, 1);
    QVERIFY(!history.CanUndo() && !history.CanRedo());
    QVERIFY(!QFileInfo::exists(keptFolder));
    QCOMPARE(history.KeptBytes(), 0);

    FBatch->AddFile(Source(QStringLiteral("r.jpg"), "r"));
    Edit(0, "r1");
    Edit(0, "r2");
    QVERIFY(history.CanUndo());
    QVERIFY(!FBatch->NewBatch({}).isEmpty());
    QVERIFY(!history.CanUndo());
    // Only the new, empty batch folder and the lock that holds it remain.
    const QStringList left = QDir(FBatch->BasePath).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    QCOMPARE(left.size(), 2);
    QVERIFY(QDir(FBatch->Path).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
}

void TestBatchHistory::packEndsTheHistory()
{
    TBatchHistory &history = FBatch->History();
    FBatch->AddFile(Source(QStringLiteral("p.jpg"), "p"));
    FBatch->AddFile(Source(QStringLiteral("q.jpg"), "q"));
    Edit(1, "q1");
    Edit(1, "q2");
    FBatch->DeleteItem(0);
    FBatch->Pack();
    QVERIFY(!history.CanUndo());
    QCOMPARE(ReadFile(FBatch->GetItem(0)->CurFile), QByteArray("q2"));
}

// A photo added after another was removed must not take the working copy's
// name that undo gives back to the removed one.
void TestBatchHistory::removedPhotoKeepsItsWorkingCopyName()
{
    TBatchHistory &history = FBatch->History();
    FBatch->AddFile(Source(QStringLiteral("one/p.jpg"), "first p"));
    Edit(0, "first p edited");
    history.BeginStep();
    history.RemoveItem(0);
    history.EndStep();
    FBatch->AddFile(Source(QStringLiteral("two/p.jpg"), "second p"));
    Edit(1, "second p edited");
    QVERIFY(history.Undo(history.UndoSerial()));
    QVERIFY(history.Undo(history.UndoSerial()));

    QVERIFY(FBatch->GetItem(0) && FBatch->GetItem(1));
    QVERIFY(FBatch->GetItem(0)->WorkFile != FBatch->GetItem(1)->WorkFile);
    QCOMPARE(ReadFile(FBatch->GetItem(0)->CurFile), QByteArray("first p edited"));
    QVERIFY(history.Redo(history.RedoSerial()));
    QVERIFY(!FBatch->GetItem(0));
    QVERIFY(history.Redo(history.RedoSerial()));
    QCOMPARE(ReadFile(FBatch->GetItem(1)->CurFile), QByteArray("second p edited"));
}

// A result that cannot take its place leaves the working copy where it was
// and records nothing.
void TestBatchHistory::failedResultChangesNothing()
{
    TBatchHistory &history = FBatch->History();
    FBatch->AddFile(Source(QStringLiteral("p.jpg"), "p"));
    Edit(0, "p1");
    TBatchItem *item = FBatch->GetItem(0);
    const TPhotoState before = TPhotoState::Of(*item);
    history.BeginStep();
    QString why;
    QVERIFY(!history.PutResult(0, before, FBatch->Path + QStringLiteral(".missing.part.jpg"), item->WorkFile, &why));
    QVERIFY(!why.isEmpty());
    QCOMPARE(history.EndStep(), quint64(0));
    QCOMPARE(ReadFile(item->WorkFile), QByteArray("p1"));
    QCOMPARE(history.Count(), 1);
}

OMBRELLE_TEST_MAIN(TestBatchHistory, QCoreApplication)
#include "tst_batchhistory.moc"
