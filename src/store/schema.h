#pragma once

#include "store/db.h"

namespace tovalin {

// The condition that finds one account's row.
inline QString accountCondition(db::DbConnection* db, const QString& account) {
    return QStringLiteral("User_id=") + db::quoteValue(db, account);
}

} // namespace tovalin
