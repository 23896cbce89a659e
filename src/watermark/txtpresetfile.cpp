#include "watermark/txtpresetfile.h"

#include <QFileInfo>

#include <algorithm>

#include "batch/appdatafolder.h"
#include "platform/ini/inidocument.h"

namespace {

QString StoredValue(const QVariant &value)
{
    if (value.typeId() == QMetaType::Bool)
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    return value.toString();
}

// Numbers and flags are stored as decimal integers; a flag is set when its
// number is not 0.
QVariant ParsedValue(const QVariant &defaultValue, const QString &text)
{
    if (defaultValue.typeId() == QMetaType::QString)
        return text;
    bool ok = false;
    const qint64 number = text.trimmed().toLongLong(&ok);
    if (!ok)
        return {};
    if (defaultValue.typeId() == QMetaType::Bool)
        return number != 0;
    return number;
}

} // namespace

QString TextPresetFileName()
{
    return AppDataFolder + QStringLiteral("txtpresets.ini");
}

QList<TTxtPreset> ListTextPresets()
{
    return BuiltInTextPresets();
}

bool LoadTextPresets(QList<TTxtPreset> &list, const QString &fileName, QString *error)
{
    if (!QFileInfo::exists(fileName))
        return true;
    IniDocument file(fileName);
    if (!file.load()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    for (const QString &section : file.sections()) {
        const auto listed = std::find_if(list.begin(), list.end(), [&section](const TTxtPreset &preset) {
            return preset.Name.compare(section, Qt::CaseInsensitive) == 0;
        });
        TTxtPreset preset;
        preset.Name = section;
        ReadTextPreset(file, preset);
        if (listed == list.end()) {
            list.append(preset);
        } else {
            preset.Name = listed->Name;
            *listed = preset;
        }
    }
    return true;
}

void ReadTextPreset(const IniDocument &file, TTxtPreset &preset)
{
    const TTxtPreset defaults;
    for (const QString &key : TxtPresetKeys() + TxtPresetEffectKeys()) {
        const QVariant fallback = TxtPresetField(defaults, key);
        const QVariant value = ParsedValue(fallback, file.readString(preset.Name, key, StoredValue(fallback)));
        // Out of range (an alignment of 12, a size past 32 bits) reads as
        // the default too.
        if (!value.isValid() || !SetTxtPresetField(preset, key, value) || !IsValidAlign(preset.Align))
            SetTxtPresetField(preset, key, fallback);
    }
}

bool SaveTextPreset(const TTxtPreset &preset, const QString &fileName, QString *error)
{
    if (preset.Name.isEmpty())
        return true;
    IniDocument file(fileName);
    if (!file.load()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    for (const QString &key : TxtPresetKeys())
        file.writeString(preset.Name, key, StoredValue(TxtPresetField(preset, key)));
    // Effect keys only when set, or when the section has them already (so
    // turning an effect off is saved too): a preset without effects is
    // stored as it always was.
    const TTxtPreset defaults;
    const QStringList present = file.keys(preset.Name);
    for (const QString &key : TxtPresetEffectKeys()) {
        const QVariant value = TxtPresetField(preset, key);
        if (value != TxtPresetField(defaults, key) || present.contains(key))
            file.writeString(preset.Name, key, StoredValue(value));
    }
    if (!file.save()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}
