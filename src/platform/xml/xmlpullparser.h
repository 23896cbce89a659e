#pragma once

#include <QString>
#include <QXmlStreamReader>

#include <optional>

// A pull parser over a whole XML document, read part by part.
//
// What callers rely on:
// - a text part carries the name of the tag read last (start or end tag), so a
//   loop knows which element a text belongs to without keeping a stack;
// - with normalisation on, text is trimmed of tabs, line ends and spaces, inner
//   runs of them become one space, and text that ends up empty is not reported;
// - character and entity references are resolved in text and attribute values,
//   and tabs and line ends inside attribute values become spaces;
// - a document that breaks (malformed or truncated) simply ends where it breaks.
// An empty-element tag is reported as a start tag followed by an end tag.
class XmlPullParser
{
public:
    enum class PartType { None, StartTag, EndTag, Text, CData, Other };

    explicit XmlPullParser(const QString &document, bool normalize = true);
    Q_DISABLE_COPY(XmlPullParser)

    // Moves to the next part; false at the end of the document or where it breaks.
    bool scan();

    PartType curPartType() const { return m_partType; }
    const QString &curName() const { return m_name; }
    const QString &curContent() const { return m_content; }
    // The attribute of the current tag, or nothing when the tag has none of that name.
    std::optional<QString> curAttr(const QString &name) const;
    int curAttrCount() const { return int(m_attributes.size()); }

    // Whether the scan stopped because the document is not well formed.
    bool hasError() const { return m_reader.hasError(); }
    QString errorString() const { return m_reader.errorString(); }

    static QString normalizeText(const QString &text);

private:
    bool reportText(const QString &text, PartType type);

    QXmlStreamReader m_reader;
    bool m_normalize;
    PartType m_partType = PartType::None;
    QString m_name;
    QString m_content;
    QXmlStreamAttributes m_attributes;
};
