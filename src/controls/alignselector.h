#pragma once

#include <QColor>
#include <QWidget>
#include <array>

#include "watermark/wtmalign.h"

class TMyLabel;

// The 3 x 3 picker of where a watermark layer or a preset's text sits: cell i
// (0 to 8, row by row from the top left) stands for alignment i + 1; waNS
// leaves every cell inactive. It is one stop for the keyboard: the arrow keys
// move the choice, Home and End jump to the corners.
class TAlignSelector : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY(TAlignSelector)

public:
    explicit TAlignSelector(QWidget *parent = nullptr);
    ~TAlignSelector() override;

    TWTMAlign SelectedAlign() const { return FSelectedAlign; }
    // Stores the value and recolours the cells; never emits selected().
    void SetSelectedAlign(TWTMAlign align);

    int HAlignIdx() const { return CalcHAlignIdx(FSelectedAlign); }
    int VAlignIdx() const { return CalcVAlignIdx(FSelectedAlign); }
    // Qt::AlignLeft, Qt::AlignHCenter or Qt::AlignRight (left for none).
    Qt::Alignment HAlign() const;
    // Qt::AlignTop, Qt::AlignVCenter or Qt::AlignBottom.
    Qt::Alignment VAlign() const;
    static int CalcHAlignIdx(TWTMAlign align) { return ::HAlignIdx(align); }
    static int CalcVAlignIdx(TWTMAlign align) { return ::VAlignIdx(align); }

    int CellSpace() const { return FCellSpace; }
    void SetCellSpace(int space) { FCellSpace = space; }
    int CellSize() const { return FCellSize; }
    void SetCellSize(int size) { FCellSize = size; }
    QColor CellBackGround() const { return FCellBackGround; }
    void SetCellBackGround(const QColor &color);
    QColor CellBorderColor() const { return FCellBorderColor; }
    void SetCellBorderColor(const QColor &color);
    QColor CellPointColor() const { return FCellPointColor; }
    void SetCellPointColor(const QColor &color);
    QColor CellActiveBackColor() const { return FCellActiveBackColor; }
    void SetCellActiveBackColor(const QColor &color);
    QColor CellActiveBorderColor() const { return FCellActiveBorderColor; }
    void SetCellActiveBorderColor(const QColor &color);
    QColor CellActivePointColor() const { return FCellActivePointColor; }
    void SetCellActivePointColor(const QColor &color);

    // Cell 0 to 8, row by row from the top left.
    TMyLabel *Cell(int index) const { return FCells.at(index); }
    void AButtonState(int index, bool active);

signals:
    void selected();

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void ABTClickHandler(TMyLabel *cell);
    // The cell an arrow key leads to from the chosen one, -1 for other keys.
    int CellForKey(int key) const;

    int FCellSpace = 4;
    int FCellSize = 16;
    QColor FCellBackGround;
    QColor FCellBorderColor;
    QColor FCellPointColor;
    QColor FCellActiveBackColor;
    QColor FCellActiveBorderColor;
    QColor FCellActivePointColor;
    TWTMAlign FSelectedAlign = waNS;
    std::array<TMyLabel *, 9> FCells {};
};
