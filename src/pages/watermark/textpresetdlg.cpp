/*
 * Builds a fixed-size dialog for one text style and keeps the style being edited in the controls
 * themselves, so a new field needs a control, a line in FillControls and a line in BuildPreset.
 * The constructor creates the controls, and the first showEvent fills them from InitialPreset and
 * then turns LiveUpdates on. From there an edit runs through its handler to Notify, which hands a
 * complete new preset to OnPresetChanged. Handlers for number input hold back while the text they
 * check is not a number. Saving builds the preset once more, writes it to the file and closes the
 * dialog only if that worked.
 */
#include "textpresetdlg.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFontDatabase>
#include <QLineEdit>
#include <QMessageBox>
#include <QRegularExpressionValidator>
#include <QSlider>

#include "controls/alignselector.h"
#include "controls/mylabel.h"
#include "controls/mypanel.h"
#include "controls/tcolor.h"
#include "kit/appstyle.h"
#include "pages/watermark/speccharsdlg.h"
#include "watermark/txtpresetfile.h"

namespace {

// Two of these colours also show state: TitleRed borders a style toggle that is down, and BarGrey
// borders one that is up and fills the width box while it is disabled.
const QColor TitleRed(255, 1, 152);
const QColor LabelGrey(100, 100, 100);
const QColor BoxYellow(255, 255, 203);
const QColor BarGrey(205, 205, 205);
const QColor AccentBlue(0, 99, 220);
const QColor HotBlue(60, 148, 255);
// Key of the dynamic property that holds a toggle's state; IsDown and SetDown must use the same
// one.
const char *const DownProperty = "Down";

// A toggle that never went through SetDown has no such property and reads as up, because an
// invalid QVariant converts to false.
bool IsDown(const TMyLabel *toggle)
{
    return toggle->property(DownProperty).toBool();
}

// Changes the stored state and its looks together. Setting the property alone would change what
// BuildPreset reads while the button still showed the old state.
void SetDown(TMyLabel *toggle, bool down)
{
    toggle->setProperty(DownProperty, down);
    toggle->SetChecked(down);
    toggle->SetBorderColor(down ? TitleRed : BarGrey);
    toggle->update();
}

// QColor::name() gives the #rrggbb form that style sheets accept, so BoxYellow (255, 255, 203)
// becomes #ffffcb.
QString BoxStyle(const QColor &back)
{
    return QStringLiteral("background: %1; border: 1px solid rgb(100,100,100);").arg(back.name());
}

// A whole number of 0 or more; empty text is none.
bool IsWholeNumber(const QString &text)
{
    // toInt returns 0 for text it can't convert, so the >= 0 test alone would accept "abc". The
    // flag is tested last because toInt has to set it first.
    bool ok = false;
    return !text.isEmpty() && text.toInt(&ok) >= 0 && ok;
}

// Converts the text of a box, using the fallback when it is empty, not a number or too large for
// an int: "007" gives 7, "" gives the fallback.
int NumberOr(const QString &text, int fallback)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok ? value : fallback;
}

TMyLabel *AddText(QWidget *parent, const QString &text, const QRect &geometry)
{
    auto *label = MakeTextLabel(parent, "label");
    label->SetCaption(text);
    label->SetFontColor(LabelGrey);
    label->SetTextMargin(0);
    label->SetWordWrap(false);
    label->setGeometry(geometry);
    return label;
}

// The caller connects the click; only the looks, the hover colour and the place are set here.
TMyLabel *AddButton(QWidget *parent, const char *name, const QString &caption, const QColor &back,
                    const QColor &text, const QRect &geometry)
{
    auto *button = new TMyLabel(parent);
    button->setObjectName(QLatin1String(name));
    button->SetCaption(caption);
    button->SetAlignment(Qt::AlignHCenter);
    button->SetColor(back);
    button->SetFontColor(text);
    button->SetBorderStyle(Qt::NoPen);
    button->SetBorderRadius(4);
    button->SetHotTrackColor(HotBlue);
    button->SetHotTrackInUse(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setGeometry(geometry);
    return button;
}

} // namespace

