/*
 * Runs the Flickr account area against a simulated server process, then checks the progress dialog
 * and the upload options dialog on their own. Most sign-in tests write users.ini into a fresh data
 * folder, create a frame, start a sign-in and wait until its state settles before they look at
 * labels, globals and the saved file. Modal dialogs block the test, so answers are installed
 * beforehand and run inside the dialog's own loop. Authorisation goes through TBrowser, which
 * receives the page address in place of a real browser and keeps the verifier that a later dialog
 * step types in. The simulator, the URL handler and ErrorDlg are shared by the whole run.
 */
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "account/authdialogbox.h"
#include "account/flickr_selectuserdlg.h"
#include "account/frm_flickr.h"
#include "batch/appdatafolder.h"
#include "common/simaccounts.h"
#include "common/simprocess.h"
#include "common/testfiles.h"
#include "common/testmain.h"
#include "controls/mylabel.h"
#include "flickr/dflickr.h"
#include "flickr/flickruploadoptions.h"
#include "flickr/flickruserlist.h"
#include "kit/errdlg.h"
#include "kit/flickr_progressdlg.h"
#include "pages/saveupload/flickr_advoptdlg.h"

namespace {

// Answers each showing of a dialog of type T, from inside the dialog's own
// loop, the way a user would.
class TShowWatcher : public QObject
{
public:
    explicit TShowWatcher(std::function<bool(QObject *)> onShow) : FOnShow(std::move(onShow))
    {
        // Installed on the application object, the filter sees the events of other objects too, so
        // a dialog can be caught that the test neither creates nor has a pointer to. A
        // QApplication must exist already.
        qApp->installEventFilter(this);
    }
    ~TShowWatcher() override { qApp->removeEventFilter(this); }

protected:
    // Runs before the shown object handles the event itself. The result of FOnShow is not used:
    // returning false passes the event on to the dialog and to other watchers, so several can be
    // active at once, each for its own dialog type.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show)
            FOnShow(watched);
        return false;
    }

private:
    std::function<bool(QObject *)> FOnShow;
};

// Answers each showing of a T for as long as the object lives, so it has to be created before the
// call that opens the dialog. The watcher calls back through the captured this to count in Shown,
// which ties the object to the place where it was built; the QObject member rules out copying.
template <class T>
class TModalAnswer
{
public:
    explicit TModalAnswer(std::function<void(T *)> answer)
        : FWatcher([this, answer](QObject *watched) {
            // Show events of other objects fail this cast and are neither counted nor answered.
            T *dialog = qobject_cast<T *>(watched);
            if (!dialog)
                return false;
            ++Shown;
            // The zero timer puts the answer off until an event loop runs, which for a modal
            // dialog is its own; called right here, it would act on a dialog still in the middle
            // of being shown. With the dialog as context, the call is dropped if the dialog is
            // destroyed first.
            QTimer::singleShot(0, dialog, [dialog, answer] { answer(dialog); });
            return true;
        })
    {
    }
    // Goes up when the dialog is shown, before its answer has run. A dialog that is shown once for
    // each of two steps counts 2.
    int Shown = 0;

private:
    TShowWatcher FWatcher;
};

// Emits the signal without a mouse event, so neither the position nor the visibility of the label
// matters. Directly connected slots run inside this call: a click that opens modal dialogs returns
// after they have closed, and tests can check Shown on the next line.
void Click(TMyLabel *label)
{
    emit label->clicked();
}

} // namespace

// Takes the addresses the area hands to the browser; approves an
// authorisation page on the simulator like a person would.
class TBrowser : public QObject
{
    Q_OBJECT

public:
    // Must be set before the first authorisation page is opened, because Open calls through it
    // unchecked.
    TSimProcess *Sim = nullptr;
    // The account that approves the next authorisation page; init sets it back to Anna.
    QString ApproveAs = AnnaNSID;
    // The code from the latest approval, kept for the dialog's second step. It stays empty until a
    // page has been approved.
    QString Verifier;
    QStringList Opened;

public slots:
    // Has to remain a slot taking a QUrl, as QDesktopServices calls it by its name. Each address
    // is recorded, but just the authorisation page gets an approval; a people page, for example,
    // leaves Verifier alone.
    void Open(const QUrl &url)
    {
        Opened << url.toString();
        if (url.path().endsWith(QLatin1String("/services/oauth/authorize")))
            Verifier = Sim->Approve(url.toString(), ApproveAs);
    }
};

// Qt Test runs the private slots in the order they are declared, with init and cleanup around each
// data row as well as around each plain test. A function ending in _data supplies the rows for the
// test of the same name.
class TestAccount : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void startsSignedOutAndGoesToAuthorisation();
    void authorisationSignsIn();
    void authorisingKnownAccountRefreshes();
    void wrongVerifierShowsMessage();
    void storedAccountSignsIn_data();
    void storedAccountSignsIn();
    void revokedToken_data();
    void revokedToken();
    void failedAddUserChangesNothing();
    void damagedKey_data();
    void damagedKey();
    void removeAccountThenCancel_data();
    void removeAccountThenCancel();
    void switchUserOffersLogout();
    void missingKeySaysWhatIsMissing();

    void progressArithmetic_data();
    void progressArithmetic();
    void progressClosesOnlyAfterCancel();
    void optionsDefaultsMarked_data();
    void optionsDefaultsMarked();
    void optionsPrivacyResult();

