#include "cli/batchrun.h"

#include <QDir>
#include <QFileInfo>
#include <QTextStream>

#include "batch/batch.h"
#include "platform/shell/shownpath.h"

namespace {

QTextStream &err()
{
    static QTextStream stream(stderr);
    return stream;
}

QTextStream &out()
{
    static QTextStream stream(stdout);
    return stream;
}

void reportFailure(const QString &message)
{
    err() << "ombrelle-cli: " << OneLine(message) << Qt::endl;
}

bool WouldReplaceItself(const QString &file, const QString &outDir)
{
    const QFileInfo source(file);
    const QFileInfo target(QDir(outDir).filePath(source.fileName()));
    return source.exists() && target.exists() && source.canonicalFilePath() == target.canonicalFilePath();
}

} // namespace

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

int UsageError(const QString &message, const QString &usage)
{
    reportFailure(message);
    err() << usage << Qt::endl;
    return ExitUsage;
}

int ParseCommandLine(QCommandLineParser &parser, const QStringList &arguments, const QString &usage,
                     CommandLine &line)
{
    const QCommandLineOption outOption(QStringLiteral("out"), QStringLiteral("Folder for the results."),
                                       QStringLiteral("DIR"));
    const QCommandLineOption helpOption({QStringLiteral("h"), QStringLiteral("help")},
                                        QStringLiteral("Show this help."));
    parser.addOption(outOption);
    parser.addOption(helpOption);
    parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("Photos to edit."),
                                 QStringLiteral("FILE..."));
    if (!parser.parse(arguments))
        return UsageError(parser.errorText(), usage);
    if (parser.isSet(helpOption)) {
        out() << usage << Qt::endl << Qt::endl << parser.helpText().section(u'\n', 2) << Qt::flush;
        return ExitOk;
    }
    line.OutDir = parser.value(outOption);
    line.Files = parser.positionalArguments();
    if (line.OutDir.isEmpty() || line.Files.isEmpty())
        return UsageError(line.OutDir.isEmpty() ? QStringLiteral("--out DIR is missing.")
                                                : QStringLiteral("no FILE given."),
                          usage);
    if (!QDir().mkpath(line.OutDir)) {
        reportFailure(QStringLiteral("the folder \"%1\" cannot be created.").arg(shownPath(line.OutDir)));
        return ExitSomeFailed;
    }
    return -1;
}

int RunOnFiles(const CommandLine &line, const PhotoStep &step)
{
    TBatch batch;
    batch.BasePath = QDir(line.OutDir).absolutePath() + u'/';
    batch.Path = batch.BasePath;
    // All inputs join the batch first, so that working-copy names never
    // fall on another input.
    for (const QString &file : line.Files)
        batch.AddFile(QFileInfo(file).absoluteFilePath());

    bool anyFailed = false;
    for (int id = 0; id < line.Files.size(); ++id) {
        const QString &file = line.Files.at(id);
        Imaging::Status status;
        if (WouldReplaceItself(file, line.OutDir))
            status.error = QStringLiteral("\"%1\" is not edited: its result would be written over the file itself; "
                                          "choose another --out folder.")
                               .arg(shownPath(file));
        else
            status = step(batch, id);
        if (status.ok()) {
            out() << OneLine(shownPath(batch.GetItem(id)->CurFile)) << Qt::endl;
        } else {
            reportFailure(status.error);
            anyFailed = true;
        }
    }
    return anyFailed ? ExitSomeFailed : ExitOk;
}
