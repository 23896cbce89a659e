#pragma once

#include <QByteArray>
#include <QString>

// Replaces path with data through a temporary file and a rename, so that a
// crash or a full disk never leaves a truncated file in its place. On
// failure returns false and puts the system's reason into why.
bool WriteWholeFile(const QString &path, const QByteArray &data, QString *why = nullptr);
