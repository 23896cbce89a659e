// Self
#include "pages/importedit/photoedit.h"

// Qt
#include <QTransform>

// Local
#include "batch/batch.h"
#include "batch/batchhistory.h"
#include "batch/editsteps.h"
#include "platform/imaging/imagefile.h"
#include "platform/shell/shownpath.h"
#include "widgets/mview.h"

namespace {

// The thumbnail of a photo just turned or resized: the cell's own thumbnail
// turned the same way or fitted to the new proportions, which is what a
// decode of the new file would give at this size, without reading the file
// again. A cell without a thumbnail gets one from the file.
TPhotoResult EditedThumbnail(const QImage &shown, const QString &written, QSize box, int degrees)
{
    const Imaging::ImageInfo info = Imaging::probeImage(written);
    if (!info.ok())
        return {{}, {}, {}, info.error, {}};
    if (shown.isNull()) {
        const Imaging::ImageResult thumb = Imaging::loadThumbnail(written, box);
        return {thumb.image, thumb.fullSize, {}, thumb.error, written};
    }
    // Positive degrees turn counter-clockwise; Qt's turns go clockwise.
    const QImage turned = degrees == 0 ? shown : shown.transformed(QTransform().rotate(-degrees));
    const QSize fitted =
        info.size.boundedTo(box) == info.size ? info.size : info.size.scaled(box, Qt::KeepAspectRatio).expandedTo({1, 1});
    const QImage thumb =
        turned.size() == fitted ? turned : turned.scaled(fitted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return {thumb, info.size, {}, {}, written};
}

} // namespace

TPhotoRun::TWork PrepareEdit(TBatch &batch, const ::MView &grid, int id, const TEditRequest &request,
                             TPhotoResult &skipped)
{
    TBatchItem *item = batch.GetItem(id);
    if (!item) {
        skipped.Error = QStringLiteral("The photo is no longer in the batch.");
        return {};
    }
    const QString source = item->CurFile;
    const QString oldWorkFile = item->WorkFile;
    if (!batch.MakeWorkFile(item->ID, false)) {
        skipped.Error = QStringLiteral("No working copy could be prepared for \"%1\".").arg(shownPath(source));
        return {};
    }
    const QString target = item->WorkFile;
    // The result waits beside the working copy until it is taken, so that
    // the copy it replaces can be kept for undo.
    const QString written = PassingFileName(target);
    // Until the result is in, the photo stays what it was.
    item->WorkFile = oldWorkFile;
    item->CurFile = source;
    const QImage shown = grid.image(grid.indexOfImageID(item->ID));
    const TPhotoEdit edit = request.Edit;
    const int degrees = edit == TPhotoEdit::RotateCCW ? 90 : -90;
    const TResizeRule rule = request.Rule;
    const QSize box = request.Box;
    return [=]() -> TPhotoResult {
        const Imaging::Status status = edit == TPhotoEdit::Resize ? ResizeFileByRule(source, written, rule)
                                                                  : RotateFile(source, written, degrees);
        if (!status.ok())
            return {{}, {}, {}, status.error, {}};
        TPhotoResult result = EditedThumbnail(shown, written, box, edit == TPhotoEdit::Resize ? 0 : degrees);
        result.File = target;
        return result;
    };
}
