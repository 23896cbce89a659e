#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <cstring>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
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
    explicit TFileSizeLimit(rlim_t bytes)
    {
        std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &FOld);
        rlimit limit = FOld;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~TFileSizeLimit() { setrlimit(RLIMIT_FSIZE, &FOld); }

private:
    rlimit FOld{};
};

// Puts a socket at `path`: a file that exists but that no one, root
// included, can open for reading, as an unreadable settings file is.
bool MakeUnreadable(const QString &path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    if (size_t(name.size()) >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    if (fd >= 0)
        ::close(fd);
    return bound;
}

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
    void picturesFolderFromDesktop();

private:
    std::unique_ptr<QTemporaryDir> FTmp;
};

void TestConfig::init()
{
    FTmp = std::make_unique<QTemporaryDir>();
    QVERIFY(FTmp->isValid());
    AppDataFolder = FTmp->path() + u'/';
}

void TestConfig::parsesSectionsKeysAndValues()
{
    IniDocument ini;
    ini.setText(QString::fromUtf8(Sample));
    QCOMPARE(ini.sections(), (QStringList{"common", "Second Preset"}));
    QCOMPARE(ini.keys("common"), (QStringList{"LastLoadPath", "LastSavePath"}));
    QCOMPARE(ini.keys("second preset"), (QStringList{"Text", "Empty", "Formula"}));
    QCOMPARE(ini.readString("COMMON", "lastloadpath", "?"), QStringLiteral("/home/ann/Pictures/"));
    QCOMPARE(ini.readString("common", "LastSavePath", "?"), QStringLiteral(" /media/usb/out/"));
    QCOMPARE(ini.readString("Second Preset", "Text", "?"), QStringLiteral("© 2024 Ann"));
    QCOMPARE(ini.readString("Second Preset", "Empty", "?"), QString());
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
    QCOMPARE(ini.text(), QString::fromUtf8(Sample).replace("LastSavePath = ", "LastSavePath= "));
}

void TestConfig::readsWindowsLineEndings()
{
    IniDocument ini;
    ini.setText(QStringLiteral("[common]\r\nLastLoadPath=/a/\r\nLastSavePath=/b/\r\n"));
    QCOMPARE(ini.readString("common", "LastLoadPath", "?"), QStringLiteral("/a/"));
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
    QTest::newRow("replaces in place, any case")
        << "[common]\nA=1\nB=2\nC=3\n" << "COMMON" << "b" << "[common]\nA=1\nB=v\nC=3\n";
    QTest::newRow("new key after the last key")
        << "[common]\nA=1\n; note\n\n[next]\nZ=0\n" << "common" << "B"
        << "[common]\nA=1\nB=v\n; note\n\n[next]\nZ=0\n";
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
    ini.writeString("common", "Text", "line one\r\n[evil]\nInjected=1");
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
    QVERIFY(!ini.eraseSection("second preset"));
    QVERIFY(ini.deleteKey("common", "LastLoadPath"));
    QVERIFY(!ini.deleteKey("common", "LastLoadPath"));
    QVERIFY(!ini.deleteKey("missing", "LastLoadPath"));
    QCOMPARE(ini.text(), QStringLiteral("; written by hand\n[common]\n; the save folder\n"
                                        "LastSavePath= /media/usb/out/\n\n"));
}

void TestConfig::loadMissingAndUnreadable()
{
    IniDocument missing(FTmp->filePath("none.ini"));
    missing.setText("[old]\nA=1\n");
    QVERIFY(missing.load());
    QVERIFY(missing.sections().isEmpty());

    QDir().mkpath(FTmp->filePath("folder.ini"));
    IniDocument folder(FTmp->filePath("folder.ini"));
    QVERIFY(!folder.load());
    QVERIFY2(folder.errorString().contains(FTmp->filePath("folder.ini")), qPrintable(folder.errorString()));
}