private:
    std::unique_ptr<TFrame_Flickr> Frame();
    void WriteUsers(const QByteArray &content);
    void WaitSettled(TFrame_Flickr &frame);

    TSimProcess Sim;
    TBrowser Browser;
    std::unique_ptr<QTemporaryDir> Data;
};

void TestAccount::initTestCase()
{
    // The simulator has to be running before init, which asks it for the deployment.ini that leads
    // the program to it.
    QVERIFY(Sim.Start(QStringLiteral("today.json")));
    Browser.Sim = &Sim;
    // From here on http addresses opened by the program land in Browser.Open instead of the
    // desktop's browser.
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &Browser, "Open");
    // One error dialog serves all tests; they catch it by its type when it is shown, and
    // cleanupTestCase deletes it.
    ErrorDlg = new TErrorDlg(nullptr);
}

void TestAccount::init()
{
    // A new folder for each run keeps accounts and keys saved by one test or data row out of the
    // next.
    Data = std::make_unique<QTemporaryDir>();
    QVERIFY(Data->isValid());
    // The slash at the end matters: file names are appended to this path directly.
    AppDataFolder = Data->path() + u'/';
    WriteFile(AppDataFolder + QStringLiteral("deployment.ini"), Sim.DeploymentIni(ApiKey, Secret));
    Browser.Opened.clear();
    Browser.Verifier.clear();
    Browser.ApproveAs = AnnaNSID;
    // A global that would otherwise carry its value over from the test before.
    FlickrBusy = false;
}

void TestAccount::cleanup()
{
    // Destroying the QTemporaryDir removes the folder with all that the test saved in it.
    Data.reset();
}

void TestAccount::cleanupTestCase()
{
    // The handler points at a member of this test object, so it is taken back while that object
    // still exists.
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    delete ErrorDlg;
}

// The frame has its stored accounts as soon as it is constructed, so users.ini must be written
// before this call. The caller owns the frame, and several tests destroy it early to check what is
// left on disk.
std::unique_ptr<TFrame_Flickr> TestAccount::Frame()
{
    auto frame = std::make_unique<TFrame_Flickr>();
    frame->resize(208, 59);
    return frame;
}

void TestAccount::WriteUsers(const QByteArray &content)
{
    WriteFile(AppDataFolder + QStringLiteral("users.ini"), content);
}

// Keeps the event loop running for up to 10 seconds until the state is no longer lsLoggingIn, and
// returns at once if no sign-in is under way. Signed in and signed out both count as settled, so
// callers compare LoginState afterwards. A timeout marks the test as failed but leaves just this
// helper, not the caller.
void TestAccount::WaitSettled(TFrame_Flickr &frame)
{
    QTRY_VERIFY_WITH_TIMEOUT(frame.LoginState != lsLoggingIn, 10000);
}

void TestAccount::startsSignedOutAndGoesToAuthorisation()
{
    auto frame = Frame();
    QCOMPARE(frame->LoginState, lsLoggedOut);
    QCOMPARE(frame->label_LoginStatus->Caption(), QStringLiteral("You're not logged in"));
    QCOMPARE(frame->label_LoginAction->Caption(), QStringLiteral("Login to Flickr"));
    QVERIFY(!frame->label_User->isVisibleTo(frame.get()));

    // Starts at a value that differs from the expected step 0, so an answer that never ran cannot
    // pass for one.
    int step = -1;
    TModalAnswer<TFlickr_AuthDlg> answer([&](TFlickr_AuthDlg *dialog) {
        step = dialog->Step();
        QVERIFY(dialog->bt_Cancel->isVisibleTo(dialog));
        Click(dialog->bt_Cancel);
    });
    // With no stored account there is nothing to choose from, and the click leads straight to
    // authorisation. Cancelling at step 0 must leave the browser unopened.
    Click(frame->label_LoginAction);
    QCOMPARE(answer.Shown, 1);
    QCOMPARE(step, 0);
    QCOMPARE(frame->LoginState, lsLoggedOut);
    QVERIFY(Browser.Opened.isEmpty());
}

