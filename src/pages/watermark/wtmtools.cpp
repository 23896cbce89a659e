/*
 * Builds the column of watermark tools and switches it between a hint, the text or image tools,
 * their tiled forms and the question which tile to make. The constructor stacks tabs, hint and a
 * scroll area in one layout; the body inside the scroll area holds one panel per group of
 * controls, and ShowMode picks the panels to show. ShowSettings copies a layer into the controls,
 * while tab clicks only go out as TabClicked. The marked tab is kept apart from the mode: apart
 * from tmNone, which clears it, SetActiveTab has to be called as well.
 */
#include "wtmtools.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include "controls/alignselector.h"
#include "controls/myhintwnd.h"
#include "controls/mylabel.h"
#include "kit/appstyle.h"
#include "pages/watermark/wtmlook.h"
#include "watermark/wtminfo.h"

using namespace WTMLook;

namespace {

const QColor HintCream(255, 249, 215);
// Side of the thumbnail label and of the pixmap drawn for it; 80 gives ten whole squares of 8 in
// each direction.
constexpr int PicThumbSide = 80;

// A 16 x 16 picture of grey squares with dark outlines: the end marks of
// the size slider (a small and a large square) and of the repeat slider (two
// copies close together and far apart).
QLabel *SquaresGlyph(QWidget *parent, const QList<QRect> &squares)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    {
        // The inner block ends the painter before the pixmap is handed to the label.
        QPainter painter(&pixmap);
        painter.setPen(DarkGrey);
        painter.setBrush(LightGrey);
        for (const QRect &square : squares)
            painter.drawRect(square.adjusted(0, 0, -1, -1));
    }
    auto *glyph = new QLabel(parent);
    glyph->setPixmap(pixmap);
    glyph->setFixedSize(16, 16);
    return glyph;
}

QLabel *SizeGlyph(QWidget *parent, int side)
{
    // Centres the square: a side of 5 starts at 5, a side of 13 at 1.
    return SquaresGlyph(parent, {QRect((16 - side) / 2, (16 - side) / 2, side, side)});
}

QLabel *RepeatGlyph(QWidget *parent, int gap)
{
    // Two squares of 5 and the gap between them are centred on the diagonal. A gap of 0 puts them
    // at 3 and 8, a gap of 6 at 0 and 11, which fills the 16 pixels; a larger gap would not fit.
    const int start = (16 - 10 - gap) / 2;
    return SquaresGlyph(parent, {QRect(start, start, 5, 5), QRect(start + 5 + gap, start + 5 + gap, 5, 5)});
}

// A titled slider row with its two end marks, and a control at the right
// of the title when one is given.
QWidget *SliderPanel(QWidget *parent, const QString &title, QSlider *slider, QWidget *low, QWidget *high,
                     QWidget *beside = nullptr)
{
    auto *panel = new QWidget(parent);
    auto *layout = new QGridLayout(panel);
    layout->setContentsMargins(0, 2, 0, 0);
    layout->setVerticalSpacing(0);
    auto *titleRow = new QHBoxLayout;
    titleRow->addWidget(MakeCaption(panel, title, true));
    if (beside) {
        // The callers create these controls on the tools body before this panel exists, so they
        // are moved here. Hiding the panel then hides the title, slider, marks and any control
        // beside the title together.
        beside->setParent(panel);
        titleRow->addStretch();
        titleRow->addWidget(beside);
    }
    layout->addLayout(titleRow, 0, 0, 1, 3);
    slider->setParent(panel);
    low->setParent(panel);
    high->setParent(panel);
    layout->addWidget(low, 1, 0);
    layout->addWidget(slider, 1, 1);
    layout->addWidget(high, 1, 2);
    return panel;
}

// Asks for the whole height of the tools it holds: a plain scroll area asks
// for at most 24 lines, and the tools would scroll with room to spare.
class TToolsScrollArea : public QScrollArea
{
public:
    using QScrollArea::QScrollArea;

