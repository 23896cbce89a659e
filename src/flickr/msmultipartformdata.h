#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

class QIODevice;

// A multipart/form-data body built in memory, byte for byte as Flickr's
// upload endpoints take it. The maker of boundary strings can be given, so
// that a whole body can be compared.
class TMsMultiPartFormDataStream
{
public:
    using TBoundaryMaker = std::function<QString()>;

    // Without a maker, boundaries are 27 hyphens and 15 random letters and digits.
    explicit TMsMultiPartFormDataStream(TBoundaryMaker maker = {});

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
    static QString RandomBoundary();
    void SetBoundary(const QString &boundary);
    // Makes sure the boundary occurs in no part's content, `content` being
    // the part about to be added.
    void KeepBoundaryOutOf(const QByteArray &content);

    TBoundaryMaker Maker;
    QString FBoundary;
    QString FRequestContentType;
    QByteArray FData;
    bool FirstPart = true;
};