void TestConfig::saveReportsFileItCannotWrite()
{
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
    ini.writeString("common", "LastLoadPath", QString(4096, u'x'));
    {
        TFileSizeLimit limit(1024);
        QVERIFY(!ini.save());
    }
    QVERIFY2(ini.errorString().contains(name), qPrintable(ini.errorString()));
    QCOMPARE(ReadFile(name), old);
    QCOMPARE(QDir(FTmp->path()).entryList(QDir::Files | QDir::Hidden), QStringList{"ombrelle.ini"});
    QVERIFY(ini.save());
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
    QTest::newRow("no file") << "@" << "/default/";
    QTest::newRow("no section") << "[other]\nLastLoadPath=/x/\n" << "/default/";
    QTest::newRow("no key") << "[common]\nLastSavePath=/x/\n" << "/default/";
    QTest::newRow("empty value") << "[common]\nLastLoadPath=\n" << "/default/";
    QTest::newRow("stored") << "[common]\nLastLoadPath=/x/\n" << "/x/";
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
    QCOMPARE(ReadFile(name), QByteArray("; kept\n[common]\nLastLoadPath=/in/\nLastSavePath=/out/\n"));
    config.WriteString("LastLoadPath", "/in2/", "common");
    QCOMPARE(ReadFile(name), QByteArray("; kept\n[common]\nLastLoadPath=/in2/\nLastSavePath=/out/\n"));
}

void TestConfig::writeStringFailureThrowsAndKeepsValue()
{
    WriteFile(FTmp->filePath("plain"), "x");
    const QString name = FTmp->filePath("plain/ombrelle.ini");
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Could not write"));
    TOMConfig config(name);
    try {
        config.WriteString("LastSavePath", "/out/", "common");
        QFAIL("no error for an unwritable settings file");
    } catch (const EConfigError &error) {
        QVERIFY2(QString::fromStdString(error.what()).contains(name), error.what());
    }
    QCOMPARE(config.ReadString("LastSavePath", "?", "common"), QStringLiteral("/out/"));
}

void TestConfig::valueKeptAfterFullDiskIsWrittenAtExit()
{
    const QString name = AppDataFolder + "ombrelle.ini";
    const QByteArray old = "[common]\nLastLoadPath=/in/\n";
    WriteFile(name, old);
    auto config = std::make_unique<TOMConfig>();
    {
        TFileSizeLimit limit(8);
        QVERIFY_THROWS_EXCEPTION(EConfigError, config->WriteString("LastSavePath", "/out/", "common"));
    }
    QCOMPARE(ReadFile(name), old);
    config.reset();
    QCOMPARE(ReadFile(name), QByteArray("[common]\nLastLoadPath=/in/\nLastSavePath=/out/\n"));
}

void TestConfig::destructorReportsInsteadOfThrowing()
{
    const QString name = AppDataFolder + "ombrelle.ini";
    auto config = std::make_unique<TOMConfig>();
    config->WriteString("LastLoadPath", "/in/", "common");
    const QByteArray onDisk = ReadFile(name);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Could not write the file \".*ombrelle.ini\""));
    {
        TFileSizeLimit limit(4);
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
        config->WriteString("LastSavePath", "/out/", "common");
        QFAIL("no error for a settings file that could not be read");
    } catch (const EConfigError &error) {
        QVERIFY2(QString::fromStdString(error.what()).contains(name), error.what());
    }
    QCOMPARE(config->ReadString("LastSavePath", "?", "common"), QStringLiteral("/out/"));
    config.reset();
    QVERIFY2(!QFileInfo(name).isFile(), "the unreadable settings file was replaced");
}

void TestConfig::picturesFolderFromDesktop()
{
    // The test runner gives each test its own XDG_CONFIG_HOME.
    const QString configHome = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (configHome.isEmpty())
        QSKIP("XDG_CONFIG_HOME is not set");
    const QString pictures = FTmp->filePath("My Pictures");
    QDir().mkpath(configHome);
    QDir().mkpath(pictures);
    WriteFile(configHome + "/user-dirs.dirs", "XDG_PICTURES_DIR=\"" + pictures.toUtf8() + "\"\n");
    QCOMPARE(TOMConfig::GetPicturesFolder(), pictures + u'/');
    QFile::remove(configHome + "/user-dirs.dirs");
}

OMBRELLE_TEST_MAIN(TestConfig, QCoreApplication)
#include "tst_config.moc"
