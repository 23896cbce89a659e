#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <thread>

#include "common/simaccounts.h"
#include "common/simprocess.h"
#include "common/testmain.h"
#include "flickr/dflickr.h"
#include "flickr/flickrpacer.h"
#include "flickr/flickrphoto.h"
#include "flickr/flickrsettable.h"
#include "flickr/flickruploadjob.h"
#include "flickr/flickruploadthread.h"

namespace {

// Short pauses: the behaviour under test is the count and order of
// attempts. The store waits outlast the simulator's ticket time below.
const TFlickrRetryPolicy QuickRetries{{30, 60}, {400, 400}, 50, 200, 20000, 600};
constexpr int TicketMs = 150;

// Sends with a fresh state, as for a photo not tried before.
TFlickrSendResult Send(TFlickr &flickr, const TFlickrUploadJob &job)
{
    TFlickrSendState state;
    return SendWithRetries(flickr, job, QuickRetries, state);
}

} // namespace

// Sending photos with retries, duplicates avoided and sets created once,
// against the simulator, proved by its request log and state.
class TestFlickrUpload : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void optionFields_data();
    void optionFields();
    void faultsAreRetriedOrNot_data();
    void faultsAreRetriedOrNot();
    void lostAnswerFindsThePhotoInsteadOfUploadingTwice();
    void replaceIsRetriedWithoutLookingForDuplicates();
    void slowAnswerGivesOnePhoto();
    void failedTicketIsReportedAndNothingStored();
    void tryAgainLooksBeforeSendingAgain();
    void busyFlickrIsWaitedOut();
    void waitCanBeCancelled();
    void unseenWaitsStayShort();
    void pacing_data();
    void pacing();
    void typedSetIsCreatedOnceThenReused();
    void lostSetAnswersAreSettledByLooking();
    void threadReportsResultAndFailure();

private:
    int PhotosTitled(const QString &title);
    QString MakeJpeg(const QString &name, int width, int height);

    TSimProcess Sim;
    QTemporaryDir Files;
    std::unique_ptr<TFlickr> Flickr;
};

void TestFlickrUpload::initTestCase()
{
    QVERIFY(Sim.Start(QStringLiteral("default.json")));
    Flickr = std::make_unique<TFlickr>(ApiKey, Secret, Sim.Hosts);
    QVERIFY(Flickr->CheckToken(WriteToken, QStringLiteral("write"), WriteTokenSecret));
    QVERIFY(Files.isValid());
    Sim.Control("POST", QStringLiteral("/__sim/settings"), QJsonDocument(QJsonObject{{"ticket_ms", TicketMs}}));
}

void TestFlickrUpload::init()
{
    Sim.Reset();
}

int TestFlickrUpload::PhotosTitled(const QString &title)
{
    int count = 0;
    for (const QJsonValue &photo : Sim.State()[QStringLiteral("photos")].toArray())
        count += photo[QStringLiteral("title")].toString() == title;
    return count;
}

QString TestFlickrUpload::MakeJpeg(const QString &name, int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(40, 90, 160));
    const QString path = Files.filePath(name);
    if (!image.save(path, "JPEG"))
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

void TestFlickrUpload::optionFields_data()
{
    QTest::addColumn<bool>("own");
    QTest::addColumn<int>("privacy");
    QTest::addColumn<QStringList>("fields"); // public, friend, family, safety, content, hidden

    QTest::newRow("account defaults") << false << 4 << QStringList{"", "", "", "", "", ""};
    QTest::newRow("anyone") << true << 1 << QStringList{"1", "", "", "2", "3", "2"};
    QTest::newRow("friends") << true << 2 << QStringList{"0", "1", "0", "2", "3", "2"};
    QTest::newRow("family") << true << 3 << QStringList{"0", "0", "1", "2", "3", "2"};
    QTest::newRow("friends and family") << true << 4 << QStringList{"0", "1", "1", "2", "3", "2"};
    QTest::newRow("only you") << true << 5 << QStringList{"0", "0", "0", "2", "3", "2"};
    QTest::newRow("unknown") << true << 0 << QStringList{"0", "", "", "2", "3", "2"};
}

void TestFlickrUpload::optionFields()
{
    QFETCH(bool, own);
    QFETCH(int, privacy);
    QFETCH(QStringList, fields);
    TFlickrUploadJob job;
    job.IsPublic = QStringLiteral("stale");
    job.SetOptions(own, 3, 2, privacy, 2);
    QCOMPARE((QStringList{job.IsPublic, job.IsFriend, job.IsFamily, job.SafetyLevel, job.ContentType, job.Hidden}),
             fields);
}

