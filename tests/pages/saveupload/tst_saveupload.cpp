/*
 * Drives the save half of the save/upload page in a shown window and checks the files it writes,
 * the dialogs it raises and the state of its buttons. init builds the host, the page and the
 * thumbnail grid for each test; AddPhotos then puts files into the batch and ties each grid cell
 * to its photo through the item's ID. Save presses the button and waits for SaveFinished, while a
 * TDialogScript answers the modal dialogs from a timer. That script has to exist before the action
 * that opens a dialog, since nothing else closes it.
 */
#include <QApplication>
#include <QCheckBox>
#include <QCryptographicHash>
#include <QDate>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

#include "batch/appdatafolder.h"
#include "batch/batch.h"
#include "batch/omconfig.h"
#include "common/exiftool.h"
#include "common/pagehost.h"
#include "common/testfiles.h"
#include "common/testmain.h"
#include "controls/myhintwnd.h"
#include "controls/mylabel.h"
#include "controls/mypanel.h"
#include "kit/end_dlg.h"
#include "kit/errdlg.h"
#include "kit/frm_statbar.h"
#include "kit/rightsdlg.h"
#include "pages/saveupload/frm_saveupload.h"
#include "widgets/mview.h"

namespace {

// What a modal dialog showed when it was answered.
struct TShownDialog
{
    // The dialog's object name, such as EndForm or ErrorDlg, which is how the tests tell the kinds
    // apart.
    QString Name;
    // Filled in for a TErrorDlg; for other dialogs this and the explanation stay empty.
    QString Message;
    QString Explanation;
    QPoint Centre; // on the screen
};

// Answers the modal dialogs of a run in the order they show, each with the
// next result of the list, and records what they said. A dialog beyond the
// list is closed with 0 and recorded all the same, so a test sees it.
class TDialogScript
{
public:
    // Polling starts here, so a script answers whatever opens during its lifetime. The results are
    // plain dialog codes whose meaning depends on the dialog: in these tests 1 goes on or
    // overwrites, 2 declines a question or leaves the end dialog with the batch kept, 3 starts a
    // new batch and 5 cancels.
    explicit TDialogScript(QList<int> results) : FResults(std::move(results))
    {
        // The connection ends with FTimer, which is a member, so the lambda's captured this cannot
        // outlive the script.
        QObject::connect(&FTimer, &QTimer::timeout, [this] { Poll(); });
        FTimer.start(5);
    }
    Q_DISABLE_COPY(TDialogScript)

    QList<TShownDialog> Shown;

private:
    // Runs inside the nested event loop of the open dialog, which is what lets it fire while the
    // code that opened the dialog is blocked. One tick answers at most one dialog; the next one
    // waits for a later tick.
    void Poll()
    {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        // A dialog that is not visible yet is left for the next tick, so its geometry and captions
        // are read only once it is on the screen.
        if (!dialog || !dialog->isVisible())
            return;
        // Everything is copied before done() is called, because the dialog may be gone once its
        // event loop returns. For a top-level window geometry() is in screen coordinates.
        TShownDialog shown{dialog->objectName(), QString(), QString(), dialog->geometry().center()};
        if (auto *errorDlg = qobject_cast<TErrorDlg *>(dialog)) {
            shown.Message = errorDlg->label_Msg->Caption();
            shown.Explanation = errorDlg->label_Expl->Caption();
        }
        Shown << shown;
        // Results are taken from the front: with {2, 1, 2} the first dialog gets 2, the second 1
        // and the third 2, and a fourth would get 0.
        dialog->done(FResults.isEmpty() ? 0 : FResults.takeFirst());
    }

