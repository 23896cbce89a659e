#include "platform/imaging/jpegblocksplice.h"

#include <QtEndian>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <type_traits>

#include <QLoggingCategory>

#include "platform/imaging/jpegerrors.h"
#include "platform/imaging/readprogress.h"

namespace Imaging {
namespace {

Q_LOGGING_CATEGORY(lcSplice, "ombrelle.imaging.splice", QtWarningMsg)

// Natural (row by row) index of each coefficient in zigzag order.
constexpr int ZigZag[DCTSIZE2] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                  12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                  35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                  58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

constexpr int MaxCodeLength = 16;

// One Huffman table, for reading (codes up to LookBits long in one look-up)
// and for writing (a code per symbol; length 0 where the table has none).
struct HuffmanTable
{
    static constexpr int LookBits = 10;
    // For passing over AC coefficients: a code and its value bits together,
    // when they fit in SkipBits; 0 otherwise.
    static constexpr int SkipBits = 12;
    static constexpr uint16_t SkipAdvance = 0x1f; // coefficients the symbol covers
    static constexpr uint16_t SkipZeros = 0x20;   // sixteen zeros: no room check
    static constexpr uint16_t SkipEnd = 0x40;     // end of block
    std::array<uint16_t, 1 << LookBits> fast{}; // (length << 8) | symbol; 0 for longer codes
    std::array<uint16_t, 1 << SkipBits> skip{}; // (bits << 8) | SkipAdvance, SkipZeros, SkipEnd
    std::array<int32_t, MaxCodeLength + 2> maxCode{};
    std::array<int32_t, MaxCodeLength + 1> valueOffset{};
    std::array<uint8_t, 256> values{};
    std::array<uint16_t, 256> code{};
    std::array<uint8_t, 256> length{};

    // The canonical codes the table's counts give, as JPEG assigns them.
    bool build(const JHUFF_TBL &table)
    {
        int count = 0;
        int32_t next = 0;
        for (int len = 1; len <= MaxCodeLength; ++len) {
            const int n = table.bits[len];
            valueOffset[size_t(len)] = count - next;
            for (int i = 0; i < n; ++i, ++count, ++next) {
                if (count >= 256 || next >= (1 << len))
                    return false;
                const uint8_t symbol = table.huffval[count];
                values[size_t(count)] = symbol;
                code[symbol] = uint16_t(next);
                length[symbol] = uint8_t(len);
                if (len <= LookBits) {
                    const int shift = LookBits - len;
                    for (int fill = 0; fill < (1 << shift); ++fill)
                        fast[size_t((next << shift) | fill)] = uint16_t((len << 8) | symbol);
                }
                addSkip(next, len, symbol);
            }
            maxCode[size_t(len)] = n ? next - 1 : -1;
            next <<= 1;
        }
        maxCode[MaxCodeLength + 1] = INT32_MAX; // ends the slow search
        return count > 0;
    }

private:
    // The AC reading of a symbol, as readBlock does it: a size of 0 ends the
    // block unless the run is 15.
    void addSkip(int codeValue, int len, uint8_t symbol)
    {
        const int run = symbol >> 4;
        const int bits = symbol & 15;
        const int total = len + bits;
        if (total > SkipBits)
            return;
        const uint16_t kind = bits ? uint16_t(run + 1) : run == 15 ? uint16_t(SkipZeros | 16) : SkipEnd;
        const int first = codeValue << (SkipBits - len);
        for (int fill = 0; fill < (1 << (SkipBits - len)); ++fill)
            skip[size_t(first | fill)] = uint16_t((total << 8) | kind);
    }
};

// Whether the table codes every symbol a block of 8-bit samples can need:
// DC differences of 0 to 11 bits, or AC values of 1 to 10 bits after runs
// of up to 15 zeros, end of block and sixteen zeros.
bool codesEverySymbol(const HuffmanTable &table, bool dc)
{
    if (dc)
        return std::all_of(table.length.begin(), table.length.begin() + 12, [](uint8_t len) { return len > 0; });
    if (!table.length[0x00] || !table.length[0xf0])
        return false;
    for (int run = 0; run < 16; ++run)
        for (int bits = 1; bits <= 10; ++bits)
            if (!table.length[size_t((run << 4) | bits)])
                return false;
    return true;
}

// libjpeg's standard tables (JPEG's Annex K), which code every symbol:
// luma and chroma, DC and AC.
struct StandardTables
{
    JHUFF_TBL dc[2];
    JHUFF_TBL ac[2];
};

bool fillStandardTables(jpeg_compress_struct &cinfo, JpegErrorManager &err, StandardTables &out)
{
    if (setjmp(err.jump))
        return false;
    cinfo.in_color_space = JCS_YCbCr;
    cinfo.input_components = 3;
    jpeg_set_defaults(&cinfo);
    for (int i = 0; i < 2; ++i) {
        out.dc[i] = *cinfo.dc_huff_tbl_ptrs[i];
        out.ac[i] = *cinfo.ac_huff_tbl_ptrs[i];
    }
    return true;
}

bool standardTables(StandardTables &out)
{
    jpeg_compress_struct cinfo;
    JpegErrorManager err;
    cinfo.err = installJpegErrors(err);
    jpeg_create_compress(&cinfo);
    const bool ok = fillStandardTables(cinfo, err, out);
    jpeg_destroy_compress(&cinfo);
    return ok;
}

// A DHT segment defining `tables`: (class << 4 | id, table) pairs.
QByteArray tableSegment(const std::vector<std::pair<int, const JHUFF_TBL *>> &tables)
{
    QByteArray body;
    for (const auto &[slot, table] : tables) {
        body.append(char(slot));
        int count = 0;
        for (int len = 1; len <= 16; ++len) {
            body.append(char(table->bits[len]));
            count += table->bits[len];
        }
        body.append(reinterpret_cast<const char *>(table->huffval), count);
    }
    const int length = int(body.size()) + 2;
    return QByteArray("\xff\xc4", 2) + char(length >> 8) + char(length & 0xff) + body;
}

// Reads the entropy-coded data of a scan bit by bit, without the 0x00 that
// follows each 0xFF data byte, counting the bits taken. At a marker it feeds
// zeros and notes it; reading on past the data is an overrun.
class ScanReader
{
public:
    ScanReader(const uchar *data, qsizetype from, qsizetype end)
        : m_data(data)
        , m_pos(from)
        , m_end(end)
    {
    }

