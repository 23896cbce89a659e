#include <QCoreApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include "common/simaccounts.h"
#include "common/simprocess.h"
#include "common/testmain.h"
#include "flickr/dflickr.h"
#include "flickr/flickrphoto.h"
#include "flickr/flickrsettable.h"
#include "flickr/flickruploadjob.h"
#include "flickr/flickruploadthread.h"

namespace {

// Short pauses: the behaviour under test is the count and order of attempts.
const TFlickrRetryPolicy QuickRetries{{30, 60}, 600};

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
    void typedSetIsCreatedOnceThenReused();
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
    QVERIFY(Flickr->CheckToken(WriteToken, QStringLiteral("write")));
    QVERIFY(Files.isValid());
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

    QTest::newRow("dropped once") << QJsonObject{{"method", "upload"}, {"kind", "drop"}} << true << 2;
    QTest::newRow("500 twice") << QJsonObject{{"method", "upload"}, {"kind", "http500"}, {"times", 2}} << true << 3;
    QTest::newRow("500 three times") << QJsonObject{{"method", "upload"}, {"kind", "http500"}, {"times", 3}}
                                     << false << 3;
    // A refusal of the request itself comes again whatever the pause.
    QTest::newRow("413 is final")
        << QJsonObject{{"method", "upload"}, {"kind", "answer"}, {"status", 413}, {"times", 3},
                       {"content_type", "text/html"}, {"body", "<html>Request Entity Too Large</html>"}}
        << false << 1;
    QTest::newRow("Flickr error")
        << QJsonObject{{"method", "upload"}, {"kind", "error"}, {"code", 6}, {"msg", "User exceeded upload limit"}}
        << false << 1;
}

// Each retry first looks for the photo; a photo that never arrived is sent
// again, and exists once in the end.
void TestFlickrUpload::faultsAreRetriedOrNot()
{
    QFETCH(QJsonObject, fault);
    QFETCH(bool, succeeds);
    QFETCH(int, uploads);
    const QString title = QStringLiteral("Fault %1").arg(QTest::currentDataTag());
    Sim.ArmFault(fault);
    TFlickrUploadJob job;
    job.FileName = MakeJpeg(QStringLiteral("fault.jpg"), 64, 48);
    job.Title = title;
    const TFlickrSendResult result = SendWithRetries(*Flickr, job, QuickRetries);

    QCOMPARE(bool(result.Photo), succeeds);
    QCOMPARE(result.Error.isEmpty(), succeeds);
    QCOMPARE(result.Attempts, uploads);
    QCOMPARE(Sim.Kinds().count(QStringLiteral("upload")), uploads);
    // One look before the first attempt, one before each retry.
    QCOMPARE(Sim.Kinds().count(QStringLiteral("rest:flickr.photos.getNotInSet")), uploads);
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
    QVERIFY(SendWithRetries(*Flickr, other, QuickRetries).Photo);

    TFlickrUploadJob job;
    job.FileName = MakeJpeg(QStringLiteral("lost.jpg"), 64, 48);
    job.Title = title;
    const TFlickrSendResult earlier = SendWithRetries(*Flickr, job, QuickRetries);
    QVERIFY(earlier.Photo);

    Sim.ArmFault({{"method", "upload"}, {"kind", "malformed"}});
    Sim.ClearLog();
    const TFlickrSendResult result = SendWithRetries(*Flickr, job, QuickRetries);

    QVERIFY(result.Photo);
    QVERIFY(result.Found);
    QVERIFY(result.Photo->Id() != earlier.Photo->Id());
    QCOMPARE(Sim.Kinds(), (QStringList{"rest:flickr.photos.getNotInSet", "upload", "rest:flickr.photos.getNotInSet"}));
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
    const TFlickrSendResult result = SendWithRetries(*Flickr, job, QuickRetries);
    QVERIFY(result.Photo);
    QCOMPARE(result.Photo->Id(), QStringLiteral("5003"));
    QCOMPARE(Sim.Kinds(), (QStringList{"replace", "replace"}));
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
        const TFlickrSendResult sent = SendWithRetries(*Flickr, job, QuickRetries);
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
