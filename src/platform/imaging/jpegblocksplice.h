#pragma once

#include <QByteArray>

#include <utility>
#include <vector>

#include "platform/imaging/jpegblockpixels.h"

namespace Imaging {

// Edits a sequential, Huffman-coded JPEG whose one scan holds every
// component without coding anew what the edit leaves: the entropy-coded
// bits of untouched MCUs are copied as they are, and only the MCUs the
// editor rewrites (and the one after each, whose DC prediction changes) are
// coded, with the source's own Huffman tables. Everything around the scan
// (markers, tables, metadata) is copied byte for byte.
//
// `header` is the source after jpeg_read_header (on `data`, as jpeg_mem_src
// reads it); `bands` are the touched MCU rows in order, as the editor edits
// them. False, with nothing in `out`, when the source is not such a JPEG,
// when its scan does not parse cleanly (libjpeg's own reading then judges
// it) or when its Huffman tables have no code for a value the edit needs;
// the edit may have run by then.
bool spliceJpegBlocks(const uchar *data, qint64 size, const jpeg_decompress_struct &header, JpegBlockLayout &layout,
                      const TouchedMcus &touched, const std::vector<std::pair<int, int>> &bands,
                      JpegBlockBandEditor &editor, QByteArray &out);

} // namespace Imaging
