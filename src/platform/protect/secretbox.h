#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Keeps short secrets (account tokens) unreadable to anyone who copies the
// settings files without the key: a libsodium secret box under a random key
// kept in a file of its own, readable by the user alone (mode 0600). A
// protected value is text: a prefix that tells it from a plain value, then
// the nonce and the box in base64.
class SecretBox
{
public:
    explicit SecretBox(const QString &keyFile);

    QString keyFile() const { return m_keyFile; }

    // The protected text of value; creates the key file when there is none.
    // Empty when no key could be made or written (errorString says why), so
    // a secret is never stored in the clear by mistake.
    QString protect(const QString &value);
    // The value of a protected text; nothing when the key is missing or
    // another one, or the text was changed.
    std::optional<QString> unprotect(const QString &text);
    QString errorString() const { return m_error; }

    static bool isProtected(const QString &text);

private:
    bool loadKey(bool create);

    QString m_keyFile;
    QByteArray m_key;
    QString m_error;
};
