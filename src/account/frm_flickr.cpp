#include "frm_flickr.h"

#include <QApplication>
#include <QComboBox>
#include <QDesktopServices>
#include <QLabel>
#include <QPixmap>
#include <QScopeGuard>
#include <QThreadPool>
#include <QUrl>

#include "account/authdialogbox.h"
#include "account/flickr_selectuserdlg.h"
#include "account/flickrloginthread.h"
#include "batch/appdatafolder.h"
#include "controls/mylabel.h"
#include "controls/mypanel.h"
#include "controls/tcolor.h"
#include "flickr/dflickr.h"
#include "flickr/flickrdeployment.h"
#include "flickr/flickrpeople.h"
#include "flickr/flickruserlist.h"
#include "kit/appstyle.h"
#include "kit/errdlg.h"
#include "platform/threads/offuithread.h"

namespace {

constexpr int StringsLeft = 54;
constexpr int IconSize = 48;
const QString WantedPerms = QStringLiteral("write");

QFont AreaFont(bool underline)
{
    QFont font = AppFont(8, true, underline);
    font.setPixelSize(11);
    return font;
}

QString ErrorText(const std::exception &error)
{
    return QString::fromUtf8(error.what());
}

} // namespace

TFrame_Flickr::TFrame_Flickr(QWidget *parent)
    : QWidget(parent)
{
    BuildControls();
    CreateClient();
    Users = std::make_unique<TFlickrUserList>(AppDataFolder + QStringLiteral("users.key"));
    SetLoginState(lsLoggedOut);
    Users->Load(AppDataFolder + QStringLiteral("users.ini"));
    UserSelectDlg = new TFlickr_UserSelectDlg(this, Users.get());
}

TFrame_Flickr::~TFrame_Flickr()
{
    // A sign-in still running uses the client and the list. What changed
    // was saved when it changed.
    for (TFlickrLoginThread *thread : findChildren<TFlickrLoginThread *>())
        thread->wait();
}

void TFrame_Flickr::BuildControls()
{
    setObjectName(QStringLiteral("frm_Flickr"));
    SetWhiteBackground(this);

    panel_BuddyIcon = new TMyPanel(this);
    panel_BuddyIcon->setObjectName(QStringLiteral("panel_BuddyIcon"));
    panel_BuddyIcon->setGeometry(2, 5, IconSize + 1, IconSize + 1);
    panel_BuddyIcon->SetBorderColor(TColorToQColor(clSilver));
    panel_BuddyIcon->SetBorderWidth(1);
    img_BuddyIcon = new QLabel(panel_BuddyIcon);
    img_BuddyIcon->setObjectName(QStringLiteral("img_BuddyIcon"));
    img_BuddyIcon->setGeometry(1, 1, IconSize - 1, IconSize - 1);
    img_BuddyIcon->setAlignment(Qt::AlignCenter);

    panel_LoginStrings = new QWidget(this);
    panel_LoginStrings->setObjectName(QStringLiteral("panel_LoginStrings"));
    panel_LoginStatus = new QWidget(panel_LoginStrings);
    panel_LoginStatus->setObjectName(QStringLiteral("panel_LoginStatus"));
    panel_LoginCommands = new QWidget(panel_LoginStrings);
    panel_LoginCommands->setObjectName(QStringLiteral("panel_LoginCommands"));

    label_LoginStatus = MakeTextLabel(panel_LoginStatus, "label_LoginStatus");
    label_LoginStatus->SetWordWrap(false);
    label_LoginStatus->setFont(AreaFont(false));
    label_LoginStatus->SetFontColor(TColorToQColor(clHouseDarkGrey));
    label_LoginStatus->SetTextMargin(0);
    label_LoginStatus->SetCaptions({QStringLiteral("You're not logged in"), QStringLiteral("Signed in as"),
                                    QStringLiteral("Logging in to Flickr...")});

    label_User = MakeTextLabel(panel_LoginStatus, "label_User");
    label_User->SetWordWrap(false);
    label_User->setFont(AreaFont(true));
    label_User->SetFontColor(TColorToQColor(clHouseBlue));
    label_User->SetTextMargin(0);
    label_User->setCursor(Qt::PointingHandCursor);

    label_LoginAction = MakeTextLabel(panel_LoginCommands, "label_LoginAction");
    label_LoginAction->SetWordWrap(false);
    label_LoginAction->setFont(AreaFont(true));
    label_LoginAction->SetFontColor(TColorToQColor(clHouseBlue));
    label_LoginAction->SetTextMargin(0);
    label_LoginAction->setCursor(Qt::PointingHandCursor);
    label_LoginAction->SetCaptions({QStringLiteral("Login to Flickr"), QStringLiteral("Switch user/Logout"), QString()});

    connect(label_LoginAction, &TMyLabel::clicked, this, [this] {
        if (!OnBeforeLoginAction || OnBeforeLoginAction())
            label_LoginActionClick();
    });
    connect(label_User, &TMyLabel::clicked, this, &TFrame_Flickr::label_UserClick);
}