void TestFlickrUpload::faultsAreRetriedOrNot_data()
{
    QTest::addColumn<QJsonObject>("fault");
    QTest::addColumn<bool>("succeeds");
    QTest::addColumn<int>("uploads");
    QTest::addColumn<int>("looks");

    // The body went out each time: Flickr is looked at twice (the store
    // waits) before the photo is sent again.
    QTest::newRow("dropped once") << QJsonObject{{"method", "upload"}, {"kind", "drop"}} << true << 2 << 2;
    QTest::newRow("500 twice") << QJsonObject{{"method", "upload"}, {"kind", "http500"}, {"times", 2}} << true << 3
                               << 4;
    QTest::newRow("500 three times") << QJsonObject{{"method", "upload"}, {"kind", "http500"}, {"times", 3}}
                                     << false << 3 << 6;
    // A refusal of the request itself comes again whatever the pause.
    QTest::newRow("413 is final")
        << QJsonObject{{"method", "upload"}, {"kind", "answer"}, {"status", 413}, {"times", 3},
                       {"content_type", "text/html"}, {"body", "<html>Request Entity Too Large</html>"}}
        << false << 1 << 0;
    QTest::newRow("Flickr error")
        << QJsonObject{{"method", "upload"}, {"kind", "error"}, {"code", 6}, {"msg", "User exceeded upload limit"}}
        << false << 1 << 0;
}

// A photo that never arrived is sent again once Flickr was seen not to
// have it, and exists once in the end; a clean upload costs no look at all.
void TestFlickrUpload::faultsAreRetriedOrNot()
{
    QFETCH(QJsonObject, fault);
    QFETCH(bool, succeeds);
    QFETCH(int, uploads);
    QFETCH(int, looks);
    const QString title = QStringLiteral("Fault %1").arg(QTest::currentDataTag());
    Sim.ArmFault(fault);
    TFlickrUploadJob job;
    job.FileName = MakeJpeg(QStringLiteral("fault.jpg"), 64, 48);
    job.Title = title;
    const TFlickrSendResult result = Send(*Flickr, job);

    QCOMPARE(bool(result.Photo), succeeds);
    QCOMPARE(result.Error.isEmpty(), succeeds);
    QCOMPARE(result.Attempts, uploads);
    QCOMPARE(Sim.Kinds().count(QStringLiteral("upload")), uploads);
    QCOMPARE(Sim.Kinds().count(QStringLiteral("rest:flickr.photos.getNotInSet")), looks);
    // Confirmed by its ticket, never by a guess.
    QCOMPARE(!Sim.Entries(QStringLiteral("rest"), QStringLiteral("flickr.photos.upload.checkTickets")).isEmpty(),
             succeeds);
    QCOMPARE(PhotosTitled(title), succeeds ? 1 : 0);
    if (!succeeds && fault[QStringLiteral("kind")] == QStringLiteral("error"))
        QVERIFY2(result.Error.contains(QStringLiteral("upload limit")), qPrintable(result.Error));
    if (fault.contains(QStringLiteral("status")))
        QVERIFY2(result.Error.contains(QStringLiteral("HTTP status 413")), qPrintable(result.Error));
}

// The photo arrived but its answer was cut: the retry finds it by title and
// size among the recent uploads and does not send it again. Earlier photos
// with the same title, of another size or of the same, are not taken for it.
void TestFlickrUpload::lostAnswerFindsThePhotoInsteadOfUploadingTwice()
{
    const QString title = QStringLiteral("Lost answer");
    TFlickrUploadJob other;
    other.FileName = MakeJpeg(QStringLiteral("other.jpg"), 40, 30);
    other.Title = title;
    QVERIFY(Send(*Flickr, other).Photo);

    TFlickrUploadJob job;
    job.FileName = MakeJpeg(QStringLiteral("lost.jpg"), 64, 48);
    job.Title = title;
    const TFlickrSendResult earlier = Send(*Flickr, job);
    QVERIFY(earlier.Photo);

    Sim.ArmFault({{"method", "upload"}, {"kind", "malformed"}});
    Sim.ClearLog();
    const TFlickrSendResult result = Send(*Flickr, job);

    QVERIFY(result.Photo);
    QVERIFY(result.Found);
    QVERIFY(result.Photo->Id() != earlier.Photo->Id());
    QCOMPARE(Sim.Kinds(), (QStringList{"upload", "rest:flickr.photos.getNotInSet"}));
    QCOMPARE(PhotosTitled(title), 3);
    const QJsonArray photos = Sim.State()[QStringLiteral("photos")].toArray();
    for (const QJsonValue &photo : photos) {
        if (photo[QStringLiteral("id")].toString() == result.Photo->Id())
            QCOMPARE(photo[QStringLiteral("width")].toInt(), 64);
    }
}

