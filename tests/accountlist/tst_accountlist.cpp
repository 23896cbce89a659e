/*
 * Runs the account list and the sealing of its tokens against real files in a temporary folder.
 * init() makes a new folder before each test, so the ini and key files that a test names through
 * Path() start out absent. The usual path is to fill a TFlickrUserList, save it, look at the raw
 * bytes on disk, and load the same file through a second list: the bytes show that the tokens are
 * hidden, the second list that they can be opened again. Lists that share an ini file need the
 * same key file for that. The later tests damage the key or let two lists write in turn, and check
 * what stays in the file.
 */
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

#include "common/testfiles.h"
#include "common/testmain.h"
#include "flickr/flickruserlist.h"
#include "platform/protect/secretbox.h"

namespace {

// Long, distinctive values, so that finding one in the raw file can only mean that it was written
// in the clear.
const QString TokenA = QStringLiteral("72157600000000011-0a1b2c3d4e5f6071");
const QString SecretA = QStringLiteral("5e9dfed063bfae64");

// Without a secret the account is expected to get no TokenSecret line, as bruno shows in
// savedFileOrderModeAndProtection(). The caller owns the result and hands it on to Add().
std::unique_ptr<TFlickrUserInfo> User(const QString &nsid, const QString &name, const QString &token,
                                      const QString &secret = QString())
{
    auto user = std::make_unique<TFlickrUserInfo>();
    user->NSID = nsid;
    user->DisplayName = name;
    user->FullName = name + QStringLiteral(" Full");
    user->Token = token;
    user->TokenSecret = secret;
    user->Perms = QStringLiteral("write");
    return user;
}

// The file's permission bits as the system stores them.
int Mode(const QString &path)
{
    struct stat info {};
    // The mask drops the file type bits, so the result compares directly with an octal literal
    // such as 0600. A failed stat() gives -1, which no mode can equal, so a missing file fails the
    // comparison.
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 0777) : -1;
}

} // namespace

// QtTest runs the private slots as tests, calls init() before each test and each data row, and
// takes the rows from the slot of the same name ending in _data.
class TestAccountList : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void secretBoxRoundTrip();
    void secretBoxRefusesOtherKeysAndDamage_data();
    void secretBoxRefusesOtherKeysAndDamage();

    void savedFileOrderModeAndProtection();
    void loadRules_data();
    void loadRules();
    void plainTokenReadThenProtected();
    void unopenableTokenReadsAsNone();
    void damagedKeyKeepsStoredSignIns_data();
    void damagedKeyKeepsStoredSignIns();
    void saveWritesOnlyWhatChanged();

private:
    QString Path(const QString &name) const { return Dir->filePath(name); }
    // Anna, signed in last with a sealed token, and Bruno with a frob token.
    static bool StoreAnnaAndBruno(const QString &file, const QString &keyFile);
    // A QTemporaryDir picks its folder in its constructor, so a new folder for each test takes a
    // new object.
    std::unique_ptr<QTemporaryDir> Dir;
};

void TestAccountList::init()
{
    // Replacing the pointer destroys the previous object, which deletes its folder with everything
    // in it. No key or list is carried over into the next test or row.
    Dir = std::make_unique<QTemporaryDir>();
    QVERIFY(Dir->isValid());
}

void TestAccountList::secretBoxRoundTrip()
{
    SecretBox box(Path(QStringLiteral("users.key")));
    const QString sealed = box.protect(TokenA);
    QVERIFY(SecretBox::isProtected(sealed));
    QVERIFY(!sealed.contains(TokenA));
    QVERIFY(box.protect(TokenA) != sealed); // a fresh nonce each time
    QCOMPARE(Mode(Path(QStringLiteral("users.key"))), 0600);
    // Another object with the same key file opens it.
    SecretBox again(Path(QStringLiteral("users.key")));
    QCOMPARE(again.unprotect(sealed), std::optional<QString>(TokenA));
    QCOMPARE(again.unprotect(TokenA), std::nullopt); // a plain value is not a box
}

