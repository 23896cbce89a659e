/*
 * Builds XML by appending to one string, with calls that chain because each returns the object,
 * and wraps finished pieces into whole answers. The depth sets the indentation and starts at 1,
 * since the pieces go inside a root element. Callers pair open and close themselves; names are
 * written as given, while values pass through escape.
 */
#include "simxml.h"

namespace {
const QString xmlDeclaration = QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n");
}

SimXml &SimXml::open(const QString &name, const SimAttrs &attrs)
{
    m_text += indent() + startTag(name, attrs) + QStringLiteral(">\n");
    ++m_depth;
    return *this;
}

SimXml &SimXml::close(const QString &name)
{
    // Lowered before indenting, so the end tag lines up with its start tag.
    --m_depth;
    m_text += indent() + QStringLiteral("</") + name + QStringLiteral(">\n");
    return *this;
}

SimXml &SimXml::empty(const QString &name, const SimAttrs &attrs)
{
    m_text += indent() + startTag(name, attrs) + QStringLiteral(" />\n");
    return *this;
}

SimXml &SimXml::text(const QString &name, const QString &text, const SimAttrs &attrs)
{
    // Text and end tag stay on one line, because added white space would become part of the value.
    m_text += indent() + startTag(name, attrs) + u'>' + escape(text) + QStringLiteral("</") + name
              + QStringLiteral(">\n");
    return *this;
}

QString SimXml::escape(const QString &text)
{
    // XML 1.0 has no place for control characters; like Flickr, drop them
    // rather than send a document no parser accepts.
    QString clean;
    clean.reserve(text.size());
    for (const QChar c : text) {
        if (c.unicode() >= 0x20 || c == u'\t' || c == u'\n' || c == u'\r')
            clean += c;
    }
    QString escaped = clean.toHtmlEscaped();
    // toHtmlEscaped leaves the apostrophe alone. Replacing it earlier would have its ampersand
    // escaped again, giving &amp;#39; instead of &#39;.
    escaped.replace(u'\'', QStringLiteral("&#39;"));
    return escaped;
}

QString SimXml::startTag(const QString &name, const SimAttrs &attrs) const
{
    // Leaves the tag unfinished, so that callers can end it with ">" or " />".
    QString tag = u'<' + name;
    for (const auto &[key, value] : attrs)
        tag += u' ' + key + QStringLiteral("=\"") + escape(value) + u'"';
    return tag;
}

QByteArray SimAnswer::restOk(const QString &inner)
{
    // inner must be finished XML, as it is not escaped here.
    return (xmlDeclaration + QStringLiteral("<rsp stat=\"ok\">\n") + inner + QStringLiteral("</rsp>\n")).toUtf8();
}

QByteArray SimAnswer::restFail(int code, const QString &message)
{
    const QString err = SimXml().empty(QStringLiteral("err"), {{QStringLiteral("code"), QString::number(code)},
                                                               {QStringLiteral("msg"), message}})
                            .result();
    return (xmlDeclaration + QStringLiteral("<rsp stat=\"fail\">\n") + err + QStringLiteral("</rsp>\n")).toUtf8();
}

QByteArray SimAnswer::uploaderOk(const QString &inner)
{
    return (xmlDeclaration + QStringLiteral("<uploader>\n")
            + SimXml().text(QStringLiteral("status"), QStringLiteral("complete")).result() + inner
            + QStringLiteral("</uploader>\n"))
        .toUtf8();
}

QByteArray SimAnswer::uploaderFail(int code, const QString &message)
{
    const QString inner = SimXml()
                              .text(QStringLiteral("status"), QStringLiteral("fail"))
                              .text(QStringLiteral("error"), QString::number(code))
                              .text(QStringLiteral("verbose"), message)
                              .result();
    return (xmlDeclaration + QStringLiteral("<uploader>\n") + inner + QStringLiteral("</uploader>\n")).toUtf8();
}
