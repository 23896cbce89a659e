#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

class QSaveFile;

// Why `path` must not be written, empty when it may be: a name that is a
// symbolic link is refused, since replacing "it" would replace the file the
// link points at (another photo, a file outside the chosen folder), or
// create one where a dangling link points.
QString wholeFileRefusal(const QString &path);

// Opens `file` (a QSaveFile on the result's name) for writing unless the
// name is refused above; unbuffered, so that a short write on a full disk
// is seen by the write itself. On failure returns false with the reason in
// why.
bool openWholeFile(QSaveFile &file, QString *why = nullptr);

// Writes the next part of a file opened by openWholeFile. On failure returns
// false with the system's reason (a full disk says so) in why.
bool writeToWholeFile(QSaveFile &file, const char *data, qint64 size, QString *why = nullptr);

// Commits `file` after all data went out; on failure nothing replaces the
// old file and why gets the system's reason.
bool commitWholeFile(QSaveFile &file, QString *why = nullptr);

// Replaces path with data through a temporary file and a rename, so that a
// crash or a full disk never leaves a truncated file in its place. On
// failure returns false and puts the reason into why. With ownerOnly the
// file is readable and writable by its owner alone (0600) from the moment
// it appears, for files that hold secrets.
bool writeWholeFile(const QString &path, const QByteArray &data, QString *why = nullptr, bool ownerOnly = false);

// Creates path with data unless something (a file, a link, a folder) is
// there already: written to a temporary file first and moved in without
// replacing, so two writers at once never both succeed and a crash never
// leaves part of the data under the name. `exists` says whether the name
// was taken; otherwise why gets the reason of a failure. The file is
// readable by its owner alone.
bool createWholeFile(const QString &path, const QByteArray &data, bool *exists, QString *why = nullptr);

// Puts the finished file in the place of `target` by a rename, so that
// `target` holds either its old content or the new, never a mix. A target
// that is a symbolic link is refused. On failure `finished` stays where it
// is and why gets the reason.
bool replaceWithFile(const QString &finished, const QString &target, QString *why = nullptr);

// The longest file name, in bytes, Linux file systems take (NAME_MAX).
constexpr int MaxNameBytes = 255;

// fileName (a name, no folder) cut so that its UTF-8 form takes at most
// maxBytes: the cut is made at the end of the part before the extension,
// never inside a character, and the extension is kept.
QString fitFileName(const QString &fileName, int maxBytes = MaxNameBytes);

// Why the last part of path cannot be a file name here, empty when it can:
// one longer than the file system allows is said so, rather than reported
// as a failed write.
QString nameLengthRefusal(const QString &path);

enum class ReadResult { Read, Missing, Failed };

// Reads a small file whole (settings, keys) as photos are read: only a
// regular file, reached by its name or a link, and only up to maxSize bytes,
// so that a pipe, a device or a huge file in its place neither blocks nor
// fills the memory. Missing when nothing is there (not even a link); on
// failure why gets a sentence naming the file.
ReadResult readWholeFile(const QString &path, qint64 maxSize, QByteArray *data, QString *why = nullptr);

enum class CopyResult { Copied, TargetExists, Failed };

// Removes the temporary files copyWholeFile left in `folder` when its writer
// was killed (".NAME.XXXXXXXX.part" that no running copy holds); those
// being written now stay.
void removeAbandonedTemporaries(const QString &folder);

// Called between chunks of a copy with the bytes done and the source's
// size; returning false stops the copy.
using CopyProgress = std::function<bool(qint64 done, qint64 total)>;

// Copies source to target byte for byte through a temporary file beside the
// target and a rename, so the target name never holds a partial copy and a
// failed copy leaves nothing behind. Without overwrite an existing target is
// left alone (TargetExists), checked atomically by the rename where the file
// system allows. A target that is a symbolic link is refused whatever
// overwrite says, so nothing is ever written through a link; a target that
// already is the source counts as copied. On failure why gets the system's
// reason.
CopyResult copyWholeFile(const QString &source, const QString &target, bool overwrite,
                         QString *why = nullptr, const CopyProgress &progress = {});
