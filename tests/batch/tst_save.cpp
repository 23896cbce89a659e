/*
 * Checks how photos are written out of a batch: the name a copy gets, the copying of one file, and
 * a whole run over many. Naming and format choice are plain calls fed from data tables, while
 * copyWholeFile is sent into full disks, links and missing folders. TSaveRun is started, asks its
 * questions through OnExists and OnFailed and signals Finished at the end. Each test has a fresh
 * temporary folder with sources under src and results under out. Many tests list the output folder
 * afterwards, so that a left-over temporary or partial file is noticed.
 */
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "batch/outputformat.h"
#include "batch/savename.h"
#include "batch/saverun.h"
#include "common/exiftool.h"
#include "common/testfiles.h"
#include "common/testmain.h"
#include "platform/imaging/imagefile.h"
#include "platform/shell/wholefile.h"

namespace {

// Lets a test remember what a file held without keeping its bytes, and compare a source with its
// copy later.
QByteArray Checksum(const QString &path)
{
    return QCryptographicHash::hash(ReadFile(path), QCryptographicHash::Sha256);
}

// The names in a folder, hidden ones included, so a left-over temporary shows.
QStringList Entries(const QString &dir)
{
    // QDir::System brings in dangling links and pipes as well, which the link tests rely on.
    // Subfolders are not listed. The order is by name, so expected lists have to be sorted the
    // same way and not by the order of saving.
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                               QDir::Name);
}

// A small file system of its own, for a full disk or a read-only folder; the
// test is skipped where the machine does not allow mounting.
class TScopedMount
{
public:
    // Mounting usually needs root. A refusal is only noted in FMounted, and the test decides
    // whether to skip.
    TScopedMount(const QString &dir, const char *options, unsigned long flags)
        : FDir(QFile::encodeName(dir))
    {
        FMounted = ::mount("tmpfs", FDir.constData(), "tmpfs", flags, options) == 0;
    }
    ~TScopedMount()
    {
        // A lazy unmount detaches the folder even while something still has it open, so that the
        // temporary folder around it can be removed. Without a successful mount there is nothing
        // to undo.
        if (FMounted)
            ::umount2(FDir.constData(), MNT_DETACH);
    }
    bool Mounted() const { return FMounted; }

private:
    // The encoded path is kept because the destructor has to unmount the same folder.
    QByteArray FDir;
    bool FMounted = false;
};

// Limits the size of every file this process writes, so the copy's write
// fails as on a full disk.
class TScopedFileSizeLimit
{
public:
    explicit TScopedFileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &FSaved);
        // Going over the limit raises SIGXFSZ, which ends the process by default. With the signal
        // ignored, the write fails with EFBIG instead, and the copy can report it.
        FOldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = FSaved;
        // Only the soft limit is lowered. The hard limit stays, so the destructor can raise the
        // soft one again without special rights.
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~TScopedFileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &FSaved);
        // The handler comes back only after the limit is lifted, so no write can hit the limit
        // with the default action in place.
        std::signal(SIGXFSZ, FOldHandler);
    }

private:
    // The limit holds for the whole process, worker threads included, so an object of this class
    // should live no longer than the copy under test.
    rlimit FSaved{};
    void (*FOldHandler)(int) = nullptr;
};

} // namespace

class TestSave : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void names_data();
    void names();
    void namesOfAPhoto_data();
    void namesOfAPhoto();
    void runNamesByCaptureTimeAndTitle();
    void unusableNames_data();
    void unusableNames();

    void copyIsByteIdenticalAndLeavesNoTemporary();
    void copyKeepsExistingTargetUnlessOverwriting();
    void copyRefusesSymbolicLinkTargets_data();
    void copyRefusesSymbolicLinkTargets();
    void copyOfFileOntoItselfChangesNothing();
    void copyRefusesSourceThatIsNoRegularFile();
    void failedCopyLeavesNoPartialFile_data();
    void failedCopyLeavesNoPartialFile();
    void stoppedCopyLeavesNoPartialFile();

    void runSavesAllUnderTemplateAndKeepsSources();
    void runCounterCountsPhotosNotFiles();
    void secondRunAsksPerFileAndNoKeepsFile();
    void yesToAllLastsOneRun();
    void cancelStopsRunAndKeepsEarlierCopies();
    void runReportsFailuresWithSystemTextAndGoesOn();
    void runRefusesNamesOutsideFolder();
    void stoppedRunKeepsSavedFilesAndLeavesNoPartialFile();
    void runWritesTheChosenFormat_data();
    void runWritesTheChosenFormat();
    void runWritesRightsAndRemovesLocation_data();
    void runWritesRightsAndRemovesLocation();
    void formatNames_data();
    void formatNames();

private:
    QString Src(const QString &name) const { return FTmp->filePath(QStringLiteral("src/") + name); }
    // Without a name this gives the folder with a trailing slash, so a file name can be appended
    // directly.
    QString Out(const QString &name = QString()) const
    {
        return FTmp->filePath(QStringLiteral("out/") + name);
    }
    QString MakeSource(const QString &name, int size, quint32 seed);
    // Runs a save to the end; the answers are taken in order, one per question.
    bool RunSave(const QStringList &files, const TSaveNaming &naming, QList<int> answers,
                 QStringList *asked = nullptr);

    // Held by pointer so that init() can put a new folder in place of the old one, whose
    // destructor then deletes its contents.
    std::unique_ptr<QTemporaryDir> FTmp;
};