    uint32_t peek(int n)
    {
        if (m_bits < n)
            refill();
        return uint32_t(m_acc >> (64 - n));
    }
    void skip(int n)
    {
        m_acc <<= n;
        m_bits -= n;
        m_taken += n;
    }
    uint32_t take(int n)
    {
        if (n == 0)
            return 0;
        const uint32_t value = peek(n);
        skip(n);
        return value;
    }
    qint64 taken() const { return m_taken; }
    bool overrun() const { return m_taken > m_loaded; }
    // Whether the data has ended: a marker met, or the source's last byte.
    bool atEnd() const { return m_marker || m_pos >= m_end; }
    // The next source byte to load.
    qsizetype position() const { return m_pos; }

    // A Huffman-coded symbol and the value bits that follow it (as many as
    // the symbol says: all of a DC symbol, the low four of an AC one).
    struct Coded
    {
        int symbol = -1; // -1 for a code the table lacks
        int bits = 0;
        uint32_t value = 0;
    };
    Coded readCoded(const HuffmanTable &table, bool dc)
    {
        const uint32_t look = peek(32);
        Coded coded;
        int len = 0;
        const uint16_t hit = table.fast[look >> (32 - HuffmanTable::LookBits)];
        if (hit) {
            len = hit >> 8;
            coded.symbol = hit & 0xff;
        } else {
            len = HuffmanTable::LookBits + 1;
            while (len <= MaxCodeLength && int32_t(look >> (32 - len)) > table.maxCode[size_t(len)])
                ++len;
            if (len > MaxCodeLength)
                return {};
            coded.symbol = table.values[size_t(int32_t(look >> (32 - len)) + table.valueOffset[size_t(len)])];
        }
        coded.bits = dc ? coded.symbol : coded.symbol & 15;
        if (coded.bits > 16)
            return {};
        coded.value = coded.bits ? (look << len) >> (32 - coded.bits) : 0;
        skip(len + coded.bits);
        return coded;
    }

    // Drops the padding to the next byte and reads the marker that must
    // follow (after any 0xFF fill bytes); its code, or -1 if data comes first.
    int takeMarker()
    {
        take(int((8 - m_taken % 8) % 8));
        if (m_taken != m_loaded)
            return -1;
        m_acc = 0;
        m_bits = 0;
        m_marker = false;
        while (m_pos + 1 < m_end && m_data[m_pos] == 0xff && m_data[m_pos + 1] == 0xff)
            ++m_pos;
        if (m_pos + 1 >= m_end || m_data[m_pos] != 0xff || m_data[m_pos + 1] == 0)
            return -1;
        m_pos += 2;
        return m_data[m_pos - 1];
    }
    void toNextInterval() { takeMarker(); }

    // Where the marker that ends the data starts, once every bit is taken;
    // -1 if data is left. A restart marker there is data left: the scan
    // goes on past the MCUs its header's size counts.
    qsizetype endOfData()
    {
        take(int((8 - m_taken % 8) % 8));
        if (m_taken != m_loaded)
            return -1;
        qsizetype at = m_pos;
        while (at + 1 < m_end && m_data[at] == 0xff && m_data[at + 1] == 0xff)
            ++at;
        if (at + 1 >= m_end || m_data[at] != 0xff || m_data[at + 1] == 0)
            return -1;
        const bool restart = m_data[at + 1] >= JPEG_RST0 && m_data[at + 1] < JPEG_RST0 + 8;
        return restart ? -1 : m_pos;
    }

private:
    void refill()
    {
        // Most of the time the next bytes hold no 0xFF: they go in at once.
        if (!refillWord())
            refillBytes();
    }
    bool refillWord()
    {
        if (!m_marker && m_pos + 8 <= m_end) {
            uint64_t word;
            std::memcpy(&word, m_data + m_pos, 8);
            word = qFromBigEndian(word);
            const int n = (64 - m_bits) / 8;
            const uint64_t keep = n == 8 ? ~uint64_t(0) : ~(~uint64_t(0) >> (8 * n));
            const uint64_t inverted = ~word & keep;
            const uint64_t ones = 0x0101010101010101u;
            const uint64_t high = 0x8080808080808080u;
            // A byte of `word` is 0xFF where the inverted byte is zero.
            if (((inverted - (ones & keep)) & ~inverted & high & keep) == 0) {
                m_acc |= (word & keep) >> m_bits;
                m_bits += 8 * n;
                m_pos += n;
                m_loaded += 8 * n;
                return true;
            }
        }
        return false;
    }
    // Byte by byte, past a 0xFF's 0x00, stopping at a marker.
    Q_NEVER_INLINE void refillBytes()
    {
        while (m_bits <= 56) {
            uint64_t byte = 0;
            if (!m_marker && m_pos < m_end) {
                byte = m_data[m_pos];
                if (byte != 0xff) {
                    ++m_pos;
                    m_loaded += 8;
                } else if (m_pos + 1 < m_end && m_data[m_pos + 1] == 0) {
                    m_pos += 2;
                    m_loaded += 8;
                } else {
                    m_marker = true;
                    byte = 0;
                }
            }
            m_acc |= byte << (56 - m_bits);
            m_bits += 8;
        }
    }

    const uchar *m_data;
    qsizetype m_pos;
    qsizetype m_end;
    uint64_t m_acc = 0;
    int m_bits = 0;
    qint64 m_taken = 0;
    qint64 m_loaded = 0;
    bool m_marker = false;
};

// Writes entropy-coded data after what `out` holds, putting a 0x00 after
// each 0xFF byte.
class ScanWriter
{
public:
    explicit ScanWriter(QByteArray &out)
        : m_out(out)
        , m_length(out.size())
    {
        m_out.resize(std::max(m_out.capacity(), m_length + 65536));
    }

    void put(uint32_t value, int n)
    {
        m_acc = (m_acc << n) | (value & ((uint64_t(1) << n) - 1));
        m_bits += n;
        if (m_bits >= 32)
            flushWord();
    }
    // Pads the last byte with ones, as libjpeg does, and writes a marker.
    void marker(int code)
    {
        padWithOnes();
        char *p = room(2);
        p[0] = char(0xff);
        p[1] = char(code);
        m_length += 2;
    }
    // Ends `out` after the data.
    void finish()
    {
        padWithOnes();
        m_out.resize(m_length);
    }

private:
    static bool hasFF(uint32_t word)
    {
        const uint32_t inverted = ~word;
        return ((inverted - 0x01010101u) & ~inverted & 0x80808080u) != 0;
    }
    // Writes the first 32 bits held, at once when no byte needs a 0x00.
    void flushWord()
    {
        const uint32_t word = uint32_t(m_acc >> (m_bits - 32));
        if (hasFF(word)) {
            flushBytes(m_bits - 32);
            return;
        }
        qToBigEndian(word, room(4));
        m_bits -= 32;
        m_length += 4;
    }
    // Writes whole bytes until `keep` bits or fewer are held.
    void flushBytes(int keep)
    {
        char *p = room(2 * (m_bits / 8));
        while (m_bits >= 8 && m_bits - 8 >= keep) {
            m_bits -= 8;
            const char byte = char(m_acc >> m_bits);
            *p++ = byte;
            if (uchar(byte) == 0xff)
                *p++ = 0;
        }
        m_length = p - m_out.data();
    }
    void padWithOnes()
    {
        if (m_bits % 8)
            put(0xff, 8 - m_bits % 8);
        flushBytes(0);
    }
    // Where `n` more bytes go.
    char *room(qsizetype n)
    {
        if (m_length + n > m_out.size())
            m_out.resize(m_out.size() + m_out.size() / 2 + n);
        return m_out.data() + m_length;
    }

