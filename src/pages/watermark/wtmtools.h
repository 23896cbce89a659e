#pragma once

#include <QList>

#include <array>

#include "controls/mypanel.h"
#include "watermark/txtpreset.h"

class QComboBox;
class QImage;
class QLabel;
class QLineEdit;
class QScrollArea;
class QSlider;
class QSpinBox;
class TAlignSelector;
class TMyHintWnd;
class TMyLabel;
struct TWTMInfo;

// Which tools the left column shows.
enum TToolMode { tmNone, tmText, tmImage, tmTiledText, tmTiledImage, tmTiledChoice };

// The watermark page's tools: the Text/Image/Tiled tabs, the hint shown
// before any layer, and below them the text, picture, slider, alignment and
// tile-choice panels, of which the tool mode shows those that apply. The
// page wires the controls to its handlers.
class TWTMTools : public TMyPanel
{
    Q_OBJECT

public:
    explicit TWTMTools(QWidget *parent);
    Q_DISABLE_COPY(TWTMTools)

    TToolMode Mode() const { return FMode; }
    void ShowMode(TToolMode mode);
    int ActiveTab() const { return FActiveTab; }
    void SetActiveTab(int tab);
    void FillPresets(const QList<TTxtPreset> &presets);
    void ShowPicture(const QImage &picture);
    // The sliders, alignment and text or picture of a layer; its handlers
    // take each value back.
    void ShowSettings(const TWTMInfo &layer, bool placedByHand, const QImage &picture);

    std::array<TMyLabel *, 3> tab_WTMX {};
    TMyHintWnd *Hint;
    QScrollArea *scroll_Tools;
    QWidget *panel_ToolsBody;
    TMyLabel *label_AddMoreWTM;
    QWidget *panel_Text;
    QLineEdit *EB_WTMText;
    TMyLabel *label_AddSpecChars;
    TMyLabel *label_InsertField;
    QComboBox *CB_TextPreset;
    TMyLabel *label_EditTextPreset;
    QWidget *panel_Pic;
    TMyLabel *bt_OpenPicDisk;
    QLabel *WTMPicThumb;
    QWidget *panel_Opacity;
    QSlider *TB_Opacity;
    QWidget *panel_Size;
    QSlider *TB_WTMSize;
    // What the size is a share of: the items in TWTMBasis order.
    QComboBox *CB_SizeBasis;
    QWidget *panel_Angle;
    QSlider *TB_Angle;
    QWidget *panel_Repeat;
    QSlider *TB_Repeat;
    QWidget *panel_Align;
    TAlignSelector *AlignSelector;
    QWidget *panel_Margin;
    // Percent of the short edge; its lowest value, -1, reads "default" and
    // keeps the layer kind's own margins.
    QSpinBox *SE_Margin;
    QWidget *panel_TiledChoice;
    TMyLabel *label_TextTileSel;
    TMyLabel *label_ImageTileSel;

signals:
    // A tab, or one of the words between the tile choices, which act as
    // the "Text" tab.
    void TabClicked(int tab);

private:
    void BuildTabs();
    void BuildHint();
    QWidget *BuildBody(QWidget *parent);
    void BuildTextPanel();
    void BuildPicPanel();
    void BuildSliderPanels();
    void BuildAlignPanel();
    QWidget *BuildMarginPanel(QWidget *parent);
    void BuildTiledChoice();
    void PaintTabs();

    TToolMode FMode = tmNone;
    int FActiveTab = -1;
};