// Nothing is read from presetFile here: the path is only kept for bt_SaveClick. LiveUpdates is
// still false, so signals raised while the controls are built reach no one.
TTxtPresetDlg::TTxtPresetDlg(QWidget *parent, const QString &presetFile)
    : QDialog(parent), FPresetFile(presetFile)
{
    setObjectName(QStringLiteral("TxtPresetDlg"));
    setWindowTitle(QStringLiteral("Edit / add preset"));
    setWindowFlags((windowFlags() | Qt::MSWindowsFixedSizeDialogHint) & ~Qt::WindowContextHelpButtonHint);
    setFixedSize(652, 484);
    SetWhiteBackground(this);
    setFont(AppFont(8));
    BuildControls();
}

// Controls placed in an area use coordinates relative to it. The title takes the top 18 pixels, so
// their y positions have to start below that.
QWidget *TTxtPresetDlg::AddArea(const QString &title, const QRect &geometry)
{
    auto *area = new QWidget(this);
    area->setGeometry(geometry);
    auto *label = MakeTextLabel(area, "label_AreaTitle");
    label->SetCaption(title);
    label->SetFontColor(TitleRed);
    label->setFont(AppFont(9, true));
    label->SetTextMargin(0);
    label->SetWordWrap(false);
    label->setGeometry(0, 0, geometry.width(), 18);
    return area;
}

// maxLength also sets the largest value that can be typed: 4 digits allow 9999, 2 digits allow 99.
QLineEdit *TTxtPresetDlg::AddNumberBox(QWidget *area, const char *name, int maxLength, const QRect &geometry)
{
    auto *box = new QLineEdit(area);
    box->setObjectName(QLatin1String(name));
    box->setMaxLength(maxLength);
    // Only digits can be typed or pasted: the values are sizes in pixels.
    box->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), box));
    box->setStyleSheet(BoxStyle(BoxYellow));
    box->setGeometry(geometry);
    // textEdited fires for the user's typing but not for setText, so filling the box from code
    // does not run the handler.
    connect(box, &QLineEdit::textEdited, this, [this, box] { EB_NumChange(box); });
    return box;
}

// The caption also picks the font style: "B" is drawn bold, "I" italic and "U" underlined. Any
// other caption would get the plain font.
TMyLabel *TTxtPresetDlg::AddToggle(QWidget *area, const char *name, const QString &caption, int x)
{
    auto *toggle = new TMyLabel(area);
    toggle->setObjectName(QLatin1String(name));
    toggle->SetCaption(caption);
    toggle->SetAlignment(Qt::AlignHCenter);
    toggle->SetTextMargin(0);
    toggle->SetColor(Qt::white);
    toggle->SetBorderWidth(2);
    QFont font = AppFont(9, caption == u"B");
    font.setItalic(caption == u"I");
    font.setUnderline(caption == u"U");
    toggle->setFont(font);
    toggle->setCursor(Qt::PointingHandCursor);
    toggle->setGeometry(x, 112, 24, 22);
    // Gives the toggle its property and border before it can be clicked; FillControls may set it
    // again later.
    SetDown(toggle, false);
    connect(toggle, &TMyLabel::clicked, this, [this, toggle] { bt_FontFlagClick(toggle); });
    toggle->SetRole(lrCheckBox);
    return toggle;
}

// The label's own fill colour is the stored value: PickColor and FillControls set it, and
// BuildPreset reads it back with Color().
TMyLabel *TTxtPresetDlg::AddSwatch(QWidget *area, const char *name, int y)
{
    auto *swatch = new TMyLabel(area);
    swatch->setObjectName(QLatin1String(name));
    swatch->SetBorderColor(LabelGrey);
    swatch->SetColor(Qt::black);
    swatch->setCursor(Qt::PointingHandCursor);
    swatch->setGeometry(80, y, 40, 20);
    connect(swatch, &TMyLabel::clicked, this, [this, swatch] { PickColor(swatch); });
    return swatch;
}

