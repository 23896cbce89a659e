/*
 * Shows a small popup with a grid of special characters and puts the clicked one into a line edit.
 * PickInto runs the whole exchange: it opens the popup modally, a cell click stores the character
 * and accepts the dialog, and only then does InsertAtCaret change the edit. Closing the popup any
 * other way leaves the text as it was.
 */
#include "speccharsdlg.h"

#include <QFrame>
#include <QHeaderView>
#include <QLineEdit>
#include <QPainter>
#include <QTableWidget>

#include "controls/mylabel.h"
#include "controls/tcolor.h"
#include "kit/appstyle.h"

namespace {

constexpr int Columns = 5;
constexpr int CellSize = 32;
constexpr int FrameLeft = 5;
constexpr int FrameTop = 24;
// Fixed, not derived from Columns: five columns need a 168 pixel frame starting at 5, so a sixth
// column would not fit unless this grows too.
constexpr int PopupWidth = 176;
constexpr TColor TitleBlue = 0xDC6300;

} // namespace

// Inserts after a selection instead of replacing it: with "bc" selected in "abcd", p is 3, the
// text becomes "abc" + text + "d", and the caret lands behind the insertion.
void InsertAtCaret(QLineEdit *edit, const QString &text)
{
    const int p = edit->hasSelectedText() ? edit->selectionEnd() : edit->cursorPosition();
    QString changed = edit->text();
    changed.insert(p, text);
    edit->setText(changed);
    // setText clears the modified flag and moves the caret to the end, so both are set after it.
    edit->setModified(true);
    edit->setCursorPosition(p + int(text.size()));
    // setText emits only textChanged; handlers of typed input listen to textEdited, so it is sent
    // by hand.
    emit edit->textEdited(edit->text());
}

TSCForm::TSCForm(QWidget *parent)
    : QDialog(parent, Qt::Popup | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("SCForm"));
    SetWhiteBackground(this);

    label_Title = new TMyLabel(this);
    label_Title->setObjectName(QStringLiteral("label_Title"));
    label_Title->SetCaption(QStringLiteral("Add special character"));
    label_Title->SetColor(TColorToQColor(TitleBlue));
    label_Title->SetFontColor(Qt::white);
    label_Title->setFont(AppFont(8, true));
    label_Title->SetBorderStyle(Qt::NoPen);
    label_Title->SetTextMargin(5);
    label_Title->setGeometry(1, 1, PopupWidth - 2, 21);

    bt_Close = new TMyLabel(label_Title);
    bt_Close->setObjectName(QStringLiteral("bt_Close"));
    bt_Close->SetCaption(QStringLiteral("\u00D7"));
    bt_Close->SetAlignment(Qt::AlignHCenter);
    bt_Close->SetColor(TColorToQColor(TitleBlue));
    bt_Close->SetFontColor(Qt::white);
    bt_Close->setFont(AppFont(10, true));
    bt_Close->SetBorderStyle(Qt::NoPen);
    bt_Close->SetTextMargin(0);
    bt_Close->setCursor(Qt::PointingHandCursor);
    // Relative to the title, whose geometry must already be set: 174 - 19 puts the button at 155.
    bt_Close->setGeometry(label_Title->width() - 19, 2, 17, 17);
    connect(bt_Close, &TMyLabel::clicked, this, &QDialog::reject);

    const QStringList &chars = Characters();
    // Rounds up, so 15 characters give 3 rows and a 16th would open a fourth.
    const int rows = int((chars.size() + Columns - 1) / Columns);
    auto *frame = new QFrame(this);
    frame->setStyleSheet(QStringLiteral("QFrame { border: 1px solid silver; }"));
    // Each cell takes 33 pixels with its grid line, plus one closing pixel: 166 wide for five
    // columns. The frame adds 2 for its border.
    const int gridWidth = (CellSize + 1) * Columns + 1;
    const int gridHeight = (CellSize + 1) * rows + 1;
    frame->setGeometry(FrameLeft, FrameTop, gridWidth + 2, gridHeight + 2);

    SG = new QTableWidget(rows, Columns, frame);
    SG->setObjectName(QStringLiteral("SG"));
    SG->setStyleSheet(QStringLiteral("QTableWidget { border: none; gridline-color: silver; }"));
    SG->horizontalHeader()->hide();
    SG->verticalHeader()->hide();
    SG->horizontalHeader()->setMinimumSectionSize(1);
    SG->verticalHeader()->setMinimumSectionSize(1);
    SG->horizontalHeader()->setDefaultSectionSize(CellSize + 1);
    SG->verticalHeader()->setDefaultSectionSize(CellSize + 1);
    SG->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    SG->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    SG->setSelectionMode(QAbstractItemView::NoSelection);
    SG->setEditTriggers(QAbstractItemView::NoEditTriggers);
    SG->setFocusPolicy(Qt::NoFocus);
    SG->viewport()->setCursor(Qt::PointingHandCursor);
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(19);
    SG->setFont(font);
    SG->setGeometry(1, 1, gridWidth, gridHeight);
    for (int i = 0; i < chars.size(); ++i) {
        auto *cell = new QTableWidgetItem(chars.at(i));
        cell->setTextAlignment(Qt::AlignCenter);
        cell->setFlags(Qt::ItemIsEnabled);
        // Fills row by row: index 7 goes to row 1, column 2. The table takes ownership of the
        // item.
        SG->setItem(i / Columns, i % Columns, cell);
    }
    connect(SG, &QTableWidget::itemClicked, this, &TSCForm::SGCellClick);

    setFixedSize(PopupWidth, gridHeight + FrameTop + FrameLeft);
}

// Built once on first use; the list's order is the grid's order.
const QStringList &TSCForm::Characters()
{
    static const QStringList chars = {
        QStringLiteral("\u00A9"), QStringLiteral("\u00AE"), QStringLiteral("\u2122"), QStringLiteral("\u00B9"),
        QStringLiteral("\u00A7"), QStringLiteral("\u2013"), QStringLiteral("\u2014"), QStringLiteral("\u2026"),
        QStringLiteral("\u00A4"), QStringLiteral("\u00B6"), QStringLiteral("\u017E"), QStringLiteral("\u00B1"),
        QStringLiteral("\u2020"), QStringLiteral("\u2022"), QStringLiteral("\u00B0"),
    };
    return chars;
}

// Blocks in a nested event loop until the popup closes, so the edit must outlive it.
void TSCForm::PickInto(QWidget *parent, const QPoint &topLeft, QLineEdit *edit)
{
    TSCForm popup(parent);
    popup.move(topLeft);
    if (popup.exec() == QDialog::Accepted)
        InsertAtCaret(edit, popup.SelectedChar);
    // The next keys the user types go on with the text.
    edit->activateWindow();
    edit->setFocus(Qt::PopupFocusReason);
}

void TSCForm::paintEvent(QPaintEvent *event)
{
    QDialog::paintEvent(event);
    QPainter painter(this);
    painter.setPen(TColorToQColor(TitleBlue));
    // drawRect's outline reaches one pixel past the given width and height, hence the -1.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void TSCForm::SGCellClick(QTableWidgetItem *cell)
{
    // A null or empty cell leaves the popup open.
    SelectedChar = cell ? cell->text() : QString();
    if (!SelectedChar.isEmpty())
        accept();
}
