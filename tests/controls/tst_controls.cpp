/*
 * Exercises the label, panel, hint window and alignment selector widgets from the outside: it
 * paints them into an image and reads single pixels, sends mouse and key events while spying on
 * signals, and inspects the text document behind a hint. Qt Test runs initTestCase first, then the
 * other slots; a slot ending in _data fills the table that its namesake fetches row by row. The
 * tests build their own controls, mostly inside a Scene, so what they share is the fonts loaded at
 * the start and the real mouse pointer. The macro at the end registers the class with the common
 * test program.
 */
#include <QApplication>
#include <QFile>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>
#include <QTextList>
#include <QTimer>
#include <cmath>

#include "common/testmain.h"
#include "controls/alignselector.h"
#include "controls/myhintwnd.h"
#include "controls/mylabel.h"
#include "controls/mypanel.h"
#include "controls/tcolor.h"

namespace {

const QColor ParentColor(0x20, 0xC0, 0x20);
// These constants are computed during static initialisation, before main creates the QApplication,
// so TColorToQColor must work without an application object.
const QColor Blue = TColorToQColor(clHouseBlue);
const QColor Hot = TColorToQColor(clHouseHotTrack);

// A plain green surface for the control under test, so that whatever the
// control leaves unpainted shows as green.
struct Scene
{
    // Controls are created with new and this widget as their parent, so they are deleted together
    // with the Scene and the tests need no delete.
    QWidget parent;
    Scene(int width = 300, int height = 120)
    {
        parent.resize(width, height);
        QPalette pal = parent.palette();
        pal.setColor(QPalette::Window, ParentColor);
        parent.setPalette(pal);
        parent.setAutoFillBackground(true);
    }
    // grab() renders the widget and its children even when the window was never shown, which is
    // why many tests skip show(). Tests index the image with widget coordinates, and that holds at
    // a device pixel ratio of 1.
    QImage Grab() { return parent.grab().toImage(); }
};

// A fully opaque square icon without alpha channel.
QImage SolidIcon(int size, const QColor &color)
{
    QImage icon(size, size, QImage::Format_RGB32);
    icon.fill(color);
    return icon;
}

// Text that must come out in the given colour: the box characters fill
// their cell, so the middle of the text is one flat colour.
TMyLabel *BlockLabel(QWidget *parent)
{
    // Three block characters centred in 200 by 80 pixels cover the point (100, 40), while the
    // corner near (5, 5) stays background. Tests that use this label probe those places, so a
    // change of size or font here moves their probes off the text.
    auto *label = new TMyLabel(parent);
    QFont font = label->font();
    font.setPixelSize(40);
    label->setFont(font);
    label->SetCaption(QString(3, QChar(0x2588)));
    label->SetAlignment(Qt::AlignHCenter);
    label->SetColor(Qt::white);
    label->setGeometry(0, 0, 200, 80);
    return label;
}

QMessageBox *ActiveMessageBox()
{
    // Yields null both when no modal widget is open and when the open one is not a message box, so
    // the caller has to test the result.
    return qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
}

QTextCharFormat FormatAt(const TMyHintWnd &hint, int position)
{
    QTextCursor cursor(hint.RichEdit()->document());
    // A cursor reports the format of the character before it, hence the + 1: position 0 puts the
    // cursor at 1 and reads the first character. Positions count shown characters, with the tags
    // already removed.
    cursor.setPosition(position + 1);
    return cursor.charFormat();
}

QString ShownText(const TMyHintWnd &hint)
{
    // toPlainText gives paragraph breaks as a single line feed, so expected texts use \n even
    // where the markup had CR LF.
    return hint.RichEdit()->toPlainText();
}

} // namespace

class TestControls : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void captionIndex_data();
    void captionIndex();
    void setCaptionsSelectsFirst();
    void autoSizeWidth_data();
    void autoSizeWidth();
    void autoSizeKeepsRightEdge();
    void clickEmitsOnlyWhenEnabledAndReleasedInside();
    void listenedLabelBecomesFocusableButton();
    void commandKeys_data();
    void commandKeys();
    void focusFrameInPageColours_data();
    void focusFrameInPageColours();
    void hotTrackOnHover_data();
    void hotTrackOnHover();
    void hotTrackOffClearsHot();
    void roundedButtonHasNoDarkOutline();
    void borderOutlineAndPadding();
    void transparentClearDrawsNothingButText();
    void disabledTextIsGreyWithoutUnderline();
    void disabledColorFillsBackground();
    void verticalLayout_data();
    void verticalLayout();
    void glyphPlacement();
    void glyphTransparencyAndInactive();
    void centerOnParent();

    void panelOutlineInOwnColour();
    void panelTransparentAndRadius();
    void panelClientArea();

    void hintMarkup_data();
    void hintMarkup();
    void hintBoldRun();
    void hintSizeAndColour();
    void hintLaidOutWhileDisabledKeepsColour();
    void hintLinkRange_data();
    void hintLinkRange();
    void hintLinkClick();
    void hintParagraphs();
    void hintResources();
    void hintMissingResource();
    void hintIndexPastEnd();
    void hintAutoSizeGrows();

    void alignClick_data();
    void alignClick();
    void alignFromCodeIsSilent();
    void alignKeys_data();
    void alignKeys();
};

void TestControls::initTestCase()
{
    // A missing font file is skipped and Qt then substitutes another family for Tahoma. Size tests
    // therefore compute their expected values from the label's own font or document instead of
    // using fixed pixel counts.
    for (const char *face : {"/usr/share/wine/fonts/tahoma.ttf", "/usr/share/wine/fonts/tahomabd.ttf"}) {
        if (QFile::exists(QString::fromLatin1(face)))
            QFontDatabase::addApplicationFont(QString::fromLatin1(face));
    }
}

// ---- TMyLabel ----

void TestControls::captionIndex_data()
{
    QTest::addColumn<QStringList>("captions");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("expectedIndex");
    QTest::addColumn<QString>("expectedCaption");

    // The doubled backslashes put a real backslash and the letter n into the captions, and the
    // label turns that pair into a line break. In the third entry the text is a, backslash,
    // backslash, n: the second backslash joins the n, the first stays, and no escaping of a
    // backslash takes place.
    const QStringList status {QStringLiteral("Ready"), QStringLiteral("Saving\\nphotos"),
                              QStringLiteral("a\\\\nb\\n\\n")};
    QTest::newRow("first") << status << 0 << 0 << QStringLiteral("Ready");
    QTest::newRow("line break") << status << 1 << 1 << QStringLiteral("Saving\nphotos");
    QTest::newRow("every break, left to right") << status << 2 << 2 << QStringLiteral("a\\\nb\n\n");
    // With three captions the valid indexes are 0 to 2. Index 3 and index -1 both leave the label
    // at -1 with its caption untouched.
    QTest::newRow("index equal to count") << status << 3 << -1 << QStringLiteral("before");
    QTest::newRow("negative") << status << -1 << -1 << QStringLiteral("before");
    QTest::newRow("end dialog text")
        << QStringList {QStringLiteral("Now you can goto your Flickr account, continue saving/uploading files "
                                       "\\nor start over new images.")}
        << 0 << 0
        << QStringLiteral("Now you can goto your Flickr account, continue saving/uploading files \n"
                          "or start over new images.");
}

