/*
 * Tests TBatch, the list of photos being worked on together with its folder of working copies, and
 * FindAppDataFolder, which decides where that folder lives. init gives each test a fresh temporary
 * folder and points the global AppDataFolder into it, so the files written here stay out of the
 * user's data. Photos enter through AddFile, which refers to a source on disk, or AddNew, which
 * names a file inside the batch folder; MakeWorkFile then moves an item from its source to a
 * working copy. Much of the checking is about what must survive: source photos, folders held by
 * other batches, and files reached through links.
 */
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "batch/appdatafolder.h"
#include "batch/batch.h"
#include "common/testfiles.h"
#include "common/testmain.h"

class TestBatch : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls this before each test function and each data row, so no row sees files left by
    // another.
    void init();

    void newBatchNamesFolderByStartTime();
    void batchesInOneSecondGetFoldersOfTheirOwn();
    void heldBatchSurvivesAnotherCopysCleanUp();
    void newBatchWithoutBasePathCreatesNothing();
    void newBatchReportsFolderItCannotCreate();

    void addFileAndAddNew();
    void addNewKeepsNamesInsideBatchFolder_data();
    void addNewKeepsNamesInsideBatchFolder();
    void deleteKeepsSlotsUntilPack();
    void deleteItemRemovesOnlyWorkingCopy();
    void clearFreesItemsAndKeepsFiles();

    void makeWorkFileKeepsEarlierName();
    void makeWorkFileCopiesSource();
    void makeWorkFileFailedCopyChangesNothing();
    void makeWorkFileNeedsBatchFolder();
    void flickrPhotoRotatedGoesToWorkFile();
    void workCopyNames_data();
    void workCopyNames();
    void sameNamedPhotosNeverShareWorkingCopy();

    void sizesInWholeKiB();
    void findListingItem();
    void floatWTMList();

    void clearBatchesFolderEmptiesWithoutFollowingLinks();
    void clearBatchesFolderRefusesOutsidePaths_data();
    void clearBatchesFolderRefusesOutsidePaths();

    void dataFolderPath_data();
    void dataFolderPath();
    void dataFolderFromEnvironment();
    void dataFolderFailures_data();
    void dataFolderFailures();

private:
    // Only builds a path. Tests that need the source to exist write it themselves; the others work
    // with names alone.
    QString Src(const QString &relative) const { return FTmp->filePath(QStringLiteral("src/") + relative); }
    std::unique_ptr<QTemporaryDir> FTmp;
    // The batches folder inside the data folder, kept with its trailing slash because names are
    // appended to it directly.
    QString FBase;
};

void TestBatch::init()
{
    // Replacing the pointer destroys the previous test's QTemporaryDir, which deletes that folder
    // and its contents.
    FTmp = std::make_unique<QTemporaryDir>();
    QVERIFY(FTmp->isValid());
    // Set again for each test because the data folder tests and
    // clearBatchesFolderRefusesOutsidePaths change this global.
    AppDataFolder = FTmp->path() + QStringLiteral("/data/");
    FBase = AppDataFolder + QStringLiteral("batches/");
    QVERIFY(QDir().mkpath(FBase));
}

void TestBatch::newBatchNamesFolderByStartTime()
{
    TBatch batch;
    // Both flags are raised first so that the checks at the end prove NewBatch lowers them.
    batch.Browsing = true;
    batch.FromFlickr = true;
    // Passed without its trailing slash, which NewBatch has to add: BasePath is compared with the
    // full FBase below.
    const QString name = batch.NewBatch(FBase.chopped(1));
    // Eight digits, six digits and a running number, as in 20200101_000000_1.
    QVERIFY2(QRegularExpression(QStringLiteral("^\\d{8}_\\d{6}_\\d+$")).match(name).hasMatch(), qPrintable(name));
    QCOMPARE(batch.Name, name);
    QCOMPARE(batch.BasePath, FBase);
    QCOMPARE(batch.Path, FBase + name + u'/');
    QVERIFY(QFileInfo(batch.Path).isDir());
    QVERIFY(!batch.Browsing);
    QVERIFY(!batch.FromFlickr);
}

