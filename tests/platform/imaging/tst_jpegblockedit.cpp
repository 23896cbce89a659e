#include <QBuffer>
#include <QColorSpace>
#include <QCoreApplication>
#include <QtTest>

#include <cmath>
#include <cstdlib>

#include "common/testfiles.h"
#include "common/testmain.h"
#include "platform/imaging/jpegblockedit.h"
#include "platform/imaging/jpegdecoder.h"
#include "platform/imaging/jpegencoder.h"
#include "platform/imaging/jpegerrors.h"

using namespace Imaging;

namespace {

constexpr qint64 Unlimited = 100'000'000;
constexpr int Quality = 90;

// How a fixture JPEG is written: luma sampling factors (chroma stays 1 x 1),
// grey or colour, scans and restart markers.
struct Layout
{
    int h = 2;
    int v = 2;
    bool grey = false;
    bool progressive = false;
    int restartInterval = 0;
    bool tunedTables = false; // Huffman tables tuned to the photo, without codes it does not use
    QSize mcu() const { return grey ? QSize(8, 8) : QSize(8 * h, 8 * v); }
};

QImage photo(QSize size, quint32 seed = 1)
{
    return NoisyGradient(size, seed, 40, 3, 2);
}

// Markers a camera and a colour-managed editor leave, written into fixtures.
const QByteArray ExifBody = QByteArray("Exif\0\0MM\0*\0\0\0\x08\0\0", 16);
const QByteArray Comment = "made for a test";
const QByteArray IccBody = QColorSpace(QColorSpace::SRgb).iccProfile();

struct Fixture
{
    jpeg_compress_struct cinfo;
    JpegErrorManager err;
    unsigned char *data = nullptr;
    unsigned long size = 0;
    Fixture()
    {
        cinfo.err = installJpegErrors(err);
        jpeg_create_compress(&cinfo);
    }
    ~Fixture()
    {
        jpeg_destroy_compress(&cinfo);
        std::free(data);
    }
};

bool encodeFixture(Fixture &f, const QImage &image, const Layout &layout)
{
    if (setjmp(f.err.jump))
        return false;
    jpeg_mem_dest(&f.cinfo, &f.data, &f.size);
    f.cinfo.image_width = JDIMENSION(image.width());
    f.cinfo.image_height = JDIMENSION(image.height());
    f.cinfo.input_components = layout.grey ? 1 : 4;
    f.cinfo.in_color_space = layout.grey ? JCS_GRAYSCALE : Rgb32Space;
    jpeg_set_defaults(&f.cinfo);
    jpeg_set_quality(&f.cinfo, Quality, TRUE);
    if (!layout.grey) {
        f.cinfo.comp_info[0].h_samp_factor = layout.h;
        f.cinfo.comp_info[0].v_samp_factor = layout.v;
    }
    f.cinfo.restart_interval = JDIMENSION(layout.restartInterval);
    f.cinfo.optimize_coding = layout.tunedTables;
    if (layout.progressive)
        jpeg_simple_progression(&f.cinfo);
    jpeg_start_compress(&f.cinfo, TRUE);
    jpeg_write_marker(&f.cinfo, JPEG_APP0 + 1, reinterpret_cast<const JOCTET *>(ExifBody.constData()),
                      unsigned(ExifBody.size()));
    jpeg_write_icc_profile(&f.cinfo, reinterpret_cast<const JOCTET *>(IccBody.constData()), unsigned(IccBody.size()));
    jpeg_write_marker(&f.cinfo, JPEG_COM, reinterpret_cast<const JOCTET *>(Comment.constData()),
                      unsigned(Comment.size()));
    for (int y = 0; y < image.height(); ++y) {
        auto row = const_cast<JSAMPROW>(image.constScanLine(y));
        jpeg_write_scanlines(&f.cinfo, &row, 1);
    }
    jpeg_finish_compress(&f.cinfo);
    return true;
}

// Four components, as CMYK files hold them.
bool encodeCmyk(Fixture &f, QSize size)
{
    if (setjmp(f.err.jump))
        return false;
    jpeg_mem_dest(&f.cinfo, &f.data, &f.size);
    f.cinfo.image_width = JDIMENSION(size.width());
    f.cinfo.image_height = JDIMENSION(size.height());
    f.cinfo.input_components = 4;
    f.cinfo.in_color_space = JCS_CMYK;
    jpeg_set_defaults(&f.cinfo);
    jpeg_start_compress(&f.cinfo, TRUE);
    static JSAMPLE line[4 * 64] = {};
    JSAMPROW row = line;
    while (f.cinfo.next_scanline < f.cinfo.image_height)
        jpeg_write_scanlines(&f.cinfo, &row, 1);
    jpeg_finish_compress(&f.cinfo);
    return true;
}

QByteArray cmykJpeg()
{
    Fixture f;
    if (!encodeCmyk(f, {40, 30}))
        qFatal("fixture could not be encoded: %s", f.err.message);
    return QByteArray(reinterpret_cast<const char *>(f.data), qsizetype(f.size));
}

QByteArray fixtureJpeg(QSize size, const Layout &layout)
{
    QImage image = photo(size);
    if (layout.grey)
        image = image.convertToFormat(QImage::Format_Grayscale8);
    Fixture f;
    if (!encodeFixture(f, image, layout))
        qFatal("fixture could not be encoded: %s", f.err.message);
    return QByteArray(reinterpret_cast<const char *>(f.data), qsizetype(f.size));
}

// What a JPEG file holds below its pixels: the quantised blocks of each
// component in raster order, its tables, sampling, scans and markers.
struct Coefficients
{
    QList<QList<QByteArray>> rows; // [component][block row]: the row's blocks
    QList<QSize> sampling;
    QList<QByteArray> quantTables;
    QList<QByteArray> markers; // marker code and content
    bool progressive = false;
    int restartInterval = 0;
    QString error;
};

struct Reader
{
    jpeg_decompress_struct cinfo;
    JpegErrorManager err;
    Reader()
    {
        cinfo.err = installJpegErrors(err);
        jpeg_create_decompress(&cinfo);
    }
    ~Reader() { jpeg_destroy_decompress(&cinfo); }
};

bool readInto(Reader &r, const QByteArray &jpeg, Coefficients &out)
{
    if (setjmp(r.err.jump))
        return false;
    jpeg_mem_src(&r.cinfo, reinterpret_cast<const uchar *>(jpeg.constData()), static_cast<unsigned long>(jpeg.size()));
    for (int app = 0; app < 16; ++app)
        jpeg_save_markers(&r.cinfo, JPEG_APP0 + app, 0xffff);
    jpeg_save_markers(&r.cinfo, JPEG_COM, 0xffff);
    jpeg_read_header(&r.cinfo, TRUE);
    jvirt_barray_ptr *arrays = jpeg_read_coefficients(&r.cinfo);
    auto *common = reinterpret_cast<j_common_ptr>(&r.cinfo);
    for (int ci = 0; ci < r.cinfo.num_components; ++ci) {
        const jpeg_component_info &c = r.cinfo.comp_info[ci];
        out.sampling.append(QSize(c.h_samp_factor, c.v_samp_factor));
        out.quantTables.append(QByteArray(reinterpret_cast<const char *>(c.quant_table->quantval),
                                          sizeof c.quant_table->quantval));
        out.rows.append(QList<QByteArray>());
        for (JDIMENSION row = 0; row < c.height_in_blocks; ++row) {
            JBLOCKARRAY blocks = (*r.cinfo.mem->access_virt_barray)(common, arrays[ci], row, 1, FALSE);
            out.rows.last().append(QByteArray(reinterpret_cast<const char *>(blocks[0]),
                                              qsizetype(c.width_in_blocks * sizeof(JBLOCK))));
        }
    }
    for (jpeg_saved_marker_ptr m = r.cinfo.marker_list; m; m = m->next)
        out.markers.append(char(m->marker) + QByteArray(reinterpret_cast<const char *>(m->data), m->data_length));
    out.progressive = r.cinfo.progressive_mode;
    out.restartInterval = int(r.cinfo.restart_interval);
    jpeg_finish_decompress(&r.cinfo);
    return true;
}

Coefficients coefficientsOf(const QByteArray &jpeg)
{
    Coefficients out;
    Reader r;
    if (!readInto(r, jpeg, out))
        out.error = QString::fromLocal8Bit(r.err.message);
    return out;
}

// The block of component `ci` at (column, row), as stored.
QByteArray blockAt(const Coefficients &c, int ci, int column, int row)
{
    return c.rows[ci][row].mid(column * qsizetype(sizeof(JBLOCK)), sizeof(JBLOCK));
}

QImage decoded(const QByteArray &jpeg)
{
    const JpegDecoded d = decodeJpeg(reinterpret_cast<const uchar *>(jpeg.constData()), jpeg.size(), 1, Unlimited);
    if (!d.error.isEmpty())
        qFatal("result could not be decoded: %s", qPrintable(d.error));
    return d.image.convertToFormat(QImage::Format_RGB32);
}

// A watermark-like edit: a translucent red box with a hard white frame (the
// edges of text and logos), drawn in photo coordinates into whatever band
// it is given, and only inside `boxes`.
RowBandEdit boxEdit(const QList<QRect> &boxes)
{
    return [boxes](QImage &rows, int top) {
        for (const QRect &box : boxes) {
            const QRect area = box.translated(0, -top).intersected(rows.rect());
            for (int y = area.top(); y <= area.bottom(); ++y) {
                auto *line = reinterpret_cast<QRgb *>(rows.scanLine(y));
                for (int x = area.left(); x <= area.right(); ++x) {
                    const bool frame = x - box.left() < 2 || box.right() - x < 2 || y + top - box.top() < 2
                        || box.bottom() - (y + top) < 2;
                    const QRgb p = line[x];
                    line[x] = frame ? qRgb(255, 255, 255)
                                    : qRgb((qRed(p) + 3 * 230) / 4, (qGreen(p) + 3 * 20) / 4, (qBlue(p) + 3 * 30) / 4);
                }
            }
        }
    };
}

// The MCUs that meet any of `rects`, as rectangles in MCU columns and rows.
QList<QRect> touchedMcus(const QList<QRect> &rects, QSize mcu, QSize size)
{
    QList<QRect> mcus;
    for (const QRect &r : rects) {
        const QRect clipped = r.intersected(QRect(QPoint(), size));
        if (clipped.isEmpty())
            continue;
        const QPoint first(clipped.left() / mcu.width(), clipped.top() / mcu.height());
        const QPoint last(clipped.right() / mcu.width(), clipped.bottom() / mcu.height());
        mcus.append(QRect(first, last));
    }
    return mcus;
}

bool inAny(const QList<QRect> &rects, QPoint p)
{
    return std::any_of(rects.begin(), rects.end(), [p](const QRect &r) { return r.contains(p); });
}

// The pixel area of touched MCUs, grown by `ring` pixels.
QList<QRect> touchedPixels(const QList<QRect> &mcus, QSize mcu, int ring)
{
    QList<QRect> pixels;
    for (const QRect &m : mcus)
        pixels.append(QRect(m.left() * mcu.width(), m.top() * mcu.height(), m.width() * mcu.width(),
                            m.height() * mcu.height())
                          .adjusted(-ring, -ring, ring, ring));
    return pixels;
}

// Grey as JFIF's luma, which a grey JPEG of the pixels holds.
QImage greyOf(const QImage &image)
{
    QImage grey = image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < grey.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(grey.scanLine(y));
        for (int x = 0; x < grey.width(); ++x) {
            const int g = qRound(0.299 * qRed(line[x]) + 0.587 * qGreen(line[x]) + 0.114 * qBlue(line[x]));
            line[x] = qRgb(g, g, g);
        }
    }
    return grey;
}

