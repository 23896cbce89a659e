#include "platform/imaging/jpegrotate.h"

#include <QFile>

#include <cstdlib>
#include <utility>

#include "platform/imaging/jpegerrors.h"
#include "platform/shell/shownpath.h"

namespace Imaging {
namespace {

// One component of the turned picture. The encoder asks for its blocks a
// strip of rows at a time, in order; each strip is turned from the source
// coefficients when asked for, so the turned picture never exists whole.
struct TurnedComponent
{
    j_common_ptr src;
    jvirt_barray_ptr from;
    int srcWidth;  // source component size in blocks
    int srcHeight;
    int srcStrip;  // source rows libjpeg hands out at once (its v sampling)
    JBLOCKARRAY strip;
    bool clockwise;
};

struct Transcoder
{
    jpeg_decompress_struct src;
    jpeg_compress_struct dst;
    JpegErrorManager err;
    unsigned char *output = nullptr;
    unsigned long outputSize = 0;
    TurnedComponent turned[MAX_COMPONENTS] = {};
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

// Destination block (x, y) comes from source block (y, H - 1 - x) when
// turning clockwise and (W - 1 - y, x) otherwise, W x H being the source
// component's size in blocks.
void turnStrip(TurnedComponent &c, int firstRow, int rows)
{
    for (int x0 = 0; x0 < c.srcHeight; x0 += c.srcStrip) {
        const int firstSrcRow = c.clockwise ? c.srcHeight - x0 - c.srcStrip : x0;
        JBLOCKARRAY srcRows = (*c.src->mem->access_virt_barray)(c.src, c.from, JDIMENSION(firstSrcRow),
                                                                JDIMENSION(c.srcStrip), FALSE);
        for (int oy = 0; oy < rows; ++oy) {
            const int y = firstRow + oy;
            const int column = c.clockwise ? y : c.srcWidth - 1 - y;
            for (int ox = 0; ox < c.srcStrip; ++ox) {
                const int row = c.clockwise ? c.srcStrip - 1 - ox : ox;
                turnBlock(srcRows[row][column], c.strip[oy][x0 + ox], c.clockwise);
            }
        }
    }
}

// Stands in for the encoder's virtual-array access; the array handles it
// gets are our TurnedComponents.
JBLOCKARRAY accessTurned(j_common_ptr, jvirt_barray_ptr handle, JDIMENSION firstRow, JDIMENSION rows, boolean)
{
    auto &component = *reinterpret_cast<TurnedComponent *>(handle);
    turnStrip(component, int(firstRow), int(rows));
    return component.strip;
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

    auto *dstCommon = reinterpret_cast<j_common_ptr>(&t.dst);
    jvirt_barray_ptr turned[MAX_COMPONENTS] = {};
    for (int ci = 0; ci < t.src.num_components; ++ci) {
        const jpeg_component_info &comp = t.src.comp_info[ci];
        TurnedComponent &c = t.turned[ci];
        c.src = reinterpret_cast<j_common_ptr>(&t.src);
        c.from = original[ci];
        c.srcWidth = int(comp.width_in_blocks);
        c.srcHeight = int(comp.height_in_blocks);
        c.srcStrip = comp.v_samp_factor;
        c.strip = (*t.dst.mem->alloc_barray)(dstCommon, JPOOL_IMAGE, comp.height_in_blocks,
                                              JDIMENSION(comp.h_samp_factor));
        c.clockwise = clockwise;
        turned[ci] = reinterpret_cast<jvirt_barray_ptr>(&c);
    }
    jpeg_write_coefficients(&t.dst, turned);
    t.dst.mem->access_virt_barray = accessTurned;
    copyIccProfile(t);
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
                        .arg(shownPath(path), file.errorString());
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
                        .arg(shownPath(path), QString::fromLocal8Bit(t.err.message));
    }
    return out;
}

} // namespace Imaging
