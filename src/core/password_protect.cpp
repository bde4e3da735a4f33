/*
 * Seals the remembered password into a line of text and opens it again. Both directions first get
 * the key from loadOrCreateKey, which reads the key file or writes a new random one. The stored
 * form is a prefix followed by the Base64 of nonce, authentication tag and ciphertext. Each
 * failure comes back as an empty string, so callers cannot tell a wrong key from damaged text.
 */
#include "password_protect.h"

#include "install_layout.h"

#include <QByteArray>
#include <QFile>
#include <QStandardPaths>
#include <sodium.h>
#include <sys/stat.h>

namespace tovalin {

namespace {

const QByteArray kPrefix("sb1:");

bool loadOrCreateKey(QByteArray& key) {
    if (sodium_init() < 0) {
        return false;
    }
    const QString path = rememberKeyPath();
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        key = file.readAll();
        // A file of another length cannot be a key and is replaced below. Values sealed with an
        // earlier key then no longer open.
        if (key.size() == crypto_secretbox_KEYBYTES) {
            return true;
        }
        file.close();
    }
    userSettingsDir(); // creates the private folder the key lives in
    key.resize(crypto_secretbox_KEYBYTES);
    crypto_secretbox_keygen(reinterpret_cast<unsigned char*>(key.data()));
    // With this umask the file is created without group or other access from the start. The umask
    // belongs to the whole process, so it is put back right after the write.
    const mode_t old = umask(077);
    QFile out(path);
    const bool ok =
        out.open(QIODevice::WriteOnly | QIODevice::Truncate) && out.write(key) == key.size();
    out.close();
    umask(old);
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    return ok;
}

} // namespace

QString rememberKeyPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/tovalin/remember.key");
}

QString protectPassword(const QString& password) {
    if (password.isEmpty()) {
        return QString();
    }
    QByteArray key;
    if (!loadOrCreateKey(key)) {
        return QString();
    }
    const QByteArray plain = password.toUtf8();
    // A 10-byte password takes 24 + 16 + 10 = 50 bytes, which is 68 Base64 characters, or 72 with
    // the prefix.
    QByteArray sealed(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size(),
                      Qt::Uninitialized);
    auto* nonce = reinterpret_cast<unsigned char*>(sealed.data());
    // A nonce must not repeat under one key, so each call draws a new one and stores it in front.
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char*>(plain.constData()),
                          static_cast<unsigned long long>(plain.size()), nonce,
                          reinterpret_cast<const unsigned char*>(key.constData()));
    return QString::fromLatin1(kPrefix + sealed.toBase64());
}

QString recoverPassword(const QString& protectedForm) {
    const QByteArray text = protectedForm.toLatin1();
    if (!text.startsWith(kPrefix)) {
        return QString();
    }
    const QByteArray sealed = QByteArray::fromBase64(text.mid(kPrefix.size()));
    // Anything shorter would make the size of the plain text below negative.
    if (sealed.size() < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) {
        return QString();
    }
    QByteArray key;
    if (!loadOrCreateKey(key)) {
        return QString();
    }
    const auto* nonce = reinterpret_cast<const unsigned char*>(sealed.constData());
    const qsizetype cipherSize = sealed.size() - crypto_secretbox_NONCEBYTES;
    QByteArray plain(cipherSize - crypto_secretbox_MACBYTES, Qt::Uninitialized);
    // The tag is checked before decrypting, so altered text or another key fails here instead of
    // giving garbage.
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()),
                                   nonce + crypto_secretbox_NONCEBYTES,
                                   static_cast<unsigned long long>(cipherSize), nonce,
                                   reinterpret_cast<const unsigned char*>(key.constData())) != 0) {
        return QString();
    }
    return QString::fromUtf8(plain);
}

} // namespace tovalin
