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

    // The protected text of value; creates the key file when nothing is
    // in its place. Empty when there is no usable key (errorString says
    // why), so a secret is never stored in the clear by mistake. A key file
    // that cannot be read (damaged, a folder or a dangling link in its
    // place, no permission) is never replaced here: the secrets sealed with
    // it would be lost for good.
    QString protect(const QString &value);
    // The value of a protected text; nothing when the key is missing,
    // unreadable or another one, or the text was changed.
    std::optional<QString> unprotect(const QString &text);
    QString errorString() const { return m_error; }

    enum class KeyState { Missing, Ready, Unreadable };
    // Whether a key is there and can be read; errorString says why not.
    KeyState keyState();
    // At the user's word only: moves an unreadable key file aside (to the
    // same name with ".unreadable" added) and makes a new key. False, with
    // errorString set, when that fails.
    bool replaceKey();

    static bool isProtected(const QString &text);

private:
    bool loadKey(bool create);
    bool createKey();

    QString m_keyFile;
    QByteArray m_key;
    QString m_error;
    bool m_missing = false; // the last load found nothing at the key's name
};
