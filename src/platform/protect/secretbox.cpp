#include "secretbox.h"

#include <QFile>

#include <sodium.h>

#include "platform/shell/wholefile.h"

namespace {

const QString Prefix = QStringLiteral("sbox1:");

bool initSodium()
{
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

bool SecretBox::loadKey(bool create)
{
    if (m_key.size() == crypto_secretbox_KEYBYTES)
        return true;
    if (!initSodium()) {
        m_error = QStringLiteral("The encryption library could not be started");
        return false;
    }
    QFile file(m_keyFile);
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray key = file.read(crypto_secretbox_KEYBYTES + 1);
        if (key.size() == crypto_secretbox_KEYBYTES) {
            m_key = key;
            return true;
        }
        m_error = QStringLiteral("The key file %1 is damaged").arg(m_keyFile);
        if (!create)
            return false;
    } else if (!create) {
        m_error = QStringLiteral("There is no key file %1").arg(m_keyFile);
        return false;
    }
    QByteArray key(crypto_secretbox_KEYBYTES, Qt::Uninitialized);
    crypto_secretbox_keygen(reinterpret_cast<unsigned char *>(key.data()));
    QString why;
    if (!writeWholeFile(m_keyFile, key, &why, true)) {
        m_error = QStringLiteral("Could not write the key file %1: %2").arg(m_keyFile, why);
        return false;
    }
    m_key = key;
    return true;
}

QString SecretBox::protect(const QString &value)
{
    if (!loadKey(true))
        return QString();
    const QByteArray plain = value.toUtf8();
    QByteArray sealed(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size(), Qt::Uninitialized);
    auto *nonce = reinterpret_cast<unsigned char *>(sealed.data());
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
