#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <functional>

class QIODevice;

// A multipart/form-data body built in memory, byte for byte as Flickr's
// upload endpoints take it. The clock that names the boundary can be given,
// so that a whole body can be compared.
class TMsMultiPartFormDataStream
{
public:
    using TClock = std::function<QDateTime()>;

    explicit TMsMultiPartFormDataStream(TClock clock = {});

    // The value's bytes go into the body unchanged.
    void AddFormField(const QString &field, const QString &value);
    // Writes the whole data stream from its start.
    void AddFile(const QString &field, const QString &fileName, const QString &contentType, QIODevice &data);
    // Reads the named file; throws when it cannot be read.
    void AddFile(const QString &field, const QString &fileName, const QString &contentType);
    QString GenerateUniqueBoundary() const;
    // Closes the body; the next field starts a new first part.
    void PrepareStreamForDispatch();

    const QString &Boundary() const { return FBoundary; }
    const QString &RequestContentType() const { return FRequestContentType; }
    const QByteArray &Data() const { return FData; }

private:
    static QByteArray QuotedFileName(const QString &fileName);

    TClock Clock;
    QString FBoundary;
    QString FRequestContentType;
    QByteArray FData;
    bool FirstPart = true;
};
