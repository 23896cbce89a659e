/*
 * Draws overlay objects onto small images in memory and checks the resulting pixels. Each drawing
 * test fills an OverlayModel, sets bitmap, rectangle and options directly on the objects it gets
 * by handle, and burns the model into a photo, which is changed in place. The first tests compare
 * with colours worked out by hand; the last two draw the same scene in two ways, as a whole and in
 * bands of rows or from a block and from a single copy, and demand identical images. No state is
 * shared between the tests.
 */
#include <QGuiApplication>
#include <QRandomGenerator>
#include <QtTest>

#include "common/testmain.h"
#include "platform/overlay/overlaymodel.h"

namespace {

// One colour and one alpha throughout, so stretching cannot alter the values and a test can
// predict exact pixels at any size.
AlphaBitmap Solid(int w, int h, QRgb color, int alpha)
{
    AlphaBitmap bitmap(w, h);
    bitmap.Fill(color, alpha);
    return bitmap;
}

QImage Background(int w, int h, QRgb color, QImage::Format format = QImage::Format_RGB32)
{
    QImage image(w, h, format);
    image.fill(color);
    return image;
}

// A bitmap whose every pixel differs, so that a shifted or resampled row shows.
AlphaBitmap Noisy(int w, int h, quint32 seed)
{
    // A fixed seed gives the same bitmap in every run, so a failure can be repeated.
    QRandomGenerator random(seed);
    AlphaBitmap bitmap(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The top byte is forced to opaque because the see-through part is kept apart, in the
            // alpha plane filled on the next line with values from 0 to 255.
            bitmap.color.setPixel(x, y, random.generate() | 0xff000000u);
            bitmap.alpha.scanLine(y)[x] = uchar(random.bounded(256));
        }
    return bitmap;
}

} // namespace

class TestOverlay : public QObject
{
    Q_OBJECT

private slots:
    void opaquePictureCoversExactlyItsRectangle_data();
    void opaquePictureCoversExactlyItsRectangle();
    void blendFollowsAlphaTimesTransparency_data();
    void blendFollowsAlphaTimesTransparency();
    void objectsDrawInCreationOrderAndHiddenOnesNot();
    void handlesStayWhenOthersAreRemoved();
    void scalingIsBilinear();
    void objectReachingOutsideThePhotoIsClipped();
    void repeatedObjectFillsItsRectangle();
    void checkerboardOfOneCopyMatchesItsWholeBlock_data();
    void checkerboardOfOneCopyMatchesItsWholeBlock();
    void burningInRowBandsMatchesWholeBurn_data();
    void burningInRowBandsMatchesWholeBurn();
};

// The two formats store a pixel in four and in three bytes, so code that assumes one width would
// fail on the other.
void TestOverlay::opaquePictureCoversExactlyItsRectangle_data()
{
    QTest::addColumn<int>("format");
    QTest::newRow("rgb32") << int(QImage::Format_RGB32);
    QTest::newRow("rgb888") << int(QImage::Format_RGB888);
}

void TestOverlay::opaquePictureCoversExactlyItsRectangle()
{
    QFETCH(int, format);
    QImage photo = Background(100, 80, qRgb(255, 255, 255), QImage::Format(format));
    OverlayModel model;
    const int handle = model.addObject(OverlayObject::Visible);
    OverlayObject *object = model.object(handle);
    object->bitmap = Solid(10, 10, qRgb(255, 0, 0), 255);
    // The 10 x 10 bitmap is stretched to 40 x 20. It must cover columns 20 to 59 and rows 30 to 49
    // fully, with no soft edge and no row or column too many.
    object->rect = QRect(20, 30, 40, 20);
    object->transparency = 255;
    model.burn(photo);

    // The photo must come back in the format it had, not converted for drawing.
    QCOMPARE(photo.format(), QImage::Format(format));
    for (int y = 0; y < photo.height(); ++y)
        for (int x = 0; x < photo.width(); ++x) {
            // Compares all 8000 pixels, and reports the position and colour of the first wrong
            // one.
            const QRgb expected = object->rect.contains(x, y) ? qRgb(255, 0, 0) : qRgb(255, 255, 255);
            if (photo.pixel(x, y) != expected)
                QFAIL(qPrintable(QStringLiteral("pixel %1,%2 is %3").arg(x).arg(y).arg(photo.pixel(x, y), 0, 16)));
        }
}

