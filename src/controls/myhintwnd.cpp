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
    static const bool done = [] {
        Q_INIT_RESOURCE(controls);
        return true;
    }();
    Q_UNUSED(done);
}

namespace {

// Indent of a bulleted paragraph, in pixels.
const int BulletIndent = 14;

// A decimal number, -1 when empty or not a number.
int TagValue(const QString &chunk, int tagEnd)
{
    bool ok = false;
    const int value = chunk.mid(3, tagEnd - 3).toInt(&ok);
    return ok ? value : -1;
}

} // namespace

TMyHintWnd::TMyHintWnd(QWidget *parent)
    : TMyPanel(parent)
    , m_RichEdit(new QTextEdit(this))
{
    InitControlsResources();
    QFont tahoma;
    tahoma.setFamily(QStringLiteral("Tahoma"));
    setFont(tahoma);

    // The display only shows text: clicks go to the box, which finds the link.
    m_RichEdit->setReadOnly(true);
    m_RichEdit->setFrameShape(QFrame::NoFrame);
    m_RichEdit->setFocusPolicy(Qt::NoFocus);
    m_RichEdit->setTextInteractionFlags(Qt::NoTextInteraction);
    m_RichEdit->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_RichEdit->setContextMenuPolicy(Qt::NoContextMenu);
    m_RichEdit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_RichEdit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_RichEdit->setLineWrapMode(QTextEdit::FixedPixelWidth);
    // Transparent, so the box's own colour is the display's background.
    m_RichEdit->setAutoFillBackground(false);
    m_RichEdit->viewport()->setAutoFillBackground(false);
    m_RichEdit->document()->setDocumentMargin(0);
    m_RichEdit->document()->setIndentWidth(BulletIndent);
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
    m_ResIdList = names;
    m_ResIdIndex = -1;
}

void TMyHintWnd::SetResIdIndex(int index)
{
    if (index < 0 || index >= m_ResIdList.size()) {
        m_ResIdIndex = -1;
        return;
    }
    m_ResIdIndex = index;
    const QString name = m_ResIdList.at(index);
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
    if (resource.error() != QFileDevice::NoError)
        return false;
    SetText(QString::fromUtf8(bytes));
    return true;
}

void TMyHintWnd::SetText(const QString &text)
{
    m_Text = text;
    UpdateRE();
}

void TMyHintWnd::SetLinkColor(const QColor &color)
{
    m_LinkColor = color;
    UpdateRE();
}

void TMyHintWnd::SetAutoSize(bool autoSize)
{
    m_AutoSize = autoSize;
    if (!autoSize) {
        setMinimumHeight(0);
        setMaximumHeight(QWIDGETSIZE_MAX);
    }
    PlaceRichEdit();
    REResizeRequest();
}

QTextCharFormat TMyHintWnd::DefaultFormat() const
{
    QTextCharFormat format;
    format.setFont(font());
    format.setForeground(palette().color(QPalette::WindowText));
    return format;
}

void TMyHintWnd::UpdateRE()
{
    m_Busy = true;
    PlaceRichEdit();
    m_RichEdit->clear();
    m_Links.clear();
    m_Format = DefaultFormat();
    m_HasSavedLinkFormat = false;
    m_Cursor = QTextCursor(m_RichEdit->document());
    m_Cursor.setBlockFormat(QTextBlockFormat());

    // Every "<" starts a new chunk; a chunk that starts with "<" carries a tag
    // up to its last ">", followed by text.
    int start = 0;
    while (start < m_Text.size()) {
        int next = m_Text.indexOf(QLatin1Char('<'), start + 1);
        if (next < 0)
            next = m_Text.size();
        const QString chunk = m_Text.mid(start, next - start);
        start = next;
        int tagEnd = -1;
        if (chunk.startsWith(QLatin1Char('<'))) {
            tagEnd = chunk.lastIndexOf(QLatin1Char('>'));
            // A "<" without a ">" is plain text.
            if (tagEnd >= 0)
                ApplyTag(chunk, tagEnd);
        }
        InsertText(chunk.mid(tagEnd + 1));
    }
    m_Cursor = QTextCursor();
    m_Busy = false;
    REResizeRequest();
}