double psnr(const QImage &a, const QImage &b, const QList<QRect> &areas)
{
    double squares = 0;
    qint64 count = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            if (!inAny(areas, {x, y}))
                continue;
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            for (const int d : {qRed(p) - qRed(q), qGreen(p) - qGreen(q), qBlue(p) - qBlue(q)})
                squares += d * d;
            count += 3;
        }
    if (squares == 0)
        return 99;
    return 10 * std::log10(255.0 * 255.0 / (squares / double(count)));
}

// The same JPEG with its comment moved to just before the scan: a header in
// an order libjpeg never writes, so only a copy keeps it.
QByteArray withCommentBeforeScan(const QByteArray &jpeg)
{
    const qsizetype com = jpeg.indexOf("\xff\xfe");
    const qsizetype length = 2 + (uchar(jpeg[com + 2]) << 8 | uchar(jpeg[com + 3]));
    QByteArray moved = jpeg;
    moved.remove(com, length);
    moved.insert(moved.indexOf("\xff\xda"), jpeg.mid(com, length));
    return moved;
}

qsizetype commonPrefix(const QByteArray &a, const QByteArray &b)
{
    qsizetype n = 0;
    while (n < a.size() && n < b.size() && a[n] == b[n])
        ++n;
    return n;
}

JpegBlockEditStart planFor(const QList<QRect> &touched, RowBandEdit edit, QSize *told = nullptr)
{
    return [=](QSize size) {
        if (told)
            *told = size;
        return JpegBlockEditPlan{touched, edit};
    };
}

