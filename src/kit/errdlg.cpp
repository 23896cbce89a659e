/*
 * Asks the user one of a fixed set of questions and returns the pressed button as a number.
 * SetKind copies a row of caption indexes from KindTable into FIndexes and clears Detail, so a
 * caller sets Detail after it and then runs exec(). Showing the dialog applies the row to the
 * buttons, adds Detail to the message, stacks the labels by their measured heights and centres the
 * result. Each way out passes through done(), which also takes back the arrow cursor put up while
 * showing. The two Ask functions at the end wrap this sequence around the shared ErrorDlg.
 */
#include "errdlg.h"

#include <QApplication>
#include <QVariant>

#include "controls/mylabel.h"
#include "controls/tcolor.h"
#include "kit/appstyle.h"

// The constructor does not fill this in; whoever creates the dialog assigns it. The destructor
// clears it again.
TErrorDlg *ErrorDlg = nullptr;

namespace {

constexpr int DialogWidth = 435;
constexpr int DialogHeight = 252;
// The frame is drawn two pixels in; labels keep clear of it.
constexpr int FrameInset = 3;
// The message starts right below the title, at 3 + 39 = 42.
constexpr int TitleHeight = 39;
// Least height of the explanation label; a longer text makes it taller.
constexpr int ExplHeight = 117;
// Space kept between the last line of the explanation and the buttons.
constexpr int ExplBottomGap = 10;
// Highest place the buttons take. The 252 - 207 = 45 pixels from here to the lower edge stay the
// same when the dialog grows.
constexpr int ButtonsTop = 207;
// This and errBurnAgain are row numbers of KindTable, counted from 0, so they move if rows are
// inserted before them.
constexpr int errUnsavedPhotos = 8;
constexpr int errBurnAgain = 9;

// The first column of KindTable indexes this list: 0 for an error, 1 for a warning.
const QStringList TitleCaptions = {
    QStringLiteral("Ooooops... We have some problems!"),
    QStringLiteral("Warning!"),
};

// KindTable picks entries by position, so new texts belong at the end. LayoutLabels measures the
// message, so it may wrap over several lines.
const QStringList MsgCaptions = {
    QStringLiteral("Unknown error"),
    QStringLiteral("Flickr uploading error occurred"),
    QStringLiteral("Being saved file already exists"),
    QStringLiteral("File saving error"),
    QStringLiteral("Watermark layers have not been applied to photos!"),
    QStringLiteral("You're going to change a Flickr user"),
    QStringLiteral("Your Flickr photostream is empty"),
    QStringLiteral("Flickr interaction error occurred"),
    QStringLiteral("Edited photos have not been saved"),
    QStringLiteral("These layers are already applied"),
    QStringLiteral("The key of your stored Flickr sign-ins cannot be read"),
};

// Runs parallel to MsgCaptions: each row of KindTable uses the same index for both lists.
const QStringList ExplCaptions = {
    QStringLiteral("Error explanation"),
    QStringLiteral("Some of your photos may happen not to be uploaded.\\n\\nThis probably means that "
                   "there is a problem with your Internet connection or Flickr is temporarily "
                   "unavailable.\\n\\nDon't worry, all your photos and metadata are still in "
                   "Ombrelle."),
    QStringLiteral("This may be caused by following reasons:\\n1. You have already saved the "
                   "file\\n2. You're saving file to the folder you opened it from\\n3. You haven't "
                   "entered enough counter fields in Advanced Options\\n\\nWould you like to "
                   "overwrite the file anyway or cancel the saving process?"),
    QStringLiteral("Would you like to continue with the other files?"),
    QStringLiteral("You have added watermark layers, but did not press \u201CApply\u201D "
                   "button.\\n\\nWould you still like to go to Save/Upload page?\\n(You can "
                   "return to this page later to complete watermarking task)"),
    QStringLiteral("Changing Flickr account at this time will disable Replace feature.\\nWould "
                   "you like to proceed with user change/logout anyway?"),
    QStringLiteral("You are about to upload some photos to your Flickr account.\\nFor now you "
                   "could add files from your disk or \\ntry another Flickr account.\\n\\nPress "
                   "OK to continue..."),
    QStringLiteral("Sorry, there is some critical problem talking to Flickr server, current "
                   "operation will be canceled. You should check your internet connection and "
                   "try again..."),
    QStringLiteral("Photos you turned, resized or watermarked have been neither saved nor "
                   "uploaded since. Their results exist only in Ombrelle's working folder and "
                   "are deleted with the batch.\n\nSave them into the folder shown on the "
                   "Save/Upload page, discard them, or go back?"),
    QStringLiteral("The same layers were applied to these photos before. Applying them again "
                   "burns them in a second time: a darker box, a more solid logo.\n\nApply "
                   "them again, leave these photos out, or cancel?"),
    QStringLiteral("Make a new key to store this sign-in? The accounts stored with the old key then need "
                   "signing in again; the old key file is kept beside the new one, with \".unreadable\" "
                   "added to its name.\n\nAnswer No to keep the old key: this sign-in then lasts until "
                   "Ombrelle closes."),
};

// Rows: title, BT_1, BT_2, BT_3, bt_Cancel, message, explanation.
constexpr std::array<std::array<int, 7>, 11> KindTable = {{
    {0, 0, 0, 0, 0, 0, 0},
    {0, 1, 1, -1, 0, 1, 1},
    {1, 0, 0, 0, 0, 2, 2},
    {0, 0, -1, -1, 0, 3, 3},
    {1, 0, -1, -1, 0, 4, 4},
    {1, 0, -1, -1, 0, 5, 5},
    {1, -1, -1, -1, 1, 6, 6},
    {0, -1, -1, -1, 1, 7, 7},
    {1, 2, 2, -1, 2, 8, 8},
    {1, 3, 3, -1, 0, 9, 9},
    {1, 0, 0, -1, -1, 10, 10},
}};

// Every showing stands over the middle of the main window, wherever that
// window has moved since the last one.
void CentreOnOwner(QDialog *dialog)
{
    // geometry() is in screen coordinates, as move() expects for a window. The dialog must have
    // its final size by now, since half of it is subtracted.
    if (const QWidget *owner = dialog->parentWidget())
        dialog->move(owner->window()->geometry().center() - dialog->rect().center());
}

// Width left for the text of a left-aligned label of the given width.
int TextWidth(const TMyLabel *label, int width)
{
    // For the explanation that is 429 - 8 - 2 * 8 = 405 pixels. Measuring with the full label
    // width would count too few lines.
    return width - label->TextMargin() - 2 * label->BorderWidth();
}

void ShowCaption(TMyLabel *label, int index)
{
    // A hidden label keeps its last caption, as -1 is no index into the list.
    label->setVisible(index >= 0);
    if (index >= 0)
        label->SetCaptionIndex(index);
}

} // namespace

