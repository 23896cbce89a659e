/*
 * Holds what a command-line run over photos needs: reading the options, printing errors, and
 * editing the photos on several threads. ParseCommandLine fills a CommandLine and returns -1 when
 * the run can go on, else the exit code to end with. RunOnFiles then puts the inputs into a batch,
 * settles the names of the results and starts workers that draw photo numbers from a shared
 * counter. They leave each status in an Outcomes object, where the calling thread collects them in
 * input order, whichever photo is finished first.
 */
#include "cli/batchrun.h"

#include <QDir>
#include <QFileInfo>
#include <QTextStream>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "batch/batch.h"
#include "batch/outputformat.h"
#include "batch/photofolder.h"
#include "platform/shell/shownpath.h"

QTextStream &CliErr()
{
    static QTextStream stream(stderr);
    return stream;
}

QTextStream &CliOut()
{
    static QTextStream stream(stdout);
    return stream;
}

namespace {

// Assumes that the result takes the input's file name. Canonical paths see through links and "..",
// so /a/x.jpg with the output folder /a/b/.. is found to be the same file. The path of a missing
// file is empty, hence the tests for existence: two missing files would otherwise compare equal.
bool WouldReplaceItself(const QString &file, const QString &outDir)
{
    const QFileInfo source(file);
    const QFileInfo target(QDir(outDir).filePath(source.fileName()));
    return source.exists() && target.exists() && source.canonicalFilePath() == target.canonicalFilePath();
}

void ExpandInputs(const QStringList &given, bool recursive, CommandLine &line)
{
    // Empty while the folder does not exist, so ParseCommandLine creates it before it calls this.
    const QString outDir = QFileInfo(line.OutDir).canonicalFilePath();
    for (const QString &input : given) {
        if (QFileInfo(input).isDir()) {
            TFolderPhotos found;
            FindFolderPhotos(input, recursive, outDir, found);
            line.Files += found.Files;
            line.Skipped += found.Skipped;
        } else {
            // Taken as given, without a look at whether it exists or is an image.
            line.Files.append(input);
        }
    }
}

// Texts such as "7.5" or "80%" are refused by toInt. quality is overwritten even then, so it may
// be used only after true.
bool ReadQuality(const QString &text, int &quality)
{
    bool ok = false;
    quality = text.toInt(&ok);
    return ok && quality >= 1 && quality <= 100;
}

struct Outcome
{
    Imaging::Status Status;
    // Tells a photo still being worked on from one that ended well, as a fresh Status has no error
    // either.
    bool Done = false;
};

// The outcomes of a run, filled by the workers in any order and read by
// the reporting thread in input order.
class Outcomes
{
public:
    explicit Outcomes(int count)
        : FItems(size_t(count))
    {
    }

    // The lock is released before the notify, so that the woken reader does not run straight into
    // a mutex still held.
    void Set(int id, const Imaging::Status &status)
    {
        {
            const std::lock_guard lock(FMutex);
            FItems[size_t(id)] = {status, true};
        }
        FChanged.notify_all();
    }

