/*
 * Runs uploads from the page's Flickr section against a local simulator and compares what was
 * typed and selected with the requests that arrive. init connects a fresh page, grid and signed-in
 * TFlickr for each test, while the simulator process serves the whole class. A test adds photos,
 * opens the section, may arm a fault in the simulator, and then calls Upload, which returns when
 * the run and its dialogs are over. Whatever has to happen during a run is therefore set up before
 * it, as a dialog script or a single-shot timer.
 */
#include <QApplication>
#include <QCheckBox>
#include <QAbstractItemView>
#include <QComboBox>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

#include "account/frm_flickr.h"
#include "batch/batch.h"
#include "batch/setlist.h"
#include "batch/omconfig.h"
#include "common/dialogscript.h"
#include "common/pagehost.h"
#include "common/simaccounts.h"
#include "common/simprocess.h"
#include "common/testmain.h"
#include "controls/dropdownbox.h"
#include "controls/myhintwnd.h"
#include "controls/mylabel.h"
#include "controls/mypanel.h"
#include "flickr/dflickr.h"
#include "kit/end_dlg.h"
#include "kit/errdlg.h"
#include "kit/flickr_progressdlg.h"
#include "kit/frm_statbar.h"
#include "pages/saveupload/frm_saveupload.h"
#include "pages/saveupload/uploadsection.h"
#include "widgets/mview.h"

namespace {


} // namespace

// The upload section against the simulator: what the editors store in the
// photos and what the run sends, read from the simulator's request log.
class TestUploadSection : public QObject
{
    Q_OBJECT

private slots:
    // Starts the simulator once; init only resets it, so photos uploaded by one test can still be
    // stored there in the next.
    void initTestCase();
    void init();
    void cleanup();

    void opensWithQuotaAndSetsOrStaysClosed();
    void setBoxListsOnlySetsWhileOpen();
    void nothingSelectedUploadsAllWithAccountDefaults();
    void editorsForSeveralPhotos();
    void optionsTagsAndNewSetReachFlickr();
    void replaceSendsFileThenMetaWithoutSets();
    void replaceOnlyForOwnProAccount_data();
    void replaceOnlyForOwnProAccount();
    void failedPhotoAsksAndRunEndsInOrder_data();
    void failedPhotoAsksAndRunEndsInOrder();
    void cancelStopsAfterCurrentPhoto();
    void tryAgainFindsTheStoredPhoto();
    void busyFlickrShowsTheWait();
    void fileBarIsBusyWhileFlickrAnswers();
    void answerWithoutIdListsNothing();
    void importedSetIsTheExistingSet();
    void typedTextReachesPhotosBeforeSelectionClears_data();
    void typedTextReachesPhotosBeforeSelectionClears();
    void batchSizeFollowsDelete();

private:
    // Replaces the current session; call it before the section opens, as the page is given a plain
    // pointer to the new one.
    void SignIn(const QString &token);
    void AddPhotos(int count);
    void Select(int index);
    void OpenSection();
    // Takes the script so that a caller has one running before the click, as the run's dialogs
    // would otherwise wait for an answer.
    void Upload(TDialogScript &script);

    TSimProcess Sim;
    TPageHost FHost;
    // Owned here and lent to the page as a raw pointer, so it has to outlive the page.
    std::unique_ptr<TFlickr> FFlickr;
    MView *FGrid = nullptr;
    TFrame_SaveUpload *FPage = nullptr;
    // Belongs to the page and is only looked up here, so it is valid as long as the page is.
    TUploadSection *FSection = nullptr;
};

void TestUploadSection::initTestCase()
{
    QVERIFY(Sim.Start(QStringLiteral("default.json")));
    Sim.Control("POST", QStringLiteral("/__sim/settings"), QJsonDocument(QJsonObject{{"ticket_ms", 100}}));
}

void TestUploadSection::init()
{
    Sim.Reset();
    QVERIFY(FHost.SetUp(QSize(952, 640)));
    FPage = FHost.AddPage<TFrame_SaveUpload>(620);
    FGrid = new MView(FPage->panel_PicHolder);
    FSection = FPage->UploadSection;
    FPage->SetGrid(FGrid);
    // Short waits keep the failure tests quick. Under this policy an upload that is answered with
    // HTTP 500 three times is given up and the user is asked, which
    // failedPhotoAsksAndRunEndsInOrder counts on.
    FSection->RetryPolicy = {{20, 40}, {300, 300}, 50, 200, 20000, 600};
    SignIn(WriteToken);
    QVERIFY(FHost.Show());
}

