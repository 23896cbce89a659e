/*
 * Runs the built command-line program as a separate process against a simulated Flickr and checks
 * its exit code, its two output streams and what the simulator logged and stored. One simulator
 * serves the whole class, while init clears it and gives each test a new temporary folder holding
 * the deployment settings and the signed-in accounts. Cli points the child process at that folder
 * through its environment, so a test sets its scene by rewriting those files or arming a fault
 * before it calls Cli. The simulator's log then shows what was sent, and its state shows what
 * became of it.
 */
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "common/exiftool.h"
#include "common/simaccounts.h"
#include "common/simprocess.h"
#include "common/testfiles.h"
#include "common/testmain.h"
#include "flickr/flickruserlist.h"

namespace {

struct TRun
{
    // Stays -1 when the program did not finish normally, so a test expecting 0 or 1 fails in
    // either case.
    int ExitCode = -1;
    QString Out;
    QString Err;
};

// The sign-in the application leaves behind: both accounts of today.json,
// stored as the account list saves them (tokens protected).
void SaveAccounts(const QString &dataFolder, const QString &lastUser, const QString &annaToken,
                  const QString &annaSecret, const QString &annaPerms)
{
    // The key file is named here and the account file only in Save below. The "key" row of the
    // sign-in test relies on the two being separate: it spoils users.key and leaves users.ini as
    // it was.
    TFlickrUserList users(dataFolder + QStringLiteral("users.key"));
    auto anna = std::make_unique<TFlickrUserInfo>();
    anna->DisplayName = QStringLiteral("anna.kowalska");
    anna->NSID = AnnaNSID;
    anna->Token = annaToken;
    anna->TokenSecret = annaSecret;
    anna->Perms = annaPerms;
    // The list takes ownership, so every field has to be set before this move.
    users.Add(std::move(anna));
    auto bruno = std::make_unique<TFlickrUserInfo>();
    bruno->DisplayName = QStringLiteral("bruno_m");
    bruno->NSID = BrunoNSID;
    bruno->Token = TodayBrunoToken;
    bruno->TokenSecret = TodayBrunoSecret;
    bruno->Perms = QStringLiteral("write");
    users.Add(std::move(bruno));
    // Decides which account the program acts as: with Bruno's NSID here, the uploaded photos turn
    // out to be owned by him although Anna is stored too.
    users.LastUser = lastUser;
    // By default a failure here marks the running test as failed but returns only from this
    // function, and the caller goes on with its next line.
    QVERIFY2(users.Save(dataFolder + QStringLiteral("users.ini")), qPrintable(users.ErrorString));
}

} // namespace

// ombrelle-cli upload and sets against the simulator, as the account signed
// in last in the application; what was sent is read from the request log.
class TestCliFlickr : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void uploadSendsTextsThenAddsToTheSet();
    void privacyOptions_data();
    void privacyOptions();
    void uploadedFileCarriesTheRights();
    void signInProblemsAreExplained_data();
    void signInProblemsAreExplained();
    void goesOnAfterAFileThatFails();
    void droppedConnectionIsRetried();
    void slowAnswerMakesOnePhoto();
    void busyFlickrIsWaitedOut();
    void setsAreListed();

private:
    TRun Cli(const QStringList &arguments);
    QString Photo(const QString &name, const QColor &colour);
    // Callers append file names directly, so the trailing slash is needed. The leading "data" has
    // to match the XDG_DATA_HOME set in Cli, and the rest is where the program looks below it.
    QString DataFolder() const { return FHome->filePath(QStringLiteral("data/Ombrelle/OmbrellePro/")); }

    TSimProcess Sim;
    // Replaced before each test; giving up the old object deletes its folder with the photos and
    // settings in it.
    std::unique_ptr<QTemporaryDir> FHome;
};

void TestCliFlickr::initTestCase()
{
    // If the simulator does not start, Qt Test runs none of the test functions.
    QVERIFY(Sim.Start(QStringLiteral("today.json")));
}