    QList<int> FResults;
    QTimer FTimer;
};

// Sorted by name, so a test can compare the list with a literal one whatever order the file system
// gives. Hidden files are included so that a leftover under a dotted name would show up, and a
// folder that does not exist gives an empty list.
QStringList Entries(const QString &dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

class TestSaveUpload : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void startsClosedWithFormValues();
    void sectionsOpenOneAtATime();
    void advancedNamingMovesSectionAndButton();
    void folderDisplayIsShortenedAndFolderKeptWhole();
    void selectFolderRemembersChoice();

    void saveCopiesEveryPhotoByteForByte();
    void saveNamesFromTemplate();
    void rightsFromTheDialogGoIntoSavedPhotos();
    void emptyTemplateWithAdvancedNamingDoesNothing();
    void secondSaveAsksPerFileAndNoKeepsFile();
    void failedCopyAsksWithSystemText_data();
    void failedCopyAsksWithSystemText();
    void missingDefaultFolderIsMade();
    void saveLeavesWindowRunning();
    void cancelLinkStopsSaveWithoutEndDialog();
    void endDialogStartsNewBatch();

    void pageTakesGridAndHandsKeyUpToImportPage();
    void nothingSelectedSavesAllAndLeavesAllSelected();
    void savesSelectionInGridOrderSkippingPhotosGone();
    void selectAllTogglesByButtonAndCtrlA();
    void clickBesideThumbnailsDeselects();

private:
    // Sources and results are kept in separate folders, so a saved photo may have the same file
    // name as its source.
    QString Src(const QString &name) const { return FHost.Path(QStringLiteral("src/") + name); }
    // Without a name this is the folder itself with its trailing slash, the form in which the
    // page's SaveFolder() returns it.
    QString Out(const QString &name = QString()) const
    {
        return FHost.Path(QStringLiteral("out/") + name);
    }
    void AddPhotos(int count, int size = 2000);
    // Presses "Save photos" and waits for the run to end.
    bool Save(const QList<int> &answers, QList<TShownDialog> *shown = nullptr);

    TPageHost FHost;
    // The page and the grid are held as plain pointers; they belong to the window's widget tree
    // and are replaced by init, so a test must not delete them.
    TFrame_SaveUpload *FPage = nullptr;
    MView *FGrid = nullptr;
    // Keys that the page passed on through OnGridKeyUp, in order.
    QList<int> FKeysUp;
};

// The saved folder is put into the configuration before the page is made, so the page comes up
// with the out folder as its target. The grid is handed over before the window is shown.
void TestSaveUpload::init()
{
    QVERIFY(FHost.SetUp(QSize(952, 600), {QStringLiteral("src"), QStringLiteral("out")}));
    FHost.Config->WriteString(QStringLiteral("LastSavePath"), Out(), QStringLiteral("common"));
    FPage = FHost.AddPage<TFrame_SaveUpload>(580);
    // The grid as another page leaves it, with a key-up handler of its own;
    // the page hands keys up to the Import/Edit page's handler instead.
    FGrid = new MView(FHost.Window.get());
    // The test object is reused for all its test functions, so keys recorded by an earlier one
    // have to go.
    FKeysUp.clear();
    FGrid->setUserEvents({{}, {}, {}, {}, [](QKeyEvent *) {}});
    FPage->OnGridKeyUp = [this](QKeyEvent *event) { FKeysUp << event->key(); };
    FPage->SetGrid(FGrid);
    QVERIFY(FHost.Show());
}

void TestSaveUpload::cleanup()
{
    FHost.TearDown();
}

// Writes noise rather than real pictures, which is enough for plain copying. Photos are named from
// photo1.jpg on and seeded with their number, so no two have the same seed. A second call in one
// test would start again at photo1.jpg. A failing QVERIFY in here leaves this helper only, not the
// test that called it.
void TestSaveUpload::AddPhotos(int count, int size)
{
    for (int i = 0; i < count; ++i) {
        const QString path = Src(QStringLiteral("photo%1.jpg").arg(i + 1));
        WriteFile(path, Noise(size, quint32(i + 1)));
        const TBatchItem *item = FHost.Batch->AddFile(path);
        QVERIFY(item);
        FGrid->setImageID(FGrid->appendImage(), item->ID);
    }
    // Tests start with nothing selected, the case in which a save takes the whole batch.
    FGrid->deselectAll();
}

// Returns true when the run ended without being cancelled. A run that does not end within ten
// seconds gives false as well, and then the caller's list is left untouched.
bool TestSaveUpload::Save(const QList<int> &answers, QList<TShownDialog> *shown)
{
    TDialogScript script(answers);
    QSignalSpy finished(FPage, &TFrame_SaveUpload::SaveFinished);
    QTest::mouseClick(FPage->bt_Save, Qt::LeftButton);
    // The run may already have ended inside the click, and wait() looks only for a new signal, so
    // the spy is checked first; otherwise a quick run would be waited for until the timeout.
    if (finished.isEmpty() && !finished.wait(10000))
        return false;
    if (shown)
        *shown = script.Shown;
    // The signal's argument is true for a cancelled run, hence the negation.
    return !finished.first().first().toBool();
}

void TestSaveUpload::startsClosedWithFormValues()
{
    QCOMPARE(FPage->SaveFolder(), Out());
    QVERIFY(!FPage->IsSavePanelOpen());
    QVERIFY(!FPage->IsUploadPanelOpen());
    QVERIFY(!FPage->IsAdvancedNamingOpen());
    // init gives the page no Flickr session, and the upload entry is disabled.
    QVERIFY(!FPage->menu_UploadFlickr->isEnabled());
    QCOMPARE(FPage->box_Hint->ResIdIndex(), 0);
    QCOMPARE(FPage->label_ExpHeader->Caption(), QStringLiteral("Save/upload photos"));
    QCOMPARE(FPage->LE_Prefix->text(), QString());
    QCOMPARE(FPage->LE_Basename->text(), QStringLiteral("%N"));
    QCOMPARE(FPage->LE_Suffix->text(), QStringLiteral("_OM"));
    QCOMPARE(FPage->LE_Prefix->maxLength(), 6);
    QCOMPARE(FPage->LE_Basename->maxLength(), 32);
    QCOMPARE(FPage->LE_Suffix->maxLength(), 6);
    // A closed section is its header and the frame around it.
    QCOMPARE(FPage->panel_SaveToDisk->height(),
             FPage->menu_SaveToDisk->height() + FPage->panel_SaveToDisk->PaddingBottom() + 2);
}

void TestSaveUpload::sectionsOpenOneAtATime()
{
    QTest::mouseClick(FPage->menu_SaveToDisk, Qt::LeftButton);
    QVERIFY(FPage->IsSavePanelOpen());
    QCOMPARE(FPage->box_Hint->ResIdIndex(), 1);
    QCOMPARE(FPage->label_ExpHeader->Caption(), QStringLiteral("Save photos to disk"));

    // The upload section closes the other one first; without an account
    // signed in it says so and stays closed (opened with the simulator in
    // the upload section's own test).
    QList<TShownDialog> shown;
    {
        // The slot is called directly because the menu entry is disabled without a session and
        // would ignore a mouse click. The block ends the script before the later clicks.
        TDialogScript script({1});
        FPage->menu_UploadFlickrClick();
        shown = script.Shown;
    }
    QVERIFY(!FPage->IsSavePanelOpen());
    QVERIFY(!FPage->IsUploadPanelOpen());
    QCOMPARE(shown.size(), 1);
    QVERIFY(shown.first().Message.startsWith(QStringLiteral("Flickr interaction error occurred")));
    QCOMPARE(FPage->box_Hint->ResIdIndex(), 0);

    // The first click opens the section and the second closes it, after which the general hint,
    // index 0, is back.
    QTest::mouseClick(FPage->menu_SaveToDisk, Qt::LeftButton);
    QTest::mouseClick(FPage->menu_SaveToDisk, Qt::LeftButton);
    QVERIFY(!FPage->IsSavePanelOpen());
    QCOMPARE(FPage->box_Hint->ResIdIndex(), 0);
}

// The naming panel's height is what the section gains and what the save button moves down. If the
// panel were 150 pixels high, the section would go from 232 to 382 and the button would move by
// 150.
void TestSaveUpload::advancedNamingMovesSectionAndButton()
{
    FPage->ShowSavePanel(true);
    const int closedHeight = FPage->panel_SaveToDisk->height();
    const int closedButton = FPage->bt_Save->y();
    QTest::mouseClick(FPage->menu_AdvOpts, Qt::LeftButton);
    QVERIFY(FPage->IsAdvancedNamingOpen());
    QCOMPARE(FPage->panel_SaveToDisk->height(), 382);
    const int shift = FPage->panel_AdvOptsHolder->height();
    QCOMPARE(closedHeight, 382 - shift);
    QCOMPARE(FPage->bt_Save->y(), closedButton + shift);
    // The button has to stay inside the section and below the naming panel, or it would be cut off
    // or covered.
    QVERIFY(FPage->bt_Save->geometry().bottom() < FPage->panel_SaveToDisk->height());
    QVERIFY(FPage->panel_AdvOptsHolder->geometry().bottom() < FPage->bt_Save->y());

    // Closing and opening the section keeps the height it had.
    FPage->ShowSavePanel(false);
    FPage->ShowSavePanel(true);
    QCOMPARE(FPage->panel_SaveToDisk->height(), 382);
    QTest::mouseClick(FPage->menu_AdvOpts, Qt::LeftButton);
    QCOMPARE(FPage->panel_SaveToDisk->height(), closedHeight);
    QCOMPARE(FPage->bt_Save->y(), closedButton);
}

// Separates the folder that is used from the text that is shown: SaveFolder() returns the whole
// path, while the field holds a shortened one that keeps the last folder and fits the field's
// width.
void TestSaveUpload::folderDisplayIsShortenedAndFolderKeptWhole()
{
    FPage->ShowSavePanel(true);
    const QString deep = QStringLiteral("/home/someone/Pictures/holidays/2011/summer at the sea/"
                                        "best of the week/for the album/");
    FPage->SetSaveFolder(deep);
    QCOMPARE(FPage->SaveFolder(), deep);
    const QString shown = FPage->LE_CurrFolder->text();
    QVERIFY2(shown.contains(QStringLiteral("...")), qPrintable(shown));
    QVERIFY2(shown.endsWith(QStringLiteral("for the album/")), qPrintable(shown));
    QVERIFY(FPage->LE_CurrFolder->fontMetrics().horizontalAdvance(shown)
            <= FPage->LE_CurrFolder->width());

    // A path that already fits is shown unchanged, without dots.
    FPage->SetSaveFolder(QStringLiteral("/tmp/"));
    QCOMPARE(FPage->LE_CurrFolder->text(), QStringLiteral("/tmp/"));
}

void TestSaveUpload::selectFolderRemembersChoice()
{
    const QString chosen = FHost.Path(QStringLiteral("chosen"));
    QVERIFY(QDir().mkpath(chosen));
    // The dialog can still be the active modal widget when the timer fires again, so the flag
    // keeps it from being answered twice. It also shows afterwards that a dialog appeared at all.
    bool answered = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!dialog || answered)
            return;
        answered = true;
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Select folder"));
        dialog->setDirectory(chosen);
        dialog->selectFile(chosen);
        // accept() is protected in QFileDialog but public in QDialog. The call through the base
        // class is virtual, so QFileDialog's own version still runs and takes over the selection.
        static_cast<QDialog *>(dialog)->accept();
    });
    poll.start(10);
    FPage->menu_SelectFolderClick();
    QVERIFY(answered);
    QCOMPARE(FPage->SaveFolder(), chosen + QLatin1Char('/'));
    // A second config object reads the file anew, which shows that the choice reached the disk and
    // not only the memory of the first object. The page adds the trailing slash itself.
    TOMConfig reread(FHost.Config->FileName());
    QCOMPARE(reread.ReadString(QStringLiteral("LastSavePath"), QString(), QStringLiteral("common")),
             chosen + QLatin1Char('/'));
}