void TestFlickrUpload::replaceIsRetriedWithoutLookingForDuplicates()
{
    Sim.ArmFault({{"method", "replace"}, {"kind", "drop"}});
    TFlickrUploadJob job;
    job.IsReplace = true;
    job.PhotoId = QStringLiteral("5003");
    job.FileName = MakeJpeg(QStringLiteral("replace.jpg"), 50, 50);
    const TFlickrSendResult result = Send(*Flickr, job);
    QVERIFY(result.Photo);
    QCOMPARE(result.Photo->Id(), QStringLiteral("5003"));
    // A replace cannot make a second photo: it is sent again at once, and
    // the new version's secrets are learnt once Flickr has stored it.
    const QStringList kinds = Sim.Kinds();
    QCOMPARE(kinds.count(QStringLiteral("replace")), 2);
    QCOMPARE(kinds.count(QStringLiteral("rest:flickr.photos.getNotInSet")), 0);
    QCOMPARE(kinds.last(), QStringLiteral("rest:flickr.photos.getInfo"));
    QCOMPARE(result.Photo->GetSecret(), Sim.StatePhoto(QStringLiteral("5003"))[QStringLiteral("secret")].toString());
}

// Flickr answers after the no-progress limit of the client: the answer is
// given up, but the photo is not sent again; it is found once stored.
void TestFlickrUpload::slowAnswerGivesOnePhoto()
{
    const QString title = QStringLiteral("Slow answer");
    // libcurl measures the stall over a window of some seconds: a limit of
    // one second trips well before an answer 12 s late, even on a busy
    // machine (the measured 50 s against the 40-second limit, scaled down).
    Flickr->Http().setTimeouts(5, 1);
    Sim.ArmFault({{"method", "upload"}, {"kind", "delay"}, {"ms", 12000}});
    TFlickrUploadJob job;
    job.FileName = MakeJpeg(QStringLiteral("slow.jpg"), 72, 40);
    job.Title = title;
    TFlickrSendState state;
    TFlickrRetryPolicy patient = QuickRetries;
    patient.StoreWaitsMs = {3000, 12000};
    const TFlickrSendResult result = SendWithRetries(*Flickr, job, patient, state);
    Flickr->Http().setTimeouts(20, 40);

    QVERIFY2(result.Photo, qPrintable(result.Error));
    QVERIFY2(result.Found, "the answer came before the stall limit tripped");
    QCOMPARE(Sim.Kinds().count(QStringLiteral("upload")), 1);
    QTest::qWait(2 * TicketMs);
    QCOMPARE(PhotosTitled(title), 1);
    QCOMPARE(Sim.StatePhoto(result.Photo->Id())[QStringLiteral("title")].toString(), title);
}

// Flickr took the file but could not process it: the user is told, nothing
// is stored, and trying again sends the photo anew.
void TestFlickrUpload::failedTicketIsReportedAndNothingStored()
{
    const QString title = QStringLiteral("Failed ticket");
    Sim.ArmFault({{"method", "upload"}, {"kind", "ticketfail"}});
    TFlickrUploadJob job;
    job.FileName = MakeJpeg(QStringLiteral("ticket.jpg"), 50, 30);
    job.Title = title;
    TFlickrSendState state;
    const TFlickrSendResult failed = SendWithRetries(*Flickr, job, QuickRetries, state);
    QVERIFY(!failed.Photo);
    QVERIFY2(failed.Error.contains(QStringLiteral("could not process")), qPrintable(failed.Error));
    QCOMPARE(Sim.Kinds().count(QStringLiteral("upload")), 1);
    QCOMPARE(PhotosTitled(title), 0);

    const TFlickrSendResult again = SendWithRetries(*Flickr, job, QuickRetries, state);
    QVERIFY(again.Photo);
    QCOMPARE(Sim.Kinds().count(QStringLiteral("upload")), 2);
    QCOMPARE(PhotosTitled(title), 1);
}

