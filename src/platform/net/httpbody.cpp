/*
 * Builds a request body from pieces, each either bytes in memory or a device read on demand, and
 * reads them as one stream. The append methods fix each piece's size, and size, seek and read all
 * count with it. m_current and m_offset hold the reading position: seek sets them, read moves them
 * on and readDevice brings the device to the same place.
 */
#include "httpbody.h"

#include <QFileDevice>
#include <QIODevice>

#include <algorithm>
#include <cstring>

namespace {

// Large enough for few system calls, small enough to never matter for memory.
constexpr qint64 ScanChunk = 1 << 20;

QString deviceName(const QIODevice &device)
{
    const auto *file = qobject_cast<const QFileDevice *>(&device);
    return file ? file->fileName() : QStringLiteral("the data");
}

bool deviceContains(QIODevice &device, qint64 size, const QByteArray &needle)
{
    if (!device.seek(0))
        return false;
    // The tail of each chunk is kept, so that a match across two is found.
    QByteArray window;
    for (qint64 done = 0; done < size;) {
        const QByteArray chunk = device.read(std::min(ScanChunk, size - done));
        if (chunk.isEmpty())
            return false;
        done += chunk.size();
        // One byte less than the needle is enough: a whole match would have been found in the
        // round before. For a needle of 4 bytes, 3 are carried over.
        window = window.right(needle.size() - 1) + chunk;
        if (window.contains(needle))
            return true;
    }
    return false;
}

} // namespace

void HttpBody::append(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return;
    // Neighbouring bytes are joined into one piece, so contains also finds text that was appended
    // in parts.
    if (!m_pieces.empty() && !m_pieces.back().device) {
        m_pieces.back().bytes += bytes;
        m_pieces.back().size = m_pieces.back().bytes.size();
        return;
    }
    m_pieces.push_back({bytes, nullptr, bytes.size()});
}

void HttpBody::append(QIODevice &device)
{
    // Only the pointer and the present size are kept, so the device must stay alive and open until
    // the body has been read.
    const qint64 size = device.size();
    if (size > 0)
        m_pieces.push_back({QByteArray(), &device, size});
}

void HttpBody::append(const HttpBody &other)
{
    for (const Piece &piece : other.m_pieces) {
        if (piece.device)
            m_pieces.push_back(piece);
        else
            append(piece.bytes);
    }
}

qint64 HttpBody::size() const
{
    qint64 size = 0;
    for (const Piece &piece : m_pieces)
        size += piece.size;
    return size;
}

// With pieces of 10 and 20 bytes, offset 15 becomes piece 1, offset 5. Offset 30 is the end and
// still valid; 31 returns false.
bool HttpBody::seek(qint64 offset)
{
    m_error.clear();
    m_current = 0;
    while (m_current < m_pieces.size() && offset >= m_pieces[m_current].size) {
        offset -= m_pieces[m_current].size;
        ++m_current;
    }
    m_offset = offset;
    return m_current < m_pieces.size() || offset == 0;
}

qint64 HttpBody::readDevice(const Piece &piece, char *data, qint64 max)
{
    QIODevice &device = *piece.device;
    // The device may have been moved since the last read, for instance by contains.
    if (device.pos() != m_offset && !device.seek(m_offset)) {
        m_error = QStringLiteral("Could not read %1: %2").arg(deviceName(device), device.errorString());
        return -1;
    }
    const qint64 got = device.read(data, max);
    if (got < 0)
        m_error = QStringLiteral("Could not read %1: %2").arg(deviceName(device), device.errorString());
    else if (got == 0)
        m_error = QStringLiteral("%1 became shorter while it was sent").arg(deviceName(device));
    return got > 0 ? got : -1;
}

qint64 HttpBody::read(char *data, qint64 max)
{
    qint64 done = 0;
    while (done < max && m_current < m_pieces.size()) {
        const Piece &piece = m_pieces[m_current];
        // Never reads past the recorded size, so a file that has grown does not upset the total
        // given by size().
        const qint64 want = std::min(max - done, piece.size - m_offset);
        qint64 got = want;
        if (piece.device) {
            got = readDevice(piece, data + done, want);
            if (got < 0)
                return -1;
        } else {
            std::memcpy(data + done, piece.bytes.constData() + m_offset, size_t(want));
        }
        done += got;
        m_offset += got;
        // A piece left empty by replaceInBytes is passed over here as well, since 0 equals 0.
        if (m_offset == piece.size) {
            ++m_current;
            m_offset = 0;
        }
    }
    return done;
}

bool HttpBody::contains(const QByteArray &needle) const
{
    // Each piece is searched by itself, so a needle lying across the border of two is not
    // reported.
    return std::any_of(m_pieces.begin(), m_pieces.end(), [&needle](const Piece &piece) {
        return piece.device ? deviceContains(*piece.device, piece.size, needle) : piece.bytes.contains(needle);
    });
}

// Device pieces are left as they are. The sizes are taken anew, but the reading position is not
// adjusted, so seek before reading on.
void HttpBody::replaceInBytes(const QByteArray &before, const QByteArray &after)
{
    for (Piece &piece : m_pieces) {
        if (!piece.device) {
            piece.bytes.replace(before, after);
            piece.size = piece.bytes.size();
        }
    }
}