void TestAccount::authorisationSignsIn()
{
    auto frame = Frame();
    QCheckBox control;
    // Stands in for the controls elsewhere that depend on a sign-in. It is disabled first, so
    // finding it enabled later proves that the sign-in did it.
    frame->FlickrControls << &control;
    frame->EnableFlickrControls(false);

    TModalAnswer<TFlickr_AuthDlg> answer([&](TFlickr_AuthDlg *dialog) {
        // The dialog is shown once per step. At step 0 just the button is clicked, which leads to
        // the approval by Browser; at step 1 the code from that approval is typed in before the
        // same button is clicked.
        if (dialog->Step() == 1) {
            QVERIFY(dialog->EB_Verifier->isVisibleTo(dialog));
            QVERIFY(!dialog->bt_Cancel->isVisibleTo(dialog));
            // Typed without hyphens here, while authorisingKnownAccountRefreshes types the code as
            // it was received, so both spellings are covered. A code 111-111-111 would go in as
            // 111111111. Note that remove changes Browser.Verifier itself.
            dialog->EB_Verifier->setText(Browser.Verifier.remove(u'-'));
        }
        Click(dialog->bt_Auth);
    });
    Click(frame->label_LoginAction);
    QCOMPARE(answer.Shown, 2);
    QCOMPARE(Browser.Opened.size(), 1);
    WaitSettled(*frame);
    QCOMPARE(frame->LoginState, lsLoggedIn);
    QVERIFY(FlickrLoggedIn);
    QVERIFY(control.isEnabled());
    QCOMPARE(frame->label_LoginStatus->Caption(), QStringLiteral("Signed in as"));
    QCOMPARE(frame->label_LoginAction->Caption(), QStringLiteral("Switch user/Logout"));
    QCOMPARE(frame->label_User->Caption(), QStringLiteral("anna.kowalska"));
    QVERIFY(frame->label_User->isVisibleTo(frame.get()));
    QVERIFY(frame->label_User->toolTip().startsWith(Sim.Base + QStringLiteral("/people/")));
    QVERIFY(frame->IsPro);
    QCOMPARE(frame->Flickr->UserNSID, AnnaNSID);

    // Saved with the token protected and the last user named.
    const QByteArray saved = ReadFile(AppDataFolder + QStringLiteral("users.ini"));
    QVERIFY(saved.contains("[USER" + AnnaNSID.toUtf8() + "]"));
    QVERIFY(saved.contains("Token=sbox1:"));
    // The frame holds the token in the clear in memory; that text must not turn up in the file.
    QVERIFY(!saved.contains(frame->Flickr->Token.toUtf8()));
    QVERIFY(saved.contains("LastUser=" + AnnaNSID.toUtf8()));

    // The icon arrives off the user-interface thread and replaces the white one.
    QTRY_VERIFY_WITH_TIMEOUT(frame->img_BuddyIcon->pixmap().toImage().pixelColor(24, 24) != QColor(Qt::white), 5000);

    // The user link opens the people page.
    Click(frame->label_User);
    QCOMPARE(Browser.Opened.last(), Sim.Base + QStringLiteral("/people/") + AnnaNSID + u'/');
}

void TestAccount::authorisingKnownAccountRefreshes()
{
    // Anna is stored under an outdated name and token, and no LastUser is given. Authorising her
    // again must update entry 0 in place: the count stays 2 while name and token change.
    WriteUsers(UserSection(AnnaNSID, QStringLiteral("old name"), QStringLiteral("old-token"), TodayAnnaSecret)
               + UserSection(BrunoNSID, QStringLiteral("bruno_m"), TodayBrunoToken, TodayBrunoSecret));
    auto frame = Frame();
    QCOMPARE(frame->Users->Count(), 2);
    // With accounts stored, the click opens the list first; its "add user" button leads on to the
    // authorisation dialog answered below.
    TModalAnswer<TFlickr_UserSelectDlg> select([](TFlickr_UserSelectDlg *dialog) { Click(dialog->bt_AddUser); });
    TModalAnswer<TFlickr_AuthDlg> answer([&](TFlickr_AuthDlg *dialog) {
        if (dialog->Step() == 1)
            dialog->EB_Verifier->setText(Browser.Verifier);
        Click(dialog->bt_Auth);
    });
    Click(frame->label_LoginAction);
    WaitSettled(*frame);
    QCOMPARE(frame->LoginState, lsLoggedIn);
    QCOMPARE(frame->Users->Count(), 2);
    QCOMPARE(frame->Users->Items(0)->DisplayName, QStringLiteral("anna.kowalska"));
    QVERIFY(frame->Users->Items(0)->Token != QLatin1String("old-token"));
}

void TestAccount::wrongVerifierShowsMessage()
{
    auto frame = Frame();
    QString shown;
    TModalAnswer<TErrorDlg> error([&](TErrorDlg *dialog) {
        shown = dialog->label_Msg->Caption();
        dialog->done(5);
    });
    TModalAnswer<TFlickr_AuthDlg> answer([&](TFlickr_AuthDlg *dialog) {
        // Picks a code that is sure to be wrong: 111111111, unless that happens to be the real
        // one, in which case 222222222.
        if (dialog->Step() == 1)
            dialog->EB_Verifier->setText(Browser.Verifier == QLatin1String("111-111-111") ? QStringLiteral("222222222")
                                                                                          : QStringLiteral("111111111"));
        Click(dialog->bt_Auth);
    });
    Click(frame->label_LoginAction);
    QCOMPARE(error.Shown, 1);
    QVERIFY2(shown.contains(QLatin1String("verifier_invalid")), qPrintable(shown));
    QVERIFY(shown.contains(QLatin1String("verification code")));
    QCOMPARE(frame->LoginState, lsLoggedOut);
    QCOMPARE(frame->Users->Count(), 0);
}

