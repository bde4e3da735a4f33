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

} // namespace tovalin