void TestCliFlickr::init()
{
    // Tests compare exact numbers of log entries, so requests of an earlier test or data row must
    // not remain.
    Sim.Reset();
    FHome = std::make_unique<QTemporaryDir>();
    QVERIFY(FHome->isValid());
    // Short looks at the account after a lost answer, for the tests' pace.
    WriteFile(DataFolder() + QStringLiteral("deployment.ini"),
              Sim.DeploymentIni(ApiKey, Secret) + "LostAnswerWaits=1,1\n");
    // The default scene is Anna signed in last with write permission. A test that needs another
    // one saves the accounts again over these.
    SaveAccounts(DataFolder(), AnnaNSID, TodayAnnaToken, TodayAnnaSecret, QStringLiteral("write"));
}

// Runs the program to its end and returns what it printed. The call blocks, so faults and settings
// must be in place beforehand and the simulator's log can be read right after it.
TRun TestCliFlickr::Cli(const QStringList &arguments)
{
    // The child keeps the environment of the test run except for the data folder, which keeps it
    // away from the accounts of whoever runs the tests.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"), FHome->filePath(QStringLiteral("data")));
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(OMBRELLE_BINARY_DIR "/src/ombrelle-cli"), arguments);
    TRun run;
    // A program that cannot be started, crashes or runs over 60 s ends here with the untouched
    // TRun. The limit has to stay well above the slowest case, where the answer alone takes 12 s.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
        return run;
    run.ExitCode = process.exitCode();
    // Set titles such as "Rynek Główny" and the arrow in the progress lines need UTF-8 decoding to
    // compare equal.
    run.Out = QString::fromUtf8(process.readAllStandardOutput());
    run.Err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// Writes a small JPEG into the test's folder and returns its full path, which the progress lines
// repeat. The name matters: without --title the base name is sent as the title, so p.jpg arrives
// as "p".
QString TestCliFlickr::Photo(const QString &name, const QColor &colour)
{
    const QString path = FHome->filePath(name);
    WriteFile(path, SmallJpeg(colour));
    return path;
}

void TestCliFlickr::uploadSendsTextsThenAddsToTheSet()
{
    // Bruno signed in last: the photos are his, whoever else is known.
    SaveAccounts(DataFolder(), BrunoNSID, TodayAnnaToken, TodayAnnaSecret, QStringLiteral("write"));
    const QString first = Photo(QStringLiteral("first.jpg"), Qt::red);
    const QString second = Photo(QStringLiteral("second.jpg"), Qt::blue);
    // The line break in the description and the quotes around the two-word tag are there to show
    // that both reach the server unchanged.
    const TRun run = Cli({"upload", "--title", "Zakopane", "--description", "Zima\nw górach", "--tags", "snow \"tatra mountains\"",
                          "--set", "Winter", first, second});
    QCOMPARE(run.ExitCode, 0);
    QCOMPARE(run.Err, QString());

    const QList<QJsonObject> uploads = Sim.Entries(QStringLiteral("upload"));
    QCOMPARE(uploads.size(), 2);
    QStringList ids;
    for (const QJsonObject &upload : uploads) {
        const QJsonObject params = upload[QStringLiteral("params")].toObject();
        QCOMPARE(params[QStringLiteral("title")].toString(), QStringLiteral("Zakopane"));
        QCOMPARE(params[QStringLiteral("description")].toString(), QStringLiteral("Zima\nw górach"));
        QCOMPARE(params[QStringLiteral("tags")].toString(), QStringLiteral("snow \"tatra mountains\""));
        // A field that was not sent also reads as an empty string, so this holds when no privacy
        // option leads to no is_public value.
        QCOMPARE(params[QStringLiteral("is_public")].toString(), QString());
    }
    // Two progress lines, then one line with the ids separated by spaces, in the order of the
    // files.
    const QStringList lines = run.Out.trimmed().split(u'\n');
    QCOMPARE(lines.size(), 3);
    QVERIFY2(lines[0].startsWith(QStringLiteral("[1/2] ") + first + QStringLiteral(" → photo ")), qPrintable(lines[0]));
    QVERIFY2(lines[1].startsWith(QStringLiteral("[2/2] ") + second + QStringLiteral(" → photo ")), qPrintable(lines[1]));
    ids = lines[2].split(u' ');
    // Has to come before ids[0] and ids[1] are used below.
    QCOMPARE(ids.size(), 2);
    for (const QString &id : ids)
        QCOMPARE(Sim.StatePhoto(id)[QStringLiteral("owner")].toString(), BrunoNSID);

    // The set is made once, with the first photo, and the second joins it.
    const QList<QJsonObject> creates = Sim.Entries(QStringLiteral("rest"), QStringLiteral("flickr.photosets.create"));
    QCOMPARE(creates.size(), 1);
    QCOMPARE(creates[0][QStringLiteral("params")][QStringLiteral("title")].toString(), QStringLiteral("Winter"));
    QCOMPARE(creates[0][QStringLiteral("params")][QStringLiteral("primary_photo_id")].toString(), ids[0]);
    const QList<QJsonObject> adds = Sim.Entries(QStringLiteral("rest"), QStringLiteral("flickr.photosets.addPhoto"));
    // One addition for two photos, because the first is already in the set as its primary photo.
    QCOMPARE(adds.size(), 1);
    QCOMPARE(adds[0][QStringLiteral("params")][QStringLiteral("photo_id")].toString(), ids[1]);
}