void TFrame_Flickr::CreateClient()
{
    const TFlickrDeployment deployment = TFlickrDeployment::Load();
    if (deployment.HasCredentials()) {
        Flickr = deployment.CreateClient();
        return;
    }
    // Said when the user asks for Flickr, not at every start of a program
    // that is also used without it. The file is read at start only.
    FClientError = !deployment.ErrorString.isEmpty()
        ? QStringLiteral("deployment.ini could not be read (%1)").arg(deployment.ErrorString)
        : QStringLiteral("the Flickr API key and shared secret are missing");
    FClientHelp = QStringLiteral("Ombrelle Pro needs them to talk to Flickr. Put ApiKey and SharedSecret into "
                                 "the section [Flickr] of deployment.ini in %1, then start Ombrelle Pro again.")
                      .arg(AppDataFolder);
}

// The icon keeps its size at the left; the texts take the rest of the width.
void TFrame_Flickr::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const int stringsWidth = qMax(0, width() - StringsLeft);
    panel_LoginStrings->setGeometry(StringsLeft, 0, stringsWidth, height());
    panel_LoginStatus->setGeometry(0, 10, stringsWidth, 20);
    panel_LoginCommands->setGeometry(0, 31, stringsWidth, 20);
    label_LoginAction->setGeometry(0, 0, stringsWidth, 20);
    PlaceUserLabel();
}

// The status text keeps its own width; the user name takes what is left.
void TFrame_Flickr::PlaceUserLabel()
{
    const int statusWidth = label_LoginStatus->fontMetrics().horizontalAdvance(label_LoginStatus->Caption()) + 2;
    label_LoginStatus->setGeometry(0, 0, statusWidth, 20);
    label_User->setGeometry(statusWidth, 0, panel_LoginStatus->width() - statusWidth, 20);
}

void TFrame_Flickr::SetLoginState(TLoginState state)
{
    LoginState = state;
    const bool loggedIn = state == lsLoggedIn;
    label_LoginStatus->SetCaptionIndex(int(state));
    label_LoginAction->SetCaptionIndex(int(state));
    label_User->setVisible(loggedIn);
    label_User->setEnabled(loggedIn);
    // Signed out here is not signed out for good: the account used last
    // stays the one to sign in at the next start (and for the command line)
    // until the user logs out.
    if (state == lsLoggedOut) {
        ShowBuddyIcon(QString());
    } else if (loggedIn) {
        SaveUsers();
    }
    EnableFlickrControls(loggedIn);
    FlickrLoggedIn = loggedIn;
    PlaceUserLabel();
    update();
    emit LoginStateChanged(int(state));
}

void TFrame_Flickr::EnableFlickrControls(bool enabled)
{
    for (const QPointer<QWidget> &control : std::as_const(FlickrControls)) {
        if (control)
            control->setEnabled(enabled);
    }
}

void TFrame_Flickr::AutoLogin()
{
    TellSettingsProblems();
    if (Flickr && !Users->LastUser.isEmpty())
        StartLogin(Users->Find(Users->LastUser), false);
}

// Once a start, before any sign-in: the accounts file that could not be
// read, or sign-ins that cannot be opened; what is stored stays as it is.
void TFrame_Flickr::TellSettingsProblems()
{
    if (!Users->LoadError.isEmpty())
        ShowFlickrError(Users->LoadError);
    if (Users->UnreadableSignIns() > 0)
        ShowFlickrError(QStringLiteral("The stored Flickr sign-ins cannot be opened, so the accounts need signing in "
                                       "again. %1 They are kept as they are and open again when the key file is "
                                       "back.")
                            .arg(Users->UnreadableReason()));
}

