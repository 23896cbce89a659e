#pragma once

#include <QString>

// Absolute path of the per-user data folder, always ending in exactly one '/'.
// Set once at start-up by FindAppDataFolder, before any window exists.
extern QString AppDataFolder;

// Finds and creates the data folder and its "batches/" subfolder from the
// platform's generic data location; false when either cannot be created.
bool FindAppDataFolder();

// The same with the generic data location given (empty: unavailable, so the
// "Data/" folder inside programDir is used).
bool FindAppDataFolder(const QString &genericDataPath, const QString &programDir);