void TestAccountList::secretBoxRefusesOtherKeysAndDamage_data()
{
    QTest::addColumn<int>("damage"); // 0 key file gone, 1 another key, 2 a changed byte, 3 truncated
    QTest::newRow("key file gone") << 0;
    QTest::newRow("another key") << 1;
    QTest::newRow("changed byte") << 2;
    QTest::newRow("truncated") << 3;
}

void TestAccountList::secretBoxRefusesOtherKeysAndDamage()
{
    QFETCH(int, damage);
    const QString keyFile = Path(QStringLiteral("users.key"));
    // The box that seals is a temporary and gone before the key file is touched, so the box at the
    // end has to work from what is on disk.
    QString sealed = SecretBox(keyFile).protect(TokenA);
    // Rows 0 and 1 both lose the key and leave the sealed text intact, so the key alone accounts
    // for the refusal.
    if (damage <= 1)
        QVERIFY(QFile::remove(keyFile));
    if (damage == 1)
        QVERIFY(!SecretBox(keyFile).protect(QStringLiteral("x")).isEmpty()); // makes a new key
    // An 'A' becomes 'B' and any other character becomes 'A', so the text is sure to change. A
    // fixed letter would leave it as it was whenever that letter already stood there.
    if (damage == 2)
        sealed[sealed.size() - 3] = sealed[sealed.size() - 3] == u'A' ? u'B' : u'A';
    // Chopping size - 12 characters from the end leaves the first 12.
    if (damage == 3)
        sealed.chop(sealed.size() - 12);
    QCOMPARE(SecretBox(keyFile).unprotect(sealed), std::nullopt);
}

void TestAccountList::savedFileOrderModeAndProtection()
{
    const QString file = Path(QStringLiteral("users.ini"));
    TFlickrUserList users(Path(QStringLiteral("users.key")));
    // Save() takes no path, so Load() has to name the file first, even though it does not exist
    // yet.
    users.Load(file);
    users.Add(User(QStringLiteral("111@N01"), QStringLiteral("anna"), TokenA, SecretA));
    users.Add(User(QStringLiteral("222@N01"), QStringLiteral("bruno"), QStringLiteral("frob-token")));
    users.LastUser = QStringLiteral("222@N01");
    QVERIFY2(users.Save(), qPrintable(users.ErrorString));

    QCOMPARE(Mode(file), 0600);
    const QString text = QString::fromUtf8(ReadFile(file));
    QVERIFY(!text.contains(TokenA));
    QVERIFY(!text.contains(SecretA));
    QVERIFY(!text.contains(QLatin1String("frob-token")));
    // Values are cut off at the first '=', because sealed ones differ at each save. "Perms=write"
    // becomes "Perms", and a section header without '=' stays whole.
    QStringList lines = text.split(u'\n', Qt::SkipEmptyParts);
    for (QString &line : lines)
        line = line.section(u'=', 0, 0);
    QCOMPARE(lines, QStringList({QStringLiteral("[USER111@N01]"), QStringLiteral("DisplayName"),
                                 QStringLiteral("Token"), QStringLiteral("FullName"), QStringLiteral("NSID"),
                                 QStringLiteral("Perms"), QStringLiteral("TokenSecret"), QStringLiteral("[USER222@N01]"),
                                 QStringLiteral("DisplayName"), QStringLiteral("Token"), QStringLiteral("FullName"),
                                 QStringLiteral("NSID"), QStringLiteral("Perms"), QStringLiteral("[COMMON]"),
                                 QStringLiteral("LastUser")}));

    TFlickrUserList reread(Path(QStringLiteral("users.key")));
    reread.Load(file);
    QCOMPARE(reread.Count(), 2);
    QCOMPARE(reread.LastUser, QStringLiteral("222@N01"));
    QCOMPARE(reread.Items(0)->Token, TokenA);
    QCOMPARE(reread.Items(0)->TokenSecret, SecretA);
    QCOMPARE(reread.Items(1)->Token, QStringLiteral("frob-token"));
    QCOMPARE(reread.Items(1)->Index, 1);

    // LastUser is written only while its account is in the list.
    reread.Remove(1);
    reread.Renumber();
    QVERIFY(reread.Save());
    // LastUser is the one key of that section, so the header has to go with it.
    QVERIFY(!ReadFile(file).contains("COMMON"));
}

