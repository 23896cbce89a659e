/*
 * Turns each photo a quarter turn by running RotatePhoto over the files given. The direction is
 * checked after the shared options are parsed and before the batch starts, then passed on as
 * signed degrees.
 */
#include "cli/cmd_rotate.h"

#include <QCommandLineParser>

#include "cli/batchrun.h"
#include "batch/editsteps.h"

const char *const RotateUsage = "ombrelle-cli rotate (--cw | --ccw) --out DIR FILE...\n"
                                "  Turns each photo by 90 degrees, clockwise (--cw) or counter-clockwise (--ccw),\n"
                                "  without resampling, and writes it to DIR under its file name, in its format\n"
                                "  and JPEG quality (or --quality, which encodes a JPEG again), with EXIF\n"
                                "  orientation 1. HEIC and JPEG XL photos are written as JPEG; --format\n"
                                "  writes another format.";

int RunRotate(const QStringList &arguments)
{
    QCommandLineParser parser;
    const QCommandLineOption cw(QStringLiteral("cw"), QStringLiteral("Turn clockwise."));
    const QCommandLineOption ccw(QStringLiteral("ccw"), QStringLiteral("Turn counter-clockwise."));
    parser.addOption(cw);
    parser.addOption(ccw);
    CommandLine line;
    const QString usage = QString::fromUtf8(RotateUsage);
    if (const int code = ParseCommandLine(parser, arguments, usage, line); code >= 0)
        return code;
    // The two are equal when both or neither are given, so this one test refuses both cases.
    if (parser.isSet(cw) == parser.isSet(ccw))
        return UsageError(QStringLiteral("give exactly one of --cw and --ccw."), usage);
    // Positive degrees turn counter-clockwise: --ccw gives 90 and --cw gives -90. After the check
    // above, a missing --ccw means that --cw was given.
    const int degrees = parser.isSet(ccw) ? 90 : -90;
    const int quality = line.Quality;
    return RunOnFiles(line, [degrees, quality](TBatch &batch, int id, int) {
        return RotatePhoto(batch, id, degrees, quality);
    });
}
