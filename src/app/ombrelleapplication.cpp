/*
 * Runs the program with a net under its event loop. Run settles the data folder first, then builds
 * the main window as a local object and stays in exec until the loop ends. Events meanwhile pass
 * through notify, which hands an escaping exception to ShowException, so the loop goes on after
 * the message box.
 */
#include "ombrelleapplication.h"

#include <QMessageBox>

#include <exception>

#include "app/iface.h"
#include "batch/appdatafolder.h"

namespace {

QString UnknownError()
{
    return QStringLiteral("An unexpected error occurred.");
}

} // namespace

TOmbrelleApplication::TOmbrelleApplication(int &argc, char **argv)
    : QApplication(argc, argv)
{
    setApplicationName(QStringLiteral("Ombrelle Pro"));
    setOrganizationName(QStringLiteral("Ombrelle"));
}

int TOmbrelleApplication::Run()
{
    // AppDataFolder is set even when creating it fails, so the box can name the path that was
    // tried.
    if (!FindAppDataFolder()) {
        QMessageBox box(QMessageBox::NoIcon, applicationName(),
                        QStringLiteral("Failed to use/create the application data folder or its subfolders:")
                            + u'\n' + AppDataFolder,
                        QMessageBox::Ok);
        box.exec();
        return 0;
    }
    TForm1 window;
    window.show();
    return exec();
}

bool TOmbrelleApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception &error) {
        ShowException(QString::fromUtf8(error.what()));
    } catch (...) {
        ShowException(UnknownError());
    }
    // The receiver's handling was cut short, so the event counts as not handled.
    return false;
}

void TOmbrelleApplication::ShowException(const QString &message)
{
    // The box runs its own event loop; an error raised by an event handled
    // meanwhile is logged rather than stacking a second box on the first.
    static bool showing = false;
    if (showing) {
        qWarning("%s", qPrintable(message));
        return;
    }
    showing = true;
    QMessageBox::critical(nullptr, applicationName(), message.isEmpty() ? UnknownError() : message);
    showing = false;
}
