/*
 * Tests two layers of settings handling: IniDocument, which parses, edits and saves INI text, and
 * TOMConfig, which keeps one such file and writes each change through to it. The first group of
 * tests works on text in memory, then on load and save. The later ones cover what TOMConfig does
 * when reading or writing fails, and two writers sharing a file. Before each test init() makes a
 * fresh temporary folder and points the global AppDataFolder at it, so the default settings file
 * starts out absent. Disk failures are forced with a process-wide file size limit that lasts as
 * long as a scoped object.
 */
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <QThread>

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "batch/appdatafolder.h"
#include "batch/omconfig.h"
#include "common/testfiles.h"
#include "common/testmain.h"
#include "platform/ini/inidocument.h"

namespace {

// Makes every write past `bytes` fail as on a full disk, for the lifetime
// of the object; works for root too, unlike permissions.
class TFileSizeLimit
{
public:
    // Lowers the limit for the whole process, so any other file the process writes meanwhile is
    // bound by it too. Keep the object's scope down to the calls that are meant to fail.
    explicit TFileSizeLimit(rlim_t bytes)
    {
        // By default SIGXFSZ ends the process. Ignored, it lets the write return an error that the
        // code under test can handle. The signal stays ignored after the object is gone.
        std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &FOld);
        // Only the soft limit is changed. The hard limit is kept, because an unprivileged process
        // may raise its soft limit again only as far as the hard one, and the destructor relies on
        // that.
        rlimit limit = FOld;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~TFileSizeLimit() { setrlimit(RLIMIT_FSIZE, &FOld); }

private:
    // The limits found at construction, put back by the destructor.
    rlimit FOld{};
};

// Holds the cases the parser must get right: comments before and inside a section, a space on both
// sides of one equals sign, a blank line between sections, a section name with a space, a
// non-ASCII character, an empty value and a value that itself contains an equals sign.
const char *const Sample = "; written by hand\n"
                           "[common]\n"
                           "LastLoadPath=/home/ann/Pictures/\n"
                           "; the save folder\n"
                           "LastSavePath = /media/usb/out/\n"
                           "\n"
                           "[Second Preset]\n"
                           "Text=© 2024 Ann\n"
                           "Empty=\n"
                           "Formula=a=b\n";

} // namespace

// Qt Test calls the private slots one by one, with init() before each test and before each row of
// a data-driven one. No row sees the files of another.
class TestConfig : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void parsesSectionsKeysAndValues();
    void rewritesUnchangedTextAsItWas();
    void readsWindowsLineEndings();
    void writeString_data();
    void writeString();
    void valuesCannotBreakTheLineStructure();
    void eraseSectionAndDeleteKey();
    void loadMissingAndUnreadable();
    void saveReportsFileItCannotWrite();
    void fullDiskLeavesOldFileIntact();

    void configDefaultsToDataFolder();
    void readStringFallsBackToDefault_data();
    void readStringFallsBackToDefault();
    void writeStringIsOnDiskBeforeItReturns();
    void writeStringFailureThrowsAndKeepsValue();
    void valueKeptAfterFullDiskIsWrittenAtExit();
    void destructorReportsInsteadOfThrowing();
    void unreadableFileIsNeverWrittenOver();
    void onlyRegularFilesAreRead_data();
    void onlyRegularFilesAreRead();
    void saveMergesWithAnotherWriter();
    void twoProcessesWritingAtOnceLoseNothing();
    void picturesFolderFromDesktop();

private:
    std::unique_ptr<QTemporaryDir> FTmp;
};

void TestConfig::init()
{
    // Assigning the new folder destroys the previous one, which removes the files that the test
    // before left in it.
    FTmp = std::make_unique<QTemporaryDir>();
    QVERIFY(FTmp->isValid());
    // The slash at the end is needed: the tests, like the code that uses this global, get a file's
    // path by appending its name directly.
    AppDataFolder = FTmp->path() + u'/';
}