void TestControls::captionIndex()
{
    QFETCH(QStringList, captions);
    QFETCH(int, index);
    QFETCH(int, expectedIndex);
    QFETCH(QString, expectedCaption);

    TMyLabel label;
    label.SetCaptions(captions);
    // Overwrites the caption after SetCaptions has already selected entry 0. The row for index 0
    // thus shows that choosing the same index writes the caption again, and the out of range rows
    // can tell that nothing was written.
    label.SetCaption(QStringLiteral("before"));
    label.SetCaptionIndex(index);
    QCOMPARE(label.CaptionIndex(), expectedIndex);
    QCOMPARE(label.Caption(), expectedCaption);
}

void TestControls::setCaptionsSelectsFirst()
{
    TMyLabel label;
    QCOMPARE(label.CaptionIndex(), -1);
    label.SetCaptions({QStringLiteral("one"), QStringLiteral("two")});
    QCOMPARE(label.CaptionIndex(), 0);
    QCOMPARE(label.Caption(), QStringLiteral("one"));
    label.SetCaptionIndex(1);
    QCOMPARE(label.Caption(), QStringLiteral("two"));
    // An empty list drops the selection to -1 but does not blank the label, which keeps the last
    // caption shown.
    label.SetCaptions({});
    QCOMPARE(label.CaptionIndex(), -1);
    QCOMPARE(label.Caption(), QStringLiteral("two"));
}

void TestControls::autoSizeWidth_data()
{
    QTest::addColumn<QString>("caption");
    QTest::addColumn<int>("alignment");
    QTest::addColumn<int>("borderWidth");
    // textMargins is how many times the text margin is added to the width: once for left and right
    // alignment, twice for centred text. The height takes the margin twice in either case.
    QTest::addColumn<int>("textMargins");

    QTest::newRow("left, one margin") << QStringLiteral("Add Watermark") << int(Qt::AlignLeft) << 1 << 1;
    QTest::newRow("centred, two margins") << QStringLiteral("Add Watermark") << int(Qt::AlignHCenter) << 1 << 2;
    QTest::newRow("right, one margin") << QStringLiteral("Save") << int(Qt::AlignRight) << 3 << 1;
    QTest::newRow("two lines") << QStringLiteral("Now you can\nstart over") << int(Qt::AlignLeft) << 0 << 1;
    QTest::newRow("mnemonic") << QStringLiteral("&Yes && no") << int(Qt::AlignHCenter) << 2 << 2;
}

void TestControls::autoSizeWidth()
{
    QFETCH(QString, caption);
    QFETCH(int, alignment);
    QFETCH(int, borderWidth);
    QFETCH(int, textMargins);

    TMyLabel label;
    QFont font(QStringLiteral("Tahoma"));
    font.setPointSize(10);
    label.setFont(font);
    label.SetBorderWidth(borderWidth);
    label.SetAlignment(Qt::Alignment(alignment));
    label.SetCaption(caption);
    label.SetAutoSize(true);

    // Measures from an empty rectangle with tabs expanded and mnemonics resolved, so that "&Yes &&
    // no" is as wide as "Yes & no". Measuring the raw caption would count ampersands that are not
    // drawn.
    const QRect text = QFontMetrics(label.font()).boundingRect(
        QRect(), Qt::TextExpandTabs | Qt::TextShowMnemonic, caption);
    QCOMPARE(label.width(), text.width() + 2 * borderWidth + textMargins * label.TextMargin());
    QCOMPARE(label.height(), text.height() + 2 * label.TextMargin() + 2 * borderWidth);

    // A larger font grows the label with it.
    const int before = label.width();
    font.setPointSize(16);
    label.setFont(font);
    QVERIFY(label.width() > before);
}

void TestControls::autoSizeKeepsRightEdge()
{
    Scene scene;
    auto *label = new TMyLabel(&scene.parent);
    label->setGeometry(50, 10, 200, 30);
    label->SetAlignment(Qt::AlignRight);
    label->SetCaption(QStringLiteral("Upload"));
    label->SetAutoSize(true);
    // QRect::right() is left + width - 1, so the starting geometry ends at 50 + 200 - 1 = 249. A
    // right-aligned label must shrink from its left side and leave that edge where it was.
    QCOMPARE(label->geometry().right(), 249);
    QVERIFY(label->width() < 200);

    // An empty caption keeps one line's height and gets no margins.
    label->SetCaption(QString());
    const QFontMetrics metrics(label->font());
    QCOMPARE(label->height(), metrics.height());
}

void TestControls::clickEmitsOnlyWhenEnabledAndReleasedInside()
{
    Scene scene;
    auto *label = new TMyLabel(&scene.parent);
    label->setGeometry(10, 10, 100, 30);
    // Read before the spy connects, because a connection to clicked turns a plain label into a
    // focusable button, as listenedLabelBecomesFocusableButton shows.
    QCOMPARE(label->focusPolicy(), Qt::NoFocus);
    QSignalSpy clicks(label, &TMyLabel::clicked);

    QTest::mouseClick(label, Qt::LeftButton, {}, QPoint(50, 15));
    QCOMPARE(clicks.count(), 1);

    QTest::mouseClick(label, Qt::RightButton, {}, QPoint(50, 15));
    QCOMPARE(clicks.count(), 1);

    // The press lands inside the 100 pixel wide label and the release at x 150 in label
    // coordinates, past its right edge, which cancels the click.
    QTest::mousePress(label, Qt::LeftButton, {}, QPoint(50, 15));
    QTest::mouseRelease(label, Qt::LeftButton, {}, QPoint(150, 15));
    QCOMPARE(clicks.count(), 1);

    label->setEnabled(false);
    QTest::mouseClick(label, Qt::LeftButton, {}, QPoint(50, 15));
    QCOMPARE(clicks.count(), 1);
}

// A label someone listens to is a command the keyboard reaches; a role given
// before stays, and plain text never takes the focus.
void TestControls::listenedLabelBecomesFocusableButton()
{
    TMyLabel text, button, link;
    link.SetRole(lrLink);
    // The empty lambda is enough: the connection itself changes the role and focus policy, without
    // a click being sent. The link got its role before the connection, so it must not be turned
    // into a button.
    QObject::connect(&button, &TMyLabel::clicked, [] {});
    QObject::connect(&link, &TMyLabel::clicked, [] {});
    QCOMPARE(text.Role(), lrText);
    QCOMPARE(text.focusPolicy(), Qt::NoFocus);
    QCOMPARE(button.Role(), lrButton);
    QCOMPARE(button.focusPolicy(), Qt::StrongFocus);
    QCOMPARE(link.Role(), lrLink);
    QCOMPARE(link.focusPolicy(), Qt::StrongFocus);
}

void TestControls::commandKeys_data()
{
    QTest::addColumn<int>("role");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("clicks");

    QTest::newRow("button Return") << int(lrButton) << int(Qt::Key_Return) << 0 << 1;
    // The keypad key arrives with KeypadModifier set, which must not count as a modifier, whereas
    // Control held with Return must stop the command.
    QTest::newRow("button keypad Enter") << int(lrButton) << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << 1;
    QTest::newRow("link Space") << int(lrLink) << int(Qt::Key_Space) << 0 << 1;
    QTest::newRow("page tab Return") << int(lrPageTab) << int(Qt::Key_Return) << 0 << 1;
    QTest::newRow("check box Space") << int(lrCheckBox) << int(Qt::Key_Space) << 0 << 1;
    QTest::newRow("Ctrl+Return is another key") << int(lrButton) << int(Qt::Key_Return) << int(Qt::ControlModifier)
                                                << 0;
    QTest::newRow("a letter") << int(lrButton) << int(Qt::Key_A) << 0 << 0;
    QTest::newRow("plain text ignores Return") << int(lrText) << int(Qt::Key_Return) << 0 << 0;
}