// A test may fill, link or lock its folder as it likes, since the next test or data row starts in
// another one. Both subfolders have to exist before a test writes to them.
void TestSave::init()
{
    FTmp = std::make_unique<QTemporaryDir>();
    QVERIFY(FTmp->isValid());
    QVERIFY(QDir(FTmp->path()).mkpath(QStringLiteral("src")));
    QVERIFY(QDir(FTmp->path()).mkpath(QStringLiteral("out")));
}

QString TestSave::MakeSource(const QString &name, int size, quint32 seed)
{
    // The same size and seed give the same bytes again, so a test can check a source against a new
    // call of Noise(). Different seeds keep the files of one test apart.
    WriteFile(Src(name), Noise(size, seed));
    return Src(name);
}

// Each question is noted in asked as "exists:" or "failed:" plus the name. The result is true when
// the run went through to its end, and false when it was stopped or did not finish within ten
// seconds.
bool TestSave::RunSave(const QStringList &files, const TSaveNaming &naming, QList<int> answers,
                       QStringList *asked)
{
    TSaveRun run(files, Out(), naming);
    auto answer = [&](const QString &question) {
        if (asked)
            *asked << question;
        // A question the test did not expect finds no answer left and cancels the run, so it shows
        // up as a false result instead of being silently agreed to.
        return answers.isEmpty() ? int(saCancel) : answers.takeFirst();
    };
    run.OnExists = [&](const QString &name) { return answer(QStringLiteral("exists:") + name); };
    run.OnFailed = [&](const QString &name, const QString &) {
        return answer(QStringLiteral("failed:") + name);
    };
    // The spy must exist before Start(), or a signal sent early would be missed.
    QSignalSpy finished(&run, &TSaveRun::Finished);
    run.Start();
    // wait() only sees signals that come after it is called, so a run that has already finished
    // has to be recognised first.
    if (finished.isEmpty() && !finished.wait(10000))
        return false;
    // The signal's argument is true for a run that was stopped; the result turns that round.
    return !finished.first().first().toBool();
}

void TestSave::names_data()
{
    QTest::addColumn<bool>("advanced");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("curFile");
    QTest::addColumn<int>("counter");
    QTest::addColumn<QString>("expected");

    // With Advanced off the template plays no part, even though one is set.
    QTest::newRow("closed keeps name") << false << "x%C" << "/w/IMG_0001.jpg" << 1 << "IMG_0001.jpg";
    // The counter is filled up to two digits, so 2 becomes 02, and the extension of the file is
    // added after the template.
    QTest::newRow("date and counter") << true << "%D_%C_OM" << "/w/beach.png" << 2
                                      << "2011-05-01_02_OM.png";
    QTest::newRow("lower-case placeholder, % of inserted name dropped")
        << true << "x%n" << "/w/Summer%1.jpg" << 1 << "xSummer1.jpg";
    // The photo's own name holds a %N. Were the result searched again, the name would be put into
    // itself; instead the percent sign is dropped and the N stays.
    QTest::newRow("inserted name not searched again")
        << true << "%N_OM" << "/w/a%Nb.jpg" << 1 << "aNb_OM.jpg";
    // Two digits are a minimum and not a limit: 100 is written out in full.
    QTest::newRow("counter past two digits") << true << "%c" << "/w/p.jpg" << 100 << "100.jpg";
    // Only .jpeg counts as the extension, so %N stands for a.b and the name comes out unchanged.
    QTest::newRow("only the last extension") << true << "%N" << "/w/a.b.jpeg" << 1 << "a.b.jpeg";
    QTest::newRow("no extension") << true << "%N-%d" << "/w/raw" << 1 << "raw-2011-05-01";
    QTest::newRow("stray percent signs") << true << "100%%" << "/w/p.gif" << 1 << "100.gif";
}

void TestSave::names()
{
    QFETCH(bool, advanced);
    QFETCH(QString, pattern);
    QFETCH(QString, curFile);
    QFETCH(int, counter);
    TSaveNaming naming;
    naming.Advanced = advanced;
    naming.Template = pattern;
    // The date is handed in as finished text and is the same for all rows, so the results do not
    // depend on the day the test runs.
    naming.Date = QStringLiteral("2011-05-01");
    QTEST(MakeSaveName(naming, curFile, counter), "expected");
}

void TestSave::namesOfAPhoto_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QDateTime>("taken");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("expected");
    const QDateTime taken(QDate(2021, 7, 4), QTime(18, 30, 15));
    // The time is written with dashes instead of colons, so 18:30:15 becomes 18-30-15.
    QTest::newRow("capture time") << "%T_%N" << taken << "" << "2021-07-04_18-30-15_p.jpg";
    QTest::newRow("lower case, beside the date") << "%t %d" << taken << "" << "2021-07-04_18-30-15 2011-05-01.jpg";
    // An invalid QDateTime means that no time is known; the tag then leaves nothing behind, not
    // even a placeholder.
    QTest::newRow("no time known") << "%T%N" << QDateTime() << "" << "p.jpg";
    QTest::newRow("title") << "%F-%C" << QDateTime() << "Harbour at dawn" << "Harbour at dawn-01.jpg";
    QTest::newRow("not from Flickr") << "x%F" << taken << "" << "x.jpg";
    // Each slash of the title becomes a dash, so the dots lose their meaning as parent folders and
    // the text is just a long file name.
    QTest::newRow("title with a slash stays in the folder") << "%F" << QDateTime() << "../../etc/passwd"
                                                            << "..-..-etc-passwd.jpg";
    QTest::newRow("title with control characters") << "%F" << QDateTime() << "a\nb\tc" << "a b c.jpg";
    // Titles follow the same rule as file names: the percent sign goes, the N stays, and only the
    // %N of the template itself is replaced, here by p.
    QTest::newRow("title holding a tag is not searched") << "%F_%N" << QDateTime() << "100%N" << "100N_p.jpg";
    // 300 characters are cut to 100, and the extension is added on top of these rather than cut
    // off with the rest.
    QTest::newRow("long title cut") << "%F" << QDateTime() << QString(300, u'x') << QString(100, u'x') + ".jpg";
}