// Two copies of the program that start a batch in the same second, and a
// folder of that name left over, never share a folder.
void TestBatch::batchesInOneSecondGetFoldersOfTheirOwn()
{
    // Takes the folder with number 1 for the current second, so a batch started in that second has
    // to move on to another number.
    QDir().mkpath(FBase + TBatch::NewBatchName() + u'1');
    TBatch first, second;
    // With BasePath set beforehand, NewBatch can be given an empty path and uses the one already
    // there.
    first.BasePath = second.BasePath = FBase;
    QVERIFY(!first.NewBatch(QString()).isEmpty());
    QVERIFY(!second.NewBatch(QString()).isEmpty());
    QVERIFY(first.Path != second.Path);
    QVERIFY(QFileInfo(first.Path).isDir() && QFileInfo(second.Path).isDir());
    // A new batch of one copy takes the place of its own last one only.
    const QString earlier = first.Path + QStringLiteral("a.jpg");
    WriteFile(earlier, "working copy of a cleared batch");
    WriteFile(second.Path + QStringLiteral("b.jpg"), "working copy");
    // Starting again on the same object removes its earlier folder, while the folder of the second
    // batch stays untouched.
    QVERIFY(!first.NewBatch(QString()).isEmpty());
    QVERIFY(!QFileInfo::exists(earlier));
    QCOMPARE(ReadFile(second.Path + QStringLiteral("b.jpg")), QByteArray("working copy"));
}

// Another copy's start (or end) removes what copies that ended left, never
// a folder a running copy holds; the holder's own end removes its folder.
void TestBatch::heldBatchSurvivesAnotherCopysCleanUp()
{
    // Held by pointer so that this batch can be ended in the middle of the test while the other
    // one lives on.
    auto running = std::make_unique<TBatch>();
    running->NewBatch(FBase);
    const QString work = running->Path + QStringLiteral("a.jpg");
    WriteFile(work, "working copy");
    // A folder that no living batch holds, as a crash would leave it. It has to go while the held
    // one stays.
    WriteFile(FBase + QStringLiteral("20200101_000000_1/b.jpg"), "crashed copy's");

    TBatch other;
    other.BasePath = FBase;
    QVERIFY(other.ClearBatchesFolder());
    QCOMPARE(ReadFile(work), QByteArray("working copy"));
    QVERIFY(!QFileInfo::exists(FBase + QStringLiteral("20200101_000000_1")));

    // Ended without removing its folder (killed): the lock is gone with it.
    const QString path = running->Path;
    running.reset();
    QVERIFY(other.ClearBatchesFolder());
    QVERIFY(!QFileInfo::exists(path));
    // Hidden entries are listed too, so a leftover whose name starts with a dot would also fail
    // the test.
    QCOMPARE(QDir(FBase).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());

    TBatch last;
    last.NewBatch(FBase);
    const QString lastPath = last.Path;
    last.RemoveFolder();
    QVERIFY(!QFileInfo::exists(lastPath));
    QCOMPARE(QDir(FBase).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
}

void TestBatch::newBatchWithoutBasePathCreatesNothing()
{
    TBatch batch;
    QVERIFY(batch.NewBatch(QString()).isEmpty());
    QVERIFY(batch.Path.isEmpty());
    // With an empty base path, a careless join of path and name would put the folder at the root
    // of the file system.
    QVERIFY(!QFileInfo::exists(u'/' + batch.Name));
    // A photo can be listed without a batch folder, but it cannot get a working copy, as there is
    // nowhere to put one.
    QVERIFY(!batch.MakeWorkFile(batch.AddFile(Src(QStringLiteral("a.jpg")))->ID, false));
}

void TestBatch::newBatchReportsFolderItCannotCreate()
{
    // An ordinary file where the base folder should be makes creating a folder under it fail.
    WriteFile(FTmp->filePath(QStringLiteral("blocker")), "x");
    TBatch batch;
    QVERIFY(batch.NewBatch(FTmp->filePath(QStringLiteral("blocker"))).isEmpty());
    // The failure shows in the empty return value and not in Name, which is filled in all the
    // same. The batch still accepts photos afterwards.
    QVERIFY(!batch.Name.isEmpty());
    QVERIFY(batch.AddFile(Src(QStringLiteral("a.jpg"))));
}

void TestBatch::addFileAndAddNew()
{
    TBatch batch;
    // Without a batch folder a download would land in the current folder.
    QVERIFY(!batch.AddNew(QStringLiteral("5301.jpg")));
    QVERIFY(batch.IsEmpty());
    batch.NewBatch(FBase);
    QVERIFY(!batch.AddFile(QString()));
    QVERIFY(batch.IsEmpty());

    // The trailing slash is dropped from the stored path. The ID is the item's index in the list,
    // here 0, and until a working copy is made CurFile stays equal to OrigFile.
    TBatchItem *disk = batch.AddFile(QStringLiteral("/photos/trip/"));
    QCOMPARE(disk->ID, 0);
    QCOMPARE(disk->OrigFile, QStringLiteral("/photos/trip"));
    QCOMPARE(disk->CurFile, disk->OrigFile);
    QVERIFY(disk->WorkFile.isEmpty());
    QVERIFY(!batch.HasWorkFile(0));

    batch.AddFile(QStringLiteral("/photos/b.jpg"));
    batch.AddFile(QStringLiteral("/photos/c.jpg"));
    // Without a name the file is called after the item's ID: three items come before it, so it
    // gets ID 3 and "3.imp". It has no source, so CurFile is the working file from the start.
    TBatchItem *listed = batch.AddNew(QString());
    QCOMPARE(listed->ID, 3);
    QVERIFY(listed->OrigFile.isEmpty());
    QCOMPARE(listed->WorkFile, batch.Path + QStringLiteral("3.imp"));
    QCOMPARE(listed->CurFile, listed->WorkFile);
    QVERIFY(!listed->FloatWTM);
    QVERIFY(!listed->FlickrInfo.IsSet);
    QVERIFY(batch.HasWorkFile(3));
    QVERIFY(!batch.IsEmpty());
}

void TestBatch::addNewKeepsNamesInsideBatchFolder_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");
    QTest::newRow("photo id") << "5301.jpg" << "5301.jpg";
    // Only the last part of the name is used, so a name with folders in it cannot lead out of the
    // batch folder.
    QTest::newRow("climbs out") << "../../evil.jpg" << "evil.jpg";
    QTest::newRow("absolute") << "/etc/evil.jpg" << "evil.jpg";
    // Nothing usable is left of "..", so the name falls back to the ID, 0 for the first item.
    QTest::newRow("parent only") << ".." << "0.imp";
}

