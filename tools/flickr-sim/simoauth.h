#ifndef SIMOAUTH_H
#define SIMOAUTH_H

#include <QMap>
#include <QString>

// OAuth 1.0a signatures as Flickr checks them, written independently of the
// client's code so that a fault in one is not mirrored by the other.

QString simOAuthEncode(const QString &text);
// Method, address without query, and every parameter but oauth_signature,
// encoded and sorted.
QString simOAuthBaseString(const QString &httpMethod, const QString &url, QMap<QString, QString> params);
QString simOAuthSignature(const QString &baseString, const QString &consumerSecret, const QString &tokenSecret);

#endif
