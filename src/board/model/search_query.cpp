/*
 * Turns the three optional board filters into a mode code, a database read and a place in the
 * session for its records, and carries the filters over a restart through the settings file. One
 * table links each combination of filters to its code and its session slot, so searchMode and
 * searchSlot cannot disagree.
 */
#include "search_query.h"

#include "base/gbk.h"
#include "core/settings_file.h"

#include <utility>

namespace tovalin {

namespace {

struct ModeRow {
    bool server;
    bool tier;
    bool position;
    const char* mode;
    db::Records Session::*slot;
};

// The codes are stored in the board's mode label and read back by its pager.
constexpr ModeRow kModes[] = {
    {true, true, true, "1", &Session::boardByServerTierPosition},
    {false, true, false, "2", &Session::boardByTier},
    {false, true, true, "3", &Session::boardByTierPosition},
    {true, false, false, "4", &Session::boardByServer},
    {true, false, true, "5", &Session::boardByServerPosition},
    {true, true, false, "6", &Session::boardByServerTier},
    {false, false, true, "7", &Session::boardByPosition},
};

const QString kSection = QStringLiteral("配置");
// A filter not chosen is stored as the empty text.
const QString kServerKey = QStringLiteral("搜索服务器");
const QString kTierKey = QStringLiteral("搜索分段");
const QString kPositionKey = QStringLiteral("搜索位置");

// Reads an empty setting back as no filter, the counterpart of what rememberSearch writes.
std::optional<QString> stored(const QString& file, const QString& key) {
    const QString value = readSetting(file, kSection, key);
    return value.isEmpty() ? std::nullopt : std::optional<QString>(value);
}

} // namespace

// Only which filters are set matters, not their values: tier and position without server match the
// third row and give "3". The rows cover the seven combinations with a filter set, so only a
// search with none falls through.
QString searchMode(const SearchFilters& filters) {
    for (const ModeRow& row : kModes) {
        if (row.server == filters.server.has_value() && row.tier == filters.tier.has_value() &&
            row.position == filters.position.has_value()) {
            return QString::fromLatin1(row.mode);
        }
    }
    return QString();
}

db::Records findSearchResult(const db::ReadLink& link, const SearchFilters& filters) {
    const auto argument = [](const std::optional<QString>& value) -> db::CallArgument {
        return value ? db::CallArgument(toGbk(*value)) : std::nullopt;
    };
    // The arguments go by position: server, tier, position. A filter not chosen is passed as
    // nullopt, not as an empty text.
    return db::callRead(
        link, "tv_search",
        {argument(filters.server), argument(filters.tier), argument(filters.position)});
}

db::Records* searchSlot(Session& session, const QString& mode) {
    for (const ModeRow& row : kModes) {
        if (mode == QLatin1String(row.mode)) {
            // Points into the session itself, so the caller can replace the records there, and
            // must not outlive it.
            return &(session.*row.slot);
        }
    }
    return nullptr;
}

SearchFilters rememberedSearch(const QString& settingsFile) {
    return {stored(settingsFile, kServerKey), stored(settingsFile, kTierKey),
            stored(settingsFile, kPositionKey)};
}

bool rememberSearch(const QString& settingsFile, const SearchFilters& filters) {
    bool written = true;
    for (const auto& [key, value] :
         {std::pair{kServerKey, filters.server}, std::pair{kTierKey, filters.tier},
          std::pair{kPositionKey, filters.position}}) {
        // The write stands left of && so that the remaining keys are still written after one
        // fails.
        written = writeSetting(settingsFile, kSection, key, value.value_or(QString())) && written;
    }
    return written;
}

QStringList serverListEntries(const QString& serverListText, int serverCount) {
    // mid() takes a length of -1 as "to the end", so a count of -2 would otherwise return the
    // whole list.
    if (serverCount < 0) {
        return {};
    }
    // For ",a,b,c,d" and a count of 2, this skips the empty part before the first comma and
    // returns a, b and c.
    return serverListText.split(QLatin1Char(',')).mid(1, serverCount + 1);
}

} // namespace tovalin
