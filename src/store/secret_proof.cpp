/*
 * Computes the values a client sends to prove a secret or name a session without showing either.
 * secretProof() derives the proof from the secret and its parameters; the other functions combine
 * it, or a token, with the connection's nonce through SHA-256 and XOR. Hex text is turned into
 * bytes before hashing and back afterwards, so both sides must hash bytes, not digits.
 */
#include "secret_proof.h"

#include "base/gbk.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <sodium.h>

namespace tovalin {

namespace {

constexpr int kSaltBytes = crypto_pwhash_SALTBYTES;
constexpr int kProofBytes = 32;
// What new secrets cost; stored secrets are derived with their own figures.
constexpr unsigned long long kPasses = 2;
// In KiB, so this is 64 MiB; the limit below is 256 MiB.
constexpr unsigned long long kMemoryKiB = 65536;
// A database asking for more than this would stall the client.
constexpr unsigned long long kMaxPasses = 10;
constexpr unsigned long long kMaxMemoryKiB = 262144;

QByteArray sha256(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

// The result has the length of a, and b repeats when shorter. b must not be empty, or the
// remainder divides by zero; the callers here pass 32-byte digests.
QByteArray xored(const QByteArray& a, const QByteArray& b) {
    QByteArray out(a.size(), '\0');
    for (qsizetype i = 0; i < a.size(); ++i) {
        out[i] = static_cast<char>(a[i] ^ b.at(i % b.size()));
    }
    return out;
}

} // namespace

QByteArray secretVerifier(const QByteArray& proof) {
    return sha256(QByteArray::fromHex(proof)).toHex();
}

QByteArray challengeAnswer(const QByteArray& proven, bool clearText, const QByteArray& nonce) {
    const QByteArray n = QByteArray::fromHex(nonce);
    if (clearText) {
        return sha256(proven + n).toHex();
    }
    // Whoever holds the verifier, SHA-256(proven), can compute the same mask, XOR it off to get
    // the proof back, and check that its hash is the verifier.
    return xored(proven, sha256(sha256(proven) + n)).toHex();
}

QByteArray sealedToken(const QString& token, const QByteArray& proven, const QByteArray& nonce) {
    // The "token" suffix keeps this mask different from the clear-text answer, which hashes the
    // same secret and nonce.
    const QByteArray mask = sha256(proven + QByteArray::fromHex(nonce) + "token");
    return xored(QByteArray::fromHex(token.toLatin1()), mask).toHex();
}

QByteArray sessionCredential(const QString& token, const QByteArray& nonce) {
    const QByteArray t = QByteArray::fromHex(token.toLatin1());
    // The first half is the same on each connection and can serve to find the session; the second
    // changes with the nonce.
    return sha256(t).toHex() + sha256(sha256(t + "call") + QByteArray::fromHex(nonce)).toHex();
}

QString newSecretParams() {
    if (sodium_init() < 0) {
        return QString();
    }
    QByteArray salt(kSaltBytes, '\0');
    randombytes_buf(salt.data(), static_cast<size_t>(salt.size()));
    // Sixteen bytes make 22 base64 characters without padding, the length secretProof() insists
    // on.
    const QByteArray encoded = salt.toBase64(QByteArray::OmitTrailingEquals);
    return QStringLiteral("m=%1,t=%2,p=1$").arg(kMemoryKiB).arg(kPasses) +
           QString::fromLatin1(encoded);
}

QByteArray secretProof(const QString& secret, const QString& params) {
    // The digit counts bound the figures: at most 9999999 KiB, so neither the conversion nor the
    // multiplication by 1024 below can overflow.
    static const QRegularExpression form(
        QStringLiteral("^m=([0-9]{1,7}),t=([0-9]{1,2}),p=1\\$([A-Za-z0-9+/]{22})$"));
    const QRegularExpressionMatch match = form.match(params);
    if (!match.hasMatch() || sodium_init() < 0) {
        return QByteArray();
    }
    const unsigned long long memoryKiB = match.captured(1).toULongLong();
    const unsigned long long passes = match.captured(2).toULongLong();
    const QByteArray salt = QByteArray::fromBase64(match.captured(3).toLatin1());
    // libsodium's minimum is in bytes, hence the factor; our own maximum is in KiB.
    if (salt.size() != kSaltBytes || passes < crypto_pwhash_OPSLIMIT_MIN || passes > kMaxPasses ||
        memoryKiB * 1024 < crypto_pwhash_MEMLIMIT_MIN || memoryKiB > kMaxMemoryKiB) {
        return QByteArray();
    }
    const QByteArray bytes = toGbk(secret);
    unsigned char proof[kProofBytes];
    if (crypto_pwhash(proof, sizeof proof, bytes.constData(),
                      static_cast<unsigned long long>(bytes.size()),
                      reinterpret_cast<const unsigned char*>(salt.constData()), passes,
                      static_cast<size_t>(memoryKiB * 1024), crypto_pwhash_ALG_ARGON2ID13) != 0) {
        return QByteArray();
    }
    // The length is given because the proof may contain zero bytes.
    return QByteArray(reinterpret_cast<const char*>(proof), kProofBytes).toHex();
}

} // namespace tovalin
