/*
 * Converts watermark layers to and from JSON text, checks the input strictly, and ties parsed
 * layers to the engine that draws them. ReadLayerSet guards the file and hands its bytes to
 * ParseLayerSet, which runs one TLayerReader per array entry and gives up at the first error with
 * an empty list. LayerSetToJson is the reverse path, and WriteLayerSet stores its result. Both
 * directions share the name tables at the top, so what is written can be read again. After
 * parsing, AttachLayerSet creates the engine objects and loads pictures, while the two warning
 * functions only inspect the layers.
 */
#include "watermark/layerset.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <iterator>

#include "watermark/textfields.h"
#include "watermark/wtmengine.h"
#include "platform/fonts/appfonts.h"
#include "platform/imaging/imagefile.h"
#include "platform/shell/shownpath.h"
#include "platform/shell/wholefile.h"

namespace {

// In bytes, 16777216; the message in ReadLayerSet shifts it back by 20 to show 16. A file of
// exactly this size is still read.
constexpr qint64 MaxLayerFileBytes = 16 << 20;

// A key or name from the file as a message quotes it: a hostile file's
// ten-megabyte key must not flood the terminal.
QString Shortened(const QString &text)
{
    constexpr int MaxShown = 40;
    return text.size() <= MaxShown ? text : text.left(MaxShown) + QStringLiteral("…");
}

struct TKindName
{
    TWTMKind Kind;
    QLatin1String Name;
};

// Searched in both directions, by KindName and KindFromName. A kind without an entry could not be
// read, and would be written with an empty name.
constexpr TKindName KindNames[] = {
    {wkText, QLatin1String("text")},
    {wkImage, QLatin1String("image")},
    {wkTiledText, QLatin1String("tiled-text")},
    {wkTiledImage, QLatin1String("tiled-image")},
};

// The position of a name is its TWTMBasis value: ReadBasis casts the index to the enum and
// LayerToJson indexes with the enum. The order must therefore follow the enum.
constexpr QLatin1String BasisNames[] = {
    QLatin1String("area"),
    QLatin1String("short-edge"),
    QLatin1String("width"),
};

// Indexed by TWTMAlign, from waNS at 0 to waBR at 9. AlignFromName loops up to waBR, so a new
// alignment needs its name here at the same position.
constexpr QLatin1String AlignNames[] = {
    QLatin1String("NS"), QLatin1String("TL"), QLatin1String("TC"), QLatin1String("TR"), QLatin1String("ML"),
    QLatin1String("MC"), QLatin1String("MR"), QLatin1String("BL"), QLatin1String("BC"), QLatin1String("BR"),
};

struct TRange
{
    // Both ends are allowed values.
    qint64 Min, Max;
};

// Limits of preset numbers: those the preset editor's boxes can hold.
TRange PresetRange(const QString &key)
{
    if (key == QLatin1String("FontSize"))
        return {1, 999};
    // Matches by ending, so a new colour key gets the 24-bit range without a line of its own,
    // provided its name ends in "Color".
    if (key.endsWith(QLatin1String("Color")))
        return {0, 0xFFFFFF};
    if (key == QLatin1String("FontOpacity") || key == QLatin1String("BackOpacity"))
        return {0, 255};
    if (key == QLatin1String("BackRoundness") || key == QLatin1String("ShadowOffset")
        || key == QLatin1String("ShadowBlur") || key == QLatin1String("OutlineWidth"))
        return {0, 99};
    if (key == QLatin1String("ShadowOpacity"))
        return {0, 255};
    if (key == QLatin1String("Align"))
        return {waNS, waBR};
    // Numeric keys not named above end up here, so a new key with a narrower range needs its own
    // test before this line.
    return {0, 9999};
}

QString KindName(TWTMKind kind)
{
    for (const TKindName &entry : KindNames)
        if (entry.Kind == kind)
            return entry.Name;
    return QString();
}

bool KindFromName(const QString &name, TWTMKind &kind)
{
    // The comparison is exact, so "Text" is refused. On failure kind keeps the value the caller
    // gave it.
    for (const TKindName &entry : KindNames)
        if (entry.Name == name) {
            kind = entry.Kind;
            return true;
        }
    return false;
}

bool AlignFromName(const QString &name, TWTMAlign &align)
{
    // The name is put in upper case first, so "br" is read like "BR" and gives 9, its place in
    // AlignNames. On failure align stays as it was.
    for (int i = 0; i <= waBR; ++i)
        if (AlignNames[i] == name.toUpper()) {
            align = TWTMAlign(i);
            return true;
        }
    return false;
}

// Colours may also be written "#RRGGBB", which is easier to read than the
// stored 0x00BBGGRR number.
QVariant ColorValue(const QJsonValue &value)
{
    if (value.isString() && value.toString().startsWith(u'#')) {
        const QColor color = QColor::fromString(value.toString());
        // QColor also understands forms such as "#RGB", "#AARRGGBB" and longer ones; the length of
        // 7 leaves only "#RRGGBB". "#FF8000" becomes 0x000080FF, that is 33023. Anything else
        // starting with # gives an invalid QVariant, which ReadPresetValue reports as an error.
        return color.isValid() && value.toString().size() == 7 ? QVariant(qint64(QColorToWinColor(color))) : QVariant();
    }
    return value.toVariant();
}

// Reads one layer; every message is prefixed by the caller with the layer.
class TLayerReader
{
public:
    TLayerReader(const QJsonObject &object, const QDir &folder)
        : FObject(object), FFolder(folder)
    {
    }