void TestSave::namesOfAPhoto()
{
    QFETCH(QString, pattern);
    QFETCH(QDateTime, taken);
    QFETCH(QString, title);
    TSaveNaming naming;
    naming.Advanced = true;
    naming.Template = pattern;
    naming.Date = QStringLiteral("2011-05-01");
    QTEST(MakeSaveName(naming, QStringLiteral("/w/p.jpg"), 1, {taken, title}), "expected");
    // The name must also be accepted by the check for usable names; an empty text means no problem
    // was found.
    QCOMPARE(SaveNameProblem(MakeSaveName(naming, QStringLiteral("/w/p.jpg"), 1, {taken, title})), QString());
}

void TestSave::runNamesByCaptureTimeAndTitle()
{
    // exif.jpg was taken 2021-07-04 18:30:15; noexif.jpg has no EXIF date, so
    // the date of the file the user added stands in (its working copy is
    // younger).
    const QString exif = Src(QStringLiteral("exif.jpg"));
    const QString added = Src(QStringLiteral("added.jpg"));
    const QString working = Src(QStringLiteral("working.jpg"));
    QVERIFY(QFile::copy(QStringLiteral(OMBRELLE_TEST_DATA "/fields/exif.jpg"), exif));
    QVERIFY(QFile::copy(QStringLiteral(OMBRELLE_TEST_DATA "/fields/noexif.jpg"), added));
    QVERIFY(QFile::copy(added, working));
    // The file is opened because setFileTime() works only on an open file. The fixed time makes
    // the expected name predictable.
    QFile stamped(added);
    QVERIFY(stamped.open(QIODevice::ReadWrite));
    QVERIFY(stamped.setFileTime(QDateTime(QDate(2019, 3, 2), QTime(10, 20, 5)), QFileDevice::FileModificationTime));
    stamped.close();
    TSaveNaming naming;
    naming.Advanced = true;
    naming.Template = QStringLiteral("%T %F");
    TSaveRun run({exif, working}, Out(), naming);
    // OrigFiles and Titles go by position alongside the list of files, so the second photo is
    // saved from the working copy but dated by the added file.
    run.OrigFiles = {exif, added};
    run.Titles = {QStringLiteral("Pier"), QString()};
    QSignalSpy finished(&run, &TSaveRun::Finished);
    run.Start();
    QVERIFY(finished.size() == 1 || finished.wait(10000));
    // The second photo has no title, so the template's space stays in front of the extension. It
    // comes first here because 2019 sorts before 2021, although it was saved last.
    QCOMPARE(Entries(Out()), (QStringList{QStringLiteral("2019-03-02_10-20-05 .jpg"),
                                         QStringLiteral("2021-07-04_18-30-15 Pier.jpg")}));
}

void TestSave::unusableNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("usable");
    QTest::newRow("plain") << "a.jpg" << true;
    // A leading dot alone is no reason to refuse a name. The row after it shows the difference:
    // .jpg has nothing but the extension.
    QTest::newRow("hidden with extension") << ".a.jpg" << true;
    QTest::newRow("extension only") << ".jpg" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("parent") << ".." << false;
    // Any slash makes a name unusable, whether it leads out of the folder or into a subfolder.
    QTest::newRow("slash from a prefix") << "../x.jpg" << false;
    QTest::newRow("slash inside") << "2011/05/01.jpg" << false;
}

void TestSave::unusableNames()
{
    QFETCH(QString, name);
    QFETCH(bool, usable);
    // SaveNameProblem() returns a text for the user; empty means the name can be used.
    QCOMPARE(SaveNameProblem(name).isEmpty(), usable);
}

void TestSave::copyIsByteIdenticalAndLeavesNoTemporary()
{
    // Larger than one chunk, with a tail, so the loop's ends are both used.
    const QString source = MakeSource(QStringLiteral("big.jpg"), 3 * (1 << 20) + 77, 1);
    QList<qint64> steps;
    QString why;
    QCOMPARE(copyWholeFile(source, Out(QStringLiteral("big.jpg")), false, &why,
                           [&](qint64 done, qint64 total) {
                               // The return value tells the copy whether to go on. A wrong total
                               // therefore stops it, and the expected Copied is not reached.
                               steps << done;
                               return total == 3 * (1 << 20) + 77;
                           }),
             CopyResult::Copied);
    QCOMPARE(ReadFile(Out(QStringLiteral("big.jpg"))), ReadFile(source));
    // The last report must name the full size, 3145805 bytes, so that a progress display reaches
    // its end.
    QCOMPARE(steps.last(), QFileInfo(source).size());
    QCOMPARE(Entries(Out()), QStringList{QStringLiteral("big.jpg")});
}