    QSize sizeHint() const override
    {
        const int frame = 2 * frameWidth();
        // Until a widget has been set there is nothing to measure, and the usual hint stands.
        return widget() ? widget()->sizeHint() + QSize(frame, frame) : QScrollArea::sizeHint();
    }
};

} // namespace

TWTMTools::TWTMTools(QWidget *parent)
    : TMyPanel(parent)
{
    setObjectName(QStringLiteral("panel_Tools"));
    SetColor(Qt::white);
    SetBorderColor(Silver);
    SetBorderWidth(1);
    // The layout must exist before BuildTabs and BuildHint run, because both add their part
    // through layout(). The order of the calls is the order from top to bottom.
    auto *tools = new QVBoxLayout(this);
    tools->setContentsMargins(1, 1, 1, 1);
    tools->setSpacing(0);
    BuildTabs();
    BuildHint();
    // The tools take the height they need first and the layer list the rest;
    // they scroll only when the window is too short for them and the list's
    // smallest height together.
    scroll_Tools = new TToolsScrollArea(this);
    scroll_Tools->setObjectName(QStringLiteral("scroll_Tools"));
    scroll_Tools->setFrameShape(QFrame::NoFrame);
    scroll_Tools->setWidgetResizable(true);
    scroll_Tools->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_Tools->setWidget(BuildBody(scroll_Tools));
    SetWhiteBackground(scroll_Tools->viewport());
    // panel_ToolsBody is set by BuildBody, so this has to follow the setWidget call above.
    SetWhiteBackground(panel_ToolsBody);
    tools->addWidget(scroll_Tools, 1);
}

void TWTMTools::BuildTabs()
{
    auto *tabs = new TMyPanel(this);
    tabs->SetColor(LightGrey);
    auto *tabRow = new QHBoxLayout(tabs);
    tabRow->setContentsMargins(4, 4, 4, 0);
    tabRow->setSpacing(2);
    const QStringList tabNames = {QStringLiteral("Text"), QStringLiteral("Image"), QStringLiteral("Tiled")};
    // The index ties everything together: it is the tab's place in tab_WTMX, its Tag, the number
    // sent with TabClicked and the value SetActiveTab expects (0 Text, 1 Image, 2 Tiled).
    for (int i = 0; i < 3; ++i) {
        auto *tab = new TMyLabel(tabs);
        tab->setObjectName(QStringLiteral("tab_WTM%1").arg(tabNames.at(i)));
        tab->SetCaption(tabNames.at(i));
        tab->SetAlignment(Qt::AlignHCenter);
        tab->SetBorderStyle(Qt::NoPen);
        tab->setFont(AppFont(9, true));
        tab->setFixedHeight(24);
        tab->setCursor(Qt::PointingHandCursor);
        tab->setProperty("Tag", i);
        // A click does not mark the tab by itself; the receiver of the signal decides on that.
        connect(tab, &TMyLabel::clicked, this, [this, i] { emit TabClicked(i); });
        tab->SetRole(lrPageTab);
        tabRow->addWidget(tab);
        tab_WTMX[i] = tab;
    }
    layout()->addWidget(tabs);
    // Only now are all three entries of tab_WTMX set, and PaintTabs goes through each of them.
    PaintTabs();
}

void TWTMTools::BuildHint()
{
    Hint = new TMyHintWnd(this);
    Hint->setObjectName(QStringLiteral("Hint"));
    Hint->SetColor(HintCream);
    Hint->SetBorderColor(HintCream);
    Hint->SetBorderWidth(10);
    Hint->SetLinkColor(AccentBlue);
    Hint->SetAutoSize(true);
    Hint->SetResIdList({QStringLiteral("HINT_P21")});
    Hint->SetResIdIndex(0);
    // The frame gives the hint its outer margins and becomes its parent through the layout.
    // ShowMode hides this parent rather than the hint, so that the margins go away too.
    auto *hintFrame = new QWidget(this);
    auto *hintLayout = new QVBoxLayout(hintFrame);
    hintLayout->setContentsMargins(8, 8, 8, 8);
    hintLayout->addWidget(Hint);
    layout()->addWidget(hintFrame);
}