JpegBandsResult editBlocks(const QByteArray &jpeg, double maxShare, const JpegBlockEditStart &start)
{
    return editJpegBlocks(reinterpret_cast<const uchar *>(jpeg.constData()), jpeg.size(), Unlimited, maxShare, start);
}

} // namespace

Q_DECLARE_METATYPE(Layout)

class TestJpegBlockEdit : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void onlyTouchedBlocksChange_data();
    void onlyTouchedBlocksChange();
    void blocksTheEditLeavesKeepTheirCoefficients();
    void sequentialSourcesKeepTheirCodedBits_data();
    void sequentialSourcesKeepTheirCodedBits();
    void largeEditsAreLeftToTheBandPath_data();
    void largeEditsAreLeftToTheBandPath();
    void otherKindsOfFileAreNotTaken_data();
    void otherKindsOfFileAreNotTaken();
    void damagedSourcesAreDamaged_data();
    void damagedSourcesAreDamaged();
    void noEditWritesNothing();
};

void TestJpegBlockEdit::initTestCase()
{
    // Says when a scan was read in two halves.
    QLoggingCategory::setFilterRules(QStringLiteral("ombrelle.imaging.splice.debug=true"));
}

void TestJpegBlockEdit::onlyTouchedBlocksChange_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<Layout>("layout");
    QTest::addColumn<QList<QRect>>("boxes");
    QTest::addColumn<bool>("readAhead"); // the scan's second half is read on a thread of its own
    // A text near the top left and a logo running off the bottom right,
    // where partial MCUs are.
    const QSize odd(203, 131);
    const QList<QRect> corners = {QRect(6, 5, 61, 19), QRect(150, 100, 80, 40)};
    QTest::newRow("4:4:4") << odd << Layout{1, 1} << corners << false;
    QTest::newRow("4:2:2") << odd << Layout{2, 1} << corners << false;
    QTest::newRow("4:2:0") << odd << Layout{2, 2} << corners << false;
    QTest::newRow("4:4:0") << odd << Layout{1, 2} << corners << false;
    QTest::newRow("grey") << odd << Layout{1, 1, true} << corners << false;
    QTest::newRow("4:2:0, progressive") << odd << Layout{2, 2, false, true} << corners << false;
    QTest::newRow("grey, progressive") << odd << Layout{1, 1, true, true} << corners << false;
    QTest::newRow("4:2:0, restart markers") << odd << Layout{2, 2, false, false, 3} << corners << false;
    QTest::newRow("4:2:0, tuned tables") << odd << Layout{2, 2, false, false, 0, true} << corners << false;
    QTest::newRow("grey, tuned tables, restart markers") << odd << Layout{1, 1, true, false, 5, true} << corners
                                                         << false;
    QTest::newRow("smaller than one MCU") << QSize(11, 7) << Layout{2, 2} << QList<QRect>{QRect(2, 1, 5, 4)} << false;
    // Taller than one band of edited rows: the edit runs band by band.
    QTest::newRow("box across bands") << QSize(120, 420) << Layout{2, 2} << QList<QRect>{QRect(30, 9, 40, 400)}
                                      << false;
    // Scans long enough to be read in two halves at once; marks in both.
    const QSize large(1001, 703);
    const QList<QRect> far = {QRect(40, 30, 300, 60), QRect(650, 600, 340, 90)};
    QTest::newRow("long scan, 4:2:0") << large << Layout{2, 2} << far << true;
    QTest::newRow("long scan, 4:4:4") << large << Layout{1, 1} << far << true;
    QTest::newRow("long scan, grey") << large << Layout{1, 1, true} << far << true;
    QTest::newRow("long scan, restart markers") << large << Layout{2, 2, false, false, 7} << far << true;
    QTest::newRow("long scan, grey, a restart marker after each MCU") << large << Layout{1, 1, true, false, 1} << far
                                                                      << true;
    QTest::newRow("long scan, tuned tables") << large << Layout{2, 2, false, false, 0, true} << far << true;
    QTest::newRow("long scan, grey, tuned tables, restart markers") << large << Layout{1, 1, true, false, 5, true}
                                                                    << far << true;
}

