#include "board/main_window.h"
#include "board/model/board_query.h"
#include "board/model/board_reads.h"
#include "board/model/search_query.h"
#include "shell/skin/picture_button.h"
#include "shell/skin/report_list.h"
#include "shell/skin/transparent_label.h"

#include <QLabel>

namespace tovalin {

void MainWindow::fillBoardList(const QList<QStringList>& rows) {
    boardList->clear();
    for (const QStringList& row : rows) {
        boardList->addRow(row);
    }
}

// The result the board pages through now, with the positions of page t.
// Mode "0" asks the table again for just that page; a search result is paged
// as it was stored.
db::RecordSet* MainWindow::pagedRecordsForMode(qint64& offset, PageSpan& span, int target) {
    Session& s = ctx.session;
    const QString mode = modeLabel->text();
    if (mode == QLatin1String("0")) {
        const BoardCount count = boardCount(boardReads());
        span = pageSpan(count.rows, target, s.boardPageCount);
        s.mainRecords = boardRows(boardReads(), span, count, s.boardAnchor);
        offset = span.low;
        s.boardRowCursor = static_cast<int>(rowCursorAfter(count.rows, target, s.boardPageCount));
        return s.mainRecords.get();
    }
    db::Records* slot = searchSlot(s, mode);
    db::RecordSet* records = slot ? slot->get() : nullptr;
    const qint64 rowCount = db::recordCount(records);
    span = pageSpan(rowCount, target, s.boardPageCount);
    offset = 0;
    s.boardRowCursor = static_cast<int>(rowCursorAfter(rowCount, target, s.boardPageCount));
    return records;
}

db::ReadLink MainWindow::boardReads() {
    return sessionLink(ctx.session, ctx.session.mainDb);
}

// The connection may have dropped since the last refresh (a restarted
// server): one new connection is tried, and kept only once it answers.
bool MainWindow::ensureBoardConnection() {
    Session& s = ctx.session;
    if (boardAnswers(s.mainDb.get())) {
        return true;
    }
    // On a cluster the next connection goes to another node.
    if (s.mainDb) {
        s.mainDb->leaveNode();
    }
    db::Connection fresh = s.openSessionDb();
    if (!boardAnswers(fresh.get())) {
        return false;
    }
    s.mainDb = std::move(fresh);
    return true;
}

// The whole board is read again at each turn; a search result is kept.
// Without the database the page stays as it was rather than going empty.
void MainWindow::turnBoardPage(PageMove move) {
    Session& s = ctx.session;
    if (modeLabel->text() == QLatin1String("0") && !ensureBoardConnection()) {
        ctx.messages->inform(this, QStringLiteral("连接服务器失败！"));
        return;
    }
    const PageTurn turn = turnPage(move, s.boardPage, s.boardPageCount);
    if (turn.previousEnabled >= 0) {
        prevPageButton->setEnabled(turn.previousEnabled == 1);
    }
    if (turn.nextEnabled >= 0) {
        nextPageButton->setEnabled(turn.nextEnabled == 1);
    }
    qint64 offset = 0;
    PageSpan span;
    db::RecordSet* records = pagedRecordsForMode(offset, span, turn.target);
    fillBoardList(pageRows(records, offset, span));
    s.boardPage = turn.target;
    pageLabel->setText(QStringLiteral("%1/%2").arg(turn.target).arg(s.boardPageCount));
}

} // namespace tovalin
