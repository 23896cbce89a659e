#include "watermark/wtmapply.h"

#include <QDir>
#include <QFileInfo>

#include <functional>

#include "batch/batch.h"
#include "watermark/wtmengine.h"
#include "platform/imaging/jpegquality.h"

namespace {

QString WithJpegExtension(const QString &path)
{
    const QFileInfo info(path);
    return QDir(info.path()).filePath(info.completeBaseName() + QStringLiteral(".jpg"));
}

Imaging::Status Failure(const QString &message)
{
    return Imaging::Status{message};
}

// Gives the item its working copy's name with ".jpg" and has `write` put
// the watermarked photo there. The item only moves to the new file once it
// exists, so a failed write never leaves the photo pointing at nothing.
Imaging::Status SaveApplied(TBatch &batch, TBatchItem &item,
                            const std::function<Imaging::Status(const QString &target)> &write)
{
    const QString source = item.CurFile;
    const QString oldWorkFile = item.WorkFile;
    if (!batch.MakeWorkFile(item.ID, false))
        return Failure(QStringLiteral("No working copy can be made for %1 in the batch folder \"%2\".")
                           .arg(QDir::toNativeSeparators(source), QDir::toNativeSeparators(batch.Path)));
    const QString target = WithJpegExtension(item.WorkFile);
    if (const Imaging::Status written = write(target); !written.ok()) {
        item.WorkFile = oldWorkFile;
        item.CurFile = source;
        return written;
    }
    item.WorkFile = target;
    item.CurFile = target;
    return {};
}

} // namespace

Imaging::Status PreviewBatchPhoto(TWTMEngine &engine, int id, const QList<TWTMInfo *> &layers, QByteArray *format)
{
    const TBatchItem *item = engine.Batch() ? engine.Batch()->GetItem(id) : nullptr;
    if (!item)
        return Failure(QStringLiteral("No photo with ID %1 in the batch.").arg(id));
    Imaging::ImageResult loaded = Imaging::loadImage(item->CurFile);
    if (!loaded.ok())
        return Failure(loaded.error);
    engine.SetPhoto(loaded.image, id);
    if (const QString error = engine.RefreshAllLayers(layers); !error.isEmpty())
        return Failure(error);
    if (format)
        *format = loaded.format;
    return {};
}

Imaging::Status ApplyLayersToPhoto(TWTMEngine &engine, int id, const QList<TWTMInfo *> &layers)
{
    TBatchItem *item = engine.Batch() ? engine.Batch()->GetItem(id) : nullptr;
    if (!item)
        return Failure(QStringLiteral("No photo with ID %1 in the batch.").arg(id));
    const QString source = item->CurFile;
    QByteArray format;
    if (Imaging::Status status = PreviewBatchPhoto(engine, id, layers, &format); !status.ok())
        return status;
    const int quality = Imaging::qualityToKeep(source, format);
    engine.BurnLayers();
    return SaveApplied(*engine.Batch(), *item, [&](const QString &target) {
        return Imaging::saveImage(engine.Photo(), target, {quality, source});
    });
}

Imaging::Status ApplyLayersToPhotoFile(TWTMEngine &engine, int id, const QList<TWTMInfo *> &layers)
{
    TBatchItem *item = engine.Batch() ? engine.Batch()->GetItem(id) : nullptr;
    if (!item)
        return Failure(QStringLiteral("No photo with ID %1 in the batch.").arg(id));
    const QString source = item->CurFile;
    QSize size;
    if (!Imaging::canEditJpegInBands(source, &size))
        return ApplyLayersToPhoto(engine, id, layers);
    engine.SetPhotoSize(size, id);
    if (const QString error = engine.RefreshAllLayers(layers); !error.isEmpty())
        return Failure(error);
    const int quality = Imaging::qualityToKeep(source, "jpeg");
    const TOverlayModel &objects = engine.Objects();
    return SaveApplied(*engine.Batch(), *item, [&](const QString &target) {
        return Imaging::editJpegInBands(source, target, {quality, source},
                                        [&objects](QImage &rows, int top) { objects.BurnRows(rows, top); });
    });
}