// The slider runs from 0 to 255, the unit the preset stores, while the labels at its ends show
// percent: the middle, 128, stands for about 50. Its width comes from the area, so the area must
// have its geometry before this call. An area 250 wide gives a slider from x 20 with width 200,
// and the "100" label at x 222.
QSlider *TTxtPresetDlg::AddOpacitySlider(QWidget *area, const char *name, int y)
{
    auto *slider = new QSlider(Qt::Horizontal, area);
    slider->setObjectName(QLatin1String(name));
    slider->setRange(0, 255);
    slider->setGeometry(20, y, area->width() - 50, 22);
    AddText(area, QStringLiteral("0"), QRect(4, y + 3, 14, 16));
    AddText(area, QStringLiteral("100"), QRect(area->width() - 28, y + 3, 28, 16));
    connect(slider, &QSlider::valueChanged, this, &TTxtPresetDlg::PresetChanged);
    return slider;
}

// Creates the controls that FillControls and BuildPreset use without a null check, so each of them
// has to exist when the constructor ends.
void TTxtPresetDlg::BuildControls()
{
    QWidget *text = AddArea(QStringLiteral("Text for preset"), QRect(12, 10, 628, 52));
    EB_WTMText = new QLineEdit(text);
    EB_WTMText->setObjectName(QStringLiteral("EB_WTMText"));
    EB_WTMText->setStyleSheet(BoxStyle(BoxYellow));
    EB_WTMText->setGeometry(0, 24, 440, 22);
    // textChanged also reports changes made by code. This path goes straight to Notify, without
    // the font size check that PresetChanged makes.
    connect(EB_WTMText, &QLineEdit::textChanged, this, [this] { Notify(); });
    link_AddSpecChars = MakeTextLabel(text, "link_AddSpecChars");
    link_AddSpecChars->SetCaption(QStringLiteral("add special characters"));
    link_AddSpecChars->SetFontColor(AccentBlue);
    link_AddSpecChars->SetWordWrap(false);
    link_AddSpecChars->setCursor(Qt::PointingHandCursor);
    link_AddSpecChars->setGeometry(452, 26, 160, 18);
    connect(link_AddSpecChars, &TMyLabel::clicked, this, &TTxtPresetDlg::link_AddSpecCharsClick);

    QWidget *font = AddArea(QStringLiteral("Font settings"), QRect(12, 72, 250, 240));
    AddText(font, QStringLiteral("Name:"), QRect(0, 28, 70, 18));
    CB_FontName = new QComboBox(font);
    CB_FontName->setObjectName(QStringLiteral("CB_FontName"));
    QStringList families = QFontDatabase::families();
    // "Default" is added to the installed families so that a preset naming it can be found in the
    // list. Should a family have that very name, removeDuplicates keeps just one.
    families.append(QStringLiteral("Default"));
    families.sort(Qt::CaseInsensitive);
    families.removeDuplicates();
    CB_FontName->addItems(families);
    // Starts with no font chosen, since addItems would otherwise select the first family.
    // BuildPreset turns index -1 into an empty font name.
    CB_FontName->setCurrentIndex(-1);
    CB_FontName->setGeometry(80, 26, 160, 22);
    connect(CB_FontName, &QComboBox::currentIndexChanged, this, &TTxtPresetDlg::PresetChanged);

    AddText(font, QStringLiteral("Size:"), QRect(0, 60, 70, 18));
    CB_FontSize = new QComboBox(font);
    CB_FontSize->setObjectName(QStringLiteral("CB_FontSize"));
    // Must come before the lines below that set a length limit and a validator: a combo box has no
    // line edit until it is editable.
    CB_FontSize->setEditable(true);
    CB_FontSize->addItems({QStringLiteral("8"), QStringLiteral("9"), QStringLiteral("10"), QStringLiteral("12"),
                           QStringLiteral("14"), QStringLiteral("16"), QStringLiteral("18"), QStringLiteral("21"),
                           QStringLiteral("24"), QStringLiteral("28"), QStringLiteral("32"), QStringLiteral("48"),
                           QStringLiteral("72"), QStringLiteral("96")});
    // Three digits at most, so 999 is the largest size that can be typed.
    CB_FontSize->lineEdit()->setMaxLength(3);
    CB_FontSize->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")),
                                                              CB_FontSize));
    // A typed size such as 13 is used but not added to the list when Enter is pressed.
    CB_FontSize->setInsertPolicy(QComboBox::NoInsert);
    CB_FontSize->setGeometry(80, 58, 60, 22);
    connect(CB_FontSize, &QComboBox::currentTextChanged, this, &TTxtPresetDlg::PresetChanged);

    AddText(font, QStringLiteral("Style:"), QRect(0, 114, 70, 18));
    bt_Bold = AddToggle(font, "bt_Bold", QStringLiteral("B"), 80);
    bt_Italic = AddToggle(font, "bt_Italic", QStringLiteral("I"), 108);
    bt_Underline = AddToggle(font, "bt_Underline", QStringLiteral("U"), 136);
    bt_Bold->setAccessibleName(QStringLiteral("Bold"));
    bt_Italic->setAccessibleName(QStringLiteral("Italic"));
    bt_Underline->setAccessibleName(QStringLiteral("Underline"));
    AddText(font, QStringLiteral("Color:"), QRect(0, 148, 70, 18));
    label_FontColor = AddSwatch(font, "label_FontColor", 146);
    label_FontColor->setAccessibleName(QStringLiteral("Font colour"));
    AddText(font, QStringLiteral("Font opacity:"), QRect(0, 180, 120, 18));
    TB_FontOpacity = AddOpacitySlider(font, "TB_FontOpacity", 200);

    QWidget *back = AddArea(QStringLiteral("Background settings"), QRect(276, 72, 220, 240));
    AddText(back, QStringLiteral("Width:"), QRect(0, 28, 70, 18));
    EB_BackWidth = AddNumberBox(back, "EB_BackWidth", 4, QRect(80, 26, 50, 22));
    CB_StretchBackWidth = new QCheckBox(QStringLiteral("Stretch to photo width"), back);
    CB_StretchBackWidth->setObjectName(QStringLiteral("CB_StretchBackWidth"));
    CB_StretchBackWidth->setGeometry(0, 52, 200, 20);
    // clicked fires only for the user, not for setChecked, so FillControls has to call the handler
    // itself.
    connect(CB_StretchBackWidth, &QCheckBox::clicked, this, &TTxtPresetDlg::CB_StretchBackWidthClick);
    CB_BWAuto = new QCheckBox(QStringLiteral("Auto"), back);
    CB_BWAuto->setObjectName(QStringLiteral("CB_BWAuto"));
    // Stays hidden and only carries the preset's BackWidthAuto from FillControls to BuildPreset,
    // so that editing other fields does not lose it.
    CB_BWAuto->hide();
    AddText(back, QStringLiteral("Height:"), QRect(0, 82, 70, 18));
    EB_BackHeight = AddNumberBox(back, "EB_BackHeight", 4, QRect(80, 80, 50, 22));
    AddText(back, QStringLiteral("Roundness:"), QRect(0, 114, 70, 18));
    EB_BackRoundness = AddNumberBox(back, "EB_BackRoundness", 2, QRect(80, 112, 50, 22));
    AddText(back, QStringLiteral("Color:"), QRect(0, 148, 70, 18));
    label_BackColor = AddSwatch(back, "label_BackColor", 146);
    label_BackColor->setAccessibleName(QStringLiteral("Background colour"));
    AddText(back, QStringLiteral("Background opacity:"), QRect(0, 180, 140, 18));
    TB_BackOpacity = AddOpacitySlider(back, "TB_BackOpacity", 200);

    QWidget *align = AddArea(QStringLiteral("Align and position"), QRect(510, 72, 130, 240));
    TxtAlignSelector = new TAlignSelector(align);
    TxtAlignSelector->setObjectName(QStringLiteral("TxtAlignSelector"));
    TxtAlignSelector->move(0, 28);
    TxtAlignSelector->SetCellBackGround(QColor(235, 235, 235));
    TxtAlignSelector->SetCellBorderColor(LabelGrey);
    TxtAlignSelector->SetCellActiveBorderColor(AccentBlue);
    TxtAlignSelector->SetCellActivePointColor(TitleRed);
    connect(TxtAlignSelector, &TAlignSelector::selected, this, [this] { Notify(); });
    AddText(align, QStringLiteral("Offset X:"), QRect(0, 114, 70, 18));
    EB_OffsX = AddNumberBox(align, "EB_OffsX", 4, QRect(70, 112, 50, 22));
    AddText(align, QStringLiteral("Offset Y:"), QRect(0, 146, 70, 18));
    EB_OffsY = AddNumberBox(align, "EB_OffsY", 4, QRect(70, 144, 50, 22));

    BuildEffectControls();

    auto *bar = new TMyPanel(this);
    bar->SetColor(BarGrey);
    bar->setGeometry(0, 430, 652, 54);
    AddText(bar, QStringLiteral("Preset name:"), QRect(12, 18, 80, 18));
    EB_PresetName = new QLineEdit(bar);
    EB_PresetName->setObjectName(QStringLiteral("EB_PresetName"));
    EB_PresetName->setStyleSheet(BoxStyle(BoxYellow));
    EB_PresetName->setGeometry(96, 16, 260, 22);
    // The preset name box above has no connection to Notify: a new name reaches the caller with
    // the next change of another control, or the file on saving.
    bt_Cancel = AddButton(bar, "bt_Cancel", QStringLiteral("Close"), QColor(235, 235, 235), LabelGrey,
                          QRect(420, 12, 100, 30));
    bt_Save = AddButton(bar, "bt_Save", QStringLiteral("Save preset"), AccentBlue, Qt::white,
                        QRect(530, 12, 110, 30));
    connect(bt_Cancel, &TMyLabel::clicked, this, &QDialog::reject);
    connect(bt_Save, &TMyLabel::clicked, this, &TTxtPresetDlg::bt_SaveClick);
}

