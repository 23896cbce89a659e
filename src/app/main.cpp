#include <QApplication>
#include <QMainWindow>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Ombrelle Pro"));
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Ombrelle Pro"));
    window.resize(952, 653);
    window.show();
    return app.exec();
}
