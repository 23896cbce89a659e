#include "platform/imaging/imagecompleteness.h"

#include <QtEndian>

#include <algorithm>
#include <climits>
#include <cstring>

namespace Imaging {
namespace {

const QString Truncated = QStringLiteral("the file ends before the picture data does");

// Skips GIF data sub-blocks (each a length byte and that many bytes, ended
// by a zero length); returns false when the data ends first.
bool skipSubBlocks(const uchar *&p, const uchar *end)
{
    while (p < end) {
        const int length = *p++;
        if (length == 0)
            return true;
        p += length;
    }
    return false;
}

// Walks the GIF up to the end of its first picture, which is what is loaded.
QString missingGifData(const uchar *p, qint64 size)
{
    const uchar *end = p + size;
    if (size < 13)
        return Truncated;
    const int flags = p[10];
    p += 13;
    if (flags & 0x80)
        p += 3 * (2 << (flags & 7));
    while (p < end) {
        const int introducer = *p++;
        if (introducer == 0x21) { // extension: label, then sub-blocks
            ++p;
            if (!skipSubBlocks(p, end))
                return Truncated;
        } else if (introducer == 0x2c) { // image: descriptor, colour table, LZW data
            if (end - p < 9)
                return Truncated;
            const int imageFlags = p[8];
            p += 9;
            if (imageFlags & 0x80)
                p += 3 * (2 << (imageFlags & 7));
            ++p; // LZW minimum code size
            return skipSubBlocks(p, end) ? QString() : Truncated;
        } else {
            return {};
        }
    }
    return Truncated;
}

// Uncompressed bitmaps must hold every row the header promises.
QString missingBmpData(const uchar *p, qint64 size)
{
    if (size < 34)
        return Truncated;
    const quint32 offset = qFromLittleEndian<quint32>(p + 10);
    const quint32 headerSize = qFromLittleEndian<quint32>(p + 14);
    if (headerSize < 40)
        return {};
    const qint64 width = qFromLittleEndian<qint32>(p + 18);
    const qint64 height = qAbs(qint64(qFromLittleEndian<qint32>(p + 22)));
    const int bits = qFromLittleEndian<quint16>(p + 28);
    const quint32 compression = qFromLittleEndian<quint32>(p + 30);
    const bool uncompressed = compression == 0 || compression == 3; // BI_RGB, BI_BITFIELDS
    if (!uncompressed || width <= 0)
        return {};
    const qint64 stride = (width * bits + 31) / 32 * 4;
    return offset + stride * height > size ? Truncated : QString();
}

// The first entry of an icon file, which is the one decoded: a PNG gives
// its header's size, a bitmap its info header's (whose height counts the
// mask too).
QSize firstIconSize(const uchar *p, qint64 size)
{
    if (size < 22 || qFromLittleEndian<quint16>(p + 4) == 0)
        return {};
    const quint32 offset = qFromLittleEndian<quint32>(p + 18);
    if (offset > size - 24)
        return {};
    const uchar *entry = p + offset;
    if (std::memcmp(entry, "\x89PNG\r\n\x1a\n", 8) == 0)
        return QSize(int(std::min<quint32>(qFromBigEndian<quint32>(entry + 16), INT_MAX)),
                     int(std::min<quint32>(qFromBigEndian<quint32>(entry + 20), INT_MAX)));
    const qint64 width = qAbs(qint64(qFromLittleEndian<qint32>(entry + 4)));
    const qint64 height = qAbs(qint64(qFromLittleEndian<qint32>(entry + 8))) / 2;
    return QSize(int(std::min<qint64>(width, INT_MAX)), int(std::min<qint64>(height, INT_MAX)));
}

} // namespace

QSize containedPictureSize(const QByteArray &format, const uchar *data, qint64 size)
{
    if (format == "ico" || format == "cur")
        return firstIconSize(data, size);
    return {};
}

QString missingData(const QByteArray &format, const uchar *data, qint64 size)
{
    if (format == "gif")
        return missingGifData(data, size);
    if (format == "bmp")
        return missingBmpData(data, size);
    return {};
}

} // namespace Imaging
