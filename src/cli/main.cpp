#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTextStream>

#include <cstdio>
#include <memory>
#include <string_view>

#include "buildinfo.h"

#include "cli/batchrun.h"
#include "cli/cmd_convert.h"
#include "cli/cmd_flickr.h"
#include "cli/cmd_resize.h"
#include "cli/cmd_rotate.h"
#include "cli/cmd_watermark.h"
#include "platform/imaging/imagefile.h"
#include "platform/imaging/workmemory.h"

namespace {

struct Command
{
    const char *name;
    int (*run)(const QStringList &arguments);
    const char *const *usage;
};

const Command Commands[] = {
    {"rotate", RunRotate, &RotateUsage},
    {"resize", RunResize, &ResizeUsage},
    {"watermark", RunWatermark, &WatermarkUsage},
    {"convert", RunConvert, &ConvertUsage},
    {"upload", RunUpload, &UploadUsage},
    {"sets", RunSets, &SetsUsage},
};

QString generalHelp()
{
    QString text = QStringLiteral("Usage: ombrelle-cli COMMAND [OPTIONS] FILE...\n"
                                  "Edits photos the way Ombrelle Pro does, without a window, and uploads them to\n"
                                  "Flickr. Results go to the --out folder; input files are never written. The\n"
                                  "exit status is 0 when every file was written or uploaded, 1 when any failed\n"
                                  "(each failure is reported on stderr), and 2 for a wrong command line.\n\n"
                                  "Commands:\n");
    for (const Command &command : Commands)
        text += QStringLiteral("\n") + QString::fromUtf8(*command.usage) + u'\n';
    text += QStringLiteral("\n'ombrelle-cli COMMAND --help' shows the options of one command;\n"
                           "'ombrelle-cli --version' prints the version.\n");
    return text;
}

QtMessageHandler QtHandler = nullptr;

// Our own remarks (frames left out, a damaged colour profile dropped) read
// like every other line of the program; Qt's own keep their form.
void PrintMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtWarningMsg && qstrcmp(context.category, "default") == 0) {
        QTextStream(stderr) << "ombrelle-cli: " << OneLine(message) << Qt::endl;
        return;
    }
    QtHandler(type, context, message);
}

} // namespace

int main(int argc, char *argv[])
{
    // Answered before anything starts up, so that it prints nothing else.
    if (argc == 2 && (std::string_view(argv[1]) == "--version" || std::string_view(argv[1]) == "-v")) {
        std::printf("ombrelle-cli %s\n", OmbrelleVersion);
        return ExitOk;
    }
    // Only text rendering needs a GUI application (fonts), and never a
    // display; the other commands skip its start-up.
    const bool drawsText = argc > 1 && std::string_view(argv[1]) == "watermark";
    if (drawsText && !qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QtHandler = qInstallMessageHandler(PrintMessage);
    // Without a session runtime folder (ssh, cron, containers) Qt warns on
    // every run; a private one made for the run, and removed after it,
    // keeps stderr for the program's own messages.
    std::unique_ptr<QTemporaryDir> runtimeFolder;
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        runtimeFolder = std::make_unique<QTemporaryDir>();
        if (runtimeFolder->isValid())
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtimeFolder->path()));
    }
    Imaging::keepPhotoMemoryInHugePages();
    const std::unique_ptr<QCoreApplication> app = drawsText ? std::make_unique<QGuiApplication>(argc, argv)
                                                            : std::make_unique<QCoreApplication>(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("ombrelle-cli"));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(OmbrelleVersion));
    Imaging::setUp();

    const QStringList arguments = QCoreApplication::arguments().mid(1);
    const QString name = arguments.value(0);
    for (const Command &command : Commands)
        if (name == QLatin1String(command.name))
            return command.run(arguments);
    if (name == QLatin1String("--help") || name == QLatin1String("-h") || name == QLatin1String("help")) {
        QTextStream(stdout) << generalHelp();
        return ExitOk;
    }
    QTextStream(stderr) << (name.isEmpty() ? QStringLiteral("ombrelle-cli: no command given.\n")
                                           : QStringLiteral("ombrelle-cli: unknown command \"%1\".\n").arg(name))
                        << generalHelp();
    return ExitUsage;
}
