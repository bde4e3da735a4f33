/*
 * Brackets statements between START TRANSACTION and COMMIT, with a rollback on destruction while
 * open_ is still set. The connection must outlive the object.
 */
#include "transaction.h"

namespace tovalin::db {

Transaction::Transaction(DbConnection* db) : db_(db) {
    open_ = execute(db_, QByteArray("START TRANSACTION"));
}

Transaction::~Transaction() {
    if (open_) {
        execute(db_, QByteArray("ROLLBACK"));
    }
}

bool Transaction::commit() {
    if (!open_) {
        return false;
    }
    // Cleared before the COMMIT is sent, so the destructor sends no ROLLBACK even if it fails, and
    // a second commit() returns false.
    open_ = false;
    return execute(db_, QByteArray("COMMIT"));
}

} // namespace tovalin::db
