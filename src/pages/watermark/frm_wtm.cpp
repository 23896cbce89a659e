#include "frm_wtm.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMap>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QStyledItemDelegate>
#include <QThreadPool>
#include <QVBoxLayout>

#include "batch/batch.h"
#include "batch/omconfig.h"
#include "controls/alignselector.h"
#include "controls/myhintwnd.h"
#include "controls/mylabel.h"
#include "controls/mypanel.h"
#include "controls/tcolor.h"
#include "kit/appstyle.h"
#include "kit/frm_statbar.h"
#include "pages/watermark/speccharsdlg.h"
#include "pages/watermark/textpresetdlg.h"
#include "platform/imaging/imagefile.h"
#include "platform/shell/shownpath.h"
#include "platform/shell/wholefile.h"
#include "watermark/layerset.h"
#include "watermark/textfields.h"
#include "watermark/txtpresetfile.h"
#include "watermark/wtmapply.h"
#include "widgets/mview.h"
#include "widgets/picturefiledialog.h"
#include "widgets/pview.h"

namespace {

const QColor AccentBlue(0, 99, 220);
const QColor ActiveRed(255, 1, 152);
const QColor DarkGrey(100, 100, 100);
const QColor LightGrey(235, 235, 235);
const QColor Silver(192, 192, 192);
const QColor PaleYellow(255, 255, 203);
const QColor DisabledGrey(205, 205, 205);
const QColor HintCream(255, 249, 215);
const QColor RowText(102, 102, 102);

constexpr int LeftColumnWidth = 216;
constexpr int ThumbStripHeight = 130;
// Photos burned at once by Apply: with the streamed band path each already
// decodes beside its burning and encoding, and two keep both cores busy.
constexpr int ApplyPhotosInFlight = 2;
constexpr int ThumbStripGap = 32;
constexpr int RowHeight = 24;
constexpr int DeleteGlyphZone = 20;
const QString CommonSection = QStringLiteral("common");
const QString PicPathKey = QStringLiteral("LastWTMPicPath");
const QString LayersPathKey = QStringLiteral("LastWTMLayersPath");

// Layer rows: silver when selected, white separators, check box, bold grey
// caption and the delete glyph at the right end.
class TLayerRowDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        return QSize(QStyledItemDelegate::sizeHint(option, index).width(), RowHeight);
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const QRect r = option.rect;
        const bool selected = option.state & QStyle::State_Selected;
        painter->fillRect(r, selected ? Silver : LightGrey);
        painter->setPen(Qt::white);
        if (index.row() > 0)
            painter->drawLine(r.topLeft(), r.topRight());
        if (index.row() == index.model()->rowCount() - 1)
            painter->drawLine(r.bottomLeft(), r.bottomRight());

        QStyleOptionViewItem check = option;
        initStyleOption(&check, index);
        const QWidget *widget = option.widget;
        QStyle *style = widget ? widget->style() : QApplication::style();
        check.rect = style->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &check, widget);
        check.state = check.state & ~QStyle::State_HasFocus;
        check.state |= index.data(Qt::CheckStateRole).toInt() == Qt::Checked ? QStyle::State_On : QStyle::State_Off;
        style->drawPrimitive(QStyle::PE_IndicatorItemViewItemCheck, &check, painter, widget);

        QFont font = AppFont(8, true);
        painter->setFont(font);
        painter->setPen(RowText);
        const int textHeight = QFontMetrics(font).height();
        const int d = (RowHeight - textHeight) / 2;
        const QRect text(check.rect.right() + 4 + d, r.top() + d, r.width() - check.rect.right() - DeleteGlyphZone - 8,
                         textHeight);
        painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter, index.data(Qt::DisplayRole).toString());

        const QRect glyph(r.right() - DeleteGlyphZone + 4, r.top() + (RowHeight - 12) / 2, 12, 12);
        painter->setRenderHint(QPainter::Antialiasing, true);
        painter->setPen(Qt::NoPen);
        painter->setBrush(QColor(200, 60, 60));
        painter->drawEllipse(glyph);
        painter->setPen(QPen(Qt::white, 1.6));
        painter->drawLine(glyph.topLeft() + QPoint(4, 4), glyph.bottomRight() - QPoint(3, 3));
        painter->drawLine(glyph.topRight() + QPoint(-3, 4), glyph.bottomLeft() + QPoint(4, -3));
        painter->setRenderHint(QPainter::Antialiasing, false);
    }
};

TMyLabel *MakeLink(QWidget *parent, const char *name, const QString &caption)
{
    auto *link = MakeTextLabel(parent, name);
    link->SetCaption(caption);
    link->SetFontColor(AccentBlue);
    link->SetWordWrap(false);
    link->SetTextMargin(0);
    link->setCursor(Qt::PointingHandCursor);
    link->setFont(AppFont(8, false, true));
    link->setFixedHeight(18);
    return link;
}

TMyLabel *MakeCaption(QWidget *parent, const QString &caption, bool bold = false)
{
    auto *label = MakeTextLabel(parent, "label");
    label->SetCaption(caption);
    label->SetFontColor(DarkGrey);
    label->SetWordWrap(false);
    label->SetTextMargin(0);
    label->setFont(AppFont(8, bold));
    label->setFixedHeight(18);
    return label;
}

TMyLabel *MakeColumnTitle(QWidget *parent, const char *name, const QString &caption)
{
    auto *title = new TMyLabel(parent);
    title->setObjectName(QLatin1String(name));
    title->SetCaption(caption);
    title->SetColor(DarkGrey);
    title->SetBorderColor(DarkGrey);
    title->SetFontColor(Qt::white);
    title->setFont(AppFont(9, true));
    title->setFixedHeight(24);
    return title;
}

QSlider *MakeSlider(QWidget *parent, const char *name, int min, int max, int start, int ticks)
{
    auto *slider = new QSlider(Qt::Horizontal, parent);
    slider->setObjectName(QLatin1String(name));
    slider->setRange(min, max);
    slider->setValue(start);
    slider->setTickInterval(ticks);
    slider->setTickPosition(QSlider::TicksBelow);
    return slider;
}

// A 16 x 16 picture of grey squares with dark outlines: the end marks of
// the size slider (a small and a large square) and of the repeat slider (two
// copies close together and far apart).
QLabel *SquaresGlyph(QWidget *parent, const QList<QRect> &squares)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    {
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
    return SquaresGlyph(parent, {QRect((16 - side) / 2, (16 - side) / 2, side, side)});
}

QLabel *RepeatGlyph(QWidget *parent, int gap)
{
    const int start = (16 - 10 - gap) / 2;
    return SquaresGlyph(parent, {QRect(start, start, 5, 5), QRect(start + 5 + gap, start + 5 + gap, 5, 5)});
}

// A titled slider row with its two end marks.
QWidget *SliderPanel(QWidget *parent, const QString &title, QSlider *slider, QWidget *low, QWidget *high)
{
    auto *panel = new QWidget(parent);
    auto *layout = new QGridLayout(panel);
    layout->setContentsMargins(0, 2, 0, 0);
    layout->setVerticalSpacing(0);
    layout->addWidget(MakeCaption(panel, title, true), 0, 0, 1, 3);
    slider->setParent(panel);
    low->setParent(panel);
    high->setParent(panel);
    layout->addWidget(low, 1, 0);
    layout->addWidget(slider, 1, 1);
    layout->addWidget(high, 1, 2);
    return panel;
}

QString BoxStyle()
{
    return QStringLiteral("background: rgb(255,255,203); border: 1px solid rgb(100,100,100);");
}

