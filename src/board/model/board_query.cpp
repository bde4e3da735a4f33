#include "board_query.h"

#include <algorithm>
#include <optional>

namespace tovalin {

namespace {

// Rows the database hands out per call; a longer page (the last one, when
// many rows were added since it was counted) is read in parts.
constexpr qint64 kRowsPerCall = 100;

// Where a page read begins: the rows from an id on (all rows when none), in id
// order, newest first when downward, of which `skip` are passed over.
struct ReadStart {
    std::optional<QByteArray> fromId;
    bool downward = false;
    qint64 skip = 0;
};

db::Records readPart(const db::ReadLink& link, const ReadStart& start, qint64 limit) {
    return db::callRead(link, "tv_board_page",
                        {start.fromId, QByteArray(start.downward ? "1" : "0"),
                         QByteArray::number(limit),
                         QByteArray::number(std::max<qint64>(start.skip, 0))});
}

QByteArray idOf(const db::RecordSet::Row& row) {
    return row.empty() || !row[0] ? QByteArray() : *row[0];
}

db::Records readPage(const db::ReadLink& link, PageSpan span, ReadStart start) {
    QList<QByteArray> names;
    std::vector<db::RecordSet::Row> rows;
    while (qint64(rows.size()) < span.size()) {
        const qint64 limit = std::min(span.size() - qint64(rows.size()), kRowsPerCall);
        const db::Records part = readPart(link, start, limit);
        if (!part) {
            return nullptr;
        }
        names = part->fieldNames();
        rows.insert(rows.end(), part->rows().begin(), part->rows().end());
        if (qint64(part->rows().size()) < limit) {
            break;
        }
        // The next part goes on from the row after the last one read.
        const qint64 lastId = idOf(rows.back()).toLongLong();
        start = {QByteArray::number(start.downward ? lastId - 1 : lastId + 1), start.downward, 0};
    }
    if (start.downward) {
        std::reverse(rows.begin(), rows.end());
    }
    return std::make_unique<db::RecordSet>(std::move(names), std::move(rows));
}

ReadStart nearerEnd(PageSpan span, qint64 rowCount) {
    const qint64 fromNewest = rowCount - 1 - span.high;
    if (fromNewest < span.low) {
        return {std::nullopt, true, fromNewest};
    }
    return {std::nullopt, false, span.low};
}

} // namespace

qint64 boardRowCount(const db::ReadLink& link) {
    return boardCount(link).rows;
}

BoardCount boardCount(const db::ReadLink& link) {
    const db::Records rs = db::callRead(link, "tv_board_count", {});
    QString rows;
    QString deletions;
    if (db::recordCount(rs.get()) == 1 && db::readField(rs.get(), 0, rows) &&
        db::readField(rs.get(), 1, deletions)) {
        return {rows.toLongLong(), deletions.toLongLong()};
    }
    return {};
}

db::Records boardRows(const db::ReadLink& link, PageSpan span, qint64 rowCount) {
    if (span.isEmpty()) {
        return nullptr;
    }
    return readPage(link, span, nearerEnd(span, rowCount));
}

db::Records boardRows(const db::ReadLink& link, PageSpan span, BoardCount count,
                      BoardAnchor& anchor) {
    if (span.isEmpty()) {
        anchor = {};
        return nullptr;
    }
    ReadStart start = nearerEnd(span, count.rows);
    if (anchor.holdsAt(count.deletions)) {
        // Downward from the anchor's highest row or upward from its lowest,
        // whichever passes over fewer rows than the nearer end.
        if (span.high <= anchor.highPosition && anchor.highPosition - span.high < start.skip) {
            start = {anchor.highId, true, anchor.highPosition - span.high};
        }
        if (span.low >= anchor.lowPosition && span.low - anchor.lowPosition < start.skip) {
            start = {anchor.lowId, false, span.low - anchor.lowPosition};
        }
    }
    db::Records rows = readPage(link, span, start);
    anchor = {};
    if (rows && static_cast<qint64>(rows->rows().size()) == span.size()) {
        anchor = {count.deletions, span.low, idOf(rows->rows().front()), span.high,
                  idOf(rows->rows().back())};
    }
    return rows;
}

BoardPage readBoardPage(const db::ReadLink& link, int page, int pageCount, BoardAnchor& anchor) {
    BoardPage read;
    read.count = boardCount(link);
    if (read.count.deletions >= 0) {
        read.span = pageSpan(read.count.rows, page, pageCount);
        read.rows = boardRows(link, read.span, read.count, anchor);
    }
    return read;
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