void TestControls::commandKeys()
{
    QFETCH(int, role);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(int, clicks);

    Scene scene;
    auto *label = new TMyLabel(&scene.parent);
    label->setGeometry(10, 10, 100, 30);
    QSignalSpy spy(label, &TMyLabel::clicked);
    // The role is set after the spy has connected, since connecting makes a text label a button.
    // In the other order the row for plain text could test a button instead.
    label->SetRole(TLabelRole(role));
    // The key events go straight to the label, so it needs neither the focus nor a visible window
    // here.
    QTest::keyClick(label, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(spy.count(), clicks);
    // A held key repeats its presses; the command runs once.
    QTest::keyPress(label, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    // Built by hand because QTest::keyPress has no parameter for auto-repeat; the last argument
    // sets it. A command row counts one click for keyClick, one for the held press and none for
    // the repeat, so 2 in total, while an ignored key stays at 0.
    QKeyEvent repeat(QEvent::KeyPress, key, Qt::KeyboardModifiers(modifiers), QString(), true);
    QApplication::sendEvent(label, &repeat);
    QCOMPARE(spy.count(), 2 * clicks);
}

void TestControls::focusFrameInPageColours_data()
{
    QTest::addColumn<QColor>("fill");
    QTest::addColumn<QColor>("fontColor");
    QTest::addColumn<QColor>("frame");

    // On a white fill the frame takes the page's pink; on the coloured fills it takes the
    // caption's colour. The blue row shows that the caption's colour is chosen there too, although
    // pink would differ from the fill.
    const QColor pink = TColorToQColor(clHousePink);
    QTest::newRow("white menu entry: pink") << QColor(Qt::white) << QColor(Qt::black) << pink;
    QTest::newRow("pink button: its caption's white") << pink << QColor(Qt::white) << QColor(Qt::white);
    QTest::newRow("blue tab: its caption's white") << Blue << QColor(Qt::white) << QColor(Qt::white);
}

// The frame shows only while the label has the focus, in a colour that
// stands out from the label's own fill.
void TestControls::focusFrameInPageColours()
{
    QFETCH(QColor, fill);
    QFETCH(QColor, fontColor);
    QFETCH(QColor, frame);

    Scene scene;
    auto *label = new TMyLabel(&scene.parent);
    label->setGeometry(10, 10, 120, 40);
    label->SetColor(fill);
    label->SetFontColor(fontColor);
    label->SetBorderWidth(0);
    label->SetRole(lrButton);
    // A second focusable label holds the focus while the first is checked without a frame.
    auto *other = new TMyLabel(&scene.parent);
    other->setGeometry(10, 60, 120, 40);
    other->SetRole(lrButton);
    scene.parent.show();
    scene.parent.activateWindow();
    // A widget has the focus only in an active window, so setFocus below would not make hasFocus()
    // true before this wait ends.
    QVERIFY(QTest::qWaitForWindowActive(&scene.parent));

    // Counts frame-coloured pixels in image column 11, which is column 1 of the label placed at x
    // 10. Rows 14 to 45 leave out the corners and give 32 pixels, so a dotted line yields around
    // 16 and the limit of 10 leaves room for the dot pattern.
    const auto frameOnLeftEdge = [&] {
        const QImage image = scene.Grab();
        int count = 0;
        for (int y = 14; y < 46; ++y)
            count += image.pixelColor(11, y) == frame;
        return count;
    };
    other->setFocus(Qt::TabFocusReason);
    QCOMPARE(frameOnLeftEdge(), 0);
    label->setFocus(Qt::TabFocusReason);
    QVERIFY(label->hasFocus());
    // Dotted: about half of the edge.
    QVERIFY2(frameOnLeftEdge() >= 10, qPrintable(QString::number(frameOnLeftEdge())));
}

void TestControls::hotTrackOnHover_data()
{
    QTest::addColumn<int>("style");
    QTest::addColumn<bool>("backChanges");
    QTest::addColumn<bool>("textChanges");

    // Each style is told apart by two probes, one on the background and one on the text. An
    // underline touches neither of them, so its row expects both to keep their colours while the
    // label still becomes hot.
    QTest::newRow("background") << int(htsBack) << true << false;
    QTest::newRow("text") << int(htsText) << false << true;
    QTest::newRow("underline only") << int(htsUnderline) << false << false;
}

void TestControls::hotTrackOnHover()
{
    QFETCH(int, style);
    QFETCH(bool, backChanges);
    QFETCH(bool, textChanges);

    Scene scene(300, 200);
    auto *label = BlockLabel(&scene.parent);
    label->SetColor(Blue);
    label->SetFontColor(Qt::white);
    label->SetBorderWidth(0);
    label->SetHotTrackColor(Hot);
    label->SetHotTrackInUse(true);
    label->SetHotTrackStyle(THotTrackStyle(style));
    // The pointer starts away from the window.
    QCursor::setPos(QPoint(2000, 2000));
    scene.parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&scene.parent));
    QVERIFY(!label->Hot());

    // The first point lies in the label's corner, clear of the text, and the second in the middle
    // of the block characters.
    const QPoint background(5, 5);
    const QPoint text(100, 40);
    QImage image = scene.Grab();
    QCOMPARE(image.pixelColor(background), Blue);
    QCOMPARE(image.pixelColor(text), QColor(Qt::white));

    QTest::mouseMove(label, QPoint(100, 40));
    // The hover state follows from events that pass through the event loop, so the check polls
    // instead of reading it once.
    QTRY_VERIFY(label->Hot());
    image = scene.Grab();
    QCOMPARE(image.pixelColor(background), backChanges ? Hot : Blue);
    QCOMPARE(image.pixelColor(text), textChanges ? Hot : QColor(Qt::white));

    // The point (250, 150) is outside the 200 by 80 label but inside the 300 by 200 scene, so the
    // pointer leaves the label without leaving the window.
    QTest::mouseMove(&scene.parent, QPoint(250, 150));
    QTRY_VERIFY(!label->Hot());
    QCOMPARE(scene.Grab().pixelColor(background), Blue);
}

void TestControls::hotTrackOffClearsHot()
{
    Scene scene;
    auto *label = new TMyLabel(&scene.parent);
    label->setGeometry(0, 0, 100, 30);
    // The enter event is sent directly, which makes the test independent of the real pointer.
    // sendEvent does not take ownership, so the same object can be sent twice.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(label, &enter);
    QVERIFY(!label->Hot());

    label->SetHotTrackInUse(true);
    QApplication::sendEvent(label, &enter);
    QVERIFY(label->Hot());
    // No leave event is sent: switching hot tracking off must itself clear the hot state, or the
    // label would stay highlighted.
    label->SetHotTrackInUse(false);
    QVERIFY(!label->Hot());
}

