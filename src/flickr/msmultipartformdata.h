#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <vector>

#include "platform/net/httpbody.h"

class QFile;
class QIODevice;

// A multipart/form-data body, byte for byte as Flickr's upload endpoints take
// it. Field values are held in memory; a file part refers to its device and
// is read while the request goes out. The maker of boundary strings can be
// given, so that a whole body can be compared.
class TMsMultiPartFormDataStream
{
public:
    using TBoundaryMaker = std::function<QString()>;

    // Without a maker, boundaries are 27 hyphens and 15 random letters and digits.
    explicit TMsMultiPartFormDataStream(TBoundaryMaker maker = {});
    ~TMsMultiPartFormDataStream();

    // The value's bytes go into the body unchanged.
    void AddFormField(const QString &field, const QString &value);
    // Sends the whole data stream from its start. A random-access device is
    // read while the body is sent and must stay open until then; a
    // sequential one is read now.
    void AddFile(const QString &field, const QString &fileName, const QString &contentType, QIODevice &data);
    // Opens the named file, read while the body is sent; throws when it cannot be opened.
    void AddFile(const QString &field, const QString &fileName, const QString &contentType);
    QString GenerateUniqueBoundary() const;
    // Closes the body; the next field starts a new first part.
    void PrepareStreamForDispatch();

    const QString &Boundary() const { return FBoundary; }
    const QString &RequestContentType() const { return FRequestContentType; }
    HttpBody &Data() { return FData; }

private:
    static QByteArray QuotedFileName(const QString &fileName);
    static QString RandomBoundary();
    void SetBoundary(const QString &boundary);
    // Makes sure the boundary occurs in no part's content, `content` being
    // the part about to be added.
    void KeepBoundaryOutOf(const HttpBody &content);

    TBoundaryMaker Maker;
    QString FBoundary;
    QString FRequestContentType;
    HttpBody FData;
    std::vector<std::unique_ptr<QFile>> OwnFiles;
    bool FirstPart = true;
};
