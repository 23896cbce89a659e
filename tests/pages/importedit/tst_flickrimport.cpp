/*
 * Tests TFlickrBrowser without the page: listing into a TBatch, choosing a photo size, importing a
 * photo, and downloading thumbnails on TSaveURLThread threads. Every test gets its own TFlickr,
 * batch folder and browser, while one simulator serves the whole run and has its faults and log
 * cleared in between. The import and thumbnail tests list first, because ImportPhoto and
 * StartThumbnailDownload work on the entries LoadListingPage adds to the batch. Results are read
 * from return values, entry fields, files in the batch folder and the simulator's log.
 */
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <vector>

#include "batch/batch.h"
#include "common/privateruntime.h"
#include "common/simaccounts.h"
#include "common/simprocess.h"
#include "common/testmain.h"
#include "flickr/dflickr.h"
#include "flickr/flickritems.h"
#include "pages/importedit/flickrbrowser.h"
#include "pages/importedit/saveurlthread.h"

namespace {

// Sets of tests/data/flickr/import-listing.json.
const QString MountainsSet = QStringLiteral("72157594000000021");

} // namespace

class TestFlickrImport : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void topLevelPages();
    void setPages();
    void failedListing();
    void widestPhotoSize_data();
    void widestPhotoSize();
    void importsPhotoWithMetadata();
    void importsPngOnlyPhoto();
    void skipsVideo();
    void failedDownloadLeavesNoFile_data();
    void failedDownloadLeavesNoFile();
    void cancelLeavesNoFile();
    void thumbnailDownloadsShareFiveSlots();
    void lateThumbnailsAreIgnored();
    void threadOutlivesItsHandOver();

private:
    int StaticRequests();
    TBatchItem *ListedPhoto(const QString &flickrId);

    TPrivateRuntime Runtime;
    TSimProcess Sim;
    QTemporaryDir Files;
    // Each test's folder is created inside Files, and replacing this object removes the folder of
    // the test before with everything in it.
    std::unique_ptr<QTemporaryDir> BatchBase;
    std::unique_ptr<TFlickr> Flickr;
    std::unique_ptr<TBatch> Batch;
    // Built on bare pointers to Batch and Flickr. Members are destroyed in reverse order, so being
    // declared last it goes before both of them.
    std::unique_ptr<TFlickrBrowser> Browser;
};

void TestFlickrImport::initTestCase()
{
    QVERIFY(Runtime.IsValid());
    QVERIFY(Sim.Start(QStringLiteral("import-listing.json")));
    QVERIFY(Files.isValid());
}

void TestFlickrImport::init()
{
    // A fault armed with no limit, or one that was not used up, would otherwise hit the next test.
    Sim.ClearFaults();
    Flickr = std::make_unique<TFlickr>(ApiKey, Secret, Sim.Hosts);
    QVERIFY(Flickr->CheckToken(WriteToken, QStringLiteral("write"), WriteTokenSecret));
    // A base of its own per test: batch names are only as fine as seconds.
    BatchBase = std::make_unique<QTemporaryDir>(Files.filePath(QStringLiteral("batches-XXXXXX")));
    Batch = std::make_unique<TBatch>();
    // NewBatch returns an empty string when it fails, and no test could save a file then.
    QVERIFY(!Batch->NewBatch(BatchBase->path()).isEmpty());
    Browser = std::make_unique<TFlickrBrowser>(Batch.get(), Flickr.get());
    // Comes last, so that requests made during the setup do not appear in what a test counts.
    Sim.ClearLog();
}

// Counts the requests for image files, which the simulator logs apart from the API calls.
int TestFlickrImport::StaticRequests()
{
    return Sim.Entries(QStringLiteral("static")).size();
}

// Lists every top-level page and returns the photo entry with that Flickr id.
TBatchItem *TestFlickrImport::ListedPhoto(const QString &flickrId)
{
    // The three pages together give 3 sets and 45 photos.
    for (int page = 0; page < 3; ++page)
        Browser->LoadListingPage(QString(), page);
    // The entry stays owned by the batch. Sets are passed over even if the id should match, and an
    // unknown id gives null, which callers check before going on.
    for (TBatchItem *item : std::as_const(Batch->Items))
        if (!item->FlickrInfo.IsSet && item->FlickrInfo.FlickrId == flickrId)
            return item;
    return nullptr;
}

