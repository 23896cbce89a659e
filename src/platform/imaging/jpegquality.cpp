/*
 * Estimates the quality a JPEG was saved at by comparing its quantisation tables with libjpeg's
 * standard ones, scaled to each quality from 1 to 100. The file is walked segment by segment up to
 * the first scan, so no picture data is decoded; the tables found are put in natural order, and
 * the quality with the smallest summed relative difference wins. For a photo being saved again,
 * the estimate falls back on the default quality when the source is not a JPEG or cannot be
 * judged.
 */
#include "platform/imaging/jpegquality.h"

#include <QFile>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "platform/imaging/imagefile.h"
#include "platform/shell/shownpath.h"

namespace Imaging {
namespace {

using Table = std::array<int, 64>;

// libjpeg's standard tables (ITU T.81 Annex K), in natural order.
constexpr Table StdLuminance = {16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
                                14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
                                18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
                                49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
constexpr Table StdChrominance = {17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99,
                                  24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99,
                                  99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
                                  99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};
// DQT segments store the coefficients in zig-zag order.
constexpr std::array<int, 64> ZigZagToNatural = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// Indexed by the table id in the file; a table means something only where present is set.
struct QuantTables
{
    std::array<Table, 4> table{};
    std::array<bool, 4> present{};
};

int readU16(const uchar *p)
{
    return (p[0] << 8) | p[1];
}

// One segment may hold several tables, each a byte of precision and id followed by 64 values.
// 0x11, for example, is table 1 with two-byte values, so 128 bytes must follow. A later table with
// the same id replaces the earlier one.
bool parseDqt(const uchar *p, const uchar *end, QuantTables &tables)
{
    while (p < end) {
        const int precision = *p >> 4;
        const int id = *p & 0x0f;
        ++p;
        const int bytes = precision ? 2 : 1;
        if (id > 3 || end - p < 64 * bytes)
            return false;
        for (int k = 0; k < 64; ++k, p += bytes)
            tables.table[id][ZigZagToNatural[k]] = precision ? readU16(p) : *p;
        tables.present[id] = true;
    }
    return true;
}

// Walks the markers up to the first scan and collects the DQT tables.
bool readQuantTables(const uchar *p, qint64 size, QuantTables &tables)
{
    const uchar *end = p + size;
    if (size < 4 || p[0] != 0xff || p[1] != 0xd8)
        return false;
    p += 2;
    while (end - p >= 4) {
        if (p[0] != 0xff)
            return false;
        const int marker = p[1];
        if (marker == 0xff) { // fill byte
            ++p;
            continue;
        }
        if (marker == 0xda || marker == 0xd9)
            break;
        // The length counts its own two bytes but not the marker's. A segment with one 8-bit table
        // has length 67: 65 bytes from p + 4, and the next marker at p + 69.
        const int length = readU16(p + 2);
        if (length < 2 || end - p < 2 + length)
            return false;
        if (marker == 0xdb && !parseDqt(p + 4, p + 2 + length, tables))
            return false;
        p += 2 + length;
    }
    // distanceAt reads table 0 without asking whether it is present, so a file lacking it is
    // turned down here.
    return tables.present[0];
}

// libjpeg's own scaling, in whole numbers. A base of 16 gives (16 * 20 + 50) / 100 = 3 at quality
// 90 and (16 * 200 + 50) / 100 = 32 at quality 25. quality must be at least 1, as it divides.
int scaledEntry(int base, int quality, bool baseline)
{
    const int scale = quality < 50 ? 5000 / quality : 200 - quality * 2;
    const int value = (base * scale + 50) / 100;
    return qBound(1, value, baseline ? 255 : 32767);
}

// Relative distance to the scaled standard table, as stored or transposed
// (a JPEG turned by a quarter turn without re-encoding has its tables
// transposed).
double tableDistance(const Table &actual, const Table &standard, int quality, bool baseline)
{
    double straight = 0;
    double transposed = 0;
    for (int i = 0; i < 64; ++i) {
        const int expected = scaledEntry(standard[i], quality, baseline);
        // Swaps row and column: entry 1 (row 0, column 1) is compared with entry 8 (row 1, column
        // 0).
        const int mirrored = (i % 8) * 8 + i / 8;
        straight += std::abs(actual[i] - expected) / double(expected);
        transposed += std::abs(actual[mirrored] - expected) / double(expected);
    }
    return std::min(straight, transposed);
}

double distanceAt(const QuantTables &tables, int quality, bool baseline)
{
    double distance = tableDistance(tables.table[0], StdLuminance, quality, baseline);
    if (tables.present[1])
        distance += tableDistance(tables.table[1], StdChrominance, quality, baseline);
    return distance;
}

int closestQuality(const QuantTables &tables)
{
    int best = 0;
    double bestDistance = std::numeric_limits<double>::max();
    for (int q = 1; q <= 100; ++q) {
        // The cap at 255 matters only at low qualities: at 10, a base of 121 scales to 605, stored
        // as 255 in a baseline file. The file may have been written either way, so the nearer one
        // counts. On a tie the lower quality stays.
        const double d = qMin(distanceAt(tables, q, true), distanceAt(tables, q, false));
        if (d < bestDistance) {
            best = q;
            bestDistance = d;
        }
    }
    return best;
}

} // namespace

QualityResult estimateJpegQuality(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {0, QStringLiteral("The file \"%1\" cannot be read: %2.")
                       .arg(shownPath(path), file.errorString())};
    const uchar *data = file.map(0, file.size());
    // Outlives the if below because data may point into it until the tables are read.
    QByteArray buffer;
    if (!data) {
        buffer = file.readAll();
        data = reinterpret_cast<const uchar *>(buffer.constData());
    }
    QuantTables tables;
    if (!readQuantTables(data, file.size(), tables))
        return {0, QStringLiteral("The file \"%1\" is not a JPEG with quantisation tables.")
                       .arg(shownPath(path))};
    return {closestQuality(tables), {}};
}

int qualityToKeep(const QString &path, const QByteArray &format)
{
    if (format != "jpeg")
        return DefaultJpegQuality;
    const QualityResult estimate = estimateJpegQuality(path);
    return estimate.ok() ? estimate.quality : DefaultJpegQuality;
}

} // namespace Imaging