// The page goes first because it holds a pointer to the session. FlickrBusy is a global, so it is
// cleared in case a test stopped halfway and left it set.
void TestUploadSection::cleanup()
{
    FHost.TearDown();
    FFlickr.reset();
    FlickrBusy = false;
}

void TestUploadSection::SignIn(const QString &token)
{
    FFlickr = std::make_unique<TFlickr>(ApiKey, Secret, Sim.Hosts);
    // Each token has its own secret, and the check needs the matching pair.
    const QString secret = token == BrunoFreeToken ? BrunoFreeTokenSecret : WriteTokenSecret;
    QVERIFY(FFlickr->CheckToken(token, QStringLiteral("write"), secret));
    FPage->SetFlickr(FFlickr.get());
}

// Writes real JPEGs. The width and the red part grow with the index, so the files differ: the
// third is 42 by 30 with red at 40. Red is 20 times the index and must stay within 255, so at most
// 13 photos can be made this way. The cell and the batch item are tied together by the item's ID.
void TestUploadSection::AddPhotos(int count)
{
    for (int i = 0; i < count; ++i) {
        const QString path = FHost.Path(QStringLiteral("photo%1.jpg").arg(i + 1));
        QImage image(40 + i, 30, QImage::Format_RGB32);
        image.fill(QColor(20 * i, 100, 150));
        QVERIFY(image.save(path, "JPEG"));
        TBatchItem *item = FHost.Batch->AddFile(path);
        QVERIFY(item);
        const int cell = FGrid->appendImage();
        FGrid->setImageID(cell, item->ID);
    }
}

// As the grid reports a click: the handler runs once the photo is selected.
void TestUploadSection::Select(int index)
{
    // Adds to the selection without clearing it, so Select(0) followed by Select(1) leaves both
    // photos selected.
    FGrid->addToSelection(index);
    FPage->MViewImageSelect(index);
}

void TestUploadSection::OpenSection()
{
    FPage->ShowUploadPanel(true);
    QVERIFY(FPage->IsUploadPanelOpen());
    // Opening the section sends requests of its own. Resetting afterwards leaves only the run's
    // requests to count, and it is why tests arm their faults after this call.
    Sim.Reset();
}

void TestUploadSection::Upload(TDialogScript &script)
{
    // Blocks until the run is over, since its dialogs run event loops of their own inside the
    // click.
    QTest::mouseClick(FSection->bt_UploadFlickr, Qt::LeftButton);
    Q_UNUSED(script);
    // However a run ends, the progress dialog must be gone, the busy flag cleared and the window
    // usable again.
    QVERIFY(!FSection->ProgressDlg);
    QVERIFY(!FlickrBusy);
    QVERIFY(FHost.Window->isEnabled());
}

void TestUploadSection::opensWithQuotaAndSetsOrStaysClosed()
{
    AddPhotos(1);
    OpenSection();
    QVERIFY(FSection->panel_QuotaHolder->isVisible());
    QCOMPARE(FPage->panel_FlickrUpload->height(), 448);
    QCOMPARE(FPage->label_ExpHeader->Caption(), QStringLiteral("Upload photos to Flickr"));
    QCOMPARE(FSection->LE_LeftMonth->text(), QStringLiteral("2047.0 Mb"));
    QCOMPARE(FSection->CB_Sets->itemText(0), QStringLiteral("Select set"));
    // Entry 0 is the placeholder, so a real set has to be found at a later index.
    QVERIFY(FSection->CB_Sets->findText(QStringLiteral("Tatry 2008")) > 0);
    QVERIFY(!FSection->EB_Title->isEnabled());
    QVERIFY(!FSection->CB_Replace->isEnabled());
    // The quota captions are whole in the page's large header.
    for (const char *name : {"label_LeftMonth", "label_ThisBatch"}) {
        const auto *label = FSection->panel_QuotaHolder->findChild<TMyLabel *>(QLatin1String(name));
        QVERIFY(label);
        QVERIFY2(label->width() > label->fontMetrics().horizontalAdvance(label->Caption()), name);
    }
    // In a short window the hint is cut off below the section, never drawn over it.
    FPage->resize(952, 560);
    QApplication::processEvents();
    const QWidget *column = FPage->panel_FlickrUpload->parentWidget();
    // The hint and the section are compared in the coordinates of the column that holds them both;
    // the events are processed first so that the new size has been laid out.
    QVERIFY(FPage->box_Hint->mapTo(column, QPoint(0, 0)).y() > FPage->panel_FlickrUpload->geometry().bottom());
    FPage->ShowUploadPanel(false);

    // If the list of sets cannot be read, the section reports the error and stays closed, and the
    // busy flag is given back. The script comes before the call because the error dialog opens
    // inside it.
    Sim.ArmFault({{"method", "flickr.photosets.getList"}, {"kind", "http500"}});
    TDialogScript script({1});
    FPage->ShowUploadPanel(true);
    QVERIFY(!FPage->IsUploadPanelOpen());
    QCOMPARE(script.Shown.size(), 1);
    QVERIFY(script.Shown.first().startsWith(QStringLiteral("ErrorDlg:Flickr interaction error occurred")));
    QVERIFY(!FlickrBusy);
}