    // Fills layer from the object, or sets error and returns false. ReadKind must come first: it
    // replaces the whole layer with a new one of that kind, and the later readers overwrite only
    // what the file gives. After a failure the layer may be half filled and is not to be used.
    bool Read(TWTMInfo &layer, int counters[5], QString &error)
    {
        if (!ReadKind(layer, counters, error))
            return false;
        const QStringList allowed = AllowedKeys(layer.Kind);
        // Runs before any value but the kind is read, so a misplaced key is reported even if its
        // value is fine. "repeat" in a text layer is known but does not apply; "colour" is
        // unknown. The two cases get different messages to help whoever edits the file.
        for (const QString &key : FObject.keys())
            if (!allowed.contains(key)) {
                error = AllowedAnywhere().contains(key)
                            ? QStringLiteral("\"%1\" does not apply to a %2 layer").arg(key, KindName(layer.Kind))
                            : QStringLiteral("unknown key \"%1\"").arg(Shortened(key));
                return false;
            }
        // The chain stops at the first reader that fails, so error holds that reader's message.
        // All readers can run for every kind, because keys of other kinds were refused above and
        // an absent key leaves its field alone.
        return ReadText(layer, error) && ReadImage(layer, error)
               && ReadInt(QStringLiteral("size"), 10, 200, layer.Size, error) && ReadBasis(layer, error)
               && ReadInt(QStringLiteral("margin"), 0, MaxLayerMargin, layer.Margin, error)
               && ReadInt(QStringLiteral("opacity"), 0, 254, layer.Opacity, error)
               && ReadInt(QStringLiteral("repeat"), 0, 100, layer.Repeat, error)
               && ReadInt(QStringLiteral("angle"), -180, 180, layer.Angle, error) && ReadAlign(layer, error)
               && ReadVisible(layer, error) && ReadPreset(layer, error);
    }

    // Has to hold every key that AllowedKeys can return. It only chooses the wording of the error:
    // a key missing here would be called unknown in the layers it does not apply to.
    static QStringList AllowedAnywhere()
    {
        return {QStringLiteral("kind"),   QStringLiteral("text"),  QStringLiteral("image"),
                QStringLiteral("size"),   QStringLiteral("opacity"), QStringLiteral("repeat"),
                QStringLiteral("align"),  QStringLiteral("visible"), QStringLiteral("preset"),
                QStringLiteral("angle"),  QStringLiteral("basis"),   QStringLiteral("margin")};
    }

private:
    // A key that Read handles must also be listed here for its kinds, or it is refused before its
    // reader runs. LayerToJson must keep to the same lists, or a written set could not be read
    // back.
    static QStringList AllowedKeys(TWTMKind kind)
    {
        QStringList keys = {QStringLiteral("kind"), QStringLiteral("size"), QStringLiteral("opacity"),
                            QStringLiteral("visible"), QStringLiteral("angle"), QStringLiteral("basis")};
        if (IsTextKind(kind))
            keys << QStringLiteral("text") << QStringLiteral("preset");
        else
            keys << QStringLiteral("image");
        if (IsTiledKind(kind))
            keys << QStringLiteral("repeat");
        else
            keys << QStringLiteral("align") << QStringLiteral("margin");
        return keys;
    }

