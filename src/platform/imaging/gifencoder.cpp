#include "platform/imaging/gifencoder.h"

#include <array>
#include <optional>
#include <vector>

namespace Imaging {
namespace {

constexpr int MaxColours = 256;
constexpr int MaxCodes = 4096; // LZW codes are at most 12 bits wide
constexpr int MaxSubBlock = 255;
// Fully transparent pixels are one entry, whatever colour they carry.
constexpr quint32 TransparentKey = 0;

// A pixel as the palette knows it: opaque colours with alpha 255, the
// transparent key, or nothing for partly transparent pixels, which GIF
// cannot hold.
std::optional<quint32> pixelKey(QRgb pixel, bool hasAlpha)
{
    if (!hasAlpha)
        return pixel | 0xff000000u;
    const int alpha = qAlpha(pixel);
    if (alpha == 255)
        return pixel;
    if (alpha == 0)
        return TransparentKey;
    return std::nullopt;
}

// Colours and their palette positions; small open-addressing table, with the
// last pixel remembered since neighbours mostly share a colour.
class Palette
{
public:
    // Position of `key`, added if new; -1 once more than 256 colours were asked for.
    int indexOf(quint32 key)
    {
        if (m_hasLast && key == m_lastKey)
            return m_lastIndex;
        quint32 slot = (key * 2654435761u) >> (32 - SlotBits);
        while (m_used[slot] && m_keys[slot] != key)
            slot = (slot + 1) & (Slots - 1);
        if (!m_used[slot]) {
            if (int(m_colours.size()) == MaxColours)
                return -1;
            m_used[slot] = true;
            m_keys[slot] = key;
            m_indices[slot] = int(m_colours.size());
            m_colours.push_back(key);
        }
        m_hasLast = true;
        m_lastKey = key;
        m_lastIndex = m_indices[slot];
        return m_lastIndex;
    }

    const std::vector<quint32> &colours() const { return m_colours; }
    int transparentIndex() const
    {
        for (size_t i = 0; i < m_colours.size(); ++i)
            if (m_colours[i] == TransparentKey)
                return int(i);
        return -1;
    }

private:
    static constexpr int SlotBits = 10;
    static constexpr quint32 Slots = 1u << SlotBits;
    std::array<bool, Slots> m_used{};
    std::array<quint32, Slots> m_keys{};
    std::array<int, Slots> m_indices{};
    std::vector<quint32> m_colours;
    bool m_hasLast = false;
    quint32 m_lastKey = 0;
    int m_lastIndex = 0;
};

// Calls visit(index) for every pixel in order; false when a pixel does not
// fit the palette (partly transparent, or colour 257).
template <typename Visit>
bool forEachIndex(const QImage &image, Palette &palette, Visit visit)
{
    const bool hasAlpha = image.hasAlphaChannel();
    for (int y = 0; y < image.height(); ++y) {
        const auto *row = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const std::optional<quint32> key = pixelKey(row[x], hasAlpha);
            const int index = key ? palette.indexOf(*key) : -1;
            if (index < 0)
                return false;
            visit(index);
        }
    }
    return true;
}

// Variable-width codes, least significant bit first, in sub-blocks of at
// most 255 bytes, as GIF image data is stored.
class CodeWriter
{
public:
    explicit CodeWriter(QByteArray &out)
        : m_out(out)
    {
    }

    void put(int code, int width)
    {
        m_bits |= quint32(code) << m_bitCount;
        m_bitCount += width;
        while (m_bitCount >= 8) {
            putByte(uchar(m_bits & 0xff));
            m_bits >>= 8;
            m_bitCount -= 8;
        }
    }

    void finish()
    {
        if (m_bitCount > 0)
            putByte(uchar(m_bits & 0xff));
        flushBlock();
        m_out.append('\0');
    }

private:
    void putByte(uchar byte)
    {
        m_block[m_blockSize++] = byte;
        if (m_blockSize == MaxSubBlock)
            flushBlock();
    }

    void flushBlock()
    {
        if (m_blockSize == 0)
            return;
        m_out.append(char(m_blockSize));
        m_out.append(reinterpret_cast<const char *>(m_block.data()), m_blockSize);
        m_blockSize = 0;
    }

    QByteArray &m_out;
    std::array<uchar, MaxSubBlock> m_block{};
    int m_blockSize = 0;
    quint32 m_bits = 0;
    int m_bitCount = 0;
};

// GIF's LZW: strings of indices become codes; the table starts again with
// a clear code when all 4096 codes are taken.
class LzwEncoder
{
public:
    LzwEncoder(QByteArray &out, int minCodeSize)
        : m_writer(out), m_clear(1 << minCodeSize), m_minCodeSize(minCodeSize)
    {
        reset();
        m_writer.put(m_clear, m_width);
    }