void TestBatch::addNewKeepsNamesInsideBatchFolder()
{
    QFETCH(QString, name);
    QFETCH(QString, expected);
    TBatch batch;
    batch.NewBatch(FBase);
    QCOMPARE(batch.AddNew(name)->WorkFile, batch.Path + expected);
}

// Deleting empties a slot but does not move the others, so IDs held elsewhere stay valid until
// Pack closes the gaps and numbers the items anew.
void TestBatch::deleteKeepsSlotsUntilPack()
{
    TBatch batch;
    batch.NewBatch(FBase);
    for (const char *name : {"a.jpg", "b.jpg", "c.jpg", "d.jpg"})
        batch.AddFile(Src(QString::fromLatin1(name)));
    batch.GetItem(3)->Selected = true;
    batch.GetItem(0)->Selected = true;

    QVERIFY(batch.DeleteItem(1));
    QVERIFY(batch.DeleteItem(2));
    QCOMPARE(batch.Items.size(), 4);
    // An emptied slot gives a null pointer, so code that walks the list has to check each item
    // before using it.
    QVERIFY(!batch.GetItem(1));
    QCOMPARE(batch.GetItem(3)->OrigFile, Src(QStringLiteral("d.jpg")));
    // Items 0 and 3 are still counted; the two empty slots between them are stepped over.
    QCOMPARE(batch.SelectedCount(), 2);
    QVERIFY(!batch.HasWorkFile(1));

    // Deleting an emptied slot a second time is refused, as are IDs on either side of the range 0
    // to 3.
    QVERIFY(!batch.DeleteItem(1));
    QVERIFY(!batch.DeleteItem(-1));
    QVERIFY(!batch.DeleteItem(4));
    QVERIFY(batch.IsBadID(-1));
    QVERIFY(batch.IsBadID(4));
    QVERIFY(!batch.IsBadID(3));
    QVERIFY(!batch.GetItem(-1));
    QVERIFY(!batch.GetItem(4));

    // Of the slots a, empty, empty, d, two remain: d moves from index 3 to index 1 and its ID is
    // rewritten to match. An ID taken before this call may now mean another photo.
    batch.Pack();
    QCOMPARE(batch.Items.size(), 2);
    QCOMPARE(batch.GetItem(1)->OrigFile, Src(QStringLiteral("d.jpg")));
    QCOMPARE(batch.GetItem(1)->ID, 1);
    QCOMPARE(batch.GetItem(0)->ID, 0);
}

