#pragma once

#include <QImage>
#include <QList>
#include <QRect>
#include <QSize>

#include <cstdio>
#include <vector>

#include <jpeglib.h>

#include "platform/imaging/jpegbands.h"

namespace Imaging {

// One component of a JPEG held as quantised coefficients, and the samples
// of it decoded for the band being edited.
struct JpegComponent
{
    std::vector<JBLOCKROW> blockRows; // every block row of the coefficients, padding rows included
    const UINT16 *quant = nullptr;
    int h = 1;      // sampling factors
    int v = 1;
    int hRatio = 1; // photo pixels per sample, across and down
    int vRatio = 1;
    int widthInBlocks = 0;
    int heightInBlocks = 0;
    int width = 0;  // samples that hold the photo; blocks pad beyond
    int height = 0;

    std::vector<uchar> samples;        // the band's rows and one block row either side
    int firstSampleRow = 0;
    std::vector<uchar> decodedColumns; // per block column: decoded for this band

    int stride() const { return widthInBlocks * DCTSIZE; }
    const uchar *sampleRow(int row) const;
};

// A JPEG's geometry in MCUs (the iMCU: max sampling factors x 8 pixels).
struct JpegBlockLayout
{
    QSize size;
    int mcuWidth = DCTSIZE;
    int mcuHeight = DCTSIZE;
    int mcusWide = 0;
    int mcusHigh = 0;
    bool grey = false;
    std::vector<JpegComponent> components;
};

// Which MCUs an edit may change: those that meet any of its rectangles.
class TouchedMcus
{
public:
    TouchedMcus(const JpegBlockLayout &layout, const QList<QRect> &rects);
    bool at(int column, int row) const { return m_marks[size_t(row) * size_t(m_wide) + size_t(column)]; }
    bool inRow(int row) const;
    double share() const;

private:
    int m_wide;
    std::vector<uchar> m_marks;
};

// Edits bands of MCU rows in the coefficients: decodes the touched MCUs to
// pixels as libjpeg's decoder would give them (fancy upsampling, JFIF
// YCbCr), lets the edit change them, and re-encodes the blocks whose pixels
// changed as libjpeg's encoder would (its downsampling and rounding) with
// the component's own quantisation table.
class JpegBlockBandEditor
{
public:
    // Most MCU rows edited in one band, so that a band holds about 128
    // pixel rows: 3 MB for a 6000-pixel-wide photo, twice over with the
    // copy that shows which pixels the edit changed.
    static int bandMcuRows(const JpegBlockLayout &layout);

    JpegBlockBandEditor(JpegBlockLayout &layout, const TouchedMcus &touched, RowBandEdit edit);
    // False when the band buffers cannot be had.
    bool allocate();
    // MCU rows [firstMcuRow, firstMcuRow + mcuRows), at most bandMcuRows(),
    // whose coefficients and the block row on either side are final.
    void editBand(int firstMcuRow, int mcuRows);

private:
    JpegBlockLayout &m_layout;
    const TouchedMcus &m_touched;
    RowBandEdit m_edit;
    QImage m_band;
    QImage m_before;
    std::vector<std::vector<uchar>> m_lines; // one photo row per component
};

} // namespace Imaging