    bool ReadKind(TWTMInfo &layer, int counters[5], QString &error)
    {
        TWTMKind kind = wkText;
        const QJsonValue value = FObject.value(QLatin1String("kind"));
        if (!value.isString() || !KindFromName(value.toString(), kind)) {
            error = value.isUndefined()
                        ? QStringLiteral("\"kind\" is missing")
                        : QStringLiteral("\"kind\" must be \"text\", \"image\", \"tiled-text\" or \"tiled-image\"");
            return false;
        }
        // Sets the defaults that absent keys keep. The counter is raised before use and kept per
        // kind, so the layers text, image, text are numbered 1, 1 and 2. It is indexed by the
        // kind, whose value must therefore stay below 5.
        layer = TWTMInfo::New(kind, QStringLiteral("%1 %2").arg(WTMKindCaption(kind)).arg(++counters[kind]),
                              BuiltInTextPresets());
        return true;
    }

    bool ReadText(TWTMInfo &layer, QString &error)
    {
        const QJsonValue value = FObject.value(QLatin1String("text"));
        // An absent key keeps the text that TWTMInfo::New gave the layer, while an empty string is
        // accepted and replaces it.
        if (value.isUndefined())
            return true;
        if (!value.isString()) {
            error = QStringLiteral("\"text\" must be a string");
            return false;
        }
        layer.Text = value.toString();
        return true;
    }

    bool ReadImage(TWTMInfo &layer, QString &error)
    {
        const QJsonValue value = FObject.value(QLatin1String("image"));
        // A picture layer without a path is accepted; AttachLayerSet then gives it objects but
        // loads no picture.
        if (value.isUndefined())
            return true;
        if (!value.isString() || value.toString().isEmpty()) {
            error = QStringLiteral("\"image\" must be the path of a picture file");
            return false;
        }
        // A relative path starts at the layer file's folder, not at the working directory, and an
        // absolute one is kept. For a set in /sets, "../pics/a.png" becomes /pics/a.png.
        const QString path = QDir::cleanPath(FFolder.absoluteFilePath(value.toString()));
        if (!QFileInfo(path).isFile()) {
            error = QStringLiteral("picture \"%1\" not found").arg(shownPath(path));
            return false;
        }
        layer.ImageFile = path;
        return true;
    }

    bool ReadInt(const QString &key, int min, int max, qint32 &target, QString &error)
    {
        const QJsonValue value = FObject.value(key);
        if (value.isUndefined())
            return true;
        const double d = value.toDouble(-1e300);
        // JSON has a single number type, so whole numbers are recognised by value: 50.0 passes as
        // 50, and 50.5 is refused. Both limits are allowed, and a number in quotes is an error.
        if (!value.isDouble() || d != double(qint64(d)) || d < min || d > max) {
            error = QStringLiteral("\"%1\" must be a whole number from %2 to %3").arg(key).arg(min).arg(max);
            return false;
        }
        target = qint32(d);
        return true;
    }

    bool ReadBasis(TWTMInfo &layer, QString &error)
    {
        const QJsonValue value = FObject.value(QLatin1String("basis"));
        if (value.isUndefined())
            return true;
        // The name must match exactly, including case, unlike that of an alignment. The index
        // found is the enum value.
        for (int i = 0; i < int(std::size(BasisNames)); ++i)
            if (value.isString() && BasisNames[i] == value.toString()) {
                layer.Basis = TWTMBasis(i);
                return true;
            }
        error = QStringLiteral("\"basis\" must be \"area\", \"short-edge\" or \"width\"");
        return false;
    }

