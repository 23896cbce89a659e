#include "platform/imaging/jpegblockedit.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/imaging/jpegblockpixels.h"
#include "platform/imaging/jpegblocksplice.h"
#include "platform/imaging/jpegdestination.h"
#include "platform/imaging/jpegerrors.h"
#include "platform/imaging/readprogress.h"

namespace Imaging {
namespace {

// The source is read on a second thread while the result is written on the
// caller's; each side has its own error manager, since an error jumps back
// into the frame of the thread that met it.
struct Transcoder
{
    jpeg_decompress_struct src;
    jpeg_compress_struct dst;
    JpegErrorManager srcErr;
    JpegErrorManager dstErr;
    jpeg_progress_mgr progress;
    ByteArrayDestination dest;
    QByteArray output;

    JpegBlockLayout layout;
    ReadProgress read;
    bool readStopped = false; // the reader gave up because the writer had failed
    bool readFailed = false;  // the reader met damage, after the rows it handed over perhaps
    bool rowsKnown = false;
    jvirt_barray_ptr arrays[MAX_COMPONENTS] = {};
    int arrayCount = 0;
    jvirt_barray_ptr (*requestArray)(j_common_ptr, int, boolean, JDIMENSION, JDIMENSION, JDIMENSION) = nullptr;

    // The writer's side: touched bands in order, edited just before the
    // writer first asks for their rows.
    JpegBlockBandEditor *editor = nullptr;
    std::vector<std::pair<int, int>> bands; // first MCU row, MCU rows
    size_t nextBand = 0;
    jvirt_barray_ptr handles[MAX_COMPONENTS] = {};

