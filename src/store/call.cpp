/*
 * Sends SQL to MariaDB in two forms: server-side prepared statements with bound values, and text
 * statements with the values quoted in. Stored procedure calls use the text form and read every
 * result before returning, so the connection is free for the next command. Failures come back as
 * client library error numbers, which the classifying functions sort into lost connections,
 * conflicts and unloadable routines. Reads use that sorting here to try once more, on the same
 * connection or a new one; writes are repeated by their callers, who need the error number for it.
 */
#include "call.h"

#include "store/mariadb.h"

#include <errmsg.h>
#include <mysqld_error.h>

namespace tovalin::db {

namespace {

// The failures after which a new connection may succeed where this one
// cannot: the server ended it, or ended the statement for its time.
bool endedByServer(unsigned int error) {
    // Narrower than connectionLost: 0 is not in it, so a read that got no sets and no error number
    // on an open connection is returned as it is. The last two codes are conflicts too, and
    // readSets asks here first so that they lead to a new connection.
    switch (error) {
    case CR_SERVER_GONE_ERROR:
    case CR_SERVER_LOST:
    case CR_SERVER_LOST_EXTENDED:
    case CR_SSL_CONNECTION_ERROR: // how a TLS connection the server ended reads
    case ER_CONNECTION_KILLED:
    case ER_STATEMENT_TIMEOUT:
    case ER_UNKNOWN_COM_ERROR: // a cluster node cut off from the others
        return true;
    default:
        return false;
    }
}

struct StatementCloser {
    void operator()(MYSQL_STMT* statement) const { mariaDb().stmt_close(statement); }
};
using Statement = std::unique_ptr<MYSQL_STMT, StatementCloser>;

// The binds point into arguments, nulls and lengths, so all of them must stay alive and keep their
// size until the statement has run. That is why the caller owns the vectors and they get their
// full size before an address is taken.
bool bindArguments(MYSQL_STMT* statement, const std::vector<CallArgument>& arguments,
                   std::vector<MYSQL_BIND>& binds, std::vector<my_bool>& nulls,
                   std::vector<unsigned long>& lengths) {
    binds.assign(arguments.size(), MYSQL_BIND{});
    nulls.assign(arguments.size(), 0);
    lengths.assign(arguments.size(), 0);
    for (size_t i = 0; i < arguments.size(); ++i) {
        MYSQL_BIND& b = binds[i];
        b.buffer_type = MYSQL_TYPE_STRING;
        nulls[i] = arguments[i].has_value() ? 0 : 1;
        b.is_null = &nulls[i];
        if (arguments[i]) {
            b.buffer = const_cast<char*>(arguments[i]->constData());
            lengths[i] = static_cast<unsigned long>(arguments[i]->size());
            b.buffer_length = lengths[i];
            b.length = &lengths[i];
        }
    }
    return arguments.empty() || mariaDb().stmt_bind_param(statement, binds.data()) == 0;
}

// Null means the read failed; a query without matches gives a record set with no rows.
Records fetchAll(MYSQL_STMT* statement) {
    MYSQL_RES* meta = mariaDb().stmt_result_metadata(statement);
    if (!meta) {
        return nullptr;
    }
    const unsigned int fieldCount = mariaDb().num_fields(meta);
    MYSQL_FIELD* fields = mariaDb().fetch_fields(meta);
    QList<QByteArray> names;
    for (unsigned int i = 0; i < fieldCount; ++i) {
        names.append(QByteArray(fields[i].name, static_cast<qsizetype>(fields[i].name_length)));
    }
    my_bool updateMax = 1;
    // Must come before stmt_store_result: max_length is worked out while the rows are stored, and
    // only with this attribute on. The buffers below are sized by it.
    mariaDb().stmt_attr_set(statement, STMT_ATTR_UPDATE_MAX_LENGTH, &updateMax);
    if (mariaDb().stmt_store_result(statement) != 0) {
        mariaDb().free_result(meta);
        return nullptr;
    }
    std::vector<MYSQL_BIND> binds(fieldCount, MYSQL_BIND{});
    std::vector<QByteArray> buffers(fieldCount);
    std::vector<unsigned long> lengths(fieldCount, 0);
    std::vector<my_bool> nulls(fieldCount, 0);
    for (unsigned int i = 0; i < fieldCount; ++i) {
        // One byte over the longest value, so a column holding only NULL or empty values still has
        // a buffer: a longest value of 5 bytes gives 6, none gives 1.
        buffers[i].resize(static_cast<qsizetype>(fields[i].max_length) + 1);
        binds[i].buffer_type = MYSQL_TYPE_STRING;
        binds[i].buffer = buffers[i].data();
        binds[i].buffer_length = static_cast<unsigned long>(buffers[i].size());
        binds[i].length = &lengths[i];
        binds[i].is_null = &nulls[i];
    }
    // The fields belong to meta, so names and max_length had to be taken from them before this.
    mariaDb().free_result(meta);
    if (mariaDb().stmt_bind_result(statement, binds.data()) != 0) {
        return nullptr;
    }
    std::vector<RecordSet::Row> rows;
    int status = 0;
    while ((status = mariaDb().stmt_fetch(statement)) == 0) {
        RecordSet::Row row(fieldCount);
        for (unsigned int i = 0; i < fieldCount; ++i) {
            if (!nulls[i]) {
                // Copied by length, since the next fetch overwrites the buffer and a value may
                // hold zero bytes.
                row[i] = QByteArray(buffers[i].constData(), static_cast<qsizetype>(lengths[i]));
            }
        }
        rows.push_back(std::move(row));
    }
    // Any end other than MYSQL_NO_DATA is an error or a truncated value; the rows read so far are
    // dropped, so a partial result is not taken for a whole one.
    if (status != MYSQL_NO_DATA) {
        return nullptr;
    }
    return std::make_unique<RecordSet>(std::move(names), std::move(rows));
}

bool runOn(MYSQL_STMT* statement, const QByteArray& text,
           const std::vector<CallArgument>& arguments) {
    // Kept here because stmt_execute still reads through the pointers that bindArguments set.
    std::vector<MYSQL_BIND> binds;
    std::vector<my_bool> nulls;
    std::vector<unsigned long> lengths;
    return mariaDb().stmt_prepare(statement, text.constData(),
                                  static_cast<unsigned long>(text.size())) == 0 &&
           bindArguments(statement, arguments, binds, nulls, lengths) &&
           mariaDb().stmt_execute(statement) == 0;
}

Statement prepareAndRun(DbConnection* db, const QByteArray& text,
                        const std::vector<CallArgument>& arguments, QString* error = nullptr) {
    // A result still unread would make the client library refuse the new statement as out of sync.
    dropPendingResult(db);
    Statement statement(mariaDb().stmt_init(db->handle()));
    if (!statement) {
        return nullptr;
    }
    if (!runOn(statement.get(), text, arguments)) {
        if (error) {
            *error = QString::fromUtf8(mariaDb().stmt_error(statement.get()));
        }
        return nullptr;
    }
    return statement;
}

} // namespace

Prepared runPrepared(DbConnection* db, const QByteArray& statement,
                     const std::vector<CallArgument>& arguments) {
    Prepared result;
    if (!db) {
        return result;
    }
    Statement run = prepareAndRun(db, statement, arguments, &result.error);
    if (!run) {
        return result;
    }
    // Columns, not rows, decide: a SELECT that finds nothing still has fields and ends ok with an
    // empty record set, while an UPDATE has none and reports its affected rows.
    if (mariaDb().stmt_field_count(run.get()) > 0) {
        result.rows = fetchAll(run.get());
        result.ok = result.rows != nullptr;
        if (!result.ok) {
            result.error = QString::fromUtf8(mariaDb().stmt_error(run.get()));
        }
    } else {
        result.affectedRows = static_cast<qint64>(mariaDb().stmt_affected_rows(run.get()));
        result.ok = true;
    }
    return result;
}

namespace {

// The statement with its marks replaced; empty when the count differs.
QByteArray withValues(DbConnection* db, const QByteArray& statement,
                      const std::vector<CallArgument>& arguments) {
    // Copies the statement while tracking the open quote character, since a question mark inside
    // quotes is plain text. With one value, "a = ? AND b = '?'" has its first mark replaced and
    // its second kept.
    QByteArray text;
    size_t next = 0;
    char quote = 0;
    for (qsizetype i = 0; i < statement.size(); ++i) {
        const char c = statement.at(i);
        if (quote) {
            text += c;
            // An escaped character is copied along with its backslash, so the quote in 'it\'s'
            // does not end the string. Between backticks a backslash is an ordinary character.
            if (c == '\\' && quote != '`' && i + 1 < statement.size()) {
                text += statement.at(++i);
            } else if (c == quote) {
                quote = 0;
            }
        } else if (c == '\'' || c == '"' || c == '`') {
            quote = c;
            text += c;
        } else if (c == '?') {
            if (next == arguments.size()) {
                return {};
            }
            const CallArgument& value = arguments[next++];
            text += value ? quoteValueBytes(db, *value) : QByteArray("NULL");
        } else {
            text += c;
        }
    }
    return next == arguments.size() ? text : QByteArray();
}

} // namespace

Prepared runStatement(DbConnection* db, const QByteArray& statement,
                      const std::vector<CallArgument>& arguments) {
    Prepared result;
    if (!db) {
        return result;
    }
    const QByteArray text = withValues(db, statement, arguments);
    if (text.isEmpty()) {
        result.error = QStringLiteral("%1 values for the marks of: %2")
                           .arg(arguments.size())
                           .arg(QString::fromUtf8(statement));
        return result;
    }
    if (!execute(db, text)) {
        result.error = lastError(db);
        return result;
    }
    if (db->resultPending) {
        result.rows = storeResult(db);
        result.ok = result.rows != nullptr;
        if (!result.ok) {
            result.error = lastError(db);
        }
    } else {
        result.affectedRows = static_cast<qint64>(mariaDb().affected_rows(db->handle()));
        result.ok = true;
    }
    return result;
}

namespace {

// A call's results, each stored whole, with the client library's error
// number when it failed. Sent as one text statement with its values as
// quoted literals (escaped in the connection's GBK), so a call costs one
// round trip where a prepared one costs two.
RecordSets callSetsWithError(DbConnection* db, const QByteArray& procedure,
                             const std::vector<CallArgument>& arguments, unsigned int& error) {
    error = 0;
    if (!db) {
        return {};
    }
    // The procedure name goes in unquoted, so it must be a constant of the code; only the values
    // are quoted. The values "1" and none give CALL name('1',NULL).
    QByteArray text = "CALL " + procedure + '(';
    for (size_t i = 0; i < arguments.size(); ++i) {
        text += i == 0 ? "" : ",";
        text += arguments[i] ? quoteValueBytes(db, *arguments[i]) : QByteArray("NULL");
    }
    text += ')';
    if (!execute(db, text)) {
        error = mariaDb().error_number(db->handle());
        return {};
    }
    RecordSets sets;
    Records first = storeResult(db);
    if (!first) {
        error = mariaDb().error_number(db->handle());
        // The null entry keeps front() valid for the check at the end, while the loop still reads
        // off the remaining results.
        sets.push_back(nullptr);
    } else {
        sets.push_back(std::move(first));
    }
    // A call ends with a status result; the connection is free only after it.
    int more = 0;
    // next_result gives 0 for another result, -1 when there are no more and a positive number for
    // an error.
    while ((more = mariaDb().next_result(db->handle())) == 0) {
        if (mariaDb().field_count(db->handle()) > 0) {
            // Later results arrive without an execute of their own, so the mark is set by hand
            // before storeResult.
            db->resultPending = true;
            // A later set that cannot be stored stays in the list as null and the call still
            // counts as answered, so callers reading several sets must check each, as boardView
            // does.
            sets.push_back(storeResult(db));
        } else {
            mariaDb().free_result(mariaDb().store_result(db->handle()));
        }
    }
    // An error from storing the first result is kept, being the earlier cause.
    if (more > 0 && !error) {
        error = mariaDb().error_number(db->handle());
    }
    // All or nothing: if the connection drops after three of eight sets, the three are discarded
    // and the caller sees an empty list with the error.
    if (more > 0 || !sets.front()) {
        return {};
    }
    return sets;
}

Records callWithError(DbConnection* db, const QByteArray& procedure,
                      const std::vector<CallArgument>& arguments, unsigned int& error) {
    RecordSets sets = callSetsWithError(db, procedure, arguments, error);
    return sets.empty() ? nullptr : std::move(sets.front());
}

} // namespace

Records callProcedure(DbConnection* db, const QByteArray& procedure,
                      const std::vector<CallArgument>& arguments) {
    unsigned int error = 0;
    return callWithError(db, procedure, arguments, error);
}

Records callProcedure(DbConnection* db, const QByteArray& procedure,
                      const std::vector<CallArgument>& arguments, unsigned int& error) {
    return callWithError(db, procedure, arguments, error);
}

bool connectionLost(unsigned int error) {
    // Ask this only after a call without an answer, as write does: 0 is also what a successful
    // call leaves in error.
    switch (error) {
    case 0: // no connection, or none that could start a statement
    case CR_CONNECTION_ERROR:
    case CR_CONN_HOST_ERROR:
    case CR_SERVER_GONE_ERROR:
    case CR_SERVER_LOST:
    case CR_SERVER_LOST_EXTENDED:
    case CR_SSL_CONNECTION_ERROR: // how a TLS connection the server ended reads
    case CR_COMMANDS_OUT_OF_SYNC:
    case ER_CONNECTION_KILLED:
    case ER_STATEMENT_TIMEOUT:
    case ER_UNKNOWN_COM_ERROR: // a cluster node cut off from the others
        return true;
    default:
        return false;
    }
}

bool transactionConflict(unsigned int error) {
    switch (error) {
    case ER_LOCK_DEADLOCK:     // Galera's failed certification reads the same
    case ER_QUERY_INTERRUPTED: // how Galera ends a lock wait another node's write won
    case ER_LOCK_WAIT_TIMEOUT:
    // Answered by a procedure that waited for locks past the statement's
    // time and rolled its transaction back.
    case ER_STATEMENT_TIMEOUT:
    case ER_CHECKREAD:
    case ER_ERROR_DURING_COMMIT:
    // Counted here as well so that a write on a connection it cannot replace is still tried again
    // after a pause.
    case ER_UNKNOWN_COM_ERROR:
        return true;
    default:
        return false;
    }
}

bool routineLoadFailed(unsigned int error) {
    return error == ER_SP_PROC_TABLE_CORRUPT;
}

Records callRead(const ReadLink& link, const QByteArray& procedure,
                 const std::vector<CallArgument>& arguments) {
    RecordSets sets = readSets(link, procedure, arguments);
    return sets.empty() ? nullptr : std::move(sets.front());
}

RecordSets readSets(const ReadLink& link, const QByteArray& procedure,
                    const std::vector<CallArgument>& arguments) {
    // Every try gets the same values, so arguments tied to one connection, such as a session
    // credential, need the ArgumentsFor form.
    return readSets(link, procedure, [&arguments](DbConnection*) { return arguments; });
}

RecordSets readSets(const ReadLink& link, const QByteArray& procedure,
                    const ArgumentsFor& arguments) {
    unsigned int error = 0;
    // The arguments are made even when there is no connection, so an ArgumentsFor must accept
    // null.
    RecordSets sets = callSetsWithError(link.db.get(), procedure, arguments(link.db.get()), error);
    // A node that is not ready is left for another below.
    if (sets.empty() && transactionConflict(error) && !endedByServer(error)) {
        // A deadlock, for example, is tried once more at once on the same connection, and that
        // second answer is final.
        return callSetsWithError(link.db.get(), procedure, arguments(link.db.get()), error);
    }
    // No connection at all (none opened last time, or it was handed on) is
    // opened here, like one the server ended.
    const bool missing = !link.db;
    // A missing connection leaves error at 0, which endedByServer does not match, hence the
    // separate test.
    if (!sets.empty() || !(missing || endedByServer(error)) || !link.reopen) {
        return sets;
    }
    if (link.db) {
        // Has to precede reopen, which would otherwise choose its node without knowing that this
        // one was left.
        link.db->leaveNode();
    }
    Connection fresh = link.reopen();
    // The old connection stays in the link, so a later read can try to replace it again.
    if (!fresh) {
        return sets;
    }
    link.db = std::move(fresh);
    // Arguments are made afresh, because a credential built from the old connection's nonce does
    // not hold on the new one.
    return callSetsWithError(link.db.get(), procedure, arguments(link.db.get()), error);
}

} // namespace tovalin::db
