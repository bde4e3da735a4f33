#pragma once

#include <QString>
#include <QStringList>

namespace tovalin::db {

// The statements of a script as the mariadb command-line client reads it:
// each ends at a line ending in the delimiter, ";" until a DELIMITER line
// changes it.
QStringList scriptStatements(const QString& script);

} // namespace tovalin::db
