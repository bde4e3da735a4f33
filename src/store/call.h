#pragma once

#include "store/db.h"

#include <QByteArray>
#include <QString>
#include <optional>
#include <vector>

namespace tovalin::db {

// One argument of a procedure call: GBK bytes, or SQL NULL.
using CallArgument = std::optional<QByteArray>;

// Calls a stored procedure with its arguments as prepared-statement
// parameters, so no value is ever part of the statement text. Gives the
// procedure's first result, or none when the call fails.
Records callProcedure(DbConnection* db, const QByteArray& procedure,
                      const std::vector<CallArgument>& arguments);

// Runs one statement with its values as prepared-statement parameters (one
// "?" each). ok is false when it fails, with the server's message in error;
// rows holds its result when it has one.
struct Prepared {
    bool ok = false;
    QString error;
    Records rows;
    qint64 affectedRows = 0;
};
Prepared runPrepared(DbConnection* db, const QByteArray& statement,
                     const std::vector<CallArgument>& arguments);

} // namespace tovalin::db