void TestUploadSection::setBoxListsOnlySetsWhileOpen()
{
    AddPhotos(1);
    OpenSection();
    Select(0);
    TDropDownBox *box = FSection->CB_Sets;
    const QString placeholder = QStringLiteral("Select set");
    // Index 2 while the placeholder still takes index 0, which makes it the second set. Once the
    // list is open the placeholder is removed and the same set is in row 1.
    const QString second = box->itemText(2);
    box->showPopup();
    QCOMPARE(box->findText(placeholder), -1);
    QCOMPARE(box->view()->model()->rowCount(), box->count());

    // The second set, chosen in the open list with the keyboard.
    box->view()->setCurrentIndex(box->view()->model()->index(1, 0));
    QTest::keyClick(box->view(), Qt::Key_Return);
    QApplication::processEvents();
    QCOMPARE(FSection->LB_SetList->count(), 1);
    QCOMPARE(FSection->LB_SetList->item(0)->text(), second);
    // A chosen set moves from the box to the list below it, so it cannot be chosen twice. The
    // placeholder comes back at index 0 and is shown again.
    QCOMPARE(box->findText(second), -1);
    QCOMPARE(box->itemText(0), placeholder);
    QCOMPARE(box->currentIndex(), 0);
    QCOMPARE(SetListTitles(FHost.Batch->GetItem(0)->FlickrInfo.Sets), QStringList{second});

    // Closed without a choice: the placeholder is back and shown, nothing chosen.
    box->showPopup();
    box->hidePopup();
    QApplication::processEvents();
    QCOMPARE(box->itemText(0), placeholder);
    QCOMPARE(box->currentIndex(), 0);
    QCOMPARE(FSection->LB_SetList->count(), 1);
}

// A run without a selection takes the whole batch and leaves it selected, so the captions change
// to their form for several photos.
void TestUploadSection::nothingSelectedUploadsAllWithAccountDefaults()
{
    AddPhotos(2);
    OpenSection();
    TDialogScript script({2});
    Upload(script);
    QCOMPARE(FGrid->selectedCount(), 2);
    // As the page's own Select All: the caption offers to deselect.
    QCOMPARE(FPage->bt_SelectAll->Caption(), QStringLiteral("Deselect"));
    QCOMPARE(FSection->label_Title->Caption(), QStringLiteral("Replace titles:"));
    // The run's dialog stood over the photos.
    const QPoint photos = FPage->panel_PicHolder->mapToGlobal(FPage->panel_PicHolder->rect().center());
    // The two centres may differ by two pixels in all, which leaves room for rounding.
    QVERIFY2((script.ProgressCentre - photos).manhattanLength() <= 2,
             qPrintable(QStringLiteral("%1,%2").arg(script.ProgressCentre.x()).arg(script.ProgressCentre.y())));
    const QList<QJsonObject> uploads = Sim.Entries(QStringLiteral("upload"));
    QCOMPARE(uploads.size(), 2);
    // A parameter that was not sent reads as an empty string. Leaving these out lets Flickr apply
    // the defaults of the account.
    for (const char *name : {"is_public", "is_friend", "is_family", "safety_level", "content_type", "hidden"})
        QCOMPARE(uploads.first()[QStringLiteral("params")][QLatin1String(name)].toString(), QString());
    QCOMPARE(script.Shown, QStringList{QStringLiteral("EndForm")});
    QVERIFY2(script.EndTarget.contains(QStringLiteral("/tools/uploader_edit.gne?ids=")), qPrintable(script.EndTarget));
    // The part after the equals sign is a list of photo IDs: ids=11,12 gives two entries, one for
    // each upload.
    QCOMPARE(script.EndTarget.section(u'=', 1).split(u',').size(), 2);
}