void TestAccount::switchUserOffersLogout()
{
    WriteUsers(UserSection(AnnaNSID, QStringLiteral("a"), TodayAnnaToken, TodayAnnaSecret) + "[COMMON]\nLastUser="
               + AnnaNSID.toUtf8());
    auto frame = Frame();
    frame->AutoLogin();
    WaitSettled(*frame);
    QCOMPARE(frame->LoginState, lsLoggedIn);

    bool offered = false;
    // The label that signs in when signed out opens the account list when signed in. The
    // visibility of the logout button is read before the click, because the click closes the
    // dialog.
    TModalAnswer<TFlickr_UserSelectDlg> select([&](TFlickr_UserSelectDlg *dialog) {
        offered = dialog->bt_Logout->isVisibleTo(dialog);
        Click(dialog->bt_Logout);
    });
    Click(frame->label_LoginAction);
    QCOMPARE(select.Shown, 1);
    QVERIFY(offered);
    QCOMPARE(frame->LoginState, lsLoggedOut);
    QVERIFY(!FlickrLoggedIn);
    QCOMPARE(frame->label_LoginAction->Caption(), QStringLiteral("Login to Flickr"));
    // The account stays listed, and the next start does not sign it in.
    QCOMPARE(frame->Users->Count(), 1);
    QVERIFY(!ReadFile(AppDataFolder + QStringLiteral("users.ini")).contains("LastUser=" + AnnaNSID.toUtf8()));

    // Signed out, the same dialog has nothing to log out of.
    TModalAnswer<TFlickr_UserSelectDlg> again([&](TFlickr_UserSelectDlg *dialog) {
        offered = dialog->bt_Logout->isVisibleTo(dialog);
        Click(dialog->bt_Cancel);
    });
    Click(frame->label_LoginAction);
    QCOMPARE(again.Shown, 1);
    QVERIFY(!offered);
}

void TestAccount::missingKeySaysWhatIsMissing()
{
    // init has just written this file, so a failed removal means the set-up is broken, and the
    // test stops here.
    QVERIFY(QFile::remove(AppDataFolder + QStringLiteral("deployment.ini")));
    auto frame = Frame();
    QString message, explanation;
    TModalAnswer<TErrorDlg> error([&](TErrorDlg *dialog) {
        message = dialog->label_Msg->Caption();
        explanation = dialog->label_Expl->Caption();
        dialog->done(5);
    });
    Click(frame->label_LoginAction);
    QCOMPARE(error.Shown, 1);
    QVERIFY2(message.contains(QLatin1String("API key and shared secret are missing")), qPrintable(message));
    // The advice has to fit the cause: a missing key is not a network problem, so the explanation
    // must name the file and the restart and leave the connection out.
    QVERIFY2(!explanation.contains(QLatin1String("internet connection")), qPrintable(explanation));
    QVERIFY2(explanation.contains(QLatin1String("start Ombrelle Pro again")), qPrintable(explanation));
    QVERIFY(explanation.contains(QLatin1String("deployment.ini")));
}

void TestAccount::storedAccountSignsIn_data()
{
    QTest::addColumn<QByteArray>("users");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("pro");
    QTest::addColumn<QString>("iconPath");

    // The stored names "a" and "b" differ from the expected ones, so a row passes only if the name
    // was fetched during the sign-in. LastUser names the account that AutoLogin takes.
    QTest::newRow("Pro account, own icon")
        << UserSection(AnnaNSID, QStringLiteral("a"), TodayAnnaToken, TodayAnnaSecret) + "[COMMON]\nLastUser=" + AnnaNSID.toUtf8()
        << QStringLiteral("anna.kowalska") << true << QStringLiteral("/5/buddyicons/") + AnnaNSID + QStringLiteral(".jpg");
    // A token stored in the clear by an older version still signs in.
    QTest::newRow("free account, plain token, default icon")
        << UserSection(BrunoNSID, QStringLiteral("b"), TodayBrunoToken, TodayBrunoSecret) + "[COMMON]\nLastUser=" + BrunoNSID.toUtf8()
        << QStringLiteral("bruno_m") << false << QStringLiteral("/images/buddyicon.jpg");
}

void TestAccount::storedAccountSignsIn()
{
    QFETCH(QByteArray, users);
    QFETCH(QString, name);
    QFETCH(bool, pro);
    QFETCH(QString, iconPath);
    WriteUsers(users);
    auto frame = Frame();
    frame->AutoLogin();
    // AutoLogin returns while the sign-in is still running, so the intermediate state can be
    // checked here before any events are processed.
    QCOMPARE(frame->LoginState, lsLoggingIn);
    QCOMPARE(frame->label_LoginStatus->Caption(), QStringLiteral("Logging in to Flickr..."));
    QVERIFY(frame->label_LoginAction->Caption().isEmpty());
    WaitSettled(*frame);
    QCOMPARE(frame->LoginState, lsLoggedIn);
    QCOMPARE(frame->label_User->Caption(), name);
    QCOMPARE(frame->IsPro, pro);
    // Just the end of the address is compared, because what comes before it depends on where the
    // icon is served from.
    QVERIFY2(frame->Users->Items(0)->BuddyIconURL.endsWith(iconPath), qPrintable(frame->Users->Items(0)->BuddyIconURL));
    QTRY_VERIFY_WITH_TIMEOUT(frame->img_BuddyIcon->pixmap().toImage().pixelColor(24, 24) != QColor(Qt::white), 5000);
    // Skips the 6 characters of "Token=" and takes the 20 that follow, the start of the token as
    // the test wrote it. They must be gone from the file after the sign-in, which saves the token
    // in protected form.
    QVERIFY(!ReadFile(AppDataFolder + QStringLiteral("users.ini")).contains(users.mid(users.indexOf("Token=") + 6, 20)));
}

