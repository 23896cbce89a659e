#include "batch/editsteps.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>

#include "batch/batch.h"
#include "batch/outputformat.h"
#include "platform/imaging/imagetransform.h"
#include "platform/imaging/jpegquality.h"
#include "platform/imaging/jpegrotate.h"
#include "platform/imaging/vipsformats.h"
#include "platform/shell/shownpath.h"
#include "platform/shell/wholefile.h"

namespace {

// Writes the edited photo to `target` at the given quality.
using Writer = std::function<Imaging::Status(const QString &target, int quality)>;

Imaging::Status noSuchPhoto(int id)
{
    return {QStringLiteral("There is no photo with ID %1 in the batch.").arg(id)};
}

// Writes the result at `quality`, or keeping the quality of `source`; the
// metadata of `source` is kept.
Imaging::Status storeResult(const QString &source, const QByteArray &sourceFormat, const QString &target,
                            int quality, const Writer &write)
{
    return write(target, OutputQuality({{}, quality}, source, sourceFormat, Imaging::formatForPath(target)));
}

Imaging::Status storeImage(const QString &source, const QByteArray &sourceFormat, const QString &target,
                           int quality, const QImage &image)
{
    return storeResult(source, sourceFormat, target, quality, [&](const QString &path, int quality) {
        return Imaging::saveImage(image, path, {quality, source});
    });
}

// The photo unchanged in `target`: the file itself where the formats match,
// else converted at `quality` (a HEIC working copy becomes a JPEG).
Imaging::Status storeCopy(const QString &source, const QByteArray &sourceFormat, const QString &target, int quality)
{
    if (const QByteArray format = Imaging::formatForPath(target); format != sourceFormat)
        return ConvertFile(source, target, OutputQuality({{}, quality}, source, sourceFormat, format));
    QString why;
    if (copyWholeFile(source, target, true, &why) == CopyResult::Copied)
        return {};
    return {QStringLiteral("\"%1\" could not be copied to \"%2\" (%3).").arg(shownPath(source), shownPath(target), why)};
}

QSize scaledBy(QSize photo, double factor)
{
    return {std::max(1, int(std::lround(photo.width() * factor))),
            std::max(1, int(std::lround(photo.height() * factor)))};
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
    } else {
        item->Unsaved = true;
    }
    return saved;
}

// libvips' slope for edges; its own default (3) is the strong end.
double SharpenStrength(TSharpening sharpening)
{
    switch (sharpening) {
    case shLow:
        return 1.0;
    case shStandard:
        return 2.0;
    case shHigh:
        return 3.0;
    case shOff:
        break;
    }
    return 0.0;
}

const char *const SharpeningNames[] = {"off", "low", "standard", "high"};

} // namespace

QString SharpeningName(TSharpening sharpening)
{
    return QString::fromLatin1(SharpeningNames[sharpening]);
}

bool ReadSharpening(const QString &name, TSharpening &sharpening)
{
    for (int level = shOff; level <= shHigh; ++level)
        if (name.trimmed().compare(QLatin1String(SharpeningNames[level]), Qt::CaseInsensitive) == 0) {
            sharpening = TSharpening(level);
            return true;
        }
    return false;
}

Imaging::Status RotateFile(const QString &source, const QString &target, int degrees, int quality)
{
    const Imaging::ImageInfo info = Imaging::probeImage(source);
    if (!info.ok())
        return {info.error};
    // A JPEG turns on its DCT blocks: the same pixels a decode, turn and
    // encode at the source's quality would give, minus the generation loss.
    // One shown turned by its EXIF orientation is turned from its upright
    // pixels, so that the user's turn is the one they see.
    if (info.format == "jpeg" && info.orientation == 1 && quality == KeepQuality) {
        const Imaging::LosslessRotation turned = Imaging::rotateJpegLossless(source, degrees);
        if (!turned.ok())
            return {turned.error};
        if (turned.possible)
            return storeResult(source, info.format, target, quality, [&](const QString &path, int quality) {
                return Imaging::saveJpegData(turned.data, turned.size, path, source, quality);
            });
    }
    Imaging::ImageResult loaded = Imaging::loadImage(source);
    if (!loaded.ok())
        return {loaded.error};
    // The photo is let go as soon as it is turned: two copies of it are
    // enough to hold at once.
    const QImage turned = Imaging::rotated90(std::exchange(loaded.image, {}), degrees);
    if (turned.isNull())
        return {QStringLiteral("Could not turn \"%1\" by %2 degrees.")
                    .arg(shownPath(source))
                    .arg(degrees)};
    return storeImage(source, loaded.format, target, quality, turned);
}