// Each row pairs command options with the six values expected in the upload, in the order in which
// privacyOptions collects them. An empty string means the field was missing or empty.
void TestCliFlickr::privacyOptions_data()
{
    QTest::addColumn<QStringList>("options");
    // is_public, is_friend, is_family, safety_level, content_type, hidden as sent
    QTest::addColumn<QStringList>("fields");

    QTest::newRow("account defaults") << QStringList{} << QStringList{"", "", "", "", "", ""};
    // Anna's other defaults (safe, photo, shown) go with the privacy chosen.
    QTest::newRow("public") << QStringList{"--public"} << QStringList{"1", "", "", "1", "1", "1"};
    // Unlike --public, which leaves the friend and family fields empty, this sends an explicit 0
    // for both.
    QTest::newRow("private") << QStringList{"--private"} << QStringList{"0", "0", "0", "1", "1", "1"};
    QTest::newRow("friends") << QStringList{"--friends"} << QStringList{"0", "1", "0", "1", "1", "1"};
    QTest::newRow("family") << QStringList{"--family"} << QStringList{"0", "0", "1", "1", "1", "1"};
    // The two options add up instead of the last one winning: is_friend and is_family are both 1.
    QTest::newRow("friends and family") << QStringList{"--family", "--friends"}
                                        << QStringList{"0", "1", "1", "1", "1", "1"};
}

void TestCliFlickr::privacyOptions()
{
    QFETCH(QStringList, options);
    QFETCH(QStringList, fields);
    const TRun run = Cli(QStringList{"upload"} + options + QStringList{Photo(QStringLiteral("p.jpg"), Qt::green)});
    QCOMPARE(run.ExitCode, 0);
    const QList<QJsonObject> uploads = Sim.Entries(QStringLiteral("upload"));
    QCOMPARE(uploads.size(), 1);
    const QJsonObject params = uploads[0][QStringLiteral("params")].toObject();
    QCOMPARE(params[QStringLiteral("title")].toString(), QStringLiteral("p"));
    QStringList sent;
    // The order must match the "fields" column. For --friends the list becomes 0, 1, 0, 1, 1, 1.
    for (const char *name : {"is_public", "is_friend", "is_family", "safety_level", "content_type", "hidden"})
        sent << params[QLatin1String(name)].toString();
    QCOMPARE(sent, fields);
}

