/*
 * Edits pixels of a JPEG held as quantised coefficients, touching as few blocks as it can.
 * TouchedMcus turns pixel rectangles into a grid of marks; for a band of MCU rows, editBand
 * decodes the marked columns to samples, upsamples and converts them to RGB, keeps a copy, runs
 * the edit and compares the two. Blocks with a changed pixel go back through colour conversion,
 * downsampling and the forward DCT into the same coefficient arrays. The buffers are shared by all
 * bands, so allocate comes before the first editBand and bands are edited one at a time.
 */
#include "platform/imaging/jpegblockpixels.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/imaging/blockdct.h"

namespace Imaging {
namespace {

// The largest MCU side: sampling factors run to 4.
constexpr int MaxMcuSide = 4 * DCTSIZE;

// JFIF's YCbCr, in libjpeg's 16-bit fixed point so that the samples we make
// are the ones its decoder and encoder make.
constexpr int ScaleBits = 16;
constexpr int Half = 1 << (ScaleBits - 1);
// Adding 0.5 before the cut rounds to nearest only for values that are not negative, so callers
// write -fix(x) and not fix(-x).
constexpr int fix(double x)
{
    return int(x * (1 << ScaleBits) + 0.5);
}

// The sums can leave 0..255, hence the clamps. With y 100, cb 128 and cr 228, cr becomes 100 and
// red is 100 + 140 = 240, green 100 - 71 = 29 and blue stays 100.
QRgb rgbOf(int y, int cb, int cr)
{
    cb -= 128;
    cr -= 128;
    const int r = y + ((fix(1.40200) * cr + Half) >> ScaleBits);
    const int g = y + ((-fix(0.34414) * cb - fix(0.71414) * cr + Half) >> ScaleBits);
    const int b = y + ((fix(1.77200) * cb + Half) >> ScaleBits);
    return qRgb(std::clamp(r, 0, 255), std::clamp(g, 0, 255), std::clamp(b, 0, 255));
}

// The three rounded weights (19595, 38470, 7471) add up to exactly 65536, so a pixel with r = g =
// b gives back that very value and white cannot pass 255.
uchar lumaOf(QRgb p)
{
    return uchar((fix(0.29900) * qRed(p) + fix(0.58700) * qGreen(p) + fix(0.11400) * qBlue(p) + Half) >> ScaleBits);
}

// The bias is Half - 1 because pure blue would otherwise reach 256 and wrap to 0 in the uchar;
// with it the sum is 16777215, which shifts down to 255. The negative weights add up to the
// positive one, so greys give exactly 128.
uchar blueDifferenceOf(QRgb p)
{
    return uchar((-fix(0.16874) * qRed(p) - fix(0.33126) * qGreen(p) + fix(0.5) * qBlue(p) + (128 << ScaleBits)
                  + Half - 1) >> ScaleBits);
}

// Pure red is the extreme here, and the smaller bias keeps it at 255 in the same way.
uchar redDifferenceOf(QRgb p)
{
    return uchar((fix(0.5) * qRed(p) - fix(0.41869) * qGreen(p) - fix(0.08131) * qBlue(p) + (128 << ScaleBits)
                  + Half - 1) >> ScaleBits);
}

// Decodes the blocks a band's pixels need: those under the band's marked MCU
// columns and, for subsampled components, one block around them, which
// libjpeg's upsampling reads from its neighbours.
void decodeBand(JpegComponent &c, int firstMcuRow, int mcuRows, const std::vector<uchar> &mcuColumns)
{
    const int contextAcross = c.hRatio > 1 ? 1 : 0;
    const int contextDown = c.vRatio > 1 ? 1 : 0;
    std::fill(c.decodedColumns.begin(), c.decodedColumns.end(), 0);
    for (size_t mc = 0; mc < mcuColumns.size(); ++mc) {
        if (!mcuColumns[mc])
            continue;
        // Clamping to the component's real blocks drops the neighbour at the photo's left and
        // right edges, where upsampling repeats the edge sample instead.
        const int first = std::max(0, int(mc) * c.h - contextAcross);
        const int last = std::min(c.widthInBlocks, (int(mc) + 1) * c.h + contextAcross);
        std::fill(c.decodedColumns.begin() + first, c.decodedColumns.begin() + last, 1);
    }
    // Sample storage starts one block row above the band, even for the first band or a component
    // that needs no context. For MCU row 0 this is -8, so block row 0 lands 8 sample rows into the
    // buffer and sampleRow can use one formula for every band.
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
void upsampleRow(const JpegComponent &c, int y, int from, int to, uchar *out)
{
    const int last = c.width - 1;
    if (c.vRatio == 1 && c.hRatio == 1) {
        std::memcpy(out + from, c.sampleRow(y) + from, size_t(to - from));
        return;
    }
    if (c.vRatio == 1) {
        const uchar *s = c.sampleRow(y);
        // Each sample covers two pixels, and each pixel leans towards the sample on its own side.
        // Samples 10 and 20 give (30 + 20 + 2) >> 2 = 13 at x = 1 and (60 + 10 + 1) >> 2 = 17 at x
        // = 2. The bias differs between odd and even pixels so that rounding does not drift one
        // way.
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
    // Even photo rows look to the sample row above, odd ones to the row below: y = 4 pairs row 2
    // with row 1, y = 5 pairs it with row 3. At the photo's top and bottom sampleRow clamps the
    // index, so the edge row is paired with itself.
    const uchar *far = c.sampleRow(y % 2 ? row + 1 : row - 1);
    if (c.hRatio == 1) {
        const int bias = y % 2 ? 2 : 1;
        for (int x = from; x < to; ++x)
            out[x] = uchar((3 * near[x] + far[x] + bias) >> 2);
        return;
    }
    // The vertical sums stay unrounded until the horizontal step, so there is one rounding over a
    // total weight of 16 (9, 3, 3 and 1). Rounding each direction by itself would give other
    // values than libjpeg.
    const auto columnSum = [&](int i) { return 3 * near[i] + far[i]; };
    for (int x = from; x < to; ++x) {
        const int i = x / 2;
        out[x] = x % 2 ? uchar((3 * columnSum(i) + columnSum(std::min(i + 1, last)) + 7) >> 4)
                       : uchar((3 * columnSum(i) + columnSum(std::max(i - 1, 0)) + 8) >> 4);
    }
}

// The band's rows as the decoder would give them, in the marked columns.
void fillPixels(const JpegBlockLayout &layout, QImage &rows, int top, const std::vector<uchar> &mcuColumns,
                std::vector<std::vector<uchar>> &lines)
{
    const int width = layout.size.width();
    for (int y = 0; y < rows.height(); ++y) {
        auto *out = reinterpret_cast<QRgb *>(rows.scanLine(y));
        for (int mc = 0; mc < layout.mcusWide; ++mc) {
            if (!mcuColumns[size_t(mc)])
                continue;
            // The scratch lines are indexed by photo column, not from the start of the MCU.
            // Columns that are not marked keep whatever the band buffer held before.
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

void readMcu(const JpegBlockLayout &layout, const QImage &rows, const QImage &before, int top, int mcuColumn, int mcuRow,
             McuPixels &mcu)
{
    // The caller reuses one McuPixels for many MCUs, so the flag has to be cleared here.
    mcu.any = false;
    const int x0 = mcuColumn * layout.mcuWidth;
    const int y0 = mcuRow * layout.mcuHeight;
    for (int py = 0; py < layout.mcuHeight; ++py) {
        // Clamp in photo coordinates first, then make the row relative to the band. In a photo 100
        // rows high with 16-row MCUs, rows 100 to 111 of the last MCU all read row 99.
        const int y = std::min(y0 + py, layout.size.height() - 1) - top;
        const auto *edited = reinterpret_cast<const QRgb *>(rows.constScanLine(y));
        const auto *original = reinterpret_cast<const QRgb *>(before.constScanLine(y));
        for (int px = 0; px < layout.mcuWidth; ++px) {
            const int x = std::min(x0 + px, layout.size.width() - 1);
            const QRgb p = edited[x];
            // The top byte carries no colour in RGB32, and an edit may leave a different value
            // there, so it must not count as a change.
            const bool changed = (p & 0xffffff) != (original[x] & 0xffffff);
            mcu.changed[py][px] = changed;
            mcu.any = mcu.any || changed;
            // Samples are taken from unchanged pixels too, because a block with one changed pixel
            // is encoded again as a whole.
            mcu.samples[0][py][px] = lumaOf(p);
            if (!layout.grey) {
                mcu.samples[1][py][px] = blueDifferenceOf(p);
                mcu.samples[2][py][px] = redDifferenceOf(p);
            }
        }
    }
}

// The rectangle is in photo pixels counted from the MCU's own corner.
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
void downsampleBlock(const JpegComponent &c, const uchar (*full)[MaxMcuSide], int x0, int y0,
                     uchar (&block)[DCTSIZE][DCTSIZE])
{
    for (int y = 0; y < DCTSIZE; ++y)
        for (int x = 0; x < DCTSIZE; ++x) {
            // Where chroma is halved across, the bias follows the column: a pair of 10 and 11
            // gives 10 in even columns and 11 in odd ones. Halved only downwards, the same pair
            // always gives 11.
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
void encodeMcu(JpegBlockLayout &layout, const McuPixels &mcu, int mcuColumn, int mcuRow)
{
    for (size_t ci = 0; ci < layout.components.size(); ++ci) {
        JpegComponent &c = layout.components[ci];
        // A block's footprint is the photo area it covers, so the test differs per component. With
        // chroma halved both ways, one changed pixel at (3, 12) of a 16 x 16 MCU rewrites the
        // lower left luma block and both chroma blocks, while the other three luma blocks keep
        // their coefficients.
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
                // This overwrites the coefficients that decodeBand read, so a following band that
                // needs this block row as context decodes the edited version.
                forwardDct(&block[0][0], DCTSIZE, c.quant, c.blockRows[size_t(row)][column]);
            }
        }
    }
}

} // namespace

const uchar *JpegComponent::sampleRow(int row) const
{
    // Only rows decoded for the current band hold valid samples; the clamp covers the photo's
    // edges, not the band's.
    return samples.data() + qsizetype(std::clamp(row, 0, height - 1) - firstSampleRow) * stride();
}

TouchedMcus::TouchedMcus(const JpegBlockLayout &layout, const QList<QRect> &rects)
    : m_wide(layout.mcusWide)
    , m_marks(size_t(layout.mcusWide) * size_t(layout.mcusHigh), 0)
{
    const QRect photo(QPoint(0, 0), layout.size);
    for (const QRect &rect : rects) {
        const QRect r = rect.normalized().intersected(photo);
        if (r.isEmpty())
            continue;
        // QRect's bottom and right are inclusive, hence the <= here and the + 1 on the end of the
        // fill. With MCUs 16 wide, pixels 10 to 20 mark columns 0 and 1.
        for (int row = r.top() / layout.mcuHeight; row <= r.bottom() / layout.mcuHeight; ++row)
            std::fill(m_marks.begin() + qsizetype(row) * m_wide + r.left() / layout.mcuWidth,
                      m_marks.begin() + qsizetype(row) * m_wide + r.right() / layout.mcuWidth + 1, 1);
    }
}

bool TouchedMcus::inRow(int row) const
{
    const auto begin = m_marks.begin() + qsizetype(row) * m_wide;
    return std::find(begin, begin + m_wide, 1) != begin + m_wide;
}

double TouchedMcus::share() const
{
    // A grid without MCUs counts as untouched, which also avoids dividing by zero.
    return m_marks.empty() ? 0.0 : double(std::count(m_marks.begin(), m_marks.end(), 1)) / double(m_marks.size());
}

int JpegBlockBandEditor::bandMcuRows(const JpegBlockLayout &layout)
{
    // MCUs 16 rows high give 8 per band, those 8 rows high give 16.
    return std::max(1, 128 / layout.mcuHeight);
}

// The layout and the marks are held by reference and must outlive the editor.
JpegBlockBandEditor::JpegBlockBandEditor(JpegBlockLayout &layout, const TouchedMcus &touched, RowBandEdit edit)
    : m_layout(layout)
    , m_touched(touched)
    , m_edit(std::move(edit))
{
}

bool JpegBlockBandEditor::allocate()
{
    const int mcuRows = bandMcuRows(m_layout);
    const int height = std::min(m_layout.size.height(), mcuRows * m_layout.mcuHeight);
    m_band = QImage(m_layout.size.width(), height, QImage::Format_RGB32);
    m_before = QImage(m_band.size(), m_band.format());
    if (m_band.isNull() || m_before.isNull())
        return false;
    for (JpegComponent &c : m_layout.components) {
        // The two extra block rows are the context above and below the band; decodeBand's offset
        // relies on the upper one being there.
        c.samples.resize(size_t(c.stride()) * size_t((mcuRows * c.v + 2) * DCTSIZE));
        c.decodedColumns.resize(size_t(c.widthInBlocks));
        m_lines.emplace_back(size_t(m_layout.size.width()));
    }
    return true;
}

void JpegBlockBandEditor::editBand(int firstMcuRow, int mcuRows)
{
    // One set of columns serves the whole band: a column touched in any of its rows is decoded in
    // all of them. The loop at the end goes back to the exact marks.
    std::vector<uchar> mcuColumns(size_t(m_layout.mcusWide), 0);
    for (int row = firstMcuRow; row < firstMcuRow + mcuRows; ++row)
        for (int mc = 0; mc < m_layout.mcusWide; ++mc)
            mcuColumns[size_t(mc)] = mcuColumns[size_t(mc)] || m_touched.at(mc, row);
    for (JpegComponent &c : m_layout.components)
        decodeBand(c, firstMcuRow, mcuRows, mcuColumns);

    const int top = firstMcuRow * m_layout.mcuHeight;
    const int height = std::min(m_layout.size.height(), top + mcuRows * m_layout.mcuHeight) - top;
    // Wraps the band buffer's memory without copying it, cut to the rows that exist, since the
    // photo's last band may be shorter.
    QImage rows(m_band.bits(), m_band.width(), height, m_band.bytesPerLine(), m_band.format());
    fillPixels(m_layout, rows, top, mcuColumns, m_lines);
    // The copy has to be taken after the fill and before the edit, as it is what readMcu compares
    // against. One memcpy will do because both images share width, format and so line length.
    std::memcpy(m_before.bits(), rows.constBits(), size_t(rows.bytesPerLine()) * size_t(height));
    m_edit(rows, top);

    McuPixels mcu;
    for (int row = firstMcuRow; row < firstMcuRow + mcuRows; ++row)
        for (int mc = 0; mc < m_layout.mcusWide; ++mc) {
            // Drops whatever the edit drew in MCUs that were decoded only because another row of
            // the band needed their column.
            if (!m_touched.at(mc, row))
                continue;
            readMcu(m_layout, rows, m_before, top, mc, row, mcu);
            if (mcu.any)
                encodeMcu(m_layout, mcu, mc, row);
        }
}

} // namespace Imaging