QSize TResizeRule::TargetFor(QSize photo) const
{
    if (photo.isEmpty())
        return {};
    if (LongEdge > 0)
        return scaledBy(photo, double(LongEdge) / std::max(photo.width(), photo.height()));
    if (!Fit.isEmpty())
        return scaledBy(photo, std::min(double(Fit.width()) / photo.width(), double(Fit.height()) / photo.height()));
    return Imaging::fitSize(photo, Width, Height);
}

bool TResizeRule::Enlarges(QSize photo) const
{
    const QSize target = TargetFor(photo);
    return target.width() > photo.width() || target.height() > photo.height();
}

Imaging::Status ResizeFileByRule(const QString &source, const QString &target, const TResizeRule &rule, int quality)
{
    if (rule.Empty())
        return {};
    const Imaging::ImageInfo info = Imaging::probeImage(source);
    if (!info.ok())
        return {info.error};
    const QSize size = rule.TargetFor(info.size);
    // No photo larger than the program opens is made either.
    if (qint64(size.width()) * size.height() > Imaging::MaxPixels
        || std::max(size.width(), size.height()) > Imaging::MaxSide)
        return {QStringLiteral("\"%1\" is not resized: the result would be %2 x %3 pixels, and at most %4 megapixels "
                               "are made.")
                    .arg(shownPath(source))
                    .arg(size.width())
                    .arg(size.height())
                    .arg(Imaging::MaxPixels / 1'000'000)};
    if (rule.NoEnlarge && (size == info.size || rule.Enlarges(info.size)))
        return storeCopy(source, info.format, target, quality);
    Imaging::ImageResult resized = Imaging::loadResized(source, size);
    if (!resized.ok())
        return {resized.error};
    if (rule.Sharpen != shOff && size.width() < info.size.width()) {
        QString why;
        resized.image = Imaging::sharpenedWithVips(resized.image, SharpenStrength(rule.Sharpen), &why);
        if (resized.image.isNull())
            return {QStringLiteral("Could not sharpen \"%1\" (%2).").arg(shownPath(source), why)};
    }
    return storeImage(source, resized.format, target, quality, resized.image);
}

Imaging::Status ResizeFile(const QString &source, const QString &target, int width, int height, int quality)
{
    TResizeRule rule;
    rule.Width = width;
    rule.Height = height;
    return ResizeFileByRule(source, target, rule, quality);
}

Imaging::Status RotatePhoto(TBatch &batch, int id, int degrees, int quality)
{
    return editWorkingCopy(batch, id, [degrees, quality](const QString &source, const QString &target) {
        return RotateFile(source, target, degrees, quality);
    });
}

Imaging::Status ResizePhoto(TBatch &batch, int id, int width, int height, int quality)
{
    TResizeRule rule;
    rule.Width = width;
    rule.Height = height;
    return ResizePhotoByRule(batch, id, rule, quality);
}

Imaging::Status ConvertPhoto(TBatch &batch, int id, int quality)
{
    return editWorkingCopy(batch, id, [quality](const QString &source, const QString &target) {
        const Imaging::ImageInfo info = Imaging::probeImage(source);
        return info.ok() ? storeCopy(source, info.format, target, quality) : Imaging::Status{info.error};
    });
}

Imaging::Status ResizePhotoByRule(TBatch &batch, int id, const TResizeRule &rule, int quality)
{
    if (rule.Empty())
        return {};
    return editWorkingCopy(batch, id, [&rule, quality](const QString &source, const QString &target) {
        return ResizeFileByRule(source, target, rule, quality);
    });
}