void TestConfig::parsesSectionsKeysAndValues()
{
    IniDocument ini;
    ini.setText(QString::fromUtf8(Sample));
    QCOMPARE(ini.sections(), (QStringList{"common", "Second Preset"}));
    QCOMPARE(ini.keys("common"), (QStringList{"LastLoadPath", "LastSavePath"}));
    // Sections and keys are found whatever their case, but the names come back spelled as in the
    // text.
    QCOMPARE(ini.keys("second preset"), (QStringList{"Text", "Empty", "Formula"}));
    QCOMPARE(ini.readString("COMMON", "lastloadpath", "?"), QStringLiteral("/home/ann/Pictures/"));
    // The space before the equals sign is not part of the key, while the one after it belongs to
    // the value.
    QCOMPARE(ini.readString("common", "LastSavePath", "?"), QStringLiteral(" /media/usb/out/"));
    QCOMPARE(ini.readString("Second Preset", "Text", "?"), QStringLiteral("© 2024 Ann"));
    // A key that is present with no value gives an empty string, not the default.
    // TOMConfig::ReadString differs here: it takes an empty value as unset.
    QCOMPARE(ini.readString("Second Preset", "Empty", "?"), QString());
    // The line is split at its first equals sign only.
    QCOMPARE(ini.readString("Second Preset", "Formula", "?"), QStringLiteral("a=b"));
    QCOMPARE(ini.readString("common", "missing", "?"), QStringLiteral("?"));
    QCOMPARE(ini.readString("missing", "Text", "?"), QStringLiteral("?"));
    QVERIFY(ini.hasKey("common", "LastLoadPath"));
    QVERIFY(!ini.hasKey("common", "Text"));
    QVERIFY(ini.keys("missing").isEmpty());
}

void TestConfig::rewritesUnchangedTextAsItWas()
{
    IniDocument ini;
    ini.setText(QString::fromUtf8(Sample));
    // Comments, blank lines and order survive. The one thing lost is the space between a key and
    // its equals sign, since the key is stored without it.
    QCOMPARE(ini.text(), QString::fromUtf8(Sample).replace("LastSavePath = ", "LastSavePath= "));
}

void TestConfig::readsWindowsLineEndings()
{
    IniDocument ini;
    ini.setText(QStringLiteral("[common]\r\nLastLoadPath=/a/\r\nLastSavePath=/b/\r\n"));
    QCOMPARE(ini.readString("common", "LastLoadPath", "?"), QStringLiteral("/a/"));
    // Carriage returns are dropped on reading, so they do not end up in the values, and the text
    // is written back with plain line feeds.
    QCOMPARE(ini.text(), QStringLiteral("[common]\nLastLoadPath=/a/\nLastSavePath=/b/\n"));
}

void TestConfig::writeString_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("after");
    QTest::newRow("empty document") << "" << "common" << "LastSavePath"
                                    << "[common]\nLastSavePath=v\n";
    // The line keeps its place and its own spelling: writing "b" in "COMMON" changes "B=2" to
    // "B=v" and adds no second key.
    QTest::newRow("replaces in place, any case")
        << "[common]\nA=1\nB=2\nC=3\n" << "COMMON" << "b" << "[common]\nA=1\nB=v\nC=3\n";
    // The new line goes right after "A=1", ahead of the comment and the blank line, so the gap
    // before the next section stays where it was.
    QTest::newRow("new key after the last key")
        << "[common]\nA=1\n; note\n\n[next]\nZ=0\n" << "common" << "B"
        << "[common]\nA=1\nB=v\n; note\n\n[next]\nZ=0\n";
    // A blank line is put between the existing text and the new section. The empty document above
    // gets none.
    QTest::newRow("new section at the end")
        << "; top\n[common]\nA=1\n" << "Preset 1" << "Text" << "; top\n[common]\nA=1\n\n[Preset 1]\nText=v\n";
}

void TestConfig::writeString()
{
    QFETCH(QString, before);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, after);
    IniDocument ini;
    ini.setText(before);
    ini.writeString(section, key, QStringLiteral("v"));
    QCOMPARE(ini.text(), after);
    // What was written reads back the same after a round trip through text.
    IniDocument reread;
    reread.setText(ini.text());
    QCOMPARE(reread.readString(section, key, "?"), QStringLiteral("v"));
}

void TestConfig::valuesCannotBreakTheLineStructure()
{
    IniDocument ini;
    // A line break inside a value would otherwise start a new line, and its rest would be read
    // back as a section and a key. Each break becomes one space, with "\r\n" counted as a single
    // break.
    ini.writeString("common", "Text", "line one\r\n[evil]\nInjected=1");
    // Section names get the same treatment, so this one reads back as "Preset Two".
    ini.writeString("Preset\nTwo", "Key", "x");
    IniDocument reread;
    reread.setText(ini.text());
    QCOMPARE(reread.sections(), (QStringList{"common", "Preset Two"}));
    QCOMPARE(reread.keys("common"), QStringList{"Text"});
    QCOMPARE(reread.readString("common", "Text", "?"), QStringLiteral("line one [evil] Injected=1"));
}