void TestSaveUpload::saveCopiesEveryPhotoByteForByte()
{
    AddPhotos(3);
    // Taken before the run, so that the comparison afterwards proves that saving left the sources
    // as they were.
    QList<QByteArray> sums;
    for (const TBatchItem *item : std::as_const(FHost.Batch->Items))
        sums << QCryptographicHash::hash(ReadFile(item->CurFile), QCryptographicHash::Sha256);

    QList<TShownDialog> shown;
    // Answering the end dialog with 2 keeps the batch, which the count of three items at the end
    // confirms.
    QVERIFY(Save({2}, &shown));
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown.first().Name, QStringLiteral("EndForm"));
    QCOMPARE(Entries(Out()), (QStringList{QStringLiteral("photo1.jpg"), QStringLiteral("photo2.jpg"),
                                         QStringLiteral("photo3.jpg")}));
    for (int i = 0; i < 3; ++i) {
        const TBatchItem *item = FHost.Batch->GetItem(i);
        QCOMPARE(QCryptographicHash::hash(ReadFile(item->CurFile), QCryptographicHash::Sha256), sums[i]);
        QCOMPARE(ReadFile(Out(QFileInfo(item->CurFile).fileName())), ReadFile(item->CurFile));
    }
    QVERIFY(FPage->bt_SelectAll->isVisible());
    QVERIFY(FPage->bt_Save->isEnabled());
    QCOMPARE(FHost.Batch->Items.size(), 3);
}

