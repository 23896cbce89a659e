#include "platform/imaging/jpegrotate.h"

#include <QDir>
#include <QFile>

#include <cstdlib>
#include <utility>

#include "platform/imaging/jpegerrors.h"

namespace Imaging {
namespace {

struct Transcoder
{
    jpeg_decompress_struct src;
    jpeg_compress_struct dst;
    JpegErrorManager err;
    unsigned char *output = nullptr;
    unsigned long outputSize = 0;
};

bool wholeMcus(const jpeg_decompress_struct &src)
{
    return src.image_width % (src.max_h_samp_factor * DCTSIZE) == 0
        && src.image_height % (src.max_v_samp_factor * DCTSIZE) == 0;
}

// Turning a block of DCT coefficients by a quarter turn transposes it and
// flips the sign of the odd frequencies along the axis that is mirrored:
// horizontal ones for clockwise, vertical ones for counter-clockwise.
void turnBlock(const JCOEF *from, JCOEF *to, bool clockwise)
{
    for (int u = 0; u < DCTSIZE; ++u)
        for (int v = 0; v < DCTSIZE; ++v) {
            const bool negate = clockwise ? (u & 1) : (v & 1);
            const JCOEF c = from[u * DCTSIZE + v];
            to[v * DCTSIZE + u] = negate ? JCOEF(-c) : c;
        }
}

// Destination block (x, y) of a component comes from source block
// (y, H - 1 - x) when turning clockwise and (W - 1 - y, x) otherwise, where
// W x H is the source component's size in blocks. Rows are fetched in the
// strips libjpeg's virtual arrays allow.
void turnComponent(j_common_ptr cinfo, const jpeg_component_info &srcComp, jvirt_barray_ptr from,
                   jvirt_barray_ptr to, bool clockwise)
{
    const int srcW = int(srcComp.width_in_blocks);
    const int srcH = int(srcComp.height_in_blocks);
    const int dstStrip = srcComp.h_samp_factor; // destination v sampling
    const int srcStrip = srcComp.v_samp_factor; // destination h sampling
    for (int y0 = 0; y0 < srcW; y0 += dstStrip) {
        JBLOCKARRAY dstRows = (*cinfo->mem->access_virt_barray)(cinfo, to, JDIMENSION(y0), JDIMENSION(dstStrip), TRUE);
        for (int x0 = 0; x0 < srcH; x0 += srcStrip) {
            const int firstRow = clockwise ? srcH - x0 - srcStrip : x0;
            JBLOCKARRAY srcRows = (*cinfo->mem->access_virt_barray)(cinfo, from, JDIMENSION(firstRow),
                                                                    JDIMENSION(srcStrip), FALSE);
            for (int oy = 0; oy < dstStrip; ++oy)
                for (int ox = 0; ox < srcStrip; ++ox) {
                    const int y = y0 + oy;
                    const int row = clockwise ? srcStrip - 1 - ox : ox;
                    const int column = clockwise ? y : srcW - 1 - y;
                    turnBlock(srcRows[row][column], dstRows[oy][x0 + ox], clockwise);
                }
        }
    }
}

// A coefficient keeps its quantised value when it moves, so the table
// that dequantises it must move the same way.
void transpose(JQUANT_TBL &table)
{
    for (int row = 0; row < DCTSIZE; ++row)
        for (int column = row + 1; column < DCTSIZE; ++column)
            std::swap(table.quantval[row * DCTSIZE + column], table.quantval[column * DCTSIZE + row]);
}

void copyIccProfile(Transcoder &t)
{
    JOCTET *icc = nullptr;
    unsigned int length = 0;
    if (jpeg_read_icc_profile(&t.src, &icc, &length)) {
        jpeg_write_icc_profile(&t.dst, icc, length);
        std::free(icc);
    }
}

// Kept apart so that nothing with a destructor lives in the frame longjmp
// returns to; results go through `out`.
bool runRotation(Transcoder &t, const uchar *data, qint64 size, bool clockwise, LosslessRotation &out)
{
    if (setjmp(t.err.jump))
        return false;
    jpeg_mem_src(&t.src, data, static_cast<unsigned long>(size));
    jpeg_save_markers(&t.src, JPEG_APP0 + 2, 0xffff);
    jpeg_read_header(&t.src, TRUE);
    if (!wholeMcus(t.src))
        return true;

    auto *common = reinterpret_cast<j_common_ptr>(&t.src);
    jvirt_barray_ptr turned[MAX_COMPONENTS] = {};
    for (int ci = 0; ci < t.src.num_components; ++ci) {
        const jpeg_component_info &comp = t.src.comp_info[ci];
        turned[ci] = (*t.src.mem->request_virt_barray)(common, JPOOL_IMAGE, FALSE, comp.height_in_blocks,
                                                       comp.width_in_blocks, JDIMENSION(comp.h_samp_factor));
    }
    jvirt_barray_ptr *original = jpeg_read_coefficients(&t.src);

    jpeg_mem_dest(&t.dst, &t.output, &t.outputSize);
    jpeg_copy_critical_parameters(&t.src, &t.dst);
    t.dst.image_width = t.src.image_height;
    t.dst.image_height = t.src.image_width;
    for (int ci = 0; ci < t.dst.num_components; ++ci)
        std::swap(t.dst.comp_info[ci].h_samp_factor, t.dst.comp_info[ci].v_samp_factor);
    for (JQUANT_TBL *table : t.dst.quant_tbl_ptrs)
        if (table)
            transpose(*table);
    jpeg_write_coefficients(&t.dst, turned);
    copyIccProfile(t);
    for (int ci = 0; ci < t.src.num_components; ++ci)
        turnComponent(common, t.src.comp_info[ci], original[ci], turned[ci], clockwise);
    jpeg_finish_compress(&t.dst);
    jpeg_finish_decompress(&t.src);

    out.possible = true;
    out.size = QSize(int(t.dst.image_width), int(t.dst.image_height));
    out.data = QByteArray(reinterpret_cast<const char *>(t.output), qsizetype(t.outputSize));
    return true;
}

} // namespace

LosslessRotation rotateJpegLossless(const QString &path, int degrees)
{
    LosslessRotation out;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        out.error = QStringLiteral("The file \"%1\" cannot be read: %2.")
                        .arg(QDir::toNativeSeparators(path), file.errorString());
        return out;
    }
    if (degrees != 90 && degrees != -90)
        return out;
    const QByteArray bytes = file.readAll();

    Transcoder t;
    t.src.err = installJpegErrors(t.err);
    t.dst.err = &t.err.pub;
    jpeg_create_decompress(&t.src);
    jpeg_create_compress(&t.dst);
    const bool ok = runRotation(t, reinterpret_cast<const uchar *>(bytes.constData()), bytes.size(), degrees < 0, out);
    jpeg_destroy_compress(&t.dst);
    jpeg_destroy_decompress(&t.src);
    std::free(t.output);
    if (!ok) {
        out = LosslessRotation();
        out.error = QStringLiteral("The image \"%1\" is damaged or incomplete (%2).")
                        .arg(QDir::toNativeSeparators(path), QString::fromLocal8Bit(t.err.message));
    }
    return out;
}

} // namespace Imaging