void TestControls::roundedButtonHasNoDarkOutline()
{
    Scene scene;
    auto *button = new TMyLabel(&scene.parent);
    button->setGeometry(0, 0, 120, 40);
    button->SetColor(Blue);
    button->SetBorderWidth(0);
    button->SetBorderRadius(12);
    const QImage image = scene.Grab();
    // The corner pixels fall outside the 12 pixel rounding and show the parent. The label is 120
    // by 40, so (119, 39) is its last pixel.
    QCOMPARE(image.pixelColor(0, 0), ParentColor);
    QCOMPARE(image.pixelColor(119, 39), ParentColor);
    QCOMPARE(image.pixelColor(60, 20), Blue);
    // Straight edges are the fill colour up to the last pixel.
    QCOMPARE(image.pixelColor(60, 0), Blue);
    QCOMPARE(image.pixelColor(0, 20), Blue);
    QCOMPARE(image.pixelColor(119, 20), Blue);
    QCOMPARE(image.pixelColor(60, 39), Blue);
}

void TestControls::borderOutlineAndPadding()
{
    Scene scene;
    auto *label = new TMyLabel(&scene.parent);
    label->setGeometry(0, 0, 100, 50);
    label->SetColor(Qt::white);
    label->SetBorderColor(Qt::red);
    label->SetBorderWidth(3);
    // With 10 pixels of padding the outlined box shrinks from 50 to 40 rows. Its lower line takes
    // rows 37 to 39, so row 36 is fill and row 45 is parent, while the right line takes columns 97
    // to 99.
    label->SetPaddingBottom(10);
    const QImage image = scene.Grab();
    for (int x : {0, 1, 2})
        QCOMPARE(image.pixelColor(x, 20), QColor(Qt::red));
    QCOMPARE(image.pixelColor(3, 20), QColor(Qt::white));
    QCOMPARE(image.pixelColor(99, 20), QColor(Qt::red));
    QCOMPARE(image.pixelColor(96, 20), QColor(Qt::white));
    // The outline closes above the padding, which shows the parent.
    QCOMPARE(image.pixelColor(50, 39), QColor(Qt::red));
    QCOMPARE(image.pixelColor(50, 36), QColor(Qt::white));
    QCOMPARE(image.pixelColor(50, 45), ParentColor);
}

void TestControls::transparentClearDrawsNothingButText()
{
    Scene scene(300, 200);
    auto *label = BlockLabel(&scene.parent);
    label->SetTransparent(true);
    // Both settings are needed for this picture: transparency drops the white fill that BlockLabel
    // set, and NoPen drops the border, so the edge pixels show the parent.
    label->SetBorderStyle(Qt::NoPen);
    label->SetFontColor(Qt::blue);
    const QImage image = scene.Grab();
    QCOMPARE(image.pixelColor(0, 0), ParentColor);
    QCOMPARE(image.pixelColor(199, 40), ParentColor);
    QCOMPARE(image.pixelColor(100, 40), QColor(Qt::blue));
}

void TestControls::disabledTextIsGreyWithoutUnderline()
{
    Scene scene(300, 200);
    auto *plain = BlockLabel(&scene.parent);
    plain->SetFontColor(Qt::red);
    plain->setEnabled(false);
    const QImage plainImage = scene.Grab();
    QCOMPARE(plainImage.pixelColor(100, 40), TColorToQColor(clMedGray));

    // The whole image must match the one without underline, so the underline may not leave a
    // single pixel while the label is disabled.
    QFont underlined = plain->font();
    underlined.setUnderline(true);
    plain->setFont(underlined);
    QCOMPARE(scene.Grab(), plainImage);

    // Enabling must change the picture. This guards the comparison above against passing merely
    // because repainting has no effect.
    plain->setEnabled(true);
    QVERIFY(scene.Grab() != plainImage);
}

void TestControls::disabledColorFillsBackground()
{
    Scene scene;
    auto *button = new TMyLabel(&scene.parent);
    button->setGeometry(0, 0, 100, 30);
    button->SetColor(Blue);
    button->SetBorderWidth(0);
    button->SetDisabledColor(TColorToQColor(clHouseLightGrey));
    button->setEnabled(false);
    // Being disabled is not enough to change the fill: the disabled colour is ignored until its
    // in-use flag is set, and it gives way to the normal colour once the button is enabled.
    QCOMPARE(scene.Grab().pixelColor(50, 15), Blue);
    button->SetDisabledColorInUse(true);
    QCOMPARE(scene.Grab().pixelColor(50, 15), TColorToQColor(clHouseLightGrey));
    button->setEnabled(true);
    QCOMPARE(scene.Grab().pixelColor(50, 15), Blue);
}

void TestControls::verticalLayout_data()
{
    QTest::addColumn<int>("layout");
    QTest::addColumn<int>("lowest");
    QTest::addColumn<int>("highest");

    // Where the middle of the text lands in a 100 pixel high label.
    QTest::newRow("top") << int(Qt::AlignTop) << 0 << 35;
    // The centre row allows 3 pixels either side of 50, since the font's metrics may set the block
    // characters slightly off the exact middle.
    QTest::newRow("centre") << int(Qt::AlignVCenter) << 47 << 53;
    QTest::newRow("bottom") << int(Qt::AlignBottom) << 65 << 100;
}

void TestControls::verticalLayout()
{
    QFETCH(int, layout);
    QFETCH(int, lowest);
    QFETCH(int, highest);

    Scene scene(300, 100);
    auto *label = BlockLabel(&scene.parent);
    label->setGeometry(0, 0, 200, 100);
    label->SetFontColor(Qt::black);
    // A white border on the white label cannot be mistaken for text when black rows are counted
    // below.
    label->SetBorderColor(Qt::white);
    label->SetLayout(Qt::Alignment(layout));
    // Scans column 100, which runs through the middle of the centred text, and returns the first
    // and last black row. Without any black pixel both are -1.
    const auto inkRows = [&scene] {
        const QImage image = scene.Grab();
        int first = -1;
        int last = -1;
        for (int y = 0; y < image.height(); ++y) {
            if (image.pixelColor(100, y) == QColor(Qt::black)) {
                if (first < 0)
                    first = y;
                last = y;
            }
        }
        return std::make_pair(first, last);
    };
    const auto [top, bottom] = inkRows();
    // Fails when no text was found, because top is then -1, and also when the text touches the
    // upper edge.
    QVERIFY(top > 0);
    const int middle = (top + bottom) / 2;
    QVERIFY2(middle >= lowest && middle <= highest, qPrintable(QString::number(middle)));

    // The vertical margin moves the text down by its full amount in all three layouts, bottom
    // included, rather than being measured from the edge the text is aligned to.
    label->SetVMargin(4);
    QCOMPARE(inkRows().first, top + 4);
}