void TestFlickrImport::topLevelPages()
{
    // An empty set id asks for the top level. The result is the position in Batch->Items of the
    // page's first photo: the three sets take 0 to 2, so it is 3, and 20 photos later it is 23 for
    // the next page.
    QCOMPARE(Browser->LoadListingPage(QString(), 0), 3);
    QCOMPARE(Batch->Items.size(), 23);
    const QStringList titles{QStringLiteral("Góry"), QStringLiteral("Морe"), QStringLiteral("Noc")};
    for (int i = 0; i < 3; ++i) {
        const TBatchFlickrInfo &set = Batch->Items[i]->FlickrInfo;
        QVERIFY(set.IsSet);
        QCOMPARE(set.Title, titles[i]);
        QCOMPARE(set.Page, 0);
        QVERIFY(set.ThumbURL.startsWith(Sim.Base));
        // A set's thumbnail is saved under the id of its primary photo, the same naming that
        // photos use.
        QCOMPARE(QFileInfo(Batch->Items[i]->CurFile).fileName(), set.PrimaryPhotoId + QStringLiteral(".jpg"));
    }
    const TBatchItem *first = Batch->Items[3];
    QCOMPARE(first->FlickrInfo.FlickrId, QStringLiteral("7001"));
    QCOMPARE(first->CurFile, Batch->Path + QStringLiteral("7001.jpg"));
    // 45 photos at 20 a page round up to 3 pages.
    QCOMPARE(first->FlickrInfo.Pages, 3);
    QVERIFY(first->FlickrInfo.SetId.isEmpty() && first->FlickrInfo.Sets.isEmpty());
    QCOMPARE(Batch->FlickrUserId, AnnaNSID);

    // Later pages bring photos only: 20, then the last 5.
    QCOMPARE(Browser->LoadListingPage(QString(), 1), 23);
    QCOMPARE(Browser->LoadListingPage(QString(), 2), 43);
    QCOMPARE(Batch->Items.size(), 48);
    QCOMPARE(Batch->Items.last()->FlickrInfo.FlickrId, QStringLiteral("7045"));
    QCOMPARE(Batch->Items.last()->FlickrInfo.Page, 2);
    // Finds the first entry of a loaded page, 3 + 20 = 23 for page 1. A page that is not in the
    // batch gives -1.
    QCOMPARE(Batch->FindListingItem(1, QString()), 23);
    QCOMPARE(Batch->FindListingItem(3, QString()), -1);
}

// Listing a set brings its photos and no set entries, so the batch holds exactly three items. Each
// photo carries the id and title of its set, which the photos of the top level leave empty.
void TestFlickrImport::setPages()
{
    QCOMPARE(Browser->LoadListingPage(MountainsSet, 0), -1);
    QCOMPARE(Batch->Items.size(), 3);
    for (const TBatchItem *item : std::as_const(Batch->Items)) {
        QCOMPARE(item->FlickrInfo.SetId, MountainsSet);
        QCOMPARE(item->FlickrInfo.SetTitle, QStringLiteral("Góry"));
        // Sets holds titles each ended by a carriage return and a line feed, even when there is
        // only one.
        QCOMPARE(item->FlickrInfo.Sets, QStringLiteral("Góry\r\n"));
        QCOMPARE(item->FlickrInfo.Pages, 1);
    }
    QCOMPARE(Batch->FindListingItem(0, MountainsSet), 0);
}

void TestFlickrImport::failedListing()
{
    Sim.ArmFault({{QStringLiteral("method"), QStringLiteral("flickr.photos.getNotInSet")},
                  {QStringLiteral("kind"), QStringLiteral("drop")}});
    // The two kinds of failure reach the caller as different exceptions: a lost connection as
    // NetError, an error answer from Flickr as EFlickrError.
    QVERIFY_THROWS_EXCEPTION(NetError, Browser->LoadListingPage(QString(), 1));
    Sim.ArmFault({{QStringLiteral("method"), QStringLiteral("flickr.photos.getNotInSet")},
                  {QStringLiteral("kind"), QStringLiteral("error")},
                  {QStringLiteral("code"), 105},
                  {QStringLiteral("msg"), QStringLiteral("Service currently unavailable")}});
    QVERIFY_THROWS_EXCEPTION(EFlickrError, Browser->LoadListingPage(QString(), 1));
}