// Adds the shadow and outline row; called from BuildControls, whose controls it completes.
void TTxtPresetDlg::BuildEffectControls()
{
    QWidget *effects = AddArea(QStringLiteral("Shadow and outline"), QRect(12, 322, 628, 96));
    AddText(effects, QStringLiteral("Shadow:"), QRect(0, 28, 70, 18));
    label_ShadowColor = AddSwatch(effects, "label_ShadowColor", 26);
    label_ShadowColor->setAccessibleName(QStringLiteral("Shadow colour"));
    AddText(effects, QStringLiteral("Offset:"), QRect(140, 28, 48, 18));
    EB_ShadowOffset = AddNumberBox(effects, "EB_ShadowOffset", 2, QRect(190, 26, 40, 22));
    AddText(effects, QStringLiteral("Blur:"), QRect(246, 28, 34, 18));
    EB_ShadowBlur = AddNumberBox(effects, "EB_ShadowBlur", 2, QRect(282, 26, 40, 22));
    AddText(effects, QStringLiteral("Shadow opacity:"), QRect(340, 28, 96, 18));
    // AddOpacitySlider spans the width of the widget it is given. This 192 pixel holder keeps the
    // slider at the right end of the row; placed straight in the 628 pixel area it would run
    // across the other controls.
    auto *opacity = new QWidget(effects);
    opacity->setGeometry(436, 24, 192, 26);
    TB_ShadowOpacity = AddOpacitySlider(opacity, "TB_ShadowOpacity", 0);
    AddText(effects, QStringLiteral("Outline:"), QRect(0, 64, 70, 18));
    label_OutlineColor = AddSwatch(effects, "label_OutlineColor", 62);
    label_OutlineColor->setAccessibleName(QStringLiteral("Outline colour"));
    AddText(effects, QStringLiteral("Width:"), QRect(140, 64, 48, 18));
    EB_OutlineWidth = AddNumberBox(effects, "EB_OutlineWidth", 2, QRect(190, 62, 40, 22));
    AddText(effects, QStringLiteral("Opacity 0 and width 0 draw no shadow and no outline."), QRect(246, 64, 380, 18));
}

