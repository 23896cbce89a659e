#include "platform/imaging/jpegblockedit.h"

#include <QImage>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/imaging/blockdct.h"
#include "platform/imaging/jpegdestination.h"
#include "platform/imaging/jpegerrors.h"

namespace Imaging {
namespace {

// Touched MCU rows are edited this many pixel rows at a time: a 6000-pixel
// wide band of 128 rows takes 3 MB, twice over with the copy that shows
// which blocks the edit changed.
constexpr int BandRows = 128;

// The largest MCU side: sampling factors run to 4.
constexpr int MaxMcuSide = 4 * DCTSIZE;

// One component's coefficients, sampling and decoded samples.
struct Component
{
    std::vector<JBLOCKROW> blockRows; // every block row of the coefficient array
    const UINT16 *quant = nullptr;
    int h = 1;      // sampling factors
    int v = 1;
    int hRatio = 1; // photo pixels per sample, across and down
    int vRatio = 1;
    int widthInBlocks = 0;
    int heightInBlocks = 0;
    int width = 0;  // samples that hold the photo; blocks pad beyond
    int height = 0;

    // Decoded samples of the current band and one block row either side.
    std::vector<uchar> samples;
    int firstSampleRow = 0;
    std::vector<uchar> decodedColumns; // per block column: decoded for this band

    int stride() const { return widthInBlocks * DCTSIZE; }
    const uchar *sampleRow(int row) const
    {
        return samples.data() + qsizetype(std::clamp(row, 0, height - 1) - firstSampleRow) * stride();
    }
};

struct Layout
{
    QSize size;
    int mcuWidth = DCTSIZE;
    int mcuHeight = DCTSIZE;
    int mcusWide = 0;
    int mcusHigh = 0;
    bool grey = false;
    std::vector<Component> components;
};

// Which MCUs the edit may change.
class TouchedMcus
{
public:
    TouchedMcus(const Layout &layout, const QList<QRect> &rects)
        : m_wide(layout.mcusWide)
        , m_high(layout.mcusHigh)
        , m_marks(size_t(m_wide) * size_t(m_high), 0)
    {
        const QRect photo(QPoint(0, 0), layout.size);
        for (const QRect &rect : rects) {
            const QRect r = rect.normalized().intersected(photo);
            if (r.isEmpty())
                continue;
            for (int row = r.top() / layout.mcuHeight; row <= r.bottom() / layout.mcuHeight; ++row)
                std::fill(m_marks.begin() + qsizetype(row) * m_wide + r.left() / layout.mcuWidth,
                          m_marks.begin() + qsizetype(row) * m_wide + r.right() / layout.mcuWidth + 1, 1);
        }
    }

    bool at(int column, int row) const { return m_marks[size_t(row) * size_t(m_wide) + size_t(column)]; }
    bool inRow(int row) const
    {
        const auto begin = m_marks.begin() + qsizetype(row) * m_wide;
        return std::find(begin, begin + m_wide, 1) != begin + m_wide;
    }
    double share() const
    {
        return m_marks.empty() ? 0.0 : double(std::count(m_marks.begin(), m_marks.end(), 1)) / double(m_marks.size());
    }

private:
    int m_wide;
    int m_high;
    std::vector<uchar> m_marks;
};

struct Transcoder
{
    jpeg_decompress_struct src;
    jpeg_compress_struct dst;
    JpegErrorManager err;
    jvirt_barray_ptr *coefficients = nullptr;
    ByteArrayDestination dest;
    QByteArray output;