void TestAccountList::loadRules_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("lastUser");
    QTest::addColumn<QString>("firstPerms");

    // Empty content stands for a missing file: loadRules() then writes none.
    QTest::newRow("no file") << QByteArray() << QStringList() << QString() << QString();
    // No account has the NSID 9@N09, so LastUser must read as empty. The absent Perms key reads as
    // "none".
    QTest::newRow("LastUser naming no section")
        << QByteArray("[USER1@N01]\nNSID=1@N01\nDisplayName=a\n[COMMON]\nLastUser=9@N09\n")
        << QStringList{QStringLiteral("a")} << QString() << QStringLiteral("none");
    // The section name alone makes an account; without a DisplayName key its name reads as "-".
    QTest::newRow("USER section without keys")
        << QByteArray("[USERx]\n[COMMON]\nLastUser=\n") << QStringList{QStringLiteral("-")} << QString()
        << QStringLiteral("none");
    // [user3] is passed over for its small letters, while [B_USER2] counts although USER is not at
    // its start. b comes before a because its section does.
    QTest::newRow("name match is case-sensitive, file order kept")
        << QByteArray("[user3]\nDisplayName=lower\n[B_USER2]\nNSID=2\nDisplayName=b\nPerms=read\n"
                      "[USER1]\nNSID=1\nDisplayName=a\n[COMMON]\nLastUser=1\n")
        << QStringList{QStringLiteral("b"), QStringLiteral("a")} << QStringLiteral("1") << QStringLiteral("read");
}

void TestAccountList::loadRules()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, names);
    QFETCH(QString, lastUser);
    QFETCH(QString, firstPerms);
    const QString file = Path(QStringLiteral("users.ini"));
    if (!content.isEmpty())
        WriteFile(file, content);
    TFlickrUserList users(Path(QStringLiteral("users.key")));
    users.Load(file);
    QCOMPARE(users.DisplayNames(), names);
    QCOMPARE(users.LastUser, lastUser);
    if (!names.isEmpty()) {
        QCOMPARE(users.Items(0)->Perms, firstPerms);
        QCOMPARE(users.Items(0)->Index, 0);
    }
}

void TestAccountList::plainTokenReadThenProtected()
{
    const QString file = Path(QStringLiteral("users.ini"));
    WriteFile(file, "[USER1@N01]\nDisplayName=anna\nToken=" + TokenA.toUtf8() + "\nFullName=\nNSID=1@N01\nPerms=write\n");
    TFlickrUserList users(Path(QStringLiteral("users.key")));
    users.Load(file);
    QCOMPARE(users.Items(0)->Token, TokenA);
    QVERIFY(users.Items(0)->TokenSecret.isEmpty());
    // The test changes nothing between Load() and Save(), so a plain token read from the file must
    // be enough to get it sealed.
    QVERIFY(users.Save());
    QVERIFY(!ReadFile(file).contains(TokenA.toUtf8()));
    QVERIFY(ReadFile(file).contains("Token=sbox1:"));
}

void TestAccountList::unopenableTokenReadsAsNone()
{
    const QString file = Path(QStringLiteral("users.ini"));
    {
        // This list ends with the block, before the key is removed, so the next one cannot profit
        // from a key held in memory.
        TFlickrUserList users(Path(QStringLiteral("users.key")));
        users.Load(file);
        users.Add(User(QStringLiteral("1@N01"), QStringLiteral("anna"), TokenA, SecretA));
        QVERIFY(users.Save());
    }
    // Losing the key must cost the sign-in, not the account: the name still reads, while token and
    // secret come back empty.
    QVERIFY(QFile::remove(Path(QStringLiteral("users.key"))));
    TFlickrUserList users(Path(QStringLiteral("users.key")));
    users.Load(file);
    QCOMPARE(users.Count(), 1);
    QCOMPARE(users.Items(0)->DisplayName, QStringLiteral("anna"));
    QVERIFY(users.Items(0)->Token.isEmpty());
    QVERIFY(users.Items(0)->TokenSecret.isEmpty());
}

