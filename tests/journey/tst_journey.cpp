/*
 * Drives the real main window from photo import to watermark, save and upload, and checks the
 * outcome in saved files and in the simulator's state. One simulator process serves the whole run,
 * while the data folder and the form are made anew before a test and dropped after it. The tests
 * act on the pages through clicks, key presses and directly emitted signals, then wait for the
 * work to end before they read the batch, the disk or the simulator. Photos uploaded by one test
 * stay in the simulator, so the tests compare counts with those they took at their start.
 */
#include <QAbstractItemView>
#include <QCheckBox>
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QImageReader>
#include <QJsonArray>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "account/frm_flickr.h"
#include "app/iface.h"
#include "app/tablist.h"
#include "batch/appdatafolder.h"
#include "batch/batch.h"
#include "common/dialogscript.h"
#include "common/simaccounts.h"
#include "common/simprocess.h"
#include "common/testfiles.h"
#include "common/testmain.h"
#include "controls/alignselector.h"
#include "controls/dropdownbox.h"
#include "controls/mylabel.h"
#include "kit/flickrsession.h"
#include "pages/importedit/flickrbrowser.h"
#include "pages/importedit/frm_importedit.h"
#include "pages/saveupload/frm_saveupload.h"
#include "pages/saveupload/uploadsection.h"
#include "pages/watermark/frm_wtm.h"
#include "pages/watermark/wtmlayerlist.h"
#include "pages/watermark/wtmtools.h"
#include "platform/fonts/appfonts.h"
#include "widgets/mview.h"

namespace {

// A photo with no red in it, so that the red logo is found by its colour.
QImage CoolPhoto(QSize size, int shade)
{
    // Red is 0, green runs from 40 to 199 and blue from 100 to 219, so no pixel comes near the
    // limits in RedPixels. The shade shifts both gradients: at (0, 0) shade 0 gives green 40 and
    // blue 100, shade 50 gives 90 and 150.
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, qRgb(0, (x + shade) % 160 + 40, (y + shade) % 120 + 100));
    return image;
}

// The area has to lie inside the image, because QImage::pixel gives no real colour for coordinates
// outside it.
int RedPixels(const QImage &image, const QRect &area)
{
    int count = 0;
    // QRect's bottom() and right() name the last row and column inside the area, hence <= and not
    // <.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            // The logo is drawn with 230, 20, 20, which leaves room for the shifts of JPEG
            // compression before a pixel drops out of the count. The comparison adds 1 or 0.
            count += qRed(pixel) > 180 && qGreen(pixel) < 90 && qBlue(pixel) < 90;
        }
    return count;
}

} // namespace

// The real main window, a fresh data folder and the simulator in today's
// Flickr mode (OAuth), driven through the pages as a user goes through them.
class TestJourney : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void diskPhotosToFolderAndFlickr();
    void flickrSetBackToFlickrWithoutAndWithReplace();

private:
    QString Photo(const QString &name, QSize size, int shade);
    void ClickCell(int index, Qt::KeyboardModifiers modifiers = {});
    void GoTo(TMyLabel *tab, int page);
    void WaitImportIdle();
    void ChooseSet(const QString &title);
    void WaitForThumbnails();
    void AddTextLayerAndApply(const QString &text);
    QStringList SetPhotos(const QJsonObject &state, const QString &title) const;

    // Started once in initTestCase and shared by the tests; init resets it but does not start it
    // again.
    TSimProcess Sim;
    // Declared before FForm, so that even without cleanup the form would be destroyed before the
    // folder its files are in.
    std::unique_ptr<QTemporaryDir> FHome;
    std::unique_ptr<TForm1> FForm;
    // Borrowed from the form and set again by init; it must not be used once cleanup has dropped
    // the form.
    MView *FGrid = nullptr;
};

// If a check fails here, Qt Test runs none of the test functions.
void TestJourney::initTestCase()
{
    QApplication::setApplicationName(QStringLiteral("Ombrelle Pro"));
    registerAppFonts();
    QVERIFY(Sim.Start(QStringLiteral("today.json")));
}