void TestJpegBlockEdit::onlyTouchedBlocksChange()
{
    QFETCH(QSize, size);
    QFETCH(Layout, layout);
    QFETCH(QList<QRect>, boxes);
    QFETCH(bool, readAhead);
    // A header in an order only a splice keeps shows that the scan read in
    // halves was spliced, not left to libjpeg.
    const QByteArray source =
        readAhead ? withCommentBeforeScan(fixtureJpeg(size, layout)) : fixtureJpeg(size, layout);
    if (readAhead)
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression("read ahead joins"));
    QSize told;
    const JpegBandsResult result = editBlocks(source, 1.0, planFor(boxes, boxEdit(boxes), &told));
    QVERIFY2(result.taken && result.error.isEmpty(), qPrintable(result.error));
    if (readAhead)
        QVERIFY(result.jpeg.indexOf("\xff\xfe") > result.jpeg.indexOf("\xff\xdb"));
    QCOMPARE(told, size);
    QCOMPARE(result.size, size);

    // Below the pixels: the same tables, sampling, scans and markers, and
    // every block outside the touched MCUs as it was, bit for bit.
    const Coefficients before = coefficientsOf(source);
    const Coefficients after = coefficientsOf(result.jpeg);
    QVERIFY2(after.error.isEmpty(), qPrintable(after.error));
    QCOMPARE(after.quantTables, before.quantTables);
    QCOMPARE(after.sampling, before.sampling);
    QCOMPARE(after.markers, before.markers);
    QCOMPARE(after.progressive, before.progressive);
    QCOMPARE(after.restartInterval, before.restartInterval);
    const QList<QRect> mcus = touchedMcus(boxes, layout.mcu(), size);
    int changedBlocks = 0;
    for (int ci = 0; ci < before.rows.size(); ++ci) {
        const QSize blocksPerMcu = layout.grey ? QSize(1, 1) : (ci == 0 ? QSize(layout.h, layout.v) : QSize(1, 1));
        for (int row = 0; row < before.rows[ci].size(); ++row)
            for (int column = 0; column < before.rows[ci][row].size() / qsizetype(sizeof(JBLOCK)); ++column) {
                const QPoint mcu(column / blocksPerMcu.width(), row / blocksPerMcu.height());
                const bool same = blockAt(after, ci, column, row) == blockAt(before, ci, column, row);
                if (!inAny(mcus, mcu))
                    QVERIFY2(same, qPrintable(QStringLiteral("component %1, block %2, %3").arg(ci).arg(column).arg(row)));
                changedBlocks += same ? 0 : 1;
            }
    }
    QVERIFY(changedBlocks > 0);

    // As pixels: decoding the result gives the source's pixels outside the
    // touched MCUs. Subsampled chroma is upsampled from each sample and its
    // neighbours, so the one-pixel ring around a touched MCU takes some of
    // the edited chroma: the ring is left out for subsampled layouts.
    const QImage original = decoded(source);
    const QImage edited = decoded(result.jpeg);
    QCOMPARE(edited.size(), size);
    const bool subsampled = !layout.grey && (layout.h > 1 || layout.v > 1);
    const QList<QRect> inside = touchedPixels(mcus, layout.mcu(), subsampled ? 1 : 0);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            if (!inAny(inside, {x, y}) && edited.pixel(x, y) != original.pixel(x, y))
                QFAIL(qPrintable(QStringLiteral("pixel %1, %2 changed outside the touched MCUs").arg(x).arg(y)));

    // Inside, the edit is there as today's path writes it: the band path
    // for colour (which writes 4:2:0) and, for grey, the edited grey
    // encoded whole at the same quality. The new path is at least as close
    // to the edited photo as today's, and where both keep the same sampling
    // it matches today's closely. (In a photo smaller than one MCU, the few
    // pixels make that figure swing with single coefficients.)
    QImage ideal = original;
    boxEdit(boxes)(ideal, 0);
    QImage today;
    if (layout.grey) {
        ideal = greyOf(ideal);
        QString why;
        today = decoded(encodeJpeg(ideal, Quality, why));
    } else {
        const JpegBandsResult banded =
            reencodeJpegInBands(reinterpret_cast<const uchar *>(source.constData()), source.size(), Unlimited, Quality,
                                QSize(), [&boxes](QSize) { return boxEdit(boxes); });
        QVERIFY2(banded.taken && banded.error.isEmpty(), qPrintable(banded.error));
        today = decoded(banded.jpeg);
    }
    const QList<QRect> area = touchedPixels(mcus, layout.mcu(), 0);
    const double ours = psnr(edited, ideal, area);
    const double todays = psnr(today, ideal, area);
    QVERIFY2(ours >= todays - 0.5, qPrintable(QStringLiteral("%1 dB against %2 dB").arg(ours).arg(todays)));
    const bool sameSampling = layout.grey || (layout.h == 2 && layout.v == 2);
    if (sameSampling && size.width() >= layout.mcu().width() && size.height() >= layout.mcu().height()) {
        const double againstToday = psnr(edited, today, area);
        QVERIFY2(againstToday >= 40, qPrintable(QString::number(againstToday)));
    }
}

