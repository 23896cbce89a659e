/*
 * Burns the layers of a JSON file into each photo, several photos at a time. Before the batch
 * starts, one TLayerWorker is built for each thread, with its own reading of the layer file and
 * its own engine, so a faulty file ends the command before any photo is written. Rights found in
 * the layer file are merged with those of the command line, and warnings are printed once. The
 * step then picks its thread's worker by number and applies that worker's layers.
 */
#include "cli/cmd_watermark.h"

#include <QCommandLineParser>
#include <QTextStream>

#include <memory>
#include <vector>

#include "cli/batchrun.h"
#include "watermark/layerset.h"
#include "watermark/wtmapply.h"
#include "watermark/wtmengine.h"
#include "platform/fonts/appfonts.h"

const char *const WatermarkUsage =
    "ombrelle-cli watermark --layers FILE.json --out DIR FILE...\n"
    "  Burns the layer set of FILE.json into each photo, as \"Apply\" does, and writes\n"
    "  DIR/<name>.jpg at the photo's own JPEG quality (75 for other formats) or at\n"
    "  --quality; with --format, DIR/<name> in that format.";

namespace {

// Nothing in this text is enforced here: ReadLayerSet reads the file, so a change to its keys,
// ranges or defaults must be repeated in these lines.
const char *const LayerFormatHelp =
    "Layer file: {\"layers\": [ LAYER, ... ]}, drawn in this order. A LAYER is an object:\n"
    "  \"kind\"     \"text\", \"image\", \"tiled-text\" or \"tiled-image\" (required)\n"
    "  \"text\"     text kinds: the text (default: \"Text 1\", \"Tiled Text 1\", ...); it may\n"
    "             hold fields filled in per photo: {filename}, {date}, {date:FORMAT}\n"
    "             (Qt date format, e.g. {date:d MMM yyyy}), {year}, {camera}, {lens},\n"
    "             {focal}, {aperture}, {exposure}, {iso}, {artist}, {copyright},\n"
    "             {creator}, {width}, {height}; {{ and }} are braces. A value the\n"
    "             photo lacks is empty; the date is the file's when EXIF has none;\n"
    "             {creator} and {copyright} are the rights' when given\n"
    "  \"image\"    picture kinds: picture file, relative to FILE.json's folder unless\n"
    "             absolute; without it the layer draws nothing\n"
    "  \"size\"     10-200, default 50: the layer's size, as a share of what \"basis\" says\n"
    "  \"basis\"    \"area\" (default): at size 100 the layer covers 16 % of the photo;\n"
    "             \"short-edge\": its width is size % of the photo's short edge;\n"
    "             \"width\": its width is size % of the photo's width. The height\n"
    "             follows; a layer never runs off the photo (it is made smaller)\n"
    "  \"opacity\"  0-254, default 77\n"
    "  \"angle\"    -180 to 180, default 0: degrees the layer is turned counter-clockwise\n"
    "             about its centre (each copy of a tiled layer)\n"
    "  \"repeat\"   tiled kinds: spacing of the copies, 0-100, default 50\n"
    "  \"align\"    untiled kinds: NS, TL, TC, TR, ML, MC, MR, BL, BC, BR; default MC\n"
    "  \"margin\"   untiled kinds: 0-25, distance from the photo's edges in % of its\n"
    "             short edge; default the preset's OffsX/OffsY for text, 1 % of each\n"
    "             side for a picture\n"
    "  \"visible\"  true or false, default true\n"
    "  \"preset\"   text kinds: the name of a built-in preset, or an object with the\n"
    "             preset keys Text, FontName, FontSize (points), FontColor, FontBold,\n"
    "             FontItalic, FontUnderline, FontOpacity (0-255), BackWidthAuto,\n"
    "             BackWidth, BackWidthStretch, BackHeightAuto, BackHeight,\n"
    "             BackRoundness, BackColor, BackOpacity (0-255), Align (0-9 or TL..BR),\n"
    "             OffsX, OffsY (and an optional Name); for a shadow ShadowColor,\n"
    "             ShadowOpacity (0-255, 0: none), ShadowOffset, ShadowBlur (0-99), for\n"
    "             an outline OutlineColor, OutlineWidth (0-99, 0: none). Colours\n"
    "             are \"#RRGGBB\" or 0x00BBGGRR numbers written in decimal; flags\n"
    "             true/false. Missing keys: Text \"\", FontName \"Tahoma\", FontSize 48,\n"
    "             FontColor 0, FontOpacity 255, BackColor 16777215, BackOpacity 255,\n"
    "             ShadowOffset 4, ShadowBlur 3, everything else 0 or false.\n"
    "             Default: \"Black text on white, 40% opacity\".\n"
    "Built-in presets:\n"
    "  \"Black text on white, 40% opacity\"       \"White text on black, 40% opacity\"\n"
    "  \"Black text\"                              \"White text\"\n"
    "  \"Black text on white\"                     \"White text on black\"\n"
    "  \"Black text on white line, 40% opacity\"  \"White text on black line, 40% opacity\"\n"
    "Beside \"layers\", an optional \"rights\" object holds the rights written into\n"
    "the results, as --rights FILE reads them: \"creator\", \"copyright\", \"credit\",\n"
    "\"rightsUrl\", \"usageTerms\", \"contactEmail\" (texts), \"replaceExisting\",\n"
    "\"removeLocation\", \"removeSerials\", \"removeAll\" (true or false). The rights\n"
    "options given on the command line go over it.\n"
    "A layer file with an unknown key, a value out of range or a missing picture is\n"
    "refused before any photo is written.";

} // namespace

