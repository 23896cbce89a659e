/*
 * Runs a save as a chain of steps on the run's own thread, with one worker at a time moving the
 * bytes. StartNext picks and names a photo, StartCopy launches the worker, and the thread's
 * finished signal leads back to CopyFinished, which records the photo or asks a question;
 * NextPhoto then closes the circle. The signal crosses threads and is therefore queued, so the
 * run's thread needs a running event loop.
 */
#include "saverun.h"

#include <QFileInfo>
#include <QThread>

#include "batch/capturetime.h"
#include "platform/imaging/imagefile.h"
#include "platform/shell/knownfolders.h"
#include "platform/shell/wholefile.h"

TSaveRun::TSaveRun(const QStringList &files, const QString &folder, const TSaveNaming &naming,
                   const TOutputFormat &format, QObject *parent)
    : QObject(parent), FFiles(files), FFolder(withTrailingSlash(folder)), FNaming(naming), FFormat(format)
{
}

namespace {

CopyResult AsCopyResult(const Imaging::Status &written, QString &why, QStringList &warnings)
{
    why = written.error;
    warnings = written.warnings;
    return written.ok() ? CopyResult::Copied : CopyResult::Failed;
}

// A conversion answers as a copy does: a name taken is asked about first.
CopyResult ConvertForSave(const QString &source, const QString &target, bool overwrite, int quality,
                          const TRights &rights, QString &why, QStringList &warnings)
{
    if (!overwrite && QFileInfo::exists(target))
        return CopyResult::TargetExists;
    return AsCopyResult(ConvertFile(source, target, quality, rights), why, warnings);
}

// A copy that carries rights is written from memory, since its metadata
// changes on the way.
CopyResult CopyWithRights(const QString &source, const QString &target, bool overwrite, const TRights &rights,
                          QString &why, QStringList &warnings)
{
    if (!overwrite && QFileInfo::exists(target))
        return CopyResult::TargetExists;
    return AsCopyResult(Imaging::writeWithRights(source, target, rights), why, warnings);
}

} // namespace

TSaveRun::~TSaveRun()
{
    // The worker uses members of this object, so it has to be over before they go. The flag comes
    // first to cut a plain copy short; a conversion does not look at it and is waited for to its
    // end.
    FStop = true;
    if (FThread)
        FThread->wait();
}

void TSaveRun::Start()
{
    FRunning = true;
    FIndex = 0;
    FCounter = 0;
    FMode = omAsk;
    FSaved.clear();
    FWarnings.clear();
    // A Stop that came before Start is forgotten here.
    FStop = false;
    // What a killed save left in the folder goes before this one writes.
    removeAbandonedTemporaries(FFolder);
    StartNext();
}

void TSaveRun::Stop()
{
    FStop = true;
}

// Names the next photo and starts its copy; photos that left the batch and
// names that cannot be used are dealt with here without a worker.
void TSaveRun::StartNext()
{
    // The loop is left either with a worker started, whose end carries the run on, or through
    // Finish.
    while (FIndex < FFiles.size()) {
        FSource = FFiles.at(FIndex);
        if (FSource.isEmpty()) {
            ++FIndex;
            emit Progress(FIndex, int(FFiles.size()));
            continue;
        }
        FSourceFormat = Imaging::probeImage(FSource).format;
        // The counter rises before the name is checked, so a photo whose name cannot be used still
        // takes its number. For the files a, (empty), c the counters are 1 and 2, while the index
        // goes on to 3.
        FName = MakeSaveName(FNaming, FSource, ++FCounter, PhotoForName());
        // A file that does not read as a photo is copied as it is, as ever.
        if (!FSourceFormat.isEmpty())
            FName = NameForFormat(FName, OutputFormatFor(FFormat, FSourceFormat));
        const QString problem = SaveNameProblem(FName);
        if (problem.isEmpty()) {
            StartCopy();
            return;
        }
        const int answer = OnFailed ? OnFailed(FName, problem) : int(saNo);
        if (answer == saCancel) {
            Finish(true);
            return;
        }
        ++FIndex;
        emit Progress(FIndex, int(FFiles.size()));
    }
    Finish(false);
}

