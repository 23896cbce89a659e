#include "platform/imaging/vipsapi.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <dlfcn.h>

#include <map>
#include <mutex>
#include <string>

namespace Imaging {
namespace {

// The library's ABI name, stable across libvips 8.x.
constexpr const char *LibraryName = "libvips.so.42";

struct Loaded
{
    VipsApi api{};
    bool ok = false;
    QString error;
    void *library = nullptr;
};

Loaded &loaded()
{
    static Loaded state;
    return state;
}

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
        && resolve(library, "vips_bandjoin", api.bandjoin)
        && resolve(library, "vips_gifsave_buffer", api.gifsaveBuffer)
        && resolve(library, "vips_image_new", api.imageNew)
        && resolve(library, "vips_image_init_fields", api.imageInitFields)
        && resolve(library, "vips_image_pipelinev", api.imagePipelinev)
        && resolve(library, "vips_image_generate", api.imageGenerate)
        && resolve(library, "vips_sequential", api.sequential)
        && resolve(library, "vips_heifload", api.heifload) && resolve(library, "vips_jxlload", api.jxlload)
        && resolve(library, "vips_heifsave_buffer", api.heifsaveBuffer)
        && resolve(library, "vips_webpsave_buffer", api.webpsaveBuffer)
        && resolve(library, "vips_colourspace", api.colourspace) && resolve(library, "vips_cast", api.cast)
        && resolve(library, "vips_extract_band", api.extractBand) && resolve(library, "vips_copy", api.copy)
        && resolve(library, "vips_sharpen", api.sharpen)
        && resolve(library, "vips_image_get_typeof", api.imageGetTypeof)
        && resolve(library, "vips_image_get_blob", api.imageGetBlob)
        && resolve(library, "vips_image_set_blob_copy", api.imageSetBlobCopy)
        && resolve(library, "vips_region_new", api.regionNew)
        && resolve(library, "vips_region_prepare", api.regionPrepare)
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
    // ImageMagick) under VIPSHOME; loading them all, with everything they
    // link, costs more than resizing a photo. A prefix without modules keeps
    // them out, and vipsApiWithModule loads the two photo formats need
    // (HEIF, JPEG XL) when such a photo comes.
    // Only for the start: programs this one runs (libvips' own tool among
    // them) must find their modules.
    const bool ownHome = !qEnvironmentVariableIsSet("VIPSHOME");
    if (ownHome)
        qputenv("VIPSHOME", "/nonexistent/ombrelle-uses-no-vips-modules");
    const int started = init("ombrelle");
    if (ownHome)
        qunsetenv("VIPSHOME");
    if (started != 0) {
        loaded.error = QStringLiteral("libvips cannot start: %1")
                           .arg(QString::fromUtf8(loaded.api.errorBuffer()).trimmed());
        return loaded;
    }
    // Results are never asked for twice; the cache would only hold memory.
    cacheSetMax(0);
    loaded.ok = true;
    loaded.library = library;
    return loaded;
}

// The folder libvips keeps its modules in, beside the library itself.
QString moduleFolder(void *library)
{
    decltype(&::vips_version) version = nullptr;
    Dl_info info{};
    if (!resolve(library, "vips_version", version) || !dladdr(reinterpret_cast<void *>(version), &info)
        || !info.dli_fname)
        return {};
    const QString libdir = QFileInfo(QFile::decodeName(info.dli_fname)).canonicalPath();
    return QStringLiteral("%1/vips-modules-%2.%3").arg(libdir).arg(version(0)).arg(version(1));
}

// Loads one module the way libvips' start-up would have: GModule runs its
// initialiser, which registers the module's loaders and savers. A module
// already registered (VIPSHOME set by the user) is not loaded twice.
QString loadModule(const Loaded &vips, const char *module)
{
    decltype(&::vips_type_find) typeFind = nullptr;
    decltype(&::g_module_open) moduleOpen = nullptr;
    if (!resolve(vips.library, "vips_type_find", typeFind) || !resolve(vips.library, "g_module_open", moduleOpen))
        return QStringLiteral("this libvips cannot load modules");
    const std::string loader = std::string(module) + "load";
    if (typeFind("VipsForeign", loader.c_str()) != 0)
        return {};
    const QString path = QDir(moduleFolder(vips.library)).filePath(QStringLiteral("vips-%1.so").arg(QLatin1String(module)));
    if (!moduleOpen(QFile::encodeName(path).constData(), G_MODULE_BIND_LAZY)
        || typeFind("VipsForeign", loader.c_str()) == 0)
        return QStringLiteral("the libvips module for it (%1) is not installed").arg(path);
    return {};
}

} // namespace

const VipsApi *vipsApi(QString *why)
{
    static std::once_flag once;
    std::call_once(once, [] { loaded() = load(); });
    if (!loaded().ok && why)
        *why = loaded().error;
    return loaded().ok ? &loaded().api : nullptr;
}

const VipsApi *vipsApiWithModule(const char *module, QString *why)
{
    const VipsApi *vips = vipsApi(why);
    if (!vips)
        return nullptr;
    static std::mutex mutex;
    static std::map<std::string, QString> outcomes;
    const std::lock_guard lock(mutex);
    const auto [at, fresh] = outcomes.try_emplace(module);
    if (fresh)
        at->second = loadModule(loaded(), module);
    if (at->second.isEmpty())
        return vips;
    if (why)
        *why = at->second;
    return nullptr;
}

QString takeVipsError(const VipsApi &vips)
{
    // One line: a decoder's message may be broken over two.
    const QString text = QString::fromUtf8(vips.errorBuffer()).simplified();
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
