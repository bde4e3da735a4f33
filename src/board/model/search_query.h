#pragma once

#include "core/session.h"
#include "store/db.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace tovalin {

// The three board filters; an empty optional is a filter not chosen.
struct SearchFilters {
    std::optional<QString> server;
    std::optional<QString> tier;
    std::optional<QString> position;
};

// The board mode of a search: "1" to "7" by which filters are chosen, an empty
// text when none is.
QString searchMode(const SearchFilters& filters);

// The condition on fuwu: plain equality with each chosen value as a literal.
QString searchCondition(db::DbConnection* db, const SearchFilters& filters);

// The matching entries ordered "fuwuqi ASC"; null when the query fails.
db::Records findSearchResult(db::DbConnection* db, const SearchFilters& filters);

// Where the result of a search mode is kept; null for any other text.
db::Records* searchSlot(Session& session, const QString& mode);

// The entries of the operator's server list: the parts after the leading
// comma, serverCount + 1 of them at most.
QStringList serverListEntries(const QString& serverListText, int serverCount);

} // namespace tovalin
