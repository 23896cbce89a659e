// Reads a settings file the way the application does: the ini document
// alone, then the account list over it. For bench/settings to measure.
// Usage: bench-settings FILE
// Prints the seconds each read took.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTextStream>

#include "flickr/flickruserlist.h"
#include "platform/ini/inidocument.h"

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    QTextStream err(stderr);
    if (args.size() != 2) {
        err << "usage: bench-settings FILE\n";
        return 2;
    }
    QElapsedTimer clock;
    clock.start();
    IniDocument ini(args[1]);
    if (!ini.load()) {
        err << ini.errorString() << '\n';
        return 1;
    }
    const int sections = int(ini.sections().size());
    const double document = clock.nsecsElapsed() / 1e9;
    clock.restart();
    TFlickrUserList users(args[1] + QStringLiteral(".key"));
    users.Load(args[1]);
    const double accounts = clock.nsecsElapsed() / 1e9;
    QTextStream(stdout) << sections << ' ' << users.Count() << ' ' << QString::number(document, 'f', 3) << ' '
                        << QString::number(accounts, 'f', 3) << '\n';
    return 0;
}
