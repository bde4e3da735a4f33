#include "call.h"

#include "store/mariadb.h"

namespace tovalin::db {

namespace {

struct StatementCloser {
    void operator()(MYSQL_STMT* statement) const { mariaDb().stmt_close(statement); }
};
using Statement = std::unique_ptr<MYSQL_STMT, StatementCloser>;

QByteArray callText(const QByteArray& procedure, size_t count) {
    QByteArray text = "CALL " + procedure + '(';
    for (size_t i = 0; i < count; ++i) {
        text += i == 0 ? "?" : ",?";
    }
    return text + ')';
}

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
        buffers[i].resize(static_cast<qsizetype>(fields[i].max_length) + 1);
        binds[i].buffer_type = MYSQL_TYPE_STRING;
        binds[i].buffer = buffers[i].data();
        binds[i].buffer_length = static_cast<unsigned long>(buffers[i].size());
        binds[i].length = &lengths[i];
        binds[i].is_null = &nulls[i];
    }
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
                row[i] = QByteArray(buffers[i].constData(), static_cast<qsizetype>(lengths[i]));
            }
        }
        rows.push_back(std::move(row));
    }
    if (status != MYSQL_NO_DATA) {
        return nullptr;
    }
    return std::make_unique<RecordSet>(std::move(names), std::move(rows));
}

void dropPendingResult(DbConnection* db) {
    if (db->resultPending) {
        mariaDb().free_result(mariaDb().store_result(db->handle()));
        db->resultPending = false;
    }
}

Statement prepareAndRun(DbConnection* db, const QByteArray& text,
                        const std::vector<CallArgument>& arguments, QString* error = nullptr) {
    dropPendingResult(db);
    Statement statement(mariaDb().stmt_init(db->handle()));
    if (!statement) {
        return nullptr;
    }
    std::vector<MYSQL_BIND> binds;
    std::vector<my_bool> nulls;
    std::vector<unsigned long> lengths;
    if (mariaDb().stmt_prepare(statement.get(), text.constData(),
                               static_cast<unsigned long>(text.size())) != 0 ||
        !bindArguments(statement.get(), arguments, binds, nulls, lengths) ||
        mariaDb().stmt_execute(statement.get()) != 0) {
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

Records callProcedure(DbConnection* db, const QByteArray& procedure,
                      const std::vector<CallArgument>& arguments) {
    if (!db) {
        return nullptr;
    }
    Statement statement = prepareAndRun(db, callText(procedure, arguments.size()), arguments);
    if (!statement) {
        return nullptr;
    }
    Records first = fetchAll(statement.get());
    // A call ends with a status result; the connection is free only after it.
    int more = 0;
    while ((more = mariaDb().stmt_next_result(statement.get())) == 0) {
        if (MYSQL_RES* meta = mariaDb().stmt_result_metadata(statement.get())) {
            mariaDb().free_result(meta);
            mariaDb().stmt_free_result(statement.get());
        }
    }
    return more == -1 ? std::move(first) : nullptr;
}

} // namespace tovalin::db
