/*
 * Dates a photo by its EXIF text when that parses, else by a file's modification time.
 */
#include "batch/capturetime.h"

#include <QFileInfo>

#include "platform/imaging/imagemetadata.h"

QDateTime CaptureTime(const QString &exifDate, const QString &nameFile, const QString &metadataFile)
{
    // A missing, misformatted or impossible date, such as month 13, parses as invalid and leads to
    // the file times.
    const QDateTime taken = QDateTime::fromString(exifDate, QStringLiteral("yyyy:MM:dd HH:mm:ss"));
    if (taken.isValid())
        return taken;
    const QFileInfo file(QFileInfo::exists(nameFile) ? nameFile : metadataFile);
    return file.exists() ? file.lastModified() : QDateTime();
}

QDateTime ReadCaptureTime(const QString &nameFile, const QString &metadataFile)
{
    return CaptureTime(Imaging::readPhotoMetadata(metadataFile).dateTaken, nameFile, metadataFile);
}
