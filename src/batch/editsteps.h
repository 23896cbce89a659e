#pragma once

#include "platform/imaging/imagefile.h"

class TBatch;

// The per-photo edits of the Import/Edit page, shared with ombrelle-cli.
// Each loads the item's CurFile, works in memory, gives the item its
// working copy (MakeWorkFile, no copy) and writes the result there in the
// format its name gives, at the JPEG quality of the source. The source file
// is never written. On failure the item is left as it was.

// Photos are loaded upright by their EXIF orientation and written with
// orientation 1, so a result looks as its source did.

// Turns photo `id` by +90 (counter-clockwise) or -90 (clockwise) degrees as
// it is shown; a JPEG of whole MCUs stored upright turns without
// re-encoding, so without loss.
Imaging::Status RotatePhoto(TBatch &batch, int id, int degrees);

// Resamples photo `id` with Lanczos3 to width x height; a dimension below 1
// (-1 from an empty edit) follows the photo's own aspect ratio. Both below 1
// does nothing.
Imaging::Status ResizePhoto(TBatch &batch, int id, int width, int height);
