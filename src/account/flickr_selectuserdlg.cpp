/*
 * Offers the stored accounts in a combo box and reports the choice through the dialog result and
 * the box's current index. Accepted with an index of 0 or more means sign in with that account,
 * Accepted with -1 means add a new one, and LogoutResult means log out. Rows of the box and
 * entries of the shared user list must stay in the same order, since the index is used for both.
 * The owner calls FillUsers before each exec(), as the constructor leaves the box empty.
 */
#include "flickr_selectuserdlg.h"

#include <QApplication>
#include <QComboBox>

#include "controls/mylabel.h"
#include "controls/tcolor.h"
#include "flickr/flickruserlist.h"
#include "kit/appstyle.h"

TFlickr_UserSelectDlg::TFlickr_UserSelectDlg(QWidget *owner, TFlickrUserList *users)
    : QDialog(owner, Qt::Dialog | Qt::FramelessWindowHint)
    , FUsers(users)
{
    setObjectName(QStringLiteral("Flickr_UserSelectDlg"));
    setWindowTitle(QApplication::applicationDisplayName());
    setFixedSize(313, 127);
    SetWhiteBackground(this);

    label_Title = MakeTextLabel(this, "label_Title");
    label_Title->setGeometry(12, 8, 289, 24);
    label_Title->setFont(AppFont(11, true));
    label_Title->SetFontColor(TColorToQColor(clHouseDarkGrey));
    label_Title->SetTextMargin(0);
    label_Title->SetCaption(QStringLiteral("Flickr authorization"));

    label_SignInAs = MakeTextLabel(this, "label_SignInAs");
    label_SignInAs->setGeometry(12, 40, 80, 22);
    label_SignInAs->setFont(AppFont(9, true));
    label_SignInAs->SetFontColor(TColorToQColor(clHouseDarkGrey));
    label_SignInAs->SetTextMargin(0);
    label_SignInAs->SetCaption(QStringLiteral("Sign in as:"));

    CB_Users = new QComboBox(this);
    CB_Users->setObjectName(QStringLiteral("CB_Users"));
    CB_Users->setGeometry(92, 40, 209, 22);
    CB_Users->setFont(AppFont(9, false));

    // The widths 58, 66, 96 and 57 plus three gaps of 4 make 289, so the row runs from x = 12 to
    // 301 and leaves the same margin of 12 on the right. Widening one button means narrowing
    // another.
    bt_SignIn = MakeButton(this, "bt_SignIn", QRect(12, 80, 58, 33), {QStringLiteral("Sign in")},
                           TColorToQColor(clHousePink));
    bt_AddUser = MakeButton(this, "bt_AddUser", QRect(74, 80, 66, 33), {QStringLiteral("Add user")},
                            TColorToQColor(clHouseBlue));
    bt_RemoveUser = MakeButton(this, "bt_RemoveUser", QRect(144, 80, 96, 33), {QStringLiteral("Remove selected user")},
                               TColorToQColor(clHouseBlue));
    bt_RemoveUser->SetWordWrap(true);
    bt_Cancel = MakeButton(this, "bt_Cancel", QRect(244, 80, 57, 33), {QStringLiteral("Cancel")},
                           TColorToQColor(clHouseLightGrey));
    // Four buttons share 289 pixels: the smaller face keeps every caption whole.
    for (TMyLabel *button : {bt_SignIn, bt_AddUser, bt_RemoveUser})
        button->setFont(AppFont(8, true));
    for (TMyLabel *button : {bt_SignIn, bt_AddUser, bt_RemoveUser, bt_Cancel})
        button->SetTextMargin(2);
    connect(bt_SignIn, &TMyLabel::clicked, this, &TFlickr_UserSelectDlg::bt_SignInClick);
    connect(bt_AddUser, &TMyLabel::clicked, this, &TFlickr_UserSelectDlg::bt_AddUserClick);
    connect(bt_RemoveUser, &TMyLabel::clicked, this, &TFlickr_UserSelectDlg::bt_RemoveUserClick);
    connect(bt_Cancel, &TMyLabel::clicked, this, &TFlickr_UserSelectDlg::bt_CancelClick);

    // A link at the right of the title, as the header's "Switch user/Logout" promises.
    bt_Logout = MakeTextLabel(this, "bt_Logout");
    // Covers the right end of label_Title, which also reaches x = 301. Being created later, it
    // lies above the title and gets the clicks.
    bt_Logout->setGeometry(201, 8, 100, 24);
    bt_Logout->setFont(AppFont(9, true, true));
    bt_Logout->SetFontColor(TColorToQColor(clHouseBlue));
    bt_Logout->SetAlignment(Qt::AlignRight);
    bt_Logout->SetTextMargin(0);
    bt_Logout->SetCaption(QStringLiteral("Log out"));
    bt_Logout->SetHotTrackInUse(true);
    bt_Logout->SetHotTrackStyle(htsUnderline);
    bt_Logout->SetRole(lrLink);
    bt_Logout->setCursor(Qt::PointingHandCursor);
    connect(bt_Logout, &TMyLabel::clicked, this, &TFlickr_UserSelectDlg::bt_LogoutClick);
}

TFlickr_UserSelectDlg::~TFlickr_UserSelectDlg() = default;

void TFlickr_UserSelectDlg::FillUsers(bool signedIn)
{
    bt_Logout->setVisible(signedIn);
    // The dialog is reused, so the names of the previous showing must go first.
    CB_Users->clear();
    CB_Users->addItems(FUsers->DisplayNames());
    // With no accounts the index is -1, and "Sign in" then gives the owner the same answer as "Add
    // user".
    CB_Users->setCurrentIndex(CB_Users->count() > 0 ? 0 : -1);
}

void TFlickr_UserSelectDlg::bt_SignInClick()
{
    accept();
}

void TFlickr_UserSelectDlg::bt_AddUserClick()
{
    // Clearing the selection is what tells the owner "add" from "sign in"; both end with Accepted.
    CB_Users->setCurrentIndex(-1);
    accept();
}

void TFlickr_UserSelectDlg::bt_RemoveUserClick()
{
    const int index = CB_Users->currentIndex();
    // Covers an empty box as well as a row that the list does not have.
    if (index < 0 || index >= FUsers->Count())
        return;
    // The list entry and the box row go under the same index, taken before either changes.
    // Removing row 1 of three moves the old row 2 to row 1 in both. The dialog stays open with the
    // first remaining account selected.
    FUsers->Remove(index);
    FUsers->Renumber();
    FUsers->Save();
    CB_Users->removeItem(index);
    CB_Users->setCurrentIndex(CB_Users->count() > 0 ? 0 : -1);
}

void TFlickr_UserSelectDlg::bt_CancelClick()
{
    // Does not bring back accounts removed while the dialog was open.
    reject();
}

void TFlickr_UserSelectDlg::bt_LogoutClick()
{
    // The value 2 differs from Rejected (0) and Accepted (1), so the owner can tell the three
    // apart.
    done(LogoutResult);
}

void TFlickr_UserSelectDlg::paintEvent(QPaintEvent *event)
{
    QDialog::paintEvent(event);
    PaintDialogFrame(this, TColorToQColor(clHousePink));
}