void TestControls::glyphPlacement()
{
    Scene scene;
    auto *label = new TMyLabel(&scene.parent);
    label->setGeometry(0, 0, 200, 45);
    label->SetColor(Qt::white);
    // Must be off for a one-colour icon: with transparency on, the colour of the bottom-left pixel
    // is keyed out, and that would remove the whole square.
    label->SetGlyphTransparent(false);
    label->SetGlyph(SolidIcon(32, Qt::red));

    // The left gap is the top gap scaled by the aspect ratio: y 6, x 200 * 6 / 45.
    QImage image = scene.Grab();
    // Halves are cut off: (45 - 32) / 2 gives 6 and 200 * 6 / 45 gives 26. The 32 pixel icon then
    // covers columns 26 to 57 and rows 6 to 37, and the probes sit on its corners and just outside
    // them.
    QCOMPARE(image.pixelColor(26, 6), QColor(Qt::red));
    QCOMPARE(image.pixelColor(57, 37), QColor(Qt::red));
    QCOMPARE(image.pixelColor(25, 6), QColor(Qt::white));
    QCOMPARE(image.pixelColor(26, 5), QColor(Qt::white));
    QCOMPARE(image.pixelColor(58, 37), QColor(Qt::white));

    // An explicit margin replaces the computed left gap only; the icon stays at row 6.
    label->SetGlyphMargin(3);
    image = scene.Grab();
    QCOMPARE(image.pixelColor(3, 6), QColor(Qt::red));
    QCOMPARE(image.pixelColor(2, 6), QColor(Qt::white));
}

void TestControls::glyphTransparencyAndInactive()
{
    Scene scene;
    auto *label = new TMyLabel(&scene.parent);
    label->setGeometry(0, 0, 40, 40);
    label->SetColor(Qt::white);
    // Margin 4 puts the icon at (4, 4) in the 40 pixel square. The probe (20, 20) is therefore
    // icon pixel (16, 16) in the red middle, and (6, 6) is icon pixel (2, 2) on the yellow ground.
    label->SetGlyphMargin(4);
    // A red icon on a yellow ground: the bottom-left pixel's colour is keyed out.
    QImage icon = SolidIcon(32, Qt::yellow);
    for (int y = 8; y < 24; ++y)
        for (int x = 8; x < 24; ++x)
            icon.setPixelColor(x, y, Qt::red);
    label->SetGlyph(icon);
    QImage image = scene.Grab();
    QCOMPARE(image.pixelColor(20, 20), QColor(Qt::red));
    QCOMPARE(image.pixelColor(6, 6), QColor(Qt::white));

    label->SetGlyphTransparent(false);
    QCOMPARE(scene.Grab().pixelColor(6, 6), QColor(Qt::yellow));

    // Disabled: the inactive icon when there is one, else the normal icon.
    label->setEnabled(false);
    QCOMPARE(scene.Grab().pixelColor(20, 20), QColor(Qt::red));
    // Transparency is still off from the step above, so this solid grey icon is drawn in full
    // instead of being keyed out.
    label->SetGlyphInactive(SolidIcon(32, Qt::gray));
    QCOMPARE(scene.Grab().pixelColor(20, 20), QColor(Qt::gray));
    label->setEnabled(true);
    QCOMPARE(scene.Grab().pixelColor(20, 20), QColor(Qt::red));
}

void TestControls::centerOnParent()
{
    Scene scene(301, 200);
    auto *label = new TMyLabel(&scene.parent);
    label->resize(100, 50);
    label->SetCenterOnParent(true);
    // The position is half of the spare room, rounded down, plus one: (301 - 100) / 2 + 1 = 101
    // and (200 - 50) / 2 + 1 = 76. After the resize to 400 by 300 the same sum gives 151 and 126.
    QCOMPARE(label->pos(), QPoint(101, 76));
    // Qt holds back resize events of a hidden widget until it is shown, so the window must be
    // visible for the label to follow the resize at once.
    scene.parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&scene.parent));
    scene.parent.resize(400, 300);
    QCOMPARE(label->pos(), QPoint(151, 126));
}

// ---- TMyPanel ----

void TestControls::panelOutlineInOwnColour()
{
    Scene scene;
    auto *panel = new TMyPanel(&scene.parent);
    panel->setGeometry(0, 0, 100, 60);
    panel->SetColor(Qt::yellow);
    panel->SetBorderColor(Qt::red);
    // With the default border width the border colour is not used and the edge has the fill
    // colour. Setting a width of 1 turns just the outermost pixel red; column 1 is fill again.
    QImage image = scene.Grab();
    QCOMPARE(image.pixelColor(0, 30), QColor(Qt::yellow));
    QCOMPARE(image.pixelColor(99, 59), QColor(Qt::yellow));

    panel->SetBorderWidth(1);
    image = scene.Grab();
    QCOMPARE(image.pixelColor(0, 30), QColor(Qt::red));
    QCOMPARE(image.pixelColor(99, 30), QColor(Qt::red));
    QCOMPARE(image.pixelColor(1, 30), QColor(Qt::yellow));
}

void TestControls::panelTransparentAndRadius()
{
    Scene scene;
    auto *panel = new TMyPanel(&scene.parent);
    panel->setGeometry(0, 0, 100, 60);
    panel->SetColor(Qt::yellow);
    panel->SetTransparent(true);
    QImage image = scene.Grab();
    QCOMPARE(image.pixelColor(50, 30), ParentColor);
    // A transparent panel drops its inner fill but still has an outline in its own colour, visible
    // here because no border width was set.
    QCOMPARE(image.pixelColor(0, 30), QColor(Qt::yellow));

    panel->SetTransparent(false);
    panel->SetBorderRadius(20);
    // The padding shortens the 60 pixel panel to a box of 50 rows, so row 55 shows the parent.
    panel->SetPaddingBottom(10);
    image = scene.Grab();
    QCOMPARE(image.pixelColor(0, 0), ParentColor);
    QCOMPARE(image.pixelColor(50, 30), QColor(Qt::yellow));
    QCOMPARE(image.pixelColor(50, 55), ParentColor);

    // Following the parent's colour: labels inside follow the panel in turn.
    auto *label = new TMyLabel(panel);
    QCOMPARE(label->Color(), QColor(Qt::yellow));
    // One call changes two controls: the panel takes the scene's green, and the label, which had
    // picked up yellow from the panel, must be updated along with it.
    panel->SetParentColor(true);
    QCOMPARE(panel->Color(), ParentColor);
    QCOMPARE(label->Color(), ParentColor);
}

void TestControls::panelClientArea()
{
    TMyPanel panel;
    panel.resize(200, 100);
    panel.SetBorderWidth(10);
    panel.SetPaddingBottom(5);
    // The border takes 10 pixels from each side and the padding 5 more from below: 200 - 20 = 180
    // wide and 100 - 20 - 5 = 75 high.
    QCOMPARE(panel.contentsRect(), QRect(10, 10, 180, 75));
}

// ---- TMyHintWnd ----

void TestControls::hintMarkup_data()
{
    QTest::addColumn<QString>("markup");
    QTest::addColumn<QString>("shown");

    QTest::newRow("plain") << QStringLiteral("plain text") << QStringLiteral("plain text");
    // The text between two tags survives, so the search for a closing > stops at the next <.
    // Within that stretch the last > counts, which is why "<tb1>a>b" further down shows just "b".
    QTest::newRow("tags removed") << QStringLiteral("<tb1>DEL<tb0> button") << QStringLiteral("DEL button");
    QTest::newRow("lone <") << QStringLiteral("a < b") << QStringLiteral("a < b");
    QTest::newRow("< without > is text") << QStringLiteral("x <tb1 y") << QStringLiteral("x <tb1 y");
    QTest::newRow("tag ends at the last >") << QStringLiteral("<tb1>a>b") << QStringLiteral("b");
    QTest::newRow("unknown tag") << QStringLiteral("<zz>ok") << QStringLiteral("ok");
    // A CR LF pair becomes one break, so two pairs leave one empty line between the words and not
    // three.
    QTest::newRow("CR LF is one break") << QStringLiteral("one\r\n\r\ntwo") << QStringLiteral("one\n\ntwo");
    QTest::newRow("link") << QStringLiteral("see <u='http://example.test/'>here<u>.")
                          << QStringLiteral("see here.");
}

