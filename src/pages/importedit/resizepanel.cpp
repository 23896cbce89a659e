// Self
#include "pages/importedit/resizepanel.h"

// Qt
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include <cmath>

// Local
#include "batch/editsteps.h"
#include "controls/mylabel.h"
#include "controls/tcolor.h"
#include "kit/appstyle.h"
#include "pages/importedit/importglyphs.h"
#include "pages/importedit/importwidgets.h"
#include "widgets/mview.h"

namespace {

// How the numbers of the panel size each photo, in the order its mode list
// offers them.
enum TResizeMode { rmSize, rmLongEdge, rmFit };

// One line of the preset list. Width is in pixels and also becomes the item's data; -1 marks the
// heading line, which sets no size.
struct TResizePreset
{
    QString Item;
    int Width;
};

// The heading must stay first: index 0 is what Reset and the key filter select to say that no
// preset applies, and CB_ResizePresetChange ignores it.
const TResizePreset ResizePresets[] = {
    {QStringLiteral("Select preset"), -1},
    {QStringLiteral("Blog friendly (500 px wide)"), 500},
    {QStringLiteral("Good for forums (800 px wide)"), 800},
    {QStringLiteral("E-mail friendly (1024 px wide)"), 1024},
};

// The other dimension for a typed one: the photo's ratio is taken in single
// precision first, then the product is truncated.
int ScaledDimension(int typed, double numerator, double denominator)
{
    // Typing 800 as the width of a 4000 x 3000 photo gives 800 * 0.75 = 600. Truncation can lose a
    // pixel: 500 for a 1000 x 700 photo gives 349, because 0.7 in single precision lies just below
    // 0.7. The denominator must not be zero, so callers rule out an empty photo size first.
    const float ratio = float(numerator / denominator);
    return int(std::trunc(double(typed) * double(ratio)));
}

// The number in an edit, -1 when it holds none ("?" or empty).
int EditValue(const QLineEdit *edit)
{
    // A typed 0 comes back as 0, not as -1, so callers can tell it from a missing number.
    bool ok = false;
    const int value = edit->text().toInt(&ok);
    return ok ? value : -1;
}

} // namespace

