#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

namespace tovalin {

// The game servers as players see them, and the lookup site's code for each,
// in the order they are compared.
struct ServerCode {
    const char* server;
    const char* code;
};
const QList<ServerCode>& serverCodeTable();

std::optional<QString> serverCodeFor(const QString& server);

// Percent-encodes GBK text for the lookup site: each GBK character as its
// UTF-8 bytes, ASCII punctuation, CR, LF and tab as %XX; letters, digits and
// the space unchanged.
QString encodeLookupText(const QByteArray& gbk);

// lookupSiteBase + /playerDetail.php?serverName=…&playerName=…#16759423316,
// or none when the server is not in the table.
std::optional<QString> buildPlayerLookupUrl(const QString& lookupSiteBase, const QString& server,
                                            const QString& roleName);

enum class LookupLanding { roleNotFound, onSite, offSite };
LookupLanding classifyLookupLanding(const QString& lookupSiteBase, const QString& address);

} // namespace tovalin