    QByteArray &m_out;
    qsizetype m_length;
    uint64_t m_acc = 0;
    int m_bits = 0;
};

// The scan coded anew with the result's tables, as the reading thread
// makes it: plain bits (no 0x00 after 0xFF), in chunks that never move, so
// the writing thread can read what has been handed over while more is added.
// Whole 32-bit words are stored (rows are padded to a word), which keeps
// the per-symbol work to a shift and, every 32 bits, one store.
class TranslatedScan
{
public:
    static constexpr qint64 ChunkWords = 1 << 18;

    // Room for `maxBytes`; more fails the reading.
    explicit TranslatedScan(qint64 maxBytes) { m_chunks.reserve(size_t(maxBytes / (4 * ChunkWords) + 2)); }

    bool put(uint32_t value, qint64 n)
    {
        m_acc = (m_acc << n) | (value & ((uint64_t(1) << n) - 1));
        m_bits += n;
        m_total += n;
        if (m_bits < 32)
            return true;
        m_bits -= 32;
        if (m_room == 0 && !newChunk())
            return false;
        *m_next++ = qToBigEndian(uint32_t(m_acc >> m_bits));
        --m_room;
        m_bytes += 4;
        return true;
    }
    // Pads to a whole word, so that all bits so far are in the chunks.
    bool padToWord() { return m_bits == 0 || put(0, 32 - m_bits); }
    qint64 bits() const { return m_total; }
    qint64 bytes() const { return m_bytes; }
    uchar byteAt(qint64 index) const
    {
        const auto *chunk = reinterpret_cast<const uchar *>(m_chunks[size_t(index / (4 * ChunkWords))].get());
        return chunk[index % (4 * ChunkWords)];
    }

private:
    bool newChunk()
    {
        if (m_chunks.size() == m_chunks.capacity())
            return false;
        m_chunks.push_back(std::make_unique_for_overwrite<uint32_t[]>(size_t(ChunkWords)));
        m_next = m_chunks.back().get();
        m_room = ChunkWords;
        return true;
    }

    std::vector<std::unique_ptr<uint32_t[]>> m_chunks;
    uint64_t m_acc = 0;
    qint64 m_bits = 0;
    qint64 m_total = 0;
    qint64 m_bytes = 0;
    uint32_t *m_next = nullptr;
    qint64 m_room = 0; // words left in the last chunk
};

// Reads a TranslatedScan's bits up to the bytes handed over so far.
class TranslatedReader
{
public:
    explicit TranslatedReader(const TranslatedScan &scan)
        : m_scan(&scan)
    {
    }
    void setLimit(qint64 bytes)
    {
        if (!m_joined)
            m_limit = bytes;
    }
    // From bit `at` on, reads `next` from its bit `from` (a scan coded
    // anew by the reading ahead, complete by then).
    void joinAt(qint64 at, const TranslatedScan &next, qint64 from)
    {
        m_joinAt = at;
        m_next = &next;
        m_nextFrom = from;
    }
    uint32_t take(int n)
    {
        if (m_next && !m_joined && m_taken + n > m_joinAt) {
            const int before = int(m_joinAt - m_taken);
            const uint32_t high = before ? take(before) : 0;
            join();
            return (high << (n - before)) | take(n - before);
        }
        load(n);
        const uint32_t value = n ? uint32_t(m_acc >> (64 - n)) : 0;
        m_acc <<= n;
        m_bits -= n;
        m_taken += n;
        return value;
    }
    qint64 taken() const { return m_taken; }
    void toNextInterval() {}

private:
    void load(int n)
    {
        while (m_bits < n) {
            const uint64_t byte = m_pos < m_limit ? m_scan->byteAt(m_pos) : 0;
            ++m_pos;
            m_acc |= byte << (56 - m_bits);
            m_bits += 8;
        }
    }
    void join()
    {
        m_joined = true;
        m_scan = m_next;
        m_limit = m_next->bytes();
        m_pos = m_nextFrom / 8;
        m_acc = 0;
        m_bits = 0;
        const int drop = int(m_nextFrom % 8);
        load(drop);
        m_acc <<= drop;
        m_bits -= drop;
    }

    const TranslatedScan *m_scan;
    qint64 m_limit = 0;
    qint64 m_pos = 0;
    uint64_t m_acc = 0;
    int m_bits = 0;
    qint64 m_taken = 0;
    const TranslatedScan *m_next = nullptr;
    qint64 m_joinAt = 0;
    qint64 m_nextFrom = 0;
    bool m_joined = false;
};

int magnitudeBits(int value)
{
    int bits = 0;
    for (unsigned v = unsigned(std::abs(value)); v; v >>= 1)
        ++bits;
    return bits;
}

// JPEG's signed magnitudes: `bits` bits, negatives as ones' complement.
int extended(uint32_t raw, int bits)
{
    return bits && raw < (1u << (bits - 1)) ? int(raw) - (1 << bits) + 1 : int(raw);
}

struct ScanComponent
{
    int index;  // into the layout's components
    int blocksAcross;
    int blocksDown;
    const HuffmanTable *dc; // the source's tables
    const HuffmanTable *ac;
    const HuffmanTable *outDc; // the result's
    const HuffmanTable *outAc;
};

// The second half of a long scan, read on a thread of its own while the
// first half is read. It starts after a restart marker where the scan has
// them; otherwise at a guessed MCU start: Huffman codes fall into step after
// a few symbols, so from the first MCU start that the reading from the
// beginning also meets, every MCU found ahead is a true one, and the DC
// predictions counted ahead are off by a constant per component.
struct ReadAhead
{
    static constexpr int CheckpointMcus = 64;

    qint64 base = 0;              // scan bits before the reader's first byte
    std::vector<qint64> starts;   // per MCU read, in scan bits
    std::vector<qint64> ends;     // per MCU read, in scan bits
    std::unique_ptr<TranslatedScan> translated; // what was read, coded anew, where the result's tables differ
    std::vector<qint64> translatedStarts;       // per MCU read, in bits of `translated`
    std::vector<qint64> translatedEnds;
    std::vector<int> predictions; // per scan component at each MCU's start, then after the last, as counted here
    std::vector<std::pair<qint64, ScanReader>> checkpoints; // MCUs the reader was at, in order
    std::optional<ScanReader> end; // the reader after the last MCU, where the data ended
    size_t next = 0;               // the first start not yet passed by the reading from the beginning
    std::atomic<bool> stop = false;
    std::thread thread;