void TestBatch::deleteItemRemovesOnlyWorkingCopy()
{
    WriteFile(Src(QStringLiteral("a.jpg")), "source a");
    WriteFile(Src(QStringLiteral("b.jpg")), "source b");
    TBatch batch;
    batch.NewBatch(FBase);
    batch.AddFile(Src(QStringLiteral("a.jpg")));
    batch.AddFile(Src(QStringLiteral("b.jpg")));
    // Only the second photo gets a working copy. For the first, CurFile is still the user's
    // source, so deleting whatever CurFile names would destroy it.
    QVERIFY(batch.MakeWorkFile(1, true));
    const QString work = batch.GetItem(1)->WorkFile;
    QVERIFY(QFileInfo::exists(work));

    QVERIFY(batch.DeleteItem(0));
    QVERIFY(batch.DeleteItem(1));
    QCOMPARE(ReadFile(Src(QStringLiteral("a.jpg"))), QByteArray("source a"));
    QCOMPARE(ReadFile(Src(QStringLiteral("b.jpg"))), QByteArray("source b"));
    QVERIFY(!QFileInfo::exists(work));
}

void TestBatch::clearFreesItemsAndKeepsFiles()
{
    WriteFile(Src(QStringLiteral("a.jpg")), "a");
    TBatch batch;
    batch.NewBatch(FBase);
    batch.AddFile(Src(QStringLiteral("a.jpg")));
    QVERIFY(batch.MakeWorkFile(0, true));
    // Gives the item something of its own to free when the batch is cleared.
    batch.GetItem(0)->FloatWTM = std::make_unique<TFloatWTMList>();
    batch.Browsing = true;
    batch.FromFlickr = true;
    const QString work = batch.GetItem(0)->WorkFile;

    // Clear empties the list and leaves the disk alone, whereas DeleteItem also removes the item's
    // working copy.
    batch.Clear();
    QVERIFY(batch.IsEmpty());
    QVERIFY(!batch.Browsing);
    QVERIFY(!batch.FromFlickr);
    QVERIFY(QFileInfo::exists(work));
    QVERIFY(QFileInfo::exists(Src(QStringLiteral("a.jpg"))));
}

void TestBatch::makeWorkFileKeepsEarlierName()
{
    TBatch batch;
    batch.NewBatch(FBase);
    batch.AddFile(Src(QStringLiteral("a.png")));
    // With false the working copy is only named: WorkFile and CurFile point at a path where no
    // file exists yet, and the caller is expected to write it.
    QVERIFY(batch.MakeWorkFile(0, false));
    TBatchItem *item = batch.GetItem(0);
    QCOMPARE(item->WorkFile, batch.Path + QStringLiteral("a.png"));
    QCOMPARE(item->CurFile, item->WorkFile);
    QVERIFY(!QFileInfo::exists(item->WorkFile));

    // The watermark step renames the working copy; later edits keep that name.
    item->WorkFile = batch.Path + QStringLiteral("a.jpg");
    // CurFile is put back to the source so that the second call has something to change. It has to
    // return to the a.jpg chosen earlier and not derive a.png from the source again.
    item->CurFile = item->OrigFile;
    QVERIFY(batch.MakeWorkFile(0, false));
    QCOMPARE(item->WorkFile, batch.Path + QStringLiteral("a.jpg"));
    QCOMPARE(item->CurFile, item->WorkFile);
    QVERIFY(!batch.MakeWorkFile(1, false));
    QVERIFY(!batch.MakeWorkFile(-1, false));
}

void TestBatch::makeWorkFileCopiesSource()
{
    WriteFile(Src(QStringLiteral("a.jpg")), "pixels");
    TBatch batch;
    batch.NewBatch(FBase);
    batch.AddFile(Src(QStringLiteral("a.jpg")));
    // A file of the same name is already there. A copy that gave up on an existing target would
    // leave these stale bytes in place.
    WriteFile(batch.Path + QStringLiteral("a.jpg"), "stale leftover");
    QVERIFY(batch.MakeWorkFile(0, true));
    QCOMPARE(ReadFile(batch.GetItem(0)->WorkFile), QByteArray("pixels"));
}

