#include "httpbody.h"

#include <QFileDevice>
#include <QIODevice>

#include <algorithm>
#include <cstring>

namespace {

// Large enough for few system calls, small enough to never matter for memory.
constexpr qint64 ScanChunk = 1 << 20;

QString DeviceName(const QIODevice &device)
{
    const auto *file = qobject_cast<const QFileDevice *>(&device);
    return file ? file->fileName() : QStringLiteral("the data");
}

bool DeviceContains(QIODevice &device, qint64 size, const QByteArray &needle)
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
        window = window.right(needle.size() - 1) + chunk;
        if (window.contains(needle))
            return true;
    }
    return false;
}

} // namespace

void THttpBody::Append(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return;
    if (!Pieces.empty() && !Pieces.back().Device) {
        Pieces.back().Bytes += bytes;
        Pieces.back().Size = Pieces.back().Bytes.size();
        return;
    }
    Pieces.push_back({bytes, nullptr, bytes.size()});
}

void THttpBody::Append(QIODevice &device)
{
    const qint64 size = device.size();
    if (size > 0)
        Pieces.push_back({QByteArray(), &device, size});
}

void THttpBody::Append(const THttpBody &other)
{
    for (const TPiece &piece : other.Pieces) {
        if (piece.Device)
            Pieces.push_back(piece);
        else
            Append(piece.Bytes);
    }
}

qint64 THttpBody::Size() const
{
    qint64 size = 0;
    for (const TPiece &piece : Pieces)
        size += piece.Size;
    return size;
}

bool THttpBody::Seek(qint64 offset)
{
    Error.clear();
    Current = 0;
    while (Current < Pieces.size() && offset >= Pieces[Current].Size) {
        offset -= Pieces[Current].Size;
        ++Current;
    }
    Offset = offset;
    return Current < Pieces.size() || offset == 0;
}

qint64 THttpBody::ReadDevice(const TPiece &piece, char *data, qint64 max)
{
    QIODevice &device = *piece.Device;
    if (device.pos() != Offset && !device.seek(Offset)) {
        Error = QStringLiteral("Could not read %1: %2").arg(DeviceName(device), device.errorString());
        return -1;
    }
    const qint64 got = device.read(data, max);
    if (got < 0)
        Error = QStringLiteral("Could not read %1: %2").arg(DeviceName(device), device.errorString());
    else if (got == 0)
        Error = QStringLiteral("%1 became shorter while it was sent").arg(DeviceName(device));
    return got > 0 ? got : -1;
}

qint64 THttpBody::Read(char *data, qint64 max)
{
    qint64 done = 0;
    while (done < max && Current < Pieces.size()) {
        const TPiece &piece = Pieces[Current];
        const qint64 want = std::min(max - done, piece.Size - Offset);
        qint64 got = want;
        if (piece.Device) {
            got = ReadDevice(piece, data + done, want);
            if (got < 0)
                return -1;
        } else {
            std::memcpy(data + done, piece.Bytes.constData() + Offset, size_t(want));
        }
        done += got;
        Offset += got;
        if (Offset == piece.Size) {
            ++Current;
            Offset = 0;
        }
    }
    return done;
}

bool THttpBody::Contains(const QByteArray &needle) const
{
    return std::any_of(Pieces.begin(), Pieces.end(), [&needle](const TPiece &piece) {
        return piece.Device ? DeviceContains(*piece.Device, piece.Size, needle) : piece.Bytes.contains(needle);
    });
}

void THttpBody::ReplaceInBytes(const QByteArray &before, const QByteArray &after)
{
    for (TPiece &piece : Pieces) {
        if (!piece.Device) {
            piece.Bytes.replace(before, after);
            piece.Size = piece.Bytes.size();
        }
    }
}