    // Blocks until the photo has its outcome, so each id asked for must be Set by some worker. The
    // condition is checked again at every wakeup, since Set also wakes the reader for other
    // photos, and it holds at once for an outcome that came before the call. The status is copied
    // while the lock is held.
    Imaging::Status Wait(int id)
    {
        std::unique_lock lock(FMutex);
        FChanged.wait(lock, [&] { return FItems[size_t(id)].Done; });
        return FItems[size_t(id)].Status;
    }

private:
    std::vector<Outcome> FItems;
    std::mutex FMutex;
    std::condition_variable FChanged;
};

struct TRightsOption
{
    const char *Name;
    const char *Description;
    const char *Value; // null for a switch
};

// A row only declares an option and its help; ReadRightsOptions looks it up by the same spelling,
// so a new row needs a line there too.
const TRightsOption RightsOptions[] = {
    {"rights", "Rights and privacy settings from a JSON file, as the window stores them; the options below go over "
               "it.", "FILE"},
    {"creator", "Creator written into the results.", "NAME"},
    {"copyright", "Copyright notice written into the results.", "TEXT"},
    {"credit", "Credit line written into the results.", "TEXT"},
    {"rights-url", "Rights web address written into the results.", "URL"},
    {"replace-rights", "Write the rights over those a photo already has (kept by default).", nullptr},
    {"strip-location", "Remove the location (GPS, IPTC place names) from the results.", nullptr},
    {"strip-serials", "Remove camera and lens serial numbers and the owner's name.", nullptr},
    {"strip-all", "Remove all metadata but the rights, the orientation and the colour profile.", nullptr},
};

// A photo's result with the rights written into it. A step that wrote no
// result left the input as the photo's file, and inputs are never written.
Imaging::Status WithRights(const Imaging::Status &edited, const TBatchItem &item, const TRights &rights)
{
    if (!edited.ok() || item.CurFile == item.OrigFile)
        return edited;
    Imaging::Status status = ApplyRightsToResult(item.CurFile, rights);
    // What the edit warned of comes first and is kept even when writing the rights fails.
    status.warnings = edited.warnings + status.warnings;
    return status;
}

} // namespace

// Keeps a message on one line and control codes away from the terminal: a line feed (10) becomes
// \x0a, an escape (27) \x1b. A backslash in the text stays single, so the outcome is for reading
// and cannot be turned back for certain.
QString OneLine(const QString &text)
{
    QString line;
    line.reserve(text.size());
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            line += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            line += c;
    }
    return line;
}

void ReportFailure(const QString &message)
{
    CliErr() << "ombrelle-cli: " << OneLine(message) << Qt::endl;
}

int UsageError(const QString &message, const QString &usage)
{
    ReportFailure(message);
    CliErr() << usage << Qt::endl;
    return ExitUsage;
}

void AddRightsOptions(QCommandLineParser &parser)
{
    for (const TRightsOption &option : RightsOptions)
        parser.addOption(QCommandLineOption(QLatin1String(option.Name), QLatin1String(option.Description),
                                            option.Value ? QLatin1String(option.Value) : QString()));
}

// The file is loaded first and the options go over it. A text option replaces its field, even with
// an empty value, while a switch can only turn a flag on: removeLocation set in the file stays set
// without --strip-location.
bool ReadRightsOptions(const QCommandLineParser &parser, TRights &rights, QString &error)
{
    const auto set = [&parser](const char *name) { return parser.isSet(QLatin1String(name)); };
    if (set("rights")) {
        const QString file = parser.value(QStringLiteral("rights"));
        // LoadRights takes a missing file for one without rights, so a mistyped name would pass
        // unnoticed and the photos would be written without the settings asked for.
        if (!QFileInfo::exists(file)) {
            error = QStringLiteral("the rights file \"%1\" does not exist.").arg(shownPath(file));
            return false;
        }
        if (!LoadRights(file, rights, error))
            return false;
    }
    const auto text = [&](const char *name, QString &field) {
        if (set(name))
            field = parser.value(QLatin1String(name)).trimmed();
    };
    text("creator", rights.fields.creator);
    text("copyright", rights.fields.copyright);
    text("credit", rights.fields.credit);
    text("rights-url", rights.fields.webStatement);
    rights.replaceExisting |= set("replace-rights");
    rights.privacy.removeLocation |= set("strip-location");
    rights.privacy.removeSerials |= set("strip-serials");
    rights.privacy.removeAll |= set("strip-all");
    return true;
}