// The weight is alpha times transparency over 255, and the result is below + (over - below) x
// weight / 255, rounded. For layer opacity 77: 200 - 200 x 77 / 255 = 139.6, so 140. For both
// halves: 128 x 128 / 255 is about 64, and white over black at that weight gives 64. Note the
// direction: a transparency of 255 draws the object in full and 0 leaves the photo as it was.
void TestOverlay::blendFollowsAlphaTimesTransparency_data()
{
    QTest::addColumn<int>("alpha");
    QTest::addColumn<int>("transparency");
    QTest::addColumn<int>("below");
    QTest::addColumn<int>("over");
    QTest::addColumn<int>("expected");
    QTest::newRow("half transparency") << 255 << 128 << 0 << 255 << 128;
    QTest::newRow("half alpha") << 128 << 255 << 100 << 200 << 150;
    QTest::newRow("both halves") << 128 << 128 << 0 << 255 << 64;
    QTest::newRow("layer opacity 77") << 255 << 77 << 200 << 0 << 140;
    QTest::newRow("alpha zero") << 0 << 255 << 37 << 255 << 37;
    QTest::newRow("transparency zero") << 255 << 0 << 37 << 255 << 37;
    QTest::newRow("opaque") << 255 << 255 << 37 << 201 << 201;
}

void TestOverlay::blendFollowsAlphaTimesTransparency()
{
    QFETCH(int, alpha);
    QFETCH(int, transparency);
    QFETCH(int, below);
    QFETCH(int, over);
    QFETCH(int, expected);
    QImage photo = Background(8, 8, qRgb(below, below, below));
    OverlayModel model;
    OverlayObject *object = model.object(model.addObject(OverlayObject::Visible));
    object->bitmap = Solid(4, 4, qRgb(over, over, over), alpha);
    // Same size as the bitmap, so no scaling mixes into the result. Pixel (3, 3) lies inside and
    // (0, 0) outside, where the photo must stay unchanged.
    object->rect = QRect(2, 2, 4, 4);
    object->transparency = transparency;
    model.burn(photo);
    QCOMPARE(qRed(photo.pixel(3, 3)), expected);
    QCOMPARE(qBlue(photo.pixel(3, 3)), expected);
    QCOMPARE(qRed(photo.pixel(0, 0)), below);
}

void TestOverlay::objectsDrawInCreationOrderAndHiddenOnesNot()
{
    QImage photo = Background(10, 10, qRgb(0, 0, 0));
    OverlayModel model;
    OverlayObject *first = model.object(model.addObject(OverlayObject::Visible));
    first->bitmap = Solid(1, 1, qRgb(255, 0, 0), 255);
    first->rect = QRect(0, 0, 6, 6);
    OverlayObject *second = model.object(model.addObject(OverlayObject::Visible));
    second->bitmap = Solid(1, 1, qRgb(0, 0, 255), 255);
    // Overlaps the first object in columns and rows 3 to 5, so pixel (4, 4) shows which of the two
    // was drawn last.
    second->rect = QRect(3, 3, 6, 6);
    // Has other flags but not Visible, which shows that being selectable or moveable does not get
    // an object drawn.
    const int hiddenHandle = model.addObject(OverlayObject::Selectable | OverlayObject::Moveable);
    OverlayObject *hidden = model.object(hiddenHandle);
    hidden->bitmap = Solid(1, 1, qRgb(0, 255, 0), 255);
    hidden->rect = QRect(0, 0, 10, 10);
    model.burn(photo);

    QCOMPARE(photo.pixel(1, 1), qRgb(255, 0, 0));
    QCOMPARE(photo.pixel(4, 4), qRgb(0, 0, 255));
    // Only the hidden object reaches this corner, so a black pixel means it was left out.
    QCOMPARE(photo.pixel(9, 0), qRgb(0, 0, 0));

    // The second burn goes on top of the first result. The object was created last and covers the
    // whole photo, so it now shows.
    model.setVisible(hiddenHandle, true);
    model.burn(photo);
    QCOMPARE(photo.pixel(9, 0), qRgb(0, 255, 0));
}