// The source is never written, so the copy fails. The item has to stay as it was, since a CurFile
// pointing at a missing copy would lose track of the source.
void TestBatch::makeWorkFileFailedCopyChangesNothing()
{
    TBatch batch;
    batch.NewBatch(FBase);
    TBatchItem *item = batch.AddFile(Src(QStringLiteral("missing.jpg")));
    QVERIFY(!batch.MakeWorkFile(0, true));
    QVERIFY(item->WorkFile.isEmpty());
    QCOMPARE(item->CurFile, item->OrigFile);
    QVERIFY(QDir(batch.Path).isEmpty());
}

// NewBatch is left out on purpose, so Path is empty and the call has to fail without naming a
// working file.
void TestBatch::makeWorkFileNeedsBatchFolder()
{
    TBatch batch;
    batch.AddFile(Src(QStringLiteral("a.jpg")));
    QVERIFY(!batch.MakeWorkFile(0, false));
    QVERIFY(batch.GetItem(0)->WorkFile.isEmpty());
}

void TestBatch::flickrPhotoRotatedGoesToWorkFile()
{
    TBatch batch;
    batch.NewBatch(FBase);
    TBatchItem *item = batch.AddNew(QStringLiteral("5301.jpg"));
    // Gives the photo a source that differs from its working file in extension. The name set by
    // AddNew has to win: 5301.jpg, not 5301.png.
    item->OrigFile = batch.Path + QStringLiteral("5301.png");
    item->CurFile = item->OrigFile;
    QVERIFY(batch.MakeWorkFile(item->ID, false));
    QCOMPARE(item->WorkFile, batch.Path + QStringLiteral("5301.jpg"));
    QCOMPARE(item->CurFile, item->WorkFile);
}

void TestBatch::workCopyNames_data()
{
    // Sources are added in order, then given working copies in order.
    QTest::addColumn<QStringList>("sources");
    QTest::addColumn<QStringList>("names");
    QTest::newRow("single photo keeps its name") << QStringList{"a/p.jpg"} << QStringList{"p.jpg"};
    QTest::newRow("distinct names") << QStringList{"a/p.jpg", "b/q.jpg"} << QStringList{"p.jpg", "q.jpg"};
    // While the first photo is named, the second one still claims p.jpg, so the first gets its ID
    // in front: 0_p.jpg. By the second one's turn the plain name is free, and it keeps p.jpg.
    QTest::newRow("same name, other folders")
        << QStringList{"a/p.jpg", "b/p.jpg"} << QStringList{"0_p.jpg", "p.jpg"};
    // The names count as equal although the extensions differ. The watermark step may change an
    // extension, and p.png turned into p.jpg would then meet the other photo's copy.
    QTest::newRow("names that differ only in extension")
        << QStringList{"a/p.png", "a/p.jpg"} << QStringList{"0_p.png", "p.jpg"};
    // Item 0 cannot have p.jpg, wanted by item 1, nor 0_p.jpg, wanted by item 2, so it goes on to
    // 0_2_p.jpg. The other two keep their own names.
    QTest::newRow("prefixed name is itself taken")
        << QStringList{"a/p.jpg", "b/p.jpg", "c/0_p.jpg"} << QStringList{"0_2_p.jpg", "p.jpg", "0_p.jpg"};
    // Upper and lower case make different names, so neither photo gets a prefix.
    QTest::newRow("case differs") << QStringList{"a/P.jpg", "b/p.jpg"} << QStringList{"P.jpg", "p.jpg"};
}

void TestBatch::workCopyNames()
{
    QFETCH(QStringList, sources);
    QFETCH(QStringList, names);
    TBatch batch;
    batch.NewBatch(FBase);
    // All the sources are added before the first name is chosen, because a name depends on what
    // the other items in the list are called.
    for (const QString &source : sources)
        batch.AddFile(Src(source));
    for (int id = 0; id < sources.size(); ++id) {
        QVERIFY(batch.MakeWorkFile(id, false));
        QCOMPARE(batch.GetItem(id)->WorkFile, batch.Path + names[id]);
    }
}