void TestConfig::eraseSectionAndDeleteKey()
{
    IniDocument ini;
    ini.setText(QString::fromUtf8(Sample));
    QVERIFY(ini.eraseSection("second preset"));
    // The return value tells whether there was something to remove, so repeating the call gives
    // false.
    QVERIFY(!ini.eraseSection("second preset"));
    QVERIFY(ini.deleteKey("common", "LastLoadPath"));
    QVERIFY(!ini.deleteKey("common", "LastLoadPath"));
    QVERIFY(!ini.deleteKey("missing", "LastLoadPath"));
    // Erasing the section takes its header and keys but leaves the blank line that stood before
    // it. Deleting a key leaves the comment below it alone.
    QCOMPARE(ini.text(), QStringLiteral("; written by hand\n[common]\n; the save folder\n"
                                        "LastSavePath= /media/usb/out/\n\n"));
}

void TestConfig::loadMissingAndUnreadable()
{
    IniDocument missing(FTmp->filePath("none.ini"));
    missing.setText("[old]\nA=1\n");
    // A file that does not exist is no error: it loads as an empty document, and the text set
    // before is discarded.
    QVERIFY(missing.load());
    QVERIFY(missing.sections().isEmpty());

    QDir().mkpath(FTmp->filePath("folder.ini"));
    IniDocument folder(FTmp->filePath("folder.ini"));
    QVERIFY(!folder.load());
    QVERIFY2(folder.errorString().contains(FTmp->filePath("folder.ini")), qPrintable(folder.errorString()));
}

void TestConfig::saveReportsFileItCannotWrite()
{
    // A plain file stands where the path needs a folder, so nothing can be created beneath it, not
    // even by root.
    WriteFile(FTmp->filePath("plain"), "x");
    const QString name = FTmp->filePath("plain/users.ini");
    IniDocument ini(name);
    ini.writeString("a", "b", "c");
    QVERIFY(!ini.save());
    QVERIFY2(ini.errorString().contains(name), qPrintable(ini.errorString()));

    IniDocument good(FTmp->filePath("users.ini"));
    good.writeString("a", "b", "c");
    QVERIFY(good.save());
    QVERIFY(good.errorString().isEmpty());
    QCOMPARE(ReadFile(good.fileName()), QByteArray("[a]\nb=c\n"));
}

void TestConfig::fullDiskLeavesOldFileIntact()
{
    const QString name = FTmp->filePath("ombrelle.ini");
    const QByteArray old = "[common]\nLastLoadPath=/old/\n";
    WriteFile(name, old);
    IniDocument ini(name);
    QVERIFY(ini.load());
    // With this value the text comes to 4119 bytes: 9 for the section line, 13 for the key and its
    // equals sign, 4096 for the value and 1 for the line end. That is well past the limit of 1024
    // set below.
    ini.writeString("common", "LastLoadPath", QString(4096, u'x'));
    {
        TFileSizeLimit limit(1024);
        QVERIFY(!ini.save());
    }
    QVERIFY2(ini.errorString().contains(name), qPrintable(ini.errorString()));
    QCOMPARE(ReadFile(name), old);
    // No temporary is left; the writers' lock stays for the next save.
    QCOMPARE(QDir(FTmp->path()).entryList(QDir::Files | QDir::Hidden), (QStringList{".ombrelle.ini.lock", "ombrelle.ini"}));
    // The same object is saved again without a new edit: a failed save must keep its changes
    // pending for this to write them.
    QVERIFY(ini.save());
    // Naming a file does not read it. Until load() is called the document is empty and gives the
    // default.
    QCOMPARE(IniDocument(name).readString("common", "LastLoadPath", "?"), QStringLiteral("?"));
    IniDocument reread(name);
    QVERIFY(reread.load());
    QCOMPARE(reread.readString("common", "LastLoadPath", "?").size(), 4096);
}

void TestConfig::configDefaultsToDataFolder()
{
    WriteFile(AppDataFolder + "ombrelle.ini", "[common]\nLastSavePath=/saved/\n");
    TOMConfig config;
    QCOMPARE(config.FileName(), AppDataFolder + "ombrelle.ini");
    QCOMPARE(config.ReadString("LastSavePath", "?", "common"), QStringLiteral("/saved/"));
    TOMConfig other(FTmp->filePath("other.ini"));
    QCOMPARE(other.FileName(), FTmp->filePath("other.ini"));
}

