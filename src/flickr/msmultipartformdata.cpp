#include "msmultipartformdata.h"

#include <QFile>
#include <QFileInfo>
#include <QIODevice>

#include <stdexcept>

namespace {

const QByteArray CRLF = QByteArrayLiteral("\r\n");

} // namespace

TMsMultiPartFormDataStream::TMsMultiPartFormDataStream(TClock clock)
    : Clock(clock ? std::move(clock) : TClock(&QDateTime::currentDateTime))
{
    FBoundary = GenerateUniqueBoundary();
    FRequestContentType = QStringLiteral("multipart/form-data; boundary=") + FBoundary;
}

QString TMsMultiPartFormDataStream::GenerateUniqueBoundary() const
{
    return QString(27, u'-') + Clock().toString(QStringLiteral("MMddyyHHmmsszzz"));
}

void TMsMultiPartFormDataStream::AddFormField(const QString &field, const QString &value)
{
    if (!FirstPart)
        FData += CRLF;
    FData += "--" + FBoundary.toUtf8() + CRLF;
    FData += "Content-Disposition: form-data; name=\"" + field.toUtf8() + "\"" + CRLF + CRLF;
    FData += value.toUtf8();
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
    FData += CRLF + "--" + FBoundary.toUtf8() + CRLF;
    FData += "Content-Disposition: form-data; name=\"" + field.toUtf8() + "\"; filename="
             + QuotedFileName(fileName) + CRLF;
    FData += "Content-Type: " + contentType.toUtf8() + CRLF + CRLF;
    if (!data.isSequential())
        data.seek(0);
    const QByteArray bytes = data.readAll();
    if (!data.isSequential() && bytes.size() != data.size())
        throw std::runtime_error(QStringLiteral("Could not read %1: %2")
                                     .arg(fileName, data.errorString())
                                     .toStdString());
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