// The photo is stored but its answer is cut, and Flickr cannot be asked
// (HTTP 500 to both looks): nothing is sent again and the user is told.
// "Try again" looks first and finds the photo: still one copy.
void TestFlickrUpload::tryAgainLooksBeforeSendingAgain()
{
    const QString title = QStringLiteral("Cut answer");
    Sim.ArmFault({{"method", "upload"}, {"kind", "cut"}});
    Sim.ArmFault({{"method", "flickr.photos.getNotInSet"}, {"kind", "http500"}, {"times", 2}});
    TFlickrUploadJob job;
    job.FileName = MakeJpeg(QStringLiteral("cut.jpg"), 66, 44);
    job.Title = title;
    TFlickrSendState state;
    const TFlickrSendResult first = SendWithRetries(*Flickr, job, QuickRetries, state);
    QVERIFY(!first.Photo);
    QVERIFY2(first.Error.contains(QStringLiteral("not sent again")), qPrintable(first.Error));
    QVERIFY(state.MayHaveArrived);

    const TFlickrSendResult again = SendWithRetries(*Flickr, job, QuickRetries, state);
    QVERIFY(again.Photo);
    QVERIFY(again.Found);
    QCOMPARE(Sim.Kinds().count(QStringLiteral("upload")), 1);
    QCOMPARE(PhotosTitled(title), 1);
}

// A storm of 429s, with and without Retry-After, and a 503 on a listing:
// each call waits as long as told (the simulator's log shows the gaps), is
// sent again, and the photo exists once.
void TestFlickrUpload::busyFlickrIsWaitedOut()
{
    const QString title = QStringLiteral("Busy");
    Sim.ArmFault({{"method", "upload"}, {"kind", "http429"}, {"retry_after", 1}, {"times", 2}});
    Sim.ArmFault({{"method", "flickr.photos.upload.checkTickets"}, {"kind", "http429"}});
    int firstShown = -1;
    int ended = 0;
    Flickr->OnWait = [&](int seconds, const QString &) {
        if (firstShown < 0)
            firstShown = seconds;
        ended += seconds == 0;
    };
    TFlickrUploadJob job;
    job.FileName = MakeJpeg(QStringLiteral("busy.jpg"), 20, 60);
    job.Title = title;
    const TFlickrSendResult result = Send(*Flickr, job);
    Flickr->OnWait = nullptr;
    QVERIFY2(result.Photo, qPrintable(result.Error));
    QCOMPARE(PhotosTitled(title), 1);

    const QList<QJsonObject> uploads = Sim.Entries(QStringLiteral("upload"));
    QCOMPARE(uploads.size(), 3);
    for (int i = 1; i < uploads.size(); ++i) {
        const QDateTime before = QDateTime::fromString(uploads.at(i - 1)[QStringLiteral("time")].toString(), Qt::ISODateWithMs);
        const QDateTime after = QDateTime::fromString(uploads.at(i)[QStringLiteral("time")].toString(), Qt::ISODateWithMs);
        QVERIFY2(before.msecsTo(after) >= 1000, qPrintable(QString::number(before.msecsTo(after))));
    }
    // Without Retry-After the client backs off on its own, at least 1.5 s.
    const QList<QJsonObject> polls = Sim.Entries(QStringLiteral("rest"), QStringLiteral("flickr.photos.upload.checkTickets"));
    QVERIFY(polls.size() >= 2);
    QCOMPARE(polls.first()[QStringLiteral("status")].toInt(), 429);
    const qint64 gap = QDateTime::fromString(polls.at(0)[QStringLiteral("time")].toString(), Qt::ISODateWithMs)
                           .msecsTo(QDateTime::fromString(polls.at(1)[QStringLiteral("time")].toString(), Qt::ISODateWithMs));
    QVERIFY2(gap >= 1500, qPrintable(QString::number(gap)));
    // Each wait was reported with the seconds left, and its end.
    QCOMPARE(firstShown, 1);
    QCOMPARE(ended, 3);
}

// A long Retry-After is not sat out when the user cancels.
void TestFlickrUpload::waitCanBeCancelled()
{
    Sim.ArmFault({{"method", "flickr.photos.getSizes"}, {"kind", "http429"}, {"retry_after", 60}});
    QElapsedTimer clock;
    clock.start();
    // The Cancel of a window, on another thread than the waiting call.
    std::jthread cancel([this] {
        QThread::msleep(300);
        Flickr->CancelWaits();
    });
    // Someone shows the wait, so it is not cut short for being unseen.
    Flickr->OnWait = [](int, const QString &) {};
    TFlickrPhoto photo(Flickr.get(), QStringLiteral("5001"));
    QString error;
    try {
        photo.GetSizes();
    } catch (const NetError &failure) {
        error = failure.message();
    }
    Flickr->OnWait = nullptr;
    Flickr->AllowWaits();
    QVERIFY2(error.contains(QStringLiteral("cancelled")), qPrintable(error));
    QVERIFY(clock.elapsed() < 5000);
    QCOMPARE(Sim.Kinds().count(QStringLiteral("rest:flickr.photos.getSizes")), 1);
}

