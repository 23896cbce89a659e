/*
 * Turns the size options into one TResizeRule and runs ResizePhotoByRule with it on each photo.
 * The shared options are parsed first, then the command's own are checked, so a wrong size is
 * refused before any photo is touched. Exactly one way of giving the size must be chosen; the
 * fields of the ways not chosen keep a value that means "not given".
 */
#include "cli/cmd_resize.h"

#include <QCommandLineParser>
#include <QRegularExpression>

#include "cli/batchrun.h"
#include "batch/editsteps.h"

const char *const ResizeUsage =
    "ombrelle-cli resize (--long-edge N | --fit WxH | [--width W] [--height H]) [--no-enlarge]\n"
    "                    [--sharpen LEVEL] --out DIR FILE...\n"
    "  Resamples each photo with Lanczos3 and writes it to DIR under its file name, in\n"
    "  its format and JPEG quality (or --quality). --long-edge makes the longer side N\n"
    "  pixels; --fit makes the photo fit inside W x H; both keep the proportions.\n"
    "  --width and --height give the size: with one of them the other follows the\n"
    "  photo's proportions, with both the photo is stretched to W x H. With\n"
    "  --no-enlarge a photo that would not get smaller is copied unchanged. --sharpen\n"
    "  low, standard or high sharpens the photos made smaller for screen (default off).";

namespace {

// Reads a positive pixel count; an absent option gives -1.
bool readDimension(const QCommandLineParser &parser, const QCommandLineOption &option, int &value)
{
    // Set before the test, so that an absent option leaves -1 in the rule and still counts as
    // valid.
    value = -1;
    if (!parser.isSet(option))
        return true;
    bool ok = false;
    value = parser.value(option).toInt(&ok);
    // toInt() clears ok for text such as "12px" and for numbers too large for an int; 0 and
    // negative numbers fail the second test.
    return ok && value > 0;
}

// Accepts two numbers of one to six digits without a leading zero, joined by x, X or ×.
// "1920x1080" gives QSize(1920, 1080); "0x600" and "800 x 600" are refused. Six digits stay far
// below the limit of an int, so the conversions cannot fail. The box is untouched on false.
bool readBox(const QString &text, QSize &box)
{
    static const QRegularExpression pattern(QStringLiteral("^([1-9][0-9]{0,5})[xX×]([1-9][0-9]{0,5})$"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return false;
    box = QSize(match.captured(1).toInt(), match.captured(2).toInt());
    return true;
}

} // namespace

int RunResize(const QStringList &arguments)
{
    QCommandLineParser parser;
    const QCommandLineOption width(QStringLiteral("width"), QStringLiteral("Width in pixels."), QStringLiteral("W"));
    const QCommandLineOption height(QStringLiteral("height"), QStringLiteral("Height in pixels."),
                                    QStringLiteral("H"));
    const QCommandLineOption longEdge(QStringLiteral("long-edge"),
                                      QStringLiteral("Length of the longer side in pixels."), QStringLiteral("N"));
    const QCommandLineOption fit(QStringLiteral("fit"), QStringLiteral("Box to fit the photo in, e.g. 1920x1080."),
                                 QStringLiteral("WxH"));
    const QCommandLineOption noEnlarge(QStringLiteral("no-enlarge"),
                                       QStringLiteral("Copy photos that would not get smaller unchanged."));
    const QCommandLineOption sharpen(QStringLiteral("sharpen"),
                                     QStringLiteral("Sharpen reduced photos for screen: off, low, standard or high."),
                                     QStringLiteral("LEVEL"));
    // The command's own options must be in the parser before ParseCommandLine runs, or they would
    // be reported as unknown.
    parser.addOptions({width, height, longEdge, fit, noEnlarge, sharpen});
    CommandLine line;
    const QString usage = QString::fromUtf8(ResizeUsage);
    if (const int code = ParseCommandLine(parser, arguments, usage, line); code >= 0)
        return code;
    TResizeRule rule;
    rule.NoEnlarge = parser.isSet(noEnlarge);
    // Width and height together count as one way. --width 800 --height 600 gives 1, --fit with
    // --width gives 2, and no size option gives 0; both of the latter are refused.
    const int ways = int(parser.isSet(longEdge)) + int(parser.isSet(fit))
                     + int(parser.isSet(width) || parser.isSet(height));
    if (ways != 1)
        return UsageError(QStringLiteral("give one of --long-edge, --fit, or --width and/or --height."), usage);
    if (!readDimension(parser, width, rule.Width) || !readDimension(parser, height, rule.Height)
        || !readDimension(parser, longEdge, rule.LongEdge))
        return UsageError(QStringLiteral("sizes are positive whole numbers of pixels."), usage);
    if (parser.isSet(sharpen) && !ReadSharpening(parser.value(sharpen), rule.Sharpen))
        return UsageError(QStringLiteral("--sharpen takes off, low, standard or high."), usage);
    if (parser.isSet(fit) && !readBox(parser.value(fit), rule.Fit))
        return UsageError(QStringLiteral("--fit takes a box as WxH, e.g. 1920x1080."), usage);
    const int quality = line.Quality;
    // The rule and quality are captured by value, so the step, which runs on several threads at
    // once, shares no data that changes.
    return RunOnFiles(line, [rule, quality](TBatch &batch, int id, int) {
        return ResizePhotoByRule(batch, id, rule, quality);
    });
}
