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
class TXmlPullParser
{
public:
    enum class TPartType { None, StartTag, EndTag, Text, CData, Other };

    explicit TXmlPullParser(const QString &document, bool normalize = true);
    Q_DISABLE_COPY(TXmlPullParser)

    // Moves to the next part; false at the end of the document or where it breaks.
    bool Scan();

    TPartType CurPartType() const { return PartType; }
    const QString &CurName() const { return Name; }
    const QString &CurContent() const { return Content; }
    // The attribute of the current tag, or nothing when the tag has none of that name.
    std::optional<QString> CurAttr(const QString &name) const;
    int CurAttrCount() const { return int(Attributes.size()); }

    // Whether the scan stopped because the document is not well formed.
    bool HasError() const { return Reader.hasError(); }
    QString ErrorString() const { return Reader.errorString(); }

    static QString NormalizeText(const QString &text);

private:
    bool ReportText(const QString &text, TPartType type);

    QXmlStreamReader Reader;
    bool Normalize;
    TPartType PartType = TPartType::None;
    QString Name;
    QString Content;
    QXmlStreamAttributes Attributes;
};