void TestAccount::revokedToken_data()
{
    // The string literals in the rows are stored by Qt Test as QString, which is why they match
    // these columns.
    QTest::addColumn<QString>("start"); // "dialog", "auto", "offline" or "clock"
    QTest::addColumn<QString>("message"); // what the user is told, empty for nothing
    QTest::newRow("Sign in from the list opens authorisation") << "dialog" << "";
    QTest::newRow("automatic sign-in says the sign-in was withdrawn") << "auto" << "it was withdrawn on Flickr";
    QTest::newRow("without network only signs out") << "offline" << "";
    // Signing in again would not help: the clock is what is wrong.
    QTest::newRow("a clock Flickr refuses is named") << "clock" << "Check the computer's clock";
}

// A sign-in that fails signs out for now; what is stored stays as it is,
// so the next start (and the command line) still know the account.
void TestAccount::revokedToken()
{
    QFETCH(QString, start);
    QFETCH(QString, message);
    const QByteArray stored = UserSection(AnnaNSID, QStringLiteral("anna"),
                                          QStringLiteral("72157600000000099-ffffffffffffffff"), TodayAnnaSecret)
        + "[COMMON]\nLastUser=" + AnnaNSID.toUtf8() + '\n';
    // Kept in a variable because the file has to be identical byte for byte at the end.
    WriteUsers(stored);
    // Replaces the simulator's address with one where no Flickr answers, so the request fails on
    // the network rather than being refused. This happens before the frame is created.
    if (start == u"offline")
        WriteFile(AppDataFolder + QStringLiteral("deployment.ini"),
                  Sim.DeploymentIni(ApiKey, Secret).replace(Sim.Base.toUtf8(), "http://127.0.0.1:9"));
    // Makes the simulator answer the token check with status 401 and a refused timestamp, a
    // failure that has nothing to do with the token.
    if (start == u"clock")
        Sim.ArmFault({{"method", "flickr.auth.oauth.checkToken"}, {"kind", "answer"}, {"status", 401},
                      {"body", "oauth_problem=timestamp_refused"}, {"content_type", "text/plain"}});
    auto frame = Frame();
    // Answers for both possible dialogs are installed whichever way the row starts; the Shown
    // counts then tell which of them came up.
    TModalAnswer<TFlickr_UserSelectDlg> select([](TFlickr_UserSelectDlg *dialog) { Click(dialog->bt_SignIn); });
    TModalAnswer<TFlickr_AuthDlg> authorise([](TFlickr_AuthDlg *dialog) { Click(dialog->bt_Cancel); });
    QString shown;
    TModalAnswer<TErrorDlg> error([&](TErrorDlg *dialog) {
        shown = dialog->label_Msg->Caption();
        dialog->done(5);
    });
    if (start == u"dialog")
        Click(frame->label_LoginAction);
    else
        frame->AutoLogin();
    WaitSettled(*frame);
    // The authorisation dialog may open only after the state has settled, so the "dialog" row
    // waits up to 2 seconds for it. For the other rows the expected 0 matches at once.
    QTRY_COMPARE_WITH_TIMEOUT(authorise.Shown, start == u"dialog" ? 1 : 0, 2000);
    QCOMPARE(frame->LoginState, lsLoggedOut);
    QVERIFY(!FlickrLoggedIn);
    QCOMPARE(error.Shown, message.isEmpty() ? 0 : 1);
    // An empty message is contained in any string, so this check has an effect only in the rows
    // that expect a text.
    QVERIFY2(shown.contains(message), qPrintable(shown));
    // The frame is destroyed first, so that anything it might write on its way out is part of the
    // comparison.
    frame.reset();
    QCOMPARE(ReadFile(AppDataFolder + QStringLiteral("users.ini")), stored);
}

