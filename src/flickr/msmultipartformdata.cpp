/*
 * Builds the body and Content-Type value of a multipart form upload. The content of each added
 * part is first searched for the current boundary; on a hit, a fresh one replaces it in the
 * delimiters already written and in the header value. Fields go in first, then files, and
 * PrepareStreamForDispatch writes the closing delimiter last. Read RequestContentType after the
 * last part, since adding one may change it. The object must outlive the sending, because it owns
 * files that the body reads.
 */
#include "msmultipartformdata.h"

#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QRandomGenerator>

#include <stdexcept>

namespace {

const QByteArray CRLF = QByteArrayLiteral("\r\n");

} // namespace

TMsMultiPartFormDataStream::TMsMultiPartFormDataStream(TBoundaryMaker maker)
    : Maker(maker ? std::move(maker) : TBoundaryMaker(&RandomBoundary))
{
    SetBoundary(GenerateUniqueBoundary());
}

// Defined here because the unique_ptr elements of OwnFiles need QFile as a complete type to delete
// it.
TMsMultiPartFormDataStream::~TMsMultiPartFormDataStream() = default;

QString TMsMultiPartFormDataStream::RandomBoundary()
{
    // Unguessable, so that no title can be written to contain it.
    static const char Alphabet[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    QString boundary(27, u'-');
    // The array's size counts its closing NUL, so the bound is 63 - 1 = 62 and the index runs from
    // 0 to 61.
    for (int i = 0; i < 15; ++i)
        boundary += QLatin1Char(Alphabet[QRandomGenerator::system()->bounded(int(sizeof Alphabet) - 1)]);
    return boundary;
}

QString TMsMultiPartFormDataStream::GenerateUniqueBoundary() const
{
    return Maker();
}

void TMsMultiPartFormDataStream::SetBoundary(const QString &boundary)
{
    FBoundary = boundary;
    FRequestContentType = QStringLiteral("multipart/form-data; boundary=") + FBoundary;
}

void TMsMultiPartFormDataStream::KeepBoundaryOutOf(const HttpBody &content)
{
    if (!content.contains(FBoundary.toUtf8()))
        return;
    QString fresh = GenerateUniqueBoundary();
    // The maker must return something new in the end: one that keeps repeating a string found here
    // never lets the loop finish.
    while (content.contains(fresh.toUtf8()) || FData.contains(fresh.toUtf8()))
        fresh = GenerateUniqueBoundary();
    // Nothing written so far contains the old boundary but its delimiters,
    // and those are all in the bytes held in memory.
    FData.replaceInBytes(FBoundary.toUtf8(), fresh.toUtf8());
    SetBoundary(fresh);
}

void TMsMultiPartFormDataStream::AddFormField(const QString &field, const QString &value)
{
    const QByteArray content = value.toUtf8();
    // Goes before the delimiter is built, because it may change FBoundary.
    KeepBoundaryOutOf(HttpBody(content));
    QByteArray part;
    if (!FirstPart)
        part += CRLF;
    part += "--" + FBoundary.toUtf8() + CRLF;
    part += "Content-Disposition: form-data; name=\"" + field.toUtf8() + "\"" + CRLF + CRLF;
    FData.append(part + content);
    FirstPart = false;
}

QByteArray TMsMultiPartFormDataStream::QuotedFileName(const QString &fileName)
{
    // A quote or line break in a file name would end the header early and
    // break the body, so they are escaped the way browsers do it.
    QByteArray name = fileName.toUtf8();
    // For example, a"b.jpg is sent as "a%22b.jpg".
    name.replace("\"", "%22").replace("\r", "%0D").replace("\n", "%0A");
    return '"' + name + '"';
}

void TMsMultiPartFormDataStream::AddFile(const QString &field, const QString &fileName,
                                         const QString &contentType, QIODevice &data)
{
    HttpBody content;
    // The content is read twice, for the search and for sending, which a sequential device cannot
    // do.
    if (data.isSequential())
        content.append(data.readAll());
    else
        content.append(data);
    KeepBoundaryOutOf(content);
    FData.append(CRLF + "--" + FBoundary.toUtf8() + CRLF + "Content-Disposition: form-data; name=\""
                 + field.toUtf8() + "\"; filename=" + QuotedFileName(fileName) + CRLF
                 + "Content-Type: " + contentType.toUtf8() + CRLF + CRLF);
    FData.append(content);
}

void TMsMultiPartFormDataStream::AddFile(const QString &field, const QString &fileName,
                                         const QString &contentType)
{
    auto file = std::make_unique<QFile>(fileName);
    if (!file->open(QIODevice::ReadOnly))
        throw std::runtime_error(QStringLiteral("Could not open %1 for reading: %2")
                                     .arg(fileName, file->errorString())
                                     .toStdString());
    AddFile(field, QFileInfo(fileName).fileName(), contentType, *file);
    // Moving the pointer leaves the QFile itself in place, so the body's reference to it stays
    // valid.
    OwnFiles.push_back(std::move(file));
}

void TMsMultiPartFormDataStream::PrepareStreamForDispatch()
{
    FData.append(CRLF + "--" + FBoundary.toUtf8() + "--" + CRLF);
    FirstPart = true;
}
