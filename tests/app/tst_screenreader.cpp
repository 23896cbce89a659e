/*
 * Reads the main window's accessibility tree through a separate client process and compares it
 * with the widgets the window holds. RunScreenReaderTest restarts the program under a session bus,
 * starts Xvfb, and only then creates the QApplication and runs the tests. initTestCase shows one
 * form with two imported photos; the tests share it, so a page or layer that one leaves behind is
 * still there for the next. ReadTree turns the client's output into a flat list, and
 * CheckCommandsOf looks up the visible command labels in it.
 */
#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QListWidget>
#include <QProcess>
#include <QProgressBar>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>
#include <sys/wait.h>
#include <unistd.h>

#include "account/frm_flickr.h"
#include "app/iface.h"
#include "app/tablist.h"
#include "batch/appdatafolder.h"
#include "batch/batch.h"
#include "common/testmain.h"
#include "controls/mylabel.h"
#include "kit/frm_statbar.h"
#include "pages/importedit/frm_importedit.h"
#include "pages/watermark/frm_wtm.h"
#include "pages/watermark/wtmlayerlist.h"
#include "pages/watermark/wtmtools.h"
#include "platform/fonts/appfonts.h"
#include "widgets/mview.h"

// The main window as a screen reader meets it: its tree is read over the
// real accessibility bus by an outside client, as Orca reads it.

namespace {

// Set before the program restarts itself, so that the second run goes on to the tests instead of
// restarting without end.
const char *const BusStartedVar = "OMBRELLE_TEST_OWN_BUS";

// One entry of the client's output. ReadTree fills it by position, so the order of the fields
// matters.
struct TSeen
{
    QString Role;
    QString Name;
    bool Checked = false;
    bool Selected = false;
};

// The names a screen reader gives the roles the labels play.
QString SpokenRole(TLabelRole role)
{
    switch (role) {
    case lrButton: return QStringLiteral("push button");
    case lrLink: return QStringLiteral("link");
    case lrPageTab: return QStringLiteral("page tab");
    case lrCheckBox: return QStringLiteral("check box");
    case lrRadioButton: return QStringLiteral("radio button");
    case lrText: break;
    }
    return QStringLiteral("label");
}

// An explicit accessible name wins over the caption. simplified() folds white space, so a caption
// broken over two lines as "Save" and "all" is expected as "Save all".
QString ExpectedName(const TMyLabel *label)
{
    return label->accessibleName().isEmpty() ? label->Caption().simplified() : label->accessibleName();
}

bool Contains(const QList<TSeen> &tree, const QString &role, const QString &name)
{
    return std::any_of(tree.cbegin(), tree.cend(),
                       [&](const TSeen &seen) { return seen.Role == role && seen.Name == name; });
}

} // namespace

class TestScreenReader : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void everyCommandOfEachPageByRoleAndName();
    void gridCellsSayFileAndSize();
    void watermarkControlsByRole();
    void progressIsAnnounced();

private:
    // What the outside client reads of this program now, while this
    // program keeps answering the bus.
    void ReadTree(QList<TSeen> &tree);
    void CheckCommandsOf(const QList<TSeen> &tree, QWidget *area);

    // Declared before the form: members are destroyed in reverse order, so the form goes while its
    // data folder still exists.
    std::unique_ptr<QTemporaryDir> FHome;
    std::unique_ptr<TForm1> FForm;
};