void TestAccountList::damagedKeyKeepsStoredSignIns_data()
{
    // "other" differs from the remaining rows: its key file can be read and used, but does not fit
    // the stored tokens.
    QTest::addColumn<QString>("damage");
    QTest::newRow("truncated") << "truncated";
    QTest::newRow("a folder in its place") << "folder";
    QTest::newRow("a dangling link in its place") << "dangling";
    QTest::newRow("cannot be opened for now") << "socket";
    QTest::newRow("another key") << "other";
}

// Leaves three sealed values in the file: token and secret for Anna, a token alone for Bruno. The
// counts in damagedKeyKeepsStoredSignIns() rest on this.
bool TestAccountList::StoreAnnaAndBruno(const QString &file, const QString &keyFile)
{
    TFlickrUserList users(keyFile);
    users.Load(file);
    users.Add(User(QStringLiteral("1@N01"), QStringLiteral("anna"), TokenA, SecretA));
    users.Add(User(QStringLiteral("2@N01"), QStringLiteral("bruno"), QStringLiteral("frob-token")));
    users.LastUser = QStringLiteral("1@N01");
    return users.Save();
}

// Whatever happened to the key, the sealed tokens stay in the file as they
// are, a new key never replaces the unreadable one unasked, and once the
// key is back the sign-ins open again.
void TestAccountList::damagedKeyKeepsStoredSignIns()
{
    QFETCH(QString, damage);
    const QString file = Path(QStringLiteral("users.ini"));
    const QString keyFile = Path(QStringLiteral("users.key"));
    QVERIFY(StoreAnnaAndBruno(file, keyFile));
    const QByteArray key = ReadFile(keyFile);
    QList<QByteArray> sealed = ReadFile(file).split('\n');
    // Both Token= and TokenSecret= lines start with "Token", so three lines stay, kept whole for
    // an exact comparison after the save.
    sealed.removeIf([](const QByteArray &line) { return !line.startsWith("Token"); });
    QCOMPARE(sealed.size(), 3);
    QVERIFY(QFile::remove(keyFile));
    if (damage == u"truncated")
        WriteFile(keyFile, key.left(31));
    else if (damage == u"folder")
        QVERIFY(QDir().mkpath(keyFile));
    else if (damage == u"dangling")
        QVERIFY(QFile::link(Path(QStringLiteral("gone.key")), keyFile));
    else if (damage == u"socket")
        QVERIFY(MakeUnreadable(keyFile));
    else
        WriteFile(keyFile, QByteArray(32, 'k'));
    // Read after the damage, since it is the damaged key that Save() must leave alone.
    const QByteArray damagedKey = ReadFile(keyFile);

    {
        TFlickrUserList users(keyFile);
        users.Load(file);
        QCOMPARE(users.Count(), 2);
        QVERIFY(users.Items(0)->Token.isEmpty());
        // Sealed values are counted, not accounts: two of Anna's and one of Bruno's.
        QCOMPARE(users.UnreadableSignIns(), 3);
        QVERIFY2(users.UnreadableReason().contains(damage == u"other" ? QStringLiteral("damaged") : keyFile),
                 qPrintable(users.UnreadableReason()));
        QCOMPARE(users.KeyUnreadable(), damage != u"other");
        // Changes of this run are saved; the tokens are not touched.
        users.Items(1)->DisplayName = QStringLiteral("bruno_m");
        users.LastUser = QStringLiteral("2@N01");
        users.Add(User(QStringLiteral("3@N01"), QStringLiteral("carla"), QStringLiteral("new-token")));
        // Without a usable key Carla's token cannot be sealed and Save() returns false, yet the
        // checks below expect the remaining changes in the file. A false result therefore does not
        // mean that nothing was written.
        const bool saved = users.Save();
        QCOMPARE(saved, damage == u"other");
        QVERIFY(saved || users.ErrorString.contains(QLatin1String("could not be stored")));
    }
    const QByteArray text = ReadFile(file);
    // The line break is part of the search, so a stored value with something added at its end
    // would not pass.
    for (const QByteArray &line : sealed)
        QVERIFY2(text.contains(line + '\n'), line.constData());
    QVERIFY(text.contains("DisplayName=bruno_m"));
    QVERIFY(text.contains("LastUser=2@N01"));
    QVERIFY(text.contains("[USER3@N01]"));
    // TokenSecret= lines do not match this text, so Anna and Bruno count as 2 and Carla makes it
    // 3.
    QCOMPARE(text.count("Token=sbox1:"), damage == u"other" ? 3 : 2); // carla's only with a key to seal it
    QCOMPARE(ReadFile(keyFile), damagedKey);
    QCOMPARE(QFileInfo(keyFile).isDir(), damage == u"folder");
    QCOMPARE(QFileInfo(keyFile).isSymLink(), damage == u"dangling");

    // The key comes back: every sign-in opens again.
    QVERIFY(QFile::remove(keyFile) || QDir(keyFile).removeRecursively());
    WriteFile(keyFile, key);
    TFlickrUserList users(keyFile);
    users.Load(file);
    // In the "other" row Carla's token was sealed with the 32 'k' bytes, which the returned key
    // cannot open. In the remaining rows it was never stored, so nothing unreadable is left.
    QCOMPARE(users.UnreadableSignIns(), damage == u"other" ? 1 : 0);
    QCOMPARE(users.Find(QStringLiteral("1@N01"))->Token, TokenA);
    QCOMPARE(users.Find(QStringLiteral("1@N01"))->TokenSecret, SecretA);
    QCOMPARE(users.Find(QStringLiteral("2@N01"))->Token, QStringLiteral("frob-token"));
}

