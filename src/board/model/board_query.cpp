#include "board_query.h"

namespace tovalin {

qint64 boardRowCount(db::DbConnection* db) {
    if (!db::execute(db, QStringLiteral("select count(*) from fuwu"))) {
        return 0;
    }
    auto rs = db::storeResult(db);
    QString count;
    db::readField(rs.get(), 0, count);
    return count.toLongLong();
}

db::Records boardRows(db::DbConnection* db, PageSpan span) {
    if (span.isEmpty()) {
        return nullptr;
    }
    if (!db::execute(db, QStringLiteral("select * from fuwu order by id limit %1 offset %2")
                             .arg(span.size())
                             .arg(span.low))) {
        return nullptr;
    }
    return db::storeResult(db);
}

QList<QStringList> pageRows(db::RecordSet* records, qint64 offset, PageSpan span) {
    QList<QStringList> rows;
    for (qint64 position = span.high; position >= span.low; --position) {
        if (!db::seekRecord(records, position - offset)) {
            continue;
        }
        QStringList cells;
        for (int field = 1; field <= 6; ++field) {
            QString value;
            db::readField(records, field, value);
            cells << value;
        }
        rows << cells;
    }
    return rows;
}

} // namespace tovalin
