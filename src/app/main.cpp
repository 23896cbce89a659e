#include <QCommandLineParser>

#include <exception>
#include <string_view>

#include "app/ombrelleapplication.h"
#include "buildinfo.h"
#include "platform/fonts/appfonts.h"

namespace {

bool AsksForHelpOrVersion(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument(argv[i]);
        if (argument == "-h" || argument == "--help" || argument == "--help-all" || argument == "-v"
            || argument == "--version")
            return true;
    }
    return false;
}

// Answered before the window's application exists, so that --help and
// --version work without a display (over ssh, in scripts, in packaging).
int PrintHelpOrVersion(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Ombrelle Pro"));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(OmbrelleVersion));
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Puts visible watermarks on photos in batches: gather photos from disk or Flickr,\n"
                       "rotate or resize them, burn in watermark layers, save or upload the results.\n"
                       "The same edits run without a window through ombrelle-cli."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.process(app);
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    if (AsksForHelpOrVersion(argc, argv))
        return PrintHelpOrVersion(argc, argv);
    // Under Wayland the compositor finds the window's icon and name through
    // the desktop entry this names.
    QGuiApplication::setDesktopFileName(QString::fromLatin1(OmbrelleAppId));
    TOmbrelleApplication app(argc, argv);
    registerAppFonts();
    try {
        return TOmbrelleApplication::Run();
    } catch (const std::exception &error) {
        TOmbrelleApplication::ShowException(QString::fromUtf8(error.what()));
    } catch (...) {
        TOmbrelleApplication::ShowException(QString());
    }
    return 0;
}