void TestJpegBlockEdit::blocksTheEditLeavesKeepTheirCoefficients()
{
    // The layers may claim more than they paint (a transparent margin):
    // the blocks whose pixels stay as they were are not re-encoded at all.
    const QSize size(160, 96);
    const QByteArray source = fixtureJpeg(size, Layout{2, 2});
    const QRect painted(40, 32, 8, 8); // one luma block; its 4:2:0 chroma blocks
    const JpegBandsResult result = editBlocks(source, 1.0, planFor({QRect(0, 0, 160, 96)}, boxEdit({painted})));
    QVERIFY2(result.taken && result.error.isEmpty(), qPrintable(result.error));
    const Coefficients before = coefficientsOf(source);
    const Coefficients after = coefficientsOf(result.jpeg);
    QList<QPair<int, QPoint>> changed;
    for (int ci = 0; ci < before.rows.size(); ++ci)
        for (int row = 0; row < before.rows[ci].size(); ++row)
            for (int column = 0; column < before.rows[ci][row].size() / qsizetype(sizeof(JBLOCK)); ++column)
                if (blockAt(after, ci, column, row) != blockAt(before, ci, column, row))
                    changed.append({ci, QPoint(column, row)});
    const QList<QPair<int, QPoint>> expected = {{0, QPoint(5, 4)}, {1, QPoint(2, 2)}, {2, QPoint(2, 2)}};
    QCOMPARE(changed, expected);
}

