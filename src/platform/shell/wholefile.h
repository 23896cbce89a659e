#pragma once

#include <QByteArray>
#include <QString>

class QSaveFile;

// Why `path` must not be written, empty when it may be: a name that is a
// symbolic link is refused, since replacing "it" would replace the file the
// link points at (another photo, a file outside the chosen folder), or
// create one where a dangling link points.
QString WholeFileRefusal(const QString &path);

// Opens `file` (a QSaveFile on the result's name) for writing unless the
// name is refused above; unbuffered, so that a short write on a full disk
// is seen by the write itself. On failure returns false with the reason in
// why.
bool OpenWholeFile(QSaveFile &file, QString *why = nullptr);

// Commits `file` after all data went out; on failure nothing replaces the
// old file and why gets the system's reason.
bool CommitWholeFile(QSaveFile &file, QString *why = nullptr);

// Replaces path with data through a temporary file and a rename, so that a
// crash or a full disk never leaves a truncated file in its place. On
// failure returns false and puts the reason into why.
bool WriteWholeFile(const QString &path, const QByteArray &data, QString *why = nullptr);
