#pragma once

#include <QString>
#include <QStringList>

// A photo's Sets text: one set title a line, each line ending in CR LF as the
// Flickr listing stores it. Every reader splits it here, so that a title never
// carries a stray line-break character into a comparison or onto Flickr.
QStringList SetListTitles(const QString &sets);
QString SetListText(const QStringList &titles);
