#include "batch/editsteps.h"

#include <algorithm>
#include <functional>

#include "batch/batch.h"
#include "platform/imaging/imagetransform.h"
#include "platform/imaging/jpegquality.h"
#include "platform/imaging/jpegrotate.h"
#include "platform/shell/shownpath.h"

namespace {

// Writes the edited photo to `target` at the given quality.
using Writer = std::function<Imaging::Status(const QString &target, int quality)>;

Imaging::Status noSuchPhoto(int id)
{
    return {QStringLiteral("There is no photo with ID %1 in the batch.").arg(id)};
}

// Writes the result, keeping the quality and metadata of `source`.
Imaging::Status storeResult(const QString &source, const QByteArray &sourceFormat, const QString &target,
                            const Writer &write)
{
    return write(target, Imaging::qualityToKeep(source, sourceFormat));
}

Imaging::Status storeImage(const QString &source, const QByteArray &sourceFormat, const QString &target,
                           const QImage &image)
{
    return storeResult(source, sourceFormat, target, [&](const QString &path, int quality) {
        return Imaging::saveImage(image, path, {quality, source});
    });
}

// Gives the item its working copy and runs `edit` from its current file to
// it. A working copy that could not be written is taken back, so that
// CurFile never names a file that does not exist.
Imaging::Status editWorkingCopy(TBatch &batch, int id,
                                const std::function<Imaging::Status(const QString &, const QString &)> &edit)
{
    TBatchItem *item = batch.GetItem(id);
    if (!item)
        return noSuchPhoto(id);
    const QString source = item->CurFile;
    const QString oldWorkFile = item->WorkFile;
    if (!batch.MakeWorkFile(id, false))
        return {QStringLiteral("No working copy could be prepared for \"%1\".").arg(shownPath(source))};
    const Imaging::Status saved = edit(source, item->WorkFile);
    if (!saved.ok()) {
        item->WorkFile = oldWorkFile;
        item->CurFile = source;
    }
    return saved;
}

} // namespace

Imaging::Status RotateFile(const QString &source, const QString &target, int degrees)
{
    const Imaging::ImageInfo info = Imaging::probeImage(source);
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
            return storeResult(source, info.format, target, [&](const QString &path, int quality) {
                return Imaging::saveJpegData(turned.data, turned.size, path, source, quality);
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
    return storeImage(source, loaded.format, target, turned);
}

Imaging::Status ResizeFile(const QString &source, const QString &target, int width, int height)
{
    if (width < 1 && height < 1)
        return {};
    const Imaging::ImageInfo info = Imaging::probeImage(source);
    if (!info.ok())
        return {info.error};
    const QSize size = Imaging::fitSize(info.size, width, height);
    // No photo larger than the program opens is made either.
    if (qint64(size.width()) * size.height() > Imaging::MaxPixels
        || std::max(size.width(), size.height()) > Imaging::MaxSide)
        return {QStringLiteral("\"%1\" is not resized: the result would be %2 x %3 pixels, and at most %4 megapixels "
                               "are made.")
                    .arg(shownPath(source))
                    .arg(size.width())
                    .arg(size.height())
                    .arg(Imaging::MaxPixels / 1'000'000)};
    const Imaging::ImageResult loaded = Imaging::loadImageForSize(source, size);
    if (!loaded.ok())
        return {loaded.error};
    const Imaging::ImageResult resized = Imaging::resampleLanczos3(loaded.image, size);
    if (!resized.ok())
        return {QStringLiteral("Could not resize \"%1\" (%2).").arg(shownPath(source), resized.error)};
    return storeImage(source, loaded.format, target, resized.image);
}

Imaging::Status RotatePhoto(TBatch &batch, int id, int degrees)
{
    return editWorkingCopy(batch, id, [degrees](const QString &source, const QString &target) {
        return RotateFile(source, target, degrees);
    });
}

Imaging::Status ResizePhoto(TBatch &batch, int id, int width, int height)
{
    if (width < 1 && height < 1)
        return {};
    return editWorkingCopy(batch, id, [width, height](const QString &source, const QString &target) {
        return ResizeFile(source, target, width, height);
    });
}