// Builds the panel from top to bottom. The grid is only kept as a pointer and asked for its
// selection when a number has to be worked out, so it must outlive the use of this panel. Show is
// not called here; the parts start out shown, which matches FOpen being true at first.
TResizePanel::TResizePanel(const ::MView *grid, QWidget *parent) : TMyPanel(parent), FGrid(grid)
{
    setObjectName(QStringLiteral("panel_Resize"));
    SetParentColor(true);
    SetBorderStyle(Qt::NoPen);
    SetPaddingBottom(4);
    QVBoxLayout *layout = StackIn(this, 0, 6);

    menu_Resize = MakeMenuEntry(this, "menu_Resize", QStringLiteral("Resize selected"), TGlyph::Resize);
    connect(menu_Resize, &TMyLabel::clicked, this, &TResizePanel::menu_ResizeClick);
    layout->addWidget(menu_Resize);

    label_ResizeHint = MakeTextLabel(this, "label_ResizeHint");
    label_ResizeHint->SetCaption(QStringLiteral("Choose a new image size from the preset or enter new dimensions"));
    label_ResizeHint->setFont(AppFont(8));
    label_ResizeHint->SetTextMargin(4);
    label_ResizeHint->SetLayout(Qt::AlignTop);
    label_ResizeHint->setFixedHeight(30);
    layout->addWidget(label_ResizeHint);

    CB_ResizePreset = new QComboBox(this);
    CB_ResizePreset->setObjectName(QStringLiteral("CB_ResizePreset"));
    for (const TResizePreset &preset : ResizePresets)
        CB_ResizePreset->addItem(preset.Item, preset.Width);
    // activated fires only when the user picks an entry. The setCurrentIndex(0) calls elsewhere
    // therefore do not run the handler and leave the numbers alone.
    connect(CB_ResizePreset, &QComboBox::activated, this, &TResizePanel::CB_ResizePresetChange);
    layout->addWidget(CB_ResizePreset);

    layout->addLayout(BuildSizeRow());

    CB_ResizeMode = new QComboBox(this);
    CB_ResizeMode->setObjectName(QStringLiteral("CB_ResizeMode"));
    // The index is cast to TResizeMode when the size is confirmed, so these entries must keep that
    // enum's order.
    CB_ResizeMode->addItems({QStringLiteral("Width \u00D7 height"), QStringLiteral("Long edge"),
                             QStringLiteral("Fit inside width \u00D7 height")});
    connect(CB_ResizeMode, &QComboBox::activated, this, &TResizePanel::CB_ResizeModeChange);
    // The size row is the last item by now, so count() - 1 puts the mode list just above it: at
    // index 3, after the menu entry, the hint and the preset list.
    layout->insertWidget(layout->count() - 1, CB_ResizeMode);

    // On by default: a preset would otherwise blow a small photo up.
    CHK_NoEnlarge = new QCheckBox(QStringLiteral("Don't enlarge"), this);
    CHK_NoEnlarge->setObjectName(QStringLiteral("CHK_NoEnlarge"));
    CHK_NoEnlarge->setChecked(true);
    CHK_NoEnlarge->setToolTip(QStringLiteral("Photos the size would not make smaller are left as they are."));
    layout->addWidget(CHK_NoEnlarge);

    CB_Sharpen = new QComboBox(this);
    CB_Sharpen->setObjectName(QStringLiteral("CB_Sharpen"));
    // The index is cast to TSharpening on confirming, so the order of these entries must match
    // that enum.
    CB_Sharpen->addItems({QStringLiteral("No sharpening"), QStringLiteral("Sharpen for screen: low"),
                          QStringLiteral("Sharpen for screen: standard"), QStringLiteral("Sharpen for screen: high")});
    CB_Sharpen->setToolTip(QStringLiteral("Sharpens photos made smaller, as they lose crispness in the reduction."));
    layout->addWidget(CB_Sharpen);

    bt_ResizeConfirm = MakePageButton(this, "bt_ResizeConfirm", QStringLiteral("Resize selected"));
    bt_ResizeConfirm->setFixedHeight(24);
    connect(bt_ResizeConfirm, &TMyLabel::clicked, this, &TResizePanel::bt_ResizeConfirmClick);
    layout->addWidget(bt_ResizeConfirm, 0, Qt::AlignLeft);
    // Comes last because it reaches into the labels and edits, which must all exist by then.
    ApplyColors();
}

// The widgets get the panel as parent straight away; the returned layout has no parent until the
// constructor adds it to the column, which then owns it.
QHBoxLayout *TResizePanel::BuildSizeRow()
{
    auto *sizeRow = new QHBoxLayout;
    sizeRow->setSpacing(2);
    const auto makeEdit = [this](const char *name) {
        auto *edit = new QLineEdit(this);
        edit->setObjectName(QLatin1String(name));
        edit->setMaxLength(4);
        // Allows an empty field and whole numbers up to 9999. It limits what the user types, not
        // setText, so the code can still put "?" into a field.
        edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d{0,4}")), edit));
        edit->setFixedWidth(44);
        // Routes the field's key presses through eventFilter, which handles Enter and drops the
        // preset once digits are typed.
        edit->installEventFilter(this);
        return edit;
    };
    const auto makeArrowLabel = [this](const char *name, const QString &arrows) {
        TMyLabel *label = MakeTextLabel(this, name);
        label->SetCaption(arrows);
        label->SetWordWrap(false);
        label->SetTextMargin(0);
        label->SetAlignment(Qt::AlignHCenter);
        label->setFont(AppFont(10, true));
        label->setFixedWidth(18);
        return label;
    };
    label_Width = makeArrowLabel("label_Width", QStringLiteral("\u2194"));
    LE_Width = makeEdit("LE_Width");
    label_X = makeArrowLabel("label_X", QStringLiteral("\u00D7"));
    label_Height = makeArrowLabel("label_Height", QStringLiteral("\u2195"));
    LE_Height = makeEdit("LE_Height");
    // textEdited reports typing but not setText. With textChanged, width and height would keep
    // setting each other.
    connect(LE_Width, &QLineEdit::textEdited, this, &TResizePanel::LE_WidthChange);
    connect(LE_Height, &QLineEdit::textEdited, this, &TResizePanel::LE_HeightChange);
    for (QWidget *widget : {static_cast<QWidget *>(label_Width), static_cast<QWidget *>(LE_Width),
                            static_cast<QWidget *>(label_X), static_cast<QWidget *>(label_Height),
                            static_cast<QWidget *>(LE_Height)})
        sizeRow->addWidget(widget);
    sizeRow->addStretch(1);
    return sizeRow;
}

