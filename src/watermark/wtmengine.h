#pragma once

#include <QImage>
#include <QList>

#include <map>
#include <optional>

#include "watermark/textfields.h"
#include "watermark/wtminfo.h"
#include "platform/overlay/overlaymodel.h"

class TBatch;

// What the watermark page shows of a layer while the engine changes it. The
// engine runs without a window; the page implements this to keep its text
// box, alignment selector and preview in step.
class TWTMEngineListener
{
public:
    virtual ~TWTMEngineListener() = default;
    virtual void LayerTextChanged(const TWTMInfo &layer) = 0;
    virtual void LayerAlignChanged(const TWTMInfo &layer) = 0;
    virtual void RepaintView() = 0;
};

// Turns layers into overlay objects over one photo: renders text boxes,
// sizes and places the objects and builds tile planes. All geometry is in
// the photo's own pixels, so what is laid out here is what gets burned in.
class TWTMEngine
{
public:
    explicit TWTMEngine(TBatch *batch = nullptr);
    Q_DISABLE_COPY(TWTMEngine)

    TBatch *Batch() const { return FBatch; }
    void SetBatch(TBatch *batch) { FBatch = batch; }
    OverlayModel &Objects() { return FObjects; }
    const OverlayModel &Objects() const { return FObjects; }
    void SetListener(TWTMEngineListener *listener) { FListener = listener; }

    // The photo under the layers and the batch ID it belongs to (-1: none).
    const QImage &Photo() const { return FPhoto; }
    QImage &Photo() { return FPhoto; }
    void SetPhoto(const QImage &photo, int photoId);
    // Layers are laid out for this size. A photo that is burned while it
    // streams from its file is given by its size alone, with no pixels, and
    // the file it streams from (the batch item may already name its result).
    QSize PhotoSize() const { return FPhotoSize; }
    void SetPhotoSize(QSize size, int photoId, const QString &sourceFile = QString());
    int CurrentPhotoID() const { return FCurrentPhotoID; }
    // What text fields are filled with on the current photo: read from its
    // file the first time a layer needs them, then kept until the photo
    // changes.
    const TPhotoFields &PhotoFields();
    // The layer's text as it is drawn on the current photo.
    QString ShownText(const TWTMInfo &layer);

    // Creates the layer's main object: empty bitmap with alpha 0 (a picture
    // layer without a picture draws nothing), transparency 254, and the flags
    // of its kind, hidden when the layer is. Stores the handle in ObjectHandle.
    void CreateLayerObjects(TWTMInfo &layer);
    // Gives a tiled layer its tile object at once instead of at its first
    // refresh, so that layers draw in the order they are listed.
    void CreateTileObject(TWTMInfo &layer);
    void RemoveLayerObjects(TWTMInfo &layer);
    // Layers are drawn in the order of this list, the first at the bottom.
    void OrderLayers(const QList<TWTMInfo *> &layers);
    // Shows or hides the layer without refreshing it: the main object is
    // visible only for an untiled layer, the tile object for a tiled one.
    void SetLayerVisible(TWTMInfo &layer, bool visible);
    // Opacity goes at once to the object that draws the layer: the tile
    // object of a tiled layer (once it exists), else the main object.
    void SetLayerOpacity(TWTMInfo &layer, int opacity);
    // The chosen picture of a picture layer. The engine keeps the picture
    // (shared, not copied) and gives the layer a bitmap of it at the size it
    // lands at on the photo, or at its own size when that is smaller.
    void SetLayerPicture(TWTMInfo &layer, const QImage &picture, const QString &path);

    // Lays the layer out for the photo. False when its pictures could not
    // be allocated: the layer then draws nothing and must not be burned in.
    bool RefreshLayer(TWTMInfo &layer);
    // Refreshes every layer; the error names the first that failed.
    QString RefreshAllLayers(const QList<TWTMInfo *> &layers);
    void ApplyPresetToLayer(TWTMInfo &layer);
    // Draws the layer's text box into target at `detail` times its size
    // (letters, box and corners alike). False when out of memory.
    static bool RenderTextBitmap(const TWTMInfo &layer, AlphaBitmap &target, double detail = 1.0);
    static QSize TextBitmapSize(const TWTMInfo &layer, double detail);
    // The detail at which the layer's text box is drawn for this photo: 1,
    // or less where the box, or the band it is stretched to, would hold far
    // more pixels than the photo shows of it.
    double TextDetail(const TWTMInfo &layer) const;
    void ScaleLayer(TWTMInfo &layer, bool apply);
    void PlaceLayer(TWTMInfo &layer, bool apply);
    bool StretchTextBox(TWTMInfo &layer);
    bool BuildTilePlane(TWTMInfo &layer);

    // Burns every visible object into the photo.
    void BurnLayers();
    // The rectangles of the photo, as the layers are laid out now, whose
    // pixels burning can change (see OverlayModel::changedRects).
    QList<QRect> TouchedRects() const;

private:
    struct TLayerPicture
    {
        QImage Source;
        QSize Held; // size of the bitmap made from it last, empty for none yet
    };

    OverlayObject *MainObject(const TWTMInfo &layer);
    QSize ContentSize(const TWTMInfo &layer);
    bool FitPicture(TWTMInfo &layer);
    QSize LayerMargins(const TWTMInfo &layer) const;
    void ShrinkToRoom(TWTMInfo &layer, QSize content) const;
    bool HandPlacedPosition(const TWTMInfo &layer, QPoint &position) const;
    void RepaintView();

    TBatch *FBatch;
    TWTMEngineListener *FListener = nullptr;
    OverlayModel FObjects;
    std::map<int, TLayerPicture> FPictures; // by main object handle
    QImage FPhoto;
    QSize FPhotoSize;
    int FCurrentPhotoID = -1;
    QString FSourceFile;
    std::optional<TPhotoFields> FPhotoFields;
};
