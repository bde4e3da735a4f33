#pragma once

#include "store/db.h"

namespace tovalin::db {

// A transaction on one connection that rolls back unless committed, so a coin
// change is applied whole or not at all.
class Transaction {
public:
    explicit Transaction(DbConnection* db);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    bool isOpen() const { return open_; }
    bool commit();

private:
    DbConnection* db_;
    bool open_ = false;
};

} // namespace tovalin::db
