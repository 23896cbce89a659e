/*
 * Signs an OAuth 1.0 request with HMAC-SHA1 in two steps: the request becomes a base string, and
 * that is hashed under a key made of both secrets. Both steps use the same percent-encoding.
 */
#include "simoauth.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QStringList>
#include <QUrl>

QString simOAuthEncode(const QString &text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

QString simOAuthBaseString(const QString &httpMethod, const QString &url, QMap<QString, QString> params)
{
    params.remove(QStringLiteral("oauth_signature"));
    // Names are sorted after encoding; one value per name here, so the
    // values need no ordering of their own.
    QMap<QString, QString> encoded;
    for (auto it = params.cbegin(); it != params.cend(); ++it)
        encoded.insert(simOAuthEncode(it.key()), simOAuthEncode(it.value()));
    QStringList pairs;
    for (auto it = encoded.cbegin(); it != encoded.cend(); ++it)
        pairs << it.key() + u'=' + it.value();
    // Names and values are encoded a second time here: "a b" is "a%20b" in its pair and "a%2520b"
    // in the result.
    return httpMethod + u'&' + simOAuthEncode(url) + u'&' + simOAuthEncode(pairs.join(u'&'));
}

QString simOAuthSignature(const QString &baseString, const QString &consumerSecret, const QString &tokenSecret)
{
    // An empty token secret still leaves the "&" at the end of the key.
    const QByteArray key = (simOAuthEncode(consumerSecret) + u'&' + simOAuthEncode(tokenSecret)).toUtf8();
    return QString::fromLatin1(
        QMessageAuthenticationCode::hash(baseString.toUtf8(), key, QCryptographicHash::Sha1).toBase64());
}