void TestBatch::sameNamedPhotosNeverShareWorkingCopy()
{
    WriteFile(Src(QStringLiteral("a/photo.jpg")), "from a");
    WriteFile(Src(QStringLiteral("b/photo.jpg")), "from b");
    TBatch batch;
    batch.NewBatch(FBase);
    batch.AddFile(Src(QStringLiteral("a/photo.jpg")));
    batch.AddFile(Src(QStringLiteral("b/photo.jpg")));

    // Rotate b first, then a, then b again, as the pages do: load CurFile,
    // MakeWorkFile, write the result over WorkFile.
    for (int id : {1, 0, 1}) {
        // Read before MakeWorkFile, which moves CurFile to the working copy. On the first turn
        // that file does not exist yet, as false asks for no copying.
        const QByteArray rotated = ReadFile(batch.GetItem(id)->CurFile) + " rotated";
        QVERIFY(batch.MakeWorkFile(id, false));
        // QSaveFile writes to a temporary file and puts it in place at commit(), so the working
        // copy is replaced whole.
        QSaveFile out(batch.GetItem(id)->WorkFile);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(rotated);
        QVERIFY(out.commit());
    }
    QVERIFY(batch.GetItem(0)->WorkFile != batch.GetItem(1)->WorkFile);
    QVERIFY(batch.GetItem(0)->WorkFile.endsWith(QStringLiteral(".jpg")));
    QCOMPARE(ReadFile(batch.GetItem(0)->CurFile), QByteArray("from a rotated"));
    // Rotated on the first and third turns. The third started from the working copy and not from
    // the source, so the word is there twice.
    QCOMPARE(ReadFile(batch.GetItem(1)->CurFile), QByteArray("from b rotated rotated"));
    QCOMPARE(ReadFile(Src(QStringLiteral("a/photo.jpg"))), QByteArray("from a"));
    QCOMPARE(ReadFile(Src(QStringLiteral("b/photo.jpg"))), QByteArray("from b"));
}

void TestBatch::sizesInWholeKiB()
{
    WriteFile(Src(QStringLiteral("1023")), QByteArray(1023, 'x'));
    WriteFile(Src(QStringLiteral("1024")), QByteArray(1024, 'x'));
    WriteFile(Src(QStringLiteral("3071")), QByteArray(3071, 'x'));
    WriteFile(Src(QStringLiteral("set.jpg")), QByteArray(10240, 'x'));
    // Sizes are rounded down to whole units of 1024 bytes: 1023 gives 0, 1024 gives 1, and 3071,
    // one byte short of three units, gives 2. A missing file gives -1, which sets it apart from a
    // small one.
    QCOMPARE(TBatch::FileSizeKB(Src(QStringLiteral("1023"))), 0);
    QCOMPARE(TBatch::FileSizeKB(Src(QStringLiteral("1024"))), 1);
    QCOMPARE(TBatch::FileSizeKB(Src(QStringLiteral("3071"))), 2);
    QCOMPARE(TBatch::FileSizeKB(Src(QStringLiteral("missing"))), -1);

    TBatch batch;
    batch.NewBatch(FBase);
    for (const char *name : {"1023", "1024", "3071", "missing", "set.jpg", "1024"})
        batch.AddFile(Src(QString::fromLatin1(name)));
    // Marks the 10240-byte file as a set, which keeps its 10 KiB out of the total.
    batch.GetItem(4)->FlickrInfo.IsSet = true;
    batch.DeleteItem(5);
    // 0 + 1 + 2 = 3. Each file is rounded down before adding; the 5118 bytes taken together would
    // give 4. The missing file adds nothing instead of taking 1 away, and the deleted item is left
    // out.
    QCOMPARE(batch.TotalSizeKB(), 3);
}

void TestBatch::findListingItem()
{
    TBatch batch;
    batch.NewBatch(FBase);
    // Adds one listing entry. The order of the calls below fixes the indexes, 0 to 5, that the
    // checks expect.
    auto add = [&batch](bool isSet, int page, const char *setId) {
        TBatchItem *item = batch.AddNew(QString());
        item->FlickrInfo.IsSet = isSet;
        item->FlickrInfo.Page = page;
        item->FlickrInfo.SetId = QString::fromLatin1(setId);
    };
    add(true, 0, "");
    add(true, 0, "");
    add(false, 0, "");
    add(false, 1, "");
    add(false, 0, "72157");
    add(false, 1, "72157");
    QCOMPARE(batch.FindListingItem(0, QString()), 0);
    // Page and set ID both have to match: items 3 and 5 are both on page 1 and differ only in the
    // set ID. With several matches the lowest index is returned, and with none, -1.
    QCOMPARE(batch.FindListingItem(1, QString()), 3);
    QCOMPARE(batch.FindListingItem(1, QStringLiteral("72157")), 5);
    QCOMPARE(batch.FindListingItem(2, QString()), -1);
    batch.DeleteItem(0);
    batch.DeleteItem(1);
    // Items 0 and 1 are now empty slots and are passed over. The answer is 2 because the list has
    // not been packed.
    QCOMPARE(batch.FindListingItem(0, QString()), 2);
}

