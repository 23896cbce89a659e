/*
 * Turns a call's multipart body into parameters and file parts, and computes the signature over
 * the parameters. simBoundaryOf() takes the boundary from the Content-Type, addMultipart() walks
 * the body with it, and signature() is meaningful once the parameters are in place. File parts are
 * kept apart and do not enter the signature.
 */
#include "simform.h"

#include <QCryptographicHash>

namespace {

const QByteArray crlf("\r\n");

// The quoted value of key="..." in a header line; "name" must not match
// the tail of "filename".
QByteArray headerParam(const QByteArray &header, const QByteArray &key)
{
    const QByteArray needle = key + "=\"";
    int start = header.indexOf(needle);
    // For key "name", the hit inside filename="a.jpg" follows an "e" and is passed over. A real
    // parameter stands at the start or after a space or semicolon.
    while (start > 0 && header.at(start - 1) != ' ' && header.at(start - 1) != ';')
        start = header.indexOf(needle, start + 1);
    if (start < 0)
        return {};
    const int from = start + needle.size();
    const int end = header.indexOf('"', from);
    return end < 0 ? QByteArray() : header.mid(from, end - from);
}

} // namespace

const SimFilePart *SimForm::file(const QString &name) const
{
    for (const SimFilePart &part : files) {
        if (part.name == name)
            return &part;
    }
    return nullptr;
}

bool SimForm::addMultipart(const QByteArray &body, const QByteArray &boundary, QString *error)
{
    if (boundary.isEmpty()) {
        *error = QStringLiteral("multipart body without a boundary");
        return false;
    }
    const QByteArray delimiter = "--" + boundary;
    int pos = 0;
    // The first boundary may open the body or follow a CR LF. With a body that begins with CR LF
    // the search hits at 0 and pos becomes 2.
    if (!body.startsWith(delimiter)) {
        pos = body.indexOf(crlf + delimiter);
        if (pos < 0) {
            *error = QStringLiteral("multipart body without its boundary line");
            return false;
        }
        pos += crlf.size();
    }
    while (true) {
        // On each pass pos stands at the start of a boundary line. Two dashes after it end the
        // body, which also covers a body without parts. Parts read before a failure stay in the
        // form.
        pos += delimiter.size();
        if (body.mid(pos, 2) == "--")
            return true;
        if (body.mid(pos, 2) != crlf) {
            *error = QStringLiteral("boundary line not followed by CR LF at byte %1").arg(pos);
            return false;
        }
        pos += crlf.size();
        const int headerEnd = body.indexOf(crlf + crlf, pos);
        if (headerEnd < 0) {
            *error = QStringLiteral("part headers not ended at byte %1").arg(pos);
            return false;
        }
        const QByteArray headers = body.mid(pos, headerEnd - pos);
        const int dataStart = headerEnd + 2 * crlf.size();
        // The CR LF before a boundary belongs to the boundary and not to the data. The search
        // begins at dataStart, so an empty part is found with length 0.
        const int dataEnd = body.indexOf(crlf + delimiter, dataStart);
        if (dataEnd < 0) {
            *error = QStringLiteral("part starting at byte %1 is not closed by a boundary").arg(pos);
            return false;
        }
        SimFilePart part;
        for (const QByteArray &line : headers.split('\n')) {
            const QByteArray trimmed = line.trimmed();
            const QByteArray lower = trimmed.toLower();
            if (lower.startsWith("content-disposition:")) {
                part.name = QString::fromUtf8(headerParam(trimmed, "name"));
                if (trimmed.contains("filename=\""))
                    part.fileName = QString::fromUtf8(headerParam(trimmed, "filename"));
            } else if (lower.startsWith("content-type:")) {
                part.contentType = QString::fromUtf8(trimmed.mid(13).trimmed());
            }
        }
        // A part counts as a file when its headers name a filename, even an empty one. Other parts
        // become parameters, and a repeated name replaces the earlier value.
        part.data = body.mid(dataStart, dataEnd - dataStart);
        if (headers.contains("filename=\""))
            files << part;
        else
            params.insert(part.name, QString::fromUtf8(part.data));
        pos = dataEnd + crlf.size();
    }
}

QString SimForm::signature(const QString &sharedSecret) const
{
    QByteArray text = sharedSecret.toUtf8();
    // QMap iterates in key order, which gives the order the signature needs. With secret "s", b=2
    // and a=1 the hashed text is "sa1b2".
    for (auto it = params.cbegin(); it != params.cend(); ++it) {
        if (it.key() != QLatin1String("api_sig"))
            text += it.key().toUtf8() + it.value().toUtf8();
    }
    return QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Md5).toHex());
}

QByteArray simBoundaryOf(const QByteArray &contentType)
{
    const int at = contentType.indexOf("boundary=");
    if (at < 0)
        return {};
    // 9 is the length of "boundary=". From boundary="abc"; charset=x the result is abc.
    QByteArray boundary = contentType.mid(at + 9);
    const int end = boundary.indexOf(';');
    if (end >= 0)
        boundary.truncate(end);
    boundary = boundary.trimmed();
    // The size test keeps a lone quote from counting as both the opening and the closing one.
    if (boundary.startsWith('"') && boundary.endsWith('"') && boundary.size() >= 2)
        boundary = boundary.mid(1, boundary.size() - 2);
    return boundary;
}
