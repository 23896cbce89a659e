#pragma once

#include <QImage>
#include <QWidget>

#include <array>
#include <memory>
#include <vector>

#include "watermark/wtminfo.h"

class QCheckBox;
class QKeyEvent;
class QListWidget;
class TMyLabel;

// The watermark page's layer list: one checkable row per layer, in the
// order they are drawn (the first at the bottom; rows are dragged or moved
// with Ctrl+Up and Ctrl+Down to change it), with the delete glyph at each row's end, the links
// that save and load the whole set, and "Apply" at its foot. It owns the
// layers; the page keeps the preview's objects in step with it.
class TWTMLayerList : public QWidget
{
    Q_OBJECT

public:
    explicit TWTMLayerList(QWidget *parent);
    ~TWTMLayerList() override;
    Q_DISABLE_COPY(TWTMLayerList)

    int Count() const { return int(FRows.size()); }
    TWTMInfo *Layer(int row) const;
    QString Caption(int row) const;
    QImage Picture(int row) const;
    void SetPicture(int row, const QImage &picture);
    // The row of a layer of this list, or -1.
    int RowOf(const TWTMInfo &layer) const;
    int SelectedRow() const;
    void SelectRow(int row);
    // The caption the next layer of a kind gets.
    QString NextCaption(TWTMKind kind) const;
    // Adds a row for the layer under the next caption of its kind and
    // selects it.
    void Append(std::unique_ptr<TWTMInfo> info, const QImage &picture);
    void Remove(int row);
    // Moves a layer to another place in the drawing order and keeps it
    // selected; false when either row is not in the list.
    bool Move(int from, int to);
    bool IsChecked(int row) const;
    // Changing a check reports it as the user's own click would.
    void SetChecked(int row, bool checked);
    bool AnyVisible() const;
    bool OnDeleteGlyph(int row, const QPoint &pos) const;

    TMyLabel *label_LayersTitle;
    QListWidget *CLB_Layers;
    TMyLabel *label_SaveLayers;
    TMyLabel *label_LoadLayers;
    TMyLabel *bt_WTMApply;
    QCheckBox *CB_SaveOnDone;

signals:
    // A left click at a point of the list's viewport, after the list has
    // handled it (selection, check box).
    void Clicked(const QPoint &pos);
    void CheckChanged(int row);
    // Delete pressed in the list, on the selected row.
    void DeletePressed(int row);
    // The rows have a new order, by a drag or Ctrl+Up/Ctrl+Down.
    void Reordered();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct TRow
    {
        std::unique_ptr<TWTMInfo> Info;
        QString Caption;
        QImage Picture;
    };

    QWidget *BuildFileLinks();
    QWidget *BuildApplyPanel();
    bool ListKeyPress(const QKeyEvent *event);
    bool MoveByKey(const QKeyEvent *key);
    bool TakeOrderOfItems();

    std::vector<TRow> FRows;
    std::array<int, 5> FCounters {};
};
