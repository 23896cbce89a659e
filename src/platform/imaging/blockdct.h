#pragma once

#include <QtGlobal>

namespace Imaging {

// The 8 x 8 DCT of JPEG blocks in floating point, for the few blocks an edit
// re-encodes: accurate to rounding, which is as close as libjpeg's own
// integer transforms get. Coefficients and quantisation steps are in
// natural (row by row) order, as libjpeg keeps them.

// Dequantises `coefficients` and writes the block's 8 x 8 samples (0..255)
// to `out`, rows `stride` bytes apart.
void inverseDct(const short *coefficients, const quint16 *quant, uchar *out, int stride);

// Transforms the 8 x 8 samples at `samples` (rows `stride` bytes apart) and
// quantises them with `quant`, rounding to the nearest step.
void forwardDct(const uchar *samples, int stride, const quint16 *quant, short *coefficients);

} // namespace Imaging