void TestBatch::floatWTMList()
{
    TFloatWTMList list;
    QVERIFY(!list.Find(7));
    TFloatWTMPos *first = list.Add(7, 10, 20);
    QVERIFY(first->Active);
    // The loop adds object 7 a second time, at 7, 7, so Find has two entries to choose from. A
    // hundred additions also make it likely that the list's storage moves.
    for (int i = 0; i < 100; ++i)
        list.Add(i, i, i);
    // Lookups give the first entry of an object, and the address handed out
    // earlier still points at it after the list grew.
    QCOMPARE(list.Find(7), first);
    QCOMPARE(first->X, 10);
    QCOMPARE(first->Y, 20);
    QCOMPARE(list.Count(), 101);
    // The entry added first has index 0, so the last one from the loop, object 99, has index 100.
    // The index after it gives a null pointer.
    QCOMPARE(list.At(100)->ObjId, 99);
    QVERIFY(!list.At(101));
}

void TestBatch::clearBatchesFolderEmptiesWithoutFollowingLinks()
{
    const QString photos = FTmp->filePath(QStringLiteral("photos"));
    WriteFile(photos + QStringLiteral("/keep.jpg"), "user photo");
    WriteFile(FTmp->filePath(QStringLiteral("single.jpg")), "single photo");
    WriteFile(FBase + QStringLiteral("20240101_120000_/a.jpg"), "work");
    WriteFile(FBase + QStringLiteral("20240101_120000_/deep/b.jpg"), "work");
    WriteFile(FBase + QStringLiteral(".hidden"), "work");
    WriteFile(FBase + QStringLiteral("loose.jpg"), "work");
    // Links to a folder at the top and deeper down, a link to a file and one to nothing. Each link
    // has to be removed itself; following one would delete the user's photos.
    QVERIFY(QFile::link(photos, FBase + QStringLiteral("linked-folder")));
    QVERIFY(QFile::link(photos, FBase + QStringLiteral("20240101_120000_/deep/linked-folder")));
    QVERIFY(QFile::link(FTmp->filePath(QStringLiteral("single.jpg")), FBase + QStringLiteral("linked-file")));
    QVERIFY(QFile::link(FTmp->filePath(QStringLiteral("gone")), FBase + QStringLiteral("dangling")));
    WriteFile(AppDataFolder + QStringLiteral("ombrelle.ini"), "[common]\n");

    TBatch batch;
    // BasePath is set directly, without NewBatch, so this batch has no folder of its own among
    // those to be cleared.
    batch.BasePath = FBase;
    QVERIFY(batch.ClearBatchesFolder());
    QVERIFY(QFileInfo(FBase).isDir());
    // QDir lists links that lead nowhere only with the System filter, so without it a surviving
    // "dangling" link would go unnoticed.
    QCOMPARE(QDir(FBase).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
             QStringList());
    QCOMPARE(ReadFile(photos + QStringLiteral("/keep.jpg")), QByteArray("user photo"));
    QCOMPARE(ReadFile(FTmp->filePath(QStringLiteral("single.jpg"))), QByteArray("single photo"));
    QVERIFY(QFileInfo::exists(AppDataFolder + QStringLiteral("ombrelle.ini")));
}

void TestBatch::clearBatchesFolderRefusesOutsidePaths_data()
{
    // basePath and the data folder are relative to the temporary folder;
    // "@" stands for an empty value.
    QTest::addColumn<QString>("basePath");
    QTest::addColumn<QString>("dataFolder");
    QTest::addColumn<QString>("sentinel");
    QTest::newRow("empty base path") << "@" << "data/" << "data/batches/x.jpg";
    QTest::newRow("data folder not set") << "data/batches/" << "@" << "data/batches/x.jpg";
    QTest::newRow("the data folder itself") << "data/" << "data/" << "data/ombrelle.ini";
    QTest::newRow("outside the data folder") << "photos/" << "data/" << "photos/x.jpg";
    // Starts inside the data folder as text but resolves to photos/, so the path has to be
    // resolved before it is judged.
    QTest::newRow("climbs out with ..") << "data/batches/../../photos/" << "data/" << "photos/x.jpg";
    // "data-old" begins with the letters of "data" without being inside it, so a comparison of
    // prefixes has to take the slash into account.
    QTest::newRow("shares a prefix") << "data-old/" << "data/" << "data-old/x.jpg";
    // data/link is a link to photos/, so its own path lies inside the data folder while its
    // contents do not.
    QTest::newRow("link inside pointing out") << "data/link/" << "data/" << "photos/x.jpg";
    // Nothing exists under this path. The call has to report failure and leave the neighbouring
    // batches folder alone.
    QTest::newRow("missing folder") << "data/none/" << "data/" << "data/batches/x.jpg";
}

