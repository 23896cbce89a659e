#include <exception>

#include "app/ombrelleapplication.h"
#include "platform/fonts/appfonts.h"

int main(int argc, char *argv[])
{
    TOmbrelleApplication app(argc, argv);
    RegisterAppFonts();
    try {
        return TOmbrelleApplication::Run();
    } catch (const std::exception &error) {
        TOmbrelleApplication::ShowException(QString::fromUtf8(error.what()));
    } catch (...) {
        TOmbrelleApplication::ShowException(QString());
    }
    return 0;
}
