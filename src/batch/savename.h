#pragma once

#include <QDateTime>
#include <QString>

// How a save run names the files it writes.
struct TSaveNaming
{
    // Off: every photo keeps the file name of its current file.
    bool Advanced = false;
    // Prefix, base name and suffix as one text.
    QString Template;
    // The placeholders, as the page's legend shows them.
    QString DateTag = QStringLiteral("%D");
    QString CounterTag = QStringLiteral("%C");
    QString NameTag = QStringLiteral("%N");
    QString TakenTag = QStringLiteral("%T");
    QString TitleTag = QStringLiteral("%F");
    // The run's start, "yyyy-MM-dd".
    QString Date;
};

// What a photo gives the template besides its file name.
struct TSavePhoto
{
    // When it was taken (see CaptureTime); "yyyy-MM-dd_HH-mm-ss" in the name.
    QDateTime Taken;
    // Its title on Flickr, empty for a photo that did not come from there.
    QString Title;
};

// The file name under which the photo whose current file is curFile is
// saved; counter numbers the run's photos from 1.
QString MakeSaveName(const TSaveNaming &naming, const QString &curFile, int counter, const TSavePhoto &photo = {});

// Whether the template inserts the capture time, which takes a read of the
// photo's metadata.
bool NamesByCaptureTime(const TSaveNaming &naming);

// Empty when name can only be a file in the target folder itself; else why
// it cannot be used.
QString SaveNameProblem(const QString &name);
