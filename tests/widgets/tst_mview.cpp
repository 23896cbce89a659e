/*
 * Runs an MView in a real window and checks its geometry, selection, event order, deletion and
 * thumbnail loading through simulated input and direct calls. Each test builds a Grid, which fills
 * the view and turns its user events into lines of a log; comparing the whole log catches missing,
 * extra and misordered events alike. Two sets of handlers are told apart: user events, which a
 * borrowing page replaces, and owner events, which stay in force. Thumbnail loads finish later, so
 * those tests wait for imageLoaded before they look at the cells.
 */
#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include "common/testfiles.h"
#include "common/testmain.h"
#include "widgets/mview.h"

namespace {

// A grid of `count` cells with IDs 10, 11, ..., nothing selected, shown at a
// width that fits three 100-pixel columns with 32-pixel gaps.
struct Grid
{
    // The view is created as a child of this window, which therefore deletes it.
    QWidget window;
    MView *view;
    QStringList log;

    explicit Grid(int count)
    {
        view = new MView(&window);
        view->placeIn(&window);
        // Three columns take 32 + 3 * 132 = 428 pixels; the further 40 leave slack beside them,
        // but too little for a fourth column.
        window.resize(3 * 132 + 32 + 40, 400);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        for (int i = 0; i < count; ++i)
            view->setImageID(view->appendImage(), 10 + i);
        // An appended image joins the selection, so it is cleared here for tests to start from
        // nothing. This happens before the handlers are set, which keeps the setup out of the log.
        view->deselectAll();
        // The log records the selection as the handler sees it.
        view->setUserEvents({
            [this](int i) { log << QStringLiteral("select %1 %2").arg(i).arg(view->isSelected(i)); },
            [this](int i) { log << QStringLiteral("deselect %1 %2").arg(i).arg(view->isSelected(i)); },
            [this](QPoint) { log << QStringLiteral("click"); },
            [this](QKeyEvent *e) { log << QStringLiteral("down %1").arg(e->key()); },
            [this](QKeyEvent *e) { log << QStringLiteral("up %1").arg(e->key()); },
        });
    }
    // Cell rectangles are in content coordinates, while mouse events need viewport ones, hence the
    // subtracted scroll offset. Unscrolled, cell 1 covers x 164 to 263 and y 32 to 131, which
    // gives (213, 81).
    QPoint Centre(int index) const { return view->cellContentRect(index).center() - view->scrollOffset(); }
    void Click(int index, Qt::KeyboardModifiers mods = {})
    {
        // Mouse events go to the viewport, the child that receives them in a scroll area, not to
        // the view itself.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, mods, Centre(index));
    }
};

// Writes a plain one-colour JPEG of the given size and returns its path, or a null string if
// saving fails.
QString WriteJpeg(const QTemporaryDir &dir, const QString &name, QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(200, 40, 40));
    const QString path = dir.filePath(name);
    if (!image.save(path, "JPEG"))
        return {};
    return path;
}

} // namespace

class TestMView : public QObject
{
    Q_OBJECT

private slots:
    void layout_data();
    void layout();
    void userClicksRaiseEventsInOrder();
    void codeChangesRaiseNothing();
    void shortDragCountsAsClickOnPressedCell();
    void clickThenOwnerMouseUp();
    void keysGoToPageAndMoveSelection();
    void borrowingPageTakesUserEventsOnly();
    void deleteKeepsIdsAndCurrent();
    void loadedThumbnailFollowsItsCell();
    void unreadableFileReportsAndKeepsThumbnail();
};

// Expected corners follow from a pitch of 132, the 100-pixel cell plus its 32-pixel gap, after a
// first gap of 32. Index 3 thus starts a second row at (32, 164) in the grid, but lies at (428,
// 32) in a single row.
void TestMView::layout_data()
{
    QTest::addColumn<bool>("singleRow");
    QTest::addColumn<int>("index");
    QTest::addColumn<QPoint>("topLeft");
    QTest::newRow("first cell") << false << 0 << QPoint(32, 32);
    QTest::newRow("third column") << false << 2 << QPoint(32 + 2 * 132, 32);
    QTest::newRow("wraps to second row") << false << 3 << QPoint(32, 32 + 132);
    QTest::newRow("one row keeps going right") << true << 3 << QPoint(32 + 3 * 132, 32);
}

