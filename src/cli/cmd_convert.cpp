/*
 * Turns the command line into a batch run that hands each photo to ConvertPhoto; the step carries
 * the quality, while format, folder and rights travel in the CommandLine.
 */
#include "cli/cmd_convert.h"

#include <QCommandLineParser>

#include "batch/editsteps.h"
#include "cli/batchrun.h"

const char *const ConvertUsage =
    "ombrelle-cli convert [--format F] --out DIR FILE...\n"
    "  Writes each photo unchanged to DIR in the format --format names (jpeg, png,\n"
    "  webp or avif; by default its own, HEIC and JPEG XL as JPEG), at --quality,\n"
    "  upright, with its metadata and colour profile where the format holds them.\n"
    "  A photo already in that format is copied as it is.";

int RunConvert(const QStringList &arguments)
{
    QCommandLineParser parser;
    CommandLine line;
    const QString usage = QString::fromUtf8(ConvertUsage);
    // -1 means go on; 0 is a success too, since --help ends the command with ExitOk.
    if (const int code = ParseCommandLine(parser, arguments, usage, line); code >= 0)
        return code;
    const int quality = line.Quality;
    return RunOnFiles(line, [quality](TBatch &batch, int id, int) { return ConvertPhoto(batch, id, quality); });
}
