/*
 * Tests the import and edit page from outside, as a user would work it: real photos are written to
 * a test folder, added to the page, then selected, turned, resized, deleted, undone and redone by
 * clicks, keys and handler calls. The page works in the background, so a test starts an action,
 * waits until the page is idle and only then looks at the grid, the batch items and the files on
 * disk. A timer that runs through the whole session closes message boxes and records their text,
 * so that a test can check what was said. Host, page and grid are shared members set up afresh
 * before each test.
 */
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDropEvent>
#include <QImageReader>
#include <QImageWriter>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include "batch/batch.h"
#include "batch/batchhistory.h"
#include "batch/omconfig.h"
#include "common/orientedphotos.h"
#include "common/pagehost.h"
#include "common/testfiles.h"
#include "common/testmain.h"
#include "controls/mylabel.h"
#include "controls/mypanel.h"
#include "kit/batchundo.h"
#include "kit/frm_statbar.h"
#include "pages/importedit/frm_importedit.h"
#include "pages/importedit/resizepanel.h"
#include "platform/imaging/imagefile.h"
#include "widgets/mview.h"

namespace {

// JPEG is lossy, so colours are compared with a tolerance: each channel may differ by up to 29.
// Alpha is not looked at.
bool Near(QRgb a, QRgb b)
{
    return qAbs(qRed(a) - qRed(b)) < 30 && qAbs(qGreen(a) - qGreen(b)) < 30 && qAbs(qBlue(a) - qBlue(b)) < 30;
}

QSize SizeOf(const QString &path)
{
    // QImageReader reports the stored size and leaves an orientation tag out of account. A turn
    // written only as a tag would therefore not pass the size checks. An unreadable file gives an
    // invalid size, which equals no expected one.
    return QImageReader(path).size();
}

} // namespace

class TestImportEdit : public QObject
{
    Q_OBJECT

private:
    TPageHost FHost;
    // FPage and FGrid are set by init() for each test; a pointer kept from an earlier test must
    // not be used.
    TFrame_ImportEdit *FPage = nullptr;
    MView *FGrid = nullptr;
    QTimer FBoxAnswerer;
    // One entry for each box closed, as "title|text|informative text". init() empties the list, so
    // a test sees only its own boxes.
    QStringList FBoxes;

    QString Photo(const QString &name, QSize size, const char *format = "JPEG");
    void AddAndWait(const QStringList &files);
    QStringList MakeFolder();
    void WaitIdle();
    void ClickCell(int index, Qt::KeyboardModifiers modifiers = {});
    void SendMouse(QEvent::Type type, QPoint pos, Qt::MouseButtons buttons);
    // Goes from the cell's position to the photo's ID and from there to the batch item. Positions
    // shift when a photo is deleted, so look the item up again after such a step.
    TBatchItem *ItemOf(int index) const { return FHost.Batch->GetItem(FGrid->imageID(index)); }
    QStringList PageState() const;

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void addFilesSkipsNonImagesByContent();
    void droppedFilesByExtension_data();
    void droppedFilesByExtension();
    void presetFillsSizeAndResizes();
    void twoPhotosKeepTheirProportions();
    void resizeModesAndNoEnlarge_data();
    void resizeModesAndNoEnlarge();
    void sizeEditsTakeDigitsOnly_data();
    void sizeEditsTakeDigitsOnly();
    void rotateTwiceCounterClockwise();
    void rotatedCaptionShowsNewSize();
    void damagedPhotoInRotateRunIsNamedAndSkipped();
    void bandSelection_data();
    void bandSelection();
    void ctrlAToggles();
    void deleteRemovesPhotosAndWorkingCopies();
    void fileAlreadyInBatchIsSkipped();
    void undoAndRedoOfEachStep_data();
    void undoAndRedoOfEachStep();
    void undoWaitsWhileWorkRuns();
    void undoHistoryBoundFromSettings();
    void folderIsAddedInNameOrder_data();
    void folderIsAddedInNameOrder();
    void fileNamesUnderThumbnails();
};

// Writes a test photo with a different colour in each quarter, so that a turn can be told from its
// pixels, and returns its full path.
QString TestImportEdit::Photo(const QString &name, QSize size, const char *format)
{
    const QString path = FHost.Path(QStringLiteral("photos/") + name);
    // The name may hold subfolders, as in "card/day 2/c.jpg", and QImageWriter does not create
    // folders.
    QDir().mkpath(QFileInfo(path).absolutePath());
    // The format is given outright and not taken from the extension, which lets a test write a
    // JPEG named "photo.txt".
    QImageWriter writer(path, format);
    // A failed write only leaves a warning in the log; the path is returned all the same, and the
    // test then fails at a later check.
    if (!writer.write(UprightQuadrants(size)))
        qWarning() << writer.errorString();
    return path;
}

void TestImportEdit::AddAndWait(const QStringList &files)
{
    FPage->AddFiles(files);
    WaitIdle();
}

void TestImportEdit::WaitIdle()
{
    // The macro keeps the event loop running while it waits, so background results arrive and
    // FBoxAnswerer can close boxes. On a timeout it marks the test as failed but returns only from
    // this helper; the calling test goes on to its next line.
    QTRY_VERIFY_WITH_TIMEOUT(!FPage->IsBusy(), 20000);
}