    bool ReadAlign(TWTMInfo &layer, QString &error)
    {
        const QJsonValue value = FObject.value(QLatin1String("align"));
        if (value.isUndefined())
            return true;
        TWTMAlign align = waMC;
        if (!value.isString() || !AlignFromName(value.toString(), align)) {
            error = QStringLiteral("\"align\" must be one of NS, TL, TC, TR, ML, MC, MR, BL, BC, BR");
            return false;
        }
        layer.SetAlign(align);
        return true;
    }

    bool ReadVisible(TWTMInfo &layer, QString &error)
    {
        const QJsonValue value = FObject.value(QLatin1String("visible"));
        if (value.isUndefined())
            return true;
        // Only the JSON words true and false pass; 0, 1 and "true" are errors.
        if (!value.isBool()) {
            error = QStringLiteral("\"visible\" must be true or false");
            return false;
        }
        layer.Visible = value.toBool();
        return true;
    }

    bool ReadPreset(TWTMInfo &layer, QString &error)
    {
        const QJsonValue value = FObject.value(QLatin1String("preset"));
        // Without the key the layer keeps the preset it got from TWTMInfo::New. A string copies a
        // built-in preset, and an object describes a complete one.
        if (value.isUndefined())
            return true;
        if (value.isString()) {
            const TTxtPreset *builtIn = FindBuiltInTextPreset(value.toString());
            if (!builtIn) {
                error = QStringLiteral("no built-in preset is named \"%1\"").arg(Shortened(value.toString()));
                return false;
            }
            layer.Preset = *builtIn;
            return true;
        }
        if (!value.isObject()) {
            error = QStringLiteral("\"preset\" must be a preset name or an object");
            return false;
        }
        return ReadPresetObject(value.toObject(), layer.Preset, error);
    }

    static bool ReadPresetObject(const QJsonObject &object, TTxtPreset &preset, QString &error)
    {
        // Drops the preset the layer had from TWTMInfo::New, so that keys missing from the object
        // take the values of a fresh TTxtPreset and not those of the built-in default.
        // PresetToJson relies on this when it leaves out effect keys.
        preset = TTxtPreset();
        for (auto it = object.begin(); it != object.end(); ++it) {
            const QString &key = it.key();
            // The name is handled apart from the key lists, just as PresetToJson writes it apart
            // from them.
            if (key == QLatin1String("Name")) {
                if (!it->isString()) {
                    error = QStringLiteral("preset \"Name\" must be a string");
                    return false;
                }
                preset.Name = it->toString();
                continue;
            }
            if (!TxtPresetKeys().contains(key) && !TxtPresetEffectKeys().contains(key)) {
                error = QStringLiteral("unknown preset key \"%1\"").arg(Shortened(key));
                return false;
            }
            if (!ReadPresetValue(key, *it, preset, error))
                return false;
        }
        return true;
    }

    // Converts one value, stores it through SetTxtPresetField and then checks the stored number.
    // On failure the preset may already hold the refused value, which does no harm as
    // ParseLayerSet then discards all layers.
    static bool ReadPresetValue(const QString &key, const QJsonValue &value, TTxtPreset &preset, QString &error)
    {
        QVariant v = value.toVariant();
        TWTMAlign align = waNS;
        if (key.endsWith(QLatin1String("Color")))
            v = ColorValue(value);
        else if (key == QLatin1String("Align") && value.isString() && AlignFromName(value.toString(), align))
            v = int(align);
        // The kind of a field is taken from the preset itself: what is neither a string nor a bool
        // counts as a number and gets the range check below.
        const bool isNumber = TxtPresetField(preset, key).typeId() != QMetaType::QString
                              && TxtPresetField(preset, key).typeId() != QMetaType::Bool;
        // Accepts a JSON number or a "#RRGGBB" that ColorValue could read. A number in quotes,
        // such as "16777215", is refused here with the message on colours and does not reach
        // SetTxtPresetField.
        const bool colourForm = value.isDouble() || (value.toString().startsWith(u'#') && v.isValid());
        if (key.endsWith(QLatin1String("Color")) && !colourForm) {
            error = QStringLiteral("preset \"%1\" must be a colour as \"#RRGGBB\" or a colour number "
                                   "(0x00BBGGRR written in decimal, e.g. 16777215 for white)")
                        .arg(key);
            return false;
        }
        if (!SetTxtPresetField(preset, key, v)) {
            error = QStringLiteral("preset \"%1\" has a value of the wrong kind").arg(key);
            return false;
        }
        if (isNumber) {
            const TRange range = PresetRange(key);
            // Reads the field back, so the check applies to the value as stored. A FontSize of
            // 1000 is stored first and then refused, since its range ends at 999.
            const qint64 n = TxtPresetField(preset, key).toLongLong();
            if (n < range.Min || n > range.Max) {
                error = QStringLiteral("preset \"%1\" must be from %2 to %3").arg(key).arg(range.Min).arg(range.Max);
                return false;
            }
        }
        return true;
    }