    ~ReadAhead()
    {
        stop = true;
        if (thread.joinable())
            thread.join();
    }
    qint64 mcus() const { return qint64(starts.size()); }
    // Forgets what a try read, before the next starts at `newBase`.
    void clear(qint64 newBase)
    {
        base = newBase;
        starts.clear();
        ends.clear();
        translatedStarts.clear();
        translatedEnds.clear();
        predictions.clear();
        checkpoints.clear();
    }
    // The MCU that starts at `bit`, once the reading from the beginning is
    // there; -1 if none does.
    qint64 startAt(qint64 bit)
    {
        while (next < starts.size() && starts[next] < bit)
            ++next;
        return next < starts.size() && starts[next] == bit ? qint64(next) : -1;
    }
    // The checkpoint nearest before MCU `k`, in its interval.
    const std::pair<qint64, ScanReader> &checkpointFor(qint64 k) const
    {
        const auto after = std::upper_bound(checkpoints.begin(), checkpoints.end(), k,
                                            [](qint64 mcu, const auto &checkpoint) { return mcu < checkpoint.first; });
        return *std::prev(after);
    }
};

class Splicer
{
public:
    Splicer(const uchar *data, qint64 size, const jpeg_decompress_struct &header, JpegBlockLayout &layout)
        : m_data(data)
        , m_size(size)
        , m_layout(layout)
        , m_mcuCount(qint64(layout.mcusWide) * layout.mcusHigh)
        , m_restartInterval(int(header.restart_interval))
        , m_translated(4 * size)
    {
        m_scanStart = header.src->next_input_byte - data;
        m_usable = !header.progressive_mode && !header.arith_code && header.comps_in_scan == header.num_components
            && (header.num_components > 1 || (header.max_h_samp_factor == 1 && header.max_v_samp_factor == 1))
            && m_scanStart > 0 && m_scanStart < size;
        for (int sc = 0; m_usable && sc < header.comps_in_scan; ++sc) {
            const jpeg_component_info &info = *header.cur_comp_info[sc];
            const JHUFF_TBL *dc = header.dc_huff_tbl_ptrs[info.dc_tbl_no];
            const JHUFF_TBL *ac = header.ac_huff_tbl_ptrs[info.ac_tbl_no];
            m_usable = dc && ac && m_tables[size_t(2 * sc)].build(*dc) && m_tables[size_t(2 * sc + 1)].build(*ac);
            const bool interleaved = header.comps_in_scan > 1;
            m_scan.push_back({info.component_index, interleaved ? info.h_samp_factor : 1,
                              interleaved ? info.v_samp_factor : 1, &m_tables[size_t(2 * sc)],
                              &m_tables[size_t(2 * sc + 1)], &m_tables[size_t(2 * sc)],
                              &m_tables[size_t(2 * sc + 1)]});
            m_complete = m_complete && codesEverySymbol(m_tables[size_t(2 * sc)], true)
                && codesEverySymbol(m_tables[size_t(2 * sc + 1)], false);
        }
        if (m_usable && !m_complete)
            m_usable = useStandardTables(header);
    }

    bool usable() const { return m_usable; }

    // Tables tuned to the photo (as optimising encoders write them) lack
    // codes for values the photo did not have, which a watermark's edges
    // need; the result then takes the standard tables, and every MCU's
    // symbols are coded anew with them (their value bits are copied).
    bool useStandardTables(const jpeg_decompress_struct &header)
    {
        if (!standardTables(m_standard))
            return false;
        // A table slot serves luma if the first component using it is luma.
        std::array<int, NUM_HUFF_TBLS> dcKind, acKind;
        dcKind.fill(-1);
        acKind.fill(-1);
        for (int sc = 0; sc < header.comps_in_scan; ++sc) {
            const jpeg_component_info &info = *header.cur_comp_info[sc];
            const int kind = info.component_index == 0 ? 0 : 1;
            if (dcKind[size_t(info.dc_tbl_no)] < 0) {
                dcKind[size_t(info.dc_tbl_no)] = kind;
                m_newTables.emplace_back(info.dc_tbl_no, &m_standard.dc[kind]);
            }
            if (acKind[size_t(info.ac_tbl_no)] < 0) {
                acKind[size_t(info.ac_tbl_no)] = kind;
                m_newTables.emplace_back(0x10 | info.ac_tbl_no, &m_standard.ac[kind]);
            }
            ScanComponent &s = m_scan[size_t(sc)];
            if (!m_outTables[size_t(2 * sc)].build(m_standard.dc[dcKind[size_t(info.dc_tbl_no)]])
                || !m_outTables[size_t(2 * sc + 1)].build(m_standard.ac[acKind[size_t(info.ac_tbl_no)]]))
                return false;
            s.outDc = &m_outTables[size_t(2 * sc)];
            s.outAc = &m_outTables[size_t(2 * sc + 1)];
        }
        return true;
    }

    // Marks the MCUs whose coefficients the edit needs: the bands' columns
    // and one MCU around them, and the MCU after each touched one, whose DC
    // is coded against it. Makes room for all the reader finds.
    void markNeeded(const TouchedMcus &touched, const std::vector<std::pair<int, int>> &bands)
    {
        const int wide = m_layout.mcusWide;
        m_needed.assign(size_t(m_mcuCount), 0);
        std::vector<uchar> columns(static_cast<size_t>(wide));
        for (const auto &[first, rows] : bands) {
            std::fill(columns.begin(), columns.end(), 0);
            for (int row = first; row < first + rows; ++row)
                for (int mc = 0; mc < wide; ++mc)
                    if (touched.at(mc, row)) {
                        std::fill(columns.begin() + std::max(0, mc - 1), columns.begin() + std::min(wide, mc + 2), 1);
                        if (mc == wide - 1 && row + 1 < m_layout.mcusHigh)
                            m_needed[size_t(row + 1) * size_t(wide)] = 1;
                    }
            for (int row = std::max(0, first - 1); row < std::min(m_layout.mcusHigh, first + rows + 1); ++row)
                for (int mc = 0; mc < wide; ++mc)
                    m_needed[size_t(row) * size_t(wide) + size_t(mc)] |= columns[size_t(mc)];
        }
        allocateNeededRows();
        m_start.resize(size_t(m_mcuCount));
        m_end.resize(size_t(m_mcuCount));
        m_predictions.resize(size_t(m_mcuCount + 1) * m_scan.size());
        m_handedBytes.resize(size_t(m_layout.mcusHigh + 1));
    }