// The order matters: the environment variable decides where the data folder is looked for, both
// ini files must be there before the form is built, and the form must exist before FGrid can be
// taken from it.
void TestJourney::init()
{
    Sim.Reset();
    FHome = std::make_unique<QTemporaryDir>();
    qputenv("XDG_DATA_HOME", FHome->filePath(QStringLiteral("data")).toUtf8());
    QVERIFY(FindAppDataFolder());
    // Stops before the writes below if the folder found lies outside the temporary home, so a
    // user's own settings are not overwritten.
    QVERIFY(AppDataFolder.startsWith(FHome->path()));
    // The file name is joined on directly, so AppDataFolder has to end with a separator.
    WriteFile(AppDataFolder + QStringLiteral("deployment.ini"), Sim.DeploymentIni(ApiKey, Secret));
    // LastUser names the account whose token and secret stand in the section before it; the wait
    // for lsLoggedIn at the end of init depends on both.
    WriteFile(AppDataFolder + QStringLiteral("users.ini"),
              UserSection(AnnaNSID, QStringLiteral("anna"), TodayAnnaToken, TodayAnnaSecret) + "[COMMON]\nLastUser="
                  + AnnaNSID.toUtf8() + '\n');

    FForm = std::make_unique<TForm1>();
    // The grid belongs to the import page, yet the tests also click, select and count in it while
    // the watermark and save pages are open.
    FGrid = FForm->frm_ImportEdit->MView;
    FForm->show();
    FForm->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(FForm.get()));
    // The first activation signs in again the account used last.
    QTRY_COMPARE_WITH_TIMEOUT(FForm->frm_Flickr->LoginState, lsLoggedIn, 15000);
}

// Qt Test calls this after a failed test too. The form goes first, while the files it works with
// still exist.
void TestJourney::cleanup()
{
    FForm.reset();
    FHome.reset();
}

// Returns the path even if the save failed and only warns: the check macros of Qt Test use a bare
// return, which a function with a result cannot contain. A failed save then shows up later, when
// the import count is compared.
QString TestJourney::Photo(const QString &name, QSize size, int shade)
{
    const QString path = FHome->filePath(QStringLiteral("Pictures/") + name);
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (!CoolPhoto(size, shade).save(path, "JPEG", 92))
        qWarning("could not write %s", qPrintable(path));
    return path;
}

// The index is the position in the grid, not the image id. Scrolling comes first, since the offset
// used for the click position changes with it.
void TestJourney::ClickCell(int index, Qt::KeyboardModifiers modifiers)
{
    FGrid->scrollIntoView(index);
    // Turns content coordinates into viewport coordinates: a centre at y = 500 with the grid
    // scrolled by 300 is clicked at y = 200.
    const QPoint centre = FGrid->cellContentRect(index).center() - FGrid->scrollOffset();
    QTest::mouseClick(FGrid->viewport(), Qt::LeftButton, modifiers, centre);
}

// Emits the tab's signal instead of clicking, and expects the page to have changed by the time
// emit returns. A failed check leaves only this helper; the test is marked as failed, but its
// caller runs on.
void TestJourney::GoTo(TMyLabel *tab, int page)
{
    emit tab->clicked();
    QCOMPARE(FForm->TabList()->ActiveIndex, page);
}

// Polls while events are processed, so import work that depends on the event loop can go on, and
// gives up after 30 seconds.
void TestJourney::WaitImportIdle()
{
    QTRY_VERIFY_WITH_TIMEOUT(!FForm->frm_ImportEdit->IsBusy(), 30000);
}

// Picked in the open list with the keyboard, as the user does.
void TestJourney::ChooseSet(const QString &title)
{
    TDropDownBox *box = FForm->frm_SaveUpload->UploadSection->CB_Sets;
    box->showPopup();
    // findText gives -1 for an unknown title, which the next check reports with the title as its
    // message.
    const int row = box->findText(title);
    QVERIFY2(row >= 0, qPrintable(title));
    // Only the highlighted row of the open list is moved here; the Return key sent to the list
    // makes the choice.
    box->view()->setCurrentIndex(box->view()->model()->index(row, 0));
    QTest::keyClick(box->view(), Qt::Key_Return);
    QApplication::processEvents();
}