void TFrame_Flickr::label_LoginActionClick()
{
    if (FlickrBusy || FAuthorizing || LoginState == lsLoggingIn)
        return;
    if (!Flickr) {
        ShowClientError();
        return;
    }
    if (OnForgetUploadDefaults)
        OnForgetUploadDefaults();
    if (LoginState == lsLoggedOut && Users->Count() == 0) {
        Authorize();
        return;
    }
    UserSelectDlg->FillUsers(LoginState == lsLoggedIn);
    const int answer = UserSelectDlg->exec();
    if (answer == TFlickr_UserSelectDlg::LogoutResult) {
        LogOut();
        return;
    }
    if (answer != QDialog::Accepted) {
        // The signed-in account may have been removed in the dialog.
        if (!Users->Find(Users->LastUser))
            SetLoginState(lsLoggedOut);
        return;
    }
    const int index = UserSelectDlg->CB_Users->currentIndex();
    TFlickrUserInfo *previous = LoginState == lsLoggedIn ? Users->Find(Users->LastUser) : nullptr;
    SetLoginState(lsLoggedOut);
    if (index >= 0 && index < Users->Count())
        StartLogin(Users->Items(index), true);
    else if (!Authorize() && previous)
        StartLogin(previous, false); // a failed "Add user" leaves the account signed in as it was
}

// Signed out, and not signed in again at the next start; the account stays
// in the list for a later sign-in.
void TFrame_Flickr::LogOut()
{
    Users->LastUser.clear();
    SetLoginState(lsLoggedOut);
    Users->Save();
}

void TFrame_Flickr::StartLogin(TFlickrUserInfo *user, bool reauthorize)
{
    SetLoginState(lsLoggingIn);
    auto *thread = new TFlickrLoginThread(this);
    thread->User = user;
    thread->Frame = this;
    thread->ReauthorizeOnFailure = reauthorize;
    connect(thread, &QThread::finished, this, [this, thread] {
        LoginThreadDone(thread);
        thread->deleteLater();
    });
    thread->start(QThread::LowPriority);
}

void TFrame_Flickr::LoginThreadDone(TFlickrLoginThread *thread)
{
    const bool success = thread->ReturnValue == 1;
    if (success) {
        const TFlickrUserInfo *user = thread->User;
        label_User->SetCaption(user->DisplayName);
        Users->LastUser = user->NSID;
        label_User->setToolTip(user->ProfileURL.isEmpty() ? PeoplePage(user->NSID) : user->ProfileURL);
        ShowBuddyIcon(user->BuddyIconURL);
    }
    SetLoginState(success ? lsLoggedIn : lsLoggedOut);
    if (!success && thread->ReauthorizeOnFailure)
        Authorize();
    else if (!success && !thread->Failure.isEmpty())
        ShowFlickrError(thread->Failure);
}

void TFrame_Flickr::FillUserInfo(TFlickrUserInfo *user)
{
    if (!user || !Flickr)
        return;
    user->DisplayName = Flickr->UserName;
    user->NSID = Flickr->UserNSID;
    user->Token = Flickr->Token;
    user->TokenSecret = Flickr->TokenSecret;
    user->Perms = Flickr->Perms;
    user->FullName = Flickr->FullName;
    try {
        TFlickrPeople person(Flickr.get(), user->NSID);
        user->ProfileURL = person.GetUrlProfile();
        user->BuddyIconURL = person.GetUrlBuddyIcon();
        IsPro = person.GetIsPro();
        user->IsPro = IsPro;
    } catch (...) {
        // The sign-in stands; the hint falls back to the people page.
        user->ProfileURL.clear();
        user->BuddyIconURL.clear();
    }
    Users->Save();
}

// A new sign-in is stored; when the key that protects it cannot be read,
// the user decides whether a new key replaces it (the sign-ins sealed with
// the old one then need signing in again). An accounts file that could not
// be read was told about at start.
void TFrame_Flickr::SaveUsers()
{
    if (Users->Save() || Users->ErrorString.isEmpty() || !Users->LoadError.isEmpty())
        return;
    if (!Users->KeyUnreadable()) {
        ShowFlickrError(Users->ErrorString);
        return;
    }
    // Asked once a run: an answer of No stands until the program closes.
    if (std::exchange(FKeyQuestionAsked, true) || !AskToReplaceKey(Users->ErrorString))
        return;
    if (!Users->ReplaceKey() || !Users->Save())
        ShowFlickrError(Users->ErrorString);
}