int ParseCommandLine(QCommandLineParser &parser, const QStringList &arguments, const QString &usage,
                     CommandLine &line)
{
    const QCommandLineOption outOption(QStringLiteral("out"), QStringLiteral("Folder for the results."),
                                       QStringLiteral("DIR"));
    const QCommandLineOption formatOption(QStringLiteral("format"),
                                          QStringLiteral("Format of the results: keep (default), jpeg, png, webp "
                                                         "or avif. Keep writes each photo in its own format; "
                                                         "HEIC and JPEG XL photos as JPEG."),
                                          QStringLiteral("F"));
    const QCommandLineOption qualityOption(QStringLiteral("quality"),
                                           QStringLiteral("Quality of JPEG, WebP and AVIF results, 1-100 (default: "
                                                          "a JPEG source's own, else 75 for JPEG, 80 for WebP, 50 "
                                                          "for AVIF)."),
                                           QStringLiteral("Q"));
    const QCommandLineOption recursiveOption({QStringLiteral("r"), QStringLiteral("recursive")},
                                             QStringLiteral("Walk the subfolders of folders given too."));
    const QCommandLineOption quietOption({QStringLiteral("q"), QStringLiteral("quiet")},
                                         QStringLiteral("Print only errors."));
    const QCommandLineOption helpOption({QStringLiteral("h"), QStringLiteral("help")},
                                        QStringLiteral("Show this help."));
    // The help lists options in the order they are added, which puts the rights options between
    // these and the switches.
    parser.addOptions({outOption, formatOption, qualityOption});
    AddRightsOptions(parser);
    parser.addOptions({recursiveOption, quietOption, helpOption});
    parser.addPositionalArgument(QStringLiteral("FILE"),
                                 QStringLiteral("Photos to edit, or folders whose images are edited."),
                                 QStringLiteral("FILE..."));
    if (!parser.parse(arguments))
        return UsageError(parser.errorText(), usage);
    // Comes before the check for required arguments, so that --help works alone.
    if (parser.isSet(helpOption)) {
        // Drops the first two lines of Qt's help text, whose place the usage text takes.
        CliOut() << usage << Qt::endl << Qt::endl << parser.helpText().section(u'\n', 2) << Qt::flush;
        return ExitOk;
    }
    line.OutDir = parser.value(outOption);
    line.Quiet = parser.isSet(quietOption);
    const QStringList given = parser.positionalArguments();
    if (line.OutDir.isEmpty() || given.isEmpty())
        return UsageError(line.OutDir.isEmpty() ? QStringLiteral("--out DIR is missing.")
                                                : QStringLiteral("no FILE given."),
                          usage);
    if (parser.isSet(qualityOption) && !ReadQuality(parser.value(qualityOption), line.Quality))
        return UsageError(QStringLiteral("--quality takes a whole number from 1 to 100."), usage);
    TOutputFormat format;
    if (parser.isSet(formatOption) && !ReadOutputFormat(parser.value(formatOption), format))
        return UsageError(QStringLiteral("--format takes one of: %1.").arg(OutputFormatNames().join(QStringLiteral(", "))),
                          usage);
    // Without --format this is the default of TOutputFormat; RunOnFiles changes no extension when
    // it is empty.
    line.Format = format.Format;
    if (QString error; !ReadRightsOptions(parser, line.Rights, error))
        return UsageError(error, usage);
    // Created only after the other arguments have been accepted, so a usage error leaves no new
    // folder behind.
    if (!QDir().mkpath(line.OutDir)) {
        ReportFailure(QStringLiteral("the folder \"%1\" cannot be created.").arg(shownPath(line.OutDir)));
        return ExitSomeFailed;
    }
    ExpandInputs(given, parser.isSet(recursiveOption), line);
    return -1;
}

// One worker per processor thread, but no more than there are photos: 8 threads and 3 photos give
// 3 workers. The inner max keeps the upper bound at 1 for an empty list, since clamp is undefined
// when its bounds cross.
int PhotoWorkers(const CommandLine &line)
{
    return std::clamp(QThread::idealThreadCount(), 1, std::max(1, int(line.Files.size())));
}