void TestControls::hintMarkup()
{
    QFETCH(QString, markup);
    QFETCH(QString, shown);
    TMyHintWnd hint;
    hint.SetText(markup);
    QCOMPARE(ShownText(hint), shown);
}

void TestControls::hintBoldRun()
{
    TMyHintWnd hint;
    hint.SetText(QStringLiteral("x <tb1 y"));
    // The unclosed tag is text, so index 7 is the final y, and it must not be bold although "<tb1"
    // stands before it.
    QCOMPARE(FormatAt(hint, 7).fontWeight(), int(QFont::Normal));

    // Shown as "DEL button calm uv". DEL is 0 to 2, the b of button is 4, calm starts at 11, the
    // blank after it is 15, u is 16 and v is 17.
    hint.SetText(QStringLiteral("<tb1>DEL<tb0> button <ti1>calm<ti0> <tu1>u<tu5>v"));
    for (int i = 0; i < 3; ++i)
        QCOMPARE(FormatAt(hint, i).fontWeight(), int(QFont::Bold));
    QCOMPARE(FormatAt(hint, 3).fontWeight(), int(QFont::Normal));
    QCOMPARE(FormatAt(hint, 4).fontWeight(), int(QFont::Normal));
    QVERIFY(!FormatAt(hint, 4).fontItalic());
    QVERIFY(FormatAt(hint, 11).fontItalic());
    QVERIFY(!FormatAt(hint, 15).fontItalic());
    QVERIFY(FormatAt(hint, 16).fontUnderline());
    // Any value other than 1 switches off.
    QVERIFY(!FormatAt(hint, 17).fontUnderline());
}

void TestControls::hintSizeAndColour()
{
    TMyHintWnd hint;
    QFont font(QStringLiteral("Tahoma"));
    font.setPointSize(8);
    hint.setFont(font);
    // Shown as "abcdef", so indexes 0 to 5 are the letters between the tags. Size 0 returns to the
    // font's 8 points, and colour 255 is red because the lowest byte of the number holds the red
    // part.
    hint.SetText(QStringLiteral("a<ts14>b<ts0>c<tc255>d<tc>e<tb1><td>f"));
    QCOMPARE(FormatAt(hint, 0).fontPointSize(), 8.0);
    QCOMPARE(FormatAt(hint, 1).fontPointSize(), 14.0);
    QCOMPARE(FormatAt(hint, 2).fontPointSize(), 8.0);
    QCOMPARE(FormatAt(hint, 2).foreground().color(), QColor(Qt::black));
    QCOMPARE(FormatAt(hint, 3).foreground().color(), QColor(Qt::red));
    // A colour tag without a number changes nothing; <td> resets to the defaults.
    QCOMPARE(FormatAt(hint, 4).foreground().color(), QColor(Qt::red));
    QCOMPARE(FormatAt(hint, 5).foreground().color(), QColor(Qt::black));
    QCOMPARE(FormatAt(hint, 5).fontWeight(), int(QFont::Normal));
}

// Pages are disabled while another one is shown, and a page may change its
// hint then (a new batch clears the Import/Edit page from the Save page).
void TestControls::hintLaidOutWhileDisabledKeepsColour()
{
    QWidget page;
    auto *hint = new TMyHintWnd(&page);
    // Disabling the page disables the hint with it. The formats are read after the page is enabled
    // again, so a grey taken from the disabled palette while the text was laid out would still be
    // found in the document.
    page.setEnabled(false);
    hint->SetText(QStringLiteral("plain<tb1>bold"));
    page.setEnabled(true);
    QCOMPARE(FormatAt(*hint, 0).foreground().color(), QColor(Qt::black));
    QCOMPARE(FormatAt(*hint, 6).foreground().color(), QColor(Qt::black));
}

void TestControls::hintLinkRange_data()
{
    QTest::addColumn<int>("charIndex");
    QTest::addColumn<bool>("reported");

    QTest::newRow("before") << 9 << false;
    QTest::newRow("first") << 10 << true;
    QTest::newRow("last character") << 13 << true;
    QTest::newRow("end of range") << 14 << true;
    QTest::newRow("after") << 15 << false;
}

void TestControls::hintLinkRange()
{
    QFETCH(int, charIndex);
    QFETCH(bool, reported);

    TMyHintWnd hint;
    hint.SetText(QStringLiteral("0123456789<u='http://example.test/a?b=1'>link<u> after"));
    QCOMPARE(hint.Links().size(), 1);
    QCOMPARE(hint.Links().at(0).URL, QStringLiteral("http://example.test/a?b=1"));
    QCOMPARE(hint.Links().at(0).First, 10);
    // Last is one past the final letter: "link" fills 10 to 13. LinkIndexAt nevertheless includes
    // Last, so the blank at 14 still counts as the link and 15 does not.
    QCOMPARE(hint.Links().at(0).Last, 14);
    QCOMPARE(hint.LinkIndexAt(charIndex) == 0, reported);
}

void TestControls::hintLinkClick()
{
    Scene scene(400, 200);
    auto *hint = new TMyHintWnd(&scene.parent);
    hint->setGeometry(0, 0, 400, 100);
    hint->SetBorderWidth(10);
    hint->SetLinkColor(Qt::blue);
    // Shown as ten digits, "link" at 10 to 13, a blank and "after" from 15. Colour 255 is red,
    // which must come back once the link ends.
    hint->SetText(QStringLiteral("<tc255>0123456789<u='http://example.test/'>link<u> after\r\nmore"));
    scene.parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&scene.parent));

    // Link text is underlined in the link colour; after it the saved colour returns.
    QCOMPARE(FormatAt(*hint, 11).foreground().color(), QColor(Qt::blue));
    QVERIFY(FormatAt(*hint, 11).fontUnderline());
    QCOMPARE(FormatAt(*hint, 15).foreground().color(), QColor(Qt::red));
    QVERIFY(!FormatAt(*hint, 15).fontUnderline());

    QTextCursor cursor(hint->RichEdit()->document());
    cursor.setPosition(11);
    const QRect caret = hint->RichEdit()->cursorRect(cursor);
    // The caret at position 11 stands left of character 11, so 2 pixels to the right of it lie on
    // that character. The point is mapped from the viewport to the hint because the mouse events
    // below are sent to the hint itself.
    const QPoint onLink = hint->RichEdit()->viewport()->mapTo(hint, caret.center() + QPoint(2, 0));
    QCOMPARE(hint->CharIndexAt(onLink), 11);

    QSignalSpy urls(hint, &TMyHintWnd::urlClicked);
    QSignalSpy clicks(hint, &TMyPanel::clicked);
    // A click on a link emits both urlClicked and the panel's clicked, so a listener to clicked
    // hears link clicks too. Plain text emits clicked alone.
    QTest::mouseClick(hint, Qt::LeftButton, {}, onLink);
    QCOMPARE(urls.count(), 1);
    QCOMPARE(urls.at(0).at(0).toString(), QStringLiteral("http://example.test/"));
    QCOMPARE(clicks.count(), 1);

    cursor.setPosition(2);
    const QPoint onText =
        hint->RichEdit()->viewport()->mapTo(hint, hint->RichEdit()->cursorRect(cursor).center() + QPoint(2, 0));
    QTest::mouseClick(hint, Qt::LeftButton, {}, onText);
    QCOMPARE(urls.count(), 1);
    QCOMPARE(clicks.count(), 2);
    // The point lies in the 10 pixel border of the 400 by 100 hint, where there is no character to
    // report.
    QCOMPARE(hint->CharIndexAt(QPoint(395, 95)), -1);

    QTest::mouseMove(hint, onLink);
    QTRY_COMPARE(hint->cursor().shape(), Qt::PointingHandCursor);
    QTest::mouseMove(hint, onText);
    QTRY_COMPARE(hint->cursor().shape(), Qt::ArrowCursor);
}

