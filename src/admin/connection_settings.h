#pragma once

#include "admin.h"

namespace tovalin::admin {

// $XDG_CONFIG_HOME/tovalin/admin.ini, or ~/.config/tovalin/admin.ini.
QString settingsFilePath();

// The operator's connection: flags win over TOVALIN_ADMIN_* variables, which
// win over the settings file.
ConnectionSettings resolveConnection(const Arguments& args);

// The first line of a file, without its line ending.
QString firstLineOf(const QString& path, const QString& what);

} // namespace tovalin::admin