    // Reads the whole scan: where each MCU's bits start and end, the DC
    // predictions at its start, and the coefficients of the needed MCUs.
    // Runs on a thread of its own, handing over each MCU row once read.
    bool read(ReadProgress &progress)
    {
        ScanReader reader(m_data, m_scanStart, m_size);
        TranslatedScan *out = m_complete ? nullptr : &m_translated;
        std::array<int, MAX_COMPS_IN_SCAN> prediction{};
        qint64 aheadFrom = 0; // where the reading ahead starts, in scan bits
        std::unique_ptr<ReadAhead> ahead = startReadingAhead(aheadFrom);
        for (qint64 i = 0; i < m_mcuCount; ++i) {
            if (isRestart(i)) {
                if (reader.takeMarker() != JPEG_RST0 + restartNumber(i))
                    return false;
                prediction.fill(0);
            }
            if (i % m_layout.mcusWide == 0 && !handOver(progress, out, int(i / m_layout.mcusWide)))
                return false;
            if (ahead && reader.taken() >= aheadFrom) {
                if (ahead->thread.joinable())
                    ahead->thread.join();
                const qint64 j = ahead->startAt(reader.taken());
                if (j >= 0 && ahead->end && i + ahead->mcus() - j == m_mcuCount) {
                    qCDebug(lcSplice) << "the scan read ahead joins at MCU" << i << "of" << m_mcuCount;
                    return adopt(*ahead, i, j, prediction, progress);
                }
                if (ahead->next == ahead->starts.size())
                    ahead.reset();
            }
            m_start[size_t(i)] = out ? out->bits() : reader.taken();
            std::copy_n(prediction.begin(), m_scan.size(), m_predictions.begin() + qsizetype(i) * qsizetype(m_scan.size()));
            if (!readMcu(reader, out, i, prediction) || reader.overrun())
                return false;
            m_end[size_t(i)] = out ? out->bits() : reader.taken();
            // Known before the next row is handed over: the writer copying
            // this MCU takes its prediction from here.
            std::copy_n(prediction.begin(), m_scan.size(),
                        m_predictions.begin() + qsizetype(i + 1) * qsizetype(m_scan.size()));
        }
        m_tail = reader.endOfData();
        return m_tail > 0 && handOver(progress, out, m_layout.mcusHigh);
    }

    // Starts reading the second half of a long scan ahead; `fromBit` is
    // where, in scan bits. None for a short scan, or for one with restart
    // markers but none in its second half.
    std::unique_ptr<ReadAhead> startReadingAhead(qint64 &fromBit)
    {
        const qsizetype length = m_size - m_scanStart;
        if (length < ReadAheadBytes)
            return {};
        qsizetype from = m_scanStart + length / 2;
        int restart = -1; // the restart marker due next, when the scan has them
        if (m_restartInterval) {
            const qsizetype marker = restartMarkerFrom(from);
            if (marker < 0)
                return {};
            from = marker + 2;
            restart = (m_data[marker + 1] - JPEG_RST0 + 1) % 8;
        } else if (m_data[from - 1] == 0xff) { // not the 0x00 after a 0xFF data byte
            ++from;
        }
        auto ahead = std::make_unique<ReadAhead>();
        ahead->starts.reserve(size_t(m_mcuCount / 2 + m_mcuCount / 8));
        ahead->ends.reserve(ahead->starts.capacity());
        if (!m_complete) {
            ahead->translatedStarts.reserve(ahead->starts.capacity());
            ahead->translatedEnds.reserve(ahead->starts.capacity());
        }
        ahead->predictions.reserve(ahead->starts.capacity() * m_scan.size());
        fromBit = scanBitsBetween(m_scanStart, from);
        ahead->thread = std::thread([=, this, raw = ahead.get()] { readAhead(*raw, from, fromBit, restart); });
        return ahead;
    }

    // Where the first restart marker at or after `from` starts; -1 if none.
    qsizetype restartMarkerFrom(qsizetype from) const
    {
        for (qsizetype i = from; i + 1 < m_size; ++i)
            if (m_data[i] == 0xff && m_data[i + 1] >= JPEG_RST0 && m_data[i + 1] < JPEG_RST0 + 8)
                return i;
        return -1;
    }

    // Bits of coded data in the source bytes [from, to): all but the 0x00
    // after each 0xFF data byte and the restart markers.
    qint64 scanBitsBetween(qsizetype from, qsizetype to) const
    {
        qsizetype left = 0;
        const uchar *end = m_data + to;
        for (const uchar *p = m_data + from; (p = static_cast<const uchar *>(std::memchr(p, 0xff, size_t(end - p))));
             ++p)
            left += p + 1 < end && p[1] != 0 ? 2 : 1;
        return 8 * (to - from - left);
    }

    // Reads MCUs from `from` to the end of the data. Without restart
    // markers, where a reading fails (not an MCU start after all) it starts
    // again further on; with them, a failure is damage, which the reading
    // from the beginning then finds.
    void readAhead(ReadAhead &ahead, qsizetype from, qint64 base, int restart) const
    {
        bool done = false;
        while (!done)
            done = readAheadFrom(ahead, from, base, restart);
    }

    // One try of readAhead; false, with `from` and `base` moved on, where
    // it is to be tried again.
    bool readAheadFrom(ReadAhead &ahead, qsizetype &from, qint64 &base, int restart) const
    {
        const size_t count = m_scan.size();
        ahead.clear(base);
        if (!m_complete)
            ahead.translated = std::make_unique<TranslatedScan>(4 * (m_size - from));
        TranslatedScan *out = ahead.translated.get();
        ScanReader reader(m_data, from, m_size);
        std::array<int, MAX_COMPS_IN_SCAN> prediction{};
        const auto finish = [&](const ScanReader &at) {
            if (out && !out->padToWord())
                return true;
            ahead.end = at;
            ahead.predictions.insert(ahead.predictions.end(), prediction.begin(), prediction.begin() + count);
            return true;
        };
        for (qint64 n = 0;; ++n) {
            const bool intervalStart = restart >= 0 && n % m_restartInterval == 0;
            if (intervalStart && n > 0) {
                const ScanReader beforeMarker = reader;
                if (reader.takeMarker() != JPEG_RST0 + restart)
                    return finish(beforeMarker); // the scan's last interval was whole
                restart = (restart + 1) % 8;
                prediction.fill(0);
            }
            if (intervalStart || n % ReadAhead::CheckpointMcus == 0) {
                if (ahead.stop)
                    return true;
                ahead.checkpoints.emplace_back(n, reader);
            }
            const ScanReader at = reader;
            const std::array<int, MAX_COMPS_IN_SCAN> before = prediction;
            const qint64 translatedStart = out ? out->bits() : 0;
            if (!skimMcu(reader, out, prediction) || reader.overrun()) {
                prediction = before;
                if (reader.atEnd())
                    return finish(at);
                base += scanBitsBetween(from, reader.position());
                from = reader.position();
                return restart >= 0;
            }
            ahead.starts.push_back(base + at.taken());
            ahead.ends.push_back(base + reader.taken());
            if (out) {
                ahead.translatedStarts.push_back(translatedStart);
                ahead.translatedEnds.push_back(out->bits());
            }
            ahead.predictions.insert(ahead.predictions.end(), before.begin(), before.begin() + count);
        }
    }

