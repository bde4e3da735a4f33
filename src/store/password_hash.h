#pragma once

#include <QByteArray>
#include <QString>

namespace tovalin {

// Passwords and security answers are stored as Argon2id hashes. Older rows
// may still hold the clear text, compared byte for byte (GBK) until the next
// successful check replaces it.
QByteArray hashSecret(const QString& secret);
bool isSecretHash(const QByteArray& stored);

struct SecretCheck {
    bool matches = false;
    bool needsRehash = false; // matched a clear-text value
};
SecretCheck checkSecret(const QString& entered, const QByteArray& stored);

} // namespace tovalin