// Each row gives the size elements of one answer, the URL that must be chosen and whether the
// photo counts as a video. An empty URL means that no size qualifies.
void TestFlickrImport::widestPhotoSize_data()
{
    QTest::addColumn<QString>("sizes");
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("video");

    // Label and height are the same in every element, so only width, source and media can make a
    // difference.
    const auto size = [](const QString &width, const QString &source, const QString &media = QStringLiteral("photo")) {
        return QStringLiteral("<size label=\"x\" width=\"%1\" height=\"10\" source=\"%2\" media=\"%3\" />")
            .arg(width, source, media);
    };
    const QString a = QStringLiteral("https://live.static.example/1/a.jpg");
    const QString b = QStringLiteral("https://live.static.example/1/b.png");
    QTest::newRow("widest wins") << size("75", a) + size("1024", b) + size("500", a) << b << false;
    // A later size has to be wider, not just as wide, to replace the one found before.
    QTest::newRow("first of equal widths") << size("800", a) + size("800", b) << a << false;
    // A width of 0 and an empty one both fail to qualify, even with an accepted host.
    QTest::newRow("no width above zero") << size("0", a) + size("", b) << QString() << false;
    // The {farm} part of the configured host stands for a number, so farm3 is accepted and farmx,
    // further down, is not.
    QTest::newRow("farm host") << size("640", QStringLiteral("https://farm3.static.example/1/c.jpg"))
                               << QStringLiteral("https://farm3.static.example/1/c.jpg") << false;
    // The host is checked before widths are compared: 2048 from a host that is not configured
    // loses to 100 from one that is.
    QTest::newRow("foreign host never wins")
        << size("2048", QStringLiteral("https://evil.example/x.jpg")) + size("100", a) << a << false;
    // The address begins with the configured host but goes on after it, so comparing the beginning
    // alone would accept it.
    QTest::newRow("look-alike host") << size("2048", QStringLiteral("https://live.static.example.evil.example/x.jpg"))
                                     << QString() << false;
    QTest::newRow("file scheme") << size("2048", QStringLiteral("file:///etc/passwd")) << QString() << false;
    QTest::newRow("farm without number") << size("640", QStringLiteral("https://farmx.static.example/1/c.jpg"))
                                         << QString() << false;
    // The first size has an accepted host and a width of 640, yet no URL may come back, because
    // media says video.
    QTest::newRow("video") << size("640", a, QStringLiteral("video"))
                                  + size("", QStringLiteral("https://www.example/player/"), QStringLiteral("video"))
                           << QString() << true;
}

void TestFlickrImport::widestPhotoSize()
{
    QFETCH(QString, sizes);
    QFETCH(QString, url);
    QFETCH(bool, video);

    TFlickrHosts hosts;
    hosts.StaticImages = QStringLiteral("https://live.static.example");
    hosts.BuddyIconFarm = QStringLiteral("https://farm{farm}.static.example");
    // The list is filled from text and not by a request, so this test needs nothing from the
    // simulator's answers.
    TFlickrSizeList list(nullptr);
    TFlickrError error;
    list.GenerateFromXML(QStringLiteral("<rsp stat=\"ok\"><sizes>") + sizes + QStringLiteral("</sizes></rsp>"), error);
    const TDownloadSource source = TFlickrBrowser::WidestPhotoSize(list, hosts);
    QCOMPARE(source.URL, url);
    QCOMPARE(source.IsVideo, video);
}

// The full photo is a JPEG like the thumbnail, so it takes over the same file name: CurFile keeps
// its value and OrigFile now names that file too.
void TestFlickrImport::importsPhotoWithMetadata()
{
    TBatchItem *item = ListedPhoto(QStringLiteral("7002"));
    QVERIFY(item);
    const QString thumbnail = item->CurFile;
    std::atomic_bool cancel = false;
    QString message;
    int reports = 0;
    QCOMPARE(Browser->ImportPhoto(*item, cancel, [&](int, int) { ++reports; }, message), TPhotoImport::Imported);
    QVERIFY(message.isEmpty());
    QVERIFY(reports > 0);
    QCOMPARE(item->CurFile, thumbnail);
    QCOMPARE(item->OrigFile, Batch->Path + QStringLiteral("7002.jpg"));
    QCOMPARE(QImage(item->CurFile).size(), QSize(1200, 800));
    QCOMPARE(item->FlickrInfo.Description, QStringLiteral("Old town at dusk"));
    QCOMPARE(item->FlickrInfo.Tags, QStringLiteral("street old town "));
    // The .part file must not stay behind once the photo is complete.
    QVERIFY(!QFileInfo::exists(item->CurFile + QStringLiteral(".part")));
}

