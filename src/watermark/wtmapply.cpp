#include "watermark/wtmapply.h"

#include <QDir>
#include <QFileInfo>

#include <functional>

#include "batch/batch.h"
#include "watermark/wtmengine.h"
#include "platform/imaging/imagetransform.h"
#include "platform/imaging/jpegquality.h"
#include "platform/shell/shownpath.h"

namespace {

// Editing blocks parses the whole scan (and re-codes it where the source's
// Huffman tables are tuned to it), so it takes longer than re-encoding in
// bands at any share; it pays in the photo kept as it was. Marks in part of
// the photo (a corner text, a logo) touch a few percent of its blocks; a
// pattern spread over it touches a fifth or more, where bands take about
// half the time.
constexpr double MaxTouchedShare = 0.15;

Imaging::Status Failure(const QString &message)
{
    return Imaging::Status{message};
}

// Gives the item its working copy's name with ".jpg" and has `write` put
// the watermarked photo there. The item only moves to the new file once it
// exists, so a failed write never leaves the photo pointing at nothing.
Imaging::Status SaveApplied(TBatch &batch, TBatchItem &item, const QByteArray &format,
                            const std::function<Imaging::Status(const QString &target)> &write)
{
    const QString source = item.CurFile;
    const QString oldWorkFile = item.WorkFile;
    if (!batch.MakeWorkFile(item.ID, false))
        return Failure(QStringLiteral("No working copy can be made for %1 in the batch folder \"%2\".")
                           .arg(shownPath(source), shownPath(batch.Path)));
    const QString target = AppliedFileName(item.WorkFile, format);
    if (const Imaging::Status written = write(target); !written.ok()) {
        item.WorkFile = oldWorkFile;
        item.CurFile = source;
        return written;
    }
    item.WorkFile = target;
    item.CurFile = target;
    item.Unsaved = true;
    return {};
}

// The photo `id` of the engine's batch, or null with `status` saying it is missing.
TBatchItem *FindPhoto(const TWTMEngine &engine, int id, Imaging::Status &status)
{
    TBatchItem *item = engine.Batch() ? engine.Batch()->GetItem(id) : nullptr;
    if (!item)
        status = Failure(QStringLiteral("No photo with ID %1 in the batch.").arg(id));
    return item;
}

Imaging::Status LoadUnderLayers(TWTMEngine &engine, const TBatchItem &item, const QList<TWTMInfo *> &layers,
                                QByteArray *format)
{
    Imaging::ImageResult loaded = Imaging::loadImage(item.CurFile);
    if (!loaded.ok())
        return Failure(loaded.error);
    // Apply writes a JPEG, which holds no alpha: the layers go over the
    // photo as it will look there, on white, and so does the preview.
    const QImage opaque = Imaging::flattenedOntoWhite(loaded.image);
    if (opaque.isNull())
        return Failure(QStringLiteral("Not enough memory to open \"%1\".").arg(shownPath(item.CurFile)));
    engine.SetPhoto(opaque, item.ID);
    if (const QString error = engine.RefreshAllLayers(layers); !error.isEmpty())
        return Failure(error);
    if (format)
        *format = loaded.format;
    return {};
}

} // namespace

QString AppliedFileName(const QString &workFile, const QByteArray &format)
{
    const QFileInfo info(workFile);
    return QDir(info.path()).filePath(info.completeBaseName() + u'.' + Imaging::suffixForFormat(format));
}

Imaging::Status PreviewBatchPhoto(TWTMEngine &engine, int id, const QList<TWTMInfo *> &layers, QByteArray *format)
{
    Imaging::Status status;
    const TBatchItem *item = FindPhoto(engine, id, status);
    return item ? LoadUnderLayers(engine, *item, layers, format) : status;
}

Imaging::Status ApplyLayersToPhoto(TWTMEngine &engine, int id, const QList<TWTMInfo *> &layers, int quality,
                                   const QByteArray &format)
{
    Imaging::Status status;
    TBatchItem *item = FindPhoto(engine, id, status);
    if (!item)
        return status;
    const QString source = item->CurFile;
    QByteArray sourceFormat;
    if (status = LoadUnderLayers(engine, *item, layers, &sourceFormat); !status.ok())
        return status;
    if (quality < 1)
        quality = format == "jpeg" ? Imaging::qualityToKeep(source, sourceFormat) : Imaging::defaultQuality(format);
    engine.BurnLayers();
    return SaveApplied(*engine.Batch(), *item, format, [&](const QString &target) {
        return Imaging::saveImage(engine.Photo(), target, {quality, source});
    });
}

Imaging::Status ApplyLayersToPhotoFile(TWTMEngine &engine, int id, const QList<TWTMInfo *> &layers, int quality,
                                       const Imaging::RowBandEdit &burned, const QByteArray &format)
{
    if (format != "jpeg")
        return ApplyLayersToPhoto(engine, id, layers, quality, format);
    Imaging::Status status;
    TBatchItem *item = FindPhoto(engine, id, status);
    if (!item)
        return status;
    const QString source = item->CurFile;
    const OverlayModel &objects = engine.Objects();
    // Laid out once for the photo, whichever way then takes it.
    QString layerError;
    QSize laidOutFor;
    const auto layOut = [&](QSize size) {
        if (size != laidOutFor) {
            engine.SetPhotoSize(size, id, source);
            layerError = engine.RefreshAllLayers(layers);
            laidOutFor = size;
        }
        return layerError.isEmpty();
    };
    // No edit stops the photo: one without all its layers is not written.
    const auto blockPlan = [&](QSize size) -> Imaging::JpegBlockEditPlan {
        if (!layOut(size))
            return {};
        return {engine.TouchedRects(), [&objects](QImage &rows, int top) { objects.burnRows(rows, top); },
                objects.drawsColour()};
    };
    const auto bandEdit = [&](QSize size) -> Imaging::RowBandEdit {
        if (!layOut(size))
            return {};
        return [&objects, &burned](QImage &rows, int top) {
            objects.burnRows(rows, top);
            if (burned)
                burned(rows, top);
        };
    };
    // False when the way tried leaves the photo to the next one.
    bool taken = true;
    const auto saveBy = [&](const std::function<Imaging::BandEditResult(const QString &target)> &edit) {
        taken = true;
        status = SaveApplied(*engine.Batch(), *item, format, [&](const QString &target) {
            const Imaging::BandEditResult done = edit(target);
            taken = done.taken;
            return layerError.isEmpty() ? done.status : Failure(layerError);
        });
        return taken;
    };
    // Saved at its own quality, a JPEG keeps its own tables, so the blocks
    // no layer touches need not lose a generation.
    const auto inBlocks = [&](const QString &target) {
        return Imaging::editJpegInBlocks(source, target, source, MaxTouchedShare, blockPlan);
    };
    if (quality < 1 && saveBy(inBlocks))
        return status;
    const int jpegQuality = quality < 1 ? Imaging::qualityToKeep(source, "jpeg") : quality;
    const auto inBands = [&](const QString &target) {
        return Imaging::editJpegInBands(source, target, {jpegQuality, source}, bandEdit);
    };
    return saveBy(inBands) ? status : ApplyLayersToPhoto(engine, id, layers, quality);
}
