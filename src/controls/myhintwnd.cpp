/*
 * Shows text with simple tags in a read-only QTextEdit and reports clicks on its links. New text
 * goes through UpdateRE, which cuts it at each "<", lets ApplyTag change the running format or the
 * paragraph, and has InsertText add the rest at FCursor. FFormat, FCursor and FLinks carry the
 * state between these steps and are reset for each run. The box handles the mouse itself, mapping
 * a point to a character and then to a link range. With auto-size on, REResizeRequest fits the box
 * to the laid-out text, and FBusy holds it back during a rebuild.
 */
#include "myhintwnd.h"

#include <QAbstractTextDocumentLayout>
#include <QFile>
#include <QGuiApplication>
#include <QMessageBox>
#include <QMouseEvent>
#include <QTextBlock>
#include <QTextEdit>
#include <QTextList>
#include <cmath>

#include "controls/tcolor.h"

// The controls live in a static library, so their resources must be pulled in
// explicitly; this sits outside any namespace as Q_INIT_RESOURCE requires.
static void InitControlsResources()
{
    // A static local is initialised once, so later calls cost nothing.
    static const bool done = [] {
        Q_INIT_RESOURCE(controls);
        return true;
    }();
    Q_UNUSED(done);
}

namespace {

// Indent of a bulleted paragraph, in pixels.
constexpr int BulletIndent = 14;

// A decimal number, -1 when empty or not a number.
int TagValue(const QString &chunk, int tagEnd)
{
    bool ok = false;
    // The number follows "<" and two letters: in "<tb1>" tagEnd is 4, so one character is read
    // from index 3. "<tb>" leaves nothing to read and gives -1.
    const int value = chunk.mid(3, tagEnd - 3).toInt(&ok);
    return ok ? value : -1;
}

} // namespace

TMyHintWnd::TMyHintWnd(QWidget *parent)
    : TMyPanel(parent)
    , FRichEdit(new QTextEdit(this))
{
    InitControlsResources();
    QFont tahoma;
    tahoma.setFamily(QStringLiteral("Tahoma"));
    // This can already reach changeEvent and UpdateRE, which use FRichEdit, so the display has to
    // exist before this line.
    setFont(tahoma);

    // The display only shows text: clicks go to the box, which finds the link.
    FRichEdit->setReadOnly(true);
    FRichEdit->setFrameShape(QFrame::NoFrame);
    FRichEdit->setFocusPolicy(Qt::NoFocus);
    FRichEdit->setTextInteractionFlags(Qt::NoTextInteraction);
    FRichEdit->setAttribute(Qt::WA_TransparentForMouseEvents);
    FRichEdit->setContextMenuPolicy(Qt::NoContextMenu);
    FRichEdit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    FRichEdit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    FRichEdit->setLineWrapMode(QTextEdit::FixedPixelWidth);
    // Transparent, so the box's own colour is the display's background.
    FRichEdit->setAutoFillBackground(false);
    FRichEdit->viewport()->setAutoFillBackground(false);
    // Without a margin the document's height is the text's height, as REResizeRequest assumes.
    FRichEdit->document()->setDocumentMargin(0);
    FRichEdit->document()->setIndentWidth(BulletIndent);
    // Without tracking, moves arrive only while a button is held, and the pointer would not change
    // over links.
    setMouseTracking(true);
    PlaceRichEdit();
}

TMyHintWnd::~TMyHintWnd() = default;

QString TMyHintWnd::NotFoundMessage(const QString &name)
{
    return name + QStringLiteral(" not found");
}

void TMyHintWnd::SetResIdList(const QStringList &names)
{
    FResIdList = names;
    FResIdIndex = -1;
}

void TMyHintWnd::SetResIdIndex(int index)
{
    // An index outside the list clears the selection but leaves the shown text in place.
    if (index < 0 || index >= FResIdList.size()) {
        FResIdIndex = -1;
        return;
    }
    FResIdIndex = index;
    const QString name = FResIdList.at(index);
    // An empty name is a valid entry: it loads nothing and raises no message.
    if (name.isEmpty() || LoadTextFromRes(name))
        return;
    QMessageBox box(QMessageBox::NoIcon, QGuiApplication::applicationDisplayName(), NotFoundMessage(name),
                    QMessageBox::Ok, this);
    box.exec();
}

