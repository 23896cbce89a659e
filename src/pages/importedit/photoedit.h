#pragma once

#include <QSize>

#include "batch/editsteps.h"
#include "pages/importedit/photorun.h"

class MView;
class TBatch;

// How the selected photos are changed into their working copies.
enum class TPhotoEdit { RotateCCW, RotateCW, Resize };

struct TEditRequest
{
    TPhotoEdit Edit = TPhotoEdit::RotateCCW;
    // How a resize sizes each photo.
    TResizeRule Rule;
    // The grid's thumbnail box.
    QSize Box;
};

// Names the working copy that the edit of photo id writes, on the batch's
// thread, and returns the work that writes it and its new thumbnail; the
// work uses only the two file names and the cell's thumbnail. The photo stays
// what it was until the result is applied. An empty work, with skipped.Error
// set, when the photo cannot be edited.
TPhotoRun::TWork PrepareEdit(TBatch &batch, const ::MView &grid, int id, const TEditRequest &request,
                             TPhotoResult &skipped);