    Transcoder()
    {
        src.err = installJpegErrors(err);
        dst.err = &err.pub;
        jpeg_create_decompress(&src);
        jpeg_create_compress(&dst);
    }
    ~Transcoder()
    {
        jpeg_destroy_compress(&dst);
        jpeg_destroy_decompress(&src);
    }
    Q_DISABLE_COPY(Transcoder)
};

// Each libjpeg step sits behind its own setjmp; nothing with a destructor
// lives in those frames, since longjmp skips it.

bool readHeader(Transcoder &t, const uchar *data, qint64 size)
{
    if (setjmp(t.err.jump))
        return false;
    jpeg_mem_src(&t.src, data, static_cast<unsigned long>(size));
    // Every marker goes to the result as it came: EXIF, XMP, ICC, comments.
    for (int app = 0; app < 16; ++app)
        jpeg_save_markers(&t.src, JPEG_APP0 + app, 0xffff);
    jpeg_save_markers(&t.src, JPEG_COM, 0xffff);
    jpeg_read_header(&t.src, TRUE);
    return true;
}

// Colour or grey, 8 bits, and chroma at most halved each way: the sampling
// our upsampling and downsampling reproduce.
bool isEditableLayout(const jpeg_decompress_struct &src)
{
    const bool colour = src.jpeg_color_space == JCS_YCbCr && src.num_components == 3;
    const bool grey = src.jpeg_color_space == JCS_GRAYSCALE && src.num_components == 1;
    if (src.data_precision != 8 || !(colour || grey))
        return false;
    for (int ci = 0; ci < src.num_components; ++ci) {
        const jpeg_component_info &c = src.comp_info[ci];
        const auto halvedAtMost = [](int max, int factor) { return max % factor == 0 && max / factor <= 2; };
        if (!halvedAtMost(src.max_h_samp_factor, c.h_samp_factor)
            || !halvedAtMost(src.max_v_samp_factor, c.v_samp_factor))
            return false;
    }
    return true;
}

Layout layoutOf(const jpeg_decompress_struct &src)
{
    Layout layout;
    layout.size = QSize(int(src.image_width), int(src.image_height));
    layout.mcuWidth = src.max_h_samp_factor * DCTSIZE;
    layout.mcuHeight = src.max_v_samp_factor * DCTSIZE;
    layout.mcusWide = (layout.size.width() + layout.mcuWidth - 1) / layout.mcuWidth;
    layout.mcusHigh = (layout.size.height() + layout.mcuHeight - 1) / layout.mcuHeight;
    layout.grey = src.num_components == 1;
    layout.components.resize(size_t(src.num_components));
    for (int ci = 0; ci < src.num_components; ++ci) {
        const jpeg_component_info &info = src.comp_info[ci];
        Component &c = layout.components[size_t(ci)];
        c.h = info.h_samp_factor;
        c.v = info.v_samp_factor;
        c.hRatio = src.max_h_samp_factor / c.h;
        c.vRatio = src.max_v_samp_factor / c.v;
        c.widthInBlocks = int(info.width_in_blocks);
        c.heightInBlocks = int(info.height_in_blocks);
        c.width = int(info.downsampled_width);
        c.height = int(info.downsampled_height);
    }
    return layout;
}

// Reads every scan (the one entropy decode) and notes where each block row
// lives. libjpeg-turbo keeps coefficient arrays whole in memory (it has no
// backing store), so the row pointers stay valid until the arrays go.
bool readCoefficients(Transcoder &t, Layout &layout)
{
    if (setjmp(t.err.jump))
        return false;
    t.coefficients = jpeg_read_coefficients(&t.src);
    auto *common = reinterpret_cast<j_common_ptr>(&t.src);
    for (int ci = 0; ci < t.src.num_components; ++ci) {
        Component &c = layout.components[size_t(ci)];
        const jpeg_component_info &info = t.src.comp_info[ci];
        if (!info.quant_table) { // a component no scan held
            std::snprintf(t.err.message, sizeof t.err.message, "component %d has no data", ci + 1);
            return false;
        }
        c.quant = info.quant_table->quantval;
        for (int row = 0; row < c.heightInBlocks; ++row)
            c.blockRows[size_t(row)] =
                (*t.src.mem->access_virt_barray)(common, t.coefficients[ci], JDIMENSION(row), 1, TRUE)[0];
    }
    return true;
}

// Writes the (edited) coefficients with the source's tables, sampling,
// progression, restart interval and markers, and checks the source's end.
bool writeResult(Transcoder &t, qint64 sourceSize)
{
    if (setjmp(t.err.jump))
        return false;
    // About the source's size; an eighth more for entropy tables less tuned than the source's.
    setByteArrayDestination(&t.dst, t.dest, t.output, qsizetype(sourceSize + sourceSize / 8 + 65536));
    jpeg_copy_critical_parameters(&t.src, &t.dst);
    t.dst.write_JFIF_header = t.src.saw_JFIF_marker;
    t.dst.restart_interval = t.src.restart_interval;
    if (t.src.progressive_mode)
        jpeg_simple_progression(&t.dst);
    jpeg_write_coefficients(&t.dst, t.coefficients);
    for (jpeg_saved_marker_ptr m = t.src.marker_list; m; m = m->next) {
        const bool jfif = m->marker == JPEG_APP0 && m->data_length >= 5 && std::memcmp(m->data, "JFIF", 5) == 0;
        if (jfif && t.dst.write_JFIF_header)
            continue; // written already, with the same density
        jpeg_write_marker(&t.dst, m->marker, m->data, m->data_length);
    }
    jpeg_finish_compress(&t.dst);
    jpeg_finish_decompress(&t.src);
    return true;
}

// JFIF's YCbCr, in libjpeg's 16-bit fixed point so that the samples we make
// are the ones its decoder and encoder make.
constexpr int ScaleBits = 16;
constexpr int Half = 1 << (ScaleBits - 1);
constexpr int fix(double x)
{
    return int(x * (1 << ScaleBits) + 0.5);
}

QRgb rgbOf(int y, int cb, int cr)
{
    cb -= 128;
    cr -= 128;
    const int r = y + ((fix(1.40200) * cr + Half) >> ScaleBits);
    const int g = y + ((-fix(0.34414) * cb - fix(0.71414) * cr + Half) >> ScaleBits);
    const int b = y + ((fix(1.77200) * cb + Half) >> ScaleBits);
    return qRgb(std::clamp(r, 0, 255), std::clamp(g, 0, 255), std::clamp(b, 0, 255));
}

uchar lumaOf(QRgb p)
{
    return uchar((fix(0.29900) * qRed(p) + fix(0.58700) * qGreen(p) + fix(0.11400) * qBlue(p) + Half) >> ScaleBits);
}

uchar blueDifferenceOf(QRgb p)
{
    return uchar((-fix(0.16874) * qRed(p) - fix(0.33126) * qGreen(p) + fix(0.5) * qBlue(p) + (128 << ScaleBits)
                  + Half - 1) >> ScaleBits);
}

uchar redDifferenceOf(QRgb p)
{
    return uchar((fix(0.5) * qRed(p) - fix(0.41869) * qGreen(p) - fix(0.08131) * qBlue(p) + (128 << ScaleBits)
                  + Half - 1) >> ScaleBits);
}

// Decodes the blocks a band's pixels need: those under the band's marked MCU
// columns and, for subsampled components, one block around them, which
// libjpeg's upsampling reads from its neighbours.
void decodeBand(Component &c, int firstMcuRow, int mcuRows, const std::vector<uchar> &mcuColumns)
{
    const int contextAcross = c.hRatio > 1 ? 1 : 0;
    const int contextDown = c.vRatio > 1 ? 1 : 0;
    std::fill(c.decodedColumns.begin(), c.decodedColumns.end(), 0);
    for (size_t mc = 0; mc < mcuColumns.size(); ++mc) {
        if (!mcuColumns[mc])
            continue;
        const int first = std::max(0, int(mc) * c.h - contextAcross);
        const int last = std::min(c.widthInBlocks, (int(mc) + 1) * c.h + contextAcross);
        std::fill(c.decodedColumns.begin() + first, c.decodedColumns.begin() + last, 1);
    }
    c.firstSampleRow = (firstMcuRow * c.v - 1) * DCTSIZE;
    const int firstBlockRow = std::max(0, firstMcuRow * c.v - contextDown);
    const int endBlockRow = std::min(c.heightInBlocks, (firstMcuRow + mcuRows) * c.v + contextDown);
    for (int row = firstBlockRow; row < endBlockRow; ++row) {
        uchar *out = c.samples.data() + qsizetype(row * DCTSIZE - c.firstSampleRow) * c.stride();
        for (int column = 0; column < c.widthInBlocks; ++column)
            if (c.decodedColumns[size_t(column)])
                inverseDct(c.blockRows[size_t(row)][column], c.quant, out + column * DCTSIZE, c.stride());
    }
}

// One row of a component at photo resolution, pixels [from, to): libjpeg's
// "fancy" (triangle) upsampling, the decoder's default, edges repeated.
void upsampleRow(const Component &c, int y, int from, int to, uchar *out)
{
    const int last = c.width - 1;
    if (c.vRatio == 1 && c.hRatio == 1) {
        std::memcpy(out + from, c.sampleRow(y) + from, size_t(to - from));
        return;
    }
    if (c.vRatio == 1) {
        const uchar *s = c.sampleRow(y);
        for (int x = from; x < to; ++x) {
            const int i = x / 2;
            out[x] = x % 2 ? uchar((3 * s[i] + s[std::min(i + 1, last)] + 2) >> 2)
                           : uchar((3 * s[i] + s[std::max(i - 1, 0)] + 1) >> 2);
        }
        return;
    }
    // The nearer sample row counts three times, the next nearer once.
    const int row = y / 2;
    const uchar *near = c.sampleRow(row);
    const uchar *far = c.sampleRow(y % 2 ? row + 1 : row - 1);
    if (c.hRatio == 1) {
        const int bias = y % 2 ? 2 : 1;
        for (int x = from; x < to; ++x)
            out[x] = uchar((3 * near[x] + far[x] + bias) >> 2);
        return;
    }
    const auto columnSum = [&](int i) { return 3 * near[i] + far[i]; };
    for (int x = from; x < to; ++x) {
        const int i = x / 2;
        out[x] = x % 2 ? uchar((3 * columnSum(i) + columnSum(std::min(i + 1, last)) + 7) >> 4)
                       : uchar((3 * columnSum(i) + columnSum(std::max(i - 1, 0)) + 8) >> 4);
    }
}

// The band's rows as the decoder would give them, in the marked columns.
void fillPixels(Layout &layout, QImage &rows, int top, const std::vector<uchar> &mcuColumns,
                std::vector<std::vector<uchar>> &lines)
{
    const int width = layout.size.width();
    for (int y = 0; y < rows.height(); ++y) {
        auto *out = reinterpret_cast<QRgb *>(rows.scanLine(y));
        for (int mc = 0; mc < layout.mcusWide; ++mc) {
            if (!mcuColumns[size_t(mc)])
                continue;
            const int from = mc * layout.mcuWidth;
            const int to = std::min(width, from + layout.mcuWidth);
            for (size_t ci = 0; ci < layout.components.size(); ++ci)
                upsampleRow(layout.components[ci], top + y, from, to, lines[ci].data());
            const uchar *luma = lines[0].data();
            if (layout.grey) {
                for (int x = from; x < to; ++x)
                    out[x] = qRgb(luma[x], luma[x], luma[x]);
            } else {
                for (int x = from; x < to; ++x)
                    out[x] = rgbOf(luma[x], lines[1][size_t(x)], lines[2][size_t(x)]);
            }
        }
    }
}

// One MCU of the edited band at photo resolution, per component, edges
// repeated beyond the photo as libjpeg's encoder repeats them; `changed`
// says which of its pixels the edit changed.
struct McuPixels
{
    uchar samples[3][MaxMcuSide][MaxMcuSide];
    bool changed[MaxMcuSide][MaxMcuSide];
    bool any = false;
};

void readMcu(const Layout &layout, const QImage &rows, const QImage &before, int top, int mcuColumn, int mcuRow,
             McuPixels &mcu)
{
    mcu.any = false;
    const int x0 = mcuColumn * layout.mcuWidth;
    const int y0 = mcuRow * layout.mcuHeight;
    for (int py = 0; py < layout.mcuHeight; ++py) {
        const int y = std::min(y0 + py, layout.size.height() - 1) - top;
        const auto *edited = reinterpret_cast<const QRgb *>(rows.constScanLine(y));
        const auto *original = reinterpret_cast<const QRgb *>(before.constScanLine(y));
        for (int px = 0; px < layout.mcuWidth; ++px) {
            const int x = std::min(x0 + px, layout.size.width() - 1);
            const QRgb p = edited[x];
            const bool changed = (p & 0xffffff) != (original[x] & 0xffffff);
            mcu.changed[py][px] = changed;
            mcu.any = mcu.any || changed;
            mcu.samples[0][py][px] = lumaOf(p);
            if (!layout.grey) {
                mcu.samples[1][py][px] = blueDifferenceOf(p);
                mcu.samples[2][py][px] = redDifferenceOf(p);
            }
        }
    }
}

bool footprintChanged(const McuPixels &mcu, int x0, int y0, int width, int height)
{
    for (int y = y0; y < y0 + height; ++y)
        for (int x = x0; x < x0 + width; ++x)
            if (mcu.changed[y][x])
                return true;
    return false;
}

// libjpeg's downsampling: plain averages, with the rounding bias it
// alternates so that halves do not all round the same way.
void downsampleBlock(const Component &c, const uchar (*full)[MaxMcuSide], int x0, int y0,
                     uchar (&block)[DCTSIZE][DCTSIZE])
{
    for (int y = 0; y < DCTSIZE; ++y)
        for (int x = 0; x < DCTSIZE; ++x) {
            const int fx = x0 + x * c.hRatio;
            const int fy = y0 + y * c.vRatio;
            if (c.hRatio == 1 && c.vRatio == 1)
                block[y][x] = full[fy][fx];
            else if (c.vRatio == 1)
                block[y][x] = uchar((full[fy][fx] + full[fy][fx + 1] + (x & 1)) >> 1);
            else if (c.hRatio == 1)
                block[y][x] = uchar((full[fy][fx] + full[fy + 1][fx] + 1) / 2);
            else
                block[y][x] = uchar((full[fy][fx] + full[fy][fx + 1] + full[fy + 1][fx] + full[fy + 1][fx + 1]
                                     + 1 + (x & 1)) >> 2);
        }
}

// Puts back the blocks of one MCU whose pixels the edit changed.
void encodeMcu(Layout &layout, const McuPixels &mcu, int mcuColumn, int mcuRow)
{
    for (size_t ci = 0; ci < layout.components.size(); ++ci) {
        Component &c = layout.components[ci];
        const int footprintWidth = DCTSIZE * c.hRatio;
        const int footprintHeight = DCTSIZE * c.vRatio;
        for (int by = 0; by < c.v; ++by) {
            const int row = mcuRow * c.v + by;
            for (int bx = 0; bx < c.h; ++bx) {
                const int column = mcuColumn * c.h + bx;
                const int x0 = bx * footprintWidth;
                const int y0 = by * footprintHeight;
                // Blocks past the last real one are the encoder's padding.
                if (column >= c.widthInBlocks || row >= c.heightInBlocks
                    || !footprintChanged(mcu, x0, y0, footprintWidth, footprintHeight))
                    continue;
                uchar block[DCTSIZE][DCTSIZE];
                downsampleBlock(c, mcu.samples[ci], x0, y0, block);
                forwardDct(&block[0][0], DCTSIZE, c.quant, c.blockRows[size_t(row)][column]);
            }
        }
    }
}

// Decodes, edits and re-encodes the touched MCUs of MCU rows
// [firstMcuRow, firstMcuRow + mcuRows).
void editBand(Layout &layout, const TouchedMcus &touched, const RowBandEdit &edit, int firstMcuRow, int mcuRows,
              QImage &band, QImage &before, std::vector<std::vector<uchar>> &lines)
{
    std::vector<uchar> mcuColumns(size_t(layout.mcusWide), 0);
    for (int row = firstMcuRow; row < firstMcuRow + mcuRows; ++row)
        for (int mc = 0; mc < layout.mcusWide; ++mc)
            mcuColumns[size_t(mc)] = mcuColumns[size_t(mc)] || touched.at(mc, row);
    for (Component &c : layout.components)
        decodeBand(c, firstMcuRow, mcuRows, mcuColumns);

    const int top = firstMcuRow * layout.mcuHeight;
    const int height = std::min(layout.size.height(), top + mcuRows * layout.mcuHeight) - top;
    QImage rows(band.bits(), band.width(), height, band.bytesPerLine(), band.format());
    fillPixels(layout, rows, top, mcuColumns, lines);
    std::memcpy(before.bits(), rows.constBits(), size_t(rows.bytesPerLine()) * size_t(height));
    edit(rows, top);

    McuPixels mcu;
    for (int row = firstMcuRow; row < firstMcuRow + mcuRows; ++row)
        for (int mc = 0; mc < layout.mcusWide; ++mc) {
            if (!touched.at(mc, row))
                continue;
            readMcu(layout, rows, before, top, mc, row, mcu);
            if (mcu.any)
                encodeMcu(layout, mcu, mc, row);
        }
}

// Allocates the band buffers, then edits each run of touched MCU rows a
// band at a time. False when the memory is not there.
bool editTouchedBands(Layout &layout, const TouchedMcus &touched, const RowBandEdit &edit)
{
    const int bandMcuRows = std::max(1, BandRows / layout.mcuHeight);
    const int bandHeight = std::min(layout.size.height(), bandMcuRows * layout.mcuHeight);
    QImage band(layout.size.width(), bandHeight, QImage::Format_RGB32);
    QImage before(band.size(), band.format());
    if (band.isNull() || before.isNull())
        return false;
    std::vector<std::vector<uchar>> lines;
    for (Component &c : layout.components) {
        c.samples.resize(size_t(c.stride()) * size_t((bandMcuRows * c.v + 2) * DCTSIZE));
        c.decodedColumns.resize(size_t(c.widthInBlocks));
        lines.emplace_back(size_t(layout.size.width()));
    }
    for (int row = 0; row < layout.mcusHigh;) {
        if (!touched.inRow(row)) {
            ++row;
            continue;
        }
        int rows = 1;
        while (rows < bandMcuRows && row + rows < layout.mcusHigh && touched.inRow(row + rows))
            ++rows;
        editBand(layout, touched, edit, row, rows, band, before, lines);
        row += rows;
    }
    return true;
}

JpegBandsResult notTaken(const QString &why)
{
    JpegBandsResult result;
    result.error = why;
    result.taken = false;
    return result;
}

} // namespace

JpegBandsResult editJpegBlocks(const uchar *data, qint64 size, qint64 maxPixels, double maxTouchedShare,
                               const JpegBlockEditStart &start)
{
    Transcoder t;
    if (!readHeader(t, data, size))
        return notTaken(QString::fromLocal8Bit(t.err.message));
    if (qint64(t.src.image_width) * t.src.image_height > maxPixels)
        return notTaken(QStringLiteral("too large"));
    if (!isEditableLayout(t.src))
        return notTaken(QStringLiteral("not a colour or grey JPEG with plain sampling"));

    Layout layout = layoutOf(t.src);
    JpegBandsResult result;
    result.size = layout.size;
    const JpegBlockEditPlan plan = start(layout.size);
    if (!plan.edit) {
        result.error = QStringLiteral("the edit could not be prepared");
        return result;
    }
    const TouchedMcus touched(layout, plan.touched);
    if (touched.share() > maxTouchedShare)
        return notTaken(QStringLiteral("the edit touches too much of the photo"));

    for (Component &c : layout.components)
        c.blockRows.resize(size_t(c.heightInBlocks));
    if (!readCoefficients(t, layout)) {
        result.error = QString::fromLocal8Bit(t.err.message);
        result.damaged = true;
        return result;
    }
    if (!editTouchedBands(layout, touched, plan.edit)) {
        result.error = QStringLiteral("not enough memory");
        return result;
    }
    // The source was read to its end with the coefficients: a failure now is the output's.
    if (!writeResult(t, size)) {
        result.error = QString::fromLocal8Bit(t.err.message);
        return result;
    }
    result.jpeg = std::move(t.output);
    return result;
}

} // namespace Imaging