// A dialog can be shown more than once, for example after being hidden. LiveUpdates doubles as the
// mark that the first showing is done, so a later one does not overwrite the user's edits.
// InitialPreset therefore has to be set before the dialog is first shown; without it the controls
// keep the values they were built with.
void TTxtPresetDlg::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (LiveUpdates)
        return;
    if (InitialPreset)
        FillControls(*InitialPreset);
    // Set only after filling. Were it set earlier, the text box, combo boxes and sliders would
    // each send a half-filled preset.
    LiveUpdates = true;
}

// Expects LiveUpdates to be off, because several of these setters raise change signals that lead
// to Notify.
void TTxtPresetDlg::FillControls(const TTxtPreset &preset)
{
    EB_PresetName->setText(preset.Name);
    EB_WTMText->setText(preset.Text);
    // MatchFixedString ignores case, so "arial" finds "Arial". A font that is not in the list
    // gives -1, which leaves the box without a choice.
    CB_FontName->setCurrentIndex(CB_FontName->findText(preset.FontName, Qt::MatchFixedString));
    // On an editable combo box this sets the text itself, so a size that is not among the listed
    // ones is shown as well.
    CB_FontSize->setCurrentText(QString::number(preset.FontSize));
    SetDown(bt_Bold, preset.FontBold);
    SetDown(bt_Italic, preset.FontItalic);
    SetDown(bt_Underline, preset.FontUnderline);
    label_FontColor->SetColor(TColorToQColor(preset.FontColor));
    TB_FontOpacity->setValue(preset.FontOpacity);
    CB_BWAuto->setChecked(preset.BackWidthAuto);
    EB_BackWidth->setText(QString::number(preset.BackWidth));
    CB_StretchBackWidth->setChecked(preset.BackWidthStretch);
    // Brings the width box in line with the check box, which setChecked alone does not do. The
    // Notify at its end stays silent while filling.
    CB_StretchBackWidthClick();
    EB_BackHeight->setText(QString::number(preset.BackHeight));
    EB_BackRoundness->setText(QString::number(preset.BackRoundness));
    label_BackColor->SetColor(TColorToQColor(preset.BackColor));
    TB_BackOpacity->setValue(preset.BackOpacity);
    TxtAlignSelector->SetSelectedAlign(preset.Align);
    EB_OffsX->setText(QString::number(preset.OffsX));
    EB_OffsY->setText(QString::number(preset.OffsY));
    label_ShadowColor->SetColor(TColorToQColor(preset.ShadowColor));
    TB_ShadowOpacity->setValue(preset.ShadowOpacity);
    EB_ShadowOffset->setText(QString::number(preset.ShadowOffset));
    EB_ShadowBlur->setText(QString::number(preset.ShadowBlur));
    label_OutlineColor->SetColor(TColorToQColor(preset.OutlineColor));
    EB_OutlineWidth->setText(QString::number(preset.OutlineWidth));
}