bool TMyHintWnd::LoadTextFromRes(const QString &name)
{
    InitControlsResources();
    if (name.isEmpty())
        return false;
    QFile resource(QStringLiteral(":/") + name);
    if (!resource.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = resource.readAll();
    // readAll returns what it got even when reading fails, so the error is checked before the
    // current text is replaced.
    if (resource.error() != QFileDevice::NoError)
        return false;
    SetText(QString::fromUtf8(bytes));
    return true;
}

void TMyHintWnd::SetText(const QString &text)
{
    FText = text;
    UpdateRE();
}

void TMyHintWnd::SetLinkColor(const QColor &color)
{
    FLinkColor = color;
    UpdateRE();
}

void TMyHintWnd::SetAutoSize(bool autoSize)
{
    FAutoSize = autoSize;
    // Undoes setFixedHeight, which sets both limits; otherwise the box would stay at its last
    // fitted height.
    if (!autoSize) {
        setMinimumHeight(0);
        setMaximumHeight(QWIDGETSIZE_MAX);
    }
    PlaceRichEdit();
    REResizeRequest();
}

// The starting format of each rebuild, and what a "td" tag returns to.
QTextCharFormat TMyHintWnd::DefaultFormat() const
{
    QTextCharFormat format;
    format.setFont(font());
    // The active colour: a text laid out while its page is disabled (pages
    // are, while another one is shown) must not keep the disabled grey.
    format.setForeground(palette().color(QPalette::Active, QPalette::WindowText));
    return format;
}

void TMyHintWnd::UpdateRE()
{
    // Keeps changeEvent and REResizeRequest from acting on a half-built document.
    FBusy = true;
    PlaceRichEdit();
    FRichEdit->clear();
    FLinks.clear();
    FFormat = DefaultFormat();
    FHasSavedLinkFormat = false;
    FCursor = QTextCursor(FRichEdit->document());
    FCursor.setBlockFormat(QTextBlockFormat());

    // Every "<" starts a new chunk; a chunk that starts with "<" carries a tag
    // up to its last ">", followed by text.
    int start = 0;
    while (start < FText.size()) {
        // Searching from start + 1 skips the "<" that opens the current chunk, so each pass moves
        // on. "A<tb1>B" gives the chunks "A" and "<tb1>B".
        int next = FText.indexOf(QLatin1Char('<'), start + 1);
        if (next < 0)
            next = FText.size();
        const QString chunk = FText.mid(start, next - start);
        start = next;
        int tagEnd = -1;
        if (chunk.startsWith(QLatin1Char('<'))) {
            tagEnd = chunk.lastIndexOf(QLatin1Char('>'));
            // A "<" without a ">" is plain text.
            if (tagEnd >= 0)
                ApplyTag(chunk, tagEnd);
        }
        // With tagEnd at -1 this is the whole chunk, otherwise the text behind the tag.
        InsertText(chunk.mid(tagEnd + 1));
    }
    FCursor = QTextCursor();
    // Cleared before the call below, which would return at once while it is set.
    FBusy = false;
    REResizeRequest();
}

// The first letter picks the group: t for characters, a for alignment, m for paragraph measures, u
// for links. Character changes affect only text inserted later, while alignment and measures
// change the paragraph the cursor is in. An unknown letter changes nothing, and its tag is still
// left out of the text.
void TMyHintWnd::ApplyTag(const QString &chunk, int tagEnd)
{
    const QChar tag = chunk.size() > 1 ? chunk.at(1) : QChar();
    const QChar which = chunk.size() > 2 ? chunk.at(2) : QChar();
    const int value = TagValue(chunk, tagEnd);
    if (tag == QLatin1Char('t')) {
        switch (which.unicode()) {
        case 'b':
            // Only 1 switches the style on; any other number, or none, switches it off.
            FFormat.setFontWeight(value == 1 ? QFont::Bold : QFont::Normal);
            break;
        case 'i':
            FFormat.setFontItalic(value == 1);
            break;
        case 'u':
            FFormat.setFontUnderline(value == 1);
            break;
        case 'c':
            if (value != -1)
                FFormat.setForeground(TColorToQColor(TColor(value)));
            break;
        case 'd':
            FFormat = DefaultFormat();
            break;
        case 's':
            FFormat.setFontPointSize(value > 0 ? value : font().pointSizeF());
            break;
        default:
            break;
        }
    } else if (tag == QLatin1Char('a')) {
        QTextBlockFormat block;
        block.setAlignment(which == QLatin1Char('c')   ? Qt::AlignHCenter
                           : which == QLatin1Char('r') ? Qt::AlignRight
                                                       : Qt::AlignLeft);
        // Merging changes the alignment alone and keeps the paragraph's margins.
        FCursor.mergeBlockFormat(block);
    } else if (tag == QLatin1Char('m')) {
        if (value != -1)
            ApplyParagraphMeasure(which, value);
    } else if (tag == QLatin1Char('u')) {
        const QString text = chunk.mid(tagEnd + 1);
        if (chunk.contains(QLatin1Char('\''))) {
            const int open = chunk.indexOf(QStringLiteral("='"));
            // For "<u='page'>here" open is 2, so the address runs from 4 up to the quote at 8.
            // Without "='" it starts after the first quote.
            const int urlStart = open >= 0 ? open + 2 : chunk.indexOf(QLatin1Char('\'')) + 1;
            const int urlEnd = chunk.lastIndexOf(QLatin1Char('\''));
            // Saved before the link's underline and colour go in, so that the closing tag can
            // bring the earlier look back.
            FSavedLinkFormat = FFormat;
            FHasSavedLinkFormat = true;
            FFormat.setFontUnderline(true);
            FFormat.setForeground(FLinkColor);
            THintLink link;
            // A lone quote puts urlEnd before urlStart; mid() would take a length of -1 as "to the
            // end", so it is held at 0.
            link.URL = chunk.mid(urlStart, qMax(0, urlEnd - urlStart));
            link.First = FCursor.position();
            QString shown = text;
            // InsertText turns each "\r\n" into one paragraph break, which takes one position, so
            // it must count as one here too.
            shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
            link.Last = link.First + int(shown.size());
            FLinks.append(link);
        } else if (FHasSavedLinkFormat) {
            // Only these properties go back; a font size set inside the link stays in force.
            FFormat.setForeground(FSavedLinkFormat.foreground());
            FFormat.setFontWeight(FSavedLinkFormat.fontWeight());
            FFormat.setFontItalic(FSavedLinkFormat.fontItalic());
            FFormat.setFontUnderline(FSavedLinkFormat.fontUnderline());
            FFormat.setFontStrikeOut(FSavedLinkFormat.fontStrikeOut());
        }
    }
}

void TMyHintWnd::ApplyParagraphMeasure(QChar which, int value)
{
    // Measures are in points, as in the stored texts.
    const qreal perPoint = FRichEdit->logicalDpiX() / 72.0;
    // The measures live in the paragraph itself, so they are read back from it and a tag can build
    // on earlier ones.
    QTextBlockFormat block = FCursor.blockFormat();
    // The first line starts at FirstIndent; the following lines at
    // FirstIndent + LeftIndent.
    qreal first = (block.leftMargin() + block.textIndent()) / perPoint;
    qreal left = -block.textIndent() / perPoint;
    switch (which.unicode()) {
    case 'b':
        if (value != 0) {
            // A paragraph already in a list stays in it, so a repeated tag starts no second list.
            if (!FCursor.currentList())
                FCursor.createList(QTextListFormat::ListDisc);
        } else if (QTextList *list = FCursor.currentList()) {
            list->remove(FCursor.block());
            // Read again after the removal, so that it no longer names the list. Qt moves the
            // list's indent into the removed paragraph, hence the reset to 0.
            QTextBlockFormat plain = FCursor.blockFormat();
            plain.setIndent(0);
            FCursor.setBlockFormat(plain);
        }
        // The copy in block predates the list change; writing it back would undo that change.
        return;
    case 'f':
        first = value;
        left = left - first;
        break;
    case 'l':
        // The value is where the following lines start. With the first line at 10, a value of 20
        // gives left = 10, so the margin becomes 20 and the text indent -10.
        left = value - first;
        break;
    case 'r':
        block.setRightMargin(value * perPoint);
        FCursor.setBlockFormat(block);
        return;
    default:
        return;
    }
    // Qt starts the first line at margin plus text indent, which is first, and the other lines at
    // the margin.
    block.setLeftMargin((first + left) * perPoint);
    block.setTextIndent(-left * perPoint);
    FCursor.setBlockFormat(block);
}

void TMyHintWnd::InsertText(const QString &text)
{
    if (text.isEmpty())
        return;
    QString plain = text;
    // Pairs go first; otherwise each "\r\n" would make two breaks.
    plain.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    plain.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    const QStringList paragraphs = plain.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < paragraphs.size(); ++i) {
        // The new paragraph takes over the current one's format. "a\n\nb" gives three parts, the
        // middle one an empty paragraph.
        if (i > 0)
            FCursor.insertBlock(FCursor.blockFormat(), FFormat);
        if (!paragraphs.at(i).isEmpty())
            FCursor.insertText(paragraphs.at(i), FFormat);
    }
}

