/*
 * Pairs a connection with the way to open it again, and runs reads without parameters over such a
 * link.
 */
#include "board_reads.h"

namespace tovalin {

db::ReadLink sessionLink(const Session& session, db::Connection& connection) {
    // The lambda holds session by reference, so session must outlive the link.
    return {connection, [&session] { return session.openSessionDb(); }};
}

db::Records advertRecords(const db::ReadLink& link) {
    return db::callRead(link, "tv_adverts", {});
}

db::Records textRecords(const db::ReadLink& link) {
    return db::callRead(link, "tv_texts", {});
}

db::Records pointRecords(const db::ReadLink& link) {
    return db::callRead(link, "tv_prices", {});
}

} // namespace tovalin