// Nobody shows the wait (no receiver): a short one is kept, a long one is
// not sat out; the refusal is passed on.
void TestFlickrUpload::unseenWaitsStayShort()
{
    Sim.ArmFault({{"method", "flickr.photos.getSizes"}, {"kind", "http429"}, {"retry_after", 1}});
    TFlickrPhoto shortWait(Flickr.get(), QStringLiteral("5001"));
    QVERIFY(shortWait.GetSizes());
    QCOMPARE(Sim.Kinds().count(QStringLiteral("rest:flickr.photos.getSizes")), 2);

    Sim.ArmFault({{"method", "flickr.photos.getSizes"}, {"kind", "http429"}, {"retry_after", 600}});
    QElapsedTimer clock;
    clock.start();
    TFlickrPhoto longWait(Flickr.get(), QStringLiteral("5001"));
    try {
        longWait.GetSizes();
        QFAIL("a refusal asking for ten minutes was waited out");
    } catch (const NetError &error) {
        QCOMPARE(error.status(), 429);
    }
    QVERIFY(clock.elapsed() < 5000);
    QCOMPARE(Sim.Kinds().count(QStringLiteral("rest:flickr.photos.getSizes")), 3);
}

void TestFlickrUpload::pacing_data()
{
    QTest::addColumn<int>("perWindow");
    QTest::addColumn<QList<qint64>>("calls");
    QTest::addColumn<qint64>("now");
    QTest::addColumn<qint64>("wait");

    QTest::newRow("under the budget") << 3 << QList<qint64>{0, 10} << qint64(20) << qint64(0);
    QTest::newRow("budget spent") << 3 << QList<qint64>{0, 10, 20} << qint64(30) << qint64(970);
    QTest::newRow("oldest left the window") << 3 << QList<qint64>{0, 10, 20} << qint64(1000) << qint64(0);
    QTest::newRow("no limit") << 0 << QList<qint64>{0, 1, 2, 3} << qint64(4) << qint64(0);
}

// Within a window of a second standing in for the hour: a call waits until
// the oldest counted call leaves it.
void TestFlickrUpload::pacing()
{
    QFETCH(int, perWindow);
    QFETCH(QList<qint64>, calls);
    QFETCH(qint64, now);
    QFETCH(qint64, wait);
    TFlickrPacer pacer(perWindow, 1000);
    for (const qint64 at : calls)
        pacer.Count(at);
    QCOMPARE(pacer.WaitBefore(now), wait);
    // Retry-After is honoured as given; without it the pause doubles up to its cap.
    QCOMPARE(TFlickrPacer::BusyWaitMs(7, 3), qint64(7000));
    const qint64 first = TFlickrPacer::BusyWaitMs(-1, 0);
    QVERIFY(first >= 1500 && first <= 2000);
    const qint64 late = TFlickrPacer::BusyWaitMs(-1, 12);
    QVERIFY(late >= 90000 && late <= 120000);
}