// Shows when each editor writes to the photos. The description is stored when the selection next
// changes and is added to text that is already there. The title is stored while it is being typed
// and replaces the old one.
void TestUploadSection::editorsForSeveralPhotos()
{
    AddPhotos(3);
    FHost.Batch->GetItem(0)->FlickrInfo.Description = QStringLiteral("Old");
    OpenSection();
    Select(0);
    QCOMPARE(FSection->EB_Title->text(), QStringLiteral("photo1"));
    QCOMPARE(FSection->label_Title->Caption(), QStringLiteral("Title:"));
    Select(1);
    QCOMPARE(FSection->label_Descr->Caption(), QStringLiteral("Add to existing descriptions:"));
    QCOMPARE(FSection->EB_Description->toPlainText(), QString());
    QTest::keyClicks(FSection->EB_Description, QStringLiteral("Trip"));
    // The third photo is already selected when the handler stores the pending text, so it gets
    // Trip as well. The first had Old and ends with both lines.
    Select(2);
    QCOMPARE(FHost.Batch->GetItem(0)->FlickrInfo.Description, QStringLiteral("Old\nTrip"));
    QCOMPARE(FHost.Batch->GetItem(1)->FlickrInfo.Description, QStringLiteral("Trip"));
    QCOMPARE(FHost.Batch->GetItem(2)->FlickrInfo.Description, QStringLiteral("Trip"));

    QTest::keyClicks(FSection->EB_Title, QStringLiteral("Same"));
    for (int id = 0; id < 3; ++id)
        QCOMPARE(FHost.Batch->GetItem(id)->FlickrInfo.Title, QStringLiteral("Same"));
}

void TestUploadSection::optionsTagsAndNewSetReachFlickr()
{
    AddPhotos(3);
    OpenSection();
    Select(0);
    // Tags are typed one to a line; the request carries them as one text with spaces between them,
    // here sea sun.
    QTest::keyClicks(FSection->EB_Tags, QStringLiteral("sea"));
    QTest::keyClick(FSection->EB_Tags, Qt::Key_Return);
    QTest::keyClicks(FSection->EB_Tags, QStringLiteral("sun"));
    TBatchItem *first = FHost.Batch->GetItem(0);
    // Marks the photo as having options of its own, which the values below then set.
    first->HasOwnOptions = true;
    first->Privacy = 4;
    first->SafetyLevel = 2;
    first->ContentType = 1;
    first->Hidden = 1;
    Select(1);
    Select(2);
    // Turns the box into a text field for the name of the new set; Return confirms it, and all
    // three selected photos get the set.
    FSection->bt_NewSetClick();
    QTest::keyClicks(FSection->CB_Sets->lineEdit(), QStringLiteral("Holidays"));
    QTest::keyClick(FSection->CB_Sets->lineEdit(), Qt::Key_Return);
    QCOMPARE(FSection->LB_SetList->count(), 1);
    for (int id = 0; id < 3; ++id)
        QCOMPARE(SetListTitles(FHost.Batch->GetItem(id)->FlickrInfo.Sets), QStringList{QStringLiteral("Holidays")});

    TDialogScript script({2});
    Upload(script);
    const QJsonObject params = Sim.Entries(QStringLiteral("upload")).first()[QStringLiteral("params")].toObject();
    QCOMPARE(params[QStringLiteral("tags")].toString(), QStringLiteral("sea sun"));
    // Privacy 4 is visible to friends and family but not to the public, hence 0, 1, 1.
    QCOMPARE((QStringList{params["is_public"].toString(), params["is_friend"].toString(),
                          params["is_family"].toString()}),
             (QStringList{"0", "1", "1"}));
    // Flickr creates a set around a first photo, so three photos need one create call and two
    // addPhoto calls. Three creates would mean three sets of the same name.
    QCOMPARE(Sim.Entries(QStringLiteral("rest"), QStringLiteral("flickr.photosets.create")).size(), 1);
    QCOMPARE(Sim.Entries(QStringLiteral("rest"), QStringLiteral("flickr.photosets.addPhoto")).size(), 2);
}

