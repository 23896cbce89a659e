#include "platform/imaging/vipsapi.h"

#include <dlfcn.h>

#include <mutex>

namespace Imaging {
namespace {

// The library's ABI name, stable across libvips 8.x.
constexpr const char *LibraryName = "libvips.so.42";

struct Loaded
{
    VipsApi api{};
    bool ok = false;
    QString error;
};

template <typename Function>
bool resolve(void *library, const char *name, Function &function)
{
    function = reinterpret_cast<Function>(dlsym(library, name));
    return function != nullptr;
}

bool resolveAll(void *library, VipsApi &api)
{
    return resolve(library, "vips_error_buffer", api.errorBuffer)
        && resolve(library, "vips_error_clear", api.errorClear)
        && resolve(library, "vips_image_new_from_memory", api.imageNewFromMemory)
        && resolve(library, "vips_image_write_to_memory", api.imageWriteToMemory)
        && resolve(library, "vips_resize", api.resize) && resolve(library, "vips_embed", api.embed)
        && resolve(library, "vips_bandjoin_const1", api.bandjoinConst1)
        && resolve(library, "vips_gifsave_buffer", api.gifsaveBuffer)
        && resolve(library, "vips_image_new", api.imageNew)
        && resolve(library, "vips_image_init_fields", api.imageInitFields)
        && resolve(library, "vips_image_pipelinev", api.imagePipelinev)
        && resolve(library, "vips_image_generate", api.imageGenerate)
        && resolve(library, "vips_sequential", api.sequential)
        && resolve(library, "g_object_unref", api.objectUnref) && resolve(library, "g_free", api.free);
}

Loaded load()
{
    Loaded loaded;
    void *library = dlopen(LibraryName, RTLD_NOW | RTLD_LOCAL);
    decltype(&::vips_init) init = nullptr;
    decltype(&::vips_cache_set_max) cacheSetMax = nullptr;
    if (!library || !resolveAll(library, loaded.api) || !resolve(library, "vips_init", init)
        || !resolve(library, "vips_cache_set_max", cacheSetMax)) {
        loaded.error = QStringLiteral("libvips cannot be loaded: %1").arg(QString::fromLocal8Bit(dlerror()));
        return loaded;
    }
    // libvips finds its optional loader modules (PDF, slides, HEIF, JPEG XL,
    // ImageMagick) under VIPSHOME; only resampling and GIF writing are used
    // here, and loading those modules and everything they link costs more
    // than resizing a photo. A prefix without modules keeps them out.
    if (!qEnvironmentVariableIsSet("VIPSHOME"))
        qputenv("VIPSHOME", "/nonexistent/ombrelle-uses-no-vips-modules");
    if (init("ombrelle") != 0) {
        loaded.error = QStringLiteral("libvips cannot start: %1")
                           .arg(QString::fromUtf8(loaded.api.errorBuffer()).trimmed());
        return loaded;
    }
    // Results are never asked for twice; the cache would only hold memory.
    cacheSetMax(0);
    loaded.ok = true;
    return loaded;
}

} // namespace

const VipsApi *vipsApi(QString *why)
{
    static Loaded loaded;
    static std::once_flag once;
    std::call_once(once, [] { loaded = load(); });
    if (!loaded.ok && why)
        *why = loaded.error;
    return loaded.ok ? &loaded.api : nullptr;
}

QString takeVipsError(const VipsApi &vips)
{
    const QString text = QString::fromUtf8(vips.errorBuffer()).trimmed();
    vips.errorClear();
    return text.isEmpty() ? QStringLiteral("resampling failed") : text;
}

void freeVipsBuffer(void *buffer)
{
    // Only called for buffers vips handed out, so it is loaded by then.
    vipsApi(nullptr)->free(buffer);
}

VipsImage *resizedExactly(const VipsApi &vips, VipsImage *in, QSize size)
{
    const double hscale = double(size.width()) / in->Xsize;
    const double vscale = double(size.height()) / in->Ysize;
    VipsImage *resized = nullptr;
    if (vips.resize(in, &resized, hscale, "vscale", vscale, "kernel", VIPS_KERNEL_LANCZOS3, nullptr) != 0)
        return nullptr;
    if (resized->Xsize == size.width() && resized->Ysize == size.height())
        return resized;
    VipsImage *exact = nullptr;
    const int failed = vips.embed(resized, &exact, 0, 0, size.width(), size.height(), "extend",
                                  VIPS_EXTEND_COPY, nullptr);
    vips.objectUnref(resized);
    return failed ? nullptr : exact;
}

} // namespace Imaging