void TestConfig::readStringFallsBackToDefault_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("expected");
    // "@" stands for making no file at all, which the test tells apart from a file with some text.
    QTest::newRow("no file") << "@" << "/default/";
    QTest::newRow("no section") << "[other]\nLastLoadPath=/x/\n" << "/default/";
    QTest::newRow("no key") << "[common]\nLastSavePath=/x/\n" << "/default/";
    QTest::newRow("empty value") << "[common]\nLastLoadPath=\n" << "/default/";
    QTest::newRow("stored") << "[common]\nLastLoadPath=/x/\n" << "/x/";
    // The stored path is returned without a check that the folder exists.
    QTest::newRow("stale folder stays") << "[common]\nLastLoadPath=/deleted/\n" << "/deleted/";
}

void TestConfig::readStringFallsBackToDefault()
{
    QFETCH(QString, file);
    QFETCH(QString, expected);
    if (file != u"@")
        WriteFile(AppDataFolder + "ombrelle.ini", file.toUtf8());
    TOMConfig config;
    QCOMPARE(config.ReadString("LastLoadPath", "/default/", "common"), expected);
}

void TestConfig::writeStringIsOnDiskBeforeItReturns()
{
    const QString name = AppDataFolder + "ombrelle.ini";
    WriteFile(name, "; kept\n[common]\nLastLoadPath=/in/\n");
    TOMConfig config;
    config.WriteString("LastSavePath", "/out/", "common");
    // The file is read while config is still alive, so the write cannot be the one its destructor
    // makes.
    QCOMPARE(ReadFile(name), QByteArray("; kept\n[common]\nLastLoadPath=/in/\nLastSavePath=/out/\n"));
    config.WriteString("LastLoadPath", "/in2/", "common");
    QCOMPARE(ReadFile(name), QByteArray("; kept\n[common]\nLastLoadPath=/in2/\nLastSavePath=/out/\n"));
}

void TestConfig::writeStringFailureThrowsAndKeepsValue()
{
    WriteFile(FTmp->filePath("plain"), "x");
    const QString name = FTmp->filePath("plain/ombrelle.ini");
    // Must be set before the message comes. The value is still unwritten when config goes at the
    // end of the function, and the destructor's own attempt then fails with this warning. Qt Test
    // fails the test if the message does not appear.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Could not write"));
    TOMConfig config(name);
    try {
        config.WriteString("LastSavePath", "/out/", "common");
        QFAIL("no error for an unwritable settings file");
    } catch (const EConfigError &error) {
        QVERIFY2(QString::fromStdString(error.what()).contains(name), error.what());
    }
    // The value stays in memory although the write threw, so the running program goes on using it.
    QCOMPARE(config.ReadString("LastSavePath", "?", "common"), QStringLiteral("/out/"));
}

void TestConfig::valueKeptAfterFullDiskIsWrittenAtExit()
{
    const QString name = AppDataFolder + "ombrelle.ini";
    const QByteArray old = "[common]\nLastLoadPath=/in/\n";
    WriteFile(name, old);
    auto config = std::make_unique<TOMConfig>();
    {
        // The new text is 46 bytes long, so a limit of 8 stops it partway. The old file must come
        // through whole all the same.
        TFileSizeLimit limit(8);
        QVERIFY_THROWS_EXCEPTION(EConfigError, config->WriteString("LastSavePath", "/out/", "common"));
    }
    QCOMPARE(ReadFile(name), old);
    // The limit has been lifted by now, so the destructor's attempt to write the pending value
    // succeeds.
    config.reset();
    QCOMPARE(ReadFile(name), QByteArray("[common]\nLastLoadPath=/in/\nLastSavePath=/out/\n"));
}

// What a failed write left is written at exit; when that fails too, it is
// reported, never thrown.
void TestConfig::destructorReportsInsteadOfThrowing()
{
    const QString name = AppDataFolder + "ombrelle.ini";
    auto config = std::make_unique<TOMConfig>();
    config->WriteString("LastLoadPath", "/in/", "common");
    const QByteArray onDisk = ReadFile(name);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Could not write the file \".*ombrelle.ini\""));
    {
        // Unlike in the test above, the object is destroyed inside the limit, so both the write
        // and the last attempt at exit fail.
        TFileSizeLimit limit(4);
        QVERIFY_THROWS_EXCEPTION(EConfigError, config->WriteString("LastSavePath", "/out/", "common"));
        config.reset();
    }
    QCOMPARE(ReadFile(name), onDisk);
}

