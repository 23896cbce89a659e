/*
 * Makes the fields of a text preset reachable by their stored names, so that the code for the
 * preset file can loop over keys. One table pairs each key with a pointer to a member; the type of
 * that pointer selects the overload of TGetter or TSetter that converts to or from QVariant. Both
 * public key lists are slices of the same table. The built-in presets and the conversion between
 * stored colours and QColor are here as well.
 */
#include "watermark/txtpreset.h"

#include <array>
#include <limits>
#include <variant>

namespace {

constexpr quint32 White = 0xFFFFFF;
constexpr quint32 Black = 0x000000;

// Sets what the built-in presets share or vary in; the text, the font styles and the effects keep
// the defaults of TTxtPreset, so no built-in draws a shadow or an outline. Opacities run to 255:
// 101 is the 40% in the names.
TTxtPreset BuiltIn(const char *name, quint32 fontColor, int fontOpacity, bool widthAuto, bool stretch,
                   quint32 backColor, int backOpacity)
{
    TTxtPreset p;
    p.Name = QString::fromLatin1(name);
    p.FontName = QStringLiteral("Tahoma");
    p.FontSize = 48;
    p.FontColor = fontColor;
    p.FontOpacity = fontOpacity;
    p.BackWidthAuto = widthAuto;
    p.BackWidth = 48;
    p.BackWidthStretch = stretch;
    p.BackHeightAuto = true;
    p.BackHeight = 24;
    p.BackRoundness = 0;
    p.BackColor = backColor;
    p.BackOpacity = backOpacity;
    p.Align = waNS;
    p.OffsX = 10;
    p.OffsY = 10;
    return p;
}

bool ToInt(const QVariant &value, qint64 &out)
{
    // QVariant would convert both of these to a number by itself; refusing them makes a value of
    // the wrong type fail instead of being reinterpreted.
    if (value.typeId() == QMetaType::Bool || value.typeId() == QMetaType::QString)
        return false;
    if (value.typeId() == QMetaType::Double) {
        const double d = value.toDouble();
        // A double passes when it is whole: 3.0 is taken as 3, 2.5 is refused.
        if (d != double(qint64(d)))
            return false;
        out = qint64(d);
        return true;
    }
    bool ok = false;
    out = value.toLongLong(&ok);
    return ok;
}

bool ToBool(const QVariant &value, bool &out)
{
    if (value.typeId() == QMetaType::Bool) {
        out = value.toBool();
        return true;
    }
    // Numbers serve as flags too, with anything but 0 meaning true. Strings fail in ToInt, so the
    // text "1" has to be parsed before it gets here.
    qint64 n = 0;
    if (!ToInt(value, n))
        return false;
    out = n != 0;
    return true;
}

using TField = std::variant<QString TTxtPreset::*, qint32 TTxtPreset::*, quint32 TTxtPreset::*,
                            bool TTxtPreset::*, TWTMAlign TTxtPreset::*>;

// The field is a pointer to a member and not to data, so one table serves every preset.
struct TKeyField
{
    QLatin1String Key;
    TField Field;
};

// Splits the table below: the first 19 rows are the keys always written, the other 6 the optional
// effect keys. A new row among the first ones needs this count raised, or the last of them slips
// into the effect keys.
constexpr int StoredKeyCount = 19;

// Written in this order; the order is part of the stored format. The
// effect keys come last.
const std::array<TKeyField, 25> &KeyFields()
{
    // The array size has to match the rows: one too large would compile and leave an entry with an
    // empty key. Name has no row, as it is the section's name in the file.
    static const std::array<TKeyField, 25> fields = {{
        {QLatin1String("Text"), &TTxtPreset::Text},
        {QLatin1String("FontName"), &TTxtPreset::FontName},
        {QLatin1String("FontSize"), &TTxtPreset::FontSize},
        {QLatin1String("FontColor"), &TTxtPreset::FontColor},
        {QLatin1String("FontBold"), &TTxtPreset::FontBold},
        {QLatin1String("FontItalic"), &TTxtPreset::FontItalic},
        {QLatin1String("FontUnderline"), &TTxtPreset::FontUnderline},
        {QLatin1String("FontOpacity"), &TTxtPreset::FontOpacity},
        {QLatin1String("BackWidthAuto"), &TTxtPreset::BackWidthAuto},
        {QLatin1String("BackWidth"), &TTxtPreset::BackWidth},
        {QLatin1String("BackWidthStretch"), &TTxtPreset::BackWidthStretch},
        {QLatin1String("BackHeightAuto"), &TTxtPreset::BackHeightAuto},
        {QLatin1String("BackHeight"), &TTxtPreset::BackHeight},
        {QLatin1String("BackRoundness"), &TTxtPreset::BackRoundness},
        {QLatin1String("BackColor"), &TTxtPreset::BackColor},
        {QLatin1String("BackOpacity"), &TTxtPreset::BackOpacity},
        {QLatin1String("Align"), &TTxtPreset::Align},
        {QLatin1String("OffsX"), &TTxtPreset::OffsX},
        {QLatin1String("OffsY"), &TTxtPreset::OffsY},
        {QLatin1String("ShadowColor"), &TTxtPreset::ShadowColor},
        {QLatin1String("ShadowOpacity"), &TTxtPreset::ShadowOpacity},
        {QLatin1String("ShadowOffset"), &TTxtPreset::ShadowOffset},
        {QLatin1String("ShadowBlur"), &TTxtPreset::ShadowBlur},
        {QLatin1String("OutlineColor"), &TTxtPreset::OutlineColor},
        {QLatin1String("OutlineWidth"), &TTxtPreset::OutlineWidth},
    }};
    return fields;
}

// Matches the key with its exact case. The pointer leads into the static table and stays valid;
// null means an unknown key.
const TField *FindField(const QString &key)
{
    for (const TKeyField &entry : KeyFields())
        if (entry.Key == key)
            return &entry.Field;
    return nullptr;
}

// The type returned here matters to the preset file: ParsedValue looks at the type of a default to
// decide whether the stored text is kept as a string, read as a flag or read as a number.
struct TGetter
{
    const TTxtPreset &P;
    QVariant operator()(QString TTxtPreset::*f) const { return P.*f; }
    QVariant operator()(qint32 TTxtPreset::*f) const { return P.*f; }
    // Widened to 64 bits, so values above the range of a signed 32-bit integer stay positive.
    QVariant operator()(quint32 TTxtPreset::*f) const { return qint64(P.*f); }
    QVariant operator()(bool TTxtPreset::*f) const { return P.*f; }
    QVariant operator()(TWTMAlign TTxtPreset::*f) const { return int(P.*f); }
};

// Each overload writes to the preset after its checks have passed, so a refused value leaves the
// field as it was.
struct TSetter
{
    TTxtPreset &P;
    const QVariant &V;
    bool operator()(QString TTxtPreset::*f) const
    {
        if (V.typeId() != QMetaType::QString)
            return false;
        P.*f = V.toString();
        return true;
    }
    bool operator()(bool TTxtPreset::*f) const { return ToBool(V, P.*f); }
    bool operator()(qint32 TTxtPreset::*f) const { return SetNumber(P.*f); }
    bool operator()(quint32 TTxtPreset::*f) const { return SetNumber(P.*f); }
    bool operator()(TWTMAlign TTxtPreset::*f) const
    {
        // Takes whatever fits 32 bits, whether or not it is a real alignment. ReadTextPreset
        // therefore checks the result with IsValidAlign and restores the default if need be.
        qint32 n = 0;
        if (!SetNumber(n))
            return false;
        P.*f = TWTMAlign(n);
        return true;
    }
    template <typename T>
    bool SetNumber(T &target) const
    {
        qint64 n = 0;
        // The limits are compared as 64-bit numbers, before the value is narrowed. For a colour,
        // -1 and 4294967296 are both refused rather than wrapped around.
        if (!ToInt(V, n) || n < std::numeric_limits<T>::min() || n > std::numeric_limits<T>::max())
            return false;
        target = T(n);
        return true;
    }
};

} // namespace