TErrorDlg::TErrorDlg(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("ErrorDlg"));
    setWindowTitle(QApplication::applicationName());
    setFixedSize(DialogWidth, DialogHeight);
    setFont(AppFont(8, false));
    SetWhiteBackground(this);

    BuildLabels();
    BuildButtons();
    // The labels and buttons must exist by now. With -1 no row is copied, so the zeroed FIndexes
    // stay, which equal row 0 of KindTable, and Kind() reports -1 until a caller chooses.
    SetKind(-1);
}

TErrorDlg::~TErrorDlg()
{
    // Covers a dialog destroyed while it is still up; otherwise the arrow would stay on the
    // application's cursor stack.
    RestoreCursor();
    // Leaves the pointer alone if it refers to another instance.
    if (ErrorDlg == this)
        ErrorDlg = nullptr;
}

void TErrorDlg::BuildLabels()
{
    label_MsgTitle = MakeTextLabel(this, "label_MsgTitle");
    label_MsgTitle->setFont(AppFont(14, true));
    label_MsgTitle->SetFontColor(TColorToQColor(clHousePink));
    label_MsgTitle->SetBorderWidth(8);
    label_MsgTitle->SetTextMargin(8);
    label_MsgTitle->SetCaptions(TitleCaptions);

    label_Msg = MakeTextLabel(this, "label_Msg");
    label_Msg->setFont(AppFont(11, true));
    label_Msg->SetFontColor(TColorToQColor(clHouseDarkGrey));
    label_Msg->SetTextMargin(16);
    label_Msg->SetCaptions(MsgCaptions);

    label_Expl = MakeTextLabel(this, "label_Expl");
    label_Expl->setFont(AppFont(10, false));
    label_Expl->SetFontColor(TColorToQColor(clHouseDarkGrey));
    // LayoutLabels counts on the text starting at the top when it works out where the text ends.
    label_Expl->SetLayout(Qt::AlignTop);
    label_Expl->SetBorderWidth(8);
    label_Expl->SetTextMargin(8);
    label_Expl->SetCaptions(ExplCaptions);
}