// Three photos for the typed set "Holidays" and one for an existing set:
// the first creates it with itself as primary, the others are added to it.
void TestFlickrUpload::typedSetIsCreatedOnceThenReused()
{
    TFlickrSetTable table;
    table.Load(*Flickr);
    QVERIFY(table.Find(QStringLiteral("Tatry 2008")));
    table.AddTyped(QStringLiteral("Holidays"));
    QStringList ids;
    QStringList failures;
    int steps = 0;
    for (int i = 0; i < 3; ++i) {
        TFlickrUploadJob job;
        job.FileName = MakeJpeg(QStringLiteral("h%1.jpg").arg(i), 30 + i, 20);
        const TFlickrSendResult sent = Send(*Flickr, job);
        QVERIFY(sent.Photo);
        ids << sent.Photo->Id();
        table.AddPhoto(*Flickr, ids.last(), {QStringLiteral("Holidays"), QStringLiteral("Tatry 2008")},
                       [&failures](const QString &title, const QString &) { failures << title; },
                       [&steps] { ++steps; });
    }
    QVERIFY(failures.isEmpty());
    QCOMPARE(steps, 6);
    QCOMPARE(Sim.Kinds().count(QStringLiteral("rest:flickr.photosets.create")), 1);
    QCOMPARE(Sim.Kinds().count(QStringLiteral("rest:flickr.photosets.addPhoto")), 5);
    const QJsonArray sets = Sim.State()[QStringLiteral("sets")].toArray();
    QJsonObject holidays;
    for (const QJsonValue &set : sets) {
        if (set[QStringLiteral("title")].toString() == QStringLiteral("Holidays"))
            holidays = set.toObject();
    }
    QCOMPARE(holidays[QStringLiteral("primary")].toString(), ids.first());
    QCOMPARE(holidays[QStringLiteral("photos")].toArray().size(), 3);
    QCOMPARE(table.Find(QStringLiteral("Holidays"))->Id, holidays[QStringLiteral("id")].toString());

    // A failing addition is reported and the next set still follows.
    Sim.ArmFault({{"method", "flickr.photosets.addPhoto"}, {"kind", "error"}, {"code", 1}, {"msg", "Photoset not found"}});
    table.AddPhoto(*Flickr, ids.first(), {QStringLiteral("Tatry 2008"), QStringLiteral("Токио")},
                   [&failures](const QString &title, const QString &) { failures << title; });
    QCOMPARE(failures, QStringList{QStringLiteral("Tatry 2008")});
}

// A cut answer to create or to addPhoto: the client looks at what Flickr
// holds, so there is one set of the title, the photo is in it once, and no
// failure is reported.
void TestFlickrUpload::lostSetAnswersAreSettledByLooking()
{
    TFlickrUploadJob job;
    job.FileName = MakeJpeg(QStringLiteral("s.jpg"), 33, 21);
    const QString first = Send(*Flickr, job).Photo->Id();
    const QString second = Send(*Flickr, job).Photo->Id();
    TFlickrSetTable table;
    table.Load(*Flickr);
    QStringList failures;
    const auto failed = [&failures](const QString &title, const QString &error) { failures << title + u':' + error; };
    Sim.ArmFault({{"method", "flickr.photosets.create"}, {"kind", "cut"}});
    table.AddPhoto(*Flickr, first, {QStringLiteral("Cut set")}, failed);
    Sim.ArmFault({{"method", "flickr.photosets.addPhoto"}, {"kind", "cut"}});
    table.AddPhoto(*Flickr, second, {QStringLiteral("Cut set")}, failed);

    QVERIFY2(failures.isEmpty(), qPrintable(failures.join(u'\n')));
    QJsonArray cutSets;
    for (const QJsonValue &set : Sim.State()[QStringLiteral("sets")].toArray())
        if (set[QStringLiteral("title")].toString() == QStringLiteral("Cut set"))
            cutSets.append(set);
    QCOMPARE(cutSets.size(), 1);
    QCOMPARE(cutSets.at(0)[QStringLiteral("photos")].toArray(), (QJsonArray{first, second}));
    QCOMPARE(table.Find(QStringLiteral("Cut set"))->Id, cutSets.at(0)[QStringLiteral("id")].toString());
    QCOMPARE(Sim.Kinds().count(QStringLiteral("rest:flickr.photosets.create")), 1);
    QCOMPARE(Sim.Kinds().count(QStringLiteral("rest:flickr.photosets.addPhoto")), 1);
}

void TestFlickrUpload::threadReportsResultAndFailure()
{
    TFlickrUploadJob job;
    job.FileName = MakeJpeg(QStringLiteral("thread.jpg"), 20, 20);
    job.Title = QStringLiteral("From a thread");
    TFlickrUploadThread good(Flickr.get(), job, QuickRetries);
    good.start();
    QVERIFY(good.wait(20000));
    QCOMPARE(good.ReturnValue(), 0);
    const std::unique_ptr<TFlickrPhoto> photo = good.TakePhoto();
    QVERIFY(photo && !photo->Id().isEmpty());

    job.FileName = Files.filePath(QStringLiteral("missing.jpg"));
    TFlickrUploadThread bad(Flickr.get(), job, QuickRetries);
    bad.start();
    QVERIFY(bad.wait(20000));
    QCOMPARE(bad.ReturnValue(), 1);
    QVERIFY(!bad.TakePhoto());
    QVERIFY(bad.Error().contains(QStringLiteral("missing.jpg")));
}

OMBRELLE_TEST_MAIN(TestFlickrUpload, QCoreApplication)
#include "tst_flickrupload.moc"
