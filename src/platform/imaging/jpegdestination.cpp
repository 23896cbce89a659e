/*
 * Gives libjpeg a QByteArray to write into: room is taken when compression starts, doubled
 * whenever it is full, and cut back to the bytes written at the end.
 */
#include "platform/imaging/jpegdestination.h"

#include <algorithm>

namespace Imaging {
namespace {

// The least a buffer starts with, so that doubling never begins at zero.
constexpr qsizetype FirstChunk = 1 << 20;

void initDestination(j_compress_ptr cinfo)
{
    // The cast holds because pub is the first member of ByteArrayDestination.
    auto *dest = reinterpret_cast<ByteArrayDestination *>(cinfo->dest);
    dest->data->resize(dest->firstSize);
    dest->pub.next_output_byte = reinterpret_cast<JOCTET *>(dest->data->data());
    dest->pub.free_in_buffer = size_t(dest->data->size());
}

boolean emptyOutputBuffer(j_compress_ptr cinfo)
{
    // libjpeg asks for more room only when the buffer is full.
    auto *dest = reinterpret_cast<ByteArrayDestination *>(cinfo->dest);
    const qsizetype used = dest->data->size();
    // From 1 MiB, a 5 MiB file regrows three times (2, 4, 8). resize may move the bytes, so the
    // write pointer is taken anew afterwards.
    dest->data->resize(used * 2);
    dest->pub.next_output_byte = reinterpret_cast<JOCTET *>(dest->data->data() + used);
    dest->pub.free_in_buffer = size_t(dest->data->size() - used);
    return TRUE;
}

void termDestination(j_compress_ptr cinfo)
{
    auto *dest = reinterpret_cast<ByteArrayDestination *>(cinfo->dest);
    dest->data->resize(dest->data->size() - qsizetype(dest->pub.free_in_buffer));
}

} // namespace

void setByteArrayDestination(j_compress_ptr cinfo, ByteArrayDestination &dest, QByteArray &data,
                             qsizetype expectedSize)
{
    dest.pub.init_destination = initDestination;
    dest.pub.empty_output_buffer = emptyOutputBuffer;
    dest.pub.term_destination = termDestination;
    dest.data = &data;
    dest.firstSize = std::max(FirstChunk, expectedSize);
    cinfo->dest = &dest.pub;
}

} // namespace Imaging
