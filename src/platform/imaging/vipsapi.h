#pragma once

#include <QString>

// GLib, which libvips includes, names struct members "signals", a word Qt
// defines as a macro.
#pragma push_macro("signals")
#undef signals
#include <vips/vips.h>
#pragma pop_macro("signals")

namespace Imaging {

// The libvips functions this program calls. libvips is opened on first
// use rather than linked: it brings about eighty libraries with it, and
// loading them would slow the start of every run, most of which never
// resample or write a GIF.
struct VipsApi
{
    decltype(&::vips_error_buffer) errorBuffer;
    decltype(&::vips_error_clear) errorClear;
    decltype(&::vips_image_new_from_memory) imageNewFromMemory;
    decltype(&::vips_image_write_to_memory) imageWriteToMemory;
    decltype(&::vips_resize) resize;
    decltype(&::vips_embed) embed;
    decltype(&::vips_gifsave_buffer) gifsaveBuffer;
    decltype(&::g_object_unref) objectUnref;
    decltype(&::g_free) free;
};

// libvips, loaded and started once; nullptr with `why` set when it cannot
// be loaded.
const VipsApi *vipsApi(QString *why);

} // namespace Imaging