    // Reads an MCU whose coefficients are not kept: coded anew into `out`
    // when given, else passed over.
    bool skimMcu(ScanReader &reader, TranslatedScan *out, std::array<int, MAX_COMPS_IN_SCAN> &prediction) const
    {
        for (size_t sc = 0; sc < m_scan.size(); ++sc) {
            const ScanComponent &s = m_scan[sc];
            for (int b = 0; b < s.blocksDown * s.blocksAcross; ++b)
                if (!(out ? readBlock(reader, out, s, prediction[sc], nullptr) : passBlock(reader, s, prediction[sc])))
                    return false;
        }
        return true;
    }

    // Takes MCUs `i` on from what was read ahead from its `j`th MCU on:
    // their starts and ends, their predictions set right, the needed ones'
    // coefficients read again from the nearest checkpoint.
    bool adopt(ReadAhead &ahead, qint64 i, qint64 j, const std::array<int, MAX_COMPS_IN_SCAN> &prediction,
               ReadProgress &progress)
    {
        const qsizetype count = qsizetype(m_scan.size());
        std::array<int, MAX_COMPS_IN_SCAN> offset{};
        for (qsizetype c = 0; c < count; ++c)
            offset[size_t(c)] = prediction[size_t(c)] - ahead.predictions[size_t(j * count + c)];
        std::copy_n(prediction.begin(), count, m_predictions.begin() + i * count);
        // Where the result's tables differ, the writer reads what this
        // thread coded anew up to MCU `i`, then what the reading ahead did.
        TranslatedScan *out = m_complete ? nullptr : &m_translated;
        qint64 shift = 0;
        if (out) {
            m_joinAt = out->bits();
            m_joinFrom = ahead.translatedStarts[size_t(j)];
            m_joined = std::move(ahead.translated);
            shift = m_joinAt - m_joinFrom;
        }
        std::optional<std::pair<qint64, ScanReader>> cursor; // after the MCU read again last
        for (qint64 m = i; m < m_mcuCount; ++m) {
            const qint64 k = j + m - i;
            if (m > i && m % m_layout.mcusWide == 0 && !handOver(progress, out, int(m / m_layout.mcusWide)))
                return false;
            m_start[size_t(m)] = out ? ahead.translatedStarts[size_t(k)] + shift : ahead.starts[size_t(k)];
            m_end[size_t(m)] = out ? ahead.translatedEnds[size_t(k)] + shift : ahead.ends[size_t(k)];
            for (qsizetype c = 0; c < count; ++c)
                m_predictions[size_t((m + 1) * count + c)] =
                    ahead.predictions[size_t((k + 1) * count + c)] + offset[size_t(c)];
            if (m_needed[size_t(m)] && !readAgain(ahead, m, k, cursor))
                return false;
        }
        m_tail = ScanReader(*ahead.end).endOfData();
        return m_tail > 0 && handOver(progress, out, m_layout.mcusHigh);
    }

    // Reads MCU `m` (the `k`th read ahead) again, from the checkpoint or
    // the cursor nearest before it, and leaves the cursor after it.
    bool readAgain(const ReadAhead &ahead, qint64 m, qint64 k, std::optional<std::pair<qint64, ScanReader>> &cursor)
    {
        const auto &checkpoint = ahead.checkpointFor(k);
        ScanReader reader = cursor && cursor->first <= k && cursor->first > checkpoint.first ? cursor->second
                                                                                            : checkpoint.second;
        skip(reader, ahead.starts[size_t(k)] - ahead.base);
        std::array<int, MAX_COMPS_IN_SCAN> prediction{};
        const qsizetype count = qsizetype(m_scan.size());
        std::copy_n(m_predictions.begin() + m * count, count, prediction.begin());
        if (!readMcu(reader, nullptr, m, prediction) || ahead.base + reader.taken() != ahead.ends[size_t(k)])
            return false;
        // Past an interval's end the checkpoint at the next interval's start
        // is taken (the cursor would stop at the restart marker).
        cursor.emplace(k + 1, reader);
        return true;
    }

    // Hands over the rows before `row`, their coded bits included.
    bool handOver(ReadProgress &progress, TranslatedScan *out, int row)
    {
        if (progress.stopped() || (out && !out->padToWord()))
            return false;
        m_handedBytes[size_t(row)] = out ? out->bytes() : 0;
        progress.setRead(row);
        return true;
    }

    // The scan again, copying the bits of every MCU the editor left and
    // whose DC prediction still holds (from the source, or from the scan
    // the reader coded anew), and coding the others. Edits each band once
    // its rows and the row below are read, just before writing it.
    bool write(ReadProgress &progress, const std::vector<std::pair<int, int>> &bands, JpegBlockBandEditor &editor,
               QByteArray &out)
    {
        out.reserve(m_size + m_size / 8 + 65536);
        if (!appendHeader(out))
            return false;
        if (m_complete) {
            ScanReader reader(m_data, m_scanStart, m_size);
            return writeScan(reader, progress, bands, editor, out);
        }
        TranslatedReader reader(m_translated);
        return writeScan(reader, progress, bands, editor, out);
    }

private:
    template<class Source>
    bool writeScan(Source &reader, ReadProgress &progress, const std::vector<std::pair<int, int>> &bands,
                   JpegBlockBandEditor &editor, QByteArray &out)
    {
        ScanWriter writer(out);
        size_t nextBand = 0;
        std::array<int, MAX_COMPS_IN_SCAN> prediction{};
        for (qint64 i = 0; i < m_mcuCount; ++i) {
            const int column = int(i % m_layout.mcusWide);
            const int row = int(i / m_layout.mcusWide);
            if (column == 0 && !prepareRow(reader, progress, bands, nextBand, editor, row))
                return false;
            if (i > 0 && (isRestart(i) || column == 0)) {
                // Rows the reader coded anew end on a word: what pads them is not data.
                copy(reader, writer, m_end[size_t(i - 1)]);
                if (isRestart(i)) {
                    reader.toNextInterval();
                    writer.marker(JPEG_RST0 + restartNumber(i));
                    prediction.fill(0);
                }
                skip(reader, m_start[size_t(i)]);
            }
            const int *original = m_predictions.data() + qsizetype(i) * qsizetype(m_scan.size());
            if (!editor.rewritten(column, row) && std::equal(original, original + m_scan.size(), prediction.begin())) {
                std::copy_n(original + m_scan.size(), m_scan.size(), prediction.begin());
                continue;
            }
            copy(reader, writer, m_start[size_t(i)]);
            if (!m_needed[size_t(i)] || !writeMcu(writer, column, row, prediction))
                return false;
            skip(reader, m_end[size_t(i)]);
        }
        if (!prepareRow(reader, progress, bands, nextBand, editor, m_layout.mcusHigh))
            return false;
        copy(reader, writer, m_end.back());
        writer.finish();
        out.append(reinterpret_cast<const char *>(m_data) + m_tail, m_size - m_tail);
        return true;
    }