void TestImportEdit::ClickCell(int index, Qt::KeyboardModifiers modifiers)
{
    // The cell's rectangle is in content coordinates; taking off the scroll offset gives the place
    // in the viewport, where the click is sent.
    const QPoint centre = FGrid->cellContentRect(index).center() - FGrid->scrollOffset();
    QTest::mouseClick(FGrid->viewport(), Qt::LeftButton, modifiers, centre);
}

// Sends one raw mouse event, so that a test can set each stage of a drag. The buttons argument is
// the state after the event: the left button for press and move, none for the release.
void TestImportEdit::SendMouse(QEvent::Type type, QPoint pos, Qt::MouseButtons buttons)
{
    const QPointF local(pos);
    const QPointF global(FGrid->viewport()->mapToGlobal(pos));
    // Qt's rule for move events: no button caused them, and the held ones appear only in the
    // buttons state.
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, local, global, button, buttons, Qt::NoModifier);
    QApplication::sendEvent(FGrid->viewport(), &event);
}

void TestImportEdit::initTestCase()
{
    // Message boxes are read and closed as they come up.
    FBoxAnswerer.setInterval(10);
    // A modal box runs its own event loop, in which this timer still fires. Without it the first
    // box would block the test for good.
    connect(&FBoxAnswerer, &QTimer::timeout, this, [this] {
        // Other modal widgets do not pass the cast and stay open.
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            // The text has to be taken before accept() closes the box.
            FBoxes << box->windowTitle() + u'|' + box->text() + u'|' + box->informativeText();
            box->accept();
        }
    });
    FBoxAnswerer.start();
}

// The order matters: the host must be set up before it can take a page, and the window must be
// shown before it can become active. If a check fails here, Qt Test skips the test function.
void TestImportEdit::init()
{
    FBoxes.clear();
    QVERIFY(FHost.SetUp(QSize(900, 600)));
    FPage = FHost.AddPage<TFrame_ImportEdit>(580);
    QVERIFY(FHost.Show());
    FGrid = FPage->MView;
    // The undo keys belong to the window and not to the grid, so key presses sent to the grid also
    // reach them.
    FPage->Undo()->InstallShortcuts(FHost.Window.get());
    FHost.Window->activateWindow();
    // Qt fires window shortcuts only in the active window, so the Ctrl+Z tests depend on this
    // wait.
    QVERIFY(QTest::qWaitForWindowActive(FHost.Window.get()));
}

// What the page shows and keeps of each photo: its cell's thumbnail and
// size caption, its files and the bytes of the one that shows it; and the
// files of the batch folder.
QStringList TestImportEdit::PageState() const
{
    QStringList lines;
    for (int index = 0; index < FGrid->imageCount(); ++index) {
        const TBatchItem *item = ItemOf(index);
        // A fixed format of four bytes a pixel leaves no padding at the line ends, so equal
        // pictures give equal hashes whatever format the grid holds.
        const QImage thumb = FGrid->image(index).convertToFormat(QImage::Format_ARGB32);
        const QByteArray pixels(reinterpret_cast<const char *>(thumb.constBits()), thumb.sizeInBytes());
        // The ID is part of the line, so a photo that came back from undo under another ID would
        // count as a difference.
        lines << QStringLiteral("%1: %2 | %3 | %4x%5 | %6 | %7")
                     .arg(FGrid->imageID(index))
                     .arg(item ? item->WorkFile : QStringLiteral("no item"), item ? item->CurFile : QString())
                     .arg(FGrid->originalSize(index).width())
                     .arg(FGrid->originalSize(index).height())
                     .arg(QString::fromLatin1(QCryptographicHash::hash(pixels, QCryptographicHash::Md5).toHex()))
                     .arg(QString::fromLatin1(
                         QCryptographicHash::hash(ReadFile(item ? item->CurFile : QString()), QCryptographicHash::Md5)
                             .toHex()));
    }
    // QDir sorts by name unless told otherwise, so two lists of the same files compare equal.
    lines << QDir(FHost.Batch->Path).entryList(QDir::Files);
    return lines;
}

// Qt Test calls this after a failed test as well, so one failure does not leave its host to the
// next test.
void TestImportEdit::cleanup()
{
    FHost.TearDown();
}

void TestImportEdit::addFilesSkipsNonImagesByContent()
{
    const QString first = Photo("first.jpg", QSize(320, 240));
    const QString textAsJpeg = FHost.Path("photos/letter.jpg");
    WriteFile(textAsJpeg, "Dear all, this is not a photo.");
    const QString second = Photo("second.png", QSize(200, 300), "PNG");
    // A JPEG cut short: it looks like a photo but cannot be read.
    const QString damaged = FHost.Path("photos/damaged.jpg");
    WriteFile(damaged, ReadFile(Photo("whole.jpg", QSize(640, 480))).left(600));

    // Five paths go in and two photos come out: the text file and the missing path are dropped in
    // silence, the damaged JPEG with a box.
    AddAndWait({first, textAsJpeg, FHost.Path("photos/missing.jpg"), damaged, second});

    QCOMPARE(FGrid->imageCount(), 2);
    // Skipped files leave no gap: the good photos take cells 0 and 1 in the order they were
    // passed.
    QCOMPARE(ItemOf(0)->OrigFile, first);
    QCOMPARE(ItemOf(1)->OrigFile, second);
    QCOMPARE(FGrid->originalSize(1), QSize(200, 300));
    QCOMPARE(FGrid->selectedCount(), 0);
    // ImportState is 1 while the page holds photos and 0 when it is empty, as the delete and undo
    // tests show.
    QCOMPARE(FPage->ImportState, 1);
    QVERIFY(!FHost.Batch->Path.isEmpty());
    // Only the damaged photo is worth a word, and it is named.
    QCOMPARE(FBoxes.size(), 1);
    QVERIFY2(FBoxes.first().contains("damaged.jpg"), qPrintable(FBoxes.first()));
    QVERIFY(!FBoxes.first().contains("letter.jpg"));
}