void TErrorDlg::BuildButtons()
{
    struct TButtonDef
    {
        // Address of the member to fill, so that a single loop can create all four buttons.
        TMyLabel **label;
        const char *name;
        QRect geometry;
        int tag;
        QStringList captions;
    };
    // The position in each caption list is the number used in the button columns of KindTable:
    // index 2 means Save on BT_1, Discard on BT_2 and Go back on bt_Cancel. The tags are the
    // results callers compare with, 5 for bt_Cancel.
    const TButtonDef defs[] = {
        {&BT_1, "BT_1", QRect(15, ButtonsTop, 97, 33), 1,
         {QStringLiteral("Yes"), QStringLiteral("Try again"), QStringLiteral("Save"),
          QStringLiteral("Apply again")}},
        {&BT_2, "BT_2", QRect(118, ButtonsTop, 97, 33), 2,
         {QStringLiteral("No"), QStringLiteral("Not now..."), QStringLiteral("Discard"),
          QStringLiteral("Leave out")}},
        {&BT_3, "BT_3", QRect(221, ButtonsTop, 97, 33), 3, {QStringLiteral("Yes to all")}},
        {&bt_Cancel, "bt_Cancel", QRect(350, ButtonsTop, 73, 33), 5,
         {QStringLiteral("Cancel"), QStringLiteral("OK"), QStringLiteral("Go back")}},
    };
    for (const TButtonDef &def : defs) {
        auto *button = new TMyLabel(this);
        *def.label = button;
        // Tag 5 also selects the look: light grey with black text against blue with white text.
        const bool isCancel = def.tag == 5;
        button->setObjectName(QLatin1String(def.name));
        button->setGeometry(def.geometry);
        button->setProperty("Tag", def.tag);
        button->setCursor(Qt::PointingHandCursor);
        button->SetAlignment(Qt::AlignHCenter);
        button->SetBorderRadius(5);
        button->SetBorderWidth(0);
        button->SetHotTrackInUse(true);
        button->SetColor(TColorToQColor(isCancel ? clHouseLightGrey : clHouseBlue));
        button->SetFontColor(isCancel ? Qt::black : Qt::white);
        button->setFont(AppFont(10, !isCancel));
        button->SetCaptions(def.captions);
        connect(button, &TMyLabel::clicked, this, [this, button] { BT_XClick(button); });
    }
}

// Texts of the title, message and explanation change at once, while the buttons get theirs in
// FormShow. Clearing Detail keeps the last caller's file name or count out of this message.
void TErrorDlg::SetKind(int kind)
{
    FKind = kind;
    Detail.clear();
    bt_Cancel->SetCaptionIndex(0);
    // A kind outside 0 to 10 keeps the previous row, though FKind still records it. Kind 8 copies
    // {1, 2, 2, -1, 2, 8, 8}: "Warning!", Save, Discard, no BT_3, Go back, and message and
    // explanation 8.
    if (kind >= 0 && kind < int(KindTable.size()))
        FIndexes = KindTable[size_t(kind)];
    label_MsgTitle->SetCaptionIndex(FIndexes[IdxTitle]);
    label_Msg->SetCaptionIndex(FIndexes[IdxMsg]);
    if (FIndexes[IdxExpl] >= 0)
        label_Expl->SetCaptionIndex(FIndexes[IdxExpl]);
}

void TErrorDlg::showEvent(QShowEvent *event)
{
    // Runs before the base class so that captions, size and position are settled for this showing.
    FormShow();
    QDialog::showEvent(event);
}

// The order matters: the message gets its detail before LayoutLabels measures it, and the layout
// fixes the dialog's size before CentreOnOwner uses it.
void TErrorDlg::FormShow()
{
    SaveCursor();
    ShowCaption(BT_1, FIndexes[IdxBT1]);
    ShowCaption(BT_2, FIndexes[IdxBT2]);
    ShowCaption(BT_3, FIndexes[IdxBT3]);
    ShowCaption(bt_Cancel, FIndexes[IdxCancel]);
    // Start from the kind's own message, so that showing the dialog twice
    // never appends the detail twice.
    label_Msg->SetCaptionIndex(FIndexes[IdxMsg]);
    // The detail is a file name or a reason, shown as written: its "&" is
    // doubled so that the label does not take it for a mnemonic.
    if (!Detail.isEmpty())
        label_Msg->SetCaption(label_Msg->Caption() + QStringLiteral(": ")
                              + QString(Detail).replace(u'&', QStringLiteral("&&")));
    label_Expl->setVisible(FIndexes[IdxExpl] >= 0);
    LayoutLabels();
    CentreOnOwner(this);
}

