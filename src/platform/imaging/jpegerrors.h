#pragma once

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

namespace Imaging {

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