// Here the full photo has another file type than the thumbnail. CurFile moves from 7045.jpg to
// 7045.png, and the old thumbnail has to be deleted or it would be left in the folder with no
// entry pointing to it.
void TestFlickrImport::importsPngOnlyPhoto()
{
    TBatchItem *item = ListedPhoto(QStringLiteral("7045"));
    QVERIFY(item);
    const QString thumbnail = item->CurFile;
    // Flickr offers this photo in one size only, so its cached thumbnail
    // comes from elsewhere; any picture stands in for it.
    QVERIFY(QImage(8, 8, QImage::Format_RGB32).save(thumbnail, "JPEG"));
    std::atomic_bool cancel = false;
    QString message;
    // The progress callback may be empty, as it is here.
    QCOMPARE(Browser->ImportPhoto(*item, cancel, {}, message), TPhotoImport::Imported);
    QCOMPARE(item->CurFile, Batch->Path + QStringLiteral("7045.png"));
    QCOMPARE(item->OrigFile, item->CurFile);
    QCOMPARE(QImage(item->CurFile).size(), QSize(400, 300));
    QVERIFY(!QFileInfo::exists(thumbnail));
    QCOMPARE(item->FlickrInfo.Tags, QStringLiteral("map "));
}

void TestFlickrImport::skipsVideo()
{
    TBatchItem *item = ListedPhoto(QStringLiteral("7044"));
    QVERIFY(item);
    const QString before = item->CurFile;
    // Cleared after the listing, so the count of image requests below belongs to ImportPhoto
    // alone.
    Sim.ClearLog();
    std::atomic_bool cancel = false;
    QString message;
    // A video is a result of its own and not a failure. The entry stays unchanged and no image is
    // requested.
    QCOMPARE(Browser->ImportPhoto(*item, cancel, {}, message), TPhotoImport::Video);
    QCOMPARE(item->CurFile, before);
    QVERIFY(item->OrigFile.isEmpty());
    QCOMPARE(StaticRequests(), 0);
}

// Three points at which a download can fail: the connection is lost, the data stops halfway, or
// the server answers with an error.
void TestFlickrImport::failedDownloadLeavesNoFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("connection dropped") << QStringLiteral("drop");
    QTest::newRow("cut in the middle") << QStringLiteral("malformed");
    QTest::newRow("server error") << QStringLiteral("http500");
}

void TestFlickrImport::failedDownloadLeavesNoFile()
{
    QFETCH(QString, kind);
    TBatchItem *item = ListedPhoto(QStringLiteral("7003"));
    QVERIFY(item);
    const QString before = item->CurFile;
    Sim.ArmFault({{QStringLiteral("method"), QStringLiteral("static")}, {QStringLiteral("kind"), kind}});
    std::atomic_bool cancel = false;
    QString message;
    QCOMPARE(Browser->ImportPhoto(*item, cancel, {}, message), TPhotoImport::Failed);
    // The message names the photo by its title, so the user can tell which one failed.
    QVERIFY2(message.contains(QStringLiteral("Ulica 3")), qPrintable(message));
    QCOMPARE(item->CurFile, before);
    QVERIFY(item->OrigFile.isEmpty());
    // The description is filled in only when the photo itself arrives, so a failed entry stays as
    // the listing left it.
    QVERIFY(item->FlickrInfo.Description.isEmpty());
    // The listing alone saves no thumbnails, so the folder was empty before the import. Any name
    // found here, a partial file included, comes from the failed download.
    QCOMPARE(QDir(Batch->Path).entryList(QDir::Files), QStringList());
}

void TestFlickrImport::cancelLeavesNoFile()
{
    TBatchItem *item = ListedPhoto(QStringLiteral("7004"));
    QVERIFY(item);
    Sim.ArmFault({{QStringLiteral("method"), QStringLiteral("static")},
                  {QStringLiteral("kind"), QStringLiteral("delay")},
                  {QStringLiteral("ms"), 300}});
    std::atomic_bool cancel = false;
    QString message;
    // The first progress report sets the flag, so the cancel falls inside the running download and
    // not before it.
    QCOMPARE(Browser->ImportPhoto(*item, cancel, [&](int, int) { cancel = true; }, message), TPhotoImport::Cancelled);
    QVERIFY(item->OrigFile.isEmpty());
    QCOMPARE(QDir(Batch->Path).entryList(QDir::Files), QStringList());
}