bool TFrame_Flickr::Authorize()
{
    if (!Flickr || FAuthorizing)
        return false;
    FAuthorizing = true;
    const auto done = qScopeGuard([this] { FAuthorizing = false; });
    SetLoginState(lsLoggedOut);
    TFlickr_AuthDlg dialog(window(), Flickr->AuthScheme() == asOAuth);
    dialog.SetStep(0);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    QString url;
    try {
        runOffUiThread([&] { url = Flickr->GenerateLoginURL(WantedPerms); });
    } catch (const std::exception &error) {
        ShowFlickrError(ErrorText(error));
        return false;
    }
    if (!QDesktopServices::openUrl(QUrl(url)))
        ShowFlickrError(QStringLiteral("No web browser could be opened. Open this address in one to authorise "
                                       "Ombrelle: %1")
                            .arg(url));
    if (dialog.exec() != QDialog::Accepted)
        return false;
    const QString verifier = dialog.Verifier();
    try {
        runOffUiThread([&] { Flickr->GenerateToken(verifier); });
    } catch (const std::exception &error) {
        ShowFlickrError(ErrorText(error));
        return false;
    }
    TFlickrUserInfo *user = Users->Find(Flickr->UserNSID);
    if (!user)
        user = Users->Add(std::make_unique<TFlickrUserInfo>());
    runOffUiThread([&] { FillUserInfo(user); });
    StartLogin(user, false);
    return true;
}

void TFrame_Flickr::ShowFlickrError(const QString &message)
{
    if (!ErrorDlg) {
        qWarning("Flickr: %s", qPrintable(message));
        return;
    }
    ErrorDlg->SetKind(7);
    ErrorDlg->Detail = message;
    ErrorDlg->exec();
}

bool TFrame_Flickr::AskToReplaceKey(const QString &problem)
{
    if (!ErrorDlg) {
        qWarning("Flickr: %s", qPrintable(problem));
        return false;
    }
    ErrorDlg->SetKind(10);
    ErrorDlg->Detail = problem;
    return ErrorDlg->exec() == 1;
}

// Not a failure of the connection: the explanation says what is missing.
void TFrame_Flickr::ShowClientError()
{
    if (!ErrorDlg) {
        qWarning("Flickr: %s", qPrintable(FClientError));
        return;
    }
    ErrorDlg->SetKind(7);
    ErrorDlg->Detail = FClientError;
    ErrorDlg->label_Expl->SetCaption(FClientHelp);
    ErrorDlg->exec();
}

QString TFrame_Flickr::PeoplePage(const QString &nsid) const
{
    const QString web = Flickr ? Flickr->Hosts().Web : TFlickrHosts().Web;
    return web + QStringLiteral("/people/") + QString::fromLatin1(QUrl::toPercentEncoding(nsid, "@")) + u'/';
}

void TFrame_Flickr::label_UserClick()
{
    const TFlickrUserInfo *user = Users->Find(Users->LastUser);
    if (!user)
        return;
    QDesktopServices::openUrl(QUrl(PeoplePage(user->NSID)));
}

void TFrame_Flickr::ShowBuddyIcon(const QString &address)
{
    const int request = ++FIconRequest;
    if (address.isEmpty()) {
        QPixmap white(IconSize, IconSize);
        white.fill(Qt::white);
        img_BuddyIcon->setPixmap(white);
        return;
    }
    const QPointer<TFrame_Flickr> self(this);
    QThreadPool::globalInstance()->start([self, address, request] {
        QByteArray bytes;
        try {
            HttpClient http;
            bytes = http.request("GET", address);
        } catch (...) {
            return; // the icon stays as it was
        }
        QMetaObject::invokeMethod(
            qApp,
            [self, bytes, request] {
                // An answer for an icon asked before a sign-out or switch is dropped.
                if (self && request == self->FIconRequest)
                    self->HTTP1Success(bytes);
            },
            Qt::QueuedConnection);
    });
}

void TFrame_Flickr::HTTP1Success(const QByteArray &bytes)
{
    const QImage icon = QImage::fromData(bytes);
    if (icon.isNull())
        return;
    img_BuddyIcon->setPixmap(QPixmap::fromImage(
        icon.scaled(IconSize, IconSize, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}
