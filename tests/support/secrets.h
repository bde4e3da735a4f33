#pragma once

#include <QByteArray>
#include <QString>

namespace tovalin::test {

// A secret as an earlier client stored it: a libsodium Argon2id string.
QByteArray argon2idString(const QString& secret);

// Whether a stored $tv1$ value holds the digest of this secret's proof.
bool storedSecretMatches(const QString& secret, const QByteArray& stored);

} // namespace tovalin::test
