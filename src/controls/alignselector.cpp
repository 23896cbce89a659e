/*
 * Builds a fixed 3 x 3 grid of radio-button labels and keeps their look in step with one stored
 * alignment. A click or a handled key ends in ABTClickHandler, which turns the cell's place in
 * FCells into an alignment, stores it through SetSelectedAlign and then emits selected(). Code
 * that calls SetSelectedAlign itself changes the choice silently. The colour setters call it too,
 * with the stored value, to repaint the cells.
 */
#include "alignselector.h"

#include <QKeyEvent>
#include <QPainter>
#include <algorithm>

#include "controls/mylabel.h"
#include "controls/tcolor.h"

namespace {

// A filled square drawn as text, so that each cell's own alignment and
// vertical margin place the point at the side the cell stands for.
const QChar PointChar(0x25AA);
constexpr int PointPixelSize = 9;
// Three cells of 16 and four gaps of 4 make 64. The constructor places the cells once from
// FCellSize and FCellSpace, so this must change together with their defaults.
constexpr int SelectorSize = 64;
// Indexed as 3 * row + column, the same order as FCells.
const char *const CellNames[] = {"Top left", "Top centre", "Top right", "Middle left", "Centre",
                                 "Middle right", "Bottom left", "Bottom centre", "Bottom right"};

} // namespace

TAlignSelector::TAlignSelector(QWidget *parent)
    : QWidget(parent)
    , FCellBackGround(TColorToQColor(clSilver))
    , FCellBorderColor(TColorToQColor(clBlack))
    , FCellPointColor(TColorToQColor(clBlack))
    , FCellActiveBackColor(palette().color(QPalette::Window))
    , FCellActiveBorderColor(TColorToQColor(clBlue))
    , FCellActivePointColor(TColorToQColor(clRed))
{
    setFixedSize(SelectorSize, SelectorSize);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(QStringLiteral("Alignment"));
    QFont pointFont;
    pointFont.setPixelSize(PointPixelSize);
    static const Qt::Alignment columns[] = {Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignRight};
    static const Qt::Alignment rows[] = {Qt::AlignTop, Qt::AlignVCenter, Qt::AlignBottom};
    for (int j = 0; j < 3; ++j) {
        for (int k = 0; k < 3; ++k) {
            auto *cell = new TMyLabel(this);
            // Column 2 starts at 4 * 3 + 16 * 2 = 44 and ends at 60, which leaves the last gap of
            // 4 before the edge.
            cell->setGeometry(FCellSpace * (k + 1) + FCellSize * k, FCellSpace * (j + 1) + FCellSize * j,
                              FCellSize, FCellSize);
            cell->SetTextMargin(0);
            cell->setFont(pointFont);
            cell->SetCaption(PointChar);
            cell->SetAlignment(columns[k]);
            cell->SetLayout(rows[j]);
            cell->SetVMargin(j);
            cell->SetBorderWidth(1);
            cell->SetBorderStyle(Qt::SolidLine);
            connect(cell, &TMyLabel::clicked, this, [this, cell] { ABTClickHandler(cell); });
            cell->SetRole(lrRadioButton);
            cell->setAccessibleName(QString::fromLatin1(CellNames[3 * j + k]));
            // The picker as a whole takes the focus; nine stops would slow Tab down.
            cell->setFocusPolicy(Qt::NoFocus);
            FCells[3 * j + k] = cell;
        }
    }
    // Gives the cells their first colours; it must follow the loop, because AButtonState uses
    // every entry of FCells.
    SetSelectedAlign(waNS);
}

TAlignSelector::~TAlignSelector() = default;

// Recolours all nine cells even when the value is unchanged. The colour setters rely on that, so
// an early return for an equal value would break them.
void TAlignSelector::SetSelectedAlign(TWTMAlign align)
{
    FSelectedAlign = align;
    for (int i = 0; i < 9; ++i)
        AButtonState(i, i + 1 == int(align));
}