// The same id indexes line.Files, the batch, refused and the outcomes, so the batch has to hold
// one item per input, in input order.
int RunOnFiles(const CommandLine &line, const PhotoStep &step)
{
    TBatch batch;
    batch.BasePath = QDir(line.OutDir).absolutePath() + u'/';
    batch.Path = batch.BasePath;
    batch.Rights = line.Rights;
    const int count = int(line.Files.size());
    // All inputs join the batch and get their working-copy names here, in
    // input order, before any photo is edited: a name depends on the names
    // the other photos took, and the workers then touch only their own item.
    std::vector<bool> refused(size_t(count), false);
    for (const QString &file : line.Files)
        batch.AddFile(QFileInfo(file).absoluteFilePath());
    for (int id = 0; id < count; ++id) {
        // Filled before the threads start and only read by them; entries of a vector<bool> share
        // bytes, so writing them from several threads would be a data race.
        refused[size_t(id)] = WouldReplaceItself(line.Files.at(id), line.OutDir);
        TBatchItem *item = batch.GetItem(id);
        if (!refused[size_t(id)] && batch.MakeWorkFile(id, false)) {
            // Starts out as the input, so that WithRights can tell by a changed CurFile that the
            // step wrote a result.
            item->CurFile = item->OrigFile;
            if (!line.Format.isEmpty())
                item->WorkFile = NameForFormat(item->WorkFile, line.Format);
        }
    }

    Outcomes outcomes(count);
    std::atomic<int> next{0};
    const auto work = [&](int worker) {
        // Each next++ gives out a number once, so no photo is edited twice and a slow one holds up
        // only its own worker. With 3 photos and 2 workers, they take 0 and 1, whoever is done
        // first takes 2, and both end on reading 3 or more.
        for (int id = next++; id < count; id = next++) {
            // A refused photo needs an outcome too, or the report below would wait for it forever.
            if (refused[size_t(id)])
                outcomes.Set(id, {QStringLiteral("\"%1\" is not edited: its result would be written over the file "
                                                 "itself; choose another --out folder.")
                                      .arg(shownPath(line.Files.at(id)))});
            else
                outcomes.Set(id, WithRights(step(batch, id, worker), *batch.GetItem(id), line.Rights));
        }
    };
    std::vector<std::thread> workers;
    // No two threads share a worker number, and the numbers run from 0 to PhotoWorkers - 1, so a
    // step can keep something of its own for each.
    for (int worker = 0; worker < PhotoWorkers(line); ++worker)
        workers.emplace_back(work, worker);

    int failed = 0;
    for (int id = 0; id < count; ++id) {
        // Reports while the workers are still busy. These lines are printed from this thread
        // alone, as a QTextStream must not be used by several threads at once.
        const Imaging::Status status = outcomes.Wait(id);
        const QString counter = QStringLiteral("[%1/%2]").arg(id + 1).arg(count);
        // Warnings and errors are printed even with --quiet, and a photo with warnings can still
        // count as written.
        for (const QString &warning : status.warnings)
            ReportFailure(counter + u' ' + warning);
        if (!status.ok()) {
            ReportFailure(counter + u' ' + status.error);
            ++failed;
        } else if (!line.Quiet) {
            CliOut() << counter << ' ' << OneLine(shownPath(line.Files.at(id))) << QStringLiteral(" → ")
                  << OneLine(shownPath(batch.GetItem(id)->CurFile)) << Qt::endl;
        }
    }
    // The outcomes are all in, but a thread may still be on its way out, and destroying a
    // std::thread that was not joined ends the program.
    for (std::thread &worker : workers)
        worker.join();
    if (!line.Quiet)
        CliOut() << QStringLiteral("%1 written, %2 failed, %3 skipped").arg(count - failed).arg(failed).arg(line.Skipped)
              << Qt::endl;
    // Refused photos are among the failed; files the folder walk skipped are in neither count nor
    // failed and leave the exit code alone.
    return failed > 0 ? ExitSomeFailed : ExitOk;
}