void TestSaveUpload::rightsFromTheDialogGoIntoSavedPhotos()
{
    QVERIFY2(HasExiftool(), "exiftool is missing; scripts/setup-deps installs it");
    // The rights are also stored on disk, so the application data folder, a global, is pointed
    // into the test's own folder first. It is cleared again at the end for the tests that follow.
    AppDataFolder = FHost.Path(QStringLiteral("data/"));
    QVERIFY(QDir().mkpath(AppDataFolder));
    const QString path = Src(QStringLiteral("gps.jpg"));
    // Exiftool needs a real JPEG, so this test builds its own picture instead of using the noise
    // from AddPhotos.
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    QVERIFY(picture.save(path, "JPEG"));
    // A location is written in first; without it the later check for missing GPS tags would prove
    // nothing.
    QVERIFY(WriteWithExiftool(path, {QStringLiteral("-GPSLatitude=48.85"), QStringLiteral("-GPSLatitudeRef=N")}));
    FGrid->setImageID(FGrid->appendImage(), FHost.Batch->AddFile(path)->ID);

    // Queued before the click and run by the dialog's own event loop: the click does not return
    // until the dialog is closed.
    QTimer::singleShot(0, this, [] {
        auto *dialog = qobject_cast<TRightsDlg *>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        QTest::keyClicks(dialog->LE_Creator, QStringLiteral("Zoe Window"));
        QTest::keyClicks(dialog->LE_Copyright, QStringLiteral("(c) Zoe"));
        dialog->CB_RemoveLocation->setChecked(true);
        dialog->accept();
    });
    QTest::mouseClick(FPage->bt_Rights, Qt::LeftButton);
    QCOMPARE(FHost.Batch->Rights.fields.creator, QStringLiteral("Zoe Window"));
    TRights stored;
    QString error;
    // The rights have to arrive in two places, the batch for this run and the file for later ones.
    QVERIFY2(LoadRights(RightsFileName(), stored, error), qPrintable(error));
    QCOMPARE(stored, FHost.Batch->Rights);

    QVERIFY(Save({2}));
    const QJsonObject tags = ReadWithExiftool(Out(QStringLiteral("gps.jpg")));
    QCOMPARE(TagText(tags, "XMP-dc:Creator"), QStringLiteral("Zoe Window"));
    QCOMPARE(TagText(tags, "IPTC:CopyrightNotice"), QStringLiteral("(c) Zoe"));
    QCOMPARE(TagsMatching(tags, QStringLiteral("GPS")), QStringList());
    AppDataFolder.clear();
}

