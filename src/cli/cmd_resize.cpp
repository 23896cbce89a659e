#include "cli/cmd_resize.h"

#include <QCommandLineParser>

#include "cli/batchrun.h"
#include "batch/editsteps.h"

const char *const ResizeUsage = "ombrelle-cli resize [--width W] [--height H] --out DIR FILE...\n"
                                "  Resamples each photo with Lanczos3 to W x H pixels and writes it to DIR under\n"
                                "  its file name, in its format and JPEG quality. Give at least one of W and H;\n"
                                "  the other follows each photo's own aspect ratio.";

namespace {

// Reads a positive pixel count; an absent option gives -1.
bool readDimension(const QCommandLineParser &parser, const QCommandLineOption &option, int &value)
{
    value = -1;
    if (!parser.isSet(option))
        return true;
    bool ok = false;
    value = parser.value(option).toInt(&ok);
    return ok && value > 0;
}

} // namespace

int RunResize(const QStringList &arguments)
{
    QCommandLineParser parser;
    const QCommandLineOption width(QStringLiteral("width"), QStringLiteral("Width in pixels."), QStringLiteral("W"));
    const QCommandLineOption height(QStringLiteral("height"), QStringLiteral("Height in pixels."),
                                    QStringLiteral("H"));
    parser.addOption(width);
    parser.addOption(height);
    CommandLine line;
    const QString usage = QString::fromUtf8(ResizeUsage);
    if (const int code = ParseCommandLine(parser, arguments, usage, line); code >= 0)
        return code;
    int w = -1;
    int h = -1;
    if (!readDimension(parser, width, w) || !readDimension(parser, height, h) || (w < 0 && h < 0))
        return UsageError(QStringLiteral("give --width and/or --height as positive whole numbers."), usage);
    return RunOnFiles(line, [w, h](TBatch &batch, int id) { return ResizePhoto(batch, id, w, h); });
}
