#pragma once

#include "store/db.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

namespace tovalin::db {

using RecordSets = std::vector<Records>;

// One argument of a procedure call: GBK bytes, or SQL NULL.
using CallArgument = std::optional<QByteArray>;

// Calls a stored procedure with its arguments as quoted literals, escaped in
// the connection's character set (GBK), in one round trip. Gives the
// procedure's first result, or none when the call fails.
Records callProcedure(DbConnection* db, const QByteArray& procedure,
                      const std::vector<CallArgument>& arguments);

// The same, with the error number of a call that got no answer (0 when
// there was no connection to ask).
Records callProcedure(DbConnection* db, const QByteArray& procedure,
                      const std::vector<CallArgument>& arguments, unsigned int& error);

// Whether a call that got no answer with this error may have lost its
// connection, so that only a new one can go on.
bool connectionLost(unsigned int error);
// Whether the server gave the call's transaction up for a conflict with
// another (deadlock, or on a cluster a failed certification or a lock wait
// ended by another node's write; lock wait time-out, or a call that waited
// past the statement's time and rolled back; a row
// changed since it was read; a failed commit; a node not ready), so that the
// same call may go through when made again. Any other error is the call's
// own and would come back the same.
bool transactionConflict(unsigned int error);
// Whether a routine the call needed would not load (a cluster node that aborts
// a call while the call loads one leaves it unloadable for that connection),
// so that the same call may go through over a new connection.
bool routineLoadFailed(unsigned int error);

// Opens a connection again with the values the one it replaces was opened with.
using Reopen = std::function<Connection()>;

// Where reads go: a connection a read may replace, and how to open a new one.
struct ReadLink {
    Connection& db;
    Reopen reopen;
};

// A call's arguments as made for the connection it goes over (a session's
// credential holds on that connection only), made again for a new one.
using ArgumentsFor = std::function<std::vector<CallArgument>(DbConnection*)>;

// Calls a procedure that only reads. When the server ended the connection
// (killed, gone away) or the statement (out of time), the call is made once
// more on a new connection from reopen, which then takes the old one's place
// (the process leaves the lost connection's node first, so on a cluster the
// new one is on the next node), as is one with no connection at all; a read that lost a conflict
// (transactionConflict) is made once more on the same connection. Writes never go through here: one
// the server may have made is not repeated.
Records callRead(const ReadLink& link, const QByteArray& procedure,
                 const std::vector<CallArgument>& arguments);

// Every result of a read that answers several (one per part of a window),
// in order; empty when the call fails. Made again as callRead's are.
RecordSets readSets(const ReadLink& link, const QByteArray& procedure,
                    const std::vector<CallArgument>& arguments);
RecordSets readSets(const ReadLink& link, const QByteArray& procedure,
                    const ArgumentsFor& arguments);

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

// The same with each "?" outside quotes replaced by its value as a quoted
// literal (escaped in the connection's character set), sent as one text
// statement: no prepared statement is held on the server, so it still runs
// when others have filled the server's max_prepared_stmt_count. Fewer or
// more values than marks fail without sending anything.
Prepared runStatement(DbConnection* db, const QByteArray& statement,
                      const std::vector<CallArgument>& arguments);

} // namespace tovalin::db
