/*
 * Draws watermark layers onto a batch photo, either as a preview in the engine or for good in a
 * new JPEG working copy. Applying starts with the preview step, so both load the photo and refresh
 * the layers the same way. The engine holds the picture between the steps, while the batch item
 * holds the file paths. Failures come back as a status with a message.
 */
#include "pages/watermark/wtmapply.h"

#include <QDir>
#include <QFileInfo>

#include "batch/batch.h"
#include "pages/watermark/wtmengine.h"
#include "platform/imaging/jpegquality.h"

namespace {

// Only the last extension is replaced: "a.b.png" becomes "a.b.jpg" in the same folder.
QString WithJpegExtension(const QString &path)
{
    const QFileInfo info(path);
    return QDir(info.path()).filePath(info.completeBaseName() + QStringLiteral(".jpg"));
}

Imaging::Status Failure(const QString &message)
{
    return Imaging::Status{message};
}

} // namespace

// The engine keeps its present photo if the ID is unknown or the file can't be loaded. format may
// be null.
Imaging::Status PreviewBatchPhoto(TWTMEngine &engine, int id, const QList<TWTMInfo *> &layers, QByteArray *format)
{
    const TBatchItem *item = engine.Batch() ? engine.Batch()->GetItem(id) : nullptr;
    if (!item)
        return Failure(QStringLiteral("No photo with ID %1 in the batch.").arg(id));
    Imaging::ImageResult loaded = Imaging::loadImage(item->CurFile);
    if (!loaded.ok())
        return Failure(loaded.error);
    engine.SetPhoto(loaded.image, id);
    engine.RefreshAllLayers(layers);
    if (format)
        *format = loaded.format;
    return {};
}

Imaging::Status ApplyLayersToPhoto(TWTMEngine &engine, int id, const QList<TWTMInfo *> &layers)
{
    TBatch *batch = engine.Batch();
    TBatchItem *item = batch ? batch->GetItem(id) : nullptr;
    if (!item)
        return Failure(QStringLiteral("No photo with ID %1 in the batch.").arg(id));
    // A copy, because CurFile is reassigned below while the old path is still needed for metadata
    // and for undoing.
    const QString source = item->CurFile;
    QByteArray format;
    if (Imaging::Status status = PreviewBatchPhoto(engine, id, layers, &format); !status.ok())
        return status;
    const int quality = Imaging::qualityToKeep(source, format);
    // Has to follow the preview step, which puts this photo and its layers into the engine.
    engine.BurnLayers();

    // Kept so that a failed save can put the item back.
    const QString oldWorkFile = item->WorkFile;
    if (!batch->MakeWorkFile(id, false))
        return Failure(QStringLiteral("No working copy can be made for %1 in the batch folder \"%2\".")
                           .arg(QDir::toNativeSeparators(source), QDir::toNativeSeparators(batch->Path)));
    const QString target = WithJpegExtension(item->WorkFile);
    Imaging::SaveOptions options;
    options.quality = quality;
    options.metadataFrom = source;
    const Imaging::Status saved = Imaging::saveImage(engine.Photo(), target, options);
    // The item only moves to the new file once it exists, so a failed save
    // never leaves the photo pointing at nothing.
    if (!saved.ok()) {
        item->WorkFile = oldWorkFile;
        item->CurFile = source;
        return saved;
    }
    item->WorkFile = target;
    item->CurFile = target;
    return {};
}
