#pragma once

#include <QObject>
#include <QPoint>

class MView;
class QRect;

// The band dragged across the grid with the left button to select the cells
// it covers. It shows while it stays inside the grid's viewport and is
// dropped once it leaves it. Owned by the grid.
class TRubberBand : public QObject
{
    Q_OBJECT

public:
    explicit TRubberBand(::MView *grid);

    void Start(QPoint pos);
    bool IsActive() const { return FActive; }
    void Move(QPoint pos);
    // Ends the band; true when it was dragged far enough to select.
    bool Finish();
    // Whether a cell's box, in the grid's content coordinates, lies under
    // the band.
    bool Covers(const QRect &cell) const;

private:
    void Clear();

    ::MView *FGrid;
    QPoint FStart;
    QPoint FCurrent;
    bool FActive = false;
};