void TMyHintWnd::PlaceRichEdit()
{
    const QRect client = contentsRect();
    // The wrap width is kept at 1 or more, even when the box has no width yet.
    FRichEdit->setLineWrapColumnOrWidth(qMax(1, client.width()));
    // With auto-size the height is left as it is, for REResizeRequest to set.
    if (FAutoSize)
        FRichEdit->setGeometry(client.x(), client.y(), client.width(), FRichEdit->height());
    else
        FRichEdit->setGeometry(client);
}

void TMyHintWnd::REResizeRequest()
{
    if (!FAutoSize || FBusy)
        return;
    const QRect client = contentsRect();
    // The width must be set before the size is read, as the height depends on where the lines
    // wrap.
    FRichEdit->document()->setTextWidth(qMax(1, client.width()));
    const int textHeight = int(std::ceil(FRichEdit->document()->size().height()));
    FRichEdit->setGeometry(client.x(), client.y(), client.width(), textHeight);
    // Adds what the frame takes: for a text of 50 in a box of 100 with 90 inside, the box becomes
    // 60.
    const int boxHeight = textHeight + height() - client.height();
    // setFixedHeight can lead back here through resizeEvent; the test ends that round once the
    // height fits.
    if (minimumHeight() != boxHeight || maximumHeight() != boxHeight)
        setFixedHeight(boxHeight);
}