void TestControls::hintParagraphs()
{
    TMyHintWnd hint;
    hint.SetText(QStringLiteral("<ac>centred\r\nstill<al>\r\nleft<ar>right\r\n<mb1>dot\r\ndot\r\n<mb0>plain"));
    const QTextDocument *doc = hint.RichEdit()->document();
    // A paragraph takes the alignment in force at its end: "still" begins centred but is
    // left-aligned by the tag before its break, and "leftright" ends up right-aligned. Bullets
    // carry over the break until <mb0> ends them.
    QCOMPARE(doc->findBlockByNumber(0).blockFormat().alignment(), Qt::AlignHCenter);
    QCOMPARE(doc->findBlockByNumber(1).blockFormat().alignment(), Qt::AlignLeft);
    QCOMPARE(doc->findBlockByNumber(2).blockFormat().alignment(), Qt::AlignRight);
    QVERIFY(doc->findBlockByNumber(3).textList());
    QVERIFY(doc->findBlockByNumber(4).textList());
    QVERIFY(!doc->findBlockByNumber(5).textList());

    // First-line and left indents in points: the first line at 20, the others at 10.
    hint.SetText(QStringLiteral("<mf20><ml10>indented<mr5><mx3><mf>x"));
    const QTextBlockFormat block = doc->findBlockByNumber(0).blockFormat();
    // Converts points to pixels: at 96 dots per inch a point is 96 / 72 = 1.33 pixels. The text
    // indent counts from the left margin, so a first line at 20 with a margin of 10 gives an
    // indent of 10.
    const qreal perPoint = hint.RichEdit()->logicalDpiX() / 72.0;
    QCOMPARE(block.leftMargin(), 10 * perPoint);
    QCOMPARE(block.textIndent(), 10 * perPoint);
    QCOMPARE(block.rightMargin(), 5 * perPoint);
}

void TestControls::hintResources()
{
    TMyHintWnd hint;
    QVERIFY(hint.LoadTextFromRes(QStringLiteral("HINT_P34")));
    // Text() returns the markup with its tags, while ShownText returns what the reader sees.
    QCOMPARE(hint.Text(), QStringLiteral("Add title, description, tags and press <tb1>Upload photos<tb0> when ready."));
    QVERIFY(hint.LoadTextFromRes(QStringLiteral("HINT_P11")));
    QVERIFY(hint.Text().startsWith(QStringLiteral("To start working with the application add one")));
    QVERIFY(hint.Text().endsWith(QStringLiteral("corner of the application.\r\n")));
    QCOMPARE(hint.Text().count(QStringLiteral("\r\n")), 3);
    // Equal counts of CR LF and LF prove that no line feed stands alone, so the line ends were not
    // converted on loading.
    QCOMPARE(hint.Text().count(QLatin1Char('\n')), 3);

    hint.SetResIdList({QStringLiteral("HINT_P11"), QStringLiteral("HINT_P12"), QStringLiteral("HINT_P21"),
                       QStringLiteral("HINT_P31"), QStringLiteral("HINT_P32"), QStringLiteral("HINT_P33"),
                       QStringLiteral("HINT_P34")});
    // Unlike a label's SetCaptions, setting the list selects nothing; text is loaded when an index
    // is set.
    QCOMPARE(hint.ResIdIndex(), -1);
    for (int i = 0; i < hint.ResIdList().size(); ++i) {
        // Emptied before each step, so that text left over from the previous resource cannot hide
        // one that failed to load.
        hint.SetText(QString());
        hint.SetResIdIndex(i);
        QCOMPARE(hint.ResIdIndex(), i);
        QVERIFY2(!hint.Text().isEmpty(), qPrintable(hint.ResIdList().at(i)));
    }
    QVERIFY(ShownText(hint).startsWith(QStringLiteral("Add title, description, tags and press Upload photos")));
}

void TestControls::hintMissingResource()
{
    TMyHintWnd hint;
    hint.SetText(QStringLiteral("kept"));
    // The direct call reports failure through its return value and leaves the text alone; the
    // message box belongs to SetResIdIndex.
    QVERIFY(!hint.LoadTextFromRes(QStringLiteral("HINT_P99")));
    QCOMPARE(hint.Text(), QStringLiteral("kept"));

    hint.SetResIdList({QStringLiteral("HINT_P99")});
    QString message;
    // Queued before SetResIdIndex because that call blocks in the message box. The box's own event
    // loop runs the lambda, which keeps the text and closes the box so that the call can return.
    QTimer::singleShot(0, this, [&message] {
        if (QMessageBox *box = ActiveMessageBox()) {
            message = box->text();
            box->accept();
        }
    });
    hint.SetResIdIndex(0);
    QCOMPARE(message, QStringLiteral("HINT_P99 not found"));
    // The index moves to the missing entry even though loading failed, while both the markup and
    // the shown text stay as they were.
    QCOMPARE(hint.ResIdIndex(), 0);
    QCOMPARE(hint.Text(), QStringLiteral("kept"));
    QCOMPARE(ShownText(hint), QStringLiteral("kept"));
}

void TestControls::hintIndexPastEnd()
{
    TMyHintWnd hint;
    hint.SetResIdList({QStringLiteral("HINT_P34"), QString()});
    hint.SetResIdIndex(0);
    const QString shown = hint.Text();
    // An empty identifier is a valid entry without text: the index becomes 1, the old text stays,
    // and no message box is expected, since nothing here would close one. Index 2 is past the end
    // and becomes -1, again with the text kept.
    hint.SetResIdIndex(1);
    QCOMPARE(hint.ResIdIndex(), 1);
    QCOMPARE(hint.Text(), shown);
    hint.SetResIdIndex(2);
    QCOMPARE(hint.ResIdIndex(), -1);
    QCOMPARE(hint.Text(), shown);
}

void TestControls::hintAutoSizeGrows()
{
    Scene scene(400, 600);
    auto *hint = new TMyHintWnd(&scene.parent);
    hint->setGeometry(0, 0, 300, 20);
    hint->SetBorderWidth(10);
    hint->SetAutoSize(true);
    hint->SetText(QStringLiteral("one line"));
    scene.parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&scene.parent));
    const int oneLine = hint->height();
    // The document's height is fractional and is rounded up, so that the last line is not cut. The
    // hint adds its 10 pixel border above and below, which makes 20.
    const int textHeight = int(std::ceil(hint->RichEdit()->document()->size().height()));
    QCOMPARE(oneLine, textHeight + 20);
    QCOMPARE(hint->RichEdit()->geometry(), QRect(10, 10, 280, textHeight));

    QVERIFY(hint->LoadTextFromRes(QStringLiteral("HINT_P12")));
    const int long300 = hint->height();
    QVERIFY(long300 > 4 * oneLine);
    // At 200 pixels the text wraps into more lines, so the hint must grow even though the call
    // passes its old height.
    hint->resize(200, hint->height());
    QVERIFY(hint->height() > long300);

    // With automatic sizing off the given height holds, and the text area is what the border
    // leaves: 200 - 20 = 180 by 50 - 20 = 30.
    hint->SetAutoSize(false);
    hint->resize(200, 50);
    QCOMPARE(hint->height(), 50);
    QCOMPARE(hint->RichEdit()->geometry(), QRect(10, 10, 180, 30));
}

