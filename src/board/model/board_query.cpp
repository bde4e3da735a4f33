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

// Where a page read begins: the rows of the condition in id order (newest
// first when downward), of which `skip` are passed over before the page.
struct ReadStart {
    QString condition;
    bool downward = false;
    qint64 skip = 0;
};

db::Records readPage(db::DbConnection* db, PageSpan span, const ReadStart& start) {
    const QString where =
        start.condition.isEmpty() ? QString() : QStringLiteral(" where ") + start.condition;
    if (!db::execute(db, QStringLiteral("select * from fuwu%1 order by id%2 limit %3 offset %4")
                             .arg(where, start.downward ? QStringLiteral(" desc") : QString())
                             .arg(span.size())
                             .arg(std::max<qint64>(start.skip, 0)))) {
        return nullptr;
    }
    auto rows = db::storeResult(db);
    return rows && start.downward ? reversed(*rows) : std::move(rows);
}

ReadStart nearerEnd(PageSpan span, qint64 rowCount) {
    const qint64 fromNewest = rowCount - 1 - span.high;
    if (fromNewest < span.low) {
        return {QString(), true, fromNewest};
    }
    return {QString(), false, span.low};
}

QByteArray idOf(const db::RecordSet::Row& row) {
    return row.empty() || !row[0] ? QByteArray() : *row[0];
}

} // namespace

qint64 boardRowCount(db::DbConnection* db) {
    return boardCount(db).rows;
}

BoardCount boardCount(db::DbConnection* db) {
    BoardCount count;
    if (db::execute(db, QStringLiteral("select n, deleted from fuwu_count"))) {
        auto rs = db::storeResult(db);
        QString rows;
        QString deletions;
        if (db::recordCount(rs.get()) == 1 && db::readField(rs.get(), 0, rows) &&
            db::readField(rs.get(), 1, deletions)) {
            return {rows.toLongLong(), deletions.toLongLong()};
        }
    }
    if (readCount(db, QStringLiteral("select n from fuwu_count"), count.rows) ||
        readCount(db, QStringLiteral("select count(*) from fuwu"), count.rows)) {
        return count;
    }
    return {};
}

db::Records boardRows(db::DbConnection* db, PageSpan span, qint64 rowCount) {
    if (span.isEmpty()) {
        return nullptr;
    }
    return readPage(db, span, nearerEnd(span, rowCount));
}

db::Records boardRows(db::DbConnection* db, PageSpan span, BoardCount count, BoardAnchor& anchor) {
    if (span.isEmpty()) {
        anchor = {};
        return nullptr;
    }
    ReadStart start = nearerEnd(span, count.rows);
    if (anchor.holdsAt(count.deletions)) {
        // Downward from the anchor's highest row or upward from its lowest,
        // whichever passes over fewer rows than the nearer end.
        if (span.high <= anchor.highPosition && anchor.highPosition - span.high < start.skip) {
            start = {QStringLiteral("id<=") +
                         db::quoteValue(db, QString::fromLatin1(anchor.highId)),
                     true, anchor.highPosition - span.high};
        }
        if (span.low >= anchor.lowPosition && span.low - anchor.lowPosition < start.skip) {
            start = {QStringLiteral("id>=") + db::quoteValue(db, QString::fromLatin1(anchor.lowId)),
                     false, span.low - anchor.lowPosition};
        }
    }
    db::Records rows = readPage(db, span, start);
    anchor = {};
    if (rows && static_cast<qint64>(rows->rows().size()) == span.size()) {
        anchor = {count.deletions, span.low, idOf(rows->rows().front()), span.high,
                  idOf(rows->rows().back())};
    }
    return rows;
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
