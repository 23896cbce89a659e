#include "batch/editsteps.h"


#include <algorithm>
#include <functional>

#include "batch/batch.h"
#include "platform/imaging/imagetransform.h"
#include "platform/imaging/jpegquality.h"
#include "platform/imaging/jpegrotate.h"
#include "platform/shell/shownpath.h"

namespace {

// Writes the edited photo to the working copy's path at the given quality.
using Writer = std::function<Imaging::Status(const QString &workFile, int quality)>;

Imaging::Status noSuchPhoto(int id)
{
    return {QStringLiteral("There is no photo with ID %1 in the batch.").arg(id)};
}

// Reads the header of the photo's current file, which `source` then names;
// the error tells of a missing photo or an unreadable file.
Imaging::ImageInfo probePhoto(const TBatch &batch, int id, QString &source)
{
    const TBatchItem *item = batch.GetItem(id);
    if (!item)
        return {{}, {}, noSuchPhoto(id).error};
    source = item->CurFile;
    return Imaging::probeImage(source);
}

// Gives the item its working copy and writes the result there, keeping the
// quality and metadata of `source` (the file the photo was loaded from).
// A working copy that could not be written is taken back, so that CurFile
// never names a file that does not exist.
Imaging::Status storeResult(TBatch &batch, int id, const QString &source, const QByteArray &sourceFormat,
                            const Writer &write)
{
    TBatchItem *item = batch.GetItem(id);
    const QString oldWorkFile = item->WorkFile;
    const QString oldCurFile = item->CurFile;
    const int quality = Imaging::qualityToKeep(source, sourceFormat);
    if (!batch.MakeWorkFile(id, false))
        return {QStringLiteral("No working copy could be prepared for \"%1\".")
                    .arg(shownPath(source))};
    const Imaging::Status saved = write(item->WorkFile, quality);
    if (!saved.ok()) {
        item->WorkFile = oldWorkFile;
        item->CurFile = oldCurFile;
    }
    return saved;
}

Imaging::Status storeImage(TBatch &batch, int id, const QString &source, const QByteArray &sourceFormat,
                           const QImage &image)
{
    return storeResult(batch, id, source, sourceFormat, [&](const QString &workFile, int quality) {
        return Imaging::saveImage(image, workFile, {quality, source});
    });
}

} // namespace

Imaging::Status RotatePhoto(TBatch &batch, int id, int degrees)
{
    QString source;
    const Imaging::ImageInfo info = probePhoto(batch, id, source);
    if (!info.ok())
        return {info.error};
    // A JPEG turns on its DCT blocks: the same pixels a decode, turn and
    // encode at the source's quality would give, minus the generation loss.
    // One shown turned by its EXIF orientation is turned from its upright
    // pixels, so that the user's turn is the one they see.
    if (info.format == "jpeg" && info.orientation == 1) {
        const Imaging::LosslessRotation turned = Imaging::rotateJpegLossless(source, degrees);
        if (!turned.ok())
            return {turned.error};
        if (turned.possible)
            return storeResult(batch, id, source, info.format, [&](const QString &workFile, int quality) {
                return Imaging::saveJpegData(turned.data, turned.size, workFile, source, quality);
            });
    }
    const Imaging::ImageResult loaded = Imaging::loadImage(source);
    if (!loaded.ok())
        return {loaded.error};
    const QImage turned = Imaging::rotated90(loaded.image, degrees);
    if (turned.isNull())
        return {QStringLiteral("Could not turn \"%1\" by %2 degrees.")
                    .arg(shownPath(source))
                    .arg(degrees)};
    return storeImage(batch, id, source, loaded.format, turned);
}

Imaging::Status ResizePhoto(TBatch &batch, int id, int width, int height)
{
    if (width < 1 && height < 1)
        return {};
    QString source;
    const Imaging::ImageInfo info = probePhoto(batch, id, source);
    if (!info.ok())
        return {info.error};
    const QSize target = Imaging::fitSize(info.size, width, height);
    // No photo larger than the program opens is made either.
    if (qint64(target.width()) * target.height() > Imaging::MaxPixels
        || std::max(target.width(), target.height()) > Imaging::MaxSide)
        return {QStringLiteral("\"%1\" is not resized: the result would be %2 x %3 pixels, and at most %4 megapixels "
                               "are made.")
                    .arg(shownPath(source))
                    .arg(target.width())
                    .arg(target.height())
                    .arg(Imaging::MaxPixels / 1'000'000)};
    const Imaging::ImageResult loaded = Imaging::loadImageForSize(source, target);
    if (!loaded.ok())
        return {loaded.error};
    const Imaging::ImageResult resized = Imaging::resampleLanczos3(loaded.image, target);
    if (!resized.ok())
        return {QStringLiteral("Could not resize \"%1\" (%2).").arg(shownPath(source), resized.error)};
    return storeImage(batch, id, source, loaded.format, resized.image);
}
