#pragma once

#include "core/session.h"
#include "store/call.h"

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

// The entries equal to every chosen value, ordered "fuwuqi ASC"; null when
// the read fails.
db::Records findSearchResult(const db::ReadLink& link, const SearchFilters& filters);

// Where the result of a search mode is kept; null for any other text.
db::Records* searchSlot(Session& session, const QString& mode);

// The last search run on this machine, from the user settings file, so that
// it comes back after a restart; nothing chosen where nothing is stored.
SearchFilters rememberedSearch(const QString& settingsFile);
// Keeps the filters of a search for rememberedSearch; false when the file
// could not be written.
bool rememberSearch(const QString& settingsFile, const SearchFilters& filters);

// The entries of the operator's server list: the parts after the leading
// comma, serverCount + 1 of them at most.
QStringList serverListEntries(const QString& serverListText, int serverCount);

} // namespace tovalin
