#pragma once

#include "controls/mypanel.h"

class MView;
class QCheckBox;
class QComboBox;
class QHBoxLayout;
class QLineEdit;
class TMyLabel;
struct TResizeRule;

// The resize entry of the import page's tools menu and the panel under it:
// a preset, the new width and height (kept in the selected photo's
// proportions while they are its size), how they size each photo, and the
// confirm button, which asks the page for a resize run with the rule they make.
class TResizePanel : public TMyPanel
{
    Q_OBJECT

public:
    // grid: the page's thumbnail grid, whose selection the numbers follow.
    TResizePanel(const ::MView *grid, QWidget *parent);
    Q_DISABLE_COPY(TResizePanel)

    // Clears the numbers and the preset, and opens the panel when it may be
    // used and the user left it open.
    void Reset(bool enable);
    void Show(bool open);

    void menu_ResizeClick();
    void CB_ResizePresetChange();
    void LE_WidthChange();
    void LE_HeightChange();
    void bt_ResizeConfirmClick();
    void CB_ResizeModeChange();

    TMyLabel *menu_Resize;
    TMyLabel *label_ResizeHint;
    QComboBox *CB_ResizePreset;
    TMyLabel *label_Width;
    QLineEdit *LE_Width;
    TMyLabel *label_X;
    TMyLabel *label_Height;
    QLineEdit *LE_Height;
    QComboBox *CB_ResizeMode;
    QCheckBox *CHK_NoEnlarge;
    QComboBox *CB_Sharpen;
    TMyLabel *bt_ResizeConfirm;

signals:
    void ResizeRequested(const TResizeRule &rule);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QHBoxLayout *BuildSizeRow();
    void ApplyColors();
    void UpdateHeightFromWidth();
    void UpdateWidthFromHeight();
    QSizeF SelectedPhotoSize() const;

    const ::MView *FGrid;
    bool FOpen = true;
};
