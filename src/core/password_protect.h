#pragma once

#include <QString>

namespace tovalin {

// The remembered password is kept sealed with a per-user key (libsodium
// secret box); the key file lives in the user's config directory, mode 0600.
// The empty text stays empty; a value that cannot be opened gives "".
QString protectPassword(const QString& password);
QString recoverPassword(const QString& protectedForm);

// Where the key lives: $XDG_CONFIG_HOME/tovalin/remember.key (or ~/.config).
QString rememberKeyPath();

} // namespace tovalin