// Grey and white squares behind a picture, so that its transparency shows.
QPixmap Checkered(const QImage &picture, int side)
{
    QPixmap canvas(side, side);
    QPainter painter(&canvas);
    for (int y = 0; y < side; y += 8)
        for (int x = 0; x < side; x += 8)
            painter.fillRect(x, y, 8, 8, ((x + y) / 8) % 2 ? QColor(204, 204, 204) : Qt::white);
    if (!picture.isNull()) {
        const QImage fitted = picture.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        painter.drawImage((side - fitted.width()) / 2, (side - fitted.height()) / 2, fitted);
    }
    return canvas;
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
        return widget() ? widget()->sizeHint() + QSize(frame, frame) : QScrollArea::sizeHint();
    }
};

// The name a photo of Apply is written under until it takes its place:
// hidden, beside it, and still a JPEG name.
QString PassingFileName(const QString &target)
{
    const QFileInfo file(target);
    return file.absolutePath() + QStringLiteral("/.") + file.fileName() + QStringLiteral(".part.jpg");
}

} // namespace

// One run of "Apply": the layers as they were when it started and the
// photos still to go.
struct TFrame_WTM::TApplyRun
{
    std::shared_ptr<const TApplyLayers> Layers;
    QList<int> Indexes;
    int Next = 0;
    int Done = 0;
    int InFlight = 0;
    int FirstIndex = -1;
    bool Cancelled = false;
    QStringList Errors;
    // Results waiting for an earlier photo, by the order photos started.
    QMap<int, std::function<void()>> Arrived;
    int NextToTake = 0;
};

TFrame_WTM::TFrame_WTM(TOMConfig *config, TFrame_StatBar *statBar, TBatch *batch, QWidget *parent)
    : QFrame(parent), FConfig(config), FStatBar(statBar), FBatch(batch), FEngine(batch),
      FTextPresetFile(TextPresetFileName()), FApplyPool(std::make_unique<QThreadPool>())
{
    FApplyPool->setMaxThreadCount(ApplyPhotosInFlight);
    setObjectName(QStringLiteral("frm_WTM"));
    SetWhiteBackground(this);
    setFont(AppFont(8));
    FEngine.SetListener(this);
    BuildControls();
    ShowTools(tmNone);
    FillPresetCombo();
}

TFrame_WTM::~TFrame_WTM()
{
    FEngine.SetListener(nullptr);
}

// The tools column runs the page's whole height, so that the tools of every
// kind fit beside the preview at the window's usual size; the thumbnail strip
// runs under the preview.
void TFrame_WTM::BuildControls()
{
    auto *page = new QHBoxLayout(this);
    page->setContentsMargins(8, 8, 8, 0);
    page->setSpacing(8);
    page->addWidget(BuildLeftColumn());

    auto *right = new QVBoxLayout;
    right->setContentsMargins(0, 0, 0, 0);
    right->setSpacing(0);
    right->addWidget(BuildPreview(), 1);
    panel_Thumbs = new QWidget(this);
    panel_Thumbs->setObjectName(QStringLiteral("panel_Thumbs"));
    panel_Thumbs->setFixedHeight(ThumbStripHeight);
    auto *thumbs = new QVBoxLayout(panel_Thumbs);
    thumbs->setContentsMargins(0, 0, 0, 0);
    right->addWidget(panel_Thumbs);
    page->addLayout(right, 1);
}

QWidget *TFrame_WTM::BuildLeftColumn()
{
    auto *column = new QWidget(this);
    column->setFixedWidth(LeftColumnWidth);
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 8);
    layout->setSpacing(0);

    label_ToolsTitle = MakeColumnTitle(column, "label_ToolsTitle", QStringLiteral("Watermark tools"));
    layout->addWidget(label_ToolsTitle);
    panel_Tools = new TMyPanel(column);
    panel_Tools->setObjectName(QStringLiteral("panel_Tools"));
    panel_Tools->SetColor(Qt::white);
    panel_Tools->SetBorderColor(Silver);
    panel_Tools->SetBorderWidth(1);
    auto *tools = new QVBoxLayout(panel_Tools);
    tools->setContentsMargins(1, 1, 1, 1);
    tools->setSpacing(0);

    auto *tabs = new TMyPanel(panel_Tools);
    tabs->SetColor(LightGrey);
    auto *tabRow = new QHBoxLayout(tabs);
    tabRow->setContentsMargins(4, 4, 4, 0);
    tabRow->setSpacing(2);
    const QStringList tabNames = {QStringLiteral("Text"), QStringLiteral("Image"), QStringLiteral("Tiled")};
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
        connect(tab, &TMyLabel::clicked, this, [this, i] { tab_WTMXClick(i); });
        tabRow->addWidget(tab);
        tab_WTMX[i] = tab;
    }
    tools->addWidget(tabs);
    PaintToolTabs();

    Hint = new TMyHintWnd(panel_Tools);
    Hint->setObjectName(QStringLiteral("Hint"));
    Hint->SetColor(HintCream);
    Hint->SetBorderColor(HintCream);
    Hint->SetBorderWidth(10);
    Hint->SetLinkColor(AccentBlue);
    Hint->SetAutoSize(true);
    Hint->SetResIdList({QStringLiteral("HINT_P21")});
    Hint->SetResIdIndex(0);
    auto *hintFrame = new QWidget(panel_Tools);
    auto *hintLayout = new QVBoxLayout(hintFrame);
    hintLayout->setContentsMargins(8, 8, 8, 8);
    hintLayout->addWidget(Hint);
    tools->addWidget(hintFrame);
    // The tools take the height they need first and the layer list the rest;
    // they scroll only when the window is too short for them and the list's
    // smallest height together.
    scroll_Tools = new TToolsScrollArea(panel_Tools);
    scroll_Tools->setObjectName(QStringLiteral("scroll_Tools"));
    scroll_Tools->setFrameShape(QFrame::NoFrame);
    scroll_Tools->setWidgetResizable(true);
    scroll_Tools->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_Tools->setWidget(BuildTools(scroll_Tools));
    SetWhiteBackground(scroll_Tools->viewport());
    SetWhiteBackground(panel_ToolsBody);
    tools->addWidget(scroll_Tools, 1);
    layout->addWidget(panel_Tools);
    layout->addSpacing(8);
    QWidget *layers = BuildLayers();
    layers->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);
    layers->setMinimumHeight(layers->minimumSizeHint().height());
    layout->addWidget(layers, 1);
    return column;
}