void TestUploadSection::replaceSendsFileThenMetaWithoutSets()
{
    AddPhotos(1);
    // Replacing needs a batch that came from Flickr and belongs to the account signed in, so both
    // are set before the section opens.
    FHost.Batch->FromFlickr = true;
    FHost.Batch->FlickrUserId = AnnaNSID;
    // A reference into the batch, so the addresses that the run stores can be read through it
    // afterwards.
    TBatchFlickrInfo &info = FHost.Batch->GetItem(0)->FlickrInfo;
    info.FlickrId = QStringLiteral("5003");
    info.SetTitle = QStringLiteral("Tatry 2008");
    info.Title = QStringLiteral("New title");
    info.Tags = QStringLiteral("mountain");
    info.ThumbURL = Sim.Base + QStringLiteral("/3035/5003_0f3ab8c9d4_t.jpg");
    info.SourceURL = Sim.Base + QStringLiteral("/3035/5003_77e2c5d1a0_o.jpg");
    OpenSection();
    QVERIFY(FSection->CB_Replace->isEnabled());
    Select(0);
    FSection->CB_Replace->click();
    // While replacing, the list shows the set the photo is already in and the box is disabled,
    // because a replaced photo keeps its place on Flickr.
    QCOMPARE(FSection->LB_SetList->count(), 1);
    QCOMPARE(FSection->LB_SetList->item(0)->text(), QStringLiteral("Tatry 2008"));
    QVERIFY(!FSection->CB_Sets->isEnabled());

    TDialogScript script({2});
    Upload(script);
    // The picture goes through the replace call alone. Title and tags need calls of their own, as
    // replacing changes only the file.
    QCOMPARE(Sim.Entries(QStringLiteral("replace")).size(), 1);
    QCOMPARE(Sim.Entries(QStringLiteral("upload")).size(), 0);
    const QList<QJsonObject> meta = Sim.Entries(QStringLiteral("rest"), QStringLiteral("flickr.photos.setMeta"));
    QCOMPARE(meta.size(), 1);
    QCOMPARE(meta.first()["params"]["title"].toString(), QStringLiteral("New title"));
    QCOMPARE(Sim.Entries(QStringLiteral("rest"), QStringLiteral("flickr.photos.setTags")).size(), 1);
    // No set call of any kind may go out when a photo is replaced.
    for (const QJsonObject &entry : Sim.Entries(QStringLiteral("rest")))
        QVERIFY(!entry["method"].toString().startsWith(QStringLiteral("flickr.photosets.")));
    // The cached addresses follow the replaced picture's new secrets.
    const QJsonObject stored = Sim.StatePhoto(QStringLiteral("5003"));
    QCOMPARE(info.ThumbURL, Sim.Base + QStringLiteral("/3035/5003_") + stored["secret"].toString() + "_t.jpg");
    QCOMPARE(info.SourceURL,
             Sim.Base + QStringLiteral("/3035/5003_") + stored["originalsecret"].toString() + "_o.jpg");
    // The new thumbnail address is not only well formed, the simulator also answers it.
    QVERIFY(!Sim.Http.request("GET", info.ThumbURL).isEmpty());
}

// The box is enabled only for a Pro account with photos that came from Flickr and belong to that
// account. The first row meets all three conditions.
void TestUploadSection::replaceOnlyForOwnProAccount_data()
{
    QTest::addColumn<QString>("token");
    QTest::addColumn<bool>("fromFlickr");
    QTest::addColumn<QString>("owner");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("own, Pro") << WriteToken << true << AnnaNSID << true;
    QTest::newRow("free account") << BrunoFreeToken << true << QStringLiteral("48213370014@N01") << false;
    QTest::newRow("photos from disk") << WriteToken << false << QString() << false;
    QTest::newRow("another account's") << WriteToken << true << QStringLiteral("48213370014@N01") << false;
}

void TestUploadSection::replaceOnlyForOwnProAccount()
{
    QFETCH(QString, token);
    QFETCH(bool, fromFlickr);
    QFETCH(QString, owner);
    QFETCH(bool, enabled);
    // init has already signed in with the default account; this takes its place before the section
    // reads it.
    SignIn(token);
    AddPhotos(1);
    FHost.Batch->FromFlickr = fromFlickr;
    FHost.Batch->FlickrUserId = owner;
    OpenSection();
    QCOMPARE(FSection->CB_Replace->isEnabled(), enabled);
}