// Flickr keeps the file as sent; read back from the photo's original address,
// it must carry the rights the command was given, names outside Latin-1 too.
void TestCliFlickr::uploadedFileCarriesTheRights()
{
    if (!HasExiftool())
        QSKIP("exiftool is not installed");
    const TRun run = Cli({"upload", "--creator", "Zofia Wójcik", "--copyright", "© 2026 Zofia Wójcik",
                          Photo(QStringLiteral("p.jpg"), Qt::green)});
    QCOMPARE(run.ExitCode, 0);
    // With a single photo the last output line is just its id.
    const QString id = run.Out.trimmed().split(u'\n').last().trimmed();
    const QJsonObject photo = Sim.StatePhoto(id);
    QVERIFY2(!photo.isEmpty(), qPrintable(run.Out));
    // The address is built from the stored photo: base, server, then id, original secret, "_o."
    // and the format. An unknown id would give an empty object and a useless address, hence the
    // check before it.
    const QString original = Sim.Base + u'/' + photo[QStringLiteral("server")].toString() + u'/' + id + u'_'
        + photo[QStringLiteral("originalsecret")].toString() + QStringLiteral("_o.")
        + photo[QStringLiteral("originalformat")].toString();
    const QString copy = FHome->filePath(QStringLiteral("uploaded.jpg"));
    WriteFile(copy, Sim.Http.request("GET", original));
    const QJsonObject tags = ReadWithExiftool(copy);
    // The creator is expected in two places, the EXIF artist and the XMP creator.
    QCOMPARE(TagText(tags, "IFD0:Artist"), QStringLiteral("Zofia Wójcik"));
    QCOMPARE(TagText(tags, "XMP-dc:Creator"), QStringLiteral("Zofia Wójcik"));
    QCOMPARE(TagText(tags, "XMP-dc:Rights"), QStringLiteral("© 2026 Zofia Wójcik"));
}

// The first column picks the branch that prepares the scene in the test. "read" has no branch of
// its own and falls to the last else, so a new row needs a new branch before it.
void TestCliFlickr::signInProblemsAreExplained_data()
{
    QTest::addColumn<QString>("users"); // "none", "revoked", "read", "clock" or "key"
    QTest::addColumn<QString>("message");
    QTest::newRow("nobody signed in") << "none" << "no Flickr account has signed in yet";
    QTest::newRow("token revoked") << "revoked" << "Flickr no longer accepts the sign-in of anna.kowalska (it was withdrawn";
    QTest::newRow("read permission") << "read" << "anna.kowalska may only read on Flickr";
    // Signing in again would not help: the clock is what is wrong.
    QTest::newRow("clock off") << "clock" << "Flickr refused the time of the request. Check the computer's clock";
    // The text stops at the opening quote because the path after it changes with the temporary
    // folder; the test checks the rest of the message separately.
    QTest::newRow("key damaged") << "key"
                                 << "the sign-in of anna.kowalska cannot be read. The key file \"";
}

void TestCliFlickr::signInProblemsAreExplained()
{
    QFETCH(QString, users);
    QFETCH(QString, message);
    // Each branch alters the scene left by init. "clock" keeps the stored accounts and makes the
    // token check answer 401, while "key" replaces the key file with the five bytes of "short",
    // which the message later reports as 5 instead of 32.
    if (users == u"none")
        QVERIFY(QFile::remove(DataFolder() + QStringLiteral("users.ini")));
    else if (users == u"revoked")
        SaveAccounts(DataFolder(), AnnaNSID, QStringLiteral("72157600000000099-ffffffffffffffff"), TodayAnnaSecret,
                     QStringLiteral("write"));
    else if (users == u"clock")
        Sim.ArmFault({{"method", "flickr.auth.oauth.checkToken"}, {"kind", "answer"}, {"status", 401},
                      {"body", "oauth_problem=timestamp_refused"}, {"content_type", "text/plain"}});
    else if (users == u"key")
        WriteFile(DataFolder() + QStringLiteral("users.key"), "short");
    else
        SaveAccounts(DataFolder(), AnnaNSID, TodayAnnaReadToken, TodayAnnaReadSecret, QStringLiteral("read"));
    const TRun run = Cli({"upload", Photo(QStringLiteral("p.jpg"), Qt::green)});
    QCOMPARE(run.ExitCode, 1);
    QVERIFY2(run.Err.contains(message), qPrintable(run.Err));
    // One line break means the problem is told in a single line, with no further messages around
    // it.
    QCOMPARE(run.Err.count(u'\n'), 1);
    // The program has to stop before any photo is sent.
    QCOMPARE(Sim.Entries(QStringLiteral("upload")).size(), 0);
    if (users == u"key")
        QVERIFY2(run.Err.contains(QStringLiteral("is damaged: it holds 5 bytes instead of 32. Sign in to Flickr as anna.kowalska in "
                                                "Ombrelle Pro again.")),
                 qPrintable(run.Err));
}

