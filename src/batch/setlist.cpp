/*
 * Turns a text of set titles into a list, dropping empty lines, and a list back into such a text.
 */
#include "setlist.h"

#include <QRegularExpression>

QStringList SetListTitles(const QString &sets)
{
    static const QRegularExpression lineBreak(QStringLiteral("\\r\\n|\\r|\\n"));
    return sets.split(lineBreak, Qt::SkipEmptyParts);
}

QString SetListText(const QStringList &titles)
{
    QString text;
    for (const QString &title : titles)
        text += title + QStringLiteral("\r\n");
    return text;
}
