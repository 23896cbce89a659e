#pragma once

#include <csetjmp>
#include <cstdio>

#include <QtGlobal>

#include <jpeglib.h>

namespace Imaging {

// libjpeg's pixel layout that matches QImage::Format_RGB32 byte for byte, so
// that rows go between libjpeg and an image without a conversion pass.
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
constexpr J_COLOR_SPACE Rgb32Space = JCS_EXT_BGRX;
#else
constexpr J_COLOR_SPACE Rgb32Space = JCS_EXT_XRGB;
#endif


// libjpeg reports errors through a callback that must not return; ours
// jumps back to `jump` with the text in `message`.
struct JpegErrorManager
{
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX] = {};
};

// Sets up `manager` so that errors, and the warnings libjpeg gives for
// missing or garbled entropy data (it would fill the rest with grey), jump
// to manager.jump. Returns the pointer for the `err` field.
jpeg_error_mgr *installJpegErrors(JpegErrorManager &manager);

} // namespace Imaging
