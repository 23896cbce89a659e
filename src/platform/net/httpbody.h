#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

class QIODevice;

// A request body sent in pieces: bytes held here, and devices (files) read in
// chunks while the request goes out, so a large photo is never held whole in
// memory.
class THttpBody
{
public:
    THttpBody() = default;
    explicit THttpBody(const QByteArray &bytes) { Append(bytes); }

    void Append(const QByteArray &bytes);
    // The device's content from its start to its present size. The caller
    // keeps it open, and unchanged, until the body is sent.
    void Append(QIODevice &device);
    // The other body's pieces, devices shared.
    void Append(const THttpBody &other);
    qint64 Size() const;

    // Reading from the start, as the transfer does it (again when it starts
    // over). Seek is false past the end.
    bool Seek(qint64 offset);
    // Up to max bytes from the current position; 0 at the end, -1 when a
    // device fails or ends early (ErrorString says which).
    qint64 Read(char *data, qint64 max);
    QString ErrorString() const { return Error; }

    // Whether the bytes occur inside one piece; devices are read in chunks.
    bool Contains(const QByteArray &needle) const;
    // Replaces them in the pieces held here; device content is left as it is.
    void ReplaceInBytes(const QByteArray &before, const QByteArray &after);

private:
    struct TPiece
    {
        QByteArray Bytes;
        QIODevice *Device = nullptr;
        qint64 Size = 0;
    };
    qint64 ReadDevice(const TPiece &piece, char *data, qint64 max);

    std::vector<TPiece> Pieces;
    size_t Current = 0;
    // Position inside the current piece.
    qint64 Offset = 0;
    QString Error;
};