// "Add user" with a mistyped code: the account signed in before is signed
// in again, and nothing stored changes.
void TestAccount::failedAddUserChangesNothing()
{
    WriteUsers(UserSection(AnnaNSID, QStringLiteral("anna.kowalska"), TodayAnnaToken, TodayAnnaSecret)
               + "[COMMON]\nLastUser=" + AnnaNSID.toUtf8());
    auto frame = Frame();
    frame->AutoLogin();
    WaitSettled(*frame);
    QCOMPARE(frame->LoginState, lsLoggedIn);
    // Taken after the sign-in, since that may itself rewrite the file, for instance to protect the
    // token. From here on it must not change.
    const QByteArray before = ReadFile(AppDataFolder + QStringLiteral("users.ini"));
    QVERIFY(before.contains("LastUser=" + AnnaNSID.toUtf8()));

    TModalAnswer<TFlickr_UserSelectDlg> select([](TFlickr_UserSelectDlg *dialog) { Click(dialog->bt_AddUser); });
    TModalAnswer<TFlickr_AuthDlg> answer([&](TFlickr_AuthDlg *dialog) {
        if (dialog->Step() == 1)
            dialog->EB_Verifier->setText(QStringLiteral("000000000"));
        Click(dialog->bt_Auth);
    });
    TModalAnswer<TErrorDlg> error([](TErrorDlg *dialog) { dialog->done(5); });
    Click(frame->label_LoginAction);
    QCOMPARE(error.Shown, 1);
    // The failed attempt is followed by a new sign-in of the previous account, which has to finish
    // before the state means anything.
    WaitSettled(*frame);
    QCOMPARE(frame->LoginState, lsLoggedIn);
    QCOMPARE(frame->label_User->Caption(), QStringLiteral("anna.kowalska"));
    frame.reset();
    QCOMPARE(ReadFile(AppDataFolder + QStringLiteral("users.ini")), before);
}

void TestAccount::damagedKey_data()
{
    QTest::addColumn<int>("answer"); // to "make a new key?": 1 yes, 2 no
    QTest::newRow("new key refused") << 2;
    QTest::newRow("new key accepted") << 1;
}

// A key that cannot be read: told once, the stored sign-ins stay as they
// are, and a new key is made only when the user says so.
void TestAccount::damagedKey()
{
    QFETCH(int, answer);
    const QString keyFile = AppDataFolder + QStringLiteral("users.key");
    const QString usersFile = AppDataFolder + QStringLiteral("users.ini");
    {
        // The program's own list class writes the files, so the token is really protected with the
        // key in keyFile. Load is called although users.ini does not exist yet, as Save takes no
        // path. The block ends the list before the files are read and damaged.
        TFlickrUserList users(keyFile);
        users.Load(usersFile);
        auto anna = std::make_unique<TFlickrUserInfo>();
        anna->NSID = AnnaNSID;
        anna->DisplayName = QStringLiteral("anna.kowalska");
        anna->FullName = QStringLiteral("Anna Kowalska"); // as Flickr has it: a sign-in changes nothing
        anna->Token = TodayAnnaToken;
        anna->TokenSecret = TodayAnnaSecret;
        anna->Perms = QStringLiteral("write");
        users.Add(std::move(anna));
        users.LastUser = AnnaNSID;
        QVERIFY(users.Save());
    }
    const QByteArray stored = ReadFile(usersFile);
    const QByteArray key = ReadFile(keyFile);
    // Cutting the key to 7 bytes makes it unreadable while the file itself still exists, which is
    // a different case from a missing key.
    WriteFile(keyFile, key.left(7));

    auto frame = Frame();
    QStringList told;
    int asked = 0;
    TModalAnswer<TErrorDlg> error([&](TErrorDlg *dialog) {
        told << dialog->label_Msg->Caption();
        // Kind 10 is the question about a new key and gets the row's answer; other errors are
        // closed with 5.
        if (dialog->Kind() == 10)
            ++asked;
        dialog->done(dialog->Kind() == 10 ? answer : 5);
    });
    frame->AutoLogin();
    WaitSettled(*frame);
    QCOMPARE(frame->LoginState, lsLoggedOut);
    // The automatic sign-in only reports the damage, naming the key file. It neither asks for a
    // new key nor touches the stored accounts.
    QCOMPARE(told.size(), 1);
    QVERIFY2(told[0].contains(QLatin1String("need signing in again")), qPrintable(told[0]));
    QVERIFY2(told[0].contains(keyFile), qPrintable(told[0]));
    QCOMPARE(ReadFile(usersFile), stored);

    // Signing in anew: the new token needs a key.
    TModalAnswer<TFlickr_UserSelectDlg> select([](TFlickr_UserSelectDlg *dialog) { Click(dialog->bt_AddUser); });
    TModalAnswer<TFlickr_AuthDlg> authorise([&](TFlickr_AuthDlg *dialog) {
        if (dialog->Step() == 1)
            dialog->EB_Verifier->setText(Browser.Verifier);
        Click(dialog->bt_Auth);
    });
    Click(frame->label_LoginAction);
    WaitSettled(*frame);
    // The sign-in succeeds in both rows. Refusing a new key just means that the new token is not
    // saved, as the file comparison below shows.
    QCOMPARE(frame->LoginState, lsLoggedIn);
    QCOMPARE(asked, 1);
    frame.reset();
    if (answer == 2) {
        QCOMPARE(ReadFile(keyFile), key.left(7));
        QCOMPARE(ReadFile(usersFile), stored);
        return;
    }
    // The damaged key is kept under another name instead of being overwritten, and the new one has
    // the full length of the original.
    QCOMPARE(ReadFile(keyFile + QStringLiteral(".unreadable")), key.left(7));
    QCOMPARE(ReadFile(keyFile).size(), key.size());
    // A fresh list reading the same files proves that the saved token can be decrypted with the
    // new key.
    TFlickrUserList reread(keyFile);
    reread.Load(usersFile);
    QCOMPARE(reread.Count(), 1);
    QCOMPARE(reread.LastUser, AnnaNSID);
    QVERIFY(!reread.Items(0)->Token.isEmpty());
    QCOMPARE(reread.UnreadableSignIns(), 0);
}