void TestJourney::WaitForThumbnails()
{
    // Without a browser there is nothing to wait for. With nothing queued the condition holds at
    // once, as 0 >= 0.
    if (TFlickrBrowser *browser = FForm->frm_ImportEdit->Browser())
        QTRY_VERIFY_WITH_TIMEOUT(browser->ThumbsDone >= browser->ThumbsQueued, 20000);
}

void TestJourney::AddTextLayerAndApply(const QString &text)
{
    TFrame_WTM *wtm = FForm->frm_WTM;
    wtm->tab_WTMXClick(0);
    // Selecting what is in the box makes the typed text replace it rather than add to it.
    wtm->panel_Tools->EB_WTMText->selectAll();
    QTest::keyClicks(wtm->panel_Tools->EB_WTMText, text);
    QCOMPARE(wtm->SelectedLayer()->Text, text);
    // The spy has to exist before the button's signal is emitted, or an apply that ends within the
    // emit would go unseen.
    QSignalSpy applied(wtm, &TFrame_WTM::ApplyFinished);
    emit wtm->panel_Layers->bt_WTMApply->clicked();
    // wait() only notices signals that come after it is called, so the count is looked at first;
    // otherwise an apply that is already over would run into the 60 second limit.
    QVERIFY(applied.count() == 1 || applied.wait(60000));
    QVERIFY(!wtm->LayersNotApplied);
}

// Gives the photo ids in the order the simulator lists them, which the import test relies on. An
// unknown title gives an empty list, and two sets with the same title would have their photos
// joined.
QStringList TestJourney::SetPhotos(const QJsonObject &state, const QString &title) const
{
    QStringList ids;
    for (const QJsonValue &set : state[QStringLiteral("sets")].toArray())
        if (set[QStringLiteral("title")].toString() == title)
            for (const QJsonValue &id : set[QStringLiteral("photos")].toArray())
                ids << id.toString();
    return ids;
}

