#pragma once

#include <QByteArray>

#include <cstdio>

#include <jpeglib.h>

namespace Imaging {

// Lets libjpeg write straight into a QByteArray, grown in place, so the
// file is never copied out of a buffer of libjpeg's own.
struct ByteArrayDestination
{
    jpeg_destination_mgr pub;
    QByteArray *data;
    qsizetype firstSize; // room taken at the start: the expected size saves regrowing
};

// Makes `dest` cinfo's destination, writing into `data` (which must outlive
// the compression); the file starts with `expectedSize` bytes of room.
void setByteArrayDestination(j_compress_ptr cinfo, ByteArrayDestination &dest, QByteArray &data,
                             qsizetype expectedSize = 0);

} // namespace Imaging
