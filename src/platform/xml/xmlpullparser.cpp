/*
 * Turns the tokens of QXmlStreamReader into tag and text parts, one for each successful scan. scan
 * stores the part's type, name, attributes and content in members, and the accessors read those
 * until the next call. Character data passes through reportText, which may normalise or drop it;
 * after a drop, scan simply reads on.
 */
#include "xmlpullparser.h"

namespace {

bool isXmlSpace(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

} // namespace

XmlPullParser::XmlPullParser(const QString &document, bool normalize)
    : m_reader(document)
    , m_normalize(normalize)
{
}

QString XmlPullParser::normalizeText(const QString &text)
{
    // Only the four XML white-space characters count: a no-break space in a
    // title is part of the title.
    QString result;
    result.reserve(text.size());
    bool pendingSpace = false;
    for (QChar c : text) {
        if (isXmlSpace(c)) {
            // A run of white space is only noted here and written before the next visible
            // character, so runs at either end vanish: "  a \n b " gives "a b".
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

bool XmlPullParser::reportText(const QString &text, PartType type)
{
    const QString content = (m_normalize && type == PartType::Text) ? normalizeText(text) : text;
    // CDATA is not normalised, so with normalisation on, a section of spaces is still reported
    // while an empty one is dropped.
    if (m_normalize && content.isEmpty())
        return false;
    m_partType = type;
    m_content = content;
    return true;
}

bool XmlPullParser::scan()
{
    while (!m_reader.atEnd()) {
        switch (m_reader.readNext()) {
        case QXmlStreamReader::StartElement:
            m_partType = PartType::StartTag;
            m_name = m_reader.name().toString();
            m_attributes = m_reader.attributes();
            m_content.clear();
            return true;
        case QXmlStreamReader::EndElement:
            m_partType = PartType::EndTag;
            m_name = m_reader.name().toString();
            m_attributes.clear();
            m_content.clear();
            return true;
        case QXmlStreamReader::Characters:
            if (reportText(m_reader.text().toString(),
                           m_reader.isCDATA() ? PartType::CData : PartType::Text))
                return true;
            break;
        case QXmlStreamReader::Invalid:
            m_partType = PartType::None;
            return false;
        case QXmlStreamReader::StartDocument:
        case QXmlStreamReader::EndDocument:
            break;
        default:
            m_partType = PartType::Other;
            m_content.clear();
            return true;
        }
    }
    m_partType = PartType::None;
    return false;
}

std::optional<QString> XmlPullParser::curAttr(const QString &name) const
{
    for (const QXmlStreamAttribute &attribute : m_attributes) {
        // Attributes match by their name with its prefix, whereas m_name holds a tag's local name
        // without one.
        if (attribute.qualifiedName() == name) {
            QString value = attribute.value().toString();
            value.replace(u'\t', u' ').replace(u'\r', u' ').replace(u'\n', u' ');
            return value;
        }
    }
    return std::nullopt;
}
