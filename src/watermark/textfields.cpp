/*
 * Replaces the fields in braces of a watermark text with the values of one photo. ReadPhotoFields
 * gathers the values as finished strings, and AddRightsFields may then override two of them.
 * FillTextFields and UnknownTextFields run the same scan, which asks FieldValue about each name,
 * so the names reported as unknown are the ones that stay as written in the result.
 */
#include "watermark/textfields.h"

#include <QFileInfo>
#include <QLocale>

#include <cmath>
#include <functional>

#include "batch/capturetime.h"
#include "platform/imaging/imagemetadata.h"

namespace {

const QString DefaultDateFormat = QStringLiteral("yyyy-MM-dd");

// A number with at most `decimals` places and no trailing zeros: 50, 2.8.
QString Number(double value, int decimals)
{
    // The C locale keeps the decimal point a dot whatever the user's language, which the trimming
    // below relies on.
    QString text = QLocale::c().toString(value, 'f', decimals);
    // Zeros are trimmed after a decimal point alone, or a plain 50 would turn into 5. "50.0" loses
    // its zero first and then the dot.
    if (text.contains(u'.')) {
        while (text.endsWith(u'0'))
            text.chop(1);
        if (text.endsWith(u'.'))
            text.chop(1);
    }
    return text;
}

// "Canon" + "Canon EOS R5" is "Canon EOS R5"; "NIKON CORPORATION" + "NIKON
// D750" is "NIKON D750": makers often repeat their name in the model.
QString CameraName(const QString &make, const QString &model)
{
    const QString firstWord = make.section(u' ', 0, 0);
    // A make that starts with a space has an empty first word, and each model starts with an empty
    // string; without that check such a make would be dropped.
    if (make.isEmpty() || (!firstWord.isEmpty() && model.startsWith(firstWord, Qt::CaseInsensitive)))
        return model;
    return model.isEmpty() ? make : make + u' ' + model;
}

QString ExposureText(qint64 num, qint64 den)
{
    // Missing or senseless values give an empty text, and neither division below can meet a zero.
    if (num <= 0 || den <= 0)
        return {};
    // From one second up the time is a decimal number: 5/2 reads "2.5 s". Shorter times become a
    // fraction with numerator 1, rounded to a whole denominator: 10/1250 reads "1/125 s".
    if (num >= den)
        return Number(double(num) / double(den), 1) + QStringLiteral(" s");
    return QStringLiteral("1/%1 s").arg(std::llround(double(den) / double(num)));
}

// A field by name and its argument; false for an unknown name.
bool FieldValue(const QString &name, const QString &argument, bool hasArgument, const TPhotoFields &fields,
                QString &value)
{
    // A photo without a valid date still returns true with an empty value: the name is known,
    // there is just nothing to show.
    if (name == QLatin1String("date")) {
        value = fields.Date.isValid() ? fields.Date.toString(hasArgument ? argument : DefaultDateFormat) : QString();
        return true;
    }
    // The date alone takes an argument, so "{iso:3}" counts as unknown and stays in the text.
    if (hasArgument)
        return false;
    // The getters are functions so that just the matching value is produced. Names are compared
    // with case, so "{ISO}" is unknown. An unset Size is invalid and leaves width and height
    // empty.
    const std::pair<QLatin1String, std::function<QString()>> simple[] = {
        {QLatin1String("filename"), [&] { return fields.FileName; }},
        {QLatin1String("year"), [&] { return fields.Date.isValid() ? fields.Date.toString(QStringLiteral("yyyy")) : QString(); }},
        {QLatin1String("camera"), [&] { return fields.Camera; }},
        {QLatin1String("lens"), [&] { return fields.Lens; }},
        {QLatin1String("focal"), [&] { return fields.Focal; }},
        {QLatin1String("aperture"), [&] { return fields.Aperture; }},
        {QLatin1String("exposure"), [&] { return fields.Exposure; }},
        {QLatin1String("iso"), [&] { return fields.Iso; }},
        {QLatin1String("artist"), [&] { return fields.Artist; }},
        {QLatin1String("copyright"), [&] { return fields.Copyright; }},
        {QLatin1String("creator"), [&] { return fields.Creator; }},
        {QLatin1String("width"), [&] { return fields.Size.isValid() ? QString::number(fields.Size.width()) : QString(); }},
        {QLatin1String("height"), [&] { return fields.Size.isValid() ? QString::number(fields.Size.height()) : QString(); }},
    };
    for (const auto &[known, get] : simple)
        if (name == known) {
            value = get();
            return true;
        }
    return false;
}

// Walks the text once, appending to `out` the text with its fields filled in
// and to `unknown` the names it does not know.
void ScanText(const QString &text, QString *out, QStringList *unknown, const TPhotoFields &fields)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // Pairs are taken from the left before a field is looked for: "{{iso}}" gives "{iso}" as
        // plain text, while "{{{iso}" gives a brace followed by the value.
        const bool doubled = i + 1 < text.size() && text.at(i + 1) == c;
        if ((c == u'{' || c == u'}') && doubled) {
            if (out)
                out->append(c);
            ++i;
            continue;
        }
        const qsizetype close = c == u'{' ? text.indexOf(u'}', i + 1) : -1;
        const qsizetype nextOpen = c == u'{' ? text.indexOf(u'{', i + 1) : -1;
        // Ordinary characters land here too, as their `close` is -1. An opening brace is plain
        // text when it is never closed or another one opens first, so "{a {iso}" keeps "{a " and
        // still fills the field.
        if (close < 0 || (nextOpen >= 0 && nextOpen < close)) {
            if (out)
                out->append(c);
            continue;
        }
        const QString inside = text.mid(i + 1, close - i - 1);
        // The first colon splits name and argument; later ones belong to the argument, as in
        // "{date:hh:mm}".
        const qsizetype colon = inside.indexOf(u':');
        const QString name = colon < 0 ? inside : inside.left(colon);
        QString value;
        if (FieldValue(name, colon < 0 ? QString() : inside.mid(colon + 1), colon >= 0, fields, value)) {
            if (out)
                out->append(value);
        } else {
            if (out)
                out->append(text.mid(i, close - i + 1));
            // Records the argument along with the name, "iso:3" for instance, and keeps repeated
            // fields to one entry.
            if (unknown && !unknown->contains(inside))
                unknown->append(inside);
        }
        // Moves to the closing brace, and the loop steps past it. Inserted values aren't scanned
        // again, so a file name that contains "{date}" appears literally.
        i = close;
    }
}

} // namespace