QWidget *TWTMTools::BuildBody(QWidget *parent)
{
    // Comes first because the Build methods below create their panels on this widget and add them
    // to its layout. Their order here is the order on screen, whichever panels are visible.
    panel_ToolsBody = new QWidget(parent);
    panel_ToolsBody->setObjectName(QStringLiteral("panel_ToolsBody"));
    auto *layout = new QVBoxLayout(panel_ToolsBody);
    layout->setContentsMargins(8, 4, 8, 6);
    layout->setSpacing(0);

    label_AddMoreWTM = MakeLink(panel_ToolsBody, "label_AddMoreWTM", QString());
    // ShowMode selects among these by index, so their order must stay text, image, tiled.
    label_AddMoreWTM->SetCaptions({QStringLiteral("add one more text watermark"),
                                   QStringLiteral("add one more image watermark"),
                                   QStringLiteral("add one more tiled watermark")});
    layout->addWidget(label_AddMoreWTM);
    BuildTextPanel();
    BuildPicPanel();
    BuildSliderPanels();
    BuildAlignPanel();
    BuildTiledChoice();
    return panel_ToolsBody;
}

void TWTMTools::BuildTextPanel()
{
    panel_Text = new QWidget(panel_ToolsBody);
    auto *text = new QVBoxLayout(panel_Text);
    text->setContentsMargins(0, 0, 0, 0);
    text->setSpacing(2);
    EB_WTMText = new QLineEdit(panel_Text);
    EB_WTMText->setObjectName(QStringLiteral("EB_WTMText"));
    EB_WTMText->setStyleSheet(
        QStringLiteral("background: rgb(255,255,203); border: 1px solid rgb(100,100,100);"));
    text->addWidget(EB_WTMText);
    label_AddSpecChars = MakeLink(panel_Text, "label_AddSpecChars", QStringLiteral("add special characters"));
    label_InsertField = MakeLink(panel_Text, "label_InsertField", QStringLiteral("insert field"));
    auto *textLinks = new QHBoxLayout;
    textLinks->addWidget(label_AddSpecChars);
    textLinks->addStretch();
    textLinks->addWidget(label_InsertField);
    text->addLayout(textLinks);
    CB_TextPreset = new QComboBox(panel_Text);
    CB_TextPreset->setObjectName(QStringLiteral("CB_TextPreset"));
    CB_TextPreset->setStyleSheet(QStringLiteral(
        "QComboBox { background: rgb(255,255,203); }"
        "QComboBox QAbstractItemView { background: white; selection-background-color: rgb(0,99,220);"
        " selection-color: white; }"));
    // The combo's own menu-like delegate paints the highlighted entry with
    // the closed box's pale background; this one follows the view's colours.
    CB_TextPreset->setItemDelegate(new QStyledItemDelegate(CB_TextPreset));
    text->addWidget(CB_TextPreset);
    label_EditTextPreset = MakeLink(panel_Text, "label_EditTextPreset", QStringLiteral("edit/add preset"));
    text->addWidget(label_EditTextPreset);
    panel_ToolsBody->layout()->addWidget(panel_Text);
}

void TWTMTools::BuildPicPanel()
{
    panel_Pic = new QWidget(panel_ToolsBody);
    auto *pic = new QGridLayout(panel_Pic);
    pic->setContentsMargins(0, 0, 0, 0);
    pic->setVerticalSpacing(2);
    pic->addWidget(MakeCaption(panel_Pic, QStringLiteral("Select watermark image from"), true), 0, 0, 1, 2);
    bt_OpenPicDisk = MakeLink(panel_Pic, "bt_OpenPicDisk", QStringLiteral("Your disk"));
    pic->addWidget(bt_OpenPicDisk, 1, 0, Qt::AlignTop);
    WTMPicThumb = new QLabel(panel_Pic);
    WTMPicThumb->setObjectName(QStringLiteral("WTMPicThumb"));
    WTMPicThumb->setFixedSize(PicThumbSide, PicThumbSide);
    // A null picture draws just the squares, so the thumbnail is not blank before a picture is
    // chosen.
    WTMPicThumb->setPixmap(Checkered(QImage(), PicThumbSide));
    pic->addWidget(WTMPicThumb, 1, 1);
    panel_ToolsBody->layout()->addWidget(panel_Pic);
}

