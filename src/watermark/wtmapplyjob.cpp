/*
 * Burns a layer set into one photo through a batch and an engine that live only for that call, and
 * separately hashes a layer set into a key. RunApplyPhotoJob first creates the layers' overlay
 * objects, then ties the hand-placed positions to their handles, and only then runs the Apply
 * step. TBandThumbnail collects samples from the bands the Apply step hands over; if none came,
 * the thumbnail is made from the engine's photo or the written file.
 */
#include "watermark/wtmapplyjob.h"

#include <QCryptographicHash>
#include <QFileInfo>

#include <algorithm>
#include <vector>

#include "watermark/layerset.h"
#include "watermark/wtmapply.h"
#include "watermark/wtmengine.h"

namespace {

// A thumbnail averaged from a sparse grid of the photo's pixels as its rows
// go by, band after band: each thumbnail pixel takes about 8 x 8 samples of
// the pixels it covers, which is smooth enough at thumbnail size and costs
// next to nothing beside the encoding.
class TBandThumbnail
{
public:
    // A 6000 x 4000 photo in a 100 x 100 box gives a 100 x 66 thumbnail; both ratios are 60, and
    // 60 / 8 gives a step of 7.
    TBandThumbnail(QSize photo, QSize box)
        : FPhoto(photo),
          FThumb(photo.boundedTo(box) == photo ? photo : photo.scaled(box, Qt::KeepAspectRatio).expandedTo({1, 1})),
          FStep(std::max(1, std::min(photo.width() / FThumb.width(), photo.height() / FThumb.height()) / 8)),
          FSums(size_t(FThumb.width()) * size_t(FThumb.height()) * 4, 0)
    {
    }

    // The rows must be 32-bit pixels and no wider than the photo, since columns are not checked;
    // `top` is the photo row of the first one.
    void Add(const QImage &rows, int top)
    {
        for (int y = 0; y < rows.height(); ++y) {
            const int photoY = top + y;
            // Testing the photo's row, not the band's, keeps the sampling grid even whatever the
            // band heights; rows past the photo's end would index beyond the sums.
            if (photoY % FStep != 0 || photoY >= FPhoto.height())
                continue;
            const auto *line = reinterpret_cast<const QRgb *>(rows.constScanLine(y));
            quint64 *sums = &FSums[size_t(photoY * FThumb.height() / FPhoto.height()) * size_t(FThumb.width()) * 4];
            for (int x = 0; x < rows.width(); x += FStep) {
                quint64 *pixel = sums + size_t(x * FThumb.width() / FPhoto.width()) * 4;
                pixel[0] += quint64(qRed(line[x]));
                pixel[1] += quint64(qGreen(line[x]));
                pixel[2] += quint64(qBlue(line[x]));
                ++pixel[3];
            }
        }
        FAdded = true;
    }

    bool Added() const { return FAdded; }

    QImage Image() const
    {
        QImage thumb(FThumb, QImage::Format_RGB32);
        for (int y = 0; y < FThumb.height(); ++y) {
            auto *line = reinterpret_cast<QRgb *>(thumb.scanLine(y));
            for (int x = 0; x < FThumb.width(); ++x) {
                const quint64 *pixel = &FSums[(size_t(y) * size_t(FThumb.width()) + size_t(x)) * 4];
                // The divisor is at least 1, so a thumbnail pixel that got no samples comes out
                // black instead of dividing by zero.
                const quint64 n = std::max<quint64>(1, pixel[3]);
                line[x] = qRgb(int(pixel[0] / n), int(pixel[1] / n), int(pixel[2] / n));
            }
        }
        return thumb;
    }

private:
    QSize FPhoto;
    QSize FThumb;
    int FStep;
    // Four numbers per thumbnail pixel, row by row: the sums of red, green and blue, then the
    // sample count.
    std::vector<quint64> FSums;
    bool FAdded = false;
};

} // namespace

TApplyPhotoResult RunApplyPhotoJob(const TApplyLayers &layers, const TApplyPhotoJob &job)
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
    // The engine writes handles, text and geometry into the layers, so it gets copies. `order`
    // points into this list, which must not grow or shrink afterwards.
    QList<TWTMInfo> copies = layers.Layers;
    QList<TWTMInfo *> order;
    for (int i = 0; i < copies.size(); ++i) {
        TWTMInfo &layer = copies[i];
        layer.ObjectHandle = -1;
        // CreateTileObject adds an object only when this is -1, so a handle copied from another
        // engine would be kept.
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
        // HandPlacedPosition looks positions up by object handle, so the layer index is exchanged
        // for the handle this engine gave.
        TFloatWTMPos *entry = item->FloatWTM->Add(copies.at(placed.ObjId).ObjectHandle, placed.X, placed.Y);
        entry->Active = placed.Active;
    }
    TApplyPhotoResult result;
    const Imaging::ImageInfo info = Imaging::probeImage(job.Source);
    // Without a size no thumbnail can be set up; the Apply step still runs and supplies the
    // status, while Thumbnail and FullSize stay empty.
    if (!info.ok() || info.size.isEmpty()) {
        result.Status = ApplyLayersToPhotoFile(engine, item->ID, order);
        return result;
    }
    TBandThumbnail thumbnail(info.size, job.ThumbnailBox);
    result.Status = ApplyLayersToPhotoFile(engine, item->ID, order, -1,
                                           [&thumbnail](QImage &rows, int top) { thumbnail.Add(rows, top); });
    if (!result.Status.ok())
        return result;
    result.FullSize = info.size;
    if (thumbnail.Added()) {
        result.Thumbnail = thumbnail.Image();
    } else if (!engine.Photo().isNull()) { // the photo went the whole way and is still in the engine
        // Add reads pixels as QRgb, hence the conversion; the whole photo counts as one band
        // starting at row 0.
        thumbnail.Add(engine.Photo().convertToFormat(QImage::Format_RGB32), 0);
        result.Thumbnail = thumbnail.Image();
    } else { // only the touched blocks were decoded: the written file is read back, cheaply
        // CurFile is the name actually written, whose extension may differ from Target's.
        result.Thumbnail = Imaging::loadThumbnail(item->CurFile, job.ThumbnailBox).image;
    }
    return result;
}

QByteArray AppliedLayersKey(const TApplyLayers &layers)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (qsizetype i = 0; i < layers.Layers.size(); ++i) {
        TWTMInfo layer = layers.Layers.at(i);
        if (!layer.Visible)
            continue;
        // The path is dropped so that the same picture from another file gives the same key.
        layer.ImageFile.clear();
        hash.addData(LayerSetToJson({layer}, QString()));
        // One common format makes equal pixels hash alike however the picture was stored.
        const QImage picture = layers.Pictures.value(i).convertToFormat(QImage::Format_ARGB32);
        // The size goes in too: a 2 x 8 and a 4 x 4 picture could otherwise feed identical bytes.
        hash.addData(QByteArray::number(picture.width()) + 'x' + QByteArray::number(picture.height()));
        for (int y = 0; y < picture.height(); ++y)
            hash.addData(QByteArrayView(picture.constScanLine(y), qsizetype(picture.width()) * 4));
    }
    return hash.result();
}