TPhotoFields ReadPhotoFields(const QString &nameFile, const QString &metadataFile)
{
    TPhotoFields fields;
    // Cuts the last extension alone: "a.b.jpg" gives "a.b".
    fields.FileName = QFileInfo(nameFile).completeBaseName();
    const Imaging::PhotoMetadata exif = Imaging::readPhotoMetadata(metadataFile);
    fields.Date = CaptureTime(exif.dateTaken, nameFile, metadataFile);
    fields.Camera = CameraName(exif.make, exif.model);
    fields.Lens = exif.lens;
    // Values that aren't positive count as absent, and the field stays empty instead of showing "0
    // mm".
    if (exif.focalLength > 0)
        fields.Focal = Number(exif.focalLength, 1) + QStringLiteral(" mm");
    if (exif.fNumber > 0)
        fields.Aperture = QStringLiteral("f/") + Number(exif.fNumber, 1);
    fields.Exposure = ExposureText(exif.exposureNum, exif.exposureDen);
    if (exif.iso > 0)
        fields.Iso = QStringLiteral("ISO %1").arg(exif.iso);
    fields.Artist = exif.artist;
    fields.Copyright = exif.copyright;
    // The artist is the starting value; AddRightsFields replaces it when the rights name a
    // creator.
    fields.Creator = exif.artist;
    return fields;
}

bool HasTextFields(const QString &text)
{
    // A closing brace alone counts as well, because "}}" has to be reduced to "}".
    return text.contains(u'{') || text.contains(u'}');
}

QString FillTextFields(const QString &text, const TPhotoFields &fields)
{
    if (!HasTextFields(text))
        return text;
    QString out;
    out.reserve(text.size());
    ScanText(text, &out, nullptr, fields);
    return out;
}

QStringList UnknownTextFields(const QString &text)
{
    QStringList unknown;
    // Empty fields will do here: whether a name is known depends on the name and its argument, not
    // on the photo's values.
    if (HasTextFields(text))
        ScanText(text, nullptr, &unknown, TPhotoFields());
    return unknown;
}

const QList<TTextFieldEntry> &TextFieldMenu()
{
    // Each inserted text has to be one that FieldValue knows, or it would stay in the mark as
    // written. The list is built once, so the returned reference stays valid.
    static const QList<TTextFieldEntry> entries = {
        {QStringLiteral("{filename}"), QStringLiteral("File name")},
        {QStringLiteral("{date}"), QStringLiteral("Date taken (2024-05-31)")},
        {QStringLiteral("{date:d MMMM yyyy}"), QStringLiteral("Date taken (31 May 2024)")},
        {QStringLiteral("{year}"), QStringLiteral("Year taken")},
        {QStringLiteral("{camera}"), QStringLiteral("Camera")},
        {QStringLiteral("{lens}"), QStringLiteral("Lens")},
        {QStringLiteral("{focal}"), QStringLiteral("Focal length")},
        {QStringLiteral("{aperture}"), QStringLiteral("Aperture")},
        {QStringLiteral("{exposure}"), QStringLiteral("Exposure time")},
        {QStringLiteral("{iso}"), QStringLiteral("ISO speed")},
        {QStringLiteral("{artist}"), QStringLiteral("Artist")},
        {QStringLiteral("{creator}"), QStringLiteral("Creator (Rights and privacy, else the artist)")},
        {QStringLiteral("{copyright}"), QStringLiteral("Copyright")},
        {QStringLiteral("{width}"), QStringLiteral("Photo width")},
        {QStringLiteral("{height}"), QStringLiteral("Photo height")},
    };
    return entries;
}

void AddRightsFields(TPhotoFields &fields, const QString &creator, const QString &copyright)
{
    // Has to run after ReadPhotoFields, which returns a fresh record. Empty rights leave the
    // photo's own values in place.
    if (!creator.isEmpty())
        fields.Creator = creator;
    if (!copyright.isEmpty())
        fields.Copyright = copyright;
}