QWidget *TFrame_WTM::BuildTools(QWidget *parent)
{
    panel_ToolsBody = new QWidget(parent);
    panel_ToolsBody->setObjectName(QStringLiteral("panel_ToolsBody"));
    auto *layout = new QVBoxLayout(panel_ToolsBody);
    layout->setContentsMargins(8, 4, 8, 6);
    layout->setSpacing(0);

    label_AddMoreWTM = MakeLink(panel_ToolsBody, "label_AddMoreWTM", QString());
    label_AddMoreWTM->SetCaptions({QStringLiteral("add one more text watermark"),
                                   QStringLiteral("add one more image watermark"),
                                   QStringLiteral("add one more tiled watermark")});
    connect(label_AddMoreWTM, &TMyLabel::clicked, this, &TFrame_WTM::label_AddMoreWTMClick);
    layout->addWidget(label_AddMoreWTM);

    panel_Text = new QWidget(panel_ToolsBody);
    auto *text = new QVBoxLayout(panel_Text);
    text->setContentsMargins(0, 0, 0, 0);
    text->setSpacing(2);
    EB_WTMText = new QLineEdit(panel_Text);
    EB_WTMText->setObjectName(QStringLiteral("EB_WTMText"));
    EB_WTMText->setStyleSheet(BoxStyle());
    connect(EB_WTMText, &QLineEdit::textEdited, this, &TFrame_WTM::EB_WTMTextChange);
    text->addWidget(EB_WTMText);
    label_AddSpecChars = MakeLink(panel_Text, "label_AddSpecChars", QStringLiteral("add special characters"));
    connect(label_AddSpecChars, &TMyLabel::clicked, this, &TFrame_WTM::label_AddSpecCharsClick);
    label_InsertField = MakeLink(panel_Text, "label_InsertField", QStringLiteral("insert field"));
    connect(label_InsertField, &TMyLabel::clicked, this, &TFrame_WTM::label_InsertFieldClick);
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
    connect(CB_TextPreset, &QComboBox::activated, this, &TFrame_WTM::CB_TextPresetChange);
    text->addWidget(CB_TextPreset);
    label_EditTextPreset = MakeLink(panel_Text, "label_EditTextPreset", QStringLiteral("edit/add preset"));
    connect(label_EditTextPreset, &TMyLabel::clicked, this, &TFrame_WTM::label_EditTextPresetClick);
    text->addWidget(label_EditTextPreset);
    layout->addWidget(panel_Text);

    panel_Pic = new QWidget(panel_ToolsBody);
    auto *pic = new QGridLayout(panel_Pic);
    pic->setContentsMargins(0, 0, 0, 0);
    pic->setVerticalSpacing(2);
    pic->addWidget(MakeCaption(panel_Pic, QStringLiteral("Select watermark image from"), true), 0, 0, 1, 2);
    bt_OpenPicDisk = MakeLink(panel_Pic, "bt_OpenPicDisk", QStringLiteral("Your disk"));
    connect(bt_OpenPicDisk, &TMyLabel::clicked, this, &TFrame_WTM::bt_OpenPicDiskClick);
    pic->addWidget(bt_OpenPicDisk, 1, 0, Qt::AlignTop);
    WTMPicThumb = new QLabel(panel_Pic);
    WTMPicThumb->setObjectName(QStringLiteral("WTMPicThumb"));
    WTMPicThumb->setFixedSize(80, 80);
    WTMPicThumb->setPixmap(Checkered(QImage(), 80));
    pic->addWidget(WTMPicThumb, 1, 1);
    layout->addWidget(panel_Pic);

    TB_Opacity = MakeSlider(panel_ToolsBody, "TB_Opacity", 0, 254, 254, 26);
    connect(TB_Opacity, &QSlider::valueChanged, this, &TFrame_WTM::TB_OpacityChange);
    panel_Opacity = SliderPanel(panel_ToolsBody, QStringLiteral("Watermark Opacity"), TB_Opacity,
                                MakeCaption(panel_ToolsBody, QStringLiteral("0")),
                                MakeCaption(panel_ToolsBody, QStringLiteral("100")));
    layout->addWidget(panel_Opacity);
    TB_WTMSize = MakeSlider(panel_ToolsBody, "TB_WTMSize", 10, 200, 100, 10);
    connect(TB_WTMSize, &QSlider::valueChanged, this, &TFrame_WTM::TB_WTMSizeChange);
    panel_Size = SliderPanel(panel_ToolsBody, QStringLiteral("Watermark Size"), TB_WTMSize,
                             SizeGlyph(panel_ToolsBody, 5), SizeGlyph(panel_ToolsBody, 13));
    layout->addWidget(panel_Size);
    TB_Angle = MakeSlider(panel_ToolsBody, "TB_Angle", -180, 180, 0, 45);
    connect(TB_Angle, &QSlider::valueChanged, this, &TFrame_WTM::TB_AngleChange);
    panel_Angle = SliderPanel(panel_ToolsBody, QStringLiteral("Watermark Angle"), TB_Angle,
                              MakeCaption(panel_ToolsBody, QStringLiteral("\u2212180\u00B0")),
                              MakeCaption(panel_ToolsBody, QStringLiteral("180\u00B0")));
    layout->addWidget(panel_Angle);
    TB_Repeat = MakeSlider(panel_ToolsBody, "TB_Repeat", 0, 100, 50, 10);
    connect(TB_Repeat, &QSlider::valueChanged, this, &TFrame_WTM::TB_RepeatChange);
    panel_Repeat = SliderPanel(panel_ToolsBody, QStringLiteral("Watermark Repeat"), TB_Repeat,
                               RepeatGlyph(panel_ToolsBody, 0), RepeatGlyph(panel_ToolsBody, 6));
    layout->addWidget(panel_Repeat);

    panel_Align = new QWidget(panel_ToolsBody);
    // The caption beside the selector keeps the column short enough for the
    // window's smallest size.
    auto *align = new QHBoxLayout(panel_Align);
    align->setContentsMargins(0, 4, 0, 2);
    align->addWidget(MakeCaption(panel_Align, QStringLiteral("Watermark Align"), true), 0, Qt::AlignTop);
    AlignSelector = new TAlignSelector(panel_Align);
    AlignSelector->setObjectName(QStringLiteral("AlignSelector"));
    AlignSelector->SetCellBackGround(LightGrey);
    AlignSelector->SetCellBorderColor(DarkGrey);
    AlignSelector->SetCellActiveBorderColor(AccentBlue);
    AlignSelector->SetCellActivePointColor(ActiveRed);
    connect(AlignSelector, &TAlignSelector::selected, this, &TFrame_WTM::AlignSelectorSelect);
    align->addWidget(AlignSelector, 0, Qt::AlignRight);
    layout->addWidget(panel_Align);

    panel_TiledChoice = new QWidget(panel_ToolsBody);
    auto *choice = new QHBoxLayout(panel_TiledChoice);
    choice->setContentsMargins(0, 8, 0, 8);
    label_TextTileSel = MakeLink(panel_TiledChoice, "label_TextTileSel", QStringLiteral("Text"));
    label_ImageTileSel = MakeLink(panel_TiledChoice, "label_ImageTileSel", QStringLiteral("Image"));
    auto *orWord = MakeLink(panel_TiledChoice, "label_TileOr", QStringLiteral("or"));
    auto *tileWord = MakeLink(panel_TiledChoice, "label_TileQ", QStringLiteral("tile?"));
    for (TMyLabel *word : {orWord, tileWord}) {
        word->SetFontColor(DarkGrey);
        word->setFont(AppFont(10));
        // The words between the choices act as the "Text" tab.
        connect(word, &TMyLabel::clicked, this, [this] { tab_WTMXClick(0); });
    }
    label_TextTileSel->setFont(AppFont(10, true, true));
    label_ImageTileSel->setFont(AppFont(10, true, true));
    connect(label_TextTileSel, &TMyLabel::clicked, this, &TFrame_WTM::label_TextTileSelClick);
    connect(label_ImageTileSel, &TMyLabel::clicked, this, &TFrame_WTM::label_ImageTileSelClick);
    choice->addStretch();
    for (TMyLabel *word : {label_TextTileSel, orWord, label_ImageTileSel, tileWord})
        choice->addWidget(word);
    choice->addStretch();
    layout->addWidget(panel_TiledChoice);
    return panel_ToolsBody;
}