void TestMView::layout()
{
    QFETCH(bool, singleRow);
    QFETCH(int, index);
    QFETCH(QPoint, topLeft);
    Grid grid(12);
    if (singleRow)
        grid.view->setFlow(MView::Flow::SingleRow);
    QCOMPARE(grid.view->cellContentRect(index), QRect(topLeft, QSize(100, 100)));
    // imageAt takes viewport coordinates, so the content point is shifted by the scroll offset
    // first.
    QCOMPARE(grid.view->imageAt(topLeft + QPoint(50, 50) - grid.view->scrollOffset()), index);
    // Five pixels up and left of the corner is in the gap, which belongs to no cell.
    QCOMPARE(grid.view->imageAt(topLeft - QPoint(5, 5) - grid.view->scrollOffset()), -1);
    // Twelve cells need more room than the window has, in the flow's direction.
    QScrollBar *bar = singleRow ? grid.view->horizontalScrollBar() : grid.view->verticalScrollBar();
    // In the grid, four rows need 32 + 4 * 132 = 560 pixels against a window height of 400; in a
    // single row, twelve cells need 1616 against a width of 468.
    QVERIFY(bar->maximum() > 0);
    grid.view->scrollIntoView(11);
    const QRect shown = grid.view->cellContentRect(11).translated(-grid.view->scrollOffset());
    QVERIFY(grid.view->viewport()->rect().contains(shown));
}

// Select comes after the cell joined the selection, deselect before it leaves.
void TestMView::userClicksRaiseEventsInOrder()
{
    Grid grid(5);
    grid.Click(1);
    grid.Click(3, Qt::ControlModifier);
    grid.Click(1, Qt::ControlModifier);
    // Cell 1 was just deselected by the Ctrl click, yet it still anchors the range 1 to 4. Cell 3
    // is already selected, so it raises no second select event.
    grid.Click(4, Qt::ShiftModifier);
    // Shift takes the range from the last cell clicked.
    QCOMPARE(grid.log, QStringList({"select 1 1", "click", "select 3 1", "click", "deselect 1 1", "click",
                                    "select 1 1", "select 2 1", "select 4 1", "click"}));
    QCOMPARE(grid.view->selectedIndexes(), QList<int>({1, 2, 3, 4}));
    grid.log.clear();
    grid.Click(0);
    // A plain click first deselects the old cells in ascending order, then selects the new one,
    // and reports the click last. The trailing 1 in each deselect entry shows that the cell still
    // counted as selected inside the handler.
    QCOMPARE(grid.log, QStringList({"deselect 1 1", "deselect 2 1", "deselect 3 1", "deselect 4 1", "select 0 1",
                                    "click"}));
    QCOMPARE(grid.view->selectedIndexes(), QList<int>({0}));
}

void TestMView::codeChangesRaiseNothing()
{
    Grid grid(3);
    grid.view->addToSelection(0);
    grid.view->addToSelection(2);
    QCOMPARE(grid.view->selectedIndexes(), QList<int>({0, 2}));
    // The new image gets index 3 and is selected on arrival, without an event.
    const int added = grid.view->appendImage();
    QCOMPARE(grid.view->selectedIndexes(), QList<int>({0, 2, added}));
    grid.view->removeFromSelection(0);
    grid.view->selectAll();
    QCOMPARE(grid.view->selectedCount(), 4);
    grid.view->deselectAll();
    QCOMPARE(grid.view->selectedCount(), 0);
    // Making a cell current is separate from selecting it, so the count stays at zero.
    grid.view->setCurrentImage(1);
    QCOMPARE(grid.view->selectedCount(), 0);
    QVERIFY(grid.log.isEmpty());
}

void TestMView::shortDragCountsAsClickOnPressedCell()
{
    Grid grid(3);
    const QPoint from = grid.Centre(1);
    QTest::mousePress(grid.view->viewport(), Qt::LeftButton, {}, from);
    // From (213, 81) the pointer moves to (273, 101), past the right edge of cell 1 at 263 and
    // into the gap before cell 2 at 296. The click must still go to the pressed cell.
    QTest::mouseMove(grid.view->viewport(), from + QPoint(60, 20));
    QTest::mouseRelease(grid.view->viewport(), Qt::LeftButton, {}, from + QPoint(60, 20));
    QCOMPARE(grid.view->selectedIndexes(), QList<int>({1}));
    QCOMPARE(grid.log, QStringList({"select 1 1", "click"}));
}