void TestJourney::diskPhotosToFolderAndFlickr()
{
    const QStringList sources = {Photo(QStringLiteral("beach.jpg"), QSize(640, 480), 0),
                                 Photo(QStringLiteral("city.jpg"), QSize(640, 480), 50),
                                 Photo(QStringLiteral("forest.jpg"), QSize(640, 480), 90)};
    const QString logo = FHome->filePath(QStringLiteral("logo.png"));
    QImage red(120, 120, QImage::Format_ARGB32);
    red.fill(qRgb(230, 20, 20));
    QVERIFY(red.save(logo));
    // Taken as a baseline because Sim.Reset does not take uploaded photos away again.
    const int setsBefore = int(Sim.State()[QStringLiteral("sets")].toArray().size());
    const int photosBefore = int(Sim.State()[QStringLiteral("photos")].toArray().size());

    // Import/Edit: add the photos from the computer, turn the first one.
    TFrame_ImportEdit *importPage = FForm->frm_ImportEdit;
    importPage->AddFiles(sources);
    WaitImportIdle();
    QCOMPARE(FGrid->imageCount(), 3);
    ClickCell(0);
    emit importPage->menu_RotateCW->clicked();
    WaitImportIdle();
    TBatch *batch = FForm->Batch();
    // Rotation swaps the sides, 640 x 480 to 480 x 640. The reader takes the size from the working
    // file itself, so this shows that the file was turned and not just its picture in the grid.
    QCOMPARE(QImageReader(batch->GetItem(0)->CurFile).size(), QSize(480, 640));

    // Add Watermark: a text in the middle and a red logo in the top left corner.
    GoTo(FForm->tab_WTM, TForm1::pgWTM);
    TFrame_WTM *wtm = FForm->frm_WTM;
    wtm->tab_WTMXClick(0);
    wtm->panel_Tools->EB_WTMText->selectAll();
    QTest::keyClicks(wtm->panel_Tools->EB_WTMText, QStringLiteral("PROOF"));
    QCOMPARE(wtm->SelectedLayer()->Text, QStringLiteral("PROOF"));
    wtm->tab_WTMXClick(1);
    QVERIFY(wtm->OpenPicFile(logo));
    // At full opacity the logo's red is not mixed with the photo beneath; a paler mix could miss
    // the limits in RedPixels.
    wtm->panel_Tools->TB_Opacity->setValue(wtm->panel_Tools->TB_Opacity->maximum());
    // Cell 0 puts the logo in the top left corner, which is where the saved files are searched for
    // red.
    emit wtm->panel_Tools->AlignSelector->Cell(0)->clicked();
    QVERIFY(wtm->LayersNotApplied);
    // The turned photo is still selected: Ctrl+A takes in the others.
    FGrid->setFocus();
    QTest::keyClick(FGrid, Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(FGrid->selectedCount(), 3);
    QSignalSpy applied(wtm, &TFrame_WTM::ApplyFinished);
    emit wtm->panel_Layers->bt_WTMApply->clicked();
    QVERIFY(applied.count() == 1 || applied.wait(60000));
    QVERIFY(!wtm->LayersNotApplied);

    // Save/Upload: save every photo under a template.
    GoTo(FForm->tab_SaveUpload, TForm1::pgSaveUpload);
    TFrame_SaveUpload *savePage = FForm->frm_SaveUpload;
    const QString out = FHome->filePath(QStringLiteral("Saved"));
    QVERIFY(QDir().mkpath(out));
    emit savePage->menu_SaveToDisk->clicked();
    // The folder is handed over with a trailing slash, while the directory was created without
    // one.
    savePage->SetSaveFolder(out + u'/');
    emit savePage->menu_AdvOpts->clicked();
    savePage->LE_Basename->selectAll();
    // For the first photo %C becomes 01 and %N becomes beach. The _OM ending in the expected names
    // is not part of the template typed here.
    QTest::keyClicks(savePage->LE_Basename, QStringLiteral("%C_%N"));
    {
        // The script is set up before the click, so that it is in place when the dialog opens, and
        // the block ends its life with this step.
        TDialogScript script({2});
        QSignalSpy saved(savePage, &TFrame_SaveUpload::SaveFinished);
        emit savePage->bt_Save->clicked();
        QVERIFY(saved.count() == 1 || saved.wait(30000));
        QCOMPARE(script.Shown, QStringList{QStringLiteral("EndForm")});
    }
    const QStringList names = QDir(out).entryList(QDir::Files, QDir::Name);
    QCOMPARE(names, (QStringList{"01_beach_OM.jpg", "02_city_OM.jpg", "03_forest_OM.jpg"}));
    for (const QString &name : names) {
        const QImage result(out + u'/' + name);
        QVERIFY2(!result.isNull(), qPrintable(name));
        const QRect corner(0, 0, result.width() / 3, result.height() / 3);
        // For 640 x 480 this starts at (426, 320) and is 212 x 159, ending at (637, 478), so it
        // stays inside the image. The turned photo gives (320, 426) to (478, 637).
        const QRect farCorner(result.width() * 2 / 3, result.height() * 2 / 3, result.width() / 3 - 1,
                              result.height() / 3 - 1);
        QVERIFY2(RedPixels(result, corner) > 400, qPrintable(name));
        // No red at the opposite end shows that the logo was placed in its corner and not spread
        // over the photo.
        QCOMPARE(RedPixels(result, farCorner), 0);
    }
    QCOMPARE(QImage(out + QStringLiteral("/01_beach_OM.jpg")).size(), QSize(480, 640));
    // The text stands in the middle: the photo is not as it was there.
    const QImage middle = QImage(out + QStringLiteral("/02_city_OM.jpg")).copy(220, 200, 200, 80);
    QVERIFY(middle != CoolPhoto(QSize(640, 480), 50).copy(220, 200, 200, 80));

    // Delete the forest photo here, where the hint says Delete works.
    ClickCell(2);
    FGrid->setFocus();
    QTest::keyClick(FGrid, Qt::Key_Delete);
    // Only one photo goes, although Ctrl+A had selected three: the plain click before the key
    // replaced that selection.
    QCOMPARE(FGrid->imageCount(), 2);

    // Upload both with a title, tags and an existing set.
    emit savePage->menu_UploadFlickr->clicked();
    QVERIFY(savePage->IsUploadPanelOpen());
    TUploadSection *upload = savePage->UploadSection;
    ClickCell(0);
    // Ctrl adds the second photo to the selection, so the title, tags and set entered next apply
    // to both.
    ClickCell(1, Qt::ControlModifier);
    QCOMPARE(FGrid->selectedCount(), 2);
    QTest::keyClicks(upload->EB_Title, QStringLiteral("Krakow, winter"));
    QTest::keyClicks(upload->EB_Tags, QStringLiteral("krakow winter"));
    ChooseSet(QStringLiteral("Wawel"));
    // Cleared before the upload: what was typed stays with the two photos.
    emit savePage->bt_SelectAll->clicked();
    // With both photos already selected, the button clears the selection instead of filling it.
    QCOMPARE(FGrid->selectedCount(), 0);
    {
        TDialogScript script({2});
        // Nothing is awaited here: the dialog list is read right after the click, so the upload
        // and its closing dialog must be over when mouseClick returns.
        QTest::mouseClick(upload->bt_UploadFlickr, Qt::LeftButton);
        QCOMPARE(script.Shown, QStringList{QStringLiteral("EndForm")});
    }

    const QJsonObject state = Sim.State();
    const QJsonArray photos = state[QStringLiteral("photos")].toArray();
    QCOMPARE(photos.size(), photosBefore + 2);
    QCOMPARE(state[QStringLiteral("sets")].toArray().size(), setsBefore);
    const QStringList wawel = SetPhotos(state, QStringLiteral("Wawel"));
    // New photos are added at the end of the simulator's list, so those from photosBefore on are
    // the ones just uploaded.
    for (qsizetype i = photosBefore; i < photos.size(); ++i) {
        const QJsonObject photo = photos.at(i).toObject();
        QCOMPARE(photo[QStringLiteral("title")].toString(), QStringLiteral("Krakow, winter"));
        // The typed tags are split at the blank into two, while the title with its comma stays one
        // string.
        QCOMPARE(photo[QStringLiteral("tags")].toArray().toVariantList(), (QVariantList{"krakow", "winter"}));
        // A count of exactly 1 rules out both a photo left out of the set and one added to it
        // twice.
        QCOMPARE(wawel.count(photo[QStringLiteral("id")].toString()), 1);
    }
}

// Photos imported from one of the account's sets go back to Flickr: first as
// new photos (into the set they came from, which is not created again), then
// over the photos they came from.
void TestJourney::flickrSetBackToFlickrWithoutAndWithReplace()
{
    const QJsonObject before = Sim.State();
    const int setsBefore = int(before[QStringLiteral("sets")].toArray().size());
    const int photosBefore = int(before[QStringLiteral("photos")].toArray().size());
    const QStringList wawelBefore = SetPhotos(before, QStringLiteral("Wawel"));

    // Import/Edit: list the account, open the set, import two of its photos.
    TFrame_ImportEdit *importPage = FForm->frm_ImportEdit;
    emit importPage->menu_fromFlickr->clicked();
    QCOMPARE(importPage->ImportState, 2);
    WaitForThumbnails();
    TBatch *batch = FForm->Batch();
    int setCell = -1;
    // Goes from grid position to image id to batch item, and stops at the first match. A cell may
    // have no item, hence the null check; without a match setCell stays -1.
    for (int index = 0; index < FGrid->imageCount() && setCell < 0; ++index) {
        const TBatchItem *item = batch->GetItem(FGrid->imageID(index));
        if (item && item->FlickrInfo.IsSet && item->FlickrInfo.Title == u"Wawel")
            setCell = index;
    }
    QVERIFY(setCell >= 0);
    ClickCell(setCell);
    // The click opens the set, and its photos can only be picked once the caption shows that the
    // set is open.
    QTRY_COMPARE(importPage->label_FilesAndSets->Caption(), QStringLiteral("Set: Wawel"));
    WaitForThumbnails();
    ClickCell(0, Qt::ControlModifier);
    ClickCell(1, Qt::ControlModifier);
    {
        // The script has to live until the import is over, so the wait stands inside the block.
        TDialogScript script({1});
        emit importPage->bt_BeginImport->clicked();
        QTRY_COMPARE_WITH_TIMEOUT(importPage->ImportState, 4, 30000);
    }
    QCOMPARE(batch->Items.size(), 2);
    QStringList sources, titles;
    for (int id : {0, 1}) {
        sources << batch->GetItem(id)->FlickrInfo.FlickrId;
        titles << batch->GetItem(id)->FlickrInfo.Title;
    }
    // Ids 0 and 1 are the two clicked photos in the set's own order, so they equal the first two
    // ids the simulator lists for it.
    QCOMPARE(sources, wawelBefore.mid(0, 2));

    GoTo(FForm->tab_WTM, TForm1::pgWTM);
    AddTextLayerAndApply(QStringLiteral("PROOF"));
    GoTo(FForm->tab_SaveUpload, TForm1::pgSaveUpload);
    TFrame_SaveUpload *savePage = FForm->frm_SaveUpload;
    emit savePage->menu_UploadFlickr->clicked();
    QVERIFY(savePage->IsUploadPanelOpen());
    TUploadSection *upload = savePage->UploadSection;
    QVERIFY(upload->CB_Replace->isEnabled());

    // Without Replace: two new photos, in the set they came from.
    {
        TDialogScript script({2});
        QTest::mouseClick(upload->bt_UploadFlickr, Qt::LeftButton);
        QCOMPARE(script.Shown, QStringList{QStringLiteral("EndForm")});
    }
    QJsonObject state = Sim.State();
    QJsonArray photos = state[QStringLiteral("photos")].toArray();
    QCOMPARE(photos.size(), photosBefore + 2);
    QCOMPARE(state[QStringLiteral("sets")].toArray().size(), setsBefore);
    const QStringList wawel = SetPhotos(state, QStringLiteral("Wawel"));
    for (qsizetype i = photosBefore; i < photos.size(); ++i) {
        const QJsonObject photo = photos.at(i).toObject();
        // Relies on the upload keeping the batch order: the first new photo must carry the title
        // of item 0, the second that of item 1.
        QCOMPARE(photo[QStringLiteral("title")].toString(), titles.at(i - photosBefore));
        QCOMPARE(wawel.count(photo[QStringLiteral("id")].toString()), 1);
    }

    // With Replace: the two photos on Flickr get the watermarked files;
    // nothing new appears.
    upload->CB_Replace->click();
    QVERIFY(upload->CB_Replace->isChecked());
    // Clears the recorded calls, so that the counts below cover the second upload only. The photos
    // stay, which is why photosBefore + 2 is still expected afterwards.
    Sim.Reset();
    {
        TDialogScript script({2});
        QTest::mouseClick(upload->bt_UploadFlickr, Qt::LeftButton);
        QCOMPARE(script.Shown, QStringList{QStringLiteral("EndForm")});
    }
    QCOMPARE(Sim.Entries(QStringLiteral("replace")).size(), 2);
    QCOMPARE(Sim.Entries(QStringLiteral("upload")).size(), 0);
    state = Sim.State();
    QCOMPARE(state[QStringLiteral("photos")].toArray().size(), photosBefore + 2);
    QCOMPARE(state[QStringLiteral("sets")].toArray().size(), setsBefore);
    // The set is compared with its content after the first upload, order included, so replacing
    // must neither add, drop nor move a photo.
    QCOMPARE(SetPhotos(state, QStringLiteral("Wawel")), wawel);
    // The ids are those the photos were imported from, not those of the copies uploaded above, so
    // a replacement sent to the copies would fail here.
    for (const QString &id : sources)
        QVERIFY2(!Sim.StatePhoto(id)[QStringLiteral("uploaded_md5")].toString().isEmpty(), qPrintable(id));
}

// Widgets need a QApplication. The moc include that follows has to stay, because the Q_OBJECT
// class is declared in this source file.
OMBRELLE_TEST_MAIN(TestJourney, QApplication)
#include "tst_journey.moc"
