#include "board/main_window.h"
#include "board/model/board_query.h"
#include "board/model/board_reads.h"
#include "board/model/search_query.h"
#include "shell/aside.h"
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
// Mode "0" asks the table again for just that page (its count, then its rows);
// a search result is paged as it was stored. False when the board could not
// be read.
bool MainWindow::pagedRecordsForMode(qint64& offset, PageSpan& span, int target,
                                     db::RecordSet*& records) {
    Session& s = ctx.session;
    const QString mode = modeLabel->text();
    if (mode == QLatin1String("0")) {
        BoardPage page = aside([this, &s, target, pageCount = s.boardPageCount] {
            return readBoardPage(boardReads(), target, pageCount, s.boardAnchor);
        });
        if (page.count.deletions < 0) {
            return false;
        }
        span = page.span;
        s.mainRecords = std::move(page.rows);
        offset = span.low;
        s.boardRowCursor =
            static_cast<int>(rowCursorAfter(page.count.rows, target, s.boardPageCount));
        records = s.mainRecords.get();
        return true;
    }
    db::Records* slot = searchSlot(s, mode);
    records = slot ? slot->get() : nullptr;
    const qint64 rowCount = db::recordCount(records);
    span = pageSpan(rowCount, target, s.boardPageCount);
    offset = 0;
    s.boardRowCursor = static_cast<int>(rowCursorAfter(rowCount, target, s.boardPageCount));
    return true;
}

// Reads on the board's connection, which a read opens again when the server
// ended it (on a cluster, on the next node) or when there is none.
db::ReadLink MainWindow::boardReads() {
    return sessionLink(ctx.session, ctx.session.mainDb);
}

// The whole board is read again at each turn; a search result is kept.
// Without the database the page stays as it was rather than going empty.
void MainWindow::turnBoardPage(PageMove move) {
    Session& s = ctx.session;
    const PageTurn turn = turnPage(move, s.boardPage, s.boardPageCount);
    qint64 offset = 0;
    PageSpan span;
    db::RecordSet* records = nullptr;
    if (!pagedRecordsForMode(offset, span, turn.target, records)) {
        ctx.messages->inform(this, QStringLiteral("连接服务器失败！"));
        return;
    }
    if (turn.previousEnabled >= 0) {
        prevPageButton->setEnabled(turn.previousEnabled == 1);
    }
    if (turn.nextEnabled >= 0) {
        nextPageButton->setEnabled(turn.nextEnabled == 1);
    }
    fillBoardList(pageRows(records, offset, span));
    s.boardPage = turn.target;
    pageLabel->setText(QStringLiteral("%1/%2").arg(turn.target).arg(s.boardPageCount));
}

} // namespace tovalin