    void add(int index)
    {
        if (m_prefix < 0) {
            m_prefix = index;
            return;
        }
        const quint32 key = (quint32(m_prefix) << 8) | quint32(index);
        quint32 slot = (key * 2654435761u) >> (32 - SlotBits);
        while (m_keys[slot] != 0 && m_keys[slot] != key + 1)
            slot = (slot + 1) & (Slots - 1);
        if (m_keys[slot] != 0) {
            m_prefix = m_codes[slot];
            return;
        }
        m_writer.put(m_prefix, m_width);
        if (m_next < MaxCodes) {
            m_keys[slot] = key + 1;
            m_codes[slot] = quint16(m_next++);
            // The decoder learns each code one step later, so it widens
            // when the code after the one just added no longer fits.
            if (m_next > (1 << m_width) && m_width < 12)
                ++m_width;
        } else {
            m_writer.put(m_clear, m_width);
            reset();
        }
        m_prefix = index;
    }

    void finish()
    {
        if (m_prefix >= 0)
            m_writer.put(m_prefix, m_width);
        m_writer.put(m_clear + 1, m_width);
        m_writer.finish();
    }

private:
    static constexpr int SlotBits = 13; // twice the codes: short probes
    static constexpr quint32 Slots = 1u << SlotBits;

    void reset()
    {
        m_keys.fill(0);
        m_next = m_clear + 2;
        m_width = m_minCodeSize + 1;
    }

    CodeWriter m_writer;
    const int m_clear;
    const int m_minCodeSize;
    std::array<quint32, Slots> m_keys{}; // key + 1, 0 for a free slot
    std::array<quint16, Slots> m_codes{};
    int m_next = 0;
    int m_width = 0;
    int m_prefix = -1;
};

void appendWord(QByteArray &out, int value)
{
    out.append(char(value & 0xff));
    out.append(char((value >> 8) & 0xff));
}

int bitsFor(size_t colours)
{
    int bits = 1;
    while ((size_t(1) << bits) < colours)
        ++bits;
    return bits;
}

void appendHeader(QByteArray &out, QSize size, const Palette &palette, int tableBits)
{
    out.append("GIF89a");
    appendWord(out, size.width());
    appendWord(out, size.height());
    // A global table of 2^tableBits entries, 8 bits per primary.
    out.append(char(0x80 | (7 << 4) | (tableBits - 1)));
    out.append('\0'); // background: entry 0
    out.append('\0'); // square pixels
    const std::vector<quint32> &colours = palette.colours();
    for (int i = 0; i < (1 << tableBits); ++i) {
        const QRgb colour = size_t(i) < colours.size() ? colours[size_t(i)] : 0;
        out.append(char(qRed(colour)));
        out.append(char(qGreen(colour)));
        out.append(char(qBlue(colour)));
    }
    if (const int transparent = palette.transparentIndex(); transparent >= 0) {
        // Graphic control extension: no delay, this entry is transparent.
        out.append("\x21\xF9\x04\x01\x00\x00", 6);
        out.append(char(transparent));
        out.append('\0');
    }
    out.append('\x2C'); // the one image, covering the whole screen
    appendWord(out, 0);
    appendWord(out, 0);
    appendWord(out, size.width());
    appendWord(out, size.height());
    out.append('\0');
}

} // namespace

QByteArray encodeGifExact(const QImage &image)
{
    if (image.isNull() || image.width() > 0xffff || image.height() > 0xffff)
        return {};
    // Photos are edited in 32-bit formats; others are rare enough to copy.
    const bool direct = image.depth() == 32
        && (image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32
            || image.format() == QImage::Format_ARGB32_Premultiplied);
    const QImage pixels = direct ? image : image.convertToFormat(QImage::Format_ARGB32);
    // Premultiplied pixels equal their straight form when opaque or fully
    // transparent, the only ones taken.
    Palette palette;
    if (!forEachIndex(pixels, palette, [](int) {}))
        return {};
    const int tableBits = bitsFor(palette.colours().size());
    QByteArray out;
    appendHeader(out, pixels.size(), palette, tableBits);
    const int minCodeSize = std::max(2, tableBits);
    out.append(char(minCodeSize));
    LzwEncoder lzw(out, minCodeSize);
    forEachIndex(pixels, palette, [&lzw](int index) { lzw.add(index); });
    lzw.finish();
    out.append('\x3B');
    return out;
}

} // namespace Imaging
