#pragma once

#include <QSize>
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
    decltype(&::vips_bandjoin_const1) bandjoinConst1;
    decltype(&::vips_bandjoin) bandjoin;
    decltype(&::vips_gifsave_buffer) gifsaveBuffer;
    decltype(&::vips_image_new) imageNew;
    decltype(&::vips_image_init_fields) imageInitFields;
    decltype(&::vips_image_pipelinev) imagePipelinev;
    decltype(&::vips_image_generate) imageGenerate;
    decltype(&::vips_sequential) sequential;
    decltype(&::vips_heifload) heifload;
    decltype(&::vips_jxlload) jxlload;
    decltype(&::vips_heifsave_buffer) heifsaveBuffer;
    decltype(&::vips_webpsave_buffer) webpsaveBuffer;
    decltype(&::vips_colourspace) colourspace;
    decltype(&::vips_cast) cast;
    decltype(&::vips_extract_band) extractBand;
    decltype(&::vips_copy) copy;
    decltype(&::vips_sharpen) sharpen;
    decltype(&::vips_image_get_typeof) imageGetTypeof;
    decltype(&::vips_image_get_blob) imageGetBlob;
    decltype(&::vips_image_set_blob_copy) imageSetBlobCopy;
    decltype(&::vips_region_new) regionNew;
    decltype(&::vips_region_prepare) regionPrepare;
    decltype(&::g_object_unref) objectUnref;
    decltype(&::g_free) free;
};

// libvips, loaded and started once; nullptr with `why` set when it cannot
// be loaded.
const VipsApi *vipsApi(QString *why);

// libvips with the optional loader module `module` ("heif" for HEIF and
// AVIF, "jxl" for JPEG XL) loaded, which start-up leaves out; nullptr with
// `why` set when either is missing.
const VipsApi *vipsApiWithModule(const char *module, QString *why);

// The errors libvips reported since its buffer was last cleared, on one
// line; the buffer is cleared.
QString takeVipsError(const VipsApi &vips);

// Frees a buffer libvips handed out (a QImage cleanup function).
void freeVipsBuffer(void *buffer);

// Resizes `in` with Lanczos3 to exactly `size`; vips may round a scale to
// one pixel more or less, which the final embed (copying edge pixels) or
// crop corrects. nullptr on failure.
VipsImage *resizedExactly(const VipsApi &vips, VipsImage *in, QSize size);

} // namespace Imaging