// A handle names one object for good. Removing another object must not change what it refers to,
// and a later object must not get a handle that was given out before, or code still holding the
// old one would reach the wrong object.
void TestOverlay::handlesStayWhenOthersAreRemoved()
{
    OverlayModel model;
    const int a = model.addObject(0);
    const int b = model.addObject(0);
    model.object(b)->rect = QRect(1, 2, 3, 4);
    QVERIFY(model.RemoveObject(a));
    const int c = model.addObject(0);
    QVERIFY(c != a && c != b);
    QCOMPARE(model.object(b)->rect, QRect(1, 2, 3, 4));
    // A removed handle yields a null object, and removing it again returns false instead of
    // failing harder.
    QVERIFY(!model.object(a));
    QVERIFY(!model.RemoveObject(a));
    // The remaining handles are listed in creation order, which is also the drawing order.
    QCOMPARE(model.handles(), (QList<int>{b, c}));
}

void TestOverlay::scalingIsBilinear()
{
    // Black and white halves stretched four times: the middle shows the
    // ramp between them, the ends keep their values.
    AlphaBitmap bitmap(2, 1);
    bitmap.color.setPixel(0, 0, qRgb(0, 0, 0));
    bitmap.color.setPixel(1, 0, qRgb(255, 255, 255));
    bitmap.alpha.setPixel(0, 0, 0);
    // Alpha gets the same 0 and 255 as the colour, so both planes must show the same ramp after
    // scaling; the last check compares them.
    bitmap.alpha.scanLine(0)[1] = 255;
    const AlphaBitmap scaled = bitmap.scaledBilinear(8, 1);
    QCOMPARE(scaled.size(), QSize(8, 1));
    QCOMPARE(qRed(scaled.color.pixel(0, 0)), 0);
    QCOMPARE(qRed(scaled.color.pixel(7, 0)), 255);
    for (int x = 1; x < 8; ++x)
        QVERIFY(qRed(scaled.color.pixel(x, 0)) >= qRed(scaled.color.pixel(x - 1, 0)));
    // Column 3 is just left of the middle. With pixel centres lined up it samples the source at
    // 3.5 x 2 / 8 - 0.5 = 0.375, about 96 out of 255. Taking the nearest source pixel would give
    // 0, which the lower bound rules out.
    const int mid = qRed(scaled.color.pixel(3, 0));
    QVERIFY2(mid > 40 && mid < 128, qPrintable(QString::number(mid)));
    QCOMPARE(int(scaled.alpha.constScanLine(0)[3]), mid);
}

void TestOverlay::objectReachingOutsideThePhotoIsClipped()
{
    QImage photo = Background(20, 20, qRgb(0, 0, 0));
    OverlayModel model;
    OverlayObject *object = model.object(model.addObject(OverlayObject::Visible));
    // Left half red, right half green: clipping must not shift the picture.
    object->bitmap = Solid(2, 1, qRgb(255, 0, 0), 255);
    object->bitmap.color.setPixel(1, 0, qRgb(0, 255, 0));
    // Covers columns -10 to 9 and rows 15 to 24, of which the photo holds columns 0 to 9 and rows
    // 15 to 19. The red half falls entirely outside on the left, so column 9, the last one
    // covered, must be pure green.
    object->rect = QRect(-10, 15, 20, 10);
    model.burn(photo);
    QCOMPARE(qGreen(photo.pixel(9, 16)), 255);
    QCOMPARE(qRed(photo.pixel(9, 16)), 0);
    // The first column to the right of the rectangle and, on the next line, the row just above it
    // stay black.
    QCOMPARE(photo.pixel(10, 16), qRgb(0, 0, 0));
    QCOMPARE(photo.pixel(5, 14), qRgb(0, 0, 0));
}

