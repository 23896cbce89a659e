#ifndef OMBRELLE_CONTROLS_ALIGNSELECTOR_H
#define OMBRELLE_CONTROLS_ALIGNSELECTOR_H

#include <QColor>
#include <QWidget>
#include <array>

#include "watermark/wtmalign.h"

class TMyLabel;

// The 3 x 3 picker of where a watermark layer or a preset's text sits: cell i
// (0 to 8, row by row from the top left) stands for alignment i + 1; waNS
// leaves every cell inactive.
class TAlignSelector : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY(TAlignSelector)

public:
    explicit TAlignSelector(QWidget *parent = nullptr);
    ~TAlignSelector() override;

    TWTMAlign SelectedAlign() const { return m_SelectedAlign; }
    // Stores the value and recolours the cells; never emits selected().
    void SetSelectedAlign(TWTMAlign align);

    int HAlignIdx() const { return CalcHAlignIdx(m_SelectedAlign); }
    int VAlignIdx() const { return CalcVAlignIdx(m_SelectedAlign); }
    // Qt::AlignLeft, Qt::AlignHCenter or Qt::AlignRight (left for none).
    Qt::Alignment HAlign() const;
    // Qt::AlignTop, Qt::AlignVCenter or Qt::AlignBottom.
    Qt::Alignment VAlign() const;
    static int CalcHAlignIdx(TWTMAlign align) { return ::HAlignIdx(align); }
    static int CalcVAlignIdx(TWTMAlign align) { return ::VAlignIdx(align); }

    int CellSpace() const { return m_CellSpace; }
    void SetCellSpace(int space) { m_CellSpace = space; }
    int CellSize() const { return m_CellSize; }
    void SetCellSize(int size) { m_CellSize = size; }
    QColor CellBackGround() const { return m_CellBackGround; }
    void SetCellBackGround(const QColor &color);
    QColor CellBorderColor() const { return m_CellBorderColor; }
    void SetCellBorderColor(const QColor &color);
    QColor CellPointColor() const { return m_CellPointColor; }
    void SetCellPointColor(const QColor &color);
    QColor CellActiveBackColor() const { return m_CellActiveBackColor; }
    void SetCellActiveBackColor(const QColor &color);
    QColor CellActiveBorderColor() const { return m_CellActiveBorderColor; }
    void SetCellActiveBorderColor(const QColor &color);
    QColor CellActivePointColor() const { return m_CellActivePointColor; }
    void SetCellActivePointColor(const QColor &color);

    // Cell 0 to 8, row by row from the top left.
    TMyLabel *Cell(int index) const { return m_Cells.at(index); }
    void AButtonState(int index, bool active);

signals:
    void selected();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void ABTClickHandler(TMyLabel *cell);

    int m_CellSpace = 4;
    int m_CellSize = 16;
    QColor m_CellBackGround;
    QColor m_CellBorderColor;
    QColor m_CellPointColor;
    QColor m_CellActiveBackColor;
    QColor m_CellActiveBorderColor;
    QColor m_CellActivePointColor;
    TWTMAlign m_SelectedAlign = waNS;
    std::array<TMyLabel *, 9> m_Cells {};
};

#endif