void TWTMTools::BuildSliderPanels()
{
    QWidget *body = panel_ToolsBody;
    // The slider works in steps from 0 to 254 and starts at its top end, while the marks beside it
    // read 0 and 100. Code that uses the value must not take it for a percentage.
    TB_Opacity = MakeSlider(body, "TB_Opacity", 0, 254, 254, 26);
    panel_Opacity = SliderPanel(body, QStringLiteral("Watermark Opacity"), TB_Opacity,
                                MakeCaption(body, QStringLiteral("0")), MakeCaption(body, QStringLiteral("100")));
    body->layout()->addWidget(panel_Opacity);
    TB_WTMSize = MakeSlider(body, "TB_WTMSize", 10, 200, 100, 10);
    // What the size is a share of sits beside the title, so that the tools
    // keep their height.
    CB_SizeBasis = new QComboBox(body);
    CB_SizeBasis->setObjectName(QStringLiteral("CB_SizeBasis"));
    // ShowSettings uses the layer's Basis as an index into this list, so the entries must keep the
    // order of its values.
    CB_SizeBasis->addItems({QStringLiteral("by area"), QStringLiteral("by short edge"), QStringLiteral("by width")});
    CB_SizeBasis->setToolTip(QStringLiteral("What the size is a share of: the photo's area, its short edge or its "
                                            "width. By the short edge a layer looks the same on landscape and "
                                            "portrait photos."));
    panel_Size = SliderPanel(body, QStringLiteral("Watermark Size"), TB_WTMSize, SizeGlyph(body, 5),
                             SizeGlyph(body, 13), CB_SizeBasis);
    body->layout()->addWidget(panel_Size);
    // A tick every 45 divides the full turn into eight parts, with one tick at 0.
    TB_Angle = MakeSlider(body, "TB_Angle", -180, 180, 0, 45);
    panel_Angle = SliderPanel(body, QStringLiteral("Watermark Angle"), TB_Angle,
                              MakeCaption(body, QStringLiteral("\u2212180\u00B0")),
                              MakeCaption(body, QStringLiteral("180\u00B0")));
    body->layout()->addWidget(panel_Angle);
    TB_Repeat = MakeSlider(body, "TB_Repeat", 0, 100, 50, 10);
    // The marks show what the ends stand for: copies that touch on the left, copies with a gap of
    // 6 pixels on the right.
    panel_Repeat = SliderPanel(body, QStringLiteral("Watermark Repeat"), TB_Repeat, RepeatGlyph(body, 0),
                               RepeatGlyph(body, 6));
    body->layout()->addWidget(panel_Repeat);
}

void TWTMTools::BuildAlignPanel()
{
    // Caption and margin share the left side and the selector takes the right. ShowMode hides the
    // whole panel for the tiled modes, so the margin goes with it.
    panel_Align = new QWidget(panel_ToolsBody);
    // The caption beside the selector keeps the column short enough for the
    // window's smallest size.
    auto *align = new QHBoxLayout(panel_Align);
    align->setContentsMargins(0, 4, 0, 2);
    auto *captions = new QVBoxLayout;
    captions->setSpacing(2);
    captions->addWidget(MakeCaption(panel_Align, QStringLiteral("Watermark Align"), true));
    captions->addWidget(BuildMarginPanel(panel_Align));
    captions->addStretch();
    align->addLayout(captions);
    AlignSelector = new TAlignSelector(panel_Align);
    AlignSelector->setObjectName(QStringLiteral("AlignSelector"));
    AlignSelector->SetCellBackGround(LightGrey);
    AlignSelector->SetCellBorderColor(DarkGrey);
    AlignSelector->SetCellActiveBorderColor(AccentBlue);
    AlignSelector->SetCellActivePointColor(ActiveRed);
    align->addWidget(AlignSelector, 0, Qt::AlignRight);
    panel_ToolsBody->layout()->addWidget(panel_Align);
}

