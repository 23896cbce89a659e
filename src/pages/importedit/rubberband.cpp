// Self
#include "pages/importedit/rubberband.h"

// Local
#include "controls/tcolor.h"
#include "widgets/mview.h"

namespace {

constexpr int BandThreshold = 30;
// The band's rows are pulled in so that brushing the gap above or below a
// row of thumbnails does not take that row.
constexpr int BandVerticalInset = 10;

} // namespace

TRubberBand::TRubberBand(::MView *grid) : QObject(grid), FGrid(grid)
{
}

void TRubberBand::Start(QPoint pos)
{
    FStart = pos;
    FCurrent = pos;
    FActive = true;
}

void TRubberBand::Move(QPoint pos)
{
    FCurrent = pos;
    if (!FGrid->viewport()->rect().contains(FCurrent)) {
        FActive = false;
        Clear();
        return;
    }
    FGrid->setBand(QRect(FStart, FCurrent).normalized(), TColorToQColor(clHouseBlue));
}

bool TRubberBand::Finish()
{
    FActive = false;
    Clear();
    const QPoint moved = FCurrent - FStart;
    return qAbs(moved.x()) > BandThreshold || qAbs(moved.y()) > BandThreshold;
}

bool TRubberBand::Covers(const QRect &cell) const
{
    const QPoint offset = FGrid->scrollOffset();
    const int left = qMin(FStart.x(), FCurrent.x()) + offset.x();
    const int right = qMax(FStart.x(), FCurrent.x()) + offset.x();
    const int top = qMin(FStart.y(), FCurrent.y()) + offset.y() + BandVerticalInset;
    const int bottom = qMax(FStart.y(), FCurrent.y()) + offset.y() - BandVerticalInset;
    return !(cell.x() + cell.width() < left || cell.y() + cell.height() < top || cell.x() > right || cell.y() > bottom);
}

void TRubberBand::Clear()
{
    FGrid->setBand(QRect(), QColor());
}