    QJsonObject FObject;
    // The folder of the layer file, the starting point for relative picture paths.
    QDir FFolder;
};

QString LayerLabel(int index, const QJsonValue &value)
{
    // The kind has not been checked yet and may be any text, hence the shortening. For a value
    // that is not an object toObject gives an empty one, so the label is just the number. Index 2
    // with kind "text" gives "layer 3 (text)".
    const QString kind = value.toObject().value(QLatin1String("kind")).toString();
    return kind.isEmpty() ? QStringLiteral("layer %1").arg(index + 1)
                          : QStringLiteral("layer %1 (%2)").arg(index + 1).arg(Shortened(kind));
}

QJsonObject PresetToJson(const TTxtPreset &preset)
{
    QJsonObject object;
    if (!preset.Name.isEmpty())
        object.insert(QStringLiteral("Name"), preset.Name);
    for (const QString &key : TxtPresetKeys())
        object.insert(key, QJsonValue::fromVariant(TxtPresetField(preset, key)));
    // Effect keys are written only where they differ from a fresh preset. Reading starts from the
    // same defaults, so the omitted ones come back unchanged.
    const TTxtPreset defaults;
    for (const QString &key : TxtPresetEffectKeys())
        if (TxtPresetField(preset, key) != TxtPresetField(defaults, key))
            object.insert(key, QJsonValue::fromVariant(TxtPresetField(preset, key)));
    return object;
}

QJsonObject LayerToJson(const TWTMInfo &layer, const QDir &folder)
{
    QJsonObject object;
    object.insert(QStringLiteral("kind"), KindName(layer.Kind));
    if (IsTextKind(layer.Kind)) {
        object.insert(QStringLiteral("text"), layer.Text);
        object.insert(QStringLiteral("preset"), PresetToJson(layer.Preset));
    } else if (!layer.ImageFile.isEmpty()) {
        const QString relative = folder.relativeFilePath(layer.ImageFile);
        // Pictures in or below the set's folder get a relative path, so the folder can be moved as
        // a whole. For /sets/a.json, /sets/logos/x.png is written as "logos/x.png", while
        // /pics/x.png would start with ".." and keeps its full path.
        object.insert(QStringLiteral("image"), relative.startsWith(QLatin1String("..")) ? layer.ImageFile : relative);
    }
    object.insert(QStringLiteral("size"), layer.Size);
    // Basis and margin are written only where they differ from the sizing
    // and margins layers always had, so such a set reads as before.
    if (layer.Basis != wbArea)
        object.insert(QStringLiteral("basis"), BasisNames[layer.Basis]);
    // Written only when turned, so that a set without turns reads as before.
    if (layer.Angle != 0)
        object.insert(QStringLiteral("angle"), layer.Angle);
    object.insert(QStringLiteral("opacity"), layer.Opacity);
    if (IsTiledKind(layer.Kind)) {
        object.insert(QStringLiteral("repeat"), layer.Repeat);
    } else {
        // An invalid alignment is written as "MC", which also keeps the index within the table.
        object.insert(QStringLiteral("align"), AlignNames[IsValidAlign(layer.Align) ? layer.Align : waMC]);
        // A negative margin means that none was set, so the key is left out. Larger values are cut
        // to MaxLayerMargin, the limit Read enforces, to keep the file readable.
        if (layer.Margin >= 0)
            object.insert(QStringLiteral("margin"), std::min(layer.Margin, MaxLayerMargin));
    }
    object.insert(QStringLiteral("visible"), layer.Visible);
    return object;
}

} // namespace

