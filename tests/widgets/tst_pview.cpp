/*
 * Drives a PView widget with synthetic photos and overlay models, and checks both what it draws
 * and how it reacts to the mouse. The helpers build a photo, a translucent bitmap and a visible
 * object, and Drag() plays one press, move and release on the viewport. In the tests with overlays
 * the model is filled first and then handed to the view, so that a drag can be checked by reading
 * the rectangle back from the same model. Expected values are in photo pixels unless a viewport
 * point is named.
 */
#include <QApplication>
#include <QtTest>
#include <QScrollBar>

#include "common/testmain.h"
#include "widgets/pview.h"

namespace {

// A photo with detail everywhere, so that an offset of one pixel shows.
QImage Photo(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, qRgb((x * 7) & 255, (y * 5) & 255, ((x + y) * 3) & 255));
    return image;
}

AlphaBitmap Gradient(int w, int h)
{
    // For 40 x 20, alpha runs from 0 at the top left to 58 * 255 / 60 = 246 at the bottom right,
    // so the drawn result depends on blending as well as on position.
    AlphaBitmap bitmap(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            bitmap.color.setPixel(x, y, qRgb(255, x * 255 / w, y * 255 / h));
            bitmap.alpha.scanLine(y)[x] = uchar((x + y) * 255 / (w + h));
        }
    return bitmap;
}

int AddObject(OverlayModel &model, const QRect &rect, int style, bool keepAspect = false)
{
    // Visible is added here, so callers pass just the interaction flags. The 40 x 20 bitmap keeps
    // its size whatever the rectangle is, and a rectangle of another size therefore means a
    // stretched object.
    const int handle = model.addObject(style | OverlayObject::Visible);
    OverlayObject *object = model.object(handle);
    object->bitmap = Gradient(40, 20);
    object->rect = rect;
    object->transparency = 200;
    object->keepAspect = keepAspect;
    return handle;
}

constexpr int Placed = OverlayObject::Selectable | OverlayObject::Moveable | OverlayObject::Sizeable;

void Drag(QWidget *widget, QPoint from, QPoint to)
{
    // The points are in the coordinates of the given widget, which is why the tests pass the
    // viewport and not the view. The move is sent by hand with the left button held and no button
    // changed, and it covers the whole distance in one step.
    QTest::mousePress(widget, Qt::LeftButton, {}, from);
    QMouseEvent move(QEvent::MouseMove, to, widget->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(widget, &move);
    QTest::mouseRelease(widget, Qt::LeftButton, {}, to);
}

} // namespace

// QtTest runs the private slots as tests, and a slot ending in _data supplies the rows for the
// test of the same name. Because Q_OBJECT stands in a .cpp file, the .moc include at the end is
// required.
class TestPView : public QObject
{
    Q_OBJECT

private slots:
    void actualPixelsEqualBurn_data();
    void actualPixelsEqualBurn();
    void zoomedDrawsScaledLayout();
    void fitShowsWholePhoto();
    void dragMovesObjectInPhotoPixels_data();
    void dragMovesObjectInPhotoPixels();
    void gripResizeKeepsAspect();
    void clickOutsideDeselectsAndPans();
    void tileObjectsAreNotSelectable();
};

void TestPView::actualPixelsEqualBurn_data()
{
    QTest::addColumn<QSize>("viewSize");
    QTest::addColumn<QPoint>("scroll");
    QTest::newRow("photo smaller than view") << QSize(400, 300) << QPoint();
    QTest::newRow("scrolled into the middle") << QSize(120, 90) << QPoint(37, 51);
}

