#pragma once

#include <QImage>
#include <QList>
#include <QString>

#include "batch/batch.h"
#include "platform/imaging/imagefile.h"
#include "watermark/wtminfo.h"

// The layer set as it was when "Apply" was pressed: copies of the layers in
// list order, with the picture of each picture layer (null for text kinds).
// A run works from this and never from the layers the page goes on editing.
struct TApplyLayers
{
    QList<TWTMInfo> Layers;
    QList<QImage> Pictures;
};

// What the visible layers of `layers` burn into a photo, as a short key:
// equal for two layer sets that draw the same (texts, presets, sizes,
// pictures by their pixels, wherever the picture came from), different
// otherwise. Hand-placed positions do not count: the same layers placed
// elsewhere still burn the same marks.
QByteArray AppliedLayersKey(const TApplyLayers &layers);

// One photo of a run. The working copy's name was chosen on the UI thread
// (the batch is touched only there); Placements are the photo's hand-placed
// positions, ObjId being the index of the layer in TApplyLayers.
struct TApplyPhotoJob
{
    int ID = -1;
    QString OrigFile; // the file the user added: its name fills "{filename}"
    QString Source;
    QString Target;
    QList<TFloatWTMPos> Placements;
    QSize ThumbnailBox{100, 100};
};

struct TApplyPhotoResult
{
    Imaging::Status Status;
    // The written photo fitted into the job's ThumbnailBox (photos smaller
    // than the box keep their size), made from the burned pixels on their
    // way to the file, so the file need not be read again (a photo of which
    // only the touched blocks were decoded is read back at a fraction of its
    // size); and its size.
    QImage Thumbnail;
    QSize FullSize;
};

// Burns the layers into the job's photo and writes it to Target as the
// Apply of the batch does (see ApplyLayersToPhotoFile: JPEGs at their own
// quality, others are loaded whole and saved at 75). Safe to run on a
// worker thread: it touches nothing shared.
TApplyPhotoResult RunApplyPhotoJob(const TApplyLayers &layers, const TApplyPhotoJob &job);