void TestOverlay::repeatedObjectFillsItsRectangle()
{
    // A 3 x 2 period whose pixel (1, 1) is red lands at the rectangle's top
    // left; copies repeat every 3 columns and 2 rows, unscaled, inside the rectangle only.
    AlphaBitmap period = Solid(3, 2, qRgb(0, 0, 255), 255);
    // The only red pixel of the period marks its position, so an offset in either direction
    // becomes visible.
    period.color.setPixel(1, 1, qRgb(255, 0, 0));
    QImage photo = Background(20, 12, qRgb(0, 0, 0));
    OverlayModel model;
    OverlayObject *object = model.object(model.addObject(OverlayObject::Visible));
    object->bitmap = period;
    object->rect = QRect(2, 1, 14, 9);
    object->repeated = true;
    // The point of the period that is placed on the rectangle's top left corner, here pixel (1, 1)
    // at photo position (2, 1).
    object->repeatOrigin = QPoint(1, 1);
    model.burn(photo);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 20; ++x) {
            // Red is expected at columns 2, 5, 8, 11 and 14 in rows 1, 3, 5, 7 and 9, blue
            // elsewhere in the rectangle, and black outside it.
            QRgb expected = qRgb(0, 0, 0);
            if (object->rect.contains(x, y))
                expected = ((x - 2) % 3 == 0 && (y - 1) % 2 == 0) ? qRgb(255, 0, 0) : qRgb(0, 0, 255);
            QCOMPARE(photo.pixel(x, y), expected);
        }
}

// The step is the size of one cell, so the whole pattern repeats after twice the step. In the
// first row it equals the copy's 37 x 23 pixels; in the second it leaves gaps of 33 columns and 22
// rows around a copy. In the last row the origin is the final pixel of the 100 x 60 block, so the
// pattern wraps right after the first column and row.
void TestOverlay::checkerboardOfOneCopyMatchesItsWholeBlock_data()
{
    QTest::addColumn<QSize>("step");
    QTest::addColumn<QPoint>("origin");
    QTest::addColumn<QRect>("rect");
    QTest::newRow("copies touching at the corners") << QSize(37, 23) << QPoint(18, 11) << QRect(0, 0, 300, 200);
    QTest::newRow("copies far apart") << QSize(70, 45) << QPoint(0, 0) << QRect(0, 0, 300, 200);
    QTest::newRow("block larger than the photo") << QSize(400, 300) << QPoint(5, 250) << QRect(0, 0, 300, 200);
    QTest::newRow("rectangle inside the photo") << QSize(50, 30) << QPoint(99, 59) << QRect(13, 7, 250, 170);
}

void TestOverlay::checkerboardOfOneCopyMatchesItsWholeBlock()
{
    // The pattern of one copy in the top left and bottom right cells of a
    // 2 x 2 block, drawn from the copy alone, is the block's pattern.
    QFETCH(QSize, step);
    QFETCH(QPoint, origin);
    QFETCH(QRect, rect);
    const AlphaBitmap copy = Noisy(37, 23, 7);
    // Only two of the four cells are filled below. The comparison relies on the other two staying
    // see-through, as the checkerboard draws nothing there.
    AlphaBitmap block(2 * step.width(), 2 * step.height());
    copy.CopyRectTo(block, QRect(QPoint(0, 0), copy.size()), 0, 0);
    copy.CopyRectTo(block, QRect(QPoint(0, 0), copy.size()), step.width(), step.height());

    OverlayModel blockModel;
    OverlayObject *whole = blockModel.object(blockModel.addObject(OverlayObject::Visible));
    whole->bitmap = block;
    OverlayModel checkerModel;
    OverlayObject *checker = checkerModel.object(checkerModel.addObject(OverlayObject::Visible));
    checker->bitmap = copy;
    // This is what turns a plain repeat into the checkerboard: the model gets only the copy and
    // the distance between cells.
    checker->repeatStep = step;
    // Both models get the same placement and a transparency just short of full, so the photo below
    // takes part in the result and blending is compared as well.
    for (OverlayObject *object : {whole, checker}) {
        object->rect = rect;
        object->repeated = true;
        object->repeatOrigin = origin;
        object->transparency = 230;
    }
    QImage expected = Background(300, 200, qRgb(40, 90, 160));
    // A separate copy, since each burn changes its image in place.
    QImage drawn = expected.copy();
    blockModel.burn(expected);
    checkerModel.burn(drawn);
    QCOMPARE(drawn, expected);
    QImage banded = Background(300, 200, qRgb(40, 90, 160));
    // Bands of 9 rows are lower than the copy's 23, so copies are cut across bands. The last band
    // has only the 2 rows left over from 198.
    for (int top = 0; top < 200; top += 9) {
        // This image only wraps the rows of the larger one, without copying them, so what is
        // burned into it lands in banded. The line length has to be passed along because rows may
        // be padded.
        QImage band(banded.scanLine(top), 300, std::min(9, 200 - top), banded.bytesPerLine(), banded.format());
        // top tells the model which row of the photo the band begins with, so that objects keep
        // their places.
        checkerModel.burnRows(band, top);
    }
    QCOMPARE(banded, expected);
}

