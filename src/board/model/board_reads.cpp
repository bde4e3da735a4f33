#include "board_reads.h"

#include "core/gbk.h"

namespace tovalin {

db::ReadLink sessionLink(const Session& session, db::Connection& connection) {
    return {connection, [&session] { return session.openSessionDb(); }};
}

bool boardAnswers(db::DbConnection* db) {
    return db::execute(db, QByteArray("select 1"));
}

db::Records ownEntryRecords(const db::ReadLink& link, const QString& roleName,
                            const QString& server) {
    return db::callRead(link, "tv_entry", {toGbk(roleName), toGbk(server)});
}

db::Records recommendedRecords(const db::ReadLink& link) {
    return db::callRead(link, "tv_recommended", {});
}

db::Records advertRecords(const db::ReadLink& link) {
    db::execute(link.db.get(), QByteArray("SET NAMES 'GBK' "));
    return db::callRead(link, "tv_adverts", {});
}

db::Records textRecords(const db::ReadLink& link) {
    return db::callRead(link, "tv_texts", {});
}

db::Records pointRecords(const db::ReadLink& link) {
    return db::callRead(link, "tv_prices", {});
}

} // namespace tovalin