    // Edits the bands that start by `row` and waits until the row is read
    // (the whole scan, for the row past the last).
    template<class Source>
    bool prepareRow(Source &reader, ReadProgress &progress, const std::vector<std::pair<int, int>> &bands,
                    size_t &nextBand, JpegBlockBandEditor &editor, int row)
    {
        for (; nextBand < bands.size() && bands[nextBand].first <= row; ++nextBand) {
            const auto [first, rows] = bands[nextBand];
            if (!progress.waitFor(std::min(m_layout.mcusHigh, first + rows + 1)))
                return false;
            editor.editBand(first, rows);
        }
        if (!progress.waitFor(row + 1))
            return false;
        if constexpr (std::is_same_v<Source, TranslatedReader>) {
            reader.setLimit(m_handedBytes[size_t(std::min(m_layout.mcusHigh, row + 1))]);
            if (m_joined)
                reader.joinAt(m_joinAt, *m_joined, m_joinFrom);
        }
        return true;
    }

    // The source's header, its Huffman tables replaced by the result's when
    // they differ. False if its segments do not read as segments.
    bool appendHeader(QByteArray &out) const
    {
        if (m_complete) {
            out.append(reinterpret_cast<const char *>(m_data), m_scanStart);
            return true;
        }
        out.append(reinterpret_cast<const char *>(m_data), 2); // SOI
        for (qsizetype pos = 2; pos + 4 <= m_scanStart;) {
            if (m_data[pos] != 0xff)
                return false;
            if (m_data[pos + 1] == 0xff) { // fill byte
                ++pos;
                continue;
            }
            if (m_data[pos + 1] == 0xda) { // SOS
                out.append(tableSegment(m_newTables));
                out.append(reinterpret_cast<const char *>(m_data) + pos, m_scanStart - pos);
                return true;
            }
            const qsizetype length = 2 + (m_data[pos + 2] << 8 | m_data[pos + 3]);
            if (m_data[pos + 1] != 0xc4) // DHT
                out.append(reinterpret_cast<const char *>(m_data) + pos, length);
            pos += length;
        }
        return false;
    }

    bool isRestart(qint64 mcu) const { return m_restartInterval && mcu && mcu % m_restartInterval == 0; }
    int restartNumber(qint64 mcu) const { return int((mcu / m_restartInterval - 1) % 8); }

    void allocateNeededRows()
    {
        for (int row = 0; row < m_layout.mcusHigh; ++row) {
            const auto first = m_needed.begin() + qsizetype(row) * m_layout.mcusWide;
            if (std::find(first, first + m_layout.mcusWide, 1) == first + m_layout.mcusWide)
                continue;
            for (JpegComponent &c : m_layout.components) {
                const size_t blocksPerRow = size_t(m_layout.mcusWide) * size_t(c.h);
                for (int by = 0; by < c.v; ++by) {
                    m_rows.push_back(std::make_unique_for_overwrite<JBLOCK[]>(blocksPerRow));
                    c.blockRows[size_t(row * c.v + by)] = m_rows.back().get();
                }
            }
        }
    }

    bool readMcu(ScanReader &reader, TranslatedScan *out, qint64 i, std::array<int, MAX_COMPS_IN_SCAN> &prediction)
    {
        if (!m_needed[size_t(i)])
            return skimMcu(reader, out, prediction);
        const int column = int(i % m_layout.mcusWide);
        const int row = int(i / m_layout.mcusWide);
        for (size_t sc = 0; sc < m_scan.size(); ++sc) {
            const ScanComponent &s = m_scan[sc];
            JpegComponent &c = m_layout.components[size_t(s.index)];
            for (int by = 0; by < s.blocksDown; ++by)
                for (int bx = 0; bx < s.blocksAcross; ++bx) {
                    JCOEF *block = c.blockRows[size_t(row * c.v + by)][column * c.h + bx];
                    if (!readBlock(reader, out, s, prediction[sc], block))
                        return false;
                }
        }
        return true;
    }

    // Reads a block, keeping its coefficients in `block` and coding it anew
    // into `out` when they are given.
    static bool readBlock(ScanReader &reader, TranslatedScan *out, const ScanComponent &s, int &prediction,
                          JCOEF *block)
    {
        if (!readDc(reader, out, s, prediction))
            return false;
        if (block) {
            std::fill_n(block, DCTSIZE2, JCOEF(0));
            block[0] = JCOEF(prediction);
        }
        for (int k = 1; k < DCTSIZE2;) {
            const AcStep step = readAc(reader, out, s, block, k);
            if (step == AcStep::Failed)
                return false;
            if (step == AcStep::Ended)
                break;
        }
        return true;
    }

    // Reads a block's DC difference into `prediction`, coding it anew into
    // `out` when given.
    static bool readDc(ScanReader &reader, TranslatedScan *out, const ScanComponent &s, int &prediction)
    {
        const ScanReader::Coded dc = reader.readCoded(*s.dc, true);
        if (dc.symbol < 0 || dc.bits > 11 || (out && !recode(*out, *s.outDc, dc)))
            return false;
        prediction += extended(dc.value, dc.bits);
        return true;
    }

    enum class AcStep { Failed, Ended, Read };

    // Reads one AC symbol and its value, moving `k` past what it codes.
    static AcStep readAc(ScanReader &reader, TranslatedScan *out, const ScanComponent &s, JCOEF *block, int &k)
    {
        const ScanReader::Coded ac = reader.readCoded(*s.ac, false);
        if (ac.symbol < 0 || (out && !recode(*out, *s.outAc, ac)))
            return AcStep::Failed;
        const int run = ac.symbol >> 4;
        if (ac.bits == 0) {
            if (run != 15)
                return AcStep::Ended;
            k += 16;
            return AcStep::Read;
        }
        k += run;
        if (k >= DCTSIZE2)
            return AcStep::Failed;
        if (block)
            block[ZigZag[k]] = JCOEF(extended(ac.value, ac.bits));
        ++k;
        return AcStep::Read;
    }