void TestPView::actualPixelsEqualBurn()
{
    QFETCH(QSize, viewSize);
    QFETCH(QPoint, scroll);
    // The reference picture is made by burning the model into a full copy of the photo and cutting
    // out the visible part, so the view must match the burn pixel for pixel. The first object is
    // stretched by unequal factors, 97 / 40 and 43 / 20, where a difference in scaling would show.
    const QImage photo = Photo(200, 160);
    OverlayModel model;
    AddObject(model, QRect(30, 40, 97, 43), Placed); // stretched
    AddObject(model, QRect(150, 120, 40, 20), Placed); // native size, partly off a scrolled view
    const int tile = model.addObject(OverlayObject::Visible);
    model.object(tile)->bitmap = Gradient(13, 11);
    model.object(tile)->rect = photo.rect();
    model.object(tile)->repeated = true;
    model.object(tile)->repeatOrigin = QPoint(5, 3);
    model.object(tile)->transparency = 120;

    PView view;
    view.resize(viewSize);
    view.setModel(&model);
    view.setPhoto(photo);
    // The scroll positions are set after the photo is in place and the view is shown, because a
    // scroll bar clamps its value to the range it has at that moment.
    view.show();
    view.horizontalScrollBar()->setValue(scroll.x());
    view.verticalScrollBar()->setValue(scroll.y());

    QImage burned = photo;
    model.burn(burned);
    const QImage shown = view.renderVisible();
    const QPoint topLeft = view.photoPoint(QPoint(0, 0)).toPoint();
    // A photo smaller than the view can leave viewport point (0, 0) outside it, at negative photo
    // coordinates. Those are clamped to 0, the first photo pixel that can be drawn.
    const QRect expectedArea = QRect(std::max(topLeft.x(), 0), std::max(topLeft.y(), 0), shown.width(), shown.height());
    // Images of different formats compare as unequal, so both sides are brought to RGB32.
    QCOMPARE(shown, burned.copy(expectedArea).convertToFormat(QImage::Format_RGB32));
    // And that is what reaches the screen.
    const QImage grabbed = view.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QPoint at = view.viewportPoint(expectedArea.topLeft());
    QCOMPARE(grabbed.copy(QRect(at, shown.size())), shown);
}

void TestPView::zoomedDrawsScaledLayout()
{
    const QImage photo = Photo(400, 300);
    OverlayModel model;
    const int handle = AddObject(model, QRect(100, 100, 80, 40), Placed);
    model.object(handle)->transparency = 255;
    model.object(handle)->bitmap.alpha.fill(255);
    model.object(handle)->bitmap.color.fill(qRgb(0, 255, 0));
    PView view;
    view.resize(600, 500);
    view.setModel(&model);
    view.setPhoto(photo);
    view.setZoom(50);
    const QImage shown = view.renderVisible();
    // At 50 % the object at (100, 100) sized 80 x 40 covers x 50 to 89 and y 50 to 69. Column 70
    // lies inside it, while 45 and 95 lie just left and right of it.
    QCOMPARE(shown.size(), QSize(200, 150));
    QCOMPARE(QColor(shown.pixel(70, 60)), QColor(0, 255, 0));
    QVERIFY(shown.pixel(45, 60) != qRgb(0, 255, 0));
    QVERIFY(shown.pixel(95, 60) != qRgb(0, 255, 0));

    // A tiled layer's copies keep their spacing relative to the photo: at
    // 50 % the copy at photo (100, 60) is drawn at (50, 30).
    const int tile = model.addObject(OverlayObject::Visible);
    OverlayObject &copies = *model.object(tile);
    copies.bitmap = AlphaBitmap(20, 10);
    copies.bitmap.color.fill(qRgb(255, 0, 0));
    copies.bitmap.alpha.fill(255);
    copies.transparency = 255;
    copies.rect = photo.rect();
    copies.repeated = true;
    copies.repeatStep = QSize(100, 60);
    // The model was changed directly after the view received it, so the view is told before it
    // renders again.
    view.updateObjects();
    const QImage tiled = view.renderVisible();
    // The three points stand for photo pixels (104, 64), (204, 4) and (104, 4). Copies are
    // expected at (100, 60) and (200, 0) but none at (100, 0), so neighbouring rows are staggered.
    QCOMPARE(QColor(tiled.pixel(52, 32)), QColor(255, 0, 0));
    QCOMPARE(QColor(tiled.pixel(102, 2)), QColor(255, 0, 0));
    QVERIFY(tiled.pixel(52, 2) != qRgb(255, 0, 0));
}

void TestPView::fitShowsWholePhoto()
{
    PView view;
    view.resize(300, 200);
    view.show();
    view.setPhoto(Photo(1200, 400));
    view.fitToWindow();
    // The width allows 300 / 1200 = 25 % and the height 200 / 400 = 50 %. The smaller factor wins,
    // which gives 300 x 100.
    QCOMPARE(view.zoom(), 25.0);
    QCOMPARE(view.renderVisible().size(), QSize(300, 100));
    QCOMPARE(view.horizontalScrollBar()->maximum(), 0);
    view.setZoom(200);
    QVERIFY(view.horizontalScrollBar()->maximum() > 0);
}

