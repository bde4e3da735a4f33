/*
 * Hashes secrets with libsodium's Argon2id and checks entered ones against what is stored, whether
 * hash or clear text. Both directions turn the text into GBK bytes first, so the same secret gives
 * the same input. The stored value's prefix decides how it is compared.
 */
#include "password_hash.h"

#include "core/gbk.h"

#include <sodium.h>

namespace tovalin {

namespace {

const QByteArray kArgon2idPrefix("$argon2id$");

bool ready() {
    // sodium_init() gives 1 when the library was already set up, so repeated calls pass; only a
    // negative result is a failure.
    return sodium_init() >= 0;
}

} // namespace

QByteArray hashSecret(const QString& secret) {
    if (!ready()) {
        return QByteArray();
    }
    const QByteArray bytes = toGbk(secret);
    char out[crypto_pwhash_STRBYTES];
    // The output text carries its own salt and costs, so nothing else has to be stored. An empty
    // result means failure and must not be saved as a hash.
    if (crypto_pwhash_str(out, bytes.constData(), static_cast<unsigned long long>(bytes.size()),
                          crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0) {
        return QByteArray();
    }
    return QByteArray(out);
}

bool isSecretHash(const QByteArray& stored) {
    return stored.startsWith(kArgon2idPrefix);
}

SecretCheck checkSecret(const QString& entered, const QByteArray& stored) {
    const QByteArray bytes = toGbk(entered);
    if (isSecretHash(stored)) {
        if (!ready()) {
            return {};
        }
        // The verifier reads a C string, so the terminator is added explicitly.
        const QByteArray hash = stored + '\0';
        const bool ok =
            crypto_pwhash_str_verify(hash.constData(), bytes.constData(),
                                     static_cast<unsigned long long>(bytes.size())) == 0;
        return {ok, false};
    }
    const bool ok = bytes == stored;
    // A match on clear text is also what asks for a rehash; a mismatch asks for nothing.
    return {ok, ok};
}

} // namespace tovalin
