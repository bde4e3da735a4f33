#pragma once

#include <QByteArray>
#include <QString>

namespace tovalin {

// Passwords and security answers never leave the client in clear (but for
// the one sign-in that upgrades an old clear-text row). The client derives a
// proof with Argon2id from the secret (GBK bytes) and the parameters the
// database hands out, "m=<KiB>,t=<passes>,p=1$<salt>" with the salt in
// unpadded base64; the database keeps only a digest of the proof.

// Parameters with a fresh random salt, for a secret stored anew.
QString newSecretParams();

// The proof as 64 lowercase hex digits, or an empty text when the
// parameters are malformed or beyond what a client is willing to spend.
QByteArray secretProof(const QString& secret, const QString& params);

// What the database keeps of a proof: SHA-256 of its bytes, 64 hex digits.
// A new secret is sent as this, never as its proof.
QByteArray secretVerifier(const QByteArray& proof);

// Nothing below holds on any connection but the one whose nonce (64 hex
// digits, handed out by the database) it was made for. "proven" is the
// proof's bytes, or for a row that still holds its secret in clear the
// secret's GBK bytes.

// The answer proving a stored secret: proof XOR SHA-256(verifier || nonce),
// or for a clear-text row SHA-256(secret || nonce). 64 hex digits.
QByteArray challengeAnswer(const QByteArray& proven, bool clearText, const QByteArray& nonce);
// A session token (64 hex digits) sealed for the database:
// token XOR SHA-256(proven || nonce || "token").
QByteArray sealedToken(const QString& token, const QByteArray& proven, const QByteArray& nonce);
// What a call names its session by: SHA-256(token) and
// SHA-256(SHA-256(token || "call") || nonce), 128 hex digits.
QByteArray sessionCredential(const QString& token, const QByteArray& nonce);

} // namespace tovalin
