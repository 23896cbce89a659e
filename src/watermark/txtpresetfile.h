#pragma once

#include <QList>
#include <QString>

#include "watermark/txtpreset.h"

class IniDocument;

// The user's saved text presets: "txtpresets.ini" in the data folder, one
// section per preset named after it, the nineteen keys in TxtPresetKeys order,
// then the effect keys that are set.

// AppDataFolder + "txtpresets.ini".
QString TextPresetFileName();

// The built-in presets, in list order: what the preset combo starts with.
QList<TTxtPreset> ListTextPresets();

// Merges the preset file into the list: a section whose name matches an entry
// (regardless of case) replaces that entry's values but keeps its listed name;
// other sections are appended in file order. A missing file changes nothing;
// an unreadable one gives false with a message naming it.
bool LoadTextPresets(QList<TTxtPreset> &list, const QString &fileName, QString *error = nullptr);

// Reads the section named preset.Name: a missing key, or a number that does
// not parse, takes the default of the key.
void ReadTextPreset(const IniDocument &file, TTxtPreset &preset);

// Writes the preset's keys into its section, leaving other sections alone.
// Does nothing (and succeeds) when the name is empty; false with a message
// naming the file when it cannot be written.
bool SaveTextPreset(const TTxtPreset &preset, const QString &fileName, QString *error = nullptr);
