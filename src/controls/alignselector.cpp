#include "alignselector.h"

#include <QPainter>
#include <algorithm>

#include "controls/mylabel.h"
#include "controls/tcolor.h"

namespace {

// A filled square drawn as text, so that each cell's own alignment and
// vertical margin place the point at the side the cell stands for.
const QChar PointChar(0x25AA);
const int PointPixelSize = 9;
const int SelectorSize = 64;

} // namespace

TAlignSelector::TAlignSelector(QWidget *parent)
    : QWidget(parent)
    , m_CellBackGround(TColorToQColor(clSilver))
    , m_CellBorderColor(TColorToQColor(clBlack))
    , m_CellPointColor(TColorToQColor(clBlack))
    , m_CellActiveBackColor(palette().color(QPalette::Window))
    , m_CellActiveBorderColor(TColorToQColor(clBlue))
    , m_CellActivePointColor(TColorToQColor(clRed))
{
    setFixedSize(SelectorSize, SelectorSize);
    QFont pointFont;
    pointFont.setPixelSize(PointPixelSize);
    static const Qt::Alignment columns[] = {Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignRight};
    static const Qt::Alignment rows[] = {Qt::AlignTop, Qt::AlignVCenter, Qt::AlignBottom};
    for (int j = 0; j < 3; ++j) {
        for (int k = 0; k < 3; ++k) {
            auto *cell = new TMyLabel(this);
            cell->setGeometry(m_CellSpace * (k + 1) + m_CellSize * k, m_CellSpace * (j + 1) + m_CellSize * j,
                              m_CellSize, m_CellSize);
            cell->SetTextMargin(0);
            cell->setFont(pointFont);
            cell->SetCaption(PointChar);
            cell->SetAlignment(columns[k]);
            cell->SetLayout(rows[j]);
            cell->SetVMargin(j);
            cell->SetBorderWidth(1);
            cell->SetBorderStyle(Qt::SolidLine);
            connect(cell, &TMyLabel::clicked, this, [this, cell] { ABTClickHandler(cell); });
            m_Cells[3 * j + k] = cell;
        }
    }
    SetSelectedAlign(waNS);
}

TAlignSelector::~TAlignSelector() = default;

void TAlignSelector::SetSelectedAlign(TWTMAlign align)
{
    m_SelectedAlign = align;
    for (int i = 0; i < 9; ++i)
        AButtonState(i, i + 1 == int(align));
}

void TAlignSelector::AButtonState(int index, bool active)
{
    TMyLabel *cell = m_Cells.at(index);
    cell->SetColor(active ? m_CellActiveBackColor : m_CellBackGround);
    cell->SetBorderColor(active ? m_CellActiveBorderColor : m_CellBorderColor);
    cell->SetFontColor(active ? m_CellActivePointColor : m_CellPointColor);
}

void TAlignSelector::ABTClickHandler(TMyLabel *cell)
{
    const auto found = std::find(m_Cells.cbegin(), m_Cells.cend(), cell);
    SetSelectedAlign(TWTMAlign(found - m_Cells.cbegin() + 1));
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

void TAlignSelector::SetCellBackGround(const QColor &color)
{
    m_CellBackGround = color;
    SetSelectedAlign(m_SelectedAlign);
}

void TAlignSelector::SetCellBorderColor(const QColor &color)
{
    m_CellBorderColor = color;
    SetSelectedAlign(m_SelectedAlign);
}

void TAlignSelector::SetCellPointColor(const QColor &color)
{
    m_CellPointColor = color;
    SetSelectedAlign(m_SelectedAlign);
}

void TAlignSelector::SetCellActiveBackColor(const QColor &color)
{
    m_CellActiveBackColor = color;
    SetSelectedAlign(m_SelectedAlign);
}

void TAlignSelector::SetCellActiveBorderColor(const QColor &color)
{
    m_CellActiveBorderColor = color;
    SetSelectedAlign(m_SelectedAlign);
}

void TAlignSelector::SetCellActivePointColor(const QColor &color)
{
    m_CellActivePointColor = color;
    SetSelectedAlign(m_SelectedAlign);
}

void TAlignSelector::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Window));
}