    Transcoder()
    {
        src.err = installJpegErrors(srcErr);
        dst.err = installJpegErrors(dstErr);
        jpeg_create_decompress(&src);
        jpeg_create_compress(&dst);
        src.client_data = this;
        dst.client_data = this;
    }
    ~Transcoder()
    {
        jpeg_destroy_compress(&dst);
        jpeg_destroy_decompress(&src);
    }
    Q_DISABLE_COPY(Transcoder)
};

Transcoder &transcoderOf(j_common_ptr cinfo)
{
    return *static_cast<Transcoder *>(cinfo->client_data);
}

// Each libjpeg step sits behind its own setjmp; nothing with a destructor
// lives in those frames, since longjmp skips it.

bool readHeader(Transcoder &t, const uchar *data, qint64 size)
{
    if (setjmp(t.srcErr.jump))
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
// the band editor reproduces. The tables must be known before the first scan.
bool isEditableLayout(const jpeg_decompress_struct &src)
{
    const bool colour = src.jpeg_color_space == JCS_YCbCr && src.num_components == 3;
    const bool grey = src.jpeg_color_space == JCS_GRAYSCALE && src.num_components == 1;
    if (src.data_precision != 8 || !(colour || grey))
        return false;
    const auto halvedAtMost = [](int max, int factor) { return max % factor == 0 && max / factor <= 2; };
    for (int ci = 0; ci < src.num_components; ++ci) {
        const jpeg_component_info &c = src.comp_info[ci];
        if (!halvedAtMost(src.max_h_samp_factor, c.h_samp_factor)
            || !halvedAtMost(src.max_v_samp_factor, c.v_samp_factor) || !src.quant_tbl_ptrs[c.quant_tbl_no])
            return false;
    }
    return true;
}

JpegBlockLayout layoutOf(const jpeg_decompress_struct &src)
{
    JpegBlockLayout layout;
    layout.size = QSize(int(src.image_width), int(src.image_height));
    layout.mcuWidth = src.max_h_samp_factor * DCTSIZE;
    layout.mcuHeight = src.max_v_samp_factor * DCTSIZE;
    layout.mcusWide = (layout.size.width() + layout.mcuWidth - 1) / layout.mcuWidth;
    layout.mcusHigh = (layout.size.height() + layout.mcuHeight - 1) / layout.mcuHeight;
    layout.grey = src.num_components == 1;
    layout.components.resize(size_t(src.num_components));
    for (int ci = 0; ci < src.num_components; ++ci) {
        const jpeg_component_info &info = src.comp_info[ci];
        JpegComponent &c = layout.components[size_t(ci)];
        c.quant = src.quant_tbl_ptrs[info.quant_tbl_no]->quantval;
        c.h = info.h_samp_factor;
        c.v = info.v_samp_factor;
        c.hRatio = src.max_h_samp_factor / c.h;
        c.vRatio = src.max_v_samp_factor / c.v;
        c.widthInBlocks = int(info.width_in_blocks);
        c.heightInBlocks = int(info.height_in_blocks);
        c.width = int(info.downsampled_width);
        c.height = int(info.downsampled_height);
        // The arrays hold whole MCU rows; the writer asks for the padding rows too.
        c.blockRows.resize(size_t(layout.mcusHigh * c.v));
    }
    return layout;
}

// Touched MCU rows in bands of at most bandMcuRows rows.
std::vector<std::pair<int, int>> touchedBands(const JpegBlockLayout &layout, const TouchedMcus &touched)
{
    std::vector<std::pair<int, int>> bands;
    const int most = JpegBlockBandEditor::bandMcuRows(layout);
    for (int row = 0; row < layout.mcusHigh;) {
        if (!touched.inRow(row)) {
            ++row;
            continue;
        }
        int rows = 1;
        while (rows < most && row + rows < layout.mcusHigh && touched.inRow(row + rows))
            ++rows;
        bands.emplace_back(row, rows);
        row += rows;
    }
    return bands;
}

// --- The reading thread ---
// A single-scan (sequential) source gives its rows as they are read; the
// others give them all once every scan is in.

// Notes the coefficient arrays the decoder asks for, one per component in
// order, so that their rows can be handed on while it is still reading.
jvirt_barray_ptr requestNoted(j_common_ptr cinfo, int pool, boolean preZero, JDIMENSION blocksPerRow, JDIMENSION rows,
                              JDIMENSION maxAccess)
{
    Transcoder &t = transcoderOf(cinfo);
    jvirt_barray_ptr array = t.requestArray(cinfo, pool, preZero, blocksPerRow, rows, maxAccess);
    if (t.arrayCount < MAX_COMPONENTS)
        t.arrays[t.arrayCount++] = array;
    return array;
}

// libjpeg-turbo keeps coefficient arrays whole in memory (it has no backing
// store), so the row pointers stay valid until the arrays go.
void noteBlockRows(Transcoder &t)
{
    auto *common = reinterpret_cast<j_common_ptr>(&t.src);
    for (int ci = 0; ci < t.src.num_components; ++ci) {
        JpegComponent &c = t.layout.components[size_t(ci)];
        for (size_t row = 0; row < c.blockRows.size(); ++row)
            c.blockRows[row] = (*t.src.mem->access_virt_barray)(common, t.arrays[ci], JDIMENSION(row), 1, TRUE)[0];
    }
}

// Called before each step of reading; the arrays exist by the first call.
void onReadStep(j_common_ptr cinfo)
{
    Transcoder &t = transcoderOf(cinfo);
    if (t.read.stopped()) {
        t.readStopped = true;
        std::longjmp(t.srcErr.jump, 1);
    }
    if (!t.rowsKnown) {
        if (t.arrayCount != t.src.num_components) { // not the decoder this was built for
            std::strcpy(t.srcErr.message, "unexpected coefficient arrays");
            std::longjmp(t.srcErr.jump, 1);
        }
        noteBlockRows(t);
        t.rowsKnown = true;
    }
    const bool oneScan = !t.src.progressive_mode && t.src.comps_in_scan == t.src.num_components;
    if (oneScan)
        t.read.setRead(int(t.src.input_iMCU_row));
}

bool readCoefficients(Transcoder &t)
{
    if (setjmp(t.srcErr.jump))
        return false;
    jpeg_read_coefficients(&t.src);
    return true;
}

void readInThread(Transcoder &t)
{
    if (readCoefficients(t)) {
        t.read.setRead(t.layout.mcusHigh);
    } else {
        t.readFailed = true;
        t.read.fail();
    }
}

// --- The writing thread ---

// Edits every touched band that starts at or before MCU row `row`, then
// waits until the row is read. False once reading failed.
bool prepareRow(Transcoder &t, int row)
{
    for (; t.nextBand < t.bands.size() && t.bands[t.nextBand].first <= row; ++t.nextBand) {
        const auto [first, rows] = t.bands[t.nextBand];
        // One MCU row more: upsampling reads the block row below the band.
        if (!t.read.waitFor(std::min(t.layout.mcusHigh, first + rows + 1)))
            return false;
        t.editor->editBand(first, rows);
    }
    return t.read.waitFor(row + 1);
}

// Stands in for the encoder's virtual-array access: the handles it gets
// are our components, whose rows are handed over once read and edited.
JBLOCKARRAY accessEdited(j_common_ptr cinfo, jvirt_barray_ptr handle, JDIMENSION firstRow, JDIMENSION, boolean)
{
    Transcoder &t = transcoderOf(cinfo);
    JpegComponent &c = *reinterpret_cast<JpegComponent *>(handle);
    if (!prepareRow(t, int(firstRow) / c.v)) {
        std::strcpy(t.dstErr.message, "the source could not be read");
        std::longjmp(t.dstErr.jump, 1);
    }
    return c.blockRows.data() + firstRow;
}

// Starts the result with the source's tables, sampling, progression,
// restart interval and markers; the coefficients come later through
// accessEdited. Runs before the reading thread starts: it reads the
// source's header fields, which that thread changes.
bool startResult(Transcoder &t, qint64 sourceSize)
{
    if (setjmp(t.dstErr.jump))
        return false;
    // About the source's size; an eighth more for entropy tables less tuned than the source's.
    setByteArrayDestination(&t.dst, t.dest, t.output, qsizetype(sourceSize + sourceSize / 8 + 65536));
    jpeg_copy_critical_parameters(&t.src, &t.dst);
    t.dst.write_JFIF_header = t.src.saw_JFIF_marker;
    t.dst.restart_interval = t.src.restart_interval;
    if (t.src.progressive_mode)
        jpeg_simple_progression(&t.dst);
    for (int ci = 0; ci < t.src.num_components; ++ci)
        t.handles[ci] = reinterpret_cast<jvirt_barray_ptr>(&t.layout.components[size_t(ci)]);
    jpeg_write_coefficients(&t.dst, t.handles);
    t.dst.mem->access_virt_barray = accessEdited;
    for (jpeg_saved_marker_ptr m = t.src.marker_list; m; m = m->next) {
        const bool jfif = m->marker == JPEG_APP0 && m->data_length >= 5 && std::memcmp(m->data, "JFIF", 5) == 0;
        if (jfif && t.dst.write_JFIF_header)
            continue; // written already, with the same density
        jpeg_write_marker(&t.dst, m->marker, m->data, m->data_length);
    }
    return true;
}

bool finishResult(Transcoder &t)
{
    if (setjmp(t.dstErr.jump))
        return false;
    jpeg_finish_compress(&t.dst);
    return true;
}

bool finishSource(Transcoder &t)
{
    if (setjmp(t.srcErr.jump))
        return false;
    jpeg_finish_decompress(&t.src);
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
        return notTaken(QString::fromLocal8Bit(t.srcErr.message));
    if (qint64(t.src.image_width) * t.src.image_height > maxPixels)
        return notTaken(QStringLiteral("too large"));
    if (!isEditableLayout(t.src))
        return notTaken(QStringLiteral("not a colour or grey JPEG with plain sampling"));

    t.layout = layoutOf(t.src);
    JpegBandsResult result;
    result.size = t.layout.size;
    const JpegBlockEditPlan plan = start(result.size);
    if (!plan.edit) {
        result.error = QStringLiteral("the edit could not be prepared");
        return result;
    }
    if (plan.colour && t.layout.grey)
        return notTaken(QStringLiteral("a grey photo given colour"));
    const TouchedMcus touched(t.layout, plan.touched);
    if (touched.share() > maxTouchedShare)
        return notTaken(QStringLiteral("the edit touches too much of the photo"));
    JpegBlockBandEditor editor(t.layout, touched, plan.edit);
    if (!editor.allocate()) {
        result.error = QStringLiteral("not enough memory");
        return result;
    }
    t.editor = &editor;
    t.bands = touchedBands(t.layout, touched);
    // Sequential sources are spliced; the others (and any the splice turns
    // down) are read whole into coefficients and written again.
    if (spliceJpegBlocks(data, size, t.src, t.layout, touched, t.bands, editor, result.jpeg))
        return result;

    if (!startResult(t, size)) {
        result.error = QString::fromLocal8Bit(t.dstErr.message);
        return result;
    }
    t.requestArray = t.src.mem->request_virt_barray;
    t.src.mem->request_virt_barray = requestNoted;
    t.progress.progress_monitor = onReadStep;
    t.src.progress = &t.progress;
    {
        ReadingThread reading{t.read, std::thread(readInThread, std::ref(t))};
        reading.written = finishResult(t);
        if (!reading.written)
            result.error = QString::fromLocal8Bit(t.dstErr.message);
    }
    // The reader has ended: with every row, or failed. A failed read fails
    // the writer too, and the reader's error says why; so does damage met
    // after the last row (data going on past the header's size).
    if ((t.readFailed || !t.read.waitFor(t.layout.mcusHigh)) && !t.readStopped) {
        result.error = QString::fromLocal8Bit(t.srcErr.message);
        result.damaged = true;
    } else if (result.error.isEmpty() && !finishSource(t)) {
        result.error = QString::fromLocal8Bit(t.srcErr.message);
        result.damaged = true;
    } else if (result.error.isEmpty()) {
        result.jpeg = std::move(t.output);
    }
    return result;
}

} // namespace Imaging