// Two windows with the same accounts: each save writes only its own
// changes, so an account the other added, or its sign-in, stays.
void TestAccountList::saveWritesOnlyWhatChanged()
{
    const QString file = Path(QStringLiteral("users.ini"));
    const QString keyFile = Path(QStringLiteral("users.key"));
    QVERIFY(StoreAnnaAndBruno(file, keyFile));
    TFlickrUserList first(keyFile);
    TFlickrUserList second(keyFile);
    // Both lists load before either saves, so the second knows nothing of Carla when it writes.
    first.Load(file);
    second.Load(file);
    first.Add(User(QStringLiteral("3@N01"), QStringLiteral("carla"), QStringLiteral("carla-token")));
    first.LastUser = QStringLiteral("3@N01");
    QVERIFY(first.Save());
    second.Find(QStringLiteral("1@N01"))->Perms = QStringLiteral("delete");
    // Index 1 is Bruno in this list's own copy.
    second.Remove(1);
    QVERIFY(second.Save());
    QVERIFY(second.Save()); // nothing new: nothing written over

    TFlickrUserList reread(keyFile);
    reread.Load(file);
    QCOMPARE(reread.DisplayNames(), (QStringList{QStringLiteral("anna"), QStringLiteral("carla")}));
    // The second list still held 1@N01, but had not changed it, so the value saved by the first
    // must stand.
    QCOMPARE(reread.LastUser, QStringLiteral("3@N01"));
    QCOMPARE(reread.Items(0)->Perms, QStringLiteral("delete"));
    QCOMPARE(reread.Items(0)->Token, TokenA);
    QCOMPARE(reread.Items(1)->Token, QStringLiteral("carla-token"));
}

OMBRELLE_TEST_MAIN(TestAccountList, QCoreApplication)
#include "tst_accountlist.moc"