const QStringList &TxtPresetKeys()
{
    static const QStringList keys = [] {
        QStringList list;
        // Copies the keys in table order, which makes the table the one place that sets the order
        // in the file.
        for (int i = 0; i < StoredKeyCount; ++i)
            list.append(KeyFields().at(size_t(i)).Key);
        return list;
    }();
    return keys;
}

const QStringList &TxtPresetEffectKeys()
{
    static const QStringList keys = [] {
        QStringList list;
        // Starts where TxtPresetKeys stops, so the two lists never overlap and together cover the
        // table.
        for (size_t i = StoredKeyCount; i < KeyFields().size(); ++i)
            list.append(KeyFields().at(i).Key);
        return list;
    }();
    return keys;
}

QVariant TxtPresetField(const TTxtPreset &preset, const QString &key)
{
    const TField *field = FindField(key);
    // The variant's active type picks the overload. An unknown key gives an invalid QVariant,
    // which callers can tell from an empty string or a 0.
    return field ? std::visit(TGetter{preset}, *field) : QVariant();
}

bool SetTxtPresetField(TTxtPreset &preset, const QString &key, const QVariant &value)
{
    const TField *field = FindField(key);
    // An unknown key and a refused value both give false; the caller can't tell them apart.
    return field && std::visit(TSetter{preset, value}, *field);
}

const QList<TTxtPreset> &BuiltInTextPresets()
{
    // LoadTextPresets matches sections of the user's file to these names, so a renamed preset
    // would no longer be replaced by its saved section, which would be appended as a new entry.
    static const QList<TTxtPreset> presets = {
        BuiltIn("Black text on white, 40% opacity", Black, 101, true, false, White, 101),
        BuiltIn("White text on black, 40% opacity", White, 101, false, false, Black, 101),
        BuiltIn("Black text", Black, 254, true, false, Black, 0),
        BuiltIn("White text", White, 254, false, false, White, 0),
        BuiltIn("Black text on white", Black, 254, true, false, White, 254),
        BuiltIn("White text on black", White, 254, false, false, Black, 254),
        BuiltIn("Black text on white line, 40% opacity", Black, 101, true, true, White, 101),
        BuiltIn("White text on black line, 40% opacity", White, 101, false, true, Black, 101),
    };
    return presets;
}

const TTxtPreset *FindBuiltInTextPreset(const QString &name)
{
    // Iterates by reference over the static list, so the returned pointer outlives this call and
    // must not be deleted.
    for (const TTxtPreset &preset : BuiltInTextPresets())
        if (preset.Name.compare(name, Qt::CaseInsensitive) == 0)
            return &preset;
    return nullptr;
}

QColor WinColorToQColor(quint32 value)
{
    // Red sits in the lowest byte, the reverse of QRgb: 0x0080FF is red 255, green 128, blue 0.
    // The top byte is ignored.
    return QColor(int(value & 0xFF), int((value >> 8) & 0xFF), int((value >> 16) & 0xFF));
}

quint32 QColorToWinColor(const QColor &color)
{
    // The inverse of WinColorToQColor. The colour's alpha is dropped, since opacities are separate
    // fields of the preset.
    return quint32(color.red()) | (quint32(color.green()) << 8) | (quint32(color.blue()) << 16);
}