    // Reads past a block whose coefficients are not needed, keeping only
    // its DC prediction; the same checks as readBlock.
    static bool passBlock(ScanReader &reader, const ScanComponent &s, int &prediction)
    {
        if (!readDc(reader, nullptr, s, prediction))
            return false;
        for (int k = 1; k < DCTSIZE2;) {
            const uint16_t hit = s.ac->skip[reader.peek(HuffmanTable::SkipBits)];
            if (!hit) {
                const AcStep step = readAc(reader, nullptr, s, nullptr, k);
                if (step == AcStep::Failed)
                    return false;
                if (step == AcStep::Ended)
                    break;
                continue;
            }
            reader.skip(hit >> 8);
            if (hit & HuffmanTable::SkipEnd)
                break;
            k += hit & HuffmanTable::SkipAdvance;
            if (k > DCTSIZE2 && !(hit & HuffmanTable::SkipZeros))
                return false;
        }
        return true;
    }

    static bool recode(TranslatedScan &out, const HuffmanTable &table, const ScanReader::Coded &coded)
    {
        const int length = table.length[size_t(coded.symbol)];
        return length && out.put((uint32_t(table.code[size_t(coded.symbol)]) << coded.bits) | coded.value,
                                 length + coded.bits);
    }

    bool writeMcu(ScanWriter &writer, int column, int row, std::array<int, MAX_COMPS_IN_SCAN> &prediction) const
    {
        for (size_t sc = 0; sc < m_scan.size(); ++sc) {
            const ScanComponent &s = m_scan[sc];
            const JpegComponent &c = m_layout.components[size_t(s.index)];
            for (int by = 0; by < s.blocksDown; ++by)
                for (int bx = 0; bx < s.blocksAcross; ++bx)
                    if (!writeBlock(writer, s, prediction[sc], c.blockRows[size_t(row * c.v + by)][column * c.h + bx]))
                        return false;
        }
        return true;
    }

    static bool putSymbol(ScanWriter &writer, const HuffmanTable &table, int symbol)
    {
        if (!table.length[size_t(symbol)])
            return false;
        writer.put(table.code[size_t(symbol)], table.length[size_t(symbol)]);
        return true;
    }

    static bool putValue(ScanWriter &writer, const HuffmanTable &table, int run, int value)
    {
        const int bits = magnitudeBits(value);
        if (!putSymbol(writer, table, (run << 4) | bits))
            return false;
        if (bits)
            writer.put(uint32_t(value < 0 ? value - 1 : value), bits);
        return true;
    }

    static bool writeBlock(ScanWriter &writer, const ScanComponent &s, int &prediction, const JCOEF *block)
    {
        const int dc = block[0];
        if (!putValue(writer, *s.outDc, 0, dc - prediction))
            return false;
        prediction = dc;
        int run = 0;
        for (int k = 1; k < DCTSIZE2; ++k) {
            const int value = block[ZigZag[k]];
            if (value == 0) {
                ++run;
                continue;
            }
            for (; run > 15; run -= 16)
                if (!putSymbol(writer, *s.outAc, 0xf0))
                    return false;
            if (!putValue(writer, *s.outAc, run, value))
                return false;
            run = 0;
        }
        return run == 0 || putSymbol(writer, *s.outAc, 0x00);
    }

    // Copies the source's bits up to `position` (in bits of the scan).
    template<class Source>
    static void copy(Source &reader, ScanWriter &writer, qint64 position)
    {
        for (qint64 left = position - reader.taken(); left > 0;) {
            const int n = int(std::min<qint64>(left, 32));
            writer.put(reader.take(n), n);
            left -= n;
        }
    }

    template<class Source>
    static void skip(Source &reader, qint64 position)
    {
        for (qint64 left = position - reader.taken(); left > 0;) {
            const int n = int(std::min<qint64>(left, 32));
            reader.take(n);
            left -= n;
        }
    }

    // Shorter scans are read from the beginning only: the thread would cost
    // more than it saves.
    static constexpr qsizetype ReadAheadBytes = 256 * 1024;

    const uchar *m_data;
    qint64 m_size;
    JpegBlockLayout &m_layout;
    qint64 m_mcuCount;
    int m_restartInterval;
    qsizetype m_scanStart = 0;
    qsizetype m_tail = 0;
    bool m_usable = false;
    bool m_complete = true; // the source's tables code every symbol: untouched MCUs are copied
    std::array<HuffmanTable, 2 * MAX_COMPS_IN_SCAN> m_tables;
    std::array<HuffmanTable, 2 * MAX_COMPS_IN_SCAN> m_outTables;
    StandardTables m_standard;
    std::vector<std::pair<int, const JHUFF_TBL *>> m_newTables;
    std::vector<ScanComponent> m_scan;
    std::vector<uchar> m_needed;
    std::vector<std::unique_ptr<JBLOCK[]>> m_rows; // only the needed MCUs' blocks are ever written or read
    std::vector<qint64> m_start;
    std::vector<qint64> m_end;
    std::vector<int> m_predictions; // per MCU and scan component, and after the last MCU
    TranslatedScan m_translated;
    std::vector<qint64> m_handedBytes; // per row handed over: bytes of m_translated then
    std::unique_ptr<TranslatedScan> m_joined; // the reading ahead's scan, read from m_joinFrom once at m_joinAt
    qint64 m_joinAt = 0;
    qint64 m_joinFrom = 0;
};

} // namespace

bool spliceJpegBlocks(const uchar *data, qint64 size, const jpeg_decompress_struct &header, JpegBlockLayout &layout,
                      const TouchedMcus &touched, const std::vector<std::pair<int, int>> &bands,
                      JpegBlockBandEditor &editor, QByteArray &out)
{
    // On the heap: its look-up tables are too big for a worker's stack.
    const auto splicerHolder = std::make_unique<Splicer>(data, size, header, layout);
    Splicer &splicer = *splicerHolder;
    if (!splicer.usable())
        return false;
    splicer.markNeeded(touched, bands);
    // The scan is read on a second thread while the result is written
    // behind it on this one.
    ReadProgress progress;
    bool written = false;
    {
        ReadingThread reading{progress, std::thread([&] {
                                  if (splicer.read(progress))
                                      progress.setRead(layout.mcusHigh + 1);
                                  else
                                      progress.fail();
                              })};
        written = reading.written = splicer.write(progress, bands, editor, out);
    }
    if (!written)
        out.clear();
    return written;
}

} // namespace Imaging