void TestUploadSection::failedPhotoAsksAndRunEndsInOrder_data()
{
    // Answer 2 gives up the first photo and goes on, so the second one arrives. Answer 5 ends the
    // run before the second is tried.
    QTest::addColumn<int>("answer");
    QTest::addColumn<int>("uploaded");
    QTest::newRow("Not now goes on") << 2 << 1;
    QTest::newRow("Cancel stops") << 5 << 0;
}

// Three 500s on the first photo: the retries are spent, kind 1 asks.
void TestUploadSection::failedPhotoAsksAndRunEndsInOrder()
{
    QFETCH(int, answer);
    QFETCH(int, uploaded);
    AddPhotos(2);
    // Not taken for a photo of the same name that an earlier test uploaded a moment ago.
    FHost.Batch->GetItem(0)->FlickrInfo.Title = QStringLiteral("Refused %1").arg(QTest::currentDataTag());
    OpenSection();
    // All three faults fall on the first photo, and the second meets none.
    Sim.ArmFault({{"method", "upload"}, {"kind", "http500"}, {"times", 3}});
    // The final 2 is for the end dialog; after a cancel it is not used.
    TDialogScript script({answer, 2});
    Upload(script);
    QVERIFY2(script.Shown.first().startsWith(QStringLiteral("ErrorDlg:Flickr uploading error occurred")),
             qPrintable(script.Shown.join(u'|')));
    int ok = 0;
    for (const QJsonObject &entry : Sim.Entries(QStringLiteral("upload")))
        ok += entry["status"].toInt() == 200;
    QCOMPARE(ok, uploaded);
    // Three refused tries are logged in either case: going on makes four entries with one
    // accepted, cancelling leaves three with none.
    QCOMPARE(Sim.Entries(QStringLiteral("upload")).size(), 3 + uploaded);
}

void TestUploadSection::cancelStopsAfterCurrentPhoto()
{
    AddPhotos(3);
    OpenSection();
    // The first answer is held back for 600 ms and the cancel comes after 200 ms, in the middle of
    // that upload. The request still finishes, and the other two photos are not sent.
    Sim.ArmFault({{"method", "upload"}, {"kind", "delay"}, {"ms", 600}});
    // Fires inside the event loop of the run, as the click in Upload does not return before the
    // run has ended.
    QTimer::singleShot(200, [this] {
        QVERIFY(FSection->ProgressDlg);
        FSection->ProgressDlg->bt_CancelClick();
    });
    TDialogScript script({2});
    Upload(script);
    QCOMPARE(Sim.Entries(QStringLiteral("upload")).size(), 1);
    // A cancelled run does not say it is complete.
    QVERIFY2(script.Shown.isEmpty(), qPrintable(script.Shown.join(u'|')));
}

// The photo is stored but its answer is cut, and both looks at the account
// fail with HTTP 500: the user is asked, and "Try again" finds the photo
// instead of sending a second copy; the photo joins its set once.
void TestUploadSection::tryAgainFindsTheStoredPhoto()
{
    AddPhotos(1);
    FHost.Batch->GetItem(0)->FlickrInfo.Title = QStringLiteral("Stored, answer cut");
    FHost.Batch->GetItem(0)->FlickrInfo.Sets = QStringLiteral("Tatry 2008");
    OpenSection();
    Sim.ArmFault({{"method", "upload"}, {"kind", "cut"}});
    Sim.ArmFault({{"method", "flickr.photos.getNotInSet"}, {"kind", "http500"}, {"times", 2}});
    // The first answer is "Try again" and the second closes the end dialog.
    TDialogScript script({1, 2});
    Upload(script);
    QCOMPARE(script.Shown.size(), 2);
    QVERIFY2(script.Shown.first().startsWith(QStringLiteral("ErrorDlg:Flickr uploading error occurred")),
             qPrintable(script.Shown.join(u'|')));
    QCOMPARE(script.Shown.last(), QStringLiteral("EndForm"));
    // One request in all: the second attempt found the stored photo and did not send the file
    // again.
    QCOMPARE(Sim.Entries(QStringLiteral("upload")).size(), 1);
    QStringList stored;
    // Counts the stored photos by title, so a second copy would show even if the log missed it.
    for (const QJsonValue &photo : Sim.State()["photos"].toArray())
        if (photo["title"].toString() == QStringLiteral("Stored, answer cut"))
            stored << photo["id"].toString();
    QCOMPARE(stored.size(), 1);
    QVERIFY2(script.EndTarget.endsWith(QStringLiteral("ids=") + stored.first()), qPrintable(script.EndTarget));
    for (const QJsonValue &set : Sim.State()["sets"].toArray())
        if (set["title"].toString() == QStringLiteral("Tatry 2008"))
            QCOMPARE(set["photos"].toArray().toVariantList().count(stored.first()), 1);
}

