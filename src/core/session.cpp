/*
 * Merges message box settings and opens the session's database connections. A connection opened
 * early is used first, and otherwise a new one is opened over a node list that later calls share.
 */
#include "session.h"

#include "core/early_start.h"
#include "store/nodes.h"

namespace tovalin {

void StyledBoxSettings::configure(const QString& family, int size, bool setBold, bool setItalic,
                                  const QString& ok, const QString& cancel) {
    if (!family.isEmpty()) {
        fontFamily = family;
    }
    if (size != 11) {
        pointSize = size;
    }
    bold = bold || setBold;
    italic = italic || setItalic;
    if (!ok.isEmpty()) {
        okCaption = ok;
    }
    if (!cancel.isEmpty()) {
        cancelCaption = cancel;
    }
}

db::Connection Session::openSessionDb(EarlyStart* early) const {
    if (early) {
        if (std::optional<db::Connection> opened = early->takeConnection(bootstrap)) {
            // Taken over together with the connection, so that later calls can go on with the same
            // list.
            nodes = early->nodes();
            return std::move(*opened);
        }
    }
    if (!nodes || !nodes->madeFrom(bootstrap.dbHost, bootstrap.dbPort)) {
        nodes = std::make_shared<db::NodeList>(bootstrap.dbHost, bootstrap.dbPort);
    }
    return openBoardConnection(bootstrap, nodes);
}

} // namespace tovalin