bool ParseLayerSet(const QByteArray &json, const QString &fileName, QList<TWTMInfo> &layers, QString &error,
                   std::optional<TRights> *rights)
{
    // Cleared before any check, so an early return cannot leave the caller with layers or rights
    // from a previous set.
    layers.clear();
    if (rights)
        rights->reset();
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        // People edit these files by hand: say the line and column.
        const QByteArray before = json.left(parseError.offset);
        const qsizetype lineStart = before.lastIndexOf('\n') + 1;
        error = QStringLiteral("%1: not valid JSON at line %2, column %3: %4")
                    .arg(shownPath(fileName))
                    .arg(before.count('\n') + 1)
                    .arg(parseError.offset - lineStart + 1)
                    .arg(parseError.errorString());
        return false;
    }
    const QJsonObject root = document.object();
    const QJsonValue list = root.value(QLatin1String("layers"));
    // For a document that is an array, root is empty and list undefined, so one message covers a
    // wrong root, a missing "layers" and one that is not an array.
    if (!document.isObject() || !list.isArray()) {
        error = QStringLiteral("%1: expected an object {\"layers\": [...]}").arg(shownPath(fileName));
        return false;
    }
    for (const QString &key : root.keys())
        if (key != QLatin1String("layers") && key != QLatin1String("rights")) {
            error = QStringLiteral("%1: unknown key \"%2\"").arg(shownPath(fileName), Shortened(key));
            return false;
        }
    if (root.contains(QLatin1String("rights"))) {
        const QJsonValue value = root.value(QLatin1String("rights"));
        TRights read;
        // An empty why means no error so far. The rights are parsed even when the caller passes no
        // place for them, so a set with bad rights fails for every caller.
        QString why = value.isObject() ? QString() : QStringLiteral("rights must be an object");
        if (why.isEmpty() && !RightsFromJson(value.toObject(), read, why))
            why = QStringLiteral("rights: ") + why;
        if (!why.isEmpty()) {
            error = QStringLiteral("%1: %2").arg(shownPath(fileName), why);
            return false;
        }
        if (rights)
            *rights = read;
    }
    const QDir folder = QFileInfo(fileName).absoluteDir();
    // Shared by all layers of the set, so that the numbers in their names run on from layer to
    // layer.
    int counters[5] = {0, 0, 0, 0, 0};
    const QJsonArray array = list.toArray();
    for (int i = 0; i < array.size(); ++i) {
        TWTMInfo layer;
        QString why;
        if (!array[i].isObject())
            why = QStringLiteral("must be an object");
        else
            TLayerReader(array[i].toObject(), folder).Read(layer, counters, why);
        // The result of Read is judged by its message alone, so a reader that returns false must
        // also set error; otherwise a half-filled layer would be added to the list.
        if (!why.isEmpty()) {
            error = QStringLiteral("%1: %2: %3").arg(shownPath(fileName), LayerLabel(i, array[i]), why);
            layers.clear();
            return false;
        }
        layers.append(layer);
    }
    return true;
}

bool ReadLayerSet(const QString &fileName, QList<TWTMInfo> &layers, QString &error, std::optional<TRights> *rights)
{
    // A pipe would block the run and a device never ends; a layer file is
    // a few kilobytes of JSON.
    const QFileInfo info(fileName);
    // A missing file passes this test and the size test, as its size is 0; the failed open below
    // then reports it with the system's reason.
    if (info.exists() && !info.isFile()) {
        error = QStringLiteral("%1 is not a regular file; a layer file must be one.").arg(shownPath(fileName));
        return false;
    }
    if (info.size() > MaxLayerFileBytes) {
        error = QStringLiteral("%1 is larger than %2 MB; no layer file is that large.")
                    .arg(shownPath(fileName))
                    .arg(MaxLayerFileBytes >> 20);
        return false;
    }
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("Could not open %1 for reading: %2").arg(shownPath(fileName), file.errorString());
        return false;
    }
    return ParseLayerSet(file.readAll(), fileName, layers, error, rights);
}