// Starts 23 downloads at once, for 3 sets and 20 photos. The delay of 250 ms makes them overlap,
// so the simulator can record how many it was serving at the same time.
void TestFlickrImport::thumbnailDownloadsShareFiveSlots()
{
    Browser->LoadListingPage(QString(), 0);
    Sim.ArmFault({{QStringLiteral("method"), QStringLiteral("static")},
                  {QStringLiteral("kind"), QStringLiteral("delay")},
                  {QStringLiteral("ms"), 250},
                  {QStringLiteral("times"), -1}});
    Sim.Control("DELETE", QStringLiteral("/__sim/stats"));
    std::vector<std::unique_ptr<TSaveURLThread>> threads;
    for (const TBatchItem *item : std::as_const(Batch->Items))
        threads.push_back(std::make_unique<TSaveURLThread>(item->ID, item->FlickrInfo.ThumbURL, item->CurFile, 7));
    for (auto &thread : threads)
        thread->start();
    for (auto &thread : threads)
        QVERIFY(thread->wait(30000));
    for (auto &thread : threads) {
        // A return value of 1 stands for a saved file, and loading the image confirms that it is
        // whole.
        QCOMPARE(thread->ReturnValue(), 1);
        QVERIFY2(!QImage(thread->TargetFile).isNull(), qPrintable(thread->TargetFile));
    }
    const QJsonObject stats = Sim.Control("GET", QStringLiteral("/__sim/stats"));
    const int peak = stats.value(QStringLiteral("peak")).toObject().value(QStringLiteral("static")).toInt();
    // At least 2 shows that downloads really run side by side; the upper bound shows that the
    // slots are shared by all the threads and not counted for each one.
    QVERIFY2(peak >= 2 && peak <= SaveURLSlots, qPrintable(QString::number(peak)));
    QCOMPARE(stats.value(QStringLiteral("requests")).toObject().value(QStringLiteral("static")).toInt(), 23);
}

// NewSession cuts off the callbacks of downloads started before it but does not discard their
// files. Entries 0 to 2 start before it and entry 3 after it, so only 3 may be reported.
void TestFlickrImport::lateThumbnailsAreIgnored()
{
    Browser->LoadListingPage(QString(), 0);
    Sim.ArmFault({{QStringLiteral("method"), QStringLiteral("static")},
                  {QStringLiteral("kind"), QStringLiteral("delay")},
                  {QStringLiteral("ms"), 300},
                  {QStringLiteral("times"), 3}});
    QObject context;
    QList<int> done;
    const auto record = [&](const TSaveURLThread &thread) { done << thread.ItemId; };
    for (int id = 0; id < 3; ++id)
        Browser->StartThumbnailDownload(*Batch->GetItem(id), &context, record);
    Browser->NewSession(); // the user went elsewhere before they ended
    Browser->StartThumbnailDownload(*Batch->GetItem(3), &context, record);
    QTRY_COMPARE_WITH_TIMEOUT(StaticRequests(), 4, 10000);
    // The requests are delayed by 300 ms. Waiting 500 ms gives the first three time to end, so a
    // callback that wrongly got through would be seen.
    QTest::qWait(500);
    QCOMPARE(done, QList<int>{3});
    QVERIFY(QFileInfo::exists(Batch->GetItem(0)->CurFile)); // the file is still kept for a later visit
}

namespace {

// Notes the objects that have been sent a queued call or their deletion.
class TQueuedCallRecorder : public QObject
{
public:
    // The addresses are only compared and not followed, so an entry may remain after its object is
    // gone.
    QSet<const QObject *> Reached;

protected:
    // Installed on the application object, this sees an event before its target does. Returning
    // false lets the event go on, so watching changes nothing about the delivery.
    bool eventFilter(QObject *target, QEvent *event) override
    {
        if (event->type() == QEvent::MetaCall || event->type() == QEvent::DeferredDelete)
            Reached << target;
        return false;
    }
};

} // namespace

// A finished thread is handed to the callback by reference, so it must still exist during the
// call. The recorder shows whether a queued call or a deletion had already reached the thread by
// then, which would mean it could have been freed first.
void TestFlickrImport::threadOutlivesItsHandOver()
{
    Browser->LoadListingPage(QString(), 0);
    TQueuedCallRecorder recorder;
    // Installed before the first download starts, so that no event of these threads is missed. Qt
    // drops the filter when the recorder is destroyed.
    QCoreApplication::instance()->installEventFilter(&recorder);
    QObject context;
    QList<int> done;
    QList<int> freedEarly;
    for (int id = 0; id < 8; ++id)
        Browser->StartThumbnailDownload(*Batch->GetItem(id), &context, [&](const TSaveURLThread &thread) {
            done << thread.ItemId;
            // The thread's own queued call is the one that frees it.
            if (recorder.Reached.contains(&thread))
                freedEarly << thread.ItemId;
        });
    // The callbacks write to local variables by reference, so all eight have to be in before the
    // function may end.
    QTRY_COMPARE_WITH_TIMEOUT(done.size(), 8, 20000);
    QCOMPARE(freedEarly, QList<int>());
}

// There are no widgets here, so a QCoreApplication is enough; QImage works without a GUI
// application.
OMBRELLE_TEST_MAIN(TestFlickrImport, QCoreApplication)
#include "tst_flickrimport.moc"