QWidget *TFrame_WTM::BuildLayers()
{
    auto *panel = new QWidget(this);
    auto *layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    label_LayersTitle = MakeColumnTitle(panel, "label_LayersTitle", QString());
    label_LayersTitle->SetCaptions({QStringLiteral("Watermark layers"), QStringLiteral("Text"), QStringLiteral("Image"),
                                    QStringLiteral("Tiled Text"), QStringLiteral("Tiled Image")});
    label_LayersTitle->SetCaptionIndex(0);
    layout->addWidget(label_LayersTitle);

    CLB_Layers = new QListWidget(panel);
    CLB_Layers->setObjectName(QStringLiteral("CLB_Layers"));
    CLB_Layers->setItemDelegate(new TLayerRowDelegate(CLB_Layers));
    CLB_Layers->setStyleSheet(QStringLiteral("QListWidget { background: rgb(235,235,235); border: none; }"));
    CLB_Layers->setSelectionMode(QAbstractItemView::SingleSelection);
    CLB_Layers->viewport()->installEventFilter(this);
    connect(CLB_Layers, &QListWidget::itemChanged, this,
            [this](QListWidgetItem *item) { CLB_LayersClickCheck(CLB_Layers->row(item)); });
    CLB_Layers->setMinimumHeight(2 * RowHeight);
    layout->addWidget(CLB_Layers, 1);

    auto *files = new QWidget(panel);
    auto *fileRow = new QHBoxLayout(files);
    fileRow->setContentsMargins(4, 2, 4, 2);
    label_SaveLayers = MakeLink(files, "label_SaveLayers", QStringLiteral("Save layers\u2026"));
    label_LoadLayers = MakeLink(files, "label_LoadLayers", QStringLiteral("Load layers\u2026"));
    connect(label_SaveLayers, &TMyLabel::clicked, this, &TFrame_WTM::label_SaveLayersClick);
    connect(label_LoadLayers, &TMyLabel::clicked, this, &TFrame_WTM::label_LoadLayersClick);
    fileRow->addWidget(label_SaveLayers);
    fileRow->addStretch();
    fileRow->addWidget(label_LoadLayers);
    layout->addWidget(files);

    auto *apply = new TMyPanel(panel);
    apply->setObjectName(QStringLiteral("panel_Apply"));
    apply->SetColor(LightGrey);
    apply->setFixedHeight(63);
    auto *applyLayout = new QVBoxLayout(apply);
    applyLayout->setContentsMargins(8, 6, 8, 4);
    applyLayout->setSpacing(2);
    bt_WTMApply = new TMyLabel(apply);
    bt_WTMApply->setObjectName(QStringLiteral("bt_WTMApply"));
    bt_WTMApply->SetCaption(QStringLiteral("Apply to selected images"));
    bt_WTMApply->SetAlignment(Qt::AlignHCenter);
    bt_WTMApply->SetColor(AccentBlue);
    bt_WTMApply->SetFontColor(Qt::white);
    bt_WTMApply->SetBorderStyle(Qt::NoPen);
    bt_WTMApply->SetBorderRadius(4);
    bt_WTMApply->SetDisabledColor(DisabledGrey);
    bt_WTMApply->SetDisabledColorInUse(true);
    bt_WTMApply->setFont(AppFont(9, true));
    bt_WTMApply->setFixedHeight(28);
    bt_WTMApply->setCursor(Qt::PointingHandCursor);
    connect(bt_WTMApply, &TMyLabel::clicked, this, &TFrame_WTM::bt_WTMApplyClick);
    applyLayout->addWidget(bt_WTMApply);
    CB_SaveOnDone = new QCheckBox(QStringLiteral("save/upload when ready"), apply);
    CB_SaveOnDone->setObjectName(QStringLiteral("CB_SaveOnDone"));
    connect(CB_SaveOnDone, &QCheckBox::clicked, this, [this] { bt_WTMApply->parentWidget()->setFocus(); });
    applyLayout->addWidget(CB_SaveOnDone);
    layout->addWidget(apply);
    return panel;
}

QWidget *TFrame_WTM::BuildPreview()
{
    auto *column = new QWidget(this);
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    PView1 = new PView(column);
    PView1->setObjectName(QStringLiteral("PView"));
    PView1->setModel(&FEngine.Objects());
    connect(PView1, &PView::objectMoveResize, this, &TFrame_WTM::PViewObjectMoveResize);
    connect(PView1, &PView::objectSelected, this, &TFrame_WTM::PViewObjectSelected);
    layout->addWidget(PView1, 1);

    auto *zoom = new TMyPanel(column);
    zoom->setObjectName(QStringLiteral("panel_Zoom"));
    zoom->SetColor(LightGrey);
    zoom->setFixedHeight(30);
    auto *row = new QHBoxLayout(zoom);
    row->setContentsMargins(8, 2, 8, 2);
    row->addWidget(MakeCaption(zoom, QStringLiteral("Zoom picture"), true));
    TB_Zoom = MakeSlider(zoom, "TB_Zoom", 10, 200, 100, 10);
    TB_Zoom->setTickPosition(QSlider::NoTicks);
    TB_Zoom->setFixedWidth(200);
    connect(TB_Zoom, &QSlider::valueChanged, this, &TFrame_WTM::TB_ZoomChange);
    row->addWidget(TB_Zoom);
    label_ZoomPerc = MakeCaption(zoom, QStringLiteral("100%"));
    label_ZoomPerc->setFixedWidth(40);
    row->addWidget(label_ZoomPerc);
    row->addStretch();
    bt_FitToWnd = MakeLink(zoom, "bt_FitToWnd", QStringLiteral("Fit to window"));
    bt_ActualPix = MakeLink(zoom, "bt_ActualPix", QStringLiteral("Actual Pixels"));
    connect(bt_FitToWnd, &TMyLabel::clicked, this, &TFrame_WTM::bt_FitToWndClick);
    connect(bt_ActualPix, &TMyLabel::clicked, this, &TFrame_WTM::bt_ActualPixClick);
    row->addWidget(bt_FitToWnd);
    row->addSpacing(12);
    row->addWidget(bt_ActualPix);
    layout->addWidget(zoom);
    return column;
}

void TFrame_WTM::SetTextPresetFile(const QString &fileName)
{
    FTextPresetFile = fileName;
    FillPresetCombo();
}

void TFrame_WTM::FillPresetCombo()
{
    FTextPresets = ListTextPresets();
    QString error;
    if (!LoadTextPresets(FTextPresets, FTextPresetFile, &error))
        qWarning("%s", qPrintable(error));
    CB_TextPreset->clear();
    int widest = 0;
    for (const TTxtPreset &preset : FTextPresets) {
        CB_TextPreset->addItem(preset.Name);
        widest = std::max(widest, CB_TextPreset->fontMetrics().horizontalAdvance(preset.Name));
    }
    // The list opens wide enough for whole names; the box shows their start.
    CB_TextPreset->view()->setMinimumWidth(widest + 16);
}

// The active tab: pink with white text; the others grey with blue,
// underlined text.
void TFrame_WTM::PaintToolTabs()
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

void TFrame_WTM::SetToolTab(int tab)
{
    FActiveTab = tab;
    PaintToolTabs();
}

TWTMInfo *TFrame_WTM::Layer(int row) const
{
    return row >= 0 && row < LayerCount() ? FLayers[size_t(row)].Info.get() : nullptr;
}

QString TFrame_WTM::LayerCaption(int row) const
{
    return row >= 0 && row < LayerCount() ? FLayers[size_t(row)].Caption : QString();
}

int TFrame_WTM::SelectedRow() const
{
    const QList<QListWidgetItem *> selected = CLB_Layers->selectedItems();
    return selected.isEmpty() ? -1 : CLB_Layers->row(selected.first());
}

TWTMInfo *TFrame_WTM::SelectedLayer() const
{
    return Layer(SelectedRow());
}

