#pragma once

#include <QDateTime>
#include <QString>

// When a photo was taken: its EXIF DateTimeOriginal ("YYYY:MM:DD HH:MM:SS"
// as stored), else the last change of the file the user added (`nameFile`;
// a working copy is younger than the photo), else of `metadataFile`.
// Invalid when none of these is known.
QDateTime CaptureTime(const QString &exifDate, const QString &nameFile, const QString &metadataFile);

// The same, reading the EXIF date from `metadataFile` (the photo as it is
// now, which keeps the original's EXIF).
QDateTime ReadCaptureTime(const QString &nameFile, const QString &metadataFile);