void TestImportEdit::droppedFilesByExtension_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("isPhoto");
    QTest::addColumn<bool>("refusedWithBox");
    QTest::addColumn<int>("added");
    QTest::newRow("upper-case .JPG") << "HOLIDAY.JPG" << true << false << 1;
    QTest::newRow("text file") << "notes.txt" << false << true << 0;
    // Real JPEG data does not help here: for dropped files the extension is judged first.
    QTest::newRow("photo named .txt") << "photo.txt" << true << true << 0;
    QTest::newRow(".jp is no photo extension") << "odd.jp" << false << true << 0;
    // The extension is let through without a box, but the file holds only plain words, so its
    // content adds no photo.
    QTest::newRow("phone's .heic") << "IMG_0001.heic" << false << false << 0;
}

void TestImportEdit::droppedFilesByExtension()
{
    QFETCH(QString, name);
    QFETCH(bool, isPhoto);
    QFETCH(bool, refusedWithBox);
    QFETCH(int, added);
    const QString path = FHost.Path(QStringLiteral("photos/") + name);
    if (isPhoto)
        Photo(name, QSize(160, 120), "JPEG");
    else
        WriteFile(path, "plain words");

    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(path)});
    // The main window lets the page take drops while it is the active page.
    FPage->setAcceptDrops(true);
    QDragEnterEvent enter(QPoint(300, 200), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(FPage, &enter);
    // The drag is accepted in every row, even for a file the page will refuse; the refusal comes
    // with the drop.
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(300, 200), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(FPage, &drop);
    // Delivers whatever the drop has posted before the busy check, which would pass at once if the
    // work had not begun yet.
    QCoreApplication::processEvents();
    WaitIdle();

    QCOMPARE(FGrid->imageCount(), added);
    QCOMPARE(FHost.Batch->IsEmpty(), added == 0);
    QCOMPARE(FBoxes.size(), refusedWithBox ? 1 : 0);
    // The box has no informative text, so the recorded entry ends with a bare bar.
    if (refusedWithBox)
        QCOMPARE(FBoxes.first(), QStringLiteral("Unknown file extension|") + QDir::toNativeSeparators(path) + u'|');
    QCOMPARE(FPage->panel_AddFileInfo->isVisibleTo(FPage), added == 0);
}

void TestImportEdit::presetFillsSizeAndResizes()
{
    const QString source = Photo("big.jpg", QSize(1600, 1200));
    const QByteArray sourceBytes = ReadFile(source);
    AddAndWait({source});
    ClickCell(0);
    QVERIFY(FPage->panel_Resize->menu_Resize->isEnabled());
    QVERIFY(FPage->panel_Resize->bt_ResizeConfirm->isVisibleTo(FPage));

    // Choosing the entry in code is followed by a direct call of the page's handler, which fills
    // in 800 and 600. The source is 4:3 as well, so the result is exactly 800x600.
    FPage->panel_Resize->CB_ResizePreset->setCurrentIndex(2);
    FPage->CB_ResizePresetChange();
    QCOMPARE(FPage->panel_Resize->LE_Width->text(), "800");
    QCOMPARE(FPage->panel_Resize->LE_Height->text(), "600");
    FPage->bt_ResizeConfirmClick();
    WaitIdle();

    const TBatchItem *item = ItemOf(0);
    QVERIFY(!item->WorkFile.isEmpty());
    // Once a photo has been edited, its current file is the working copy; the user's own file must
    // keep its bytes, as checked below.
    QCOMPARE(item->CurFile, item->WorkFile);
    QCOMPARE(SizeOf(item->WorkFile), QSize(800, 600));
    QCOMPARE(FGrid->originalSize(0), QSize(800, 600));
    QCOMPARE(ReadFile(source), sourceBytes);
    QVERIFY(FPage->panel_Resize->LE_Width->text().isEmpty());
    QVERIFY(FBoxes.isEmpty());
}

void TestImportEdit::twoPhotosKeepTheirProportions()
{
    AddAndWait({Photo("wide.jpg", QSize(1200, 600)), Photo("tall.jpg", QSize(800, 1200))});
    ClickCell(0);
    ClickCell(1, Qt::ControlModifier);
    QTest::keyClicks(FPage->panel_Resize->LE_Width, "640");
    // With photos of different proportions no single height fits the typed width, so the box shows
    // a question mark.
    QCOMPARE(FPage->panel_Resize->LE_Height->text(), "?");
    // Enter in the box confirms, as the button does.
    QTest::keyClick(FPage->panel_Resize->LE_Width, Qt::Key_Return);
    WaitIdle();
    // Each height follows from its own photo: 640 * 600 / 1200 = 320 and 640 * 1200 / 800 = 960.
    // Both photos are wider than 640, so "don't enlarge" plays no part.
    QCOMPARE(SizeOf(ItemOf(0)->WorkFile), QSize(640, 320));
    QCOMPARE(SizeOf(ItemOf(1)->WorkFile), QSize(640, 960));
    QCOMPARE(FGrid->selectedCount(), 2);
}