TFrame_WTM::TLayerRow *TFrame_WTM::SelectedRowRecord()
{
    const int row = SelectedRow();
    return row >= 0 ? &FLayers[size_t(row)] : nullptr;
}

void TFrame_WTM::SelectRow(int row)
{
    if (row < 0 || row >= CLB_Layers->count()) {
        CLB_Layers->clearSelection();
        return;
    }
    CLB_Layers->setCurrentRow(row);
    CLB_Layers->item(row)->setSelected(true);
}

void TFrame_WTM::AppendLayerRow(std::unique_ptr<TWTMInfo> info, const QImage &picture)
{
    const TWTMKind kind = info->Kind;
    const QString caption = WTMKindCaption(kind) + u' ' + QString::number(++FLayerCounters[size_t(kind)]);
    auto *item = new QListWidgetItem(caption);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    {
        const QSignalBlocker quiet(CLB_Layers);
        item->setCheckState(info->Visible ? Qt::Checked : Qt::Unchecked);
        CLB_Layers->addItem(item);
    }
    FLayers.push_back({std::move(info), caption, picture});
    SelectRow(CLB_Layers->count() - 1);
}

void TFrame_WTM::AddLayer(TWTMKind kind)
{
    const int counter = FLayerCounters[size_t(kind)] + 1;
    auto info = std::make_unique<TWTMInfo>(
        TWTMInfo::New(kind, WTMKindCaption(kind) + u' ' + QString::number(counter), FTextPresets));
    TWTMInfo *layer = info.get();
    AlignSelector->SetSelectedAlign(waMC);
    if (IsTextKind(kind) && CB_TextPreset->count() > 0)
        CB_TextPreset->setCurrentIndex(0);
    FEngine.CreateLayerObjects(*layer);
    FEngine.CreateTileObject(*layer);
    AppendLayerRow(std::move(info), QImage());
    if (IsTextKind(kind))
        FEngine.RefreshLayer(*layer);
    PView1->updateObjects();
    ShowLayerSettings(*layer);
    LayersNotApplied = true;
    if (IsTextKind(kind)) {
        EB_WTMText->selectAll();
        EB_WTMText->setFocus();
    }
    UpdateApplyButton();
}

void TFrame_WTM::ShowTools(TToolMode mode)
{
    const bool changed = mode != FToolMode;
    FToolMode = mode;
    const bool none = mode == tmNone;
    Hint->parentWidget()->setVisible(none);
    scroll_Tools->setVisible(!none);
    if (none) {
        SetToolTab(-1);
        bt_WTMApply->setEnabled(false);
        return;
    }
    const bool choice = mode == tmTiledChoice;
    const bool text = mode == tmText || mode == tmTiledText;
    const bool picture = mode == tmImage || mode == tmTiledImage;
    const bool tiled = mode == tmTiledText || mode == tmTiledImage;
    label_AddMoreWTM->setVisible(!choice);
    label_AddMoreWTM->SetCaptionIndex(mode == tmText ? 0 : mode == tmImage ? 1 : 2);
    panel_Text->setVisible(text);
    panel_Pic->setVisible(picture);
    panel_Opacity->setVisible(!choice);
    panel_Size->setVisible(!choice);
    panel_Angle->setVisible(!choice);
    panel_Repeat->setVisible(tiled);
    panel_Align->setVisible(mode == tmText || mode == tmImage);
    panel_TiledChoice->setVisible(choice);
    // Never taller than the tools shown, so the rest goes to the layer list.
    panel_ToolsBody->layout()->invalidate();
    panel_ToolsBody->layout()->activate();
    scroll_Tools->setMaximumHeight(panel_ToolsBody->sizeHint().height());
    // Other tools start at their top.
    if (changed)
        scroll_Tools->verticalScrollBar()->setValue(0);
}

void TFrame_WTM::ShowLayerSettings(TWTMInfo &layer)
{
    // Each slider's handler writes the same value back and refreshes.
    TB_Opacity->setValue(layer.Opacity);
    TB_WTMSize->setValue(layer.Size);
    TB_Angle->setValue(layer.Angle);
    TB_Repeat->setValue(layer.Repeat);
    AlignSelector->SetSelectedAlign(layer.Align);
    const TBatchItem *item = FBatch ? FBatch->GetItem(CurrentPhotoID()) : nullptr;
    const TFloatWTMPos *placed = item && item->FloatWTM ? item->FloatWTM->Find(layer.ObjectHandle) : nullptr;
    if (placed && placed->Active)
        AlignSelector->SetSelectedAlign(waNS);
    if (!IsTextKind(layer.Kind)) {
        const TLayerRow *row = nullptr;
        for (const TLayerRow &candidate : FLayers)
            if (candidate.Info.get() == &layer)
                row = &candidate;
        WTMPicThumb->setPixmap(Checkered(row ? row->Picture : QImage(), 80));
    } else {
        EB_WTMText->setText(layer.Text);
    }
}

void TFrame_WTM::UpdateApplyButton()
{
    bool anyChecked = false;
    for (const TLayerRow &row : FLayers)
        anyChecked = anyChecked || row.Info->Visible;
    bt_WTMApply->setEnabled(anyChecked && !FRun);
}

void TFrame_WTM::HideAllLayers()
{
    for (int row = 0; row < CLB_Layers->count(); ++row)
        CLB_Layers->item(row)->setCheckState(Qt::Unchecked);
    PView1->updateObjects();
}

void TFrame_WTM::PreviewPhoto(int index)
{
    if (!FGrid || index < 0 || index >= FGrid->imageCount())
        return;
    ++FPreviewTicket;
    const int id = FGrid->imageID(index);
    const TBatchItem *item = FBatch ? FBatch->GetItem(id) : nullptr;
    Imaging::ImageResult loaded;
    if (item)
        loaded = Imaging::loadImage(item->CurFile);
    else
        loaded.error = QStringLiteral("No photo with ID %1 in the batch.").arg(id);
    ShowPhoto(id, loaded, QImage());
}

void TFrame_WTM::DeleteLayer(int row)
{
    TWTMInfo *layer = Layer(row);
    if (!layer)
        return;
    CLB_Layers->item(row)->setCheckState(Qt::Unchecked);
    FEngine.RemoveLayerObjects(*layer);
    {
        const QSignalBlocker quiet(CLB_Layers);
        delete CLB_Layers->takeItem(row);
    }
    FLayers.erase(FLayers.begin() + row);
    SelectRow(CLB_Layers->count() > 0 ? 0 : -1);
    PView1->setSelectedObject(-1);
    PView1->updateObjects();
    UpdateApplyButton();
}

void TFrame_WTM::tab_WTMXClick(int tab)
{
    if (tab == FActiveTab)
        return;
    SetToolTab(tab);
    if (tab == 0) {
        ShowTools(tmText);
        AddLayer(wkText);
    } else if (tab == 1) {
        ShowTools(tmImage);
        AddLayer(wkImage);
        WTMPicThumb->setPixmap(Checkered(QImage(), 80));
    } else {
        ShowTools(tmTiledChoice);
    }
}

void TFrame_WTM::label_AddMoreWTMClick()
{
    switch (FToolMode) {
    case tmTiledText:
    case tmTiledImage: ShowTools(tmTiledChoice); break;
    case tmText: AddLayer(wkText); break;
    case tmImage: AddLayer(wkImage); break;
    default: break;
    }
}

void TFrame_WTM::label_TextTileSelClick()
{
    ShowTools(tmTiledText);
    AddLayer(wkTiledText);
}

void TFrame_WTM::label_ImageTileSelClick()
{
    ShowTools(tmTiledImage);
    AddLayer(wkTiledImage);
}