void TestSave::copyKeepsExistingTargetUnlessOverwriting()
{
    const QString source = MakeSource(QStringLiteral("a.jpg"), 5000, 2);
    WriteFile(Out(QStringLiteral("a.jpg")), "older");
    // Without permission to overwrite, an existing target is an answer of its own and not a
    // failure, and the older content stays.
    QCOMPARE(copyWholeFile(source, Out(QStringLiteral("a.jpg")), false), CopyResult::TargetExists);
    QCOMPARE(ReadFile(Out(QStringLiteral("a.jpg"))), QByteArray("older"));
    QCOMPARE(copyWholeFile(source, Out(QStringLiteral("a.jpg")), true), CopyResult::Copied);
    QCOMPARE(ReadFile(Out(QStringLiteral("a.jpg"))), ReadFile(source));
    // The replaced file must be the only entry, with no temporary or backup beside it.
    QCOMPARE(Entries(Out()), QStringList{QStringLiteral("a.jpg")});
}

void TestSave::copyRefusesSymbolicLinkTargets_data()
{
    QTest::addColumn<bool>("overwrite");
    QTest::addColumn<bool>("dangling");
    QTest::newRow("asking, link to a file") << false << false;
    QTest::newRow("overwriting, link to a file") << true << false;
    // A dangling link is the harder case: a plain check for existence follows the link and reports
    // that nothing is there, so the target would look free.
    QTest::newRow("asking, dangling link") << false << true;
    QTest::newRow("overwriting, dangling link") << true << true;
}

void TestSave::copyRefusesSymbolicLinkTargets()
{
    QFETCH(bool, overwrite);
    QFETCH(bool, dangling);
    const QString source = MakeSource(QStringLiteral("a.jpg"), 5000, 3);
    const QString victim = FTmp->filePath(QStringLiteral("outside.txt"));
    if (!dangling)
        WriteFile(victim, "keep me");
    // The link lies in the output folder and points out of it. Writing through it would change or
    // create a file the user never chose.
    QVERIFY(QFile::link(victim, Out(QStringLiteral("a.jpg"))));

    QString why;
    QCOMPARE(copyWholeFile(source, Out(QStringLiteral("a.jpg")), overwrite, &why), CopyResult::Failed);
    QVERIFY2(why.contains(QStringLiteral("symbolic link")), qPrintable(why));
    // The link itself must still be there and point to the same place; replacing it by the copy
    // would also count as a change.
    QCOMPARE(QFileInfo(Out(QStringLiteral("a.jpg"))).symLinkTarget(), victim);
    // For the dangling rows this shows that nothing was created at the far end of the link.
    QCOMPARE(QFileInfo::exists(victim), !dangling);
    if (!dangling)
        QCOMPARE(ReadFile(victim), QByteArray("keep me"));
    QCOMPARE(Entries(Out()), QStringList{QStringLiteral("a.jpg")});
}

// Source and target are one file here. Without overwriting it counts as an existing target; with
// it the copy reports success but has to leave the file alone.
void TestSave::copyOfFileOntoItselfChangesNothing()
{
    const QString source = MakeSource(QStringLiteral("a.jpg"), 5000, 4);
    struct stat before;
    QCOMPARE(::stat(QFile::encodeName(source).constData(), &before), 0);
    QCOMPARE(copyWholeFile(source, source, false), CopyResult::TargetExists);
    QCOMPARE(copyWholeFile(source, source, true), CopyResult::Copied);
    struct stat after;
    QCOMPARE(::stat(QFile::encodeName(source).constData(), &after), 0);
    // The same inode number means that the file was not swapped for a new one by a rename, which
    // the content alone would not show.
    QCOMPARE(after.st_ino, before.st_ino);
    QCOMPARE(ReadFile(source), Noise(5000, 4));
}

void TestSave::copyRefusesSourceThatIsNoRegularFile()
{
    const QString fifo = Src(QStringLiteral("pipe.jpg"));
    // Opening a pipe for reading normally waits until someone writes to it. The copy has to refuse
    // it without waiting, or this test would hang.
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QString why;
    QCOMPARE(copyWholeFile(fifo, Out(QStringLiteral("pipe.jpg")), false, &why), CopyResult::Failed);
    QVERIFY2(why.contains(QStringLiteral("not a regular file")), qPrintable(why));
    QString missingWhy;
    QCOMPARE(copyWholeFile(Src(QStringLiteral("gone.jpg")), Out(QStringLiteral("gone.jpg")), false,
                           &missingWhy),
             CopyResult::Failed);
    // A missing source is reported in the system's own words for ENOENT, which is the text the run
    // later hands to OnFailed.
    QCOMPARE(missingWhy, qt_error_string(ENOENT));
    QVERIFY(Entries(Out()).isEmpty());
}

