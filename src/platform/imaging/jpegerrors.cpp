#include "platform/imaging/jpegerrors.h"

#include <jerror.h>

namespace Imaging {
namespace {

// What is wrong with a file being read, in words for its user, where
// libjpeg's own ("Corrupt JPEG data: 16 extraneous bytes before marker
// 0xd4", "Improper call to JPEG library in state 209") would say nothing to
// them; nullptr where libjpeg's text is plain enough.
const char *damageInPlainWords(int code)
{
    switch (code) {
    case JWRN_JPEG_EOF:
    case JERR_INPUT_EOF:
        return "the file ends before the picture is complete";
    case JWRN_HIT_MARKER:
    case JWRN_MUST_RESYNC:
        return "its picture data breaks off before the size its header gives is filled";
    case JWRN_EXTRANEOUS_DATA:
        return "its picture data does not fit the size its header gives, or holds stray bytes";
    case JWRN_HUFF_BAD_CODE:
    case JWRN_ARITH_BAD_CODE:
        return "its picture data is garbled";
    case JWRN_BOGUS_PROGRESSION:
    case JWRN_NOT_SEQUENTIAL:
        return "its progressive scans are out of order";
    case JERR_BAD_STATE:
        return "it could not be read to its end";
    default:
        return nullptr;
    }
}

[[noreturn]] void failWithMessage(j_common_ptr cinfo)
{
    auto *manager = reinterpret_cast<JpegErrorManager *>(cinfo->err);
    const char *plain = cinfo->is_decompressor ? damageInPlainWords(cinfo->err->msg_code) : nullptr;
    if (plain)
        std::snprintf(manager->message, sizeof manager->message, "%s", plain);
    else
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
