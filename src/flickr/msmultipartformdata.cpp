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

QString TMsMultiPartFormDataStream::RandomBoundary()
{
    // Unguessable, so that no title can be written to contain it.
    static const char Alphabet[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    QString boundary(27, u'-');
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

void TMsMultiPartFormDataStream::KeepBoundaryOutOf(const QByteArray &content)
{
    if (!content.contains(FBoundary.toUtf8()))
        return;
    QString fresh = GenerateUniqueBoundary();
    while (content.contains(fresh.toUtf8()) || FData.contains(fresh.toUtf8()))
        fresh = GenerateUniqueBoundary();
    // Nothing written so far contains the old boundary but its delimiters.
    FData.replace(FBoundary.toUtf8(), fresh.toUtf8());
    SetBoundary(fresh);
}

void TMsMultiPartFormDataStream::AddFormField(const QString &field, const QString &value)
{
    const QByteArray content = value.toUtf8();
    KeepBoundaryOutOf(content);
    if (!FirstPart)
        FData += CRLF;
    FData += "--" + FBoundary.toUtf8() + CRLF;
    FData += "Content-Disposition: form-data; name=\"" + field.toUtf8() + "\"" + CRLF + CRLF;
    FData += content;
    FirstPart = false;
}

QByteArray TMsMultiPartFormDataStream::QuotedFileName(const QString &fileName)
{
    // A quote or line break in a file name would end the header early and
    // break the body, so they are escaped the way browsers do it.
    QByteArray name = fileName.toUtf8();
    name.replace("\"", "%22").replace("\r", "%0D").replace("\n", "%0A");
    return '"' + name + '"';
}

void TMsMultiPartFormDataStream::AddFile(const QString &field, const QString &fileName,
                                         const QString &contentType, QIODevice &data)
{
    if (!data.isSequential())
        data.seek(0);
    const QByteArray bytes = data.readAll();
    if (!data.isSequential() && bytes.size() != data.size())
        throw std::runtime_error(QStringLiteral("Could not read %1: %2")
                                     .arg(fileName, data.errorString())
                                     .toStdString());
    KeepBoundaryOutOf(bytes);
    FData += CRLF + "--" + FBoundary.toUtf8() + CRLF;
    FData += "Content-Disposition: form-data; name=\"" + field.toUtf8() + "\"; filename="
             + QuotedFileName(fileName) + CRLF;
    FData += "Content-Type: " + contentType.toUtf8() + CRLF + CRLF;
    FData += bytes;
}

void TMsMultiPartFormDataStream::AddFile(const QString &field, const QString &fileName,
                                         const QString &contentType)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(QStringLiteral("Could not open %1 for reading: %2")
                                     .arg(fileName, file.errorString())
                                     .toStdString());
    AddFile(field, QFileInfo(fileName).fileName(), contentType, file);
}

void TMsMultiPartFormDataStream::PrepareStreamForDispatch()
{
    FData += CRLF + "--" + FBoundary.toUtf8() + "--" + CRLF;
    FirstPart = true;
}