void TestSave::failedCopyLeavesNoPartialFile_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("error");
    // The source is 256 KiB, so it fits neither the 64 KiB file system of this row nor the 100 KiB
    // limit of the next. Both writes fail part of the way through.
    QTest::newRow("full disk") << "tmpfs" << ENOSPC;
    QTest::newRow("write fault") << "rlimit" << EFBIG;
    // Permission bits do not hold root back, so root gets a read-only mount and the error EROFS;
    // other users get a folder without write permission and the error EACCES.
    QTest::newRow("read-only folder") << "readonly" << (::geteuid() == 0 ? EROFS : EACCES);
    QTest::newRow("missing folder") << "missing" << ENOENT;
}

void TestSave::failedCopyLeavesNoPartialFile()
{
    QFETCH(QString, how);
    QFETCH(int, error);
    const QString source = MakeSource(QStringLiteral("a.jpg"), 256 * 1024, 5);
    QString folder = Out();
    std::unique_ptr<TScopedMount> mount;
    std::unique_ptr<TScopedFileSizeLimit> limit;
    if (how == QLatin1String("tmpfs")) {
        // The small file system is mounted over the output folder, so the paths used below stay
        // the same.
        mount = std::make_unique<TScopedMount>(folder, "size=64k", 0);
        if (!mount->Mounted())
            QSKIP("This machine does not allow mounting a small file system.");
    } else if (how == QLatin1String("rlimit")) {
        limit = std::make_unique<TScopedFileSizeLimit>(100 * 1024);
    } else if (how == QLatin1String("readonly")) {
        if (::geteuid() == 0) {
            mount = std::make_unique<TScopedMount>(folder, "size=64k", MS_RDONLY);
            if (!mount->Mounted())
                QSKIP("This machine does not allow mounting a read-only file system.");
        } else {
            // Read and execute permission stay, so that the folder can still be listed for
            // left-over files.
            QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
        }
    } else {
        folder = Out(QStringLiteral("not/there/"));
    }

    QString why;
    const CopyResult result = copyWholeFile(source, folder + QStringLiteral("a.jpg"), false, &why);
    // The limit is lifted before the first check, since it would also hold for anything the test
    // itself writes, such as its log.
    limit.reset();
    QCOMPARE(result, CopyResult::Failed);
    // The reason must match the error that really occurred and not a later one, for example from
    // clearing up the partial file.
    QCOMPARE(why, qt_error_string(error));
    QVERIFY(!QFileInfo::exists(folder + QStringLiteral("a.jpg")));
    // In the row with the missing folder there is nothing to list, and the copy must not be
    // expected to create it.
    if (QFileInfo::exists(folder))
        QCOMPARE(Entries(folder), QStringList());
    // Gives the folder its write permission back, so that the temporary folder can be cleared
    // away.
    QFile::setPermissions(Out(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QCOMPARE(ReadFile(source), Noise(256 * 1024, 5));
}

void TestSave::stoppedCopyLeavesNoPartialFile()
{
    const QString source = MakeSource(QStringLiteral("a.jpg"), 3 * (1 << 20), 6);
    QString why;
    QCOMPARE(copyWholeFile(source, Out(QStringLiteral("a.jpg")), false, &why,
                           [](qint64, qint64) { return false; }),
             CopyResult::Failed);
    QVERIFY(!why.isEmpty());
    QVERIFY(Entries(Out()).isEmpty());
}

void TestSave::runSavesAllUnderTemplateAndKeepsSources()
{
    // The sizes include a single byte and an empty file; both must be saved and counted like any
    // other.
    const QStringList files = {MakeSource(QStringLiteral("a.jpg"), 40000, 7),
                               MakeSource(QStringLiteral("b.png"), 1, 8),
                               MakeSource(QStringLiteral("c.gif"), 0, 9)};
    QList<QByteArray> sums;
    for (const QString &file : files)
        sums << Checksum(file);
    TSaveNaming naming;
    naming.Advanced = true;
    naming.Template = QStringLiteral("x%C_%N");
    naming.Date = QStringLiteral("2011-05-01");

    TSaveRun run(files, Out(), naming);
    QSignalSpy progress(&run, &TSaveRun::Progress);
    QSignalSpy finished(&run, &TSaveRun::Finished);
    run.Start();
    // Start() returns while the run is still going on, and the end is only signalled later, so
    // waiting for the signal afterwards is enough.
    QVERIFY(run.IsRunning());
    QVERIFY(finished.wait(10000));
    QCOMPARE(finished.first().first().toBool(), false);
    QVERIFY(!run.IsRunning());
    // One report per photo; the last one says 3 of 3.
    QCOMPARE(progress.size(), 3);
    QCOMPARE(progress.last(), (QList<QVariant>{3, 3}));

    QCOMPARE(Entries(Out()), (QStringList{QStringLiteral("x01_a.jpg"), QStringLiteral("x02_b.png"),
                                         QStringLiteral("x03_c.gif")}));
    QCOMPARE(run.Saved().size(), 3);
    // Saved() lists the written paths in the order of the sources, so the same index serves both.
    // The sources are hashed again to show that the run left them alone.
    for (int i = 0; i < files.size(); ++i) {
        QCOMPARE(Checksum(run.Saved().at(i)), sums.at(i));
        QCOMPARE(Checksum(files.at(i)), sums.at(i));
    }
}

void TestSave::runCounterCountsPhotosNotFiles()
{
    const QString a = MakeSource(QStringLiteral("a.jpg"), 100, 10);
    const QString b = MakeSource(QStringLiteral("b.jpg"), 100, 11);
    const QString c = MakeSource(QStringLiteral("c.jpg"), 100, 12);
    WriteFile(Out(QStringLiteral("02.jpg")), "older");
    TSaveNaming naming;
    naming.Advanced = true;
    naming.Template = QStringLiteral("%C");
    // A photo that left the batch takes no number; a skipped one does.
    QStringList asked;
    // The empty path stands for the photo that has left the batch. So a gets 01, b gets 02 and is
    // answered with No, and c gets 03 although it is fourth in the list.
    QVERIFY(RunSave({a, QString(), b, c}, naming, {saNo}, &asked));
    QCOMPARE(asked, QStringList{QStringLiteral("exists:02.jpg")});
    QCOMPARE(ReadFile(Out(QStringLiteral("02.jpg"))), QByteArray("older"));
    QCOMPARE(ReadFile(Out(QStringLiteral("01.jpg"))), ReadFile(a));
    QCOMPARE(ReadFile(Out(QStringLiteral("03.jpg"))), ReadFile(c));
}

void TestSave::secondRunAsksPerFileAndNoKeepsFile()
{
    const QStringList files = {MakeSource(QStringLiteral("a.jpg"), 100, 13),
                               MakeSource(QStringLiteral("b.jpg"), 100, 14)};
    TSaveNaming naming;
    // No answers are supplied, so a question in this first run would cancel it and fail the check.
    QVERIFY(RunSave(files, naming, {}));
    WriteFile(Out(QStringLiteral("a.jpg")), "changed since");
    WriteFile(Out(QStringLiteral("b.jpg")), "changed since");

    QStringList asked;
    // The No for a.jpg must hold for that file only: b.jpg is asked about again and then replaced.
    QVERIFY(RunSave(files, naming, {saNo, saYes}, &asked));
    QCOMPARE(asked, (QStringList{QStringLiteral("exists:a.jpg"), QStringLiteral("exists:b.jpg")}));
    QCOMPARE(ReadFile(Out(QStringLiteral("a.jpg"))), QByteArray("changed since"));
    QCOMPARE(ReadFile(Out(QStringLiteral("b.jpg"))), ReadFile(files.at(1)));
}

void TestSave::yesToAllLastsOneRun()
{
    const QStringList files = {MakeSource(QStringLiteral("a.jpg"), 100, 15),
                               MakeSource(QStringLiteral("b.jpg"), 100, 16),
                               MakeSource(QStringLiteral("c.jpg"), 100, 17)};
    TSaveNaming naming;
    for (const QString &file : files)
        WriteFile(Out(QFileInfo(file).fileName()), "older");

    QStringList asked;
    // The first answer covers all three files, so only one question is asked.
    QVERIFY(RunSave(files, naming, {saYesToAll}, &asked));
    QCOMPARE(asked.size(), 1);
    for (const QString &file : files)
        QCOMPARE(ReadFile(Out(QFileInfo(file).fileName())), ReadFile(file));

    asked.clear();
    // Each call makes a new TSaveRun, so the earlier answer must not be remembered: there are
    // three questions again.
    QVERIFY(RunSave(files, naming, {saNo, saNo, saNo}, &asked));
    QCOMPARE(asked.size(), 3);
}

void TestSave::cancelStopsRunAndKeepsEarlierCopies()
{
    const QStringList files = {MakeSource(QStringLiteral("a.jpg"), 100, 18),
                               MakeSource(QStringLiteral("b.jpg"), 100, 19),
                               MakeSource(QStringLiteral("c.jpg"), 100, 20)};
    WriteFile(Out(QStringLiteral("b.jpg")), "older");
    QStringList asked;
    QVERIFY(!RunSave(files, TSaveNaming(), {saCancel}, &asked));
    // a.jpg had no conflict and is already saved. The cancel comes at b.jpg, which keeps its old
    // content, and c.jpg is not reached.
    QCOMPARE(asked, QStringList{QStringLiteral("exists:b.jpg")});
    QCOMPARE(Entries(Out()), (QStringList{QStringLiteral("a.jpg"), QStringLiteral("b.jpg")}));
    QCOMPARE(ReadFile(Out(QStringLiteral("b.jpg"))), QByteArray("older"));
}

void TestSave::runReportsFailuresWithSystemTextAndGoesOn()
{
    const QString a = MakeSource(QStringLiteral("a.jpg"), 100, 21);
    const QString c = MakeSource(QStringLiteral("c.jpg"), 100, 22);
    // The middle file is never created, so its copy fails between two that work.
    TSaveRun run({a, Src(QStringLiteral("gone.jpg")), c}, Out(), TSaveNaming());
    QStringList reasons;
    run.OnFailed = [&](const QString &name, const QString &why) {
        reasons << name + QLatin1Char(':') + why;
        // Yes to a failure means going on with the next photo.
        return int(saYes);
    };
    QSignalSpy finished(&run, &TSaveRun::Finished);
    run.Start();
    QVERIFY(finished.wait(10000));
    // Finished tells whether the run was stopped and not whether all photos were saved, so one
    // failure still gives false here.
    QCOMPARE(finished.first().first().toBool(), false);
    QCOMPARE(reasons, QStringList{QStringLiteral("gone.jpg:") + qt_error_string(ENOENT)});
    QCOMPARE(Entries(Out()), (QStringList{QStringLiteral("a.jpg"), QStringLiteral("c.jpg")}));
}

void TestSave::runRefusesNamesOutsideFolder()
{
    const QString a = MakeSource(QStringLiteral("a.jpg"), 100, 23);
    TSaveNaming naming;
    naming.Advanced = true;
    // The name becomes ../a.jpg, which would land beside the output folder. The run must treat it
    // as a failed photo and ask, instead of writing there.
    naming.Template = QStringLiteral("../%N");
    QStringList asked;
    QVERIFY(RunSave({a}, naming, {saYes}, &asked));
    QCOMPARE(asked, QStringList{QStringLiteral("failed:../a.jpg")});
    QVERIFY(!QFileInfo::exists(FTmp->filePath(QStringLiteral("a.jpg"))));
    QVERIFY(Entries(Out()).isEmpty());
}

void TestSave::stoppedRunKeepsSavedFilesAndLeavesNoPartialFile()
{
    const QStringList files = {MakeSource(QStringLiteral("a.jpg"), 100, 24),
                               MakeSource(QStringLiteral("b.jpg"), 8 << 20, 25),
                               MakeSource(QStringLiteral("c.jpg"), 100, 26)};
    TSaveRun run(files, Out(), TSaveNaming());
    // Stops while the second, larger photo is on its way, from the worker
    // itself so the moment is certain.
    connect(
        &run, &TSaveRun::CopyProgress, &run,
        [&run](qint64 done, qint64 total) {
            // done < total keeps the stop inside the copy; at the last report the photo might
            // already count as finished.
            if (total > (1 << 20) && done < total)
                run.Stop();
        },
        Qt::DirectConnection);
    QSignalSpy finished(&run, &TSaveRun::Finished);
    run.Start();
    QVERIFY(finished.wait(10000));
    QCOMPARE(finished.first().first().toBool(), true);
    // The finished photo stays, the interrupted one counts as not saved, and c.jpg is not begun.
    QCOMPARE(run.Saved(), QStringList{Out(QStringLiteral("a.jpg"))});
    QCOMPARE(Entries(Out()), QStringList{QStringLiteral("a.jpg")});
}


void TestSave::runWritesTheChosenFormat_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QStringList>("expected");
    // d.jpg is no photo: whatever the format, it is copied as it is.
    QTest::newRow("keep") << QStringLiteral("keep")
                          << QStringList{"a.jpg", "b.png", "c.jpg", "d.jpg"};
    // With JPEG chosen, a.jpg keeps its name and has to arrive byte for byte, without another
    // round through the encoder.
    QTest::newRow("jpeg") << QStringLiteral("jpeg") << QStringList{"a.jpg", "b.jpg", "c.jpg", "d.jpg"};
    QTest::newRow("webp") << QStringLiteral("webp") << QStringList{"a.webp", "b.webp", "c.webp", "d.jpg"};
    QTest::newRow("avif") << QStringLiteral("avif") << QStringList{"a.avif", "b.avif", "c.avif", "d.jpg"};
}

void TestSave::runWritesTheChosenFormat()
{
    QFETCH(QString, format);
    QFETCH(QStringList, expected);
    QImage photo(64, 48, QImage::Format_RGB32);
    photo.fill(qRgb(200, 120, 40));
    QVERIFY(QImageWriter(Src(QStringLiteral("a.jpg")), "jpeg").write(photo));
    QVERIFY(QImageWriter(Src(QStringLiteral("b.png")), "png").write(photo));
    QVERIFY(QProcess::execute(QStringLiteral("vips"),
                              {QStringLiteral("copy"), Src(QStringLiteral("b.png")),
                               Src(QStringLiteral("c.heic[compression=hevc]"))})
            == 0);
    // The last source is 500 bytes of noise under a .jpg name: its extension promises a photo, its
    // content does not.
    const QStringList files{Src(QStringLiteral("a.jpg")), Src(QStringLiteral("b.png")), Src(QStringLiteral("c.heic")),
                            MakeSource(QStringLiteral("d.jpg"), 500, 3)};
    TOutputFormat output;
    QVERIFY(ReadOutputFormat(format, output));
    output.Quality = 70;

    TSaveRun run(files, Out(), TSaveNaming(), output);
    QSignalSpy finished(&run, &TSaveRun::Finished);
    run.Start();
    // Encoding takes far longer than copying, hence the minute instead of the usual ten seconds.
    QVERIFY(finished.wait(60000));
    QCOMPARE(finished.first().first().toBool(), false);
    // Listing by name gives the same order as the sources, since the names start with a to d. The
    // loop below relies on that when it pairs files and expected names by index.
    QCOMPARE(Entries(Out()), expected);
    for (int i = 0; i < files.size(); ++i) {
        const QString saved = Out(expected.at(i));
        // An unchanged name means a plain copy in this test, so the bytes must be equal. The
        // others are decoded, and the content must be what the new extension says.
        if (QFileInfo(files.at(i)).fileName() == expected.at(i)) {
            QCOMPARE(Checksum(saved), Checksum(files.at(i)));
            continue;
        }
        const Imaging::ImageResult written = Imaging::loadImage(saved);
        QVERIFY2(written.ok(), qPrintable(written.error));
        QCOMPARE(written.format, Imaging::formatForPath(saved));
        QCOMPARE(written.image.size(), photo.size());
    }
}

void TestSave::runWritesRightsAndRemovesLocation_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("saved");
    // The rights have to be written on both paths, when the file is copied and when it is encoded
    // anew.
    QTest::newRow("copied") << QStringLiteral("keep") << QStringLiteral("a.jpg");
    QTest::newRow("converted") << QStringLiteral("avif") << QStringLiteral("a.avif");
}

