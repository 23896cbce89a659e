/*
 * Checks how the program's own application class starts the main window and how it deals with
 * exceptions thrown from event handlers. RunStartup makes a TOmbrelleApplication in place of a
 * plain QApplication, so events sent by the tests pass through its handler. TThrower raises the
 * exceptions, and TBoxCloser answers the modal message box that would otherwise hold the test up.
 */
#include <QMessageBox>
#include <QTest>
#include <QWidget>
#include <QTimer>

#include <stdexcept>

#include "app/ombrelleapplication.h"
#include "common/testmain.h"

namespace {

// Throws a standard exception for QEvent::User and a bare int for the type after it, which a
// handler for std::exception cannot catch.
class TThrower : public QObject
{
public:
    bool event(QEvent *event) override
    {
        if (event->type() == QEvent::User)
            throw std::runtime_error("Could not write the file \"/x/ombrelle.ini\"");
        if (event->type() == QEvent::Type(QEvent::User + 1))
            throw 42;
        return QObject::event(event);
    }
};

// Closes the next message box as soon as it is shown and remembers its text.
class TBoxCloser : public QObject
{
public:
    TBoxCloser()
    {
        // The message box runs an event loop of its own, in which this timer goes on firing while
        // the code that showed the box is blocked.
        connect(&FTimer, &QTimer::timeout, this, [this] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                Text = box->text();
                Title = box->windowTitle();
                box->accept();
                // Stopping here means one closer answers one box; a second box needs a new closer.
                FTimer.stop();
            }
        });
        FTimer.start(10);
    }
    QString Text;
    QString Title;

private:
    QTimer FTimer;
};

} // namespace

class TestStartup : public QObject
{
    Q_OBJECT

private slots:
    void applicationTitle();
    void startedWindowIsCaptionedInOnePlace();
    void exceptionInEventIsShownAndProgramGoesOn_data();
    void exceptionInEventIsShownAndProgramGoesOn();
};

void TestStartup::applicationTitle()
{
    QCOMPARE(QApplication::applicationName(), QStringLiteral("Ombrelle Pro"));
}

void TestStartup::startedWindowIsCaptionedInOnePlace()
{
    // The caption follows the application's name and the version the main
    // window knows; nothing on the way to the screen sets it again.
    QApplication::setApplicationDisplayName(QStringLiteral("Ombrelle Renamed"));
    QString caption;
    QSize size;
    // Queued before Run is called and delivered once its event loop turns, when the window has
    // been made.
    QTimer::singleShot(0, [&] {
        for (QWidget *window : QApplication::topLevelWidgets())
            if (window->objectName() == u"Form1") {
                caption = window->windowTitle();
                size = window->size();
                window->close();
            }
        // Quits even if no "Form1" was found, so the test fails on the empty caption instead of
        // hanging.
        QCoreApplication::quit();
    });
    QCOMPARE(TOmbrelleApplication::Run(), 0);
    // An empty display name makes Qt fall back to the application name for the tests that follow.
    QApplication::setApplicationDisplayName(QString());
    QCOMPARE(caption, QStringLiteral("Ombrelle Renamed (ver. 1.0)"));
    QCOMPARE(size, QSize(952, 653));
}

void TestStartup::exceptionInEventIsShownAndProgramGoesOn_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("message");
    QTest::newRow("standard exception") << int(QEvent::User) << "Could not write the file \"/x/ombrelle.ini\"";
    QTest::newRow("anything else") << int(QEvent::User) + 1 << "An unexpected error occurred.";
}

void TestStartup::exceptionInEventIsShownAndProgramGoesOn()
{
    QFETCH(int, type);
    QFETCH(QString, message);
    TThrower thrower;
    TBoxCloser closer;
    QEvent event(static_cast<QEvent::Type>(type));
    // The closer has to exist before this call, which returns only after the box is closed. A
    // caught exception makes the event count as not handled.
    QVERIFY(!QCoreApplication::sendEvent(&thrower, &event));
    QCOMPARE(closer.Text, message);
    QCOMPARE(closer.Title, QStringLiteral("Ombrelle Pro"));

    // Posted events go through the same handler inside the event loop.
    TBoxCloser second;
    // A posted event belongs to Qt, which deletes it after delivery, so it is made with new,
    // unlike the one on the stack above.
    QCoreApplication::postEvent(&thrower, new QEvent(static_cast<QEvent::Type>(type)));
    QTRY_COMPARE(second.Text, message);
}

// The program's own application class, whose event handler is under test.
static int RunStartup(int argc, char *argv[])
{
    TOmbrelleApplication app(argc, argv);
    TestStartup test;
    return QTest::qExec(&test, argc, argv);
}
OMBRELLE_TEST_ENTRY(RunStartup)

#include "tst_startup.moc"
