#include "alignselector.h"

#include <QPainter>
#include <algorithm>

#include "controls/mylabel.h"
#include "controls/tcolor.h"

namespace {

// A filled square drawn as text, so that each cell's own alignment and
// vertical margin place the point at the side the cell stands for.
const QChar PointChar(0x25AA);
constexpr int PointPixelSize = 9;
constexpr int SelectorSize = 64;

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
    QFont pointFont;
    pointFont.setPixelSize(PointPixelSize);
    static const Qt::Alignment columns[] = {Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignRight};
    static const Qt::Alignment rows[] = {Qt::AlignTop, Qt::AlignVCenter, Qt::AlignBottom};
    for (int j = 0; j < 3; ++j) {
        for (int k = 0; k < 3; ++k) {
            auto *cell = new TMyLabel(this);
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
            FCells[3 * j + k] = cell;
        }
    }
    SetSelectedAlign(waNS);
}

TAlignSelector::~TAlignSelector() = default;

void TAlignSelector::SetSelectedAlign(TWTMAlign align)
{
    FSelectedAlign = align;
    for (int i = 0; i < 9; ++i)
        AButtonState(i, i + 1 == int(align));
}

void TAlignSelector::AButtonState(int index, bool active)
{
    TMyLabel *cell = FCells.at(index);
    cell->SetColor(active ? FCellActiveBackColor : FCellBackGround);
    cell->SetBorderColor(active ? FCellActiveBorderColor : FCellBorderColor);
    cell->SetFontColor(active ? FCellActivePointColor : FCellPointColor);
}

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

void TAlignSelector::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Window));
}
