#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace Imaging {

struct CarriedMetadata;

// Who made a photo and on what terms it may be used, written into the
// standard places of EXIF, IPTC and XMP. Empty fields write nothing.
struct RightsFields
{
    QString creator;
    QString copyright;
    QString credit;
    QString webStatement; // the rights web address
    QString usageTerms;
    QString contactEmail;

    bool isEmpty() const;
    bool operator==(const RightsFields &) const = default;
};

// What is taken out of a file before it is published.
struct PrivacyOptions
{
    bool removeLocation = false; // every GPS tag in EXIF and XMP, the IPTC location fields
    bool removeSerials = false;  // camera and lens serial numbers, the owner's name
    bool removeAll = false;      // everything but the rights, the orientation and the colour profile

    bool isEmpty() const { return !removeLocation && !removeSerials && !removeAll; }
    bool operator==(const PrivacyOptions &) const = default;
};

struct RightsRequest
{
    RightsFields fields;
    PrivacyOptions privacy;
    bool replaceExisting = false; // else a field the file already has is kept

    bool isEmpty() const { return fields.isEmpty() && privacy.isEmpty(); }
    bool operator==(const RightsRequest &) const = default;
};

struct RightsResult
{
    QByteArray data;
    QStringList warnings; // what was cut or not written, naming the file
    // Set when private metadata was to be removed and could not be: the
    // file must not be published.
    QString error;
};

// The encoded file `data` with the request applied; `shownName` names it in
// messages. Where exiv2 cannot write the format (AVIF, GIF) or the file,
// `data` comes back unchanged with a warning saying what was not written,
// or with an error when something was to be removed. Data with nothing to
// change comes back as it is. The ICC profile and the orientation are kept.
RightsResult withRights(const QByteArray &data, const RightsRequest &request, const QString &shownName);

// Metadata about to be embedded by an encoder (see metadataForNewPixels)
// with the request applied, for formats that exiv2 cannot rewrite afterwards.
// Metadata that cannot be read is dropped when anything was to be removed.
CarriedMetadata withRights(const CarriedMetadata &carried, const RightsRequest &request,
                           const QString &shownName, QStringList &warnings);

} // namespace Imaging