void TestCliFlickr::goesOnAfterAFileThatFails()
{
    const QString missing = FHome->filePath(QStringLiteral("missing.jpg"));
    const QString notAPhoto = FHome->filePath(QStringLiteral("notes.jpg"));
    WriteFile(notAPhoto, "just text");
    const TRun run = Cli({"upload", missing, notAPhoto, Photo(QStringLiteral("good.jpg"), Qt::yellow)});
    // One failed file is enough for exit code 1, even though the last photo is uploaded.
    QCOMPARE(run.ExitCode, 1);
    QVERIFY2(run.Err.contains(QStringLiteral("[1/3] \"%1\" does not exist").arg(missing)), qPrintable(run.Err));
    // Flickr's refusal is final: sent once, and said.
    QVERIFY2(run.Err.contains(QStringLiteral("[2/3] \"%1\" was not uploaded").arg(notAPhoto)), qPrintable(run.Err));
    QVERIFY2(run.Err.contains(QStringLiteral("Filetype was not recognised")), qPrintable(run.Err));
    // The missing file never reaches the server; the text file and the good photo make one request
    // each.
    QCOMPARE(Sim.Entries(QStringLiteral("upload")).size(), 2);
    const QStringList lines = run.Out.trimmed().split(u'\n');
    // Failures go to the error stream, so the output holds only the progress line of the third
    // file and its id. The numbering still counts the failed files, hence [3/3].
    QCOMPARE(lines.size(), 2);
    QVERIFY(lines[0].startsWith(QStringLiteral("[3/3] ")));
    QCOMPARE(Sim.StatePhoto(lines[1])[QStringLiteral("title")].toString(), QStringLiteral("good"));
}

void TestCliFlickr::droppedConnectionIsRetried()
{
    // The fault hits the first attempt only; the second goes through.
    Sim.ArmFault({{"method", "upload"}, {"kind", "drop"}});
    const TRun run = Cli({"upload", "--quiet", "--title", "Dropped once", Photo(QStringLiteral("d.jpg"), Qt::cyan)});
    QCOMPARE(run.ExitCode, 0);
    // Retry messages appear even with --quiet, which shortens the normal output only.
    QVERIFY2(run.Err.contains(QStringLiteral("trying again (attempt 2 of 3)")), qPrintable(run.Err));
    // The dropped attempt is logged as well, so one retry gives two entries.
    QCOMPARE(Sim.Entries(QStringLiteral("upload")).size(), 2);
    // Quiet: the ids alone, and the photo exists once.
    const QString id = run.Out.trimmed();
    QCOMPARE(Sim.StatePhoto(id)[QStringLiteral("title")].toString(), QStringLiteral("Dropped once"));
    // Counts photos by title, each match adding 1. A total of 2 would mean that the retry had made
    // a duplicate.
    int titled = 0;
    for (const QJsonValue &photo : Sim.State()[QStringLiteral("photos")].toArray())
        titled += photo[QStringLiteral("title")].toString() == u"Dropped once";
    QCOMPARE(titled, 1);
}