// Bands of one row test every possible cut, 7 and 64 do not divide the height evenly, and 1000
// becomes a single band of all 420 rows.
void TestOverlay::burningInRowBandsMatchesWholeBurn_data()
{
    QTest::addColumn<int>("bandRows");
    QTest::newRow("one row") << 1;
    QTest::newRow("7 rows") << 7;
    QTest::newRow("64 rows") << 64;
    QTest::newRow("taller than the photo") << 1000;
}

void TestOverlay::burningInRowBandsMatchesWholeBurn()
{
    QFETCH(int, bandRows);
    // Large enough that the whole burn splits the pattern across threads.
    const QSize size(700, 420);
    OverlayModel model;
    // Adds a visible object and returns it, so that the pattern can be given its repeat settings
    // afterwards.
    const auto add = [&model](const AlphaBitmap &bitmap, QRect rect, int transparency) {
        OverlayObject *object = model.object(model.addObject(OverlayObject::Visible));
        object->bitmap = bitmap;
        object->rect = rect;
        object->transparency = transparency;
        return object;
    };
    // Created first and so drawn beneath the others. With a transparency of 200 the photo shows
    // through it, and an error in it carries on into the objects blended on top.
    OverlayObject *pattern = add(Noisy(37, 23, 1), QRect(QPoint(0, 0), size), 200);
    pattern->repeated = true;
    pattern->repeatOrigin = QPoint(11, 17);
    add(Noisy(90, 40, 2), QRect(-30, -15, 300, 150), 255);   // stretched, cut at the top
    add(Noisy(50, 33, 3), QRect(610, 395, 50, 33), 128);     // own size, cut at the bottom
    add(Noisy(13, 9, 4), QRect(100, 60, 555, 333), 77);      // enlarged across many bands
    // Has no Visible flag; drawing by bands has to leave it out just as the whole burn does.
    model.object(model.addObject(0))->bitmap = Noisy(10, 10, 5); // hidden

    QImage whole = Background(size.width(), size.height(), qRgb(40, 90, 160));
    // Both images start from the same background, so any difference at the end comes from the
    // drawing.
    QImage banded = whole.copy();
    model.burn(whole);
    for (int top = 0; top < size.height(); top += bandRows) {
        // Limits the last band to the rows that are left: with 64 rows, six full bands cover 384
        // and the seventh gets 36.
        const int rows = std::min(bandRows, size.height() - top);
        QImage band(banded.scanLine(top), size.width(), rows, banded.bytesPerLine(), banded.format());
        model.burnRows(band, top);
    }
    // The images must match exactly, with no tolerance: a stretched object has to be sampled and
    // rounded the same way wherever a band begins.
    QCOMPARE(banded, whole);
}

OMBRELLE_TEST_MAIN(TestOverlay, QGuiApplication)
#include "tst_overlay.moc"