void TestJpegBlockEdit::sequentialSourcesKeepTheirCodedBits_data()
{
    QTest::addColumn<Layout>("layout");
    QTest::newRow("4:2:0") << Layout{2, 2};
    QTest::newRow("4:4:4") << Layout{1, 1};
    QTest::newRow("4:2:2") << Layout{2, 1};
    QTest::newRow("grey") << Layout{1, 1, true};
    QTest::newRow("4:2:0, restart markers") << Layout{2, 2, false, false, 4};
}

void TestJpegBlockEdit::sequentialSourcesKeepTheirCodedBits()
{
    // A mark in the bottom MCU row of a sequential source with the standard
    // tables: everything before it, header and coded rows, is copied as it is.
    QFETCH(Layout, layout);
    const QSize size(160, 96);
    const QByteArray source = withCommentBeforeScan(fixtureJpeg(size, layout));
    const QList<QRect> box = {QRect(100, size.height() - layout.mcu().height(), 30, 8)};
    const JpegBandsResult result = editBlocks(source, 1.0, planFor(box, boxEdit(box)));
    QVERIFY2(result.taken && result.error.isEmpty(), qPrintable(result.error));
    const qsizetype scanStart = source.indexOf("\xff\xda");
    const int rows = size.height() / layout.mcu().height();
    const qsizetype untouched = scanStart + (source.size() - scanStart) * (rows - 1) / rows;
    QVERIFY2(commonPrefix(result.jpeg, source) >= untouched * 95 / 100,
             qPrintable(QStringLiteral("%1 of %2 bytes").arg(commonPrefix(result.jpeg, source)).arg(untouched)));
    QVERIFY(result.jpeg != source);
}