void TResizePanel::ApplyColors()
{
    const QColor darkGrey = TColorToQColor(clHouseDarkGrey);
    menu_Resize->SetColor(TColorToQColor(clHouseLightGrey));
    for (TMyLabel *text : {label_ResizeHint, label_Width, label_X, label_Height})
        text->SetFontColor(darkGrey);
    for (QLineEdit *edit : {LE_Width, LE_Height}) {
        // Works on a copy of the edit's palette so that the other colour roles are kept.
        QPalette pal = edit->palette();
        pal.setColor(QPalette::Text, darkGrey);
        pal.setColor(QPalette::Base, TColorToQColor(clHouseInputYellow));
        edit->setPalette(pal);
    }
}

// Mode, enlarging and sharpening choices survive a reset. FOpen is not changed either, so a panel
// hidden by Reset(false) opens again on Reset(true) if the user had it open.
void TResizePanel::Reset(bool enable)
{
    setEnabled(enable);
    LE_Width->clear();
    LE_Height->clear();
    CB_ResizePreset->setCurrentIndex(0);
    Show(enable && FOpen);
}

// Shows or hides everything below the menu entry, which stays visible so that the panel can be
// opened again. FOpen is left to the caller.
void TResizePanel::Show(bool open)
{
    for (QWidget *part : {static_cast<QWidget *>(label_ResizeHint), static_cast<QWidget *>(CB_ResizePreset),
                          static_cast<QWidget *>(label_Width), static_cast<QWidget *>(LE_Width),
                          static_cast<QWidget *>(label_X), static_cast<QWidget *>(label_Height),
                          static_cast<QWidget *>(LE_Height), static_cast<QWidget *>(CB_ResizeMode),
                          static_cast<QWidget *>(CHK_NoEnlarge), static_cast<QWidget *>(CB_Sharpen),
                          static_cast<QWidget *>(bt_ResizeConfirm)})
        part->setVisible(open);
    // Must follow the loop above, which shows the height parts too; a long edge takes a single
    // number, so they are hidden again.
    const bool twoSides = CB_ResizeMode->currentIndex() != rmLongEdge;
    for (QWidget *part : {static_cast<QWidget *>(label_X), static_cast<QWidget *>(label_Height),
                          static_cast<QWidget *>(LE_Height)})
        part->setVisible(open && twoSides);
}

void TResizePanel::menu_ResizeClick()
{
    FOpen = !FOpen;
    Show(FOpen);
}

// Returning true swallows the key, returning false lets the edit handle it.
bool TResizePanel::eventFilter(QObject *watched, QEvent *event)
{
    if ((watched == LE_Width || watched == LE_Height) && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Enter confirms the size as the button does.
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            bt_ResizeConfirmClick();
            return true;
        }
        const QString text = key->text();
        // Keys that carry no text, such as the arrow keys, go on to the edit.
        if (text.isEmpty())
            return false;
        // isDigit also accepts digits of other scripts, so the limit of 128 keeps only 0 to 9.
        if ((text.size() == 1 && text.at(0).isDigit() && text.at(0).unicode() < 128) || key->key() == Qt::Key_Backspace) {
            // A number changed by hand is no longer the preset's. The other field follows later,
            // when the edit reports the change.
            CB_ResizePreset->setCurrentIndex(0);
            return false;
        }
        return true;
    }
    return TMyPanel::eventFilter(watched, event);
}

// Gives an empty size unless exactly one photo is selected; callers test isEmpty before they
// divide by a side.
QSizeF TResizePanel::SelectedPhotoSize() const
{
    const QList<int> selected = FGrid->selectedIndexes();
    return selected.size() == 1 ? QSizeF(FGrid->originalSize(selected.first())) : QSizeF();
}

