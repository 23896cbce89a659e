#pragma once

#include <QString>

// The user's standard folders as the desktop reports them, each with a
// trailing '/'; empty when the desktop has none.
QString genericDataFolder();
QString userPicturesFolder();
QString userDocumentsFolder();

// path, made absolute and clean, with exactly one trailing '/'.
QString withTrailingSlash(const QString &path);