void TestAccount::removeAccountThenCancel_data()
{
    QTest::addColumn<int>("removed");
    QTest::addColumn<int>("state");
    // The number is the position in the list: 0 is Anna, who is signed in, and 1 is Bruno.
    // Removing Anna signs out, removing Bruno leaves her signed in.
    QTest::newRow("the signed-in account") << 0 << int(lsLoggedOut);
    QTest::newRow("another account") << 1 << int(lsLoggedIn);
}

void TestAccount::removeAccountThenCancel()
{
    QFETCH(int, removed);
    QFETCH(int, state);
    WriteUsers(UserSection(AnnaNSID, QStringLiteral("anna"), TodayAnnaToken, TodayAnnaSecret)
               + UserSection(BrunoNSID, QStringLiteral("bruno"), TodayBrunoToken, TodayBrunoSecret) + "[COMMON]\nLastUser="
               + AnnaNSID.toUtf8());
    auto frame = Frame();
    frame->AutoLogin();
    WaitSettled(*frame);
    QCOMPARE(frame->LoginState, lsLoggedIn);
    TModalAnswer<TFlickr_UserSelectDlg> select([&](TFlickr_UserSelectDlg *dialog) {
        QCOMPARE(dialog->CB_Users->count(), 2);
        QCOMPARE(dialog->CB_Users->currentIndex(), 0);
        dialog->CB_Users->setCurrentIndex(removed);
        // The removal takes effect at once, and the Cancel that follows does not bring the account
        // back.
        Click(dialog->bt_RemoveUser);
        QCOMPARE(dialog->CB_Users->count(), 1);
        Click(dialog->bt_Cancel);
    });
    Click(frame->label_LoginAction);
    QCOMPARE(select.Shown, 1);
    QCOMPARE(int(frame->LoginState), state);
    QCOMPARE(frame->Users->Count(), 1);
    // Indexes close up after a removal: when Anna at 0 is removed, Bruno's Index goes from 1 to 0.
    QCOMPARE(frame->Users->Items(0)->Index, 0);
    // Looks for the section name of the removed account. A LastUser line cannot match by accident,
    // since the comparison is case-sensitive.
    QVERIFY(!ReadFile(AppDataFolder + QStringLiteral("users.ini")).contains(removed == 0 ? "USER" + AnnaNSID.toUtf8()
                                                                                          : "USER" + BrunoNSID.toUtf8()));
}

void TestAccount::progressArithmetic_data()
{
    // Positions run from 0 to 1000, rounded down. A total of 0 keeps the earlier one: 500 of 2048
    // gives 244.1, so 244, and 3 of 7 gives 428.6, so 428. With no earlier total the bar stays at
    // 0. In the last row both counts fit an int, but 2000000000 times 1000 does not, so the
    // calculation needs a wider type to reach 952.
    QTest::addColumn<QList<int>>("calls"); // done, total pairs
    QTest::addColumn<int>("position");
    QTest::newRow("no total yet") << QList<int>{500, 0} << 0;
    QTest::newRow("total kept from before") << QList<int>{0, 2048, 500, 0} << 244;
    QTest::newRow("run total kept") << QList<int>{0, 7, 3, 0} << 428;
    QTest::newRow("whole") << QList<int>{5, 5} << 1000;
    QTest::newRow("large byte counts") << QList<int>{2000000000, 2100000000} << 952;
}

void TestAccount::progressArithmetic()
{
    QFETCH(QList<int>, calls);
    QFETCH(int, position);
    TFlickrProgressDlg dialog(nullptr);
    // Takes the list two values at a time and gives both bars the same calls, so one expected
    // position covers the file and the total progress. Just the position after the last pair is
    // compared.
    for (int i = 0; i + 1 < calls.size(); i += 2) {
        dialog.SetFileProgress(calls[i], calls[i + 1]);
        dialog.SetTotalProgress(calls[i], calls[i + 1]);
    }
    QCOMPARE(dialog.PB1->value(), position);
    QCOMPARE(dialog.PB2->value(), position);
}

void TestAccount::progressClosesOnlyAfterCancel()
{
    QWidget owner;
    owner.show();
    auto *dialog = new TFlickrProgressDlg(&owner);
    dialog->label_Top->SetCaptionIndex(1);
    QCOMPARE(dialog->label_Top->Caption(), QStringLiteral("Exporting photos to Flickr..."));
    dialog->show();
    // The dialog refuses to close while no cancel has been asked for, so closing its window cannot
    // hide a running export. Escape sets mrCancel but leaves the actual closing to a later close
    // call.
    QVERIFY(!dialog->close());
    QVERIFY(dialog->isVisible());
    QTest::keyClick(dialog, Qt::Key_Escape);
    QCOMPARE(dialog->ModalResult(), int(TFlickrProgressDlg::mrCancel));
    QVERIFY(dialog->close());
    // Deleting the child here is fine although it has an owner: a QObject takes itself off its
    // parent's list when destroyed.
    delete dialog;
}