void TestJpegBlockEdit::largeEditsAreLeftToTheBandPath_data()
{
    QTest::addColumn<QList<QRect>>("touched");
    QTest::addColumn<double>("maxShare");
    QTest::addColumn<bool>("taken");
    // 160 x 96 in 4:2:0 is 10 x 6 MCUs.
    QTest::newRow("whole photo") << QList<QRect>{QRect(0, 0, 160, 96)} << 0.5 << false;
    QTest::newRow("half and one MCU") << QList<QRect>{QRect(0, 0, 80, 96), QRect(80, 0, 1, 1)} << 0.5 << false;
    QTest::newRow("exactly half") << QList<QRect>{QRect(0, 0, 80, 96)} << 0.5 << true;
    QTest::newRow("overlapping boxes counted once") << QList<QRect>{QRect(0, 0, 80, 96), QRect(8, 8, 40, 40)} << 0.5
                                                    << true;
    QTest::newRow("outside the photo") << QList<QRect>{QRect(-500, -500, 400, 400), QRect(160, 0, 99, 99)} << 0.0
                                       << true;
}

void TestJpegBlockEdit::largeEditsAreLeftToTheBandPath()
{
    QFETCH(QList<QRect>, touched);
    QFETCH(double, maxShare);
    QFETCH(bool, taken);
    const QByteArray source = fixtureJpeg({160, 96}, Layout{2, 2});
    bool edited = false;
    const JpegBandsResult result =
        editBlocks(source, maxShare, planFor(touched, [&edited](QImage &, int) { edited = true; }));
    QCOMPARE(result.taken, taken);
    QCOMPARE(result.jpeg.isEmpty(), !taken);
    QVERIFY(taken || !edited);
    // An edit that changes no pixel leaves the file as it was, byte for byte.
    if (taken)
        QCOMPARE(result.jpeg, source);
}