// Title, message and explanation stack from the top; the message grows with
// its text. The buttons keep their places along the bottom, and the dialog
// grows only when a long detail would push the explanation under them.
void TErrorDlg::LayoutLabels()
{
    const int width = DialogWidth - 2 * FrameInset;
    label_MsgTitle->setGeometry(FrameInset, FrameInset, width, TitleHeight);

    const int msgTop = FrameInset + TitleHeight;
    // The message has no height limit; each extra line moves the explanation down.
    const int msgHeight = label_Msg->AutoSizeFor(TextWidth(label_Msg, width)).height();
    label_Msg->setGeometry(FrameInset, msgTop, width, msgHeight);

    const int explTop = msgTop + msgHeight;
    int textBottom = explTop;
    // isVisibleTo asks whether the label would show together with the dialog, so the answer does
    // not depend on the dialog being on screen yet.
    if (label_Expl->isVisibleTo(this)) {
        // The text starts BorderWidth below the label's top (layout top).
        const int textHeight = label_Expl->AutoSizeFor(TextWidth(label_Expl, width)).height()
            - 2 * label_Expl->TextMargin() - 2 * label_Expl->BorderWidth();
        textBottom += label_Expl->BorderWidth() + textHeight + ExplBottomGap;
    }
    // The label spans at least 117 pixels, but only textBottom, the end of its text, can move the
    // buttons.
    label_Expl->setGeometry(FrameInset, explTop, width, qMax(ExplHeight, textBottom - explTop));

    // With the text ending at 190 the buttons stay at 207 and the height at 252. With it ending at
    // 230 they move to 230 and the height becomes 230 + 252 - 207 = 275. A later short message
    // brings both back.
    const int buttonsTop = qMax(ButtonsTop, textBottom);
    setFixedSize(DialogWidth, buttonsTop + DialogHeight - ButtonsTop);
    for (TMyLabel *button : {BT_1, BT_2, BT_3, bt_Cancel})
        button->move(button->x(), buttonsTop);
}

void TErrorDlg::BT_XClick(TMyLabel *sender)
{
    // done() restores as well; the FCursorSaved flag makes that second call do nothing.
    RestoreCursor();
    done(sender->property("Tag").toInt());
}

// Escape and closing the window reach this as reject(), which passes 0. Turning 0 into 5 gives
// callers the same answer as bt_Cancel, even for kinds that hide that button.
void TErrorDlg::done(int result)
{
    RestoreCursor();
    QDialog::done(result == 0 ? 5 : result);
}

void TErrorDlg::paintEvent(QPaintEvent *event)
{
    QDialog::paintEvent(event);
    PaintDialogFrame(this, TColorToQColor(clHousePink));
}

// A wait cursor set by the caller gives way to the arrow while the user
// answers, and comes back afterwards.
void TErrorDlg::SaveCursor()
{
    // Qt keeps override cursors on a stack, so each push needs exactly one pop. The flag keeps a
    // second showing from pushing again.
    if (FCursorSaved)
        return;
    QApplication::setOverrideCursor(Qt::ArrowCursor);
    FCursorSaved = true;
}

void TErrorDlg::RestoreCursor()
{
    // Without a push of its own this would pop the wait cursor that belongs to the caller.
    if (!FCursorSaved)
        return;
    QApplication::restoreOverrideCursor();
    FCursorSaved = false;
}

// ErrorDlg must exist. A count of 3 gives "Edited photos have not been saved: 3 photos". Kind 8
// shows the buttons with tags 1, 2 and 5, which are the values of TUnsavedAnswer.
int AskAboutUnsavedPhotos(int count)
{
    ErrorDlg->SetKind(errUnsavedPhotos);
    ErrorDlg->Detail = count == 1 ? QStringLiteral("1 photo") : QStringLiteral("%1 photos").arg(count);
    return ErrorDlg->exec();
}

int AskBeforeBurningAgain(int count)
{
    // SetKind comes first because it clears Detail. Kind 9 offers Apply again, Leave out and
    // Cancel, whose tags 1, 2 and 5 match TBurnAgainAnswer.
    ErrorDlg->SetKind(errBurnAgain);
    ErrorDlg->Detail = count == 1 ? QStringLiteral("1 photo") : QStringLiteral("%1 photos").arg(count);
    return ErrorDlg->exec();
}
