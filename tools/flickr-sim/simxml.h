#pragma once

#include <QList>
#include <QPair>
#include <QString>

using SimAttrs = QList<QPair<QString, QString>>;

// Writes the indented XML that Flickr answers with; escapes every text and
// attribute value, so titles with quotes or ampersands stay well formed.
class SimXml
{
public:
    explicit SimXml(int depth = 1) : m_depth(depth) {}

    SimXml &open(const QString &name, const SimAttrs &attrs = {});
    SimXml &close(const QString &name);
    SimXml &empty(const QString &name, const SimAttrs &attrs = {});
    SimXml &text(const QString &name, const QString &text, const SimAttrs &attrs = {});
    QString result() const { return m_text; }

    static QString escape(const QString &text);

private:
    QString startTag(const QString &name, const SimAttrs &attrs) const;
    QString indent() const { return QString(m_depth, u'\t'); }

    QString m_text;
    int m_depth;
};

// The whole answer documents, in the two failure formats Flickr uses: the
// REST one (rsp/err) and the older upload one (uploader/status/error/verbose).
namespace SimAnswer {
QByteArray restOk(const QString &inner);
QByteArray restFail(int code, const QString &message);
QByteArray uploaderOk(const QString &inner);
QByteArray uploaderFail(int code, const QString &message);
} // namespace SimAnswer