void TResizePanel::CB_ResizePresetChange()
{
    const int width = CB_ResizePreset->currentData().toInt();
    if (CB_ResizePreset->currentIndex() <= 0 || width <= 0)
        return;
    LE_Width->setText(QString::number(width));
    const QSizeF size = SelectedPhotoSize();
    // Long edge leaves the height empty, and fit makes a square box, 800 giving 800 x 800. As a
    // size, 800 on a single 4000 x 3000 photo gives a height of 600; without one known photo size
    // the height stays empty and only the width counts.
    if (CB_ResizeMode->currentIndex() != rmSize)
        LE_Height->setText(CB_ResizeMode->currentIndex() == rmFit ? QString::number(width) : QString());
    else if (size.isEmpty())
        LE_Height->clear();
    else
        LE_Height->setText(QString::number(ScaledDimension(width, size.height(), size.width())));
}

void TResizePanel::LE_WidthChange()
{
    if (CB_ResizeMode->currentIndex() == rmSize)
        UpdateHeightFromWidth();
}

void TResizePanel::LE_HeightChange()
{
    if (CB_ResizeMode->currentIndex() == rmSize)
        UpdateWidthFromHeight();
}

void TResizePanel::UpdateHeightFromWidth()
{
    // With none or several photos selected there is no one ratio to follow. The "?" reads as -1 in
    // EditValue, so confirming uses the typed side alone.
    if (FGrid->selectedCount() != 1) {
        LE_Height->setText(QStringLiteral("?"));
        return;
    }
    const QSizeF size = SelectedPhotoSize();
    const int width = EditValue(LE_Width);
    if (width < 0 || size.isEmpty())
        LE_Height->clear();
    else
        LE_Height->setText(QString::number(ScaledDimension(width, size.height(), size.width())));
}

void TResizePanel::UpdateWidthFromHeight()
{
    if (FGrid->selectedCount() != 1) {
        LE_Width->setText(QStringLiteral("?"));
        return;
    }
    const QSizeF size = SelectedPhotoSize();
    const int height = EditValue(LE_Height);
    // Emptying the height empties the width as well. Otherwise the ratio is the other way up: 600
    // on a 4000 x 3000 photo gives 800.
    if (height < 0 || size.isEmpty())
        LE_Width->clear();
    else
        LE_Width->setText(QString::number(ScaledDimension(height, size.width(), size.height())));
}

// Turns the fields into a rule and emits it; the resizing itself is left to whoever receives the
// signal. Runs for the button and for Enter in either field.
void TResizePanel::bt_ResizeConfirmClick()
{
    const int width = EditValue(LE_Width);
    const int height = EditValue(LE_Height);
    TResizeRule rule;
    switch (TResizeMode(CB_ResizeMode->currentIndex())) {
    case rmSize:
        // A side without a number goes in as -1.
        rule.Width = width;
        rule.Height = height;
        break;
    case rmLongEdge:
        // The width field doubles as the long edge, since the height is hidden in this mode.
        rule.LongEdge = width;
        break;
    case rmFit:
        // A box needs both of its sides.
        if (width > 0 && height > 0)
            rule.Fit = QSize(width, height);
        break;
    }
    // Zero in both is no size either.
    if (rule.Empty())
        return;
    rule.NoEnlarge = CHK_NoEnlarge->isChecked();
    rule.Sharpen = TSharpening(CB_Sharpen->currentIndex());
    emit ResizeRequested(rule);
}

// Width and height follow each other by the photo's proportions only when
// they are the size itself; a long edge has one number, a box two free ones.
void TResizePanel::CB_ResizeModeChange()
{
    const bool twoSides = CB_ResizeMode->currentIndex() != rmLongEdge;
    // The old numbers would mean something else in the new mode, so both fields start empty.
    LE_Width->clear();
    LE_Height->clear();
    // The height parts appear only if the panel is open as well, the same condition that Show
    // applies.
    for (QWidget *part : {static_cast<QWidget *>(label_X), static_cast<QWidget *>(label_Height),
                          static_cast<QWidget *>(LE_Height)})
        part->setVisible(twoSides && FOpen);
    // A diagonal arrow marks the single field as the long edge, whichever side that is.
    label_Width->SetCaption(twoSides ? QStringLiteral("\u2194") : QStringLiteral("\u2922"));
}