void TestConfig::unreadableFileIsNeverWrittenOver()
{
    const QString name = AppDataFolder + "ombrelle.ini";
    QVERIFY(MakeUnreadable(name));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Could not read"));
    auto config = std::make_unique<TOMConfig>();
    QCOMPARE(config->ReadString("LastLoadPath", "/default/", "common"), QStringLiteral("/default/"));
    try {
        // The load error has not been fetched with TakeLoadError() here, so the first write throws
        // it, naming the file. Once it has been fetched, a write no longer throws, as
        // onlyRegularFilesAreRead() checks.
        config->WriteString("LastSavePath", "/out/", "common");
        QFAIL("no error for a settings file that could not be read");
    } catch (const EConfigError &error) {
        QVERIFY2(QString::fromStdString(error.what()).contains(name), error.what());
    }
    QCOMPARE(config->ReadString("LastSavePath", "?", "common"), QStringLiteral("/out/"));
    config.reset();
    // What MakeUnreadable() leaves is not a regular file, so finding one here would mean that a
    // save had put its own in place.
    QVERIFY2(!QFileInfo(name).isFile(), "the unreadable settings file was replaced");
}

void TestConfig::onlyRegularFilesAreRead_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("FIFO") << "fifo" << "not a regular file";
    QTest::newRow("link to /dev/zero") << "zero" << "not a regular file";
    QTest::newRow("folder") << "folder" << "is a folder";
    QTest::newRow("dangling link") << "dangling" << "link to nothing";
    QTest::newRow("larger than a settings file can be") << "huge" << "larger than such a file can be";
}

// A pipe or a device in a settings file's place neither blocks nor fills
// the memory: the file is refused with its name, the defaults hold, and it
// is never written over.
void TestConfig::onlyRegularFilesAreRead()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    const QString name = AppDataFolder + "ombrelle.ini";
    // mkfifo, lstat and open take the name as bytes in the file system's encoding, not as a
    // QString.
    const QByteArray path = QFile::encodeName(name);
    if (kind == u"fifo")
        QCOMPARE(::mkfifo(path.constData(), 0600), 0);
    else if (kind == u"zero")
        QVERIFY(QFile::link("/dev/zero", name));
    else if (kind == u"folder")
        QVERIFY(QDir().mkpath(name));
    else if (kind == u"dangling")
        QVERIFY(QFile::link(FTmp->filePath("gone.ini"), name));
    else
        QVERIFY(QFile(name).open(QIODevice::WriteOnly) && QFile::resize(name, IniDocument::MaxFileSize + 1));
    // lstat looks at a link itself, not at its target. With stat the dangling link would fail and
    // the link to /dev/zero would report the device.
    struct stat before {};
    QCOMPARE(::lstat(path.constData(), &before), 0);

    // Read on a worker, so that a read that blocks fails the test instead
    // of hanging it.
    std::atomic<bool> loaded = false;
    // Written by the worker and read here only after wait() has seen the thread end, so it needs
    // no lock.
    QString error;
    QThread *reader = QThread::create([&] {
        IniDocument ini(name);
        loaded = ini.load();
        error = ini.errorString();
    });
    reader->start();
    const bool finished = reader->wait(5000);
    if (!finished) {
        // Let the blocked reader go: open the pipe's other end.
        const int fd = ::open(path.constData(), O_WRONLY | O_NONBLOCK);
        reader->wait();
        ::close(fd);
    }
    // Comes before the checks because a failing QVERIFY2 returns from the function at once, which
    // would leak the thread. The thread has ended on either path, as deleting a running QThread is
    // not allowed.
    delete reader;
    QVERIFY2(finished, "reading the settings file blocked");
    QVERIFY(!loaded);
    QVERIFY2(error.contains(name) && error.contains(reason), qPrintable(error));

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Could not read the settings file"));
    auto config = std::make_unique<TOMConfig>();
    QCOMPARE(config->ReadString("LastLoadPath", "/default/", "common"), QStringLiteral("/default/"));
    QVERIFY(config->TakeLoadError().contains(name));
    QVERIFY(config->TakeLoadError().isEmpty()); // told once
    config->WriteString("LastSavePath", "/out/", "common"); // already told: no second message
    QCOMPARE(config->ReadString("LastSavePath", "?", "common"), QStringLiteral("/out/"));
    // Destroyed before the second lstat, so that whatever the destructor does with the pending
    // value is covered by the comparison too.
    config.reset();
    struct stat after {};
    QCOMPARE(::lstat(path.constData(), &after), 0);
    // A save that renames a new file over the old one would change the inode number. The mode also
    // holds the file type, so a pipe or link turned into a plain file shows up there.
    QCOMPARE(after.st_ino, before.st_ino);
    QCOMPARE(after.st_mode, before.st_mode);
}