void TFrame_WTM::CLB_LayersClick(const QPoint &pos)
{
    const int row = SelectedRow();
    if (row >= 0 && pos.x() > CLB_Layers->viewport()->width() - DeleteGlyphZone
        && CLB_Layers->visualItemRect(CLB_Layers->item(row)).contains(pos))
        DeleteLayer(row);
    TWTMInfo *layer = SelectedLayer();
    if (!layer) {
        ShowTools(tmNone);
        return;
    }
    ShowTools(TToolMode(layer->Kind));
    SetToolTab(IsTiledKind(layer->Kind) ? 2 : layer->Kind - 1);
    ShowLayerSettings(*layer);
    PView1->setSelectedObject(layer->Tiled ? -1 : layer->ObjectHandle);
    CLB_Layers->setFocus();
}

void TFrame_WTM::CLB_LayersClickCheck(int row)
{
    TWTMInfo *layer = Layer(row);
    if (!layer)
        return;
    FEngine.SetLayerVisible(*layer, CLB_Layers->item(row)->checkState() == Qt::Checked);
    PView1->updateObjects();
    UpdateApplyButton();
}

void TFrame_WTM::TB_OpacityChange()
{
    TWTMInfo *layer = SelectedLayer();
    if (!layer)
        return;
    FEngine.SetLayerOpacity(*layer, TB_Opacity->value());
    PView1->updateObjects();
}

void TFrame_WTM::TB_WTMSizeChange()
{
    TWTMInfo *layer = SelectedLayer();
    if (!layer)
        return;
    layer->Size = TB_WTMSize->value();
    FEngine.RefreshLayer(*layer);
}

void TFrame_WTM::TB_AngleChange()
{
    TWTMInfo *layer = SelectedLayer();
    TB_Angle->setToolTip(QStringLiteral("%1\u00B0").arg(TB_Angle->value()));
    if (!layer || layer->Angle == TB_Angle->value())
        return;
    layer->Angle = TB_Angle->value();
    FEngine.RefreshLayer(*layer);
}

void TFrame_WTM::TB_RepeatChange()
{
    TWTMInfo *layer = SelectedLayer();
    if (!layer)
        return;
    layer->Repeat = TB_Repeat->value();
    FEngine.ScaleLayer(*layer, true);
    FEngine.BuildTilePlane(*layer);
}

void TFrame_WTM::AlignSelectorSelect()
{
    TWTMInfo *layer = SelectedLayer();
    if (!layer)
        return;
    TBatchItem *item = FBatch ? FBatch->GetItem(CurrentPhotoID()) : nullptr;
    if (TFloatWTMPos *placed = item && item->FloatWTM ? item->FloatWTM->Find(layer->ObjectHandle) : nullptr) {
        placed->Active = false;
        placed->X = 0;
        placed->Y = 0;
    }
    layer->SetAlign(AlignSelector->SelectedAlign());
    layer->Preset.Align = layer->Align;
    FEngine.RefreshLayer(*layer);
}

void TFrame_WTM::EB_WTMTextChange()
{
    TWTMInfo *layer = SelectedLayer();
    if (!layer || !EB_WTMText->isModified())
        return;
    layer->Text = EB_WTMText->text();
    layer->Preset.Text = layer->Text;
    FEngine.RefreshLayer(*layer);
}

void TFrame_WTM::label_AddSpecCharsClick()
{
    TSCForm::PickInto(this, label_AddSpecChars->mapToGlobal(QPoint(-2, 4)), EB_WTMText);
}

void TFrame_WTM::label_InsertFieldClick()
{
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("menu_InsertField"));
    for (const TTextFieldEntry &entry : TextFieldMenu())
        menu.addAction(QStringLiteral("%1\t%2").arg(entry.Description, entry.Field))->setData(entry.Field);
    if (const QAction *chosen = menu.exec(label_InsertField->mapToGlobal(QPoint(0, label_InsertField->height()))))
        InsertTextField(chosen->data().toString());
}

void TFrame_WTM::InsertTextField(const QString &field)
{
    InsertAtCaret(EB_WTMText, field);
}

void TFrame_WTM::CB_TextPresetChange()
{
    CB_TextPreset->parentWidget()->setFocus();
    TWTMInfo *layer = SelectedLayer();
    const int index = CB_TextPreset->currentIndex();
    if (!layer || index < 0 || index >= FTextPresets.size())
        return;
    layer->Preset = FTextPresets.at(index);
    FEngine.RefreshLayer(*layer);
}

void TFrame_WTM::label_EditTextPresetClick()
{
    TWTMInfo *layer = SelectedLayer();
    if (!layer)
        return;
    TTxtPresetDlg dialog(this, FTextPresetFile);
    dialog.InitialPreset = layer->Preset;
    dialog.OnPresetChanged = [this, layer](const TTxtPreset &preset) {
        layer->Preset = preset;
        FEngine.RefreshLayer(*layer);
    };
    if (dialog.exec() != QDialog::Accepted)
        return;
    FillPresetCombo();
    const QString name = dialog.EB_PresetName->text();
    for (int i = 0; i < FTextPresets.size(); ++i)
        if (FTextPresets.at(i).Name.compare(name, Qt::CaseInsensitive) == 0)
            CB_TextPreset->setCurrentIndex(i);
}

void TFrame_WTM::bt_OpenPicDiskClick()
{
    QString folder = FConfig->ReadString(PicPathKey, TOMConfig::GetPicturesFolder(), CommonSection);
    if (!QFileInfo(folder).isDir())
        folder = TOMConfig::GetPicturesFolder();
    PictureFileDialog dialog(
        this, QStringLiteral("Select Watermark Image"), folder,
        QStringLiteral("Known graphic files (*.jpg;*.jpeg;*.gif;*.png;*.bmp) (*.jpg *.jpeg *.gif *.png *.bmp)"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const QString path = dialog.selectedFiles().constFirst();
    try {
        FConfig->WriteString(PicPathKey, QFileInfo(path).absolutePath() + u'/', CommonSection);
    } catch (const std::exception &failure) {
        qWarning("%s", failure.what());
    }
    QString error;
    if (!OpenPicFile(path, &error))
        QMessageBox::warning(this, QStringLiteral("Select Watermark Image"), error);
}

bool TFrame_WTM::OpenPicFile(const QString &path, QString *error)
{
    const Imaging::ImageResult picture = Imaging::loadImage(path);
    if (!picture.ok()) {
        if (error)
            *error = picture.error;
        return false;
    }
    WTMPicThumb->setPixmap(Checkered(picture.image, 80));
    TLayerRow *row = SelectedRowRecord();
    if (!row || IsTextKind(row->Info->Kind))
        return true;
    row->Picture = picture.image;
    FEngine.SetLayerPicture(*row->Info, picture.image, path);
    return true;
}

void TFrame_WTM::MViewClick(const QPoint &pos)
{
    const int index = FGrid->imageAt(pos);
    if (index >= 0) {
        PreviewPhoto(index);
    } else {
        // A click beside every thumbnail clears the selection as the user's own.
        const QList<int> selected = FGrid->selectedIndexes();
        FGrid->deselectAll();
        for (const int deselected : selected)
            if (FGrid->userEvents().onImageDeselect)
                FGrid->userEvents().onImageDeselect(deselected);
    }
    FGrid->viewport()->update();
}

void TFrame_WTM::MViewKeyDown(QKeyEvent *event)
{
    if (event->key() == Qt::Key_A && event->modifiers() == Qt::ControlModifier) {
        FGrid->selectAll();
        FGrid->viewport()->update();
    }
}

void TFrame_WTM::TB_ZoomChange()
{
    PView1->setZoom(TB_Zoom->value());
    label_ZoomPerc->SetCaption(QString::number(TB_Zoom->value()) + u'%');
}

void TFrame_WTM::bt_ActualPixClick()
{
    TB_Zoom->setValue(100);
}

void TFrame_WTM::bt_FitToWndClick()
{
    PView1->fitToWindow();
    TB_Zoom->setValue(std::clamp(int(PView1->zoom()), 10, 200));
}

void TFrame_WTM::PViewObjectMoveResize(int handle)
{
    TBatchItem *item = FBatch ? FBatch->GetItem(CurrentPhotoID()) : nullptr;
    const OverlayObject *object = FEngine.Objects().object(handle);
    if (!item || !object)
        return;
    if (!item->FloatWTM)
        item->FloatWTM = std::make_unique<TFloatWTMList>();
    const QPoint at = object->rect.topLeft();
    if (TFloatWTMPos *placed = item->FloatWTM->Find(handle)) {
        placed->X = at.x();
        placed->Y = at.y();
        placed->Active = true;
    } else {
        item->FloatWTM->Add(handle, at.x(), at.y());
    }
    if (const TWTMInfo *layer = SelectedLayer(); layer && layer->ObjectHandle == handle)
        AlignSelector->SetSelectedAlign(waNS);
}

// Clicking a layer in the preview selects its row, as a click in the list.
void TFrame_WTM::PViewObjectSelected(int handle)
{
    for (int row = 0; row < LayerCount(); ++row) {
        if (Layer(row)->ObjectHandle != handle || row == SelectedRow())
            continue;
        SelectRow(row);
        CLB_LayersClick(QPoint(-1, -1));
        PView1->setFocus();
    }
}

bool TFrame_WTM::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == CLB_Layers->viewport() && event->type() == QEvent::MouseButtonRelease) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton) {
            const QPoint pos = mouse->position().toPoint();
            // Let the list handle the click (selection, check box) first.
            QMetaObject::invokeMethod(this, [this, pos] { CLB_LayersClick(pos); }, Qt::QueuedConnection);
        }
    }
    return QFrame::eventFilter(watched, event);
}