namespace {

// What one thread burns with: an engine keeps the state of the photo it
// works on, and each layer knows its objects in one engine.
struct TLayerWorker
{
    // Order points into this list, so it must not grow, shrink or be replaced once Order is
    // filled.
    QList<TWTMInfo> Layers;
    QList<TWTMInfo *> Order;
    // Declared last and so destroyed first, while the layers attached to it still exist.
    TWTMEngine Engine;
};

} // namespace

int RunWatermark(const QStringList &arguments)
{
    QCommandLineParser parser;
    const QCommandLineOption layersOption(QStringLiteral("layers"), QStringLiteral("The layer set to burn in."),
                                          QStringLiteral("FILE.json"));
    parser.addOption(layersOption);
    CommandLine line;
    // --help shows the layer format too; the errors found below print the short usage alone, so
    // that the message is not lost above a long text.
    const QString usage = QString::fromUtf8(WatermarkUsage) + QStringLiteral("\n\n") + QString::fromUtf8(LayerFormatHelp);
    if (const int code = ParseCommandLine(parser, arguments, usage, line); code >= 0)
        return code;
    const QString layerFile = parser.value(layersOption);
    if (layerFile.isEmpty())
        return UsageError(QStringLiteral("--layers FILE.json is missing."), QString::fromUtf8(WatermarkUsage));

    // Done before the layers are attached and their fonts checked, so that the application's own
    // fonts are already registered by then.
    registerAppFonts();
    std::vector<std::unique_ptr<TLayerWorker>> workers;
    std::optional<TRights> setRights;
    // The index in the vector is the worker number the step receives, so there must be as many
    // entries as PhotoWorkers() tells RunOnFiles to use. The layer file is read once per worker;
    // setRights simply receives the same rights again.
    for (int i = 0; i < PhotoWorkers(line); ++i) {
        auto worker = std::make_unique<TLayerWorker>();
        QString error;
        if (!ReadLayerSet(layerFile, worker->Layers, error, &setRights)
            || !AttachLayerSet(worker->Engine, worker->Layers, layerFile, error)) {
            CliErr() << "ombrelle-cli: " << error << Qt::endl;
            return ExitSomeFailed;
        }
        // Taken by reference, since the addresses of the list's own elements are needed. Moving
        // the unique_ptr into the vector afterwards does not move the worker, so the pointers stay
        // valid.
        for (TWTMInfo &layer : worker->Layers)
            worker->Order.append(&layer);
        workers.push_back(std::move(worker));
    }
    // The file's rights replace line.Rights as a whole, which drops what ParseCommandLine had put
    // there. The options are therefore read once more on top: with creator "A" in the file and
    // --creator B, the result is B.
    if (setRights) {
        line.Rights = *setRights;
        if (QString error; !ReadRightsOptions(parser, line.Rights, error))
            return UsageError(error, QString::fromUtf8(WatermarkUsage));
    }
    // The workers hold equal layers, so checking the first is enough and each warning appears
    // once. This needs at least one worker.
    const QList<TWTMInfo> &layers = workers.front()->Layers;
    for (const QString &warning : LayerSetFontWarnings(layers, layerFile) + LayerSetFieldWarnings(layers, layerFile))
        CliErr() << "ombrelle-cli: warning: " << warning << Qt::endl;
    const int quality = line.Quality;
    // Without --format the result is a JPEG whatever the source is, unlike the commands that keep
    // each photo's own format.
    const QByteArray format = line.Format.isEmpty() ? QByteArray("jpeg") : line.Format;
    // The workers are captured by reference and stay in this function; RunOnFiles returns its exit
    // code only after the photos are done, so they outlive the step.
    return RunOnFiles(line, [&workers, quality, format](TBatch &batch, int id, int worker) {
        TLayerWorker &own = *workers.at(size_t(worker));
        // The engine has to know the batch before the id means anything to it. No lock is needed,
        // because a worker number belongs to one thread.
        own.Engine.SetBatch(&batch);
        return ApplyLayersToPhotoFile(own.Engine, id, own.Order, quality, {}, format);
    });
}
