#include "board_query.h"

namespace tovalin {

namespace {

bool readCount(db::DbConnection* db, const QString& statement, qint64& count) {
    if (!db::execute(db, statement)) {
        return false;
    }
    auto rs = db::storeResult(db);
    QString text;
    if (db::recordCount(rs.get()) != 1 || !db::readField(rs.get(), 0, text)) {
        return false;
    }
    count = text.toLongLong();
    return true;
}

// The same rows, last first.
db::Records reversed(const db::RecordSet& records) {
    std::vector<db::RecordSet::Row> rows(records.rows().rbegin(), records.rows().rend());
    return std::make_unique<db::RecordSet>(records.fieldNames(), std::move(rows));
}

} // namespace

qint64 boardRowCount(db::DbConnection* db) {
    qint64 count = 0;
    if (readCount(db, QStringLiteral("select n from fuwu_count"), count) ||
        readCount(db, QStringLiteral("select count(*) from fuwu"), count)) {
        return count;
    }
    return 0;
}

db::Records boardRows(db::DbConnection* db, PageSpan span, qint64 rowCount) {
    if (span.isEmpty()) {
        return nullptr;
    }
    const qint64 fromNewest = rowCount - 1 - span.high;
    if (fromNewest < span.low) {
        if (!db::execute(db,
                         QStringLiteral("select * from fuwu order by id desc limit %1 offset %2")
                             .arg(span.size())
                             .arg(std::max<qint64>(fromNewest, 0)))) {
            return nullptr;
        }
        auto newestFirst = db::storeResult(db);
        return newestFirst ? reversed(*newestFirst) : nullptr;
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