void TestImportEdit::resizeModesAndNoEnlarge_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("width");
    QTest::addColumn<QString>("height");
    QTest::addColumn<bool>("noEnlarge");
    QTest::addColumn<QSize>("wide");
    QTest::addColumn<QSize>("small");
    // "Don't enlarge" is on by default: a preset leaves a small photo be.
    QTest::newRow("width, small kept") << 0 << "500" << "" << true << QSize(500, 250) << QSize(100, 68);
    // The same width with enlarging allowed: 100x68 grows to 500 wide and 500 * 68 / 100 = 340
    // high.
    QTest::newRow("width, enlarged") << 0 << "500" << "" << false << QSize(500, 250) << QSize(500, 340);
    QTest::newRow("long edge") << 1 << "300" << "" << true << QSize(300, 150) << QSize(100, 68);
    // The tighter side decides. For 1200x600 that is the height, 100 / 600, which gives 200x100.
    // For 100x68 it is again the height, 100 / 68, which gives 147.06 and so 147x100.
    QTest::newRow("fit inside") << 2 << "400" << "100" << false << QSize(200, 100) << QSize(147, 100);
}

void TestImportEdit::resizeModesAndNoEnlarge()
{
    QFETCH(int, mode);
    QFETCH(QString, width);
    QFETCH(QString, height);
    QFETCH(bool, noEnlarge);
    QFETCH(QSize, wide);
    QFETCH(QSize, small);
    AddAndWait({Photo("wide.jpg", QSize(1200, 600)), Photo("small.jpg", QSize(100, 68))});
    QVERIFY(FPage->panel_Resize->CHK_NoEnlarge->isChecked());
    ClickCell(0);
    ClickCell(1, Qt::ControlModifier);
    FPage->panel_Resize->CB_ResizeMode->setCurrentIndex(mode);
    FPage->CB_ResizeModeChange();
    // The long edge takes a single number, so the height box is hidden in mode 1.
    QCOMPARE(FPage->panel_Resize->LE_Height->isVisibleTo(FPage), mode != 1);
    FPage->panel_Resize->CHK_NoEnlarge->setChecked(noEnlarge);
    QTest::keyClicks(FPage->panel_Resize->LE_Width, width);
    // Set after the width, because typing a width can write into the height box, as the question
    // mark for two photos shows.
    FPage->panel_Resize->LE_Height->setText(height);
    FPage->bt_ResizeConfirmClick();
    WaitIdle();
    // CurFile and not WorkFile, because a small photo that is left as it was need not have a
    // working copy.
    QCOMPARE(SizeOf(ItemOf(0)->CurFile), wide);
    QCOMPARE(SizeOf(ItemOf(1)->CurFile), small);
    QVERIFY(FBoxes.isEmpty());
}

void TestImportEdit::sizeEditsTakeDigitsOnly_data()
{
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("presetAfter");
    QTest::newRow("letters do nothing") << "ab-x" << "" << 2;
    QTest::newRow("a digit resets the preset") << "q7" << "7" << 0;
    QTest::newRow("at most four digits") << "123456" << "1234" << 0;
}

void TestImportEdit::sizeEditsTakeDigitsOnly()
{
    QFETCH(QString, keys);
    QFETCH(QString, text);
    QFETCH(int, presetAfter);
    AddAndWait({Photo("one.jpg", QSize(400, 300))});
    ClickCell(0);
    for (QLineEdit *edit : {FPage->panel_Resize->LE_Width, FPage->panel_Resize->LE_Height}) {
        edit->clear();
        // Chosen after the box is cleared, so that only the typed keys can reset it. The preset's
        // handler is not called here, so the box is still empty when typing starts.
        FPage->panel_Resize->CB_ResizePreset->setCurrentIndex(2);
        QTest::keyClicks(edit, keys);
        QCOMPARE(edit->text(), text);
        QCOMPARE(FPage->panel_Resize->CB_ResizePreset->currentIndex(), presetAfter);
    }
}

