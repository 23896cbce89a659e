/*
 * Makes the pieces of a signed OAuth request. A caller joins the output of OAuthProtocolParams
 * with the request's own parameters, passes them to OAuthBaseString, and signs the result with
 * OAuthSignature. The signature is not among the protocol parameters, so the caller adds it
 * afterwards. The server rebuilds the same base string, so a difference in encoding or order makes
 * the signatures differ.
 */
#include "oauthsign.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QUrl>

#include <algorithm>

QString OAuthEncode(const QString &text)
{
    // A space becomes %20, not a plus sign, and "é" becomes %C3%A9.
    return QString::fromLatin1(QUrl::toPercentEncoding(text, QByteArray(), QByteArray()));
}

namespace {

QString BaseUrl(const QString &url)
{
    QUrl address(url);
    address.setScheme(address.scheme().toLower());
    address.setHost(address.host().toLower());
    // Port 443 is dropped for https but kept for http; -1 means no port in QUrl.
    const bool defaultPort = (address.scheme() == QLatin1String("http") && address.port() == 80)
                             || (address.scheme() == QLatin1String("https") && address.port() == 443);
    if (defaultPort)
        address.setPort(-1);
    return address.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo)
        .toString(QUrl::FullyEncoded);
}

} // namespace

QString OAuthBaseString(const QString &httpMethod, const QString &url, const TFlickrParamArray &params)
{
    QList<std::pair<QString, QString>> encoded;
    encoded.reserve(params.size());
    for (const TFlickrParam &param : params)
        encoded.append({OAuthEncode(param.Name), OAuthEncode(param.Value)});
    // Byte order of the encoded forms, which are plain ASCII.
    std::sort(encoded.begin(), encoded.end());
    // Joined only after sorting: as pairs "a" comes before "a-b", but as text "a-b=" would come
    // before "a=".
    QStringList pairs;
    pairs.reserve(encoded.size());
    for (const auto &[name, value] : encoded)
        pairs << name + u'=' + value;
    // The parameters are encoded a second time here, so a space in a value ends up as %2520.
    return httpMethod.toUpper() + u'&' + OAuthEncode(BaseUrl(url)) + u'&' + OAuthEncode(pairs.join(u'&'));
}

QString OAuthSignature(const QString &baseString, const QString &consumerSecret, const QString &tokenSecret)
{
    // The "&" stays even when the token secret is empty.
    const QByteArray key = (OAuthEncode(consumerSecret) + u'&' + OAuthEncode(tokenSecret)).toLatin1();
    return QString::fromLatin1(
        QMessageAuthenticationCode::hash(baseString.toUtf8(), key, QCryptographicHash::Sha1).toBase64());
}

TFlickrParamArray OAuthProtocolParams(const QString &consumerKey, const QString &token)
{
    // 128 random bits: a nonce must never repeat for the same timestamp.
    QByteArray nonce(16, Qt::Uninitialized);
    // Four 32-bit words fill exactly the 16 bytes, which give 32 hex digits.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(nonce.data()), 4);
    TFlickrParamArray params = {
        {QStringLiteral("oauth_consumer_key"), consumerKey},
        {QStringLiteral("oauth_nonce"), QString::fromLatin1(nonce.toHex())},
        {QStringLiteral("oauth_signature_method"), QStringLiteral("HMAC-SHA1")},
        {QStringLiteral("oauth_timestamp"), QString::number(QDateTime::currentSecsSinceEpoch())},
        {QStringLiteral("oauth_version"), QStringLiteral("1.0")},
    };
    if (!token.isEmpty())
        params.append({QStringLiteral("oauth_token"), token});
    return params;
}

QByteArray OAuthFormBody(const TFlickrParamArray &params)
{
    // Keeps the order given; only the base string needs sorting.
    QStringList pairs;
    pairs.reserve(params.size());
    for (const TFlickrParam &param : params)
        pairs << OAuthEncode(param.Name) + u'=' + OAuthEncode(param.Value);
    return pairs.join(u'&').toLatin1();
}