// Flickr asks to wait: the progress dialog says so while the run waits.
void TestUploadSection::busyFlickrShowsTheWait()
{
    AddPhotos(1);
    OpenSection();
    Sim.ArmFault({{"method", "upload"}, {"kind", "http429"}, {"retry_after", 2}});
    QString shown;
    // Looks 800 ms into the run, inside the two seconds that the simulator asks for. If no
    // progress dialog is open then, the text stays empty and the check below fails.
    QTimer::singleShot(800, [&] {
        if (FSection->ProgressDlg)
            shown = FSection->ProgressDlg->label_PB1->Caption();
    });
    TDialogScript script({2});
    Upload(script);
    QVERIFY2(shown.startsWith(QStringLiteral("Flickr asks to slow down: waiting ")), qPrintable(shown));
    // The refused request and its repeat. The wait passes without a question to the user, so the
    // end dialog is the only one.
    QCOMPARE(Sim.Entries(QStringLiteral("upload")).size(), 2);
    QCOMPARE(script.Shown, QStringList{QStringLiteral("EndForm")});
}

void TestUploadSection::fileBarIsBusyWhileFlickrAnswers()
{
    AddPhotos(1);
    // Large enough for the file bar to count it.
    QImage noise(600, 400, QImage::Format_RGB32);
    // A pattern that compresses badly, so the JPEG comes out large. The remainders keep the
    // channels within 250, 252 and 240, and the largest sum, about 46 million, fits an int.
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x)
            noise.setPixel(x, y, qRgb((x * 7919 + y * 104729) % 251, (x * y) % 253, (x + y * 31) % 241));
    QVERIFY(noise.save(FHost.Batch->GetItem(0)->CurFile, "JPEG", 95));
    OpenSection();
    Sim.ArmFault({{"method", "upload"}, {"kind", "delay"}, {"ms", 900}});
    // Starts at -1 so that a dialog that was not there can be told from a maximum of 0.
    int waitingMaximum = -1;
    // At 500 ms the small upload has been sent and its answer is still held back, up to 900 ms.
    QTimer::singleShot(500, [&] {
        if (FSection->ProgressDlg)
            waitingMaximum = FSection->ProgressDlg->PB1->maximum();
    });
    TDialogScript script({2});
    Upload(script);
    // A QProgressBar with its minimum and maximum both at 0 shows a busy indicator instead of a
    // percentage.
    QCOMPARE(waitingMaximum, 0);
}

void TestUploadSection::answerWithoutIdListsNothing()
{
    AddPhotos(1);
    OpenSection();
    // A success answer without a photo ID. The run has nothing to list, yet it must end normally.
    Sim.ArmFault({{"method", "upload"}, {"kind", "answer"}, {"body", "<rsp stat=\"ok\"></rsp>"}});
    TDialogScript script({2});
    Upload(script);
    // The run finished: the end dialog shows, its link naming no photo.
    QCOMPARE(script.Shown, QStringList{QStringLiteral("EndForm")});
    QVERIFY2(script.EndTarget.endsWith(QStringLiteral("/tools/uploader_edit.gne?ids=")), qPrintable(script.EndTarget));
}

// As the Flickr listing stores it: the title and a CR LF.
void TestUploadSection::importedSetIsTheExistingSet()
{
    AddPhotos(2);
    for (int id : {0, 1})
        FHost.Batch->GetItem(id)->FlickrInfo.Sets = QStringLiteral("Tatry 2008\r\n");
    OpenSection();
    Select(0);
    QCOMPARE(FSection->LB_SetList->count(), 1);
    QCOMPARE(FSection->LB_SetList->item(0)->text(), QStringLiteral("Tatry 2008"));
    // The set is already assigned to the photo, so the box no longer offers it; the CR LF must not
    // keep the two names from matching.
    QCOMPARE(FSection->CB_Sets->findText(QStringLiteral("Tatry 2008")), -1);
    // The grid is cleared and the page is then told, so the upload starts with no selection and
    // takes both photos.
    FGrid->deselectAll();
    FPage->MViewImageDeselect(-1);

    TDialogScript script({2});
    Upload(script);
    QCOMPARE(Sim.Entries(QStringLiteral("upload")).size(), 2);
    // Had the stored name been compared with its line ending, the set would have looked new and
    // been created a second time. Instead both photos are added to the existing one.
    QCOMPARE(Sim.Entries(QStringLiteral("rest"), QStringLiteral("flickr.photosets.create")).size(), 0);
    QCOMPARE(Sim.Entries(QStringLiteral("rest"), QStringLiteral("flickr.photosets.addPhoto")).size(), 2);
}