// The owner's band selection sees the click's selection and comes last.
void TestMView::clickThenOwnerMouseUp()
{
    Grid grid(3);
    QStringList owner;
    // Each owner "up" entry records how long the user log was at that moment, which reveals the
    // order of the two. The empty-space click leaves one entry, so "up 1"; the click on cell 2
    // adds a select and a click, so "up 3".
    grid.view->setOwnerEvents({{},
                               [&](QMouseEvent *) { owner << "down"; },
                               {},
                               [&](QMouseEvent *) { owner << QStringLiteral("up %1").arg(grid.log.size()); },
                               {}});
    // This point lies above and left of the first cell, which starts at (32, 32).
    const QPoint empty(5, 5);
    QTest::mouseClick(grid.view->viewport(), Qt::LeftButton, {}, empty);
    QCOMPARE(grid.log, QStringList({"click"}));
    grid.Click(2);
    QCOMPARE(owner, QStringList({"down", "up 1", "down", "up 3"}));
    QCOMPARE(grid.view->selectedIndexes(), QList<int>({2}));
}

void TestMView::keysGoToPageAndMoveSelection()
{
    Grid grid(7);
    grid.view->setFocus();
    grid.Click(0);
    grid.log.clear();
    // With three columns, Right moves from 0 to 1 and Down adds a row, from 1 to 4.
    QTest::keyClick(grid.view, Qt::Key_Right);
    QTest::keyClick(grid.view, Qt::Key_Down);
    QCOMPARE(grid.view->selectedIndexes(), QList<int>({4}));
    QCOMPARE(grid.view->currentImage(), 4);
    // The last argument marks this release as auto-repeat. The expected log has no entry for
    // Key_Delete, so such releases must not reach the page.
    QKeyEvent repeat(QEvent::KeyRelease, Qt::Key_Delete, Qt::NoModifier, QString(), true);
    QApplication::sendEvent(grid.view, &repeat);
    QTest::keyClick(grid.view, Qt::Key_A, Qt::ControlModifier);
    // The page hears of a key before the selection moves, and of its release afterwards. Ctrl+A
    // shows up as key events alone, with no select entries.
    QCOMPARE(grid.log, QStringList({QStringLiteral("down %1").arg(Qt::Key_Right), "deselect 0 1", "select 1 1",
                                    QStringLiteral("up %1").arg(Qt::Key_Right),
                                    QStringLiteral("down %1").arg(Qt::Key_Down), "deselect 1 1", "select 4 1",
                                    QStringLiteral("up %1").arg(Qt::Key_Down),
                                    QStringLiteral("down %1").arg(Qt::Key_Control), QStringLiteral("down %1").arg(Qt::Key_A),
                                    QStringLiteral("up %1").arg(Qt::Key_A), QStringLiteral("up %1").arg(Qt::Key_Control)}));
}

void TestMView::borrowingPageTakesUserEventsOnly()
{
    Grid grid(3);
    int draws = 0;
    int ownerDowns = 0;
    grid.view->setOwnerEvents({[&](QPainter &, int, const QRect &) { ++draws; },
                               [&](QMouseEvent *) { ++ownerDowns; }, {}, {}, {}});
    QWidget borrower;
    auto *panel = new QWidget(&borrower);
    auto *layout = new QVBoxLayout(&borrower);
    layout->addWidget(panel);
    borrower.resize(600, 300);
    borrower.show();
    QStringList borrowed;
    grid.view->setUserEvents({[&](int i) { borrowed << QStringLiteral("select %1").arg(i); }, {},
                              [&](QPoint) { borrowed << "click"; }, {}, {}});
    grid.view->placeIn(panel);
    grid.view->setFlow(MView::Flow::SingleRow);
    QCOMPARE(grid.view->parentWidget(), panel);
    // Reparenting a widget hides it in Qt, so placeIn has to show the view again.
    QVERIFY(grid.view->isVisible());
    QVERIFY(QTest::qWaitForWindowExposed(&borrower));
    // repaint() paints at once, so the count can be checked on the next line. All three cells fit
    // in the 600-pixel width; earlier paints may have added to the count, hence the lower bound.
    grid.view->viewport()->repaint();
    QVERIFY(draws >= 3);
    grid.Click(2);
    QCOMPARE(borrowed, QStringList({"select 2", "click"}));
    // The owner's mouse handler still runs although the user events were replaced.
    QCOMPARE(ownerDowns, 1);
    QVERIFY(grid.log.isEmpty());
    // And back: the owner's layout takes it again.
    grid.view->placeIn(&grid.window);
    // The return also matters for lifetime: borrower is destroyed before grid and would delete a
    // view still parented to its panel.
    QCOMPARE(grid.view->parentWidget(), &grid.window);
    QCOMPARE(grid.window.layout()->indexOf(grid.view), 0);
}