void TFrame_WTM::showEvent(QShowEvent *event)
{
    QFrame::showEvent(event);
    if (!FGrid)
        return;
    FGrid->placeIn(panel_Thumbs);
    FGrid->setFlow(MView::Flow::SingleRow);
    // The strip is only as high as a thumbnail with its caption and the
    // scroll bar: the cells sit at its top.
    FGrid->setGaps(ThumbStripGap, 2);
    MView::UserEvents events;
    events.onClick = [this](QPoint pos) { MViewClick(pos); };
    events.onKeyDown = [this](QKeyEvent *key) { MViewKeyDown(key); };
    events.onKeyUp = [](QKeyEvent *) {};
    FGrid->setUserEvents(events);
    if (!FRun)
        PreviewPhoto(0);
    FGrid->setFocus();
}

void TFrame_WTM::bt_WTMApplyClick()
{
    if (FLayers.empty() || FRun || !FGrid || !bt_WTMApply->isEnabled())
        return;
    auto layers = std::make_shared<TApplyLayers>();
    for (const TLayerRow &row : FLayers) {
        layers->Layers.append(*row.Info);
        layers->Pictures.append(row.Picture);
    }
    if (FGrid->selectedCount() == 0)
        FGrid->selectAll();
    FRun = std::make_unique<TApplyRun>();
    FRun->Layers = layers;
    FRun->Indexes = FGrid->selectedIndexes();
    QApplication::setOverrideCursor(Qt::BusyCursor);
    FStatBar->SetProcess(TFrame_StatBar::psWatermarking);
    FStatBar->ShowBar();
    FStatBar->ShowCancel([this] { CancelApply(); });
    UpdateApplyButton();
    DispatchApplyJobs();
    if (FRun && FRun->InFlight == 0)
        FinishApply(std::move(FRun));
}

void TFrame_WTM::CancelApply()
{
    if (FRun)
        FRun->Cancelled = true;
}

// Starts the next photos, ApplyPhotosInFlight at a time. The working copy's
// name is chosen here, on the UI thread. A photo is written beside its
// working copy under a passing name and put in its place only when its
// result arrives here and the run was not cancelled, so a Cancel leaves
// every photo not yet done as it was, also one whose earlier result would
// be overwritten.
void TFrame_WTM::DispatchApplyJobs()
{
    while (FRun && !FRun->Cancelled && FRun->InFlight < ApplyPhotosInFlight && FRun->Next < FRun->Indexes.size()) {
        const int seq = FRun->Next++;
        const int index = FRun->Indexes.at(seq);
        if (FRun->FirstIndex < 0)
            FRun->FirstIndex = index;
        const int id = FGrid->imageID(index);
        TBatchItem *item = FBatch->GetItem(id);
        // A photo skipped here has nothing to take later.
        FRun->Arrived.insert(seq, [] {});
        if (!item)
            continue;
        const QString source = item->CurFile;
        const QString oldWorkFile = item->WorkFile;
        if (!FBatch->MakeWorkFile(id, false)) {
            item->CurFile = source;
            FRun->Errors.append(QStringLiteral("No working copy can be made for %1.").arg(shownPath(source)));
            ++FRun->Done;
            continue;
        }
        FRun->Arrived.remove(seq);
        TApplyPhotoJob job;
        job.ID = id;
        job.OrigFile = item->OrigFile;
        job.Source = source;
        const QString target = AppliedFileName(item->WorkFile);
        job.Target = PassingFileName(target);
        item->CurFile = source;
        item->WorkFile = target;
        for (int i = 0; item->FloatWTM && i < FRun->Layers->Layers.size(); ++i)
            if (const TFloatWTMPos *placed = item->FloatWTM->Find(FRun->Layers->Layers.at(i).ObjectHandle))
                job.Placements.append({i, placed->Active, placed->X, placed->Y});
        ++FRun->InFlight;
        const std::shared_ptr<const TApplyLayers> layers = FRun->Layers;
        job.ThumbnailBox = FGrid->cellSize();
        FApplyPool->start([this, layers, job, seq, index, target, oldWorkFile] {
            const TApplyPhotoResult result = RunApplyPhotoJob(*layers, job);
            const auto take = [=, this] { PhotoApplied(index, job, target, oldWorkFile, result); };
            QMetaObject::invokeMethod(this, [this, seq, take] { PhotoArrived(seq, take); }, Qt::QueuedConnection);
        });
    }
}

// Results are taken in the order their photos started, so that progress,
// Cancel and the photos kept follow the grid's order.
void TFrame_WTM::PhotoArrived(int seq, const std::function<void()> &take)
{
    if (!FRun)
        return;
    FRun->Arrived.insert(seq, take);
    while (FRun && FRun->Arrived.contains(FRun->NextToTake)) {
        const std::function<void()> next = FRun->Arrived.take(FRun->NextToTake++);
        next();
    }
}

