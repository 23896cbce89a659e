#pragma once

#include <QList>
#include <QRect>
#include <QSize>

#include <functional>

#include "platform/imaging/jpegbands.h"

namespace Imaging {

// What a block edit changes: the photo pixel rectangles the visible layers can
// change (alpha above 0; the caller works them out) and the edit that burns the
// layers into a band of rows (RGB32, full photo width, rows from `top`), as the
// band path's edit does. An empty `edit` stops before anything is written.
// The edit sees true pixels only in the MCUs that meet `touched` (and their
// neighbours); whatever it changes elsewhere is not written.
struct JpegBlockEditPlan
{
    QList<QRect> touched;
    RowBandEdit edit;
    // The edit draws colour: a grey photo must become a colour one, which
    // keeping its blocks cannot give, so it is not taken.
    bool colour = false;
};
using JpegBlockEditStart = std::function<JpegBlockEditPlan(QSize size)>;

// Re-encodes only the MCUs that meet `touched`, copying every other block's
// quantised coefficients as they are, with the source's own quantisation
// tables, sampling, markers, ICC profile and metadata (and its Huffman tables
// when they code every value a block can hold; else the standard ones). `taken` is
// false (nothing done, the caller takes the band path) when the source is not
// a colour (YCbCr) or grey JPEG, or when the touched MCUs are more than
// `maxTouchedShare` of all MCUs; `start` may have been called by then. Within
// a touched MCU, a block whose pixels the edit leaves as they were keeps its
// coefficients too. Damaged source data is an error with `damaged` set.
JpegBandsResult editJpegBlocks(const uchar *data, qint64 size, qint64 maxPixels,
                               double maxTouchedShare, const JpegBlockEditStart &start);

} // namespace Imaging
