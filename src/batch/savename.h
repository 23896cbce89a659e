#pragma once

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
    // The run's start, "yyyy-MM-dd".
    QString Date;
};

// The file name under which the photo whose current file is curFile is
// saved; counter numbers the run's photos from 1.
QString MakeSaveName(const TSaveNaming &naming, const QString &curFile, int counter);

// Empty when name can only be a file in the target folder itself; else why
// it cannot be used.
QString SaveNameProblem(const QString &name);
