#pragma once

#include <QString>

#include "flickr/flickrparams.h"

// OAuth 1.0a request signing with HMAC-SHA1, as today's Flickr wants it.

// Percent-encoding of the OAuth rules: UTF-8, and everything except
// letters, digits and "-._~" encoded with upper-case hex digits.
QString OAuthEncode(const QString &text);

// The signature base string: the HTTP method, the address without query or
// fragment (scheme and host in lower case, default port dropped), and the
// parameters encoded, sorted by name then value and joined with "&".
QString OAuthBaseString(const QString &httpMethod, const QString &url, const TFlickrParamArray &params);

// Base64 of HMAC-SHA1 over the base string with the key
// "consumer secret&token secret" (each encoded).
QString OAuthSignature(const QString &baseString, const QString &consumerSecret, const QString &tokenSecret);

// The protocol parameters of a new request: consumer key, a fresh nonce and
// timestamp, the method, the version and, when not empty, the token.
TFlickrParamArray OAuthProtocolParams(const QString &consumerKey, const QString &token);

// A form body or query of the parameters, every name and value encoded.
QByteArray OAuthFormBody(const TFlickrParamArray &params);