void TMyHintWnd::ApplyTag(const QString &chunk, int tagEnd)
{
    const QChar tag = chunk.size() > 1 ? chunk.at(1) : QChar();
    const QChar which = chunk.size() > 2 ? chunk.at(2) : QChar();
    const int value = TagValue(chunk, tagEnd);
    if (tag == QLatin1Char('t')) {
        switch (which.unicode()) {
        case 'b':
            m_Format.setFontWeight(value == 1 ? QFont::Bold : QFont::Normal);
            break;
        case 'i':
            m_Format.setFontItalic(value == 1);
            break;
        case 'u':
            m_Format.setFontUnderline(value == 1);
            break;
        case 'c':
            if (value != -1)
                m_Format.setForeground(TColorToQColor(TColor(value)));
            break;
        case 'd':
            m_Format = DefaultFormat();
            break;
        case 's':
            m_Format.setFontPointSize(value > 0 ? value : font().pointSizeF());
            break;
        default:
            break;
        }
    } else if (tag == QLatin1Char('a')) {
        QTextBlockFormat block;
        block.setAlignment(which == QLatin1Char('c')   ? Qt::AlignHCenter
                           : which == QLatin1Char('r') ? Qt::AlignRight
                                                       : Qt::AlignLeft);
        m_Cursor.mergeBlockFormat(block);
    } else if (tag == QLatin1Char('m')) {
        if (value != -1)
            ApplyParagraphMeasure(which, value);
    } else if (tag == QLatin1Char('u')) {
        const QString text = chunk.mid(tagEnd + 1);
        if (chunk.contains(QLatin1Char('\''))) {
            const int open = chunk.indexOf(QStringLiteral("='"));
            const int urlStart = open >= 0 ? open + 2 : chunk.indexOf(QLatin1Char('\'')) + 1;
            const int urlEnd = chunk.lastIndexOf(QLatin1Char('\''));
            m_SavedLinkFormat = m_Format;
            m_HasSavedLinkFormat = true;
            m_Format.setFontUnderline(true);
            m_Format.setForeground(m_LinkColor);
            THintLink link;
            link.URL = chunk.mid(urlStart, qMax(0, urlEnd - urlStart));
            link.First = m_Cursor.position();
            QString shown = text;
            shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
            link.Last = link.First + int(shown.size());
            m_Links.append(link);
        } else if (m_HasSavedLinkFormat) {
            m_Format.setForeground(m_SavedLinkFormat.foreground());
            m_Format.setFontWeight(m_SavedLinkFormat.fontWeight());
            m_Format.setFontItalic(m_SavedLinkFormat.fontItalic());
            m_Format.setFontUnderline(m_SavedLinkFormat.fontUnderline());
            m_Format.setFontStrikeOut(m_SavedLinkFormat.fontStrikeOut());
        }
    }
}

void TMyHintWnd::ApplyParagraphMeasure(QChar which, int value)
{
    // Measures are in points, as in the stored texts.
    const qreal perPoint = m_RichEdit->logicalDpiX() / 72.0;
    QTextBlockFormat block = m_Cursor.blockFormat();
    // The first line starts at FirstIndent; the following lines at
    // FirstIndent + LeftIndent.
    qreal first = (block.leftMargin() + block.textIndent()) / perPoint;
    qreal left = -block.textIndent() / perPoint;
    switch (which.unicode()) {
    case 'b':
        if (value != 0) {
            if (!m_Cursor.currentList())
                m_Cursor.createList(QTextListFormat::ListDisc);
        } else if (QTextList *list = m_Cursor.currentList()) {
            list->remove(m_Cursor.block());
            QTextBlockFormat plain = m_Cursor.blockFormat();
            plain.setIndent(0);
            m_Cursor.setBlockFormat(plain);
        }
        return;
    case 'f':
        first = value;
        left = left - first;
        break;
    case 'l':
        left = value - first;
        break;
    case 'r':
        block.setRightMargin(value * perPoint);
        m_Cursor.setBlockFormat(block);
        return;
    default:
        return;
    }
    block.setLeftMargin((first + left) * perPoint);
    block.setTextIndent(-left * perPoint);
    m_Cursor.setBlockFormat(block);
}

void TMyHintWnd::InsertText(const QString &text)
{
    if (text.isEmpty())
        return;
    QString plain = text;
    plain.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    plain.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    const QStringList paragraphs = plain.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < paragraphs.size(); ++i) {
        if (i > 0)
            m_Cursor.insertBlock(m_Cursor.blockFormat(), m_Format);
        if (!paragraphs.at(i).isEmpty())
            m_Cursor.insertText(paragraphs.at(i), m_Format);
    }
}

void TMyHintWnd::PlaceRichEdit()
{
    const QRect client = contentsRect();
    m_RichEdit->setLineWrapColumnOrWidth(qMax(1, client.width()));
    if (m_AutoSize)
        m_RichEdit->setGeometry(client.x(), client.y(), client.width(), m_RichEdit->height());
    else
        m_RichEdit->setGeometry(client);
}

void TMyHintWnd::REResizeRequest()
{
    if (!m_AutoSize || m_Busy)
        return;
    const QRect client = contentsRect();
    m_RichEdit->document()->setTextWidth(qMax(1, client.width()));
    const int textHeight = int(std::ceil(m_RichEdit->document()->size().height()));
    m_RichEdit->setGeometry(client.x(), client.y(), client.width(), textHeight);
    const int boxHeight = textHeight + height() - client.height();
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
    if (m_Busy)
        return;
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
    for (qsizetype i = 0; i < m_Links.size(); ++i) {
        if (charIndex >= m_Links.at(i).First && charIndex <= m_Links.at(i).Last)
            return int(i);
    }
    return -1;
}

int TMyHintWnd::CharIndexAt(const QPoint &pos) const
{
    const QPoint point = m_RichEdit->viewport()->mapFrom(this, pos);
    const int cursorPos = m_RichEdit->document()->documentLayout()->hitTest(point, Qt::ExactHit);
    if (cursorPos < 0)
        return -1;
    // The hit test gives the nearest gap between characters; the character
    // under the point is the one before the gap when the point lies left of it.
    QTextCursor cursor(m_RichEdit->document());
    cursor.setPosition(cursorPos);
    return point.x() < m_RichEdit->cursorRect(cursor).x() ? cursorPos - 1 : cursorPos;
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
    if (link >= 0)
        emit urlClicked(m_Links.at(link).URL);
    TMyPanel::Click(pos);
}
