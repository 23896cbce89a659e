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
// order they are drawn, with the delete glyph at each row's end, the links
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

    std::vector<TRow> FRows;
    std::array<int, 5> FCounters {};
};