// Three ways of losing the selection. In each the text still in the editors has to be stored
// first, because afterwards it is no longer known which photos it was meant for.
void TestUploadSection::typedTextReachesPhotosBeforeSelectionClears_data()
{
    QTest::addColumn<QString>("clearedBy");
    QTest::newRow("Deselect") << "Deselect";
    QTest::newRow("Ctrl+A") << "Ctrl+A";
    QTest::newRow("closing the section") << "close";
}

void TestUploadSection::typedTextReachesPhotosBeforeSelectionClears()
{
    QFETCH(QString, clearedBy);
    AddPhotos(2);
    // Whatever was selected before, the section opens with nothing selected.
    FPage->SelectAllPhotos();
    QCOMPARE(FPage->bt_SelectAll->Caption(), QStringLiteral("Deselect"));
    OpenSection();
    QCOMPARE(FPage->bt_SelectAll->Caption(), QStringLiteral("Select All"));

    Select(0);
    Select(1);
    QCOMPARE(FPage->bt_SelectAll->Caption(), QStringLiteral("Deselect"));
    QTest::keyClicks(FSection->EB_Description, QStringLiteral("Trip"));
    QTest::keyClicks(FSection->EB_Tags, QStringLiteral("sea"));
    if (clearedBy == u"Deselect") {
        QTest::mouseClick(FPage->bt_SelectAll, Qt::LeftButton);
    } else if (clearedBy == u"Ctrl+A") {
        // The key event is passed straight to the page's handler, so the result does not depend on
        // which widget has the focus.
        QKeyEvent ctrlA(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier);
        FPage->MViewKeyDown(&ctrlA);
    } else {
        FPage->ShowUploadPanel(false);
    }
    QCOMPARE(FGrid->selectedCount(), 0);
    QCOMPARE(FPage->bt_SelectAll->Caption(), QStringLiteral("Select All"));
    for (int id : {0, 1}) {
        // Both photos were selected while the text was typed, so both must have it.
        QCOMPARE(FHost.Batch->GetItem(id)->FlickrInfo.Description, QStringLiteral("Trip"));
        QCOMPARE(FHost.Batch->GetItem(id)->FlickrInfo.Tags, QStringLiteral("sea"));
    }
}

// The Import/Edit page's Delete handler runs the deselect handler when the
// photos are gone; the size shown follows.
void TestUploadSection::batchSizeFollowsDelete()
{
    AddPhotos(2);
    // Overwrites the second photo's file with a large picture. The small ones round to 0.0 Mb, so
    // deleting one of them would not change the text.
    QImage big(900, 700, QImage::Format_RGB32);
    for (int y = 0; y < big.height(); ++y)
        for (int x = 0; x < big.width(); ++x)
            big.setPixel(x, y, qRgb((x * 7919 + y * 104729) % 251, (x * y) % 253, (x + y * 31) % 241));
    QVERIFY(big.save(FHost.Batch->GetItem(1)->CurFile, "JPEG", 95));
    OpenSection();
    const QString before = FSection->LE_ThisBatch->text();
    // With a single call to AddPhotos the ID of the item and the index of its cell are the same,
    // so 1 stands for the same photo in the grid and in the batch.
    Select(1);
    // The photo leaves the batch before its cell leaves the grid, and the handler runs last, when
    // both agree and the new total can be read.
    FHost.Batch->DeleteItem(1);
    FGrid->deleteSelectedImages();
    FGrid->deselectAll();
    FPage->MViewImageDeselect(0);
    QVERIFY(FSection->LE_ThisBatch->text() != before);
    // The total is in kilobytes and is shown in megabytes with one decimal: 1536 KB reads 1.5 Mb.
    QCOMPARE(FSection->LE_ThisBatch->text(), QString::asprintf("%.1f Mb", FHost.Batch->TotalSizeKB() / 1024.0));
}

OMBRELLE_TEST_MAIN(TestUploadSection, QApplication)
#include "tst_uploadsection.moc"