void TestMView::deleteKeepsIdsAndCurrent()
{
    Grid grid(5);
    grid.view->addToSelection(1);
    grid.view->addToSelection(3);
    grid.view->setCurrentImage(4);
    grid.view->deleteSelectedImages();
    QCOMPARE(grid.view->imageCount(), 3);
    QCOMPARE(grid.view->imageID(0), 10);
    QCOMPARE(grid.view->imageID(1), 12);
    QCOMPARE(grid.view->imageID(2), 14);
    QCOMPARE(grid.view->indexOfImageID(14), 2);
    QCOMPARE(grid.view->indexOfImageID(13), -1);
    // The current image follows its cell: ID 14 moves from index 4 to 2 once the two cells before
    // it are gone.
    QCOMPARE(grid.view->currentImage(), 2);
    grid.view->deleteImage(2);
    // Deleting the current image at the end makes the new last one current; clearing the view then
    // leaves -1.
    QCOMPARE(grid.view->currentImage(), 1);
    grid.view->clear();
    QCOMPARE(grid.view->currentImage(), -1);
    QVERIFY(grid.log.isEmpty());
}

void TestMView::loadedThumbnailFollowsItsCell()
{
    QTemporaryDir dir;
    const QString wide = WriteJpeg(dir, "wide.jpg", QSize(640, 320));
    const QString other = WriteJpeg(dir, "other.jpg", QSize(300, 300));
    Grid grid(3);
    QSignalSpy loaded(grid.view, &MView::imageLoaded);
    grid.view->loadImageFromFile(2, wide);
    grid.view->loadImageFromFile(1, other);
    // The cells move while the decodes run; the one for the deleted cell is dropped.
    grid.view->deleteImage(1);
    // Cell 2, with ID 12, drops to index 1 and then 0, so its load must report index 0 and not the
    // index it was started with.
    grid.view->deleteImage(0);
    QTRY_COMPARE(loaded.count(), 1);
    // The extra wait gives the deleted cell's load time to raise a stray signal, which the
    // repeated count would catch.
    QTest::qWait(50);
    QCOMPARE(loaded.count(), 1);
    QCOMPARE(loaded.at(0).at(0).toInt(), 0);
    QVERIFY(loaded.at(0).at(1).toBool());
    QCOMPARE(grid.view->imageID(0), 12);
    QCOMPARE(grid.view->originalSize(0), QSize(640, 320));
    // The thumbnail is fitted to the 100-pixel cell with its proportions kept, 640 x 320 becoming
    // 100 x 50, while originalSize still gives the file's dimensions.
    QCOMPARE(grid.view->image(0).size(), QSize(100, 50));
}

void TestMView::unreadableFileReportsAndKeepsThumbnail()
{
    QTemporaryDir dir;
    const QString bad = dir.filePath("bad.jpg");
    WriteFile(bad, QByteArray("\xFF\xD8\xFF\xE0 not really a photo", 24));
    Grid grid(1);
    QImage old(40, 30, QImage::Format_RGB32);
    old.fill(Qt::blue);
    // The original size is passed separately, so the test can see that a failed load leaves both
    // the thumbnail and this size alone.
    grid.view->setImage(0, old, QSize(400, 300));
    QSignalSpy loaded(grid.view, &MView::imageLoaded);
    grid.view->loadImageFromFile(0, bad);
    QTRY_COMPARE(loaded.count(), 1);
    // Failure comes through the same signal as success: argument 1 is false and argument 2 is a
    // message that names the file.
    QVERIFY(!loaded.at(0).at(1).toBool());
    QVERIFY(loaded.at(0).at(2).toString().contains("bad.jpg"));
    QCOMPARE(grid.view->image(0), old);
    QCOMPARE(grid.view->originalSize(0), QSize(400, 300));
}

OMBRELLE_TEST_MAIN(TestMView, QApplication)
#include "tst_mview.moc"