// Reads the controls anew on each call and changes nothing, so it can be called at any time after
// construction. An empty number box counts as 0.
TTxtPreset TTxtPresetDlg::BuildPreset() const
{
    TTxtPreset preset;
    preset.Name = EB_PresetName->text();
    preset.Text = EB_WTMText->text();
    // Index -1 means that no family is chosen; the name is then left empty.
    preset.FontName = CB_FontName->currentIndex() < 0 ? QString() : CB_FontName->currentText();
    // Handlers that skip the size check, and saving, can get here while the size box is empty; the
    // preset then has size 12.
    preset.FontSize = NumberOr(CB_FontSize->currentText(), 12);
    preset.FontBold = IsDown(bt_Bold);
    preset.FontItalic = IsDown(bt_Italic);
    preset.FontUnderline = IsDown(bt_Underline);
    preset.FontColor = QColorToTColor(label_FontColor->Color());
    preset.FontOpacity = TB_FontOpacity->value();
    preset.BackWidthAuto = CB_BWAuto->isChecked();
    // Read even while the box is disabled by stretching, so the width is still there when
    // stretching is turned off again.
    preset.BackWidth = NumberOr(EB_BackWidth->text(), 0);
    preset.BackWidthStretch = CB_StretchBackWidth->isChecked();
    // There is no control for this flag: a preset built here has it on, whatever the loaded one
    // held.
    preset.BackHeightAuto = true;
    preset.BackHeight = NumberOr(EB_BackHeight->text(), 0);
    preset.BackRoundness = NumberOr(EB_BackRoundness->text(), 0);
    preset.BackColor = QColorToTColor(label_BackColor->Color());
    preset.BackOpacity = TB_BackOpacity->value();
    preset.Align = TxtAlignSelector->SelectedAlign();
    preset.OffsX = NumberOr(EB_OffsX->text(), 0);
    preset.OffsY = NumberOr(EB_OffsY->text(), 0);
    preset.ShadowColor = QColorToTColor(label_ShadowColor->Color());
    preset.ShadowOpacity = TB_ShadowOpacity->value();
    preset.ShadowOffset = NumberOr(EB_ShadowOffset->text(), 0);
    preset.ShadowBlur = NumberOr(EB_ShadowBlur->text(), 0);
    preset.OutlineColor = QColorToTColor(label_OutlineColor->Color());
    preset.OutlineWidth = NumberOr(EB_OutlineWidth->text(), 0);
    return preset;
}

