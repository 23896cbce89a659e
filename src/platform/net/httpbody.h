#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

class QIODevice;

// A request body sent in pieces: bytes held here, and devices (files) read in
// chunks while the request goes out, so a large photo is never held whole in
// memory.
class HttpBody
{
public:
    HttpBody() = default;
    explicit HttpBody(const QByteArray &bytes) { append(bytes); }

    void append(const QByteArray &bytes);
    // The device's content from its start to its present size. The caller
    // keeps it open, and unchanged, until the body is sent.
    void append(QIODevice &device);
    // The other body's pieces, devices shared.
    void append(const HttpBody &other);
    qint64 size() const;

    // Reading from the start, as the transfer does it (again when it starts
    // over). seek() is false past the end.
    bool seek(qint64 offset);
    // Up to max bytes from the current position; 0 at the end, -1 when a
    // device fails or ends early (errorString says which).
    qint64 read(char *data, qint64 max);
    QString errorString() const { return m_error; }

    // Whether the bytes occur inside one piece; devices are read in chunks.
    bool contains(const QByteArray &needle) const;
    // Replaces them in the pieces held here; device content is left as it is.
    void replaceInBytes(const QByteArray &before, const QByteArray &after);

private:
    struct Piece
    {
        QByteArray bytes;
        QIODevice *device = nullptr;
        qint64 size = 0;
    };
    qint64 readDevice(const Piece &piece, char *data, qint64 max);

    std::vector<Piece> m_pieces;
    size_t m_current = 0;
    // Position inside the current piece.
    qint64 m_offset = 0;
    QString m_error;
};
