#pragma once

#include <QDateTime>
#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>

// What the fields of a text layer ("{date}", "{camera}" ...) are filled with
// for one photo; empty where the photo has no such value.
struct TPhotoFields
{
    QString FileName; // without folder and extension
    QDateTime Date;   // taken, else the file's last change
    QString Camera;
    QString Lens;
    QString Focal;
    QString Aperture;
    QString Exposure;
    QString Iso;
    QString Artist;
    QString Copyright;
    QString Creator; // the rights' creator, else the photo's artist
    QSize Size;
};

// One entry of the "insert field" menu: what is inserted and what it shows.
struct TTextFieldEntry
{
    QString Field;
    QString Description;
};

// Reads the fields of a photo: the name from `nameFile` (the file the user
// added), the metadata from `metadataFile` (the photo as it is now, which
// keeps the original's EXIF). The size is the caller's.
TPhotoFields ReadPhotoFields(const QString &nameFile, const QString &metadataFile);

// Fills {creator} and {copyright} from the rights written into results,
// where they say something, so that the visible mark and the file agree.
void AddRightsFields(TPhotoFields &fields, const QString &creator, const QString &copyright);

// True when the text may hold fields, so that a plain text costs nothing.
bool HasTextFields(const QString &text);
// The text with its fields filled in: "{name}" or "{date:FORMAT}" (a Qt
// date format), "{{" and "}}" for braces. An unknown name stays as written.
QString FillTextFields(const QString &text, const TPhotoFields &fields);
// The unknown names in the text, each once, in order.
QStringList UnknownTextFields(const QString &text);

const QList<TTextFieldEntry> &TextFieldMenu();
