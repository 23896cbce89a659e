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

    // Lists the display names in list order, the first one selected.
    void FillUsers();

    void bt_SignInClick();
    void bt_AddUserClick();
    void bt_RemoveUserClick();
    void bt_CancelClick();

    TMyLabel *label_Title;
    TMyLabel *label_SignInAs;
    QComboBox *CB_Users;
    TMyLabel *bt_SignIn;
    TMyLabel *bt_AddUser;
    TMyLabel *bt_RemoveUser;
    TMyLabel *bt_Cancel;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    TFlickrUserList *FUsers;
};
