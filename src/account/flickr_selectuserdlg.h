#pragma once

#include <QDialog>

class QComboBox;
class TFlickrUserList;
class TMyLabel;

// Picks one of the known accounts to sign in with, adds one, or removes
// one (the removal is saved at once).
class TFlickr_UserSelectDlg : public QDialog
{
    Q_OBJECT

public:
    TFlickr_UserSelectDlg(QWidget *owner, TFlickrUserList *users);
    ~TFlickr_UserSelectDlg() override;
    Q_DISABLE_COPY(TFlickr_UserSelectDlg)

    // The dialog's result when the user chose to log out.
    enum { LogoutResult = 2 };

    // Lists the display names in list order, the first one selected; "Log
    // out" shows only while someone is signed in.
    void FillUsers(bool signedIn = false);

    void bt_SignInClick();
    void bt_AddUserClick();
    void bt_RemoveUserClick();
    void bt_CancelClick();
    void bt_LogoutClick();

    TMyLabel *label_Title;
    TMyLabel *label_SignInAs;
    QComboBox *CB_Users;
    TMyLabel *bt_SignIn;
    TMyLabel *bt_AddUser;
    TMyLabel *bt_RemoveUser;
    TMyLabel *bt_Cancel;
    TMyLabel *bt_Logout;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    TFlickrUserList *FUsers;
};