void TestAccount::optionsDefaultsMarked_data()
{
    QTest::addColumn<int>("defaultPrivacy");
    QTest::addColumn<int>("defaultContent");
    QTest::addColumn<int>("currentContent");
    // Must list the privacy choices first and then the content type, the order in which the test
    // collects them.
    QTest::addColumn<QStringList>("marked");
    QTest::addColumn<int>("contentIndex");

    // Default privacy 4 marks "Only You" together with both groups, since friends and family are
    // refinements of it. The content index is the current value less one: 2 selects index 1, and
    // an unknown 0 selects -1, which is no entry.
    QTest::newRow("friends and family")
        << 4 << 1 << 2 << QStringList{QStringLiteral("Only You"), QStringLiteral("Your friends"),
                                      QStringLiteral("Your family"), QStringLiteral("Photo")}
        << 1;
    QTest::newRow("unknown defaults") << 0 << 0 << 0 << QStringList{QStringLiteral("Only You")} << -1;
    QTest::newRow("anyone") << 1 << 3 << 3 << QStringList{QStringLiteral("Anyone"), QStringLiteral("Other")} << 2;
}

void TestAccount::optionsDefaultsMarked()
{
    QFETCH(int, defaultPrivacy);
    QFETCH(int, defaultContent);
    QFETCH(int, currentContent);
    QFETCH(QStringList, marked);
    QFETCH(int, contentIndex);
    // The second value is the content type, the third the safety level and the fourth the privacy.
    // In current, safety level 2 gives index 1, and privacy 1 checks "Anyone", which in turn
    // disables the friends box.
    TFlickrUploadOptions defaults{true, defaultContent, 0, defaultPrivacy, 0};
    TFlickrUploadOptions current{true, currentContent, 2, 1, 1};
    TFlickrAdvOptDialog dialog(nullptr);
    // The dialog works on the caller's structures through pointers, so both are declared before it
    // and outlive it. They must be set before FormShow, which fills the controls from them without
    // the dialog being shown.
    dialog.Defaults = &defaults;
    dialog.Current = &current;
    dialog.FormShow();

    QStringList found;
    const QString mark = QStringLiteral(" (default)");
    for (const QAbstractButton *box : {static_cast<QAbstractButton *>(dialog.RB_OnlyYou),
                                       static_cast<QAbstractButton *>(dialog.CB_Friends),
                                       static_cast<QAbstractButton *>(dialog.CB_Family),
                                       static_cast<QAbstractButton *>(dialog.RB_Anyone)}) {
        // Removes the mark again, so the expected lists hold the plain captions.
        if (box->text().endsWith(mark))
            found << box->text().chopped(mark.size());
    }
    for (int i = 0; i < dialog.CB_ContentType->count(); ++i) {
        if (dialog.CB_ContentType->itemText(i).endsWith(mark))
            found << dialog.CB_ContentType->itemText(i).chopped(mark.size());
    }
    QCOMPARE(found, marked);
    QCOMPARE(dialog.CB_ContentType->currentIndex(), contentIndex);
    QCOMPARE(dialog.CB_SafetyLevel->currentIndex(), 1);
    QVERIFY(dialog.RB_Anyone->isChecked());
    QVERIFY(!dialog.CB_Friends->isEnabled());
}

void TestAccount::optionsPrivacyResult()
{
    TFlickrUploadOptions defaults{true, 1, 1, 1, 1};
    TFlickrUploadOptions current = defaults;
    TFlickrAdvOptDialog dialog(nullptr);
    dialog.Defaults = &defaults;
    dialog.Current = &current;
    {
        // The block limits how long this answer stays installed; the second exec below is then
        // left to the cancelling one alone.
        TModalAnswer<TFlickrAdvOptDialog> answer([](TFlickrAdvOptDialog *shown) {
            shown->RB_Anyone->click();
            // Starting from "Anyone", this choice makes the friends and family boxes available.
            // With neither checked, the privacy becomes 5.
            shown->RB_OnlyYou->click();
            QVERIFY(shown->CB_Friends->isEnabled());
            shown->CB_SafetyLevel->setCurrentIndex(2);
            // The index was set by code rather than chosen by a user, so the handler is called
            // directly. Index 2 becomes safety level 3.
            shown->CB_SafetyLevelChange();
            Click(shown->bt_Apply);
        });
        QCOMPARE(dialog.exec(), int(QDialog::Accepted));
        QCOMPARE(current.Privacy, 5);
        QCOMPARE(current.SafetyLevel, 3);
    }

    // Cancel: the caller's copy may have changed, the dialog says to drop it.
    TModalAnswer<TFlickrAdvOptDialog> cancel([](TFlickrAdvOptDialog *shown) {
        shown->CB_Friends->setChecked(true);
        QTest::keyClick(shown, Qt::Key_Escape);
    });
    QCOMPARE(dialog.exec(), int(QDialog::Rejected));
    QCOMPARE(current.Privacy, 5);
}

// The tests create widgets, so they need a QApplication. The moc file included below holds the
// meta-objects of TBrowser and TestAccount, which are declared in this source and not in a header.
OMBRELLE_TEST_MAIN(TestAccount, QApplication)
#include "tst_account.moc"