TSavePhoto TSaveRun::PhotoForName() const
{
    TSavePhoto photo;
    photo.Title = Titles.value(FIndex);
    // The metadata is read only when the template asks for it. Without an entry in OrigFiles the
    // current file stands in for the original.
    if (NamesByCaptureTime(FNaming))
        photo.Taken = ReadCaptureTime(OrigFiles.value(FIndex, FSource), FSource);
    return photo;
}

void TSaveRun::StartCopy()
{
    // The worker gets its own copies of these values. Rights is read through the object instead,
    // so it must not change while a copy runs.
    const QString source = FSource;
    const QString target = FFolder + FName;
    const bool overwrite = FMode != omAsk;
    const QByteArray format = Imaging::formatForPath(target);
    const int quality = OutputQuality(FFormat, source, FSourceFormat, format);
    // The name already carries the extension of the output format, so a target format that differs
    // from the one found in the content means a conversion.
    const bool convert = !FSourceFormat.isEmpty() && format != FSourceFormat;
    // A file that does not read as a photo is copied as it is.
    const bool withRights = !FSourceFormat.isEmpty() && !Rights.isEmpty();
    FThread = QThread::create([this, source, target, overwrite, convert, quality, withRights] {
        QString why;
        QStringList warnings;
        CopyResult result;
        if (convert)
            result = ConvertForSave(source, target, overwrite, quality, Rights, why, warnings);
        else if (withRights)
            result = CopyWithRights(source, target, overwrite, Rights, why, warnings);
        else
            result = copyWholeFile(source, target, overwrite, &why, [this](qint64 done, qint64 total) {
                // Called on the worker thread; the false returned after a Stop ends the copy.
                emit CopyProgress(done, total);
                return !FStop.load();
            });
        FResult = int(result);
        FWhy = why;
        FCopyWarnings = warnings;
    });
    FThread->setParent(this);
    connect(FThread, &QThread::finished, this, &TSaveRun::CopyFinished);
    FThread->start();
}

void TSaveRun::CopyFinished()
{
    // finished is emitted shortly before the thread really ends. The wait covers that gap, before
    // the thread object is given up and the worker's results are read.
    FThread->wait();
    FThread->deleteLater();
    FThread = nullptr;
    if (FStop) {
        // The stop may have come too late for this copy; the file is then in the folder and counts
        // as saved, though the run ends as cancelled.
        if (CopyResult(FResult) == CopyResult::Copied)
            PhotoCopied();
        Finish(true);
        return;
    }
    switch (CopyResult(FResult)) {
    case CopyResult::Copied:
        PhotoCopied();
        NextPhoto();
        break;
    case CopyResult::TargetExists:
        Answered(OnExists ? OnExists(FName) : int(saNo), true);
        break;
    case CopyResult::Failed:
        Answered(OnFailed ? OnFailed(FName, FWhy) : int(saNo), false);
        break;
    }
}

void TSaveRun::PhotoCopied()
{
    FSaved << FFolder + FName;
    FWarnings << FCopyWarnings;
    emit PhotoSaved(FIndex);
}

void TSaveRun::Answered(int answer, bool afterExists)
{
    if (answer == saCancel) {
        Finish(true);
        return;
    }
    if (afterExists && (answer == saYes || answer == saYesToAll)) {
        // The retry keeps the index, name and counter, so it writes to the very name that was
        // asked about. omThisPhoto lasts until NextPhoto sets the mode back to omAsk, omAll until
        // the end of the run.
        FMode = answer == saYesToAll ? omAll : omThisPhoto;
        StartCopy();
        return;
    }
    NextPhoto();
}

void TSaveRun::NextPhoto()
{
    if (FMode != omAll)
        FMode = omAsk;
    ++FIndex;
    emit Progress(FIndex, int(FFiles.size()));
    StartNext();
}

void TSaveRun::Finish(bool cancelled)
{
    // Cleared before the signal, so that a slot sees the run as over.
    FRunning = false;
    emit Finished(cancelled);
}