// Prefix, base name and suffix are joined and the extension is kept. Here x, then the date and a
// two-digit counter, then the default _OM give x, today's date and _01_OM.jpg for the first photo,
// with _02 for the second.
void TestSaveUpload::saveNamesFromTemplate()
{
    AddPhotos(2);
    FPage->ShowSavePanel(true);
    FPage->ShowAdvancedNaming(true);
    FPage->LE_Prefix->setText(QStringLiteral("x"));
    FPage->LE_Basename->setText(QStringLiteral("%d_%c"));
    QVERIFY(Save({2}));
    const QString date = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    QCOMPARE(Entries(Out()), (QStringList{QStringLiteral("x%1_01_OM.jpg").arg(date),
                                         QStringLiteral("x%1_02_OM.jpg").arg(date)}));
}

// With all three naming fields empty there is no name to save under, so the click must not start a
// run: no signal, no file and no controls in the status bar.
void TestSaveUpload::emptyTemplateWithAdvancedNamingDoesNothing()
{
    AddPhotos(1);
    FPage->ShowSavePanel(true);
    FPage->ShowAdvancedNaming(true);
    for (QLineEdit *edit : {FPage->LE_Prefix, FPage->LE_Basename, FPage->LE_Suffix})
        edit->clear();
    QSignalSpy finished(FPage, &TFrame_SaveUpload::SaveFinished);
    QTest::mouseClick(FPage->bt_Save, Qt::LeftButton);
    QVERIFY(!FPage->IsSaving());
    // Gives a run that was started by mistake 200 ms to show itself.
    QVERIFY(!finished.wait(200));
    QVERIFY(Entries(Out()).isEmpty());
    QVERIFY(FHost.StatBar->panel_StatBarControlsHolder->isHidden());
}