void TestPView::dragMovesObjectInPhotoPixels_data()
{
    QTest::addColumn<double>("zoom");
    QTest::addColumn<QPoint>("expected");
    // The drag is 40 x 30 viewport pixels in each row, and the expected move is that distance
    // divided by the zoom: 40 / 0.5 = 80 at 50 % and 40 / 2 = 20 at 200 %.
    QTest::newRow("100 %") << 100.0 << QPoint(40, 30);
    QTest::newRow("50 %") << 50.0 << QPoint(80, 60);
    QTest::newRow("200 %") << 200.0 << QPoint(20, 15);
}

void TestPView::dragMovesObjectInPhotoPixels()
{
    QFETCH(double, zoom);
    QFETCH(QPoint, expected);
    OverlayModel model;
    const int handle = AddObject(model, QRect(20, 20, 60, 30), Placed);
    PView view;
    view.resize(500, 400);
    view.setModel(&model);
    view.setPhoto(Photo(200, 150));
    view.setZoom(zoom);
    view.show();
    QSignalSpy moved(&view, &PView::objectMoveResize);
    const QPoint start = view.viewportPoint(QPointF(40, 30));
    Drag(view.viewport(), start, start + QPoint(40, 30));
    QCOMPARE(view.selectedObject(), handle);
    QCOMPARE(model.object(handle)->rect, QRect(QPoint(20, 20) + expected, QSize(60, 30)));
    QVERIFY(moved.count() >= 1);
    QCOMPARE(moved.last().at(0).toInt(), handle);
}

void TestPView::gripResizeKeepsAspect()
{
    OverlayModel model;
    const int handle = AddObject(model, QRect(20, 20, 60, 30), Placed, true);
    PView view;
    view.resize(500, 400);
    view.setModel(&model);
    view.setPhoto(Photo(300, 200));
    view.show();
    view.setSelectedObject(handle);
    // The rectangle's last pixel is (20 + 60 - 1, 20 + 30 - 1) = (79, 49). Dragging it by (60, 5)
    // doubles the width to 120, and the kept 2:1 ratio makes the height 60 instead of 35.
    const QPoint corner = view.viewportPoint(QPointF(79, 49));
    Drag(view.viewport(), corner, corner + QPoint(60, 5));
    QCOMPARE(model.object(handle)->rect, QRect(20, 20, 120, 60));
}

void TestPView::clickOutsideDeselectsAndPans()
{
    OverlayModel model;
    const int handle = AddObject(model, QRect(0, 0, 20, 20), Placed);
    PView view;
    view.resize(200, 150);
    view.setModel(&model);
    view.setPhoto(Photo(800, 600));
    view.show();
    view.setSelectedObject(handle);
    view.horizontalScrollBar()->setValue(100);
    view.verticalScrollBar()->setValue(100);
    // The pointer moves by (-30, -40), and the photo follows it, so the scroll values grow from
    // 100 to 130 and 140. The object in the photo's corner is scrolled out of sight and must stay
    // where it is.
    Drag(view.viewport(), QPoint(150, 100), QPoint(120, 60));
    QCOMPARE(view.selectedObject(), -1);
    QCOMPARE(view.horizontalScrollBar()->value(), 130);
    QCOMPARE(view.verticalScrollBar()->value(), 140);
    QCOMPARE(model.object(handle)->rect, QRect(0, 0, 20, 20));
}

void TestPView::tileObjectsAreNotSelectable()
{
    OverlayModel model;
    // Style 0 leaves the object with Visible alone. It covers the whole photo, so the drag
    // certainly starts on it and must still neither select nor move it.
    const int tile = AddObject(model, QRect(0, 0, 200, 150), 0);
    PView view;
    view.resize(300, 200);
    view.setModel(&model);
    view.setPhoto(Photo(200, 150));
    view.show();
    Drag(view.viewport(), view.viewportPoint(QPointF(50, 50)), view.viewportPoint(QPointF(80, 80)));
    QCOMPARE(view.selectedObject(), -1);
    QCOMPARE(model.object(tile)->rect, QRect(0, 0, 200, 150));
}

OMBRELLE_TEST_MAIN(TestPView, QApplication)
#include "tst_pview.moc"
