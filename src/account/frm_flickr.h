#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

#include "kit/flickrsession.h"

class QLabel;
class TFlickr;
class TFlickrLoginThread;
class TFlickrUserList;
class TFlickr_UserSelectDlg;
class TMyLabel;
class TMyPanel;
struct TFlickrUserInfo;

// The Flickr account area of the header: whether and as whom the user is
// signed in, the known accounts ("users.ini"), sign-in at start, switching,
// adding and removing accounts, and authorising a new one in the browser.
// It owns the one Flickr client.
class TFrame_Flickr : public QWidget
{
    Q_OBJECT

public:
    explicit TFrame_Flickr(QWidget *parent = nullptr);
    ~TFrame_Flickr() override;
    Q_DISABLE_COPY(TFrame_Flickr)

    void label_LoginActionClick();
    void label_UserClick();
    // Takes a fetched buddy icon; bytes that are no picture leave it unchanged.
    void HTTP1Success(const QByteArray &bytes);
    void AutoLogin();
    void SetLoginState(TLoginState state);
    void StartLogin(TFlickrUserInfo *user, bool reauthorize);
    // True when a new account was authorised (its sign-in then starts).
    bool Authorize();
    // Copies the client's account into the record and fetches its details;
    // runs on the sign-in worker.
    void FillUserInfo(TFlickrUserInfo *user);
    void ShowBuddyIcon(const QString &address);
    void EnableFlickrControls(bool enabled);
    void LoginThreadDone(TFlickrLoginThread *thread);

    TLoginState LoginState = lsLoggedOut;
    std::unique_ptr<TFlickr> Flickr;
    std::unique_ptr<TFlickrUserList> Users;
    bool IsPro = false;
    QList<QPointer<QWidget>> FlickrControls;

    // Asked before the login action runs; false stops it (the main window's
    // switch confirmation).
    std::function<bool()> OnBeforeLoginAction;
    // Tells the upload page to forget the account's upload defaults.
    std::function<void()> OnForgetUploadDefaults;

    TMyPanel *panel_BuddyIcon;
    QLabel *img_BuddyIcon;
    QWidget *panel_LoginStrings;
    QWidget *panel_LoginStatus;
    TMyLabel *label_LoginStatus;
    TMyLabel *label_User;
    QWidget *panel_LoginCommands;
    TMyLabel *label_LoginAction;
    TFlickr_UserSelectDlg *UserSelectDlg;

signals:
    void LoginStateChanged(int state);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void BuildControls();
    void CreateClient();
    void PlaceUserLabel();
    QString PeoplePage(const QString &nsid) const;
    void ShowFlickrError(const QString &message);
    void ShowClientError();
    void LogOut();
    void SaveUsers();
    bool AskToReplaceKey(const QString &problem);
    void TellSettingsProblems();

    QString FClientError;
    QString FClientHelp;
    int FIconRequest = 0;
    bool FAuthorizing = false;
    bool FKeyQuestionAsked = false;
};
