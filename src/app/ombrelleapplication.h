#pragma once

#include <QApplication>

// The application object: an exception that escapes an event handler is
// shown to the user in a message box and the program goes on.
class TOmbrelleApplication : public QApplication
{
    Q_OBJECT

public:
    TOmbrelleApplication(int &argc, char **argv);

    // Starts the program: finds the data folder (or says why it cannot),
    // shows the main window, which sets its own caption and size, and runs
    // the event loop until it closes.
    static int Run();

    bool notify(QObject *receiver, QEvent *event) override;
    // Shows message in a message box titled with the application name.
    static void ShowException(const QString &message);
};