void TestSaveUpload::secondSaveAsksPerFileAndNoKeepsFile()
{
    AddPhotos(2);
    QVERIFY(Save({2}));
    // Both saved files are changed, so that a kept file can be told from one that was copied
    // again.
    WriteFile(Out(QStringLiteral("photo1.jpg")), "edited since");
    WriteFile(Out(QStringLiteral("photo2.jpg")), "edited since");

    QList<TShownDialog> shown;
    // The first answer keeps photo1.jpg, the second overwrites photo2.jpg and the third closes the
    // end dialog.
    QVERIFY(Save({2, 1, 2}, &shown));
    QCOMPARE(shown.size(), 3);
    QCOMPARE(shown[0].Message, QStringLiteral("Being saved file already exists: photo1.jpg"));
    QCOMPARE(shown[1].Message, QStringLiteral("Being saved file already exists: photo2.jpg"));
    QCOMPARE(shown[2].Name, QStringLiteral("EndForm"));
    QCOMPARE(ReadFile(Out(QStringLiteral("photo1.jpg"))), QByteArray("edited since"));
    QCOMPARE(ReadFile(Out(QStringLiteral("photo2.jpg"))), ReadFile(FHost.Batch->GetItem(1)->CurFile));
}

// Result 1 goes on after each failure, so both photos ask and the end dialog follows. Result 5
// stops at the first question, and no end dialog comes.
void TestSaveUpload::failedCopyAsksWithSystemText_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<int>("questions");
    QTest::addColumn<bool>("endDialog");
    QTest::newRow("go on") << 1 << 2 << true;
    QTest::newRow("cancel") << 5 << 1 << false;
}

void TestSaveUpload::failedCopyAsksWithSystemText()
{
    QFETCH(int, answer);
    QFETCH(int, questions);
    QFETCH(bool, endDialog);
    AddPhotos(2);
    // A folder that does not exist makes every copy fail, since a chosen folder is not created.
    FPage->SetSaveFolder(Out(QStringLiteral("missing/")));
    QList<TShownDialog> shown;
    // Going on uses all three answers: two questions and the end dialog, three dialogs in all.
    // Cancelling uses one and leaves the rest, and Save returns false.
    QCOMPARE(Save({answer, answer, 2}, &shown), endDialog);
    QCOMPARE(shown.size(), questions + (endDialog ? 1 : 0));
    QCOMPARE(shown[0].Name, QStringLiteral("ErrorDlg"));
    QCOMPARE(shown[0].Message, QStringLiteral("File saving error: photo1.jpg"));
    // The reason comes from the system's own text for a missing file or folder, so it is built the
    // same way here instead of being written out.
    QCOMPARE(shown[0].Explanation, qt_error_string(ENOENT)
                                       + QStringLiteral("\n\nWould you like to continue with "
                                                        "the other files?"));
    QCOMPARE(shown.last().Name, endDialog ? QStringLiteral("EndForm") : QStringLiteral("ErrorDlg"));
}

void TestSaveUpload::missingDefaultFolderIsMade()
{
    // A new home without a pictures folder: the default folder is made; a
    // chosen folder that has gone is not (see failedCopyAsksWithSystemText).
    const QByteArray home = qgetenv("HOME");
    const QByteArray configHome = qgetenv("XDG_CONFIG_HOME");
    qputenv("HOME", QFile::encodeName(FHost.Path(QStringLiteral("home"))));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(FHost.Path(QStringLiteral("home/.config"))));
    const QString pictures = TOMConfig::GetPicturesFolder();
    AddPhotos(2);
    FPage->SetSaveFolder(pictures);
    // Kept in a variable because a failing check would return at once and leave the changed
    // environment to the following tests.
    const bool saved = Save({2});
    // A variable that was not set reads back as a null array and is removed again; one that was
    // set, even to nothing, gets its old value.
    for (const auto &[name, value] : {std::pair{"HOME", home}, std::pair{"XDG_CONFIG_HOME", configHome}})
        value.isNull() ? qunsetenv(name) : qputenv(name, value);
    QVERIFY(pictures.startsWith(FHost.Path(QStringLiteral("home/"))));
    QVERIFY(saved);
    QCOMPARE(ReadFile(pictures + QStringLiteral("photo1.jpg")), ReadFile(FHost.Batch->GetItem(0)->CurFile));
    QCOMPARE(ReadFile(pictures + QStringLiteral("photo2.jpg")), ReadFile(FHost.Batch->GetItem(1)->CurFile));
}