// Two copies of the program with the same file: each save re-reads it and
// makes only its own changes, so neither copy's keys are lost.
void TestConfig::saveMergesWithAnotherWriter()
{
    const QString name = FTmp->filePath("users.ini");
    WriteFile(name, "[common]\nKept=1\nGone=1\n\n[old]\nA=1\n");
    IniDocument first(name);
    IniDocument second(name);
    QVERIFY(first.load());
    QVERIFY(second.load());
    first.writeString("common", "First", "1");
    first.writeString("first section", "X", "1");
    QVERIFY(first.save());
    second.writeString("common", "Second", "2");
    QVERIFY(second.deleteKey("common", "Gone"));
    QVERIFY(second.eraseSection("old"));
    QVERIFY(second.save());
    // "First" and its section come from the other copy's save, which second had not seen when it
    // loaded. Its own three changes are applied on top: "Second" added after the last key, "Gone"
    // deleted and "old" erased.
    QCOMPARE(ReadFile(name), QByteArray("[common]\nKept=1\nFirst=1\nSecond=2\n\n[first section]\nX=1\n"));
    // The saving copy now sees the other's keys too.
    QCOMPARE(second.readString("first section", "X", "?"), QStringLiteral("1"));
    // Nothing changed, nothing written: the file keeps what a third wrote.
    WriteFile(name, "[third]\nZ=3\n");
    // second has no changes pending after its last save, so this call succeeds without touching
    // the file.
    QVERIFY(second.save());
    QCOMPARE(ReadFile(name), QByteArray("[third]\nZ=3\n"));
}

void TestConfig::twoProcessesWritingAtOnceLoseNothing()
{
    const QString name = FTmp->filePath("users.ini");
    constexpr int Writes = 40;
    QList<pid_t> children;
    for (const char *section : {"first", "second"}) {
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        // The child must leave through _exit. Returning would carry on with the remaining tests in
        // a second process, and a normal exit would run the cleanup that belongs to the parent.
        // For the same reason it reports by exit status and not with the QVERIFY macros.
        if (child == 0) {
            IniDocument ini(name);
            bool ok = ini.load();
            for (int i = 0; ok && i < Writes; ++i) {
                ini.writeString(QLatin1String(section), QString::number(i), QStringLiteral("v"));
                ok = ini.save();
            }
            ::_exit(ok ? 0 : 1);
        }
        children << child;
    }
    // Waiting starts only after both children have been started, so that their writes can overlap.
    for (const pid_t child : children) {
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    IniDocument ini(name);
    QVERIFY(ini.load());
    // Each child wrote the keys "0" to "39" in its own section. A save that overwrote the other's
    // work would leave fewer than 40 in one of them.
    QCOMPARE(ini.keys("first").size(), Writes);
    QCOMPARE(ini.keys("second").size(), Writes);
}

void TestConfig::picturesFolderFromDesktop()
{
    // The test runner gives each test its own XDG_CONFIG_HOME.
    const QString configHome = qEnvironmentVariable("XDG_CONFIG_HOME");
    // The test writes into this folder, so it runs only when the variable names one.
    if (configHome.isEmpty())
        QSKIP("XDG_CONFIG_HOME is not set");
    // The space in the name checks that the quoted value is read as a whole.
    const QString pictures = FTmp->filePath("My Pictures");
    QDir().mkpath(configHome);
    QDir().mkpath(pictures);
    WriteFile(configHome + "/user-dirs.dirs", "XDG_PICTURES_DIR=\"" + pictures.toUtf8() + "\"\n");
    QCOMPARE(TOMConfig::GetPicturesFolder(), pictures + u'/');
    // This file lies outside the temporary folder, so it does not go away with it and has to be
    // removed by hand.
    QFile::remove(configHome + "/user-dirs.dirs");
}

OMBRELLE_TEST_MAIN(TestConfig, QCoreApplication)
#include "tst_config.moc"
