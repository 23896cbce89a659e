#include <QMessageBox>

#include <exception>
#include <memory>

#include "app/iface.h"
#include "app/ombrelleapplication.h"
#include "batch/appdatafolder.h"
#include "platform/fonts/appfonts.h"

namespace {

std::unique_ptr<QWidget> CreateMainWindow()
{
    auto window = std::make_unique<TForm1>();
    window->setWindowTitle(QStringLiteral("Ombrelle Pro (ver. 1.0)"));
    window->resize(952, 653);
    return window;
}

int Run(TOmbrelleApplication &app)
{
    if (!FindAppDataFolder()) {
        QMessageBox box(QMessageBox::NoIcon, QApplication::applicationName(),
                        QStringLiteral("Failed to use/create Application Data folder of it's subfolders:")
                            + u'\n' + AppDataFolder,
                        QMessageBox::Ok);
        box.exec();
        return 0;
    }
    const std::unique_ptr<QWidget> window = CreateMainWindow();
    window->show();
    return app.exec();
}

} // namespace

int main(int argc, char *argv[])
{
    TOmbrelleApplication app(argc, argv);
    RegisterAppFonts();
    try {
        return Run(app);
    } catch (const std::exception &error) {
        TOmbrelleApplication::ShowException(QString::fromUtf8(error.what()));
    } catch (...) {
        TOmbrelleApplication::ShowException(QString());
    }
    return 0;
}
