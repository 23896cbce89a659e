#pragma once

#include <QByteArray>
#include <QSize>
#include <QString>

namespace Imaging {

// Returns the encoded file `encoded` (of `format`) carrying the EXIF, IPTC
// and XMP of the file `source`, with the orientation set to 1, the EXIF
// pixel dimensions set to `size` and the EXIF thumbnail dropped (it would
// show the old pixels). Formats without writable metadata, sources without
// metadata and any library failure give `encoded` unchanged.
QByteArray withSourceMetadata(const QByteArray &encoded, const QByteArray &format,
                              const QString &source, QSize size);

// EXIF (with its "Exif\0\0" header) and XMP packet for a file written
// through libvips, which embeds them itself.
struct CarriedMetadata
{
    QByteArray exif;
    QByteArray xmp;
};

// The EXIF and XMP of the file `source`, described as withSourceMetadata
// describes them for `size`; empty parts where the source has none or
// exiv2 cannot read it. IPTC is left out: WebP and AVIF have no place for it.
CarriedMetadata metadataForNewPixels(const QString &source, QSize size);

// What a photo's EXIF says about how it was taken; empty strings and zeros
// where the file says nothing (or exiv2 cannot read it).
struct PhotoMetadata
{
    QString dateTaken; // DateTimeOriginal as stored: "YYYY:MM:DD HH:MM:SS"
    QString make;
    QString model;
    QString lens;
    QString artist;
    QString copyright;
    double focalLength = 0;  // millimetres
    double fNumber = 0;
    qint64 exposureNum = 0;  // exposure time in seconds, as the stored fraction
    qint64 exposureDen = 0;
    int iso = 0;
};

PhotoMetadata readPhotoMetadata(const QString &path);

// The EXIF orientation (1 to 8) of the encoded file `data`; 1 when it has
// none, an unknown value or metadata exiv2 cannot read.
int exifOrientation(const uchar *data, qint64 size);

} // namespace Imaging
