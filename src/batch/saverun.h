#pragma once

#include <QObject>
#include <QStringList>

#include <atomic>
#include <functional>

#include "batch/outputformat.h"
#include "batch/rights.h"
#include "batch/savename.h"

class QThread;

// The answers to a save run's questions, as the message dialog returns them.
enum TSaveAnswer { saYes = 1, saNo = 2, saYesToAll = 3, saCancel = 5 };

// Copies the current files of a list of photos into one folder under the
// naming template; a photo whose format is not the one asked for (or one
// not written here, HEIC) is written in that format instead, with the
// name's extension changed to match. Each copy runs on a worker thread; the questions (a name
// that exists, a copy that failed) are asked on the run's own thread between
// files, so the window keeps painting while bytes move and the user answers
// one question at a time.
class TSaveRun : public QObject
{
    Q_OBJECT

public:
    // files: the current file of each photo, in the order they are saved;
    // an empty entry is a photo that left the batch, skipped without taking
    // a counter number. folder: the destination, taken as it is now.
    TSaveRun(const QStringList &files, const QString &folder, const TSaveNaming &naming,
             const TOutputFormat &format = {}, QObject *parent = nullptr);
    // Stops a copy in flight (its temporary file is removed) and waits for it.
    ~TSaveRun() override;
    Q_DISABLE_COPY(TSaveRun)

    // The name exists in the folder: saYes overwrites it, saNo skips the
    // photo, saYesToAll overwrites it and every later one, saCancel stops.
    std::function<int(const QString &name)> OnExists;
    // The photo could not be saved for the reason given: saCancel stops the
    // run, anything else goes on with the next photo.
    std::function<int(const QString &name, const QString &why)> OnFailed;
    // For each of `files`, when given: the file the user added (whose date
    // stands in for a capture time EXIF lacks) and the photo's Flickr title.
    QStringList OrigFiles;
    QStringList Titles;
    // Written into every photo saved; set before Start.
    TRights Rights;

    void Start();
    // Ends the run early: a copy in flight is abandoned (its temporary file
    // removed) and the run finishes as cancelled; files saved stay. May be
    // called from any thread.
    void Stop();
    bool IsRunning() const { return FRunning; }
    // The files written so far.
    const QStringList &Saved() const { return FSaved; }
    // What was saved short of the rights asked for (a field cut to fit, a
    // format without room for them), in the order of the photos.
    const QStringList &Warnings() const { return FWarnings; }

signals:
    // After each photo, saved or not: done of total.
    void Progress(int done, int total);
    // The photo at `index` of the list is in the folder.
    void PhotoSaved(int index);
    // Bytes of the current photo's copy, from the worker while it runs.
    void CopyProgress(qint64 done, qint64 total);
    void Finished(bool cancelled);

private:
    enum TOverwriteMode { omAsk, omThisPhoto, omAll };

    void StartNext();
    TSavePhoto PhotoForName() const;
    void StartCopy();
    void CopyFinished();
    void PhotoCopied();
    void Answered(int answer, bool afterExists);
    void NextPhoto();
    void Finish(bool cancelled);

    QStringList FFiles;
    QString FFolder;
    TSaveNaming FNaming;
    TOutputFormat FFormat;
    QByteArray FSourceFormat; // of the photo being saved, found in its content
    int FIndex = 0;
    int FCounter = 0;
    TOverwriteMode FMode = omAsk;
    bool FRunning = false;
    QString FName;
    QString FSource;
    QStringList FSaved;
    QStringList FWarnings;

    QThread *FThread = nullptr;
    std::atomic<bool> FStop{false};
    // Written by the worker, read after its thread has finished.
    int FResult = 0;
    QString FWhy;
    QStringList FCopyWarnings;
};
