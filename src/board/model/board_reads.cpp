#include "board_reads.h"

namespace tovalin {

namespace {

const QString kFuwu = QStringLiteral("fuwu");
const QString kEntryFields = QStringLiteral("fuwuqi,fenduan,weizhi,qq,weixin,geyan");
const QString kPlacedFields = kEntryFields + QStringLiteral(",tuijian");

db::Records wholeTable(db::DbConnection* db, const QString& table) {
    db::execute(db, QStringLiteral("select * from ") + table);
    return db::storeResult(db);
}

} // namespace

bool boardAnswers(db::DbConnection* db) {
    return db::execute(db, QByteArray("select 1"));
}

db::Records ownEntryRecords(db::DbConnection* db, const QString& roleName, const QString& server,
                            const QString& order, bool withDay) {
    const QString entry = QStringLiteral("weixin=") + db::quoteValue(db, roleName) +
                          QStringLiteral(" and fuwuqi=") + db::quoteValue(db, server);
    return db::findRecords(db, kFuwu, withDay ? kPlacedFields : kEntryFields, entry, order);
}

db::Records recommendedRecords(db::DbConnection* db, const QString& today) {
    return db::findRecords(db, kFuwu, kPlacedFields,
                           QStringLiteral("tuijian=") + db::quoteValue(db, today),
                           QStringLiteral("fuwuqi ASC"));
}

db::Records advertRecords(db::DbConnection* db) {
    db::execute(db, QByteArray("SET NAMES 'GBK' "));
    return wholeTable(db, QStringLiteral("advert"));
}

db::Records textRecords(db::DbConnection* db) {
    return wholeTable(db, QStringLiteral("zdy"));
}

db::Records pointRecords(db::DbConnection* db) {
    return wholeTable(db, QStringLiteral("Jifen"));
}

} // namespace tovalin