// The margin goes under the alignment's title, beside the selector.
QWidget *TWTMTools::BuildMarginPanel(QWidget *parent)
{
    panel_Margin = new QWidget(parent);
    auto *margin = new QHBoxLayout(panel_Margin);
    margin->setContentsMargins(0, 0, 0, 0);
    margin->addWidget(MakeCaption(panel_Margin, QStringLiteral("Margin")));
    SE_Margin = new QSpinBox(panel_Margin);
    SE_Margin->setObjectName(QStringLiteral("SE_Margin"));
    // A spin box shows its special text at the minimum, so -1 reads "default" without the suffix,
    // while 0 is a real margin and reads "0 %".
    SE_Margin->setRange(-1, MaxLayerMargin);
    SE_Margin->setSpecialValueText(QStringLiteral("default"));
    SE_Margin->setSuffix(QStringLiteral(" %"));
    SE_Margin->setToolTip(QStringLiteral("Distance from the photo's edges in percent of its short edge, the same "
                                         "on every side; \"default\" keeps the text preset's offsets (1 % of "
                                         "each side for a picture)"));
    margin->addWidget(SE_Margin);
    margin->addStretch();
    return panel_Margin;
}

void TWTMTools::BuildTiledChoice()
{
    panel_TiledChoice = new QWidget(panel_ToolsBody);
    auto *choice = new QHBoxLayout(panel_TiledChoice);
    choice->setContentsMargins(0, 8, 0, 8);
    label_TextTileSel = MakeLink(panel_TiledChoice, "label_TextTileSel", QStringLiteral("Text"));
    label_ImageTileSel = MakeLink(panel_TiledChoice, "label_ImageTileSel", QStringLiteral("Image"));
    auto *orWord = MakeLink(panel_TiledChoice, "label_TileOr", QStringLiteral("or"));
    auto *tileWord = MakeLink(panel_TiledChoice, "label_TileQ", QStringLiteral("tile?"));
    for (TMyLabel *word : {orWord, tileWord}) {
        // MakeLink gave these two words the look of links; grey and a plain font turn them back
        // into ordinary text of the sentence.
        word->SetFontColor(DarkGrey);
        word->setFont(AppFont(10));
        connect(word, &TMyLabel::clicked, this, [this] { emit TabClicked(0); });
        // The mouse may hit the whole sentence; the keyboard stops at its two links.
        word->SetRole(lrText);
    }
    label_TextTileSel->setFont(AppFont(10, true, true));
    label_ImageTileSel->setFont(AppFont(10, true, true));
    choice->addStretch();
    for (TMyLabel *word : {label_TextTileSel, orWord, label_ImageTileSel, tileWord})
        choice->addWidget(word);
    choice->addStretch();
    panel_ToolsBody->layout()->addWidget(panel_TiledChoice);
}

