#pragma once

#include "admin.h"
#include "store/call.h"

namespace tovalin::admin {

// GBK bytes of a text the database is to store; refuses a text GBK cannot hold.
QByteArray gbkValue(const QString& text, const QString& what);

// Runs one statement with its values (db::runStatement: no prepared statement
// on the server); a failure ends the command.
db::Prepared run(db::DbConnection* db, const char* statement,
                 const std::vector<db::CallArgument>& arguments = {});
// The first column of the first row, as text.
QString single(db::DbConnection* db, const char* statement,
               const std::vector<db::CallArgument>& arguments = {});
// The field of a row of a result, as text.
QString at(const db::Records& rows, qint64 row, const char* field);

// Rolls back unless committed.
class Transaction {
public:
    explicit Transaction(db::DbConnection* db);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit();

private:
    db::DbConnection* db_;
    bool open_ = true;
};

// The folder holding schema.sql, procedures.sql, grants.sql and upgrade.sql.
QString scriptsFolder();
// Runs a script of that folder, after the statements of prelude, on a UTF-8 session.
void runScript(db::DbConnection* db, const QString& name, const QString& prelude = QString());

// The account's row must exist; fails naming it otherwise.
void requireAccount(db::DbConnection* db, const QString& account);

} // namespace tovalin::admin