// The measured case: Flickr answers the upload after the client's
// no-progress limit. Scaled down: the limit is 1 s instead of 40 (libcurl
// trips some seconds later) and Flickr is 12 s late instead of 50; the photo
// is stored when the answer is due.
void TestCliFlickr::slowAnswerMakesOnePhoto()
{
    WriteFile(DataFolder() + QStringLiteral("deployment.ini"),
              Sim.DeploymentIni(ApiKey, Secret) + "StallSeconds=1\nLostAnswerWaits=3,12\n");
    // The photo appears only when the 12 s are over, so the looks at the account must still be
    // going on by then. That is why the settings above replace the short waits written by init.
    Sim.ArmFault({{"method", "upload"}, {"kind", "delay"}, {"ms", 12000}});
    const TRun run = Cli({"upload", "--title", "Slow answer", Photo(QStringLiteral("slow.jpg"), Qt::magenta)});
    QCOMPARE(run.ExitCode, 0);
    // Here a second entry would be wrong, unlike after a dropped connection: the photo is found in
    // the account and not sent again.
    QCOMPARE(Sim.Entries(QStringLiteral("upload")).size(), 1);
    QVERIFY2(run.Err.contains(QStringLiteral("the photo arrived; it was not sent again")), qPrintable(run.Err));
    const QString id = run.Out.trimmed().split(u'\n').last();
    QCOMPARE(Sim.StatePhoto(id)[QStringLiteral("title")].toString(), QStringLiteral("Slow answer"));
    int titled = 0;
    for (const QJsonValue &photo : Sim.State()[QStringLiteral("photos")].toArray())
        titled += photo[QStringLiteral("title")].toString() == u"Slow answer";
    QCOMPARE(titled, 1);
}

// Flickr asks to slow down: the wait is said, kept, and the upload goes on.
void TestCliFlickr::busyFlickrIsWaitedOut()
{
    Sim.ArmFault({{"method", "upload"}, {"kind", "http429"}, {"retry_after", 2}});
    const TRun run = Cli({"upload", "--quiet", Photo(QStringLiteral("b.jpg"), Qt::darkGreen)});
    QCOMPARE(run.ExitCode, 0);
    QVERIFY2(run.Err.contains(QStringLiteral("Flickr asks to slow down: waiting 2 s")),
             qPrintable(run.Err));
    const QList<QJsonObject> uploads = Sim.Entries(QStringLiteral("upload"));
    QCOMPARE(uploads.size(), 2);
    // Both times come from the simulator's log, so the gap is measured where the requests arrive.
    // With retry_after 2 it must be at least 2000 ms.
    const qint64 gap = QDateTime::fromString(uploads[0][QStringLiteral("time")].toString(), Qt::ISODateWithMs)
                           .msecsTo(QDateTime::fromString(uploads[1][QStringLiteral("time")].toString(), Qt::ISODateWithMs));
    QVERIFY2(gap >= 2000, qPrintable(QString::number(gap)));
    QCOMPARE(Sim.StatePhoto(run.Out.trimmed())[QStringLiteral("title")].toString(), QStringLiteral("b"));
}

// Lists the sets of the signed-in account, one per line as id, tab and title. The exact comparison
// also fixes their order and the final line break, and the last check shows that listing uploads
// nothing.
void TestCliFlickr::setsAreListed()
{
    const TRun run = Cli({"sets"});
    QCOMPARE(run.ExitCode, 0);
    QCOMPARE(run.Out, QStringLiteral("72157594100000001\tRynek Główny\n72157594100000002\tWawel\n"
                                     "72157594100000003\tKazimierz nocą\n"));
    QCOMPARE(Sim.Entries(QStringLiteral("upload")).size(), 0);
}

// The class with Q_OBJECT is defined in this source file, so its generated moc code has to be
// included after it, or the program would not link.
OMBRELLE_TEST_MAIN(TestCliFlickr, QCoreApplication)
#include "tst_cliflickr.moc"