void TestBatch::clearBatchesFolderRefusesOutsidePaths()
{
    QFETCH(QString, basePath);
    QFETCH(QString, dataFolder);
    QFETCH(QString, sentinel);
    const QString root = FTmp->path() + u'/';
    // Every row gets the same files, and the sentinel names the one most at risk in that row.
    for (const char *file : {"data/batches/x.jpg", "data/ombrelle.ini", "photos/x.jpg", "data-old/x.jpg"})
        WriteFile(root + QString::fromLatin1(file), "keep");
    QVERIFY(QFile::link(root + QStringLiteral("photos"), root + QStringLiteral("data/link")));

    AppDataFolder = dataFolder == u"@" ? QString() : root + dataFolder;
    TBatch batch;
    batch.BasePath = basePath == u"@" ? QString() : root + basePath;
    QVERIFY(!batch.ClearBatchesFolder());
    QCOMPARE(ReadFile(root + sentinel), QByteArray("keep"));
}

// The first value is the system's folder for application data, the second the data folder expected
// from it. One, two or no trailing slashes give the same result, and with no such folder the data
// goes to Data/ beside the program.
void TestBatch::dataFolderPath_data()
{
    QTest::addColumn<QString>("generic");
    QTest::addColumn<QString>("expected");
    QTest::newRow("no trailing slash") << "share" << "share/Ombrelle/OmbrellePro/";
    QTest::newRow("trailing slash") << "share/" << "share/Ombrelle/OmbrellePro/";
    QTest::newRow("doubled slashes") << "share//" << "share/Ombrelle/OmbrellePro/";
    QTest::newRow("unavailable") << "" << "program/Data/";
}

void TestBatch::dataFolderPath()
{
    QFETCH(QString, generic);
    QFETCH(QString, expected);
    const QString root = FTmp->path() + u'/';
    // An empty value is passed on as it is. With the root put in front it would look like an
    // existing folder, and the fallback would not be tried.
    QVERIFY(FindAppDataFolder(generic.isEmpty() ? generic : root + generic, root + QStringLiteral("program/")));
    QCOMPARE(AppDataFolder, root + expected);
    QVERIFY(QFileInfo(AppDataFolder + QStringLiteral("batches")).isDir());
}

void TestBatch::dataFolderFromEnvironment()
{
    // The test runner points XDG_DATA_HOME at a folder of this test.
    const QString home = qEnvironmentVariable("XDG_DATA_HOME");
    if (home.isEmpty())
        QSKIP("XDG_DATA_HOME is not set");
    QVERIFY(FindAppDataFolder());
    // cleanPath removes a trailing or doubled slash from the variable's value, as
    // FindAppDataFolder has to do for the two to be equal.
    QCOMPARE(AppDataFolder, QDir::cleanPath(home) + QStringLiteral("/Ombrelle/OmbrellePro/"));
    QVERIFY(QFileInfo(AppDataFolder + QStringLiteral("batches")).isDir());
}

void TestBatch::dataFolderFailures_data()
{
    QTest::addColumn<QString>("blockingFile");
    // An ordinary file stands where a folder has to be made, first above the data folder and then,
    // in the next row, at the batches folder inside it. Failing at either level has to make the
    // whole call fail.
    QTest::newRow("data folder blocked") << "share/Ombrelle";
    QTest::newRow("batches folder blocked") << "share/Ombrelle/OmbrellePro/batches";
}

void TestBatch::dataFolderFailures()
{
    QFETCH(QString, blockingFile);
    const QString root = FTmp->path() + u'/';
    WriteFile(root + blockingFile, "not a folder");
    QVERIFY(!FindAppDataFolder(root + QStringLiteral("share"), root));
    // The start-up message names the folder it tried.
    QCOMPARE(AppDataFolder, root + QStringLiteral("share/Ombrelle/OmbrellePro/"));
}

OMBRELLE_TEST_MAIN(TestBatch, QCoreApplication)
#include "tst_batch.moc"