void TestSave::runWritesRightsAndRemovesLocation()
{
    QFETCH(QString, format);
    QFETCH(QString, saved);
    // A missing tool fails the test here instead of skipping it.
    QVERIFY2(HasExiftool(), "exiftool is missing; scripts/setup-deps installs it");
    QImage photo(64, 48, QImage::Format_RGB32);
    photo.fill(qRgb(200, 120, 40));
    const QString source = Src(QStringLiteral("a.jpg"));
    QVERIFY(QImageWriter(source, "jpeg").write(photo));
    // The position is stored in two places, latitude in EXIF and longitude in XMP, and both must
    // go. Make serves as the tag that has to survive.
    QVERIFY(WriteWithExiftool(source, {QStringLiteral("-GPSLatitude=48.85"), QStringLiteral("-GPSLatitudeRef=N"),
                                       QStringLiteral("-XMP-exif:GPSLongitude=2.35E"), QStringLiteral("-Make=Phonemaker")}));
    const QByteArray before = ReadFile(source);
    const QString notAPhoto = MakeSource(QStringLiteral("d.jpg"), 500, 3);
    TOutputFormat output;
    QVERIFY(ReadOutputFormat(format, output));

    TSaveRun run({source, notAPhoto}, Out(), TSaveNaming(), output);
    // The name holds a letter beyond ASCII, so a wrong text encoding in either place would show.
    run.Rights.fields.creator = QStringLiteral("Zoë Example");
    run.Rights.privacy.removeLocation = true;
    QSignalSpy finished(&run, &TSaveRun::Finished);
    run.Start();
    QVERIFY(finished.wait(60000));
    QCOMPARE(finished.first().first().toBool(), false);
    QCOMPARE(run.Saved().size(), 2);
    // The file that is no photo cannot take the rights, but this must not raise a warning.
    QCOMPARE(run.Warnings(), QStringList());

    const QJsonObject tags = ReadWithExiftool(Out(saved));
    // The creator is expected in XMP and in the EXIF Artist tag, since programs differ in which
    // one they read.
    QCOMPARE(TagText(tags, "XMP-dc:Creator"), QStringLiteral("Zoë Example"));
    QCOMPARE(TagText(tags, "IFD0:Artist"), QStringLiteral("Zoë Example"));
    QCOMPARE(TagText(tags, "IFD0:Make"), QStringLiteral("Phonemaker"));
    // Searching for GPS in all tag names covers both EXIF and XMP and would also find single
    // remains such as the latitude reference.
    QCOMPARE(TagsMatching(tags, QStringLiteral("GPS")), QStringList());
    QCOMPARE(ReadFile(source), before);
    // Rights are not forced into a file that is no photo; it arrives unchanged.
    QCOMPARE(Checksum(Out(QStringLiteral("d.jpg"))), Checksum(notAPhoto));
}

