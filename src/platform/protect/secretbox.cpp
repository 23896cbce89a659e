/*
 * Seals short texts with libsodium's secret box into prefixed base64 and opens them again, under
 * one key kept in a file. Sealing, opening and state queries all get the key through loadKey,
 * which keeps it in m_key once read. Sealing creates a missing key file, while opening never does.
 * When no key can be had, m_error holds the reason and m_missing tells an absent file from an
 * unusable one.
 */
#include "secretbox.h"

#include <QFile>

#include <cerrno>
#include <cstdio>

#include <sodium.h>

#include "platform/shell/wholefile.h"

namespace {

const QString Prefix = QStringLiteral("sbox1:");
// A key is 32 bytes; a little more is read so that a longer file shows as
// damaged rather than being cut to size.
constexpr qint64 KeyFileLimit = 4096;

bool initSodium()
{
    // sodium_init returns 1 when the library is already initialised, so only a negative result is
    // a failure.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

} // namespace

SecretBox::SecretBox(const QString &keyFile)
    : m_keyFile(keyFile)
{
}

bool SecretBox::isProtected(const QString &text)
{
    return text.startsWith(Prefix);
}

SecretBox::KeyState SecretBox::keyState()
{
    if (loadKey(false))
        return KeyState::Ready;
    return m_missing ? KeyState::Missing : KeyState::Unreadable;
}

bool SecretBox::loadKey(bool create)
{
    // Once loaded, the key serves for this object's whole life; later changes to the file go
    // unnoticed.
    if (m_key.size() == crypto_secretbox_KEYBYTES)
        return true;
    m_missing = false;
    if (!initSodium()) {
        m_error = QStringLiteral("The encryption library could not be started");
        return false;
    }
    QByteArray key;
    QString why;
    switch (readWholeFile(m_keyFile, KeyFileLimit, &key, &why)) {
    case ReadResult::Read:
        if (key.size() == crypto_secretbox_KEYBYTES) {
            m_key = key;
            return true;
        }
        m_error = QStringLiteral("The key file \"%1\" is damaged: it holds %2 bytes instead of %3.")
                      .arg(m_keyFile)
                      .arg(key.size())
                      .arg(crypto_secretbox_KEYBYTES);
        return false;
    case ReadResult::Failed:
        m_error = why;
        return false;
    case ReadResult::Missing:
        break;
    }
    m_missing = true;
    if (!create) {
        m_error = QStringLiteral("There is no key file \"%1\".").arg(m_keyFile);
        return false;
    }
    return createKey();
}

// If the file appears meanwhile, the load passes false, so the two methods cannot call each other
// in a loop.
bool SecretBox::createKey()
{
    QByteArray key(crypto_secretbox_KEYBYTES, Qt::Uninitialized);
    crypto_secretbox_keygen(reinterpret_cast<unsigned char *>(key.data()));
    bool exists = false;
    QString why;
    if (createWholeFile(m_keyFile, key, &exists, &why)) {
        m_key = key;
        m_missing = false;
        return true;
    }
    // Another running copy made one just now: that one is the key.
    if (exists)
        return loadKey(false);
    m_error = QStringLiteral("Could not write the key file \"%1\": %2").arg(m_keyFile, why);
    return false;
}

bool SecretBox::replaceKey()
{
    if (loadKey(false))
        return true;
    const QByteArray name = QFile::encodeName(m_keyFile);
    // loadKey has just set m_missing: with no file there is nothing to move aside. Otherwise the
    // name must be freed first, as createKey does not take the place of an existing file.
    if (!m_missing && ::rename(name.constData(), (name + ".unreadable").constData()) != 0) {
        m_error = QStringLiteral("Could not move the key file \"%1\" aside: %2").arg(m_keyFile, qt_error_string(errno));
        return false;
    }
    return createKey();
}

QString SecretBox::protect(const QString &value)
{
    if (!loadKey(true))
        return QString();
    const QByteArray plain = value.toUtf8();
    // Nonce first, then MAC and ciphertext: a value of 5 bytes gives 24 + 16 + 5 = 45 bytes, or 60
    // base64 characters after the prefix.
    QByteArray sealed(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size(), Qt::Uninitialized);
    auto *nonce = reinterpret_cast<unsigned char *>(sealed.data());
    // A nonce must not repeat under one key; a random one also makes equal values seal to
    // different texts.
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES, reinterpret_cast<const unsigned char *>(plain.constData()),
                          quint64(plain.size()), nonce, reinterpret_cast<const unsigned char *>(m_key.constData()));
    return Prefix + QString::fromLatin1(sealed.toBase64());
}

std::optional<QString> SecretBox::unprotect(const QString &text)
{
    if (!isProtected(text) || !loadKey(false))
        return std::nullopt;
    const QByteArray sealed = QByteArray::fromBase64(text.mid(Prefix.size()).toLatin1());
    const qsizetype overhead = crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES;
    // Keeps the plain size below from going negative; exactly 40 bytes is a sealed empty value.
    if (sealed.size() < overhead)
        return std::nullopt;
    QByteArray plain(sealed.size() - overhead, Qt::Uninitialized);
    const auto *nonce = reinterpret_cast<const unsigned char *>(sealed.constData());
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char *>(plain.data()), nonce + crypto_secretbox_NONCEBYTES,
                                   quint64(sealed.size() - crypto_secretbox_NONCEBYTES), nonce,
                                   reinterpret_cast<const unsigned char *>(m_key.constData()))
        != 0)
        return std::nullopt;
    return QString::fromUtf8(plain);
}