// The single way out to the caller. It needs both a receiver and filled controls, and sends the
// full preset, so the receiver has nothing to merge.
void TTxtPresetDlg::Notify()
{
    if (OnPresetChanged && LiveUpdates)
        OnPresetChanged(BuildPreset());
}

// Shared by the three style buttons: each connection passes its own button, whose stored state is
// flipped.
void TTxtPresetDlg::bt_FontFlagClick(TMyLabel *button)
{
    SetDown(button, !IsDown(button));
    Notify();
}

// Does what a click on the swatch does; the click itself is connected straight to PickColor in
// AddSwatch.
void TTxtPresetDlg::label_FontColorClick()
{
    PickColor(label_FontColor);
}

void TTxtPresetDlg::label_BackColorClick()
{
    PickColor(label_BackColor);
}

// Runs a modal colour dialog that starts from the swatch's present colour. The result goes into
// the swatch first, since Notify reads it from there.
void TTxtPresetDlg::PickColor(TMyLabel *swatch)
{
    const QColor color = QColorDialog::getColor(swatch->Color(), this, QString(), QColorDialog::DontUseNativeDialog);
    // An invalid colour means the user cancelled: the swatch stays as it was and nothing is sent.
    if (!color.isValid())
        return;
    swatch->SetColor(color);
    Notify();
}

// Stretching and a typed width exclude each other, so the box is enabled only while the check box
// is off; the grey fill makes that visible, as the style sheet fixes the background. Besides the
// click, FillControls calls this to set the first state.
void TTxtPresetDlg::CB_StretchBackWidthClick()
{
    const bool enabled = !CB_StretchBackWidth->isChecked();
    EB_BackWidth->setEnabled(enabled);
    EB_BackWidth->setStyleSheet(BoxStyle(enabled ? BoxYellow : BarGrey));
    Notify();
}

// Serves the font name, the font size and the opacity sliders. Replacing "12" by "24" can pass
// through an empty size box, and the check keeps that moment from being sent as the fallback size.
// While the box is empty a slider move is not sent either, but the next preset that goes out
// includes it.
void TTxtPresetDlg::PresetChanged()
{
    if (IsWholeNumber(CB_FontSize->currentText()))
        Notify();
}

// Checks just the box that was edited. Clearing it to type a new value sends nothing; the first
// digit typed then does.
void TTxtPresetDlg::EB_NumChange(const QLineEdit *box)
{
    if (IsWholeNumber(box->text()))
        Notify();
}

// The popup takes a global point, so the spot 10 pixels left of and 3 above the link's corner is
// mapped to the screen. An inserted character changes EB_WTMText, and its textChanged connection
// then notifies the caller.
void TTxtPresetDlg::link_AddSpecCharsClick()
{
    TSCForm::PickInto(this, link_AddSpecChars->mapToGlobal(QPoint(-10, -3)), EB_WTMText);
}

// Without a name the click has no effect and the dialog stays open.
void TTxtPresetDlg::bt_SaveClick()
{
    const TTxtPreset preset = BuildPreset();
    if (preset.Name.isEmpty())
        return;
    QString error;
    if (!SaveTextPreset(preset, FPresetFile, &error)) {
        // After a failed save the dialog stays open with its edits, so the user can try again.
        QMessageBox::warning(this, windowTitle(), error);
        return;
    }
    accept();
}