// Changes the look of one cell and leaves FSelectedAlign alone.
void TAlignSelector::AButtonState(int index, bool active)
{
    TMyLabel *cell = FCells.at(index);
    cell->SetColor(active ? FCellActiveBackColor : FCellBackGround);
    cell->SetBorderColor(active ? FCellActiveBorderColor : FCellBorderColor);
    cell->SetFontColor(active ? FCellActivePointColor : FCellPointColor);
    cell->SetChecked(active);
}

// The cell must be one of FCells: its index plus 1 is the alignment, so cell 5 gives 6. The signal
// is sent even when that cell was already chosen.
void TAlignSelector::ABTClickHandler(TMyLabel *cell)
{
    const auto found = std::find(FCells.cbegin(), FCells.cend(), cell);
    SetSelectedAlign(TWTMAlign(found - FCells.cbegin() + 1));
    emit selected();
}

Qt::Alignment TAlignSelector::HAlign() const
{
    switch (HAlignIdx()) {
    case 1:
        return Qt::AlignHCenter;
    case 2:
        return Qt::AlignRight;
    default:
        return Qt::AlignLeft;
    }
}

Qt::Alignment TAlignSelector::VAlign() const
{
    switch (VAlignIdx()) {
    case 1:
        return Qt::AlignVCenter;
    case 2:
        return Qt::AlignBottom;
    default:
        return Qt::AlignTop;
    }
}

// Passing the stored alignment back in keeps the choice and applies the new colour at once.
void TAlignSelector::SetCellBackGround(const QColor &color)
{
    FCellBackGround = color;
    SetSelectedAlign(FSelectedAlign);
}

void TAlignSelector::SetCellBorderColor(const QColor &color)
{
    FCellBorderColor = color;
    SetSelectedAlign(FSelectedAlign);
}

void TAlignSelector::SetCellPointColor(const QColor &color)
{
    FCellPointColor = color;
    SetSelectedAlign(FSelectedAlign);
}

void TAlignSelector::SetCellActiveBackColor(const QColor &color)
{
    FCellActiveBackColor = color;
    SetSelectedAlign(FSelectedAlign);
}

void TAlignSelector::SetCellActiveBorderColor(const QColor &color)
{
    FCellActiveBorderColor = color;
    SetSelectedAlign(FSelectedAlign);
}

void TAlignSelector::SetCellActivePointColor(const QColor &color)
{
    FCellActivePointColor = color;
    SetSelectedAlign(FSelectedAlign);
}

int TAlignSelector::CellForKey(int key) const
{
    // Without a choice the first key starts from the middle.
    const int from = FSelectedAlign == waNS ? 4 : int(FSelectedAlign) - 1;
    const int row = from / 3;
    const int column = from % 3;
    // Moves stop at the edges and do not wrap: from cell 5 (row 1, column 2) Right stays at 5 and
    // Down leads to 8.
    switch (key) {
    case Qt::Key_Left: return row * 3 + qMax(0, column - 1);
    case Qt::Key_Right: return row * 3 + qMin(2, column + 1);
    case Qt::Key_Up: return qMax(0, row - 1) * 3 + column;
    case Qt::Key_Down: return qMin(2, row + 1) * 3 + column;
    case Qt::Key_Home: return 0;
    case Qt::Key_End: return 8;
    case Qt::Key_Space: return from;
    default: return -1;
    }
}

void TAlignSelector::keyPressEvent(QKeyEvent *event)
{
    const int cell = CellForKey(event->key());
    // Arrow keys on the keypad carry KeypadModifier, so it is let through; any other modifier
    // leaves the key to the base class.
    if (cell < 0 || event->modifiers() & ~Qt::KeypadModifier) {
        QWidget::keyPressEvent(event);
        return;
    }
    ABTClickHandler(FCells.at(cell));
}

void TAlignSelector::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    // paintEvent draws the frame only while the picker has the focus, so a change of focus needs a
    // repaint.
    update();
}

void TAlignSelector::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    update();
}

void TAlignSelector::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Window));
    if (!hasFocus())
        return;
    // The cells leave a gap at the edge; the frame sits in it.
    QPen pen(TColorToQColor(clHousePink), 2, Qt::DotLine);
    painter.setPen(pen);
    // Moving in by 1 keeps the 2-pixel pen within the widget; it covers the outer 2 of the 4
    // pixels of gap.
    painter.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
}