void TestImportEdit::rotateTwiceCounterClockwise()
{
    const QString source = Photo("turn.jpg", QSize(320, 240));
    const QByteArray sourceBytes = ReadFile(source);
    AddAndWait({source});
    ClickCell(0);
    FPage->menu_RotateCCWClick();
    // The second turn starts from the result of the first, so the first must be finished. No new
    // click is needed, as the photo stays selected.
    WaitIdle();
    FPage->menu_RotateCCWClick();
    WaitIdle();

    const TBatchItem *item = ItemOf(0);
    QCOMPARE(QFileInfo(item->WorkFile).fileName(), "turn.jpg");
    QCOMPARE(QFileInfo(item->WorkFile).dir(), QDir(FHost.Batch->Path));
    QImageReader reader(item->WorkFile);
    QCOMPARE(reader.format(), QByteArray("jpeg"));
    // The pixels themselves must be turned: an orientation tag on top would make viewers turn the
    // photo once more.
    QCOMPARE(reader.transformation(), QImageIOHandler::TransformationNone);
    const QImage turned = reader.read();
    QCOMPARE(turned.size(), QSize(320, 240));
    // Yellow, once bottom right, is now top left.
    QVERIFY(Near(turned.pixel(40, 30), qRgb(230, 230, 30)));
    // Two quarter turns make a half turn, so red goes from top left to bottom right. The point
    // (280, 210) mirrors (40, 30) in 320x240.
    QVERIFY(Near(turned.pixel(280, 210), qRgb(220, 20, 20)));
    QCOMPARE(ReadFile(source), sourceBytes);
    QCOMPARE(FGrid->selectedCount(), 1);
    QVERIFY(FPage->menu_RotateCW->isEnabled());
}

void TestImportEdit::rotatedCaptionShowsNewSize()
{
    AddAndWait({Photo("landscape.jpg", QSize(1024, 768))});
    ClickCell(0);
    FPage->menu_RotateCWClick();
    WaitIdle();
    QCOMPARE(FGrid->originalSize(0), QSize(768, 1024));
    // The thumbnail is bounded by its height here: 768 * 100 / 1024 = 75.
    QCOMPARE(FGrid->image(0).size(), QSize(75, 100));
    // The thumbnail shows the turned photo: its corners are the file's.
    const QImage written = Imaging::loadThumbnail(ItemOf(0)->CurFile, FGrid->cellSize()).image;
    const QImage shown = FGrid->image(0).convertToFormat(QImage::Format_RGB32);
    // The points lie 5 pixels in from each edge of 75x100 (74 - 5 = 69, 99 - 5 = 94), clear of
    // blended edge pixels.
    for (const QPoint corner : {QPoint(5, 5), QPoint(69, 5), QPoint(5, 94), QPoint(69, 94)})
        QVERIFY(Near(shown.pixel(corner), written.pixel(corner)));
}

void TestImportEdit::damagedPhotoInRotateRunIsNamedAndSkipped()
{
    const QString first = Photo("a.jpg", QSize(320, 240));
    const QString middle = Photo("b.jpg", QSize(320, 240));
    const QString last = Photo("c.jpg", QSize(320, 240));
    AddAndWait({first, middle, last});
    // Spoiled only after it was added, so the page accepts the photo and meets the damage during
    // the turn.
    WriteFile(middle, "gone bad since it was added");
    FPage->bt_SelectAllClick();
    FPage->menu_RotateCWClick();
    WaitIdle();

    QCOMPARE(FBoxes.size(), 1);
    QVERIFY2(FBoxes.first().contains("b.jpg"), qPrintable(FBoxes.first()));
    QVERIFY(!FBoxes.first().contains("a.jpg") && !FBoxes.first().contains("c.jpg"));
    QCOMPARE(SizeOf(ItemOf(0)->CurFile), QSize(240, 320));
    QCOMPARE(SizeOf(ItemOf(2)->CurFile), QSize(240, 320));
    // The skipped photo still points at its own file, and the batch folder holds just the two
    // turned copies.
    QCOMPARE(ItemOf(1)->CurFile, middle);
    QVERIFY(ItemOf(1)->WorkFile.isEmpty());
    QCOMPARE(QDir(FHost.Batch->Path).entryList(QDir::Files).size(), 2);
    // The run ended in order.
    QVERIFY(!QApplication::overrideCursor());
    QVERIFY(FPage->menu_RotateCW->isEnabled());
}

void TestImportEdit::bandSelection_data()
{
    QTest::addColumn<QPoint>("move");
    QTest::addColumn<QList<int>>("selected");
    // The start lies 14 pixels before the cell, so this drag reaches 6 pixels into it and the next
    // one 17. Both touch the cell; the length of the drag makes the difference.
    QTest::newRow("20 pixels is a click, the old selection stays") << QPoint(20, 20) << QList<int>({2});
    QTest::newRow("31 pixels right takes the band") << QPoint(31, 0) << QList<int>({1});
}

// The drag starts in the gap 14 pixels left of the second cell, so that
// both drags reach into it; the third cell is selected before.
void TestImportEdit::bandSelection()
{
    QFETCH(QPoint, move);
    QFETCH(QList<int>, selected);
    QStringList files;
    for (int i = 0; i < 4; ++i)
        files << Photo(QStringLiteral("p%1.jpg").arg(i), QSize(160, 120));
    AddAndWait(files);
    ClickCell(2);
    // Used as a viewport position without taking off the scroll offset, which holds as long as the
    // grid is not scrolled.
    const QPoint start(FGrid->cellContentRect(1).left() - 14, 60);
    SendMouse(QEvent::MouseButtonPress, start, Qt::LeftButton);
    // A stop half-way makes the drag arrive in steps, as from a real mouse.
    SendMouse(QEvent::MouseMove, start + move / 2, Qt::LeftButton);
    SendMouse(QEvent::MouseMove, start + move, Qt::LeftButton);
    SendMouse(QEvent::MouseButtonRelease, start + move, Qt::NoButton);
    QCOMPARE(FGrid->selectedIndexes(), selected);
    QCOMPARE(FPage->menu_RotateCW->isEnabled(), !selected.isEmpty());
}