void TestSave::formatNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("source");
    QTest::addColumn<QString>("expected");
    QTest::newRow("keep jpeg") << QStringLiteral("keep") << QByteArray("jpeg") << QStringLiteral("jpeg");
    QTest::newRow("keep tiff") << QStringLiteral("keep") << QByteArray("tiff") << QStringLiteral("tiff");
    // Keeping the format works only where it can be written. HEIC and JPEG XL sources fall back to
    // JPEG.
    QTest::newRow("keep heic") << QStringLiteral("keep") << QByteArray("heif") << QStringLiteral("jpeg");
    QTest::newRow("keep jpeg xl") << QStringLiteral("keep") << QByteArray("jxl") << QStringLiteral("jpeg");
    QTest::newRow("jpg is jpeg") << QStringLiteral("JPG") << QByteArray("png") << QStringLiteral("jpeg");
    QTest::newRow("avif") << QStringLiteral("avif") << QByteArray("heif") << QStringLiteral("avif");
    // An empty expected format marks a name that must be refused, as heic is not offered for
    // writing.
    QTest::newRow("unknown") << QStringLiteral("heic") << QByteArray("jpeg") << QString();
}

void TestSave::formatNames()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, source);
    QFETCH(QString, expected);
    TOutputFormat format;
    QCOMPARE(ReadOutputFormat(name, format), !expected.isEmpty());
    // A refused name leaves no format to go on with, so the row ends here.
    if (expected.isEmpty())
        return;
    const QByteArray written = OutputFormatFor(format, source);
    QCOMPARE(QString::fromLatin1(written), expected);
    // The name's extension follows; a name without one gets one.
    const QString renamed = NameForFormat(QStringLiteral("/x/IMG_0001.HEIC"), written);
    // Compared by format and not by spelling, so .jpg and .jpeg are equally good.
    QCOMPARE(Imaging::formatForPath(renamed), written);
    // Only the extension may change; the folder and the rest of the name stay.
    QVERIFY(renamed.startsWith(QStringLiteral("/x/IMG_0001.")));
    QCOMPARE(Imaging::formatForPath(NameForFormat(QStringLiteral("noext"), written)), written);
}

OMBRELLE_TEST_MAIN(TestSave, QCoreApplication)
#include "tst_save.moc"
