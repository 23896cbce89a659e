#pragma once

#include <QApplication>

// The application object: an exception that escapes an event handler is
// shown to the user in a message box and the program goes on.
class TOmbrelleApplication : public QApplication
{
    Q_OBJECT

public:
    TOmbrelleApplication(int &argc, char **argv);

    bool notify(QObject *receiver, QEvent *event) override;
    // Shows message in a message box titled with the application name.
    static void ShowException(const QString &message);
};