void TestImportEdit::ctrlAToggles()
{
    AddAndWait({Photo("x.jpg", QSize(100, 80)), Photo("y.jpg", QSize(100, 80))});
    FGrid->setFocus();
    QTest::keyClick(FGrid, Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(FGrid->selectedCount(), 2);
    QCOMPARE(FPage->bt_SelectAll->Caption(), "Deselect");
    QVERIFY(FPage->menu_RotateCCW->isEnabled());
    QTest::keyClick(FGrid, Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(FGrid->selectedCount(), 0);
    QCOMPARE(FPage->bt_SelectAll->Caption(), "Select All");
    QVERIFY(!FPage->menu_RotateCCW->isEnabled());
    // Shift as well is not Ctrl+A.
    QTest::keyClick(FGrid, Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(FGrid->selectedCount(), 0);
}

void TestImportEdit::deleteRemovesPhotosAndWorkingCopies()
{
    const QString kept = Photo("kept.jpg", QSize(320, 240));
    const QString gone = Photo("gone.jpg", QSize(320, 240));
    AddAndWait({kept, gone});
    ClickCell(1);
    FPage->menu_RotateCWClick();
    WaitIdle();
    // Kept in a variable because the item can no longer be looked up through the grid after the
    // delete.
    const QString workFile = ItemOf(1)->WorkFile;
    QVERIFY(QFile::exists(workFile));

    FGrid->setFocus();
    QTest::keyClick(FGrid, Qt::Key_Delete);
    // There is no wait after the key: deleting is done by the time the key press returns. The
    // working copy goes, the user's file stays.
    QVERIFY(!QFile::exists(workFile));
    QVERIFY(QFile::exists(gone));
    QCOMPARE(FGrid->imageCount(), 1);
    QCOMPARE(ItemOf(0)->OrigFile, kept);
    QVERIFY(!FPage->menu_RotateCW->isEnabled());

    ClickCell(0);
    QTest::keyClick(FGrid, Qt::Key_Delete);
    QCOMPARE(FGrid->imageCount(), 0);
    // Deleted photos may leave null entries in Items, so its size is not the number of photos; the
    // check is that no entry holds one.
    QCOMPARE(FHost.Batch->Items.count(nullptr), FHost.Batch->Items.size());
    QCOMPARE(FPage->ImportState, 0);
    QVERIFY(FPage->panel_AddFileInfo->isVisibleTo(FPage));
    QVERIFY(!FPage->panel_PicHolder->isVisibleTo(FPage));
    QVERIFY(QFile::exists(kept));

    // The emptied page is still the batch: undo brings the photo back.
    QTest::keyClick(FGrid, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(FGrid->imageCount(), 1);
    QCOMPARE(ItemOf(0)->OrigFile, kept);
    QCOMPARE(FPage->ImportState, 1);
    QVERIFY(FPage->panel_PicHolder->isVisibleTo(FPage));
    // Enabled without a new click: the photo comes back selected.
    QVERIFY(FPage->menu_RotateCW->isEnabled());
}

void TestImportEdit::undoAndRedoOfEachStep_data()
{
    QTest::addColumn<QString>("step");
    QTest::addColumn<bool>("byMenu");
    QTest::addColumn<QKeyCombination>("redoKeys");
    // Redo answers to two shortcuts, and the rows share them out so that both are tried.
    const QKeyCombination ctrlY = Qt::CTRL | Qt::Key_Y;
    const QKeyCombination ctrlShiftZ = Qt::CTRL | Qt::SHIFT | Qt::Key_Z;
    QTest::newRow("turn of a photo turned before") << "turn" << false << ctrlY;
    QTest::newRow("resize of both photos") << "resize" << true << ctrlShiftZ;
    QTest::newRow("delete") << "delete" << false << ctrlShiftZ;
    QTest::newRow("photos added") << "add" << true << ctrlY;
}

// Each step of the page, on a JPEG turned once before and a PNG never
// changed: undo gives back the photos' files byte for byte, their
// thumbnails and size captions; redo gives back the result.
void TestImportEdit::undoAndRedoOfEachStep()
{
    QFETCH(QString, step);
    QFETCH(bool, byMenu);
    QFETCH(QKeyCombination, redoKeys);
    AddAndWait({Photo("a.jpg", QSize(320, 240)), Photo("b.png", QSize(200, 100), "PNG")});
    ClickCell(0);
    FPage->menu_RotateCWClick();
    WaitIdle();

    // Taken after the first turn, so that undo has to bring back an earlier working copy and not
    // merely the user's file.
    const QStringList before = PageState();
    if (step == u"turn") {
        FPage->menu_RotateCCWClick();
    } else if (step == u"resize") {
        FPage->bt_SelectAllClick();
        // Narrower than both photos, now 240x320 and 200x100, so "don't enlarge" keeps neither of
        // them back.
        FPage->panel_Resize->LE_Width->setText(QStringLiteral("160"));
        FPage->bt_ResizeConfirmClick();
    } else if (step == u"delete") {
        // Only the first photo is selected, so only that one goes.
        QTest::keyClick(FGrid, Qt::Key_Delete);
    } else {
        FPage->AddFiles({Photo("c.jpg", QSize(120, 90)), Photo("d.jpg", QSize(90, 120))});
    }
    WaitIdle();
    const QStringList after = PageState();
    QVERIFY(after != before);
    QVERIFY(FPage->menu_Undo->isEnabled());

    if (byMenu)
        QTest::mouseClick(FPage->menu_Undo, Qt::LeftButton);
    else
        QTest::keyClick(FGrid, Qt::Key_Z, Qt::ControlModifier);
    // Undo is complete when the click or key returns; the state is compared without a wait.
    QCOMPARE(PageState(), before);
    QVERIFY(FPage->menu_Redo->isEnabled());
    QTest::keyClick(FGrid, redoKeys.key(), redoKeys.keyboardModifiers());
    QCOMPARE(PageState(), after);
    QVERIFY(!FPage->menu_Redo->isEnabled());

    // Down to the photos as they were added: the first turn is undone too.
    QTest::keyClick(FGrid, Qt::Key_Z, Qt::ControlModifier);
    QTest::keyClick(FGrid, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(FGrid->imageCount(), 2);
    QCOMPARE(ItemOf(0)->CurFile, ItemOf(0)->OrigFile);
    QCOMPARE(FGrid->originalSize(0), QSize(320, 240));
    QVERIFY(QDir(FHost.Batch->Path).entryList(QDir::Files).isEmpty());
    // And the adding itself: the page is empty again.
    QTest::keyClick(FGrid, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(FGrid->imageCount(), 0);
    QCOMPARE(FPage->ImportState, 0);
    QVERIFY(!FPage->Undo()->CanUndo());
    QVERIFY(!FPage->menu_Undo->isEnabled());
}

// Undo waits for the run: a turn in progress cannot be taken back half-way.
void TestImportEdit::undoWaitsWhileWorkRuns()
{
    const QString source = Photo("a.jpg", QSize(1200, 800));
    AddAndWait({source});
    ClickCell(0);
    FPage->menu_RotateCWClick();
    // The run must have started within the click handler, or the checks below would say nothing
    // about work in progress.
    QVERIFY(FPage->IsBusy());
    QVERIFY(!FPage->Undo()->CanUndo());
    QVERIFY(!FPage->menu_Undo->isEnabled());
    // This press must be dropped and not saved up: if it took effect after the run, the photo
    // would be back at 1200x800.
    QTest::keyClick(FGrid, Qt::Key_Z, Qt::ControlModifier);
    WaitIdle();
    QCOMPARE(FGrid->originalSize(0), QSize(800, 1200));
    QCOMPARE(SizeOf(ItemOf(0)->CurFile), QSize(800, 1200));

    QVERIFY(FPage->menu_Undo->isEnabled());
    QTest::keyClick(FGrid, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(ItemOf(0)->CurFile, source);
    QCOMPARE(FGrid->originalSize(0), QSize(1200, 800));
}

// The settings bound the history; a value that is no number keeps the
// default.
void TestImportEdit::undoHistoryBoundFromSettings()
{
    const QString common = QStringLiteral("common");
    FHost.Config->WriteString(QStringLiteral("UndoSteps"), QStringLiteral("2"), common);
    FHost.Config->WriteString(QStringLiteral("UndoMegabytes"), QStringLiteral("many"), common);
    // The page was built in init(), before these values were written, so the limits are read again
    // here.
    FPage->Undo()->ReadLimits(*FHost.Config);
    QCOMPARE(FHost.Batch->History().MaxBytes(), TBatchHistory::DefaultMaxBytes);

    AddAndWait({Photo("a.jpg", QSize(320, 240))});
    ClickCell(0);
    for (int turn = 0; turn < 3; ++turn) {
        FPage->menu_RotateCWClick();
        WaitIdle();
    }
    // Adding and three turns make four steps, of which the bound keeps the last two. Two undos use
    // them up and leave the photo turned once.
    QTest::keyClick(FGrid, Qt::Key_Z, Qt::ControlModifier);
    QTest::keyClick(FGrid, Qt::Key_Z, Qt::ControlModifier);
    QVERIFY(!FPage->Undo()->CanUndo());
    // The first turn stays: its step went with the bound.
    QCOMPARE(SizeOf(ItemOf(0)->CurFile), QSize(240, 320));
    QCOMPARE(FGrid->originalSize(0), QSize(240, 320));
    QCOMPARE(QDir(FHost.Batch->History().KeptFolder()).entryList(QDir::Files).size(), 2);
}

// The page is made of widgets, so the tests need a full QApplication.
OMBRELLE_TEST_MAIN(TestImportEdit, QApplication)
void TestImportEdit::fileAlreadyInBatchIsSkipped()
{
    const QString first = Photo("first.jpg", QSize(160, 120));
    const QString second = Photo("second.jpg", QSize(120, 160));
    AddAndWait({first});
    // Once more, by another spelling of its path, and a new one named twice.
    AddAndWait({FHost.Path(QStringLiteral("photos/../photos/first.jpg")), second, second});

    QCOMPARE(FGrid->imageCount(), 2);
    QCOMPARE(ItemOf(0)->OrigFile, first);
    QCOMPARE(ItemOf(1)->OrigFile, second);
    const auto *statBar = FHost.Window->findChild<TFrame_StatBar *>();
    QCOMPARE(statBar->label_ExStat->Caption(), QStringLiteral("2 files already in the batch were skipped"));
    QVERIFY(statBar->panel_StatBarControlsHolder->isVisibleTo(statBar));

    // Nothing new at all: nothing runs, and the bar still says why.
    AddAndWait({second});
    QCOMPARE(FGrid->imageCount(), 2);
    // The note counts only the latest adding, and one file takes the singular wording.
    QCOMPARE(statBar->label_ExStat->Caption(), QStringLiteral("1 file already in the batch was skipped"));
}

// A folder as a camera card and a desk leave it: photos in subfolders, a
// note and a text file named like a photo.
QStringList TestImportEdit::MakeFolder()
{
    // The file b.jpg is written before a.png, so the order of creation cannot pass for the order
    // of names.
    const QStringList photos = {Photo("card/b.jpg", QSize(160, 120)), Photo("card/a.png", QSize(120, 160), "PNG"),
                                Photo("card/day 2/c.jpg", QSize(160, 120)),
                                Photo("card/day 2/z/d.jpg", QSize(160, 120))};
    WriteFile(FHost.Path("photos/card/notes.txt"), "keep the blue ones");
    WriteFile(FHost.Path("photos/card/day 2/letter.jpg"), "Dear all, this is not a photo.");
    return photos;
}

void TestImportEdit::folderIsAddedInNameOrder_data()
{
    QTest::addColumn<bool>("subfolders");
    QTest::addColumn<bool>("dropped");
    QTest::addColumn<QStringList>("added"); // under photos/card
    QTest::addColumn<QString>("note");
    QTest::newRow("with subfolders") << true << false
                                     << QStringList{"a.png", "b.jpg", "day 2/c.jpg", "day 2/z/d.jpg"}
                                     << "2 files that are not photos were skipped";
    // Only notes.txt is counted: letter.jpg lies in a subfolder that is not searched.
    QTest::newRow("this folder only") << false << false << QStringList{"a.png", "b.jpg"}
                                      << "1 file that is not a photo was skipped";
    QTest::newRow("dropped") << true << true << QStringList{"a.png", "b.jpg", "day 2/c.jpg", "day 2/z/d.jpg"}
                             << "2 files that are not photos were skipped";
}

void TestImportEdit::folderIsAddedInNameOrder()
{
    QFETCH(bool, subfolders);
    QFETCH(bool, dropped);
    QFETCH(QStringList, added);
    QFETCH(QString, note);
    MakeFolder();
    const QString card = FHost.Path(QStringLiteral("photos/card"));
    // Applies to dropped folders too, so it has to be set before either call.
    FPage->CHK_Subfolders->setChecked(subfolders);
    if (dropped)
        FPage->DropFiles({card});
    else
        FPage->AddFolders({card});
    // Searching the folder is already part of the background work, so the page is busy as soon as
    // the call returns.
    QVERIFY(FPage->IsBusy());
    WaitIdle();
    QStringList names;
    for (int index = 0; index < FGrid->imageCount(); ++index)
        names << QDir(card).relativeFilePath(ItemOf(index)->OrigFile);
    QCOMPARE(names, added);
    // What is no photo is counted, never a box of its own.
    QVERIFY2(FBoxes.isEmpty(), qPrintable(FBoxes.join(u'\n')));
    const auto *statBar = FHost.Window->findChild<TFrame_StatBar *>();
    QCOMPARE(statBar->label_ExStat->Caption(), note);
    // Added again, nothing is taken twice.
    FPage->AddFolders({card});
    WaitIdle();
    QCOMPARE(FGrid->imageCount(), added.size());
}

void TestImportEdit::fileNamesUnderThumbnails()
{
    // The name is far too long for a thumbnail's width, which puts the limit checked at the end to
    // the test.
    AddAndWait({Photo("IMG_20240531_a_rather_long_name_from_a_phone_0042.jpg", QSize(160, 120))});
    QVERIFY(FPage->CHK_FileNames->isChecked());
    const QImage named = FGrid->viewport()->grab().toImage();
    FPage->CHK_FileNames->setChecked(false);
    const QImage plain = FGrid->viewport()->grab().toImage();
    QVERIFY(named != plain);
    // The choice is stored as soon as the box is unticked.
    QCOMPARE(FHost.Config->ReadString(QStringLiteral("ShowFileNames"), QString(), QStringLiteral("common")),
             QStringLiteral("0"));
    // The name is written in the gap under the caption strip, no wider than
    // the thumbnail's frame.
    const QRect cell = FGrid->cellContentRect(0).translated(-FGrid->scrollOffset());
    QRect changed;
    for (int y = 0; y < named.height(); ++y)
        for (int x = 0; x < named.width(); ++x)
            if (named.pixel(x, y) != plain.pixel(x, y))
                changed |= QRect(x, y, 1, 1);
    // QRect::bottom() is the last row inside the cell, so "greater" means that not one pixel of
    // the cell itself has changed.
    QVERIFY2(changed.top() > cell.bottom(), qPrintable(QStringLiteral("%1 %2").arg(changed.top()).arg(cell.bottom())));
    QVERIFY(changed.left() >= cell.left() - 2 && changed.right() <= cell.right() + 2);
}

#include "tst_importedit.moc"
