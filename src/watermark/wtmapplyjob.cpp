#include "watermark/wtmapplyjob.h"

#include <QFileInfo>

#include "watermark/wtmapply.h"
#include "watermark/wtmengine.h"

Imaging::Status RunApplyPhotoJob(const TApplyLayers &layers, const TApplyPhotoJob &job)
{
    // A batch of one photo whose working copy name is already the target, so
    // the shared Apply step writes exactly there.
    TBatch batch;
    batch.Path = QFileInfo(job.Target).absolutePath() + u'/';
    TBatchItem *item = batch.AddFile(job.Source);
    item->WorkFile = job.Target;
    if (!job.OrigFile.isEmpty())
        item->OrigFile = job.OrigFile;

    TWTMEngine engine(&batch);
    QList<TWTMInfo> copies = layers.Layers;
    QList<TWTMInfo *> order;
    for (int i = 0; i < copies.size(); ++i) {
        TWTMInfo &layer = copies[i];
        layer.ObjectHandle = -1;
        layer.TileObjectHandle = -1;
        engine.CreateLayerObjects(layer);
        engine.CreateTileObject(layer);
        const QImage picture = layers.Pictures.value(i);
        if (!IsTextKind(layer.Kind) && !picture.isNull())
            engine.SetLayerPicture(layer, picture, layer.ImageFile);
        order.append(&layer);
    }
    for (const TFloatWTMPos &placed : job.Placements) {
        if (placed.ObjId < 0 || placed.ObjId >= copies.size())
            continue;
        if (!item->FloatWTM)
            item->FloatWTM = std::make_unique<TFloatWTMList>();
        TFloatWTMPos *entry = item->FloatWTM->Add(copies.at(placed.ObjId).ObjectHandle, placed.X, placed.Y);
        entry->Active = placed.Active;
    }
    return ApplyLayersToPhotoFile(engine, item->ID, order);
}