void TestSaveUpload::saveLeavesWindowRunning()
{
    // Four files of 4 MiB each, so that copying is still under way when the click returns. Save()
    // would wait for the end, so this test presses the button itself.
    AddPhotos(4, 4 << 20);
    TDialogScript script({2});
    QSignalSpy finished(FPage, &TFrame_SaveUpload::SaveFinished);
    QTest::mouseClick(FPage->bt_Save, Qt::LeftButton);
    // The click returns while the copies go on; the controls that would
    // start another run are out of reach meanwhile.
    QVERIFY(FPage->IsSaving());
    QVERIFY(!FPage->bt_Save->isEnabled());
    QVERIFY(!FPage->bt_SelectAll->isVisible());
    QVERIFY(FHost.StatBar->panel_StatBarControlsHolder->isVisible());
    QVERIFY(finished.wait(20000));
    QVERIFY(!FPage->IsSaving());
    QCOMPARE(FHost.StatBar->label_ExStat->Caption(), QStringLiteral("4(4)"));
    QCOMPARE(Entries(Out()).size(), 4);
}

void TestSaveUpload::cancelLinkStopsSaveWithoutEndDialog()
{
    AddPhotos(8, 4 << 20);
    // No dialog is expected. One that came anyway would be closed with 0 and recorded, and the
    // check on Shown would fail.
    TDialogScript script({});
    QSignalSpy finished(FPage, &TFrame_SaveUpload::SaveFinished);
    QTest::mouseClick(FPage->bt_Save, Qt::LeftButton);
    // The click is aimed at the middle of the label, so the label must be visible and have a width
    // first. The macro keeps events running while it waits.
    QTRY_VERIFY(FHost.StatBar->label_Cancel->isVisible() && FHost.StatBar->label_Cancel->width() > 0);
    QTest::mouseClick(FHost.StatBar->label_Cancel, Qt::LeftButton);
    QVERIFY(finished.wait(20000));
    QCOMPARE(finished.first().first().toBool(), true);
    QVERIFY(script.Shown.isEmpty());
    QVERIFY(!FHost.StatBar->label_Cancel->isVisible());
    const QStringList saved = Entries(Out());
    // Cancelling keeps the photos already copied, and each of them must be whole: no partly
    // written file may stay behind.
    QVERIFY(saved.size() < 8);
    for (const QString &name : saved)
        QCOMPARE(ReadFile(Out(name)), ReadFile(Src(name)));
}

void TestSaveUpload::endDialogStartsNewBatch()
{
    AddPhotos(2);
    // One list for both callbacks, with -1 standing for a new batch, so the order is checked too:
    // the batch is emptied before page 0 is shown.
    QList<int> pages;
    FPage->OnNewBatch = [&] { pages << -1; };
    FPage->OnShowPage = [&](int page) { pages << page; };
    QList<TShownDialog> shown;
    QVERIFY(Save({3}, &shown));
    QCOMPARE(shown.size(), 1);
    // One pixel of difference is allowed, as centring an odd size in an even one has to round.
    QVERIFY((shown[0].Centre - FHost.Window->mapToGlobal(FHost.Window->rect().center())).manhattanLength() <= 1);
    QVERIFY(FHost.Batch->IsEmpty());
    QCOMPARE(FGrid->imageCount(), 0);
    QCOMPARE(pages, (QList<int>{-1, 0}));
    QCOMPARE(Entries(Out()).size(), 2);
}

void TestSaveUpload::pageTakesGridAndHandsKeyUpToImportPage()
{
    QCOMPARE(FGrid->parentWidget(), FPage->panel_PicHolder);
    QVERIFY(FGrid->isVisible());
    QVERIFY(FGrid->geometry().top() >= FPage->panel_PicHolderCaption->geometry().bottom());
    QVERIFY(FGrid->height() > 300);
    AddPhotos(2);
    FGrid->setFocus();
    // A key click is a press and a release; the release is what must reach the import page's
    // handler.
    QTest::keyClick(FGrid, Qt::Key_Delete);
    QCOMPARE(FKeysUp, QList<int>{Qt::Key_Delete});
}

