#pragma once

#include <csetjmp>
#include <cstdio>

#include <QString>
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

// How far a row decoder or encoder got: the first error is kept, and after
// it every call fails.
struct JpegRunState
{
    bool started = false;
    bool failed = false;
    QString error;

    bool fail(const QString &why)
    {
        failed = true;
        if (error.isEmpty())
            error = why;
        return false;
    }
    bool failFrom(const JpegErrorManager &manager) { return fail(QString::fromLocal8Bit(manager.message)); }
};

// Sets up `manager` so that errors, and the warnings libjpeg gives for
// missing or garbled entropy data (it would fill the rest with grey), jump
// to manager.jump. Returns the pointer for the `err` field.
jpeg_error_mgr *installJpegErrors(JpegErrorManager &manager);

} // namespace Imaging