void TMyHintWnd::resizeEvent(QResizeEvent *event)
{
    TMyPanel::resizeEvent(event);
    PlaceRichEdit();
    REResizeRequest();
}

void TMyHintWnd::changeEvent(QEvent *event)
{
    TMyPanel::changeEvent(event);
    if (FBusy)
        return;
    // The text was built with the font and colour of that moment, so a change of either needs a
    // full rebuild; a new contents area needs only a new layout.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::PaletteChange) {
        UpdateRE();
    }
    else if (event->type() == QEvent::ContentsRectChange) {
        PlaceRichEdit();
        REResizeRequest();
    }
}

int TMyHintWnd::LinkIndexAt(int charIndex) const
{
    for (qsizetype i = 0; i < FLinks.size(); ++i) {
        // A position of -1, for a point off the text, matches no link. If two ranges meet, the
        // earlier link wins.
        if (charIndex >= FLinks.at(i).First && charIndex <= FLinks.at(i).Last)
            return int(i);
    }
    return -1;
}

int TMyHintWnd::CharIndexAt(const QPoint &pos) const
{
    const QPoint point = FRichEdit->viewport()->mapFrom(this, pos);
    const int cursorPos = FRichEdit->document()->documentLayout()->hitTest(point, Qt::ExactHit);
    if (cursorPos < 0)
        return -1;
    // The hit test gives the nearest gap between characters; the character
    // under the point is the one before the gap when the point lies left of it.
    QTextCursor cursor(FRichEdit->document());
    cursor.setPosition(cursorPos);
    // If the nearest gap is 7 and the point lies left of it, the character is 6.
    return point.x() < FRichEdit->cursorRect(cursor).x() ? cursorPos - 1 : cursorPos;
}

void TMyHintWnd::mouseMoveEvent(QMouseEvent *event)
{
    // Links show the hand pointer, as they do in a browser.
    const bool onLink = LinkIndexAt(CharIndexAt(event->position().toPoint())) >= 0;
    if (onLink)
        setCursor(Qt::PointingHandCursor);
    else
        unsetCursor();
    TMyPanel::mouseMoveEvent(event);
}

void TMyHintWnd::Click(const QPoint &pos)
{
    const int link = LinkIndexAt(CharIndexAt(pos));
    // The link is reported first; the base class then handles the click in either case.
    if (link >= 0)
        emit urlClicked(FLinks.at(link).URL);
    TMyPanel::Click(pos);
}