void TestJpegBlockEdit::otherKindsOfFileAreNotTaken_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("startCalled");
    const QImage image = photo({40, 30});
    QByteArray png;
    QBuffer pngBuffer(&png);
    pngBuffer.open(QIODevice::WriteOnly);
    image.save(&pngBuffer, "PNG");
    const QByteArray cmyk = cmykJpeg();
    QTest::newRow("PNG") << png << false;
    QTest::newRow("header cut short") << fixtureJpeg({40, 30}, Layout{2, 2}).left(30) << false;
    QTest::newRow("CMYK") << cmyk << false;
    QTest::newRow("4:1:1") << fixtureJpeg({40, 30}, Layout{4, 1}) << false;
}

void TestJpegBlockEdit::otherKindsOfFileAreNotTaken()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, startCalled);
    bool called = false;
    const JpegBandsResult result = editBlocks(content, 1.0, [&called](QSize) {
        called = true;
        return JpegBlockEditPlan{{}, [](QImage &, int) {}};
    });
    QVERIFY(!result.taken);
    QVERIFY(result.jpeg.isEmpty());
    QVERIFY(!result.error.isEmpty());
    QCOMPARE(called, startCalled);
}

void TestJpegBlockEdit::damagedSourcesAreDamaged_data()
{
    QTest::addColumn<QByteArray>("content");
    for (const bool progressive : {false, true}) {
        const QByteArray good = fixtureJpeg({96, 64}, Layout{2, 2, false, progressive});
        const qsizetype scan = good.indexOf("\xff\xda");
        QByteArray garbled = good;
        for (qsizetype i = scan + 30; i < scan + 70; ++i)
            garbled[i] = uchar(garbled[i]) == 0xff ? char(0xff) : char(0xfe);
        const char *kind = progressive ? "progressive" : "baseline";
        QTest::addRow("%s, garbled entropy data", kind) << garbled;
        QTest::addRow("%s, cut short", kind) << good.left(good.size() * 2 / 3);
    }
    // Damage in the half of a long scan that is read ahead.
    for (const int restartInterval : {0, 7}) {
        const QByteArray longScan = fixtureJpeg({1001, 703}, Layout{2, 2, false, false, restartInterval});
        const char *kind = restartInterval ? "with restart markers" : "without restart markers";
        for (const double at : {0.51, 0.8}) {
            // Sixty-four bits set in a row are no Huffman code.
            QByteArray garbled = longScan;
            const qsizetype from = qsizetype(double(longScan.size()) * at);
            garbled.replace(from, 16, QByteArray("\xff\x00", 2).repeated(8));
            QTest::addRow("long scan %s, garbled at %d %%", kind, int(at * 100)) << garbled;
        }
        QTest::addRow("long scan %s, cut short", kind) << longScan.left(longScan.size() * 4 / 5);
    }
}

void TestJpegBlockEdit::damagedSourcesAreDamaged()
{
    // A grey-filled or garbled photo is never written as the photo.
    QFETCH(QByteArray, content);
    const QList<QRect> box = {QRect(4, 4, 20, 20)};
    const JpegBandsResult result = editBlocks(content, 0.9, planFor(box, boxEdit(box)));
    QVERIFY(result.taken);
    QVERIFY(result.damaged);
    QVERIFY(!result.error.isEmpty());
    QVERIFY(result.jpeg.isEmpty());
}

void TestJpegBlockEdit::noEditWritesNothing()
{
    const JpegBandsResult result =
        editBlocks(fixtureJpeg({40, 30}, Layout{2, 2}), 1.0, [](QSize) { return JpegBlockEditPlan{}; });
    QVERIFY(result.taken);
    QVERIFY(!result.damaged);
    QVERIFY(!result.error.isEmpty());
    QVERIFY(result.jpeg.isEmpty());
}

OMBRELLE_TEST_MAIN(TestJpegBlockEdit, QCoreApplication)
#include "tst_jpegblockedit.moc"