void TFrame_WTM::PhotoApplied(int index, const TApplyPhotoJob &job, const QString &target,
                              const QString &oldWorkFile, const TApplyPhotoResult &result)
{
    if (!FRun)
        return;
    --FRun->InFlight;
    TBatchItem *item = FBatch->GetItem(job.ID);
    QString error = result.Status.error;
    if (FRun->Cancelled || !item) {
        // Not done when the run was cancelled: the photo stays as it was.
        QFile::remove(job.Target);
        if (item) {
            item->WorkFile = oldWorkFile;
            item->CurFile = job.Source;
        }
        if (FRun->InFlight == 0)
            FinishApply(std::move(FRun));
        return;
    }
    if (error.isEmpty() && !replaceWithFile(job.Target, target, &error))
        error = QStringLiteral("Could not write \"%1\" (%2).").arg(shownPath(target), error);
    ++FRun->Done;
    if (error.isEmpty()) {
        item->WorkFile = target;
        item->CurFile = target;
        FGrid->setImage(index, result.Thumbnail, result.FullSize);
    } else {
        QFile::remove(job.Target);
        item->WorkFile = oldWorkFile;
        item->CurFile = job.Source;
        FRun->Errors.append(error);
    }
    const int done = FRun->Done;
    const int total = int(FRun->Indexes.size());
    emit ApplyProgress(done, total);
    DispatchApplyJobs();
    if (FRun->InFlight > 0) {
        // Lets the window repaint; another photo's result may arrive meanwhile.
        FStatBar->SetProgress(done, total);
        return;
    }
    std::unique_ptr<TApplyRun> run = std::move(FRun);
    FStatBar->SetProgress(done, total);
    FinishApply(std::move(run));
}

void TFrame_WTM::FinishApply(std::unique_ptr<TApplyRun> run)
{
    FStatBar->HideCancel();
    FStatBar->HideBar(true);
    QApplication::restoreOverrideCursor();
    const bool cancelled = run->Cancelled;
    if (!cancelled) {
        FGrid->deselectAll();
        FGrid->viewport()->update();
        LayersNotApplied = false;
        HideAllLayers();
    }
    UpdateApplyButton();
    if (!run->Errors.isEmpty())
        QMessageBox::warning(this, QStringLiteral("Watermarking"),
                             QStringLiteral("These photos were not watermarked:\n\n") + run->Errors.join(u'\n'));
    const auto ended = [this, cancelled] {
        emit ApplyFinished();
        if (!cancelled && CB_SaveOnDone->isChecked() && OnShowPage)
            OnShowPage(2);
    };
    if (run->FirstIndex >= 0)
        PreviewPhotoInBackground(run->FirstIndex, ended);
    else
        ended();
}

// The watermarked photo is read and scaled for the view on a worker, so the
// window does not stall on a large photo at the end of a run.
void TFrame_WTM::PreviewPhotoInBackground(int index, const std::function<void()> &shown)
{
    const int id = FGrid->imageID(index);
    const TBatchItem *item = FBatch->GetItem(id);
    if (!item) {
        shown();
        return;
    }
    const quint64 ticket = ++FPreviewTicket;
    const QString file = item->CurFile;
    const double zoom = PView1->zoom();
    QThreadPool::globalInstance()->start([this, ticket, id, file, zoom, shown] {
        const Imaging::ImageResult loaded = Imaging::loadImage(file);
        const QImage scaled = loaded.ok() ? PView::scaledForZoom(loaded.image, zoom) : QImage();
        QMetaObject::invokeMethod(
            this,
            [this, ticket, id, loaded, scaled, shown] {
                // A photo previewed meanwhile wins.
                if (ticket == FPreviewTicket)
                    ShowPhoto(id, loaded, scaled);
                shown();
            },
            Qt::QueuedConnection);
    });
}

void TFrame_WTM::ShowPhoto(int id, const Imaging::ImageResult &loaded, const QImage &scaled)
{
    if (loaded.ok()) {
        FEngine.SetPhoto(loaded.image, id);
        QList<TWTMInfo *> layers;
        for (const TLayerRow &row : FLayers)
            layers.append(row.Info.get());
        FEngine.RefreshAllLayers(layers);
    } else {
        FEngine.SetPhoto(QImage(), -1);
        FStatBar->label_ExStat->SetCaption(loaded.error);
    }
    PView1->setPhoto(FEngine.Photo(), scaled);
    if (TWTMInfo *layer = SelectedLayer())
        ShowLayerSettings(*layer);
}

bool TFrame_WTM::SaveLayers(const QString &fileName, QString &error) const
{
    QList<TWTMInfo> layers;
    for (const TLayerRow &row : FLayers)
        layers.append(*row.Info);
    return WriteLayerSet(fileName, layers, error);
}

bool TFrame_WTM::LoadLayers(const QString &fileName, QString &error)
{
    QList<TWTMInfo> layers;
    if (!ReadLayerSet(fileName, layers, error))
        return false;
    QList<QImage> pictures;
    for (const TWTMInfo &layer : layers) {
        QImage picture;
        if (!IsTextKind(layer.Kind) && !layer.ImageFile.isEmpty()) {
            const Imaging::ImageResult loaded = Imaging::loadImage(layer.ImageFile);
            if (!loaded.ok()) {
                error = QStringLiteral("%1: %2").arg(shownPath(fileName), loaded.error);
                return false;
            }
            picture = loaded.image;
        }
        pictures.append(picture);
    }
    while (LayerCount() > 0)
        DeleteLayer(LayerCount() - 1);
    for (int i = 0; i < layers.size(); ++i) {
        auto info = std::make_unique<TWTMInfo>(layers.at(i));
        TWTMInfo *layer = info.get();
        layer->ObjectHandle = -1;
        layer->TileObjectHandle = -1;
        FEngine.CreateLayerObjects(*layer);
        FEngine.CreateTileObject(*layer);
        AppendLayerRow(std::move(info), pictures.at(i));
        if (!pictures.at(i).isNull())
            FEngine.SetLayerPicture(*layer, pictures.at(i), layer->ImageFile);
        else
            FEngine.RefreshLayer(*layer);
    }
    LayersNotApplied = LayerCount() > 0;
    CLB_LayersClick(QPoint(-1, -1));
    PView1->updateObjects();
    UpdateApplyButton();
    return true;
}

void TFrame_WTM::label_SaveLayersClick()
{
    const QString folder = FConfig->ReadString(LayersPathKey, TOMConfig::GetPicturesFolder(), CommonSection);
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Save layers"), folder,
                                                      QStringLiteral("Layer sets (*.json)"));
    if (path.isEmpty())
        return;
    QString error;
    if (!SaveLayers(path, error)) {
        QMessageBox::warning(this, QStringLiteral("Save layers"), error);
        return;
    }
    try {
        FConfig->WriteString(LayersPathKey, QFileInfo(path).absolutePath() + u'/', CommonSection);
    } catch (const std::exception &failure) {
        qWarning("%s", failure.what());
    }
}

void TFrame_WTM::label_LoadLayersClick()
{
    const QString folder = FConfig->ReadString(LayersPathKey, TOMConfig::GetPicturesFolder(), CommonSection);
    const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("Load layers"), folder,
                                                      QStringLiteral("Layer sets (*.json)"));
    if (path.isEmpty())
        return;
    try {
        FConfig->WriteString(LayersPathKey, QFileInfo(path).absolutePath() + u'/', CommonSection);
    } catch (const std::exception &failure) {
        qWarning("%s", failure.what());
    }
    QString error;
    if (!LoadLayers(path, error))
        QMessageBox::warning(this, QStringLiteral("Load layers"), error);
}

void TFrame_WTM::LayerTextChanged(const TWTMInfo &layer)
{
    if (&layer == SelectedLayer())
        EB_WTMText->setText(layer.Text);
}

void TFrame_WTM::LayerAlignChanged(const TWTMInfo &layer)
{
    if (&layer == SelectedLayer())
        AlignSelector->SetSelectedAlign(layer.Align);
}

void TFrame_WTM::RepaintView()
{
    PView1->updateObjects();
}