QByteArray LayerSetToJson(const QList<TWTMInfo> &layers, const QString &fileName, const TRights &rights)
{
    // The file name serves only to find the folder that picture paths are made relative to;
    // nothing is written here. It must be the name the set will be saved under, or relative paths
    // would point elsewhere when read.
    const QDir folder = QFileInfo(fileName).absoluteDir();
    QJsonArray array;
    for (const TWTMInfo &layer : layers)
        array.append(LayerToJson(layer, folder));
    QJsonObject root{{QStringLiteral("layers"), array}};
    if (!rights.isEmpty())
        root.insert(QStringLiteral("rights"), RightsToJson(rights));
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

bool WriteLayerSet(const QString &fileName, const QList<TWTMInfo> &layers, QString &error, const TRights &rights)
{
    QString why;
    if (!writeWholeFile(fileName, LayerSetToJson(layers, fileName, rights), &why)) {
        error = QStringLiteral("Could not write %1, check that you have the necessary rights there: %2")
                    .arg(shownPath(fileName), why);
        return false;
    }
    return true;
}

QStringList LayerSetFontWarnings(const QList<TWTMInfo> &layers, const QString &fileName)
{
    QStringList warnings;
    for (int i = 0; i < layers.size(); ++i) {
        const TWTMInfo &layer = layers.at(i);
        const QString wanted = layer.Preset.FontName;
        if (!IsTextKind(layer.Kind) || wanted.isEmpty())
            continue;
        // The face that will really be drawn is compared with the wanted one without regard to
        // case, so "arial" drawn as "Arial" gives no warning.
        const QString drawn = faceDrawnFor(wanted);
        if (drawn.compare(wanted, Qt::CaseInsensitive) != 0)
            warnings << QStringLiteral("%1: layer %2 (%3): the font \"%4\" is not installed; \"%5\" is used instead")
                            .arg(shownPath(fileName))
                            .arg(i + 1)
                            .arg(KindName(layer.Kind), wanted, drawn);
    }
    return warnings;
}

QStringList LayerSetFieldWarnings(const QList<TWTMInfo> &layers, const QString &fileName)
{
    QStringList warnings, reported;
    for (int i = 0; i < layers.size(); ++i) {
        const TWTMInfo &layer = layers.at(i);
        if (!IsTextKind(layer.Kind))
            continue;
        // A preset's own text replaces the layer's when the layer is drawn.
        const QString drawn = layer.Preset.Text.isEmpty() ? layer.Text : layer.Preset.Text;
        for (const QString &name : UnknownTextFields(drawn)) {
            // The list spans all layers, so the warning names the first layer that uses the field,
            // and later uses of it are passed over.
            if (reported.contains(name))
                continue;
            reported << name;
            warnings << QStringLiteral("%1: layer %2 (%3): unknown field \"{%4}\" is drawn as written")
                            .arg(shownPath(fileName))
                            .arg(i + 1)
                            .arg(KindName(layer.Kind), Shortened(name));
        }
    }
    return warnings;
}

bool AttachLayerSet(TWTMEngine &engine, QList<TWTMInfo> &layers, const QString &fileName, QString &error)
{
    for (int i = 0; i < layers.size(); ++i) {
        // A reference into the caller's list, so that whatever the engine sets on the layer stays
        // there and is not lost with a copy.
        TWTMInfo &layer = layers[i];
        engine.CreateLayerObjects(layer);
        engine.CreateTileObject(layer);
        // The objects are created before this test, so text layers and picture layers without a
        // file have them too. For the others the picture is set last, on a layer that already has
        // its objects.
        if (IsTextKind(layer.Kind) || layer.ImageFile.isEmpty())
            continue;
        const Imaging::ImageResult picture = Imaging::loadImage(layer.ImageFile);
        if (!picture.ok()) {
            error = QStringLiteral("%1: layer %2 (%3): %4")
                        .arg(shownPath(fileName))
                        .arg(i + 1)
                        .arg(KindName(layer.Kind), picture.error);
            // Stops at the first unreadable picture. The layers up to and including this one
            // already have their engine objects by then; those after it have none.
            return false;
        }
        engine.SetLayerPicture(layer, picture.image, layer.ImageFile);
    }
    return true;
}