void TWTMTools::ShowMode(TToolMode mode)
{
    // Compared before FMode is overwritten. tmNone is stored as well, so coming back from the hint
    // counts as a change and the tools start at the top.
    const bool changed = mode != FMode;
    FMode = mode;
    const bool none = mode == tmNone;
    Hint->parentWidget()->setVisible(none);
    scroll_Tools->setVisible(!none);
    if (none) {
        // No tab has the number -1, so none is marked. The panels keep their last visibility,
        // which does no harm as the scroll area around them is hidden.
        SetActiveTab(-1);
        return;
    }
    const bool choice = mode == tmTiledChoice;
    const bool text = mode == tmText || mode == tmTiledText;
    const bool picture = mode == tmImage || mode == tmTiledImage;
    const bool tiled = mode == tmTiledText || mode == tmTiledImage;
    label_AddMoreWTM->setVisible(!choice);
    // Both tiled modes use the third caption. The tiled choice gets it too, but the link is hidden
    // then.
    label_AddMoreWTM->SetCaptionIndex(mode == tmText ? 0 : mode == tmImage ? 1 : 2);
    panel_Text->setVisible(text);
    panel_Pic->setVisible(picture);
    panel_Opacity->setVisible(!choice);
    panel_Size->setVisible(!choice);
    panel_Angle->setVisible(!choice);
    // Only tiled layers repeat, and only single ones have an alignment, so this panel and the
    // alignment panel are not shown together.
    panel_Repeat->setVisible(tiled);
    panel_Align->setVisible(mode == tmText || mode == tmImage);
    panel_TiledChoice->setVisible(choice);
    // Never taller than the tools shown, so the rest goes to the layer list.
    panel_ToolsBody->layout()->invalidate();
    // Hidden panels take no room in a layout, but it would normally be recalculated only later.
    // Doing it at once makes the size hint below count just the panels now shown.
    panel_ToolsBody->layout()->activate();
    scroll_Tools->setMaximumHeight(panel_ToolsBody->sizeHint().height());
    // Other tools start at their top.
    if (changed)
        scroll_Tools->verticalScrollBar()->setValue(0);
}

void TWTMTools::SetActiveTab(int tab)
{
    // Any number outside 0 to 2 leaves all tabs unmarked.
    FActiveTab = tab;
    PaintTabs();
}

// The active tab: pink with white text; the others grey with blue,
// underlined text.
void TWTMTools::PaintTabs()
{
    for (int i = 0; i < 3; ++i) {
        TMyLabel *tab = tab_WTMX[i];
        const bool active = i == FActiveTab;
        tab->SetColor(active ? ActiveRed : LightGrey);
        tab->SetFontColor(active ? Qt::white : AccentBlue);
        tab->setFont(AppFont(9, true, !active));
        tab->update();
    }
}

void TWTMTools::FillPresets(const QList<TTxtPreset> &presets)
{
    // Clearing the box and adding the first entry both change the current index, so the combo box
    // emits its signals here and the earlier choice is lost. A caller that wants it kept must
    // select it again.
    CB_TextPreset->clear();
    int widest = 0;
    for (const TTxtPreset &preset : presets) {
        CB_TextPreset->addItem(preset.Name);
        widest = std::max(widest, CB_TextPreset->fontMetrics().horizontalAdvance(preset.Name));
    }
    // The list opens wide enough for whole names; the box shows their start.
    CB_TextPreset->view()->setMinimumWidth(widest + 16);
}

void TWTMTools::ShowPicture(const QImage &picture)
{
    // The picture is only drawn into a new pixmap, not kept; a null one brings back the empty
    // squares.
    WTMPicThumb->setPixmap(Checkered(picture, PicThumbSide));
}

void TWTMTools::ShowSettings(const TWTMInfo &layer, bool placedByHand, const QImage &picture)
{
    // These setters emit the same value signals as a move by the user whenever the value differs,
    // so a slot that writes to the layer has to tell the two apart. Sliders and spin box also
    // clamp: a Size of 250 would show as 200.
    TB_Opacity->setValue(layer.Opacity);
    TB_WTMSize->setValue(layer.Size);
    CB_SizeBasis->setCurrentIndex(layer.Basis);
    SE_Margin->setValue(layer.Margin);
    TB_Angle->setValue(layer.Angle);
    TB_Repeat->setValue(layer.Repeat);
    AlignSelector->SetSelectedAlign(layer.Align);
    // Replaces the selection made just above. The layer is const here, so its own Align is kept
    // and shows again once it is no longer placed by hand.
    if (placedByHand)
        AlignSelector->SetSelectedAlign(waNS);
    // Only the control that belongs to the kind is filled. The other keeps what an earlier layer
    // left in it, which is not seen as long as ShowMode is given the mode of the same kind.
    if (!IsTextKind(layer.Kind))
        ShowPicture(picture);
    else
        EB_WTMText->setText(layer.Text);
}