// ---- TAlignSelector ----

void TestControls::alignClick_data()
{
    QTest::addColumn<int>("cell");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("hAlign");
    QTest::addColumn<int>("vAlign");

    // Cells count from 0 row by row, and the alignment value is the cell plus 1. Column and row
    // are the remainder and quotient by 3: cell 7 has value 8, column 1 and row 2.
    QTest::newRow("top left") << 0 << 1 << 0 << 0 << int(Qt::AlignLeft) << int(Qt::AlignTop);
    QTest::newRow("top right") << 2 << 3 << 2 << 0 << int(Qt::AlignRight) << int(Qt::AlignTop);
    QTest::newRow("centre") << 4 << 5 << 1 << 1 << int(Qt::AlignHCenter) << int(Qt::AlignVCenter);
    QTest::newRow("middle left") << 3 << 4 << 0 << 1 << int(Qt::AlignLeft) << int(Qt::AlignVCenter);
    QTest::newRow("bottom centre") << 7 << 8 << 1 << 2 << int(Qt::AlignHCenter) << int(Qt::AlignBottom);
    QTest::newRow("bottom right") << 8 << 9 << 2 << 2 << int(Qt::AlignRight) << int(Qt::AlignBottom);
}

void TestControls::alignClick()
{
    QFETCH(int, cell);
    QFETCH(int, value);
    QFETCH(int, column);
    QFETCH(int, row);
    QFETCH(int, hAlign);
    QFETCH(int, vAlign);

    TAlignSelector selector;
    QCOMPARE(selector.size(), QSize(64, 64));
    QSignalSpy selected(&selector, &TAlignSelector::selected);
    TMyLabel *target = selector.Cell(cell);
    // Cells of 16 pixels stand 20 apart after a gap of 4, so cell 7 is at (24, 44). Three cells
    // and four gaps make the 64 pixels checked above.
    QCOMPARE(target->geometry(), QRect(4 + 20 * (cell % 3), 4 + 20 * (cell / 3), 16, 16));
    QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(8, 8));
    QCOMPARE(selected.count(), 1);
    QCOMPARE(int(selector.SelectedAlign()), value);
    QCOMPARE(selector.HAlignIdx(), column);
    QCOMPARE(selector.VAlignIdx(), row);
    QCOMPARE(int(selector.HAlign()), hAlign);
    QCOMPARE(int(selector.VAlign()), vAlign);
    // Goes through the whole grid, so that a cell that wrongly kept or gained the active colours
    // is found as well as the clicked one.
    for (int i = 0; i < 9; ++i) {
        const bool active = i == cell;
        QCOMPARE(selector.Cell(i)->Color(), active ? selector.CellActiveBackColor() : selector.CellBackGround());
        QCOMPARE(selector.Cell(i)->BorderColor(),
                 active ? selector.CellActiveBorderColor() : selector.CellBorderColor());
        QCOMPARE(selector.Cell(i)->FontColor(), active ? selector.CellActivePointColor() : selector.CellPointColor());
    }
}

void TestControls::alignFromCodeIsSilent()
{
    TAlignSelector selector;
    QCOMPARE(selector.SelectedAlign(), waNS);
    QCOMPARE(selector.CellActiveBorderColor(), QColor(Qt::blue));
    QCOMPARE(selector.CellActivePointColor(), QColor(Qt::red));
    QSignalSpy selected(&selector, &TAlignSelector::selected);
    // waMR marks cell 5, and going back to waNS must restore the passive colours. Neither change
    // from code may emit selected, which is kept for the user's choice.
    selector.SetSelectedAlign(waMR);
    QCOMPARE(selector.Cell(5)->BorderColor(), QColor(Qt::blue));
    selector.SetSelectedAlign(waNS);
    QCOMPARE(selected.count(), 0);
    for (int i = 0; i < 9; ++i) {
        QCOMPARE(selector.Cell(i)->Color(), TColorToQColor(clSilver));
        QCOMPARE(selector.Cell(i)->BorderColor(), QColor(Qt::black));
    }
    // Without a choice the column is -1 but the row is 0, as -1 % 3 and -1 / 3 give in C++. Row 0
    // alone therefore does not mean that a top cell is chosen; the column has to be checked.
    QCOMPARE(selector.HAlignIdx(), -1);
    QCOMPARE(selector.VAlignIdx(), 0);
}

void TestControls::alignKeys_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("result");

    // Without a choice the keys count from the middle, value 5, so Right gives 6. Left and Right
    // move by 1, Up and Down by 3, and at the edge Right stays at 3 instead of wrapping to 4 in
    // the next row.
    QTest::newRow("none, Right starts from the middle") << int(waNS) << int(Qt::Key_Right) << 6;
    QTest::newRow("top left, Right") << 1 << int(Qt::Key_Right) << 2;
    QTest::newRow("top left, Down") << 1 << int(Qt::Key_Down) << 4;
    QTest::newRow("top right, Right stays at the edge") << 3 << int(Qt::Key_Right) << 3;
    QTest::newRow("bottom centre, Up") << 8 << int(Qt::Key_Up) << 5;
    QTest::newRow("bottom right, Left") << 9 << int(Qt::Key_Left) << 8;
    QTest::newRow("middle, Home") << 5 << int(Qt::Key_Home) << 1;
    QTest::newRow("middle, End") << 5 << int(Qt::Key_End) << 9;
}

// One stop for Tab; the arrows move the choice as a click on a cell does.
void TestControls::alignKeys()
{
    QFETCH(int, start);
    QFETCH(int, key);
    QFETCH(int, result);

    TAlignSelector selector;
    QCOMPARE(selector.focusPolicy(), Qt::StrongFocus);
    for (int i = 0; i < 9; ++i)
        QCOMPARE(selector.Cell(i)->focusPolicy(), Qt::NoFocus);
    selector.SetSelectedAlign(TWTMAlign(start));
    QSignalSpy selected(&selector, &TAlignSelector::selected);
    QTest::keyClick(&selector, Qt::Key(key));
    QCOMPARE(int(selector.SelectedAlign()), result);
    // Holds for the edge row too: a key that cannot move the choice still emits selected once.
    QCOMPARE(selected.count(), 1);
    // Exactly one cell is checked, the one whose index plus 1 equals the value, so the previous
    // cell must have been unchecked.
    for (int i = 0; i < 9; ++i)
        QCOMPARE(selector.Cell(i)->Checked(), i + 1 == result);
}

// Registers the class as "tst_controls", the name to pass as the first argument. The controls are
// widgets and need a QApplication; the moc output follows because the class with Q_OBJECT is
// defined in this source file.
OMBRELLE_TEST_MAIN(TestControls, QApplication)
#include "tst_controls.moc"
