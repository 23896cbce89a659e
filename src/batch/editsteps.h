#pragma once

#include <QSize>
#include <QString>

#include "platform/imaging/imagefile.h"

class TBatch;

// The per-photo edits of the Import/Edit page, shared with ombrelle-cli.
// Each loads the item's CurFile, works in memory, gives the item its
// working copy (MakeWorkFile, no copy) and writes the result there in the
// format its name gives (JPEG for sources of a format not written here,
// HEIC and JPEG XL), at the JPEG quality of the source. The source file
// is never written. On failure the item is left as it was. A `quality` of
// 1-100 replaces the source's for JPEG results; KeepQuality keeps it.

inline constexpr int KeepQuality = -1;

// Photos are loaded upright by their EXIF orientation and written with
// orientation 1, so a result looks as its source did.

// Turns photo `id` by +90 (counter-clockwise) or -90 (clockwise) degrees as
// it is shown; a JPEG of whole MCUs stored upright turns without
// re-encoding, so without loss.
// With a quality given, a JPEG is decoded and encoded again at it.
Imaging::Status RotatePhoto(TBatch &batch, int id, int degrees, int quality = KeepQuality);

// Resamples photo `id` with Lanczos3 to width x height; a dimension below 1
// (-1 from an empty edit) follows the photo's own aspect ratio. Both below 1
// does nothing.
Imaging::Status ResizePhoto(TBatch &batch, int id, int width, int height, int quality = KeepQuality);

// Sharpening for screen after a reduction, as export dialogs offer it.
enum TSharpening { shOff = 0, shLow = 1, shStandard = 2, shHigh = 3 };

// The names the settings and --sharpen use: "off", "low", "standard", "high".
QString SharpeningName(TSharpening sharpening);
bool ReadSharpening(const QString &name, TSharpening &sharpening);

// How a batch resize picks each photo's new size from its own.
struct TResizeRule
{
    int Width = -1; // with Height, as ResizePhoto takes them
    int Height = -1;
    int LongEdge = -1;      // the longer side becomes this, proportions kept
    QSize Fit;              // fit inside this box, proportions kept
    bool NoEnlarge = false; // a photo the rule would not shrink is copied unchanged
    TSharpening Sharpen = shOff; // applied to photos made smaller

    bool Empty() const { return Width < 1 && Height < 1 && LongEdge < 1 && Fit.isEmpty(); }
    QSize TargetFor(QSize photo) const;
    bool Enlarges(QSize photo) const;
};

Imaging::Status ResizePhotoByRule(TBatch &batch, int id, const TResizeRule &rule, int quality = KeepQuality);

// Writes photo `id` unchanged into its working copy, converted when the
// working copy's name asks for another format (the command line's
// --format, a HEIC's JPEG copy), else copied as it is.
Imaging::Status ConvertPhoto(TBatch &batch, int id, int quality = KeepQuality);

// The same edits from one file to another, without a batch, for work run
// away from the batch (worker threads). `target` is replaced atomically and
// names the output format; `source` is only read.
Imaging::Status RotateFile(const QString &source, const QString &target, int degrees, int quality = KeepQuality);
Imaging::Status ResizeFile(const QString &source, const QString &target, int width, int height,
                           int quality = KeepQuality);
Imaging::Status ResizeFileByRule(const QString &source, const QString &target, const TResizeRule &rule,
                                 int quality = KeepQuality);
