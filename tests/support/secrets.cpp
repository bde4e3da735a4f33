/*
 * Makes and checks stored secrets for tests: one function produces a libsodium hash string, the
 * other recomputes the proof behind a $tv1$ value and compares digests.
 */
#include "secrets.h"

#include "base/gbk.h"
#include "store/secret_proof.h"

#include <QCryptographicHash>
#include <QList>
#include <sodium.h>

namespace tovalin::test {

QByteArray argon2idString(const QString& secret) {
    // sodium_init() returns 1 when the library is already set up, so only a negative result is a
    // failure.
    if (sodium_init() < 0) {
        return QByteArray();
    }
    // The hash covers the GBK bytes, so the same text hashed as UTF-8 would not match once it
    // holds non-ASCII characters.
    const QByteArray bytes = toGbk(secret);
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, bytes.constData(), static_cast<unsigned long long>(bytes.size()),
                          crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0) {
        return QByteArray();
    }
    return QByteArray(out);
}

bool storedSecretMatches(const QString& secret, const QByteArray& stored) {
    const QList<QByteArray> parts = stored.split('$');
    // "", "tv1", "m=..,t=..,p=1", salt, digest
    if (parts.size() != 5 || parts[1] != "tv1") {
        return false;
    }
    // Rejoins the cost settings and the salt as "m=..,t=..,p=1$salt", the form passed to
    // secretProof().
    const QString params = QString::fromLatin1(parts[2] + '$' + parts[3]);
    const QByteArray proof = QByteArray::fromHex(secretProof(secret, params));
    // An empty proof is refused before hashing, since even empty input has a digest. toHex()
    // writes lower case, so a stored digest in upper case does not match.
    return !proof.isEmpty() &&
           QCryptographicHash::hash(proof, QCryptographicHash::Sha256).toHex() == parts[4];
}

} // namespace tovalin::test