// Saving with no selection takes every photo and leaves them all selected, so the button then
// offers to deselect.
void TestSaveUpload::nothingSelectedSavesAllAndLeavesAllSelected()
{
    AddPhotos(3);
    QVERIFY(Save({2}));
    QCOMPARE(Entries(Out()).size(), 3);
    QCOMPARE(FGrid->selectedCount(), 3);
    QVERIFY(FGrid->isEnabled());
    QCOMPARE(FPage->bt_SelectAll->Caption(), QStringLiteral("Deselect"));

    // Coming back to the page starts without a selection, and the button
    // offers to select.
    FPage->hide();
    FPage->show();
    QCOMPARE(FGrid->selectedCount(), 0);
    QCOMPARE(FPage->bt_SelectAll->Caption(), QStringLiteral("Select All"));
    QTest::mouseClick(FPage->bt_SelectAll, Qt::LeftButton);
    QCOMPARE(FGrid->selectedCount(), 3);
}

void TestSaveUpload::savesSelectionInGridOrderSkippingPhotosGone()
{
    AddPhotos(4);
    FPage->ShowAdvancedNaming(true);
    FPage->LE_Basename->setText(QStringLiteral("%C-%N"));
    FPage->LE_Suffix->clear();
    // Selected out of order on purpose: the numbering must follow the grid and not the order of
    // the clicks.
    FGrid->addToSelection(3);
    FGrid->addToSelection(0);
    FGrid->addToSelection(1);
    // The photo behind the second thumbnail left the batch; its cell stays.
    QVERIFY(FHost.Batch->DeleteItem(FGrid->imageID(1)));
    QVERIFY(Save({2}));
    // Of cells 0, 1 and 3 the middle one has no photo left in the batch. It is passed over without
    // using up a number, so photo4 gets 02 and not 03. The third photo was not selected.
    QCOMPARE(Entries(Out()),
             (QStringList{QStringLiteral("01-photo1.jpg"), QStringLiteral("02-photo4.jpg")}));
    QCOMPARE(ReadFile(Out(QStringLiteral("02-photo4.jpg"))), ReadFile(Src(QStringLiteral("photo4.jpg"))));
}

void TestSaveUpload::selectAllTogglesByButtonAndCtrlA()
{
    AddPhotos(3);
    QCOMPARE(FPage->bt_SelectAll->Caption(), QStringLiteral("Select All"));
    QTest::mouseClick(FPage->bt_SelectAll, Qt::LeftButton);
    QCOMPARE(FGrid->selectedCount(), 3);
    QCOMPARE(FPage->bt_SelectAll->Caption(), QStringLiteral("Deselect"));
    QTest::keyClick(FGrid, Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(FGrid->selectedCount(), 0);
    QCOMPARE(FPage->bt_SelectAll->Caption(), QStringLiteral("Select All"));
    // Ctrl+Shift+A must not toggle. It is pressed while nothing is selected, so a wrong reaction
    // would show as three selected photos.
    QTest::keyClick(FGrid, Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(FGrid->selectedCount(), 0);
    QTest::keyClick(FGrid, Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(FGrid->selectedCount(), 3);
}

void TestSaveUpload::clickBesideThumbnailsDeselects()
{
    AddPhotos(2);
    FGrid->selectAll();
    FPage->MViewImageSelect(-1);
    // Five pixels in from the lower right corner, which two thumbnails do not reach; the check on
    // imageAt makes sure of it.
    const QPoint empty(FGrid->viewport()->width() - 5, FGrid->viewport()->height() - 5);
    QCOMPARE(FGrid->imageAt(empty), -1);
    // In a scroll area the mouse events go to the viewport, so the click is sent there.
    QTest::mouseClick(FGrid->viewport(), Qt::LeftButton, Qt::NoModifier, empty);
    QCOMPARE(FGrid->selectedCount(), 0);
    QCOMPARE(FPage->bt_SelectAll->Caption(), QStringLiteral("Select All"));
}

OMBRELLE_TEST_MAIN(TestSaveUpload, QApplication)
#include "tst_saveupload.moc"
