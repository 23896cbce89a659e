#pragma once

#include <QByteArray>

#include <utility>
#include <vector>

#include "platform/imaging/jpegblockpixels.h"

namespace Imaging {

// Edits a sequential, Huffman-coded JPEG whose one scan holds every
// component without decoding every block: the scan is parsed once (on a
// second thread; a long scan's second half on a third one at the same time),
// only the MCUs the edit needs are decoded to coefficients,
// and the entropy-coded bits of every MCU the editor leaves are copied as
// they are. The MCUs it rewrites (and the one after each, whose DC
// prediction changes) are coded anew. Everything around the scan (markers,
// quantisation tables, metadata) is copied byte for byte.
//
// When the source's Huffman tables code every value (the standard tables,
// which cameras write), they are kept. Tables tuned to the photo lack the
// codes a watermark's edges need; the result then takes the standard
// tables, and the reading thread codes the untouched MCUs' symbols anew
// with them (their value bits are copied).
//
// `header` is the source after jpeg_read_header (on `data`, as jpeg_mem_src
// reads it); `bands` are the touched MCU rows in order, as the editor edits
// them. False, with nothing in `out`, when the source is not such a JPEG or
// when its scan does not parse cleanly (libjpeg's own reading then judges
// it); the edit may have run by then.
bool spliceJpegBlocks(const uchar *data, qint64 size, const jpeg_decompress_struct &header, JpegBlockLayout &layout,
                      const TouchedMcus &touched, const std::vector<std::pair<int, int>> &bands,
                      JpegBlockBandEditor &editor, QByteArray &out);

} // namespace Imaging
