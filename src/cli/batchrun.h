#pragma once

#include <QCommandLineParser>
#include <QString>
#include <QStringList>

#include <functional>

#include "batch/rights.h"
#include "platform/imaging/imagefile.h"

class QTextStream;

class TBatch;

// Exit codes of every command.
enum ExitCode { ExitOk = 0, ExitSomeFailed = 1, ExitUsage = 2 };

struct CommandLine
{
    QString OutDir;
    QStringList Files;  // the photos, folders given walked in name order
    int Skipped = 0;    // files of the walked folders that are not images
    int Quality = -1;   // --quality, or -1 for each source's own (JPEG) or its format's default
    QByteArray Format;  // --format: "jpeg", "png", "webp" or "avif"; empty keeps each source's
    bool Quiet = false; // only errors are printed
    TRights Rights;     // --rights FILE, then --creator, --strip-location and the others over it
};

// Parses `arguments` (the command's name first) with `parser`, to which
// the command has added its own options; adds --out DIR, --format F,
// --quality Q, the rights options, --recursive, --quiet and --help, and walks
// the folders given. Returns -1
// when the command should run, else the exit code after printing the help
// or the error.
int ParseCommandLine(QCommandLineParser &parser, const QStringList &arguments, const QString &usage,
                     CommandLine &line);

// Adds --rights FILE, --creator, --copyright, --credit, --rights-url,
// --replace-rights, --strip-location, --strip-serials and --strip-all.
void AddRightsOptions(QCommandLineParser &parser);

// The rights those options give; false with the reason for a rights file
// that is missing or cannot be read.
bool ReadRightsOptions(const QCommandLineParser &parser, TRights &rights, QString &error);

// A line as the terminal gets it: control characters (a line feed in a
// file name) are shown as escapes, so that every result stays on one line.
QString OneLine(const QString &text);

// The program's one stream on stdout and on stderr, so that lines from
// every command come out in the order they were written.
QTextStream &CliOut();
QTextStream &CliErr();

// Prints "ombrelle-cli: " and the message on stderr, on one line.
void ReportFailure(const QString &message);

// Prints "ombrelle-cli: " and the message, then the usage, on stderr;
// returns ExitUsage.
int UsageError(const QString &message, const QString &usage);

// One photo's edit, as the pages run it. `worker` (0 or more) tells the
// thread it runs on, for steps that keep state per thread.
using PhotoStep = std::function<Imaging::Status(TBatch &batch, int id, int worker)>;

// How many photos RunOnFiles edits at once; the steps of each thread get a
// `worker` below it.
int PhotoWorkers(const CommandLine &line);

// Runs `step` on every file as a photo of a batch whose folder is
// line.OutDir, so each result lands in OutDir under the file's name (or
// "<ID>_name" when two inputs share a name), with the extension of
// line.Format when one is given, and line.Rights written into it. A file whose result would
// replace the file itself is refused. Photos are edited PhotoWorkers() at a
// time; progress lines ("[n/N] file → result") and failures come in input
// order, then a summary. Goes on after a failure; returns ExitSomeFailed
// when any file failed.
int RunOnFiles(const CommandLine &line, const PhotoStep &step);