void TestScreenReader::initTestCase()
{
    // A skip here leaves out all the test functions.
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        QSKIP("No session bus could be started (dbus-run-session is missing or failed).");
    QProcess ask;
    // Calling a method on org.a11y.Bus makes the session bus start the accessibility service if it
    // is not running yet.
    ask.start(QStringLiteral("dbus-send"), {QStringLiteral("--session"), QStringLiteral("--print-reply"),
                                            QStringLiteral("--dest=org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                            QStringLiteral("org.a11y.Bus.GetAddress")});
    if (!ask.waitForFinished(30000) || ask.exitCode() != 0)
        QSKIP("The accessibility bus could not start (at-spi-bus-launcher).");
    QTRY_VERIFY2(QAccessible::isActive(), "Qt did not connect to the accessibility bus");

    QApplication::setApplicationName(QStringLiteral("Ombrelle Pro"));
    registerAppFonts();
    FHome = std::make_unique<QTemporaryDir>();
    // Has to come before FindAppDataFolder, so that the data folder falls inside the temporary
    // folder and not among the user's own files.
    qputenv("XDG_DATA_HOME", FHome->filePath(QStringLiteral("data")).toUtf8());
    QVERIFY(FindAppDataFolder());
    FForm = std::make_unique<TForm1>();
    FForm->show();
    QVERIFY(QTest::qWaitForWindowExposed(FForm.get()));

    QStringList photos;
    for (const QString &name : {QStringLiteral("beach.jpg"), QStringLiteral("city.jpg")}) {
        // "beach.jpg" becomes 320 x 240 and "city.jpg" 200 x 300; gridCellsSayFileAndSize expects
        // these figures in the cells' names.
        QImage image(name.startsWith(u'b') ? QSize(320, 240) : QSize(200, 300), QImage::Format_RGB32);
        image.fill(QColor(40, 120, 200));
        photos << FHome->filePath(name);
        QVERIFY(image.save(photos.last(), "JPEG"));
    }
    FForm->frm_ImportEdit->DropFiles(photos);
    // The import may outlast DropFiles. Both conditions are needed, as the second item could be
    // listed while the import is still busy.
    QTRY_VERIFY_WITH_TIMEOUT(!FForm->frm_ImportEdit->IsBusy() && FForm->Batch()->Items.size() == 2, 30000);
}

void TestScreenReader::cleanupTestCase()
{
    FForm.reset();
    FHome.reset();
}

// The result goes through a parameter because a failing QVERIFY leaves with a plain return, which
// needs a void function. That return ends ReadTree and not the test, so callers check
// currentTestFailed() before they use the tree.
void TestScreenReader::ReadTree(QList<TSeen> &tree)
{
    QProcess reader;
    // The system's Python: the Debian package of the client is built for it.
    reader.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(OMBRELLE_TEST_DATA "/../common/atspitree.py"),
                                             QString::number(QCoreApplication::applicationPid())});
    // The reader's questions are answered by this program's event loop.
    QTRY_VERIFY_WITH_TIMEOUT(reader.state() == QProcess::NotRunning, 60000);
    QVERIFY2(reader.exitStatus() == QProcess::NormalExit && reader.exitCode() == 0,
             reader.readAllStandardError().constData());
    tree.clear();
    for (const QByteArray &line : reader.readAllStandardOutput().split('\n')) {
        // The client writes one JSON object per line. The empty piece after the last line break
        // parses to an empty object and is passed over, as is a line that is not JSON.
        const QJsonObject entry = QJsonDocument::fromJson(line).object();
        if (entry.isEmpty())
            continue;
        tree.append({entry[QStringLiteral("role")].toString(), entry[QStringLiteral("name")].toString(),
                     entry[QStringLiteral("checked")].toBool(), entry[QStringLiteral("selected")].toBool()});
    }
    QVERIFY(!tree.isEmpty());
}

// Expectations come from the live widgets, so a new command label is covered without a change
// here. A failed check returns from this function only, but the test still counts as failed.
void TestScreenReader::CheckCommandsOf(const QList<TSeen> &tree, QWidget *area)
{
    int commands = 0;
    for (const TMyLabel *label : area->findChildren<TMyLabel *>()) {
        // isVisible() is also false for a label on a hidden page, so only labels on show are
        // required in the tree.
        if (!label->IsCommand() || !label->isVisible())
            continue;
        ++commands;
        const QString name = ExpectedName(label);
        QVERIFY2(!name.isEmpty(), qPrintable(label->objectName() + QStringLiteral(" has no name")));
        QVERIFY2(Contains(tree, SpokenRole(label->Role()), name),
                 qPrintable(QStringLiteral("%1: no %2 named \"%3\"")
                                .arg(label->objectName(), SpokenRole(label->Role()), name)));
    }
    // Without this, an area with no visible commands would pass with nothing checked.
    QVERIFY(commands > 0);
}

// Each page's commands and the header's tabs, as the user reaches them: the
// page is opened by the tab's own action, as a screen reader user does.
void TestScreenReader::everyCommandOfEachPageByRoleAndName()
{
    // Indexed by page number below, so the order has to follow the pg constants.
    const QList<TMyLabel *> tabs = {FForm->tab_ImportEdit, FForm->tab_WTM, FForm->tab_SaveUpload, FForm->tab_Help};
    for (int page = TForm1::pgImportEdit; page <= TForm1::pgHelp; ++page) {
        QAccessibleInterface *tab = QAccessible::queryAccessibleInterface(tabs.at(page));
        QVERIFY(tab && tab->actionInterface());
        tab->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(FForm->TabList()->ActiveIndex, page);
        QList<TSeen> tree;
        ReadTree(tree);
        if (QTest::currentTestFailed())
            return;
        CheckCommandsOf(tree, FForm->panel_FormHeader);
        // On the Help page only the header's commands are checked.
        if (page != TForm1::pgHelp)
            CheckCommandsOf(tree, FForm->TabList()->Items(page)->Page);
        // The open page's tab has to be reported as selected. The other tabs are not checked for
        // being unselected.
        const auto active = std::find_if(tree.cbegin(), tree.cend(), [&](const TSeen &seen) {
            return seen.Role == u"page tab" && seen.Name == tabs.at(page)->Caption();
        });
        QVERIFY(active != tree.cend());
        QVERIFY(active->Selected);
    }
}

void TestScreenReader::gridCellsSayFileAndSize()
{
    FForm->GoToPage(TForm1::pgImportEdit);
    QList<TSeen> tree;
    ReadTree(tree);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(std::any_of(tree.cbegin(), tree.cend(), [](const TSeen &seen) { return seen.Role == u"table"; }));
    QVERIFY(Contains(tree, QStringLiteral("table cell"), QStringLiteral("beach.jpg, 320 x 240 pixels")));
    QVERIFY(Contains(tree, QStringLiteral("table cell"), QStringLiteral("city.jpg, 200 x 300 pixels")));
}

// Sliders, the layer list and the alignment picker's cells, with a layer made.
void TestScreenReader::watermarkControlsByRole()
{
    FForm->GoToPage(TForm1::pgWTM);
    TFrame_WTM *wtm = FForm->frm_WTM;
    wtm->tab_WTMXClick(0);
    QCOMPARE(wtm->LayerCount(), 1);
    QList<TSeen> tree;
    ReadTree(tree);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(std::count_if(tree.cbegin(), tree.cend(), [](const TSeen &seen) { return seen.Role == u"slider"; }) >= 2);
    QVERIFY(std::any_of(tree.cbegin(), tree.cend(), [](const TSeen &seen) { return seen.Role == u"list"; }));
    QVERIFY(Contains(tree, QStringLiteral("list item"), wtm->panel_Layers->Caption(0)));
    CheckCommandsOf(tree, wtm);
    // Counts over the whole tree, so a second checked radio button anywhere in the window would
    // fail the test too.
    const int chosen = int(std::count_if(tree.cbegin(), tree.cend(), [](const TSeen &seen) {
        return seen.Role == u"radio button" && seen.Checked;
    }));
    QCOMPARE(chosen, 1);
}

// The bar's value and name change as each photo is done: a screen reader
// hears of both.
void TestScreenReader::progressIsAnnounced()
{
    struct THeard
    {
        QList<QAccessible::Event> Types;
        QObject *Bar = nullptr;
    };
    // installUpdateHandler takes a plain function pointer, so the lambda cannot capture and its
    // record has to be static. A static keeps its contents, hence the reset that follows.
    static THeard heard;
    heard = {};
    heard.Bar = FForm->frm_StatBar->PB1;
    // While this handler is installed, events come here instead of going to the earlier one, whose
    // pointer is kept.
    const QAccessible::UpdateHandler previous = QAccessible::installUpdateHandler([](QAccessibleEvent *event) {
        if (event->object() == heard.Bar)
            heard.Types << event->type();
    });
    TFrame_StatBar *bar = FForm->frm_StatBar;
    bar->SetProcess(TFrame_StatBar::psSaving);
    bar->ShowBar();
    bar->SetProgress(1, 4);
    // Put back before the first check: a failing QVERIFY returns at once and would leave the
    // recording handler in place.
    QAccessible::installUpdateHandler(previous);
    QVERIFY(heard.Types.contains(QAccessible::ValueChanged));
    QVERIFY(heard.Types.contains(QAccessible::NameChanged));
    QAccessibleInterface *progress = QAccessible::queryAccessibleInterface(bar->PB1);
    QCOMPARE(progress->role(), QAccessible::ProgressBar);
    QVERIFY2(progress->text(QAccessible::Name).contains(QStringLiteral("1 of 4")),
             qPrintable(progress->text(QAccessible::Name)));
    // One photo of four is a quarter of the range: with a maximum of 100 the value would be 25.
    QCOMPARE(progress->valueInterface()->currentValue().toInt(), bar->PB1->maximum() / 4);
}

namespace {

// The accessibility bridge speaks over D-Bus and draws on an X display: the
// test brings up a session bus of its own (dbus-run-session) and an Xvfb.
pid_t StartXvfb()
{
    // The first display number no other server holds.
    int display = 120;
    // With lock files for 120 and 121 present, 122 is chosen. The search ends at 400 whether or
    // not that number is free.
    while (display < 400 && QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(display)))
        ++display;
    const std::string name = ":" + std::to_string(display);
    const pid_t pid = fork();
    if (pid == 0) {
        execlp("Xvfb", "Xvfb", name.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
               static_cast<char *>(nullptr));
        // Reached only if execlp fails. _exit ends the child without running the exit handlers it
        // inherited from the parent.
        _exit(127);
    }
    const QString socket = QStringLiteral("/tmp/.X11-unix/X%1").arg(display);
    // Waits about ten seconds at most (100 times 100 ms) for the server's socket. A child that has
    // ended, as after a failed exec, cuts the wait short.
    for (int waited = 0; waited < 100 && !QFile::exists(socket); ++waited) {
        if (waitpid(pid, nullptr, WNOHANG) == pid)
            return -1;
        usleep(100 * 1000);
    }
    qputenv("DISPLAY", QByteArray::fromStdString(name));
    return QFile::exists(socket) ? pid : -1;
}

// Passes through here twice: the first run is replaced by dbus-run-session, which starts the
// program again with a bus address in its environment.
int RunScreenReaderTest(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty(BusStartedVar)) {
        qputenv(BusStartedVar, "1");
        // The program's own path: /proc/self/exe would name dbus-run-session there.
        char self[4096] = {};
        // readlink writes no terminating zero; the last byte of the zeroed buffer, left out of the
        // size, provides it.
        if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0)
            return 1;
        std::vector<char *> args{const_cast<char *>("dbus-run-session"), const_cast<char *>("--"), self,
                                 const_cast<char *>(RunningTest())};
        for (int i = 1; i < argc; ++i)
            args.push_back(argv[i]);
        args.push_back(nullptr);
        execvp("dbus-run-session", args.data());
        // Without dbus-run-session the test runs on and skips.
    }
    const pid_t xvfb = StartXvfb();
    if (xvfb < 0) {
        qWarning("Xvfb could not start");
        return 1;
    }
    // Both variables have to be set before QApplication is made, which reads them as it starts.
    // The second turns accessibility on with no assistive program running.
    qputenv("QT_QPA_PLATFORM", "xcb");
    qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    int result = 0;
    {
        // The inner block destroys the application, and with it the connection to the display,
        // before Xvfb is stopped.
        QApplication app(argc, argv);
        app.setAttribute(Qt::AA_Use96Dpi, true);
        TestScreenReader test;
        result = QTest::qExec(&test, argc, argv);
    }
    kill(xvfb, SIGTERM);
    waitpid(xvfb, nullptr, 0);
    return result;
}

} // namespace

OMBRELLE_TEST_ENTRY(RunScreenReaderTest)

#include "tst_screenreader.moc"
