#include "xmlpullparser.h"

namespace {

bool IsXmlSpace(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

} // namespace

TXmlPullParser::TXmlPullParser(const QString &document, bool normalize)
    : Reader(document)
    , Normalize(normalize)
{
}

QString TXmlPullParser::NormalizeText(const QString &text)
{
    // Only the four XML white-space characters count: a no-break space in a
    // title is part of the title.
    QString result;
    result.reserve(text.size());
    bool pendingSpace = false;
    for (QChar c : text) {
        if (IsXmlSpace(c)) {
            pendingSpace = !result.isEmpty();
            continue;
        }
        if (pendingSpace)
            result += u' ';
        pendingSpace = false;
        result += c;
    }
    return result;
}

bool TXmlPullParser::ReportText(const QString &text, TPartType type)
{
    const QString content = (Normalize && type == TPartType::Text) ? NormalizeText(text) : text;
    if (Normalize && content.isEmpty())
        return false;
    PartType = type;
    Content = content;
    return true;
}

bool TXmlPullParser::Scan()
{
    while (!Reader.atEnd()) {
        switch (Reader.readNext()) {
        case QXmlStreamReader::StartElement:
            PartType = TPartType::StartTag;
            Name = Reader.name().toString();
            Attributes = Reader.attributes();
            Content.clear();
            return true;
        case QXmlStreamReader::EndElement:
            PartType = TPartType::EndTag;
            Name = Reader.name().toString();
            Attributes.clear();
            Content.clear();
            return true;
        case QXmlStreamReader::Characters:
            if (ReportText(Reader.text().toString(),
                           Reader.isCDATA() ? TPartType::CData : TPartType::Text))
                return true;
            break;
        case QXmlStreamReader::Invalid:
            PartType = TPartType::None;
            return false;
        case QXmlStreamReader::StartDocument:
        case QXmlStreamReader::EndDocument:
            break;
        default:
            PartType = TPartType::Other;
            Content.clear();
            return true;
        }
    }
    PartType = TPartType::None;
    return false;
}

std::optional<QString> TXmlPullParser::CurAttr(const QString &name) const
{
    for (const QXmlStreamAttribute &attribute : Attributes) {
        if (attribute.qualifiedName() == name) {
            QString value = attribute.value().toString();
            value.replace(u'\t', u' ').replace(u'\r', u' ').replace(u'\n', u' ');
            return value;
        }
    }
    return std::nullopt;
}
