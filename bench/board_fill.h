#pragma once

#include <QString>

namespace tovalin::bench {

// Statements (UTF-8, for the administrator's session) that add `entries`
// board rows made by the server from its sequence table, a few seconds per
// 100,000 rows, and count the board afresh. Ten servers and ten tiers in
// turn: a server matches a tenth of the board, a server and a tier a hundredth.
QString boardEntryStatements(int entries);

} // namespace tovalin::bench
