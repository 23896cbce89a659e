#pragma once

#include <QByteArray>
#include <QString>

// Replaces path with data through a temporary file and a rename, so that a
// crash or a full disk never leaves a truncated file in its place. On
// failure returns false and puts the system's reason into why. With
// ownerOnly the file is readable and writable by its owner alone (0600)
// from the moment it appears, for files that hold secrets.
bool WriteWholeFile(const QString &path, const QByteArray &data, QString *why = nullptr, bool ownerOnly = false);
