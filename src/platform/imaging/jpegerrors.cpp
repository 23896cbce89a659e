#include "platform/imaging/jpegerrors.h"

#include <jerror.h>

namespace Imaging {
namespace {

[[noreturn]] void failWithMessage(j_common_ptr cinfo)
{
    auto *manager = reinterpret_cast<JpegErrorManager *>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, manager->message);
    std::longjmp(manager->jump, 1);
}

// A photo editor must not save a grey-filled or garbled picture as if it
// were the photo, so the warnings about corrupt or missing data end the
// work like errors. Those about odd but harmless headers (an unknown JFIF
// version, a bad ICC marker) do not: the pixels are sound.
void onMessage(j_common_ptr cinfo, int level)
{
    if (level >= 0)
        return;
    switch (cinfo->err->msg_code) {
    case JWRN_JPEG_EOF:
    case JWRN_HIT_MARKER:
    case JWRN_MUST_RESYNC:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_ARITH_BAD_CODE:
    case JWRN_EXTRANEOUS_DATA:
    case JWRN_BOGUS_PROGRESSION:
    case JWRN_NOT_SEQUENTIAL:
        failWithMessage(cinfo);
    default:
        break;
    }
}

} // namespace

jpeg_error_mgr *installJpegErrors(JpegErrorManager &manager)
{
    jpeg_std_error(&manager.pub);
    manager.pub.error_exit = failWithMessage;
    manager.pub.emit_message = onMessage;
    return &manager.pub;
}

} // namespace Imaging
