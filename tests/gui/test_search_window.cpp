/*
 * Drives the search window against a real test database and checks what its filters put on the
 * board. A search goes from the three filter boxes through a click on the search button to a
 * query, whose result is stored in the session slot of its mode and shown on the board from its
 * last row, nine rows to a page. Helpers pick or type filters, run the search and read back the
 * labels, rows and paging state. settle() has to follow whatever starts a search or opens a
 * window, while paging works on the stored result and can be checked at once.
 */
#include "base/gbk.h"
#include "board/main_window.h"
#include "board/search_window.h"
#include "shell/skin/picture_button.h"
#include "shell/skin/report_list.h"
#include "support/test_context.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

using namespace tovalin;
using namespace tovalin::test;

namespace {

using Slot = db::Records Session::*;

// Pointers to the session members that hold search results, in the order of modes 1 to 7. The
// tests loop over them to clear the slots or to see which one a search filled.
const Slot kSlots[] = {&Session::boardByServerTierPosition,
                       &Session::boardByTier,
                       &Session::boardByTierPosition,
                       &Session::boardByServer,
                       &Session::boardByServerPosition,
                       &Session::boardByServerTier,
                       &Session::boardByPosition};

const char* const kPagingButtons[] = {"firstPageButton", "prevPageButton", "nextPageButton",
                                      "lastPageButton"};

// In the board's collation the servers sort 艾欧尼亚 < 黑色玫瑰 < 诺克萨斯 < 祖安.
class SearchWindowTest : public DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        // A failed ASSERT in the base SetUp() returns from that function only, so without this
        // check the inserts would run on a fixture that is not ready.
        if (HasFatalFailure()) {
            return;
        }
        // Eight rows named r1 to r8 in the weixin column, which the tests use to tell rows apart.
        // Server, tier and position overlap so that each combination of filters picks a different
        // set.
        ASSERT_TRUE(database->run(
            "INSERT INTO user (User_id, User_password, User_jifen) VALUES ('alice', 'x', '0');\n"
            "INSERT INTO fuwu (fuwuqi, fenduan, weizhi, qq, weixin, geyan) VALUES "
            "('祖安','钻石2','打野','1','r1','介绍1'),"
            "('祖安','钻石2','中单','2','r2','介绍2'),"
            "('祖安','黄金1','打野','3','r3','介绍3'),"
            "('艾欧尼亚','钻石2','打野','4','r4','介绍4'),"
            "('黑色玫瑰','钻石2','打野','5','r5','介绍5'),"
            "('诺克萨斯','黄金1','中单','6','r6','介绍6'),"
            "('祖安','黄金1','全部','7','r7','介绍7'),"
            "('艾欧尼亚','钻石2','全部','8','r8','介绍8')"));
        // The rows were written by plain SQL, so the board's count has to be brought up to date
        // before a window reads it.
        ASSERT_TRUE(database->recountBoard());
        ctx = std::make_unique<TestContext>(database.get());
        // The list begins with a comma and then the prompt, and fills the box with five items, the
        // prompt being item 0. The count below covers the four real servers only.
        ctx->context.session.serverListText =
            QStringLiteral(",请选择服务器,艾欧尼亚,祖安,诺克萨斯,黑色玫瑰");
        ctx->context.session.serverCount = 4;
    }
    // The context was built on the raw database pointer, so it is released while the fixture still
    // has its database.
    void TearDown() override { ctx.reset(); }

    Session& session() { return ctx->context.session; }
    WindowRegistry& registry() { return ctx->context.registry; }

    // The board with its refresh done, and the search window opened from it.
    SearchWindow* openBoardAndSearch() {
        QWidget* main = registry().open(WindowKind::Main);
        // The account is put in place before settle() lets events run, so that pending work of the
        // board finds alice signed in.
        ctx->context.session.accountToken = database->sessionFor(QStringLiteral("alice"));
        main->findChild<QLabel*>(QStringLiteral("accountLabel"))->setText(QStringLiteral("alice"));
        settle();
        board<PictureButton>("searchButton")->click();
        settle();
        return qobject_cast<SearchWindow*>(registry().find(WindowKind::Search));
    }
    // Adds rows numbered from 1 in one tier. For tier 青铜1 the third is server 服务器03, qq 03 and
    // name 青铜1角色03. The two-digit padding makes text order equal number order up to 99, which the
    // paging checks and the comparison on qq rely on.
    void addEntries(const QString& tier, int count) {
        QString sql = "INSERT INTO fuwu (fuwuqi, fenduan, weizhi, qq, weixin, geyan) VALUES ";
        for (int i = 1; i <= count; ++i) {
            // Each arg() call fills the lowest numbered marker left, in all its places: first the
            // comma, which is empty for the first row, then the number, then the tier.
            sql += QStringLiteral("%1('服务器%2','%3','上单','%2','%3角色%2','')")
                       .arg(i == 1 ? "" : ",")
                       .arg(i, 2, 10, QLatin1Char('0'))
                       .arg(tier);
        }
        ASSERT_TRUE(database->run(sql));
        ASSERT_TRUE(database->recountBoard());
    }

    // Gives null when the board is not open. text() and click() below use the result directly, so
    // they need an open board.
    template <typename T> T* board(const char* name) {
        QWidget* main = registry().find(WindowKind::Main);
        return main ? main->findChild<T*>(QString::fromLatin1(name)) : nullptr;
    }
    QComboBox* combo(const char* name) {
        return registry()
            .find(WindowKind::Search)
            ->findChild<QComboBox*>(QString::fromLatin1(name));
    }
    QString text(const char* label) { return board<QLabel>(label)->text(); }
    // Does not settle, which suits the paging buttons; a click that opens a window needs a
    // settle() after it.
    void click(const char* button) { board<PictureButton>(button)->click(); }

    // Picks an item as the player would; an empty text picks item 0.
    void choose(const char* box, const QString& item) {
        QComboBox* c = combo(box);
        const int index = item.isEmpty() ? 0 : c->findText(item);
        ASSERT_GE(index, 0) << item.toStdString();
        c->setCurrentIndex(index);
        // Qt emits activated() only for a choice made by the user, not for setCurrentIndex(), so
        // the signal is sent by hand to complete the imitation.
        emit c->activated(index);
    }
    void chooseAll(const QString& server, const QString& tier, const QString& position) {
        choose("serverFilterCombo", server);
        choose("tierFilterCombo", tier);
        choose("positionFilterCombo", position);
    }
    // Types over the box's text without picking an item.
    void type(const char* box, const QString& typed) {
        QLineEdit* edit = combo(box)->lineEdit();
        combo(box)->window()->activateWindow();
        combo(box)->setFocus();
        // The old text is selected and deleted first, so the box holds just what is typed next and
        // not the prompt with text added.
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        // One key event per character; QTest::keyClicks only types Latin-1.
        for (const QChar ch : typed) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
            QApplication::sendEvent(edit, &press);
        }
    }
    void runSearch() {
        registry().find(WindowKind::Search)->findChild<PictureButton*>("runSearchButton")->click();
        // The search does its work while events run, so the board is read only after the loop has
        // settled.
        settle();
    }

    QList<QStringList> boardRows() {
        QList<QStringList> rows;
        auto* list = board<ReportList>("boardList");
        for (int r = 0; r < list->rowCount(); ++r) {
            QStringList row;
            // Column 0 is left out. Columns 1 to 6 line up with fields 1 to 6 in storedRows(), so
            // the two results can be compared directly.
            for (int c = 1; c <= 6; ++c) {
                row << list->cellText(r, c);
            }
            rows << row;
        }
        return rows;
    }
    // Takes the list's own column number, 1 to 6, hence the minus one. Column 1 is the server and
    // column 5 the name.
    QStringList boardColumn(int column) {
        QStringList out;
        for (const QStringList& row : boardRows()) {
            out << row[column - 1];
        }
        return out;
    }
    // Rows high down to low of a stored result as the list shows them.
    static QList<QStringList> storedRows(const db::RecordSet* rs, qint64 high, qint64 low) {
        QList<QStringList> rows;
        for (qint64 i = high; rs && i >= low; --i) {
            QStringList row;
            for (int f = 1; f <= 6; ++f) {
                row << fromGbk(rs->rows()[size_t(i)][size_t(f)].value_or(QByteArray()));
            }
            rows << row;
        }
        return rows;
    }
    void expectPagingButtons(bool enabled) {
        for (const char* b : kPagingButtons) {
            EXPECT_EQ(board<PictureButton>(b)->isEnabled(), enabled) << b;
        }
    }
    // What the board shows, to compare before and after.
    QStringList boardState() {
        QStringList state;
        for (const QStringList& row : boardRows()) {
            state << row.join('|');
        }
        state << text("modeLabel") << text("rowCountLabel") << text("totalLabel")
              << text("pageLabel") << QString::number(session().boardPage)
              << QString::number(session().boardPageCount)
              << QString::number(session().boardRowCursor);
        for (const char* b : kPagingButtons) {
            state << QString::number(board<PictureButton>(b)->isEnabled());
        }
        return state;
    }

    std::unique_ptr<TestContext> ctx;
};

// Rows with the same server have no order the tests rely on, so names are compared sorted.
QStringList sorted(QStringList list) {
    list.sort();
    return list;
}

} // namespace

TEST_F(SearchWindowTest, CreationFillsTheFilterBoxes) {
    openBoardAndSearch();
    EXPECT_EQ(combo("serverFilterCombo")->count(), 5);
    QStringList servers;
    for (int i = 0; i < combo("serverFilterCombo")->count(); ++i) {
        servers << combo("serverFilterCombo")->itemText(i);
    }
    EXPECT_EQ(servers, QStringList({"请选择服务器", "艾欧尼亚", "祖安", "诺克萨斯", "黑色玫瑰"}));
    const struct {
        const char* box;
        QStringList items;
    } boxes[] = {
        {"tierFilterCombo",
         {"请选择分段", "青铜5", "青铜4", "青铜3", "青铜2", "青铜1",    "白银5",
          "白银4",      "白银3", "白银2", "白银1", "黄金5", "黄金4",    "黄金3",
          "黄金2",      "黄金1", "铂金5", "铂金4", "铂金3", "铂金2",    "铂金1",
          "钻石5",      "钻石4", "钻石3", "钻石2", "钻石1", "超凡大师", "最强王者"}},
        {"positionFilterCombo", {"请选择擅长位置", "上单", "中单", "打野", "辅助", "ADC", "全部"}},
    };
    for (const auto& b : boxes) {
        QStringList items;
        for (int i = 0; i < combo(b.box)->count(); ++i) {
            items << combo(b.box)->itemText(i);
        }
        EXPECT_EQ(items, b.items) << b.box;
    }
    for (const char* box : {"serverFilterCombo", "tierFilterCombo", "positionFilterCombo"}) {
        EXPECT_EQ(combo(box)->currentIndex(), 0) << box;
        EXPECT_TRUE(combo(box)->isEditable()) << box;
        // The prompt shows whole, from its first character.
        const QLineEdit* edit = combo(box)->lineEdit();
        // A line edit scrolls to keep its cursor in view, so a cursor at the end could push the
        // start of a long prompt out of sight.
        EXPECT_EQ(edit->cursorPosition(), 0) << box;
        EXPECT_LE(edit->fontMetrics().horizontalAdvance(edit->text()) + 4, edit->width()) << box;
    }
    // Shaped by its picture: the black corners are not part of the window.
    QWidget* w = registry().find(WindowKind::Search);
    EXPECT_FALSE(w->mask().isEmpty());
    // A corner point is outside the shape and a point further in is inside it, so neither an empty
    // mask nor a full rectangle would pass.
    EXPECT_FALSE(w->mask().contains(QPoint(0, 0)));
    EXPECT_TRUE(w->mask().contains(QPoint(236, 54)));
}

// Each case gives a filter choice, the mode and slot it must lead to, and the rows expected. An
// empty text means the prompt, so that filter takes no part. No case has more than five rows, so
// each fits on one page.
TEST_F(SearchWindowTest, TheChosenFiltersDecideModeSlotAndRows) {
    openBoardAndSearch();
    const struct {
        const char* server;
        const char* tier;
        const char* position;
        const char* mode;
        Slot slot;
        QStringList servers; // list order: the reverse of "fuwuqi ASC"
        QStringList names;
    } cases[] = {
        {"祖安", "钻石2", "打野", "1", &Session::boardByServerTierPosition, {"祖安"}, {"r1"}},
        {"",
         "钻石2",
         "",
         "2",
         &Session::boardByTier,
         {"祖安", "祖安", "黑色玫瑰", "艾欧尼亚", "艾欧尼亚"},
         {"r1", "r2", "r4", "r5", "r8"}},
        {"",
         "钻石2",
         "打野",
         "3",
         &Session::boardByTierPosition,
         {"祖安", "黑色玫瑰", "艾欧尼亚"},
         {"r1", "r4", "r5"}},
        {"",
         "黄金1",
         "",
         "2",
         &Session::boardByTier,
         {"祖安", "祖安", "诺克萨斯"},
         {"r3", "r6", "r7"}},
        {"祖安",
         "",
         "",
         "4",
         &Session::boardByServer,
         {"祖安", "祖安", "祖安", "祖安"},
         {"r1", "r2", "r3", "r7"}},
        {"祖安", "", "打野", "5", &Session::boardByServerPosition, {"祖安", "祖安"}, {"r1", "r3"}},
        {"祖安", "钻石2", "", "6", &Session::boardByServerTier, {"祖安", "祖安"}, {"r1", "r2"}},
        {"",
         "",
         "打野",
         "7",
         &Session::boardByPosition,
         {"祖安", "祖安", "黑色玫瑰", "艾欧尼亚"},
         {"r1", "r3", "r4", "r5"}},
        // "全部" is a position like any other, not a wildcard.
        {"", "", "全部", "7", &Session::boardByPosition, {"祖安", "艾欧尼亚"}, {"r7", "r8"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.server) + "/" + c.tier + "/" + c.position);
        // Results of other modes stay stored, so the slots are emptied before each case. Otherwise
        // a slot filled by an earlier case would look like the work of this one.
        for (Slot slot : kSlots) {
            session().*slot = nullptr;
        }
        chooseAll(QString::fromUtf8(c.server), QString::fromUtf8(c.tier),
                  QString::fromUtf8(c.position));
        runSearch();
        EXPECT_EQ(text("modeLabel"), c.mode);
        for (Slot slot : kSlots) {
            EXPECT_EQ(session().*slot != nullptr, slot == c.slot);
        }
        const db::RecordSet* stored = (session().*c.slot).get();
        const qint64 n = c.names.size();
        // Fatal on a mismatch, because n is used below as the range of rows to read from the
        // stored result.
        ASSERT_EQ(db::recordCount(stored), n);
        EXPECT_EQ(boardColumn(1), c.servers);
        EXPECT_EQ(sorted(boardColumn(5)), c.names);
        // The list is the stored result read from its last row.
        EXPECT_EQ(boardRows(), storedRows(stored, n - 1, 0));
        EXPECT_EQ(text("rowCountLabel"), QString::number(n));
        EXPECT_EQ(text("totalLabel"), QStringLiteral("符合条件有%1条数据！").arg(n));
        EXPECT_EQ(text("pageLabel"), "1/1");
        EXPECT_EQ(session().boardPage, 1);
        EXPECT_EQ(session().boardPageCount, 1);
        // The cursor is the next stored row to show. Five rows are shown as 4 down to 0, which
        // leaves -1: nothing further.
        EXPECT_EQ(session().boardRowCursor, -1);
        expectPagingButtons(false);
    }
    EXPECT_TRUE(registry().exists(WindowKind::Search));
    EXPECT_TRUE(ctx->messages.shown.isEmpty());
}

// Tries the edges of the page size: 9 rows fill one page, 10 need a second one, and 20 make pages
// of 9, 9 and 2.
TEST_F(SearchWindowTest, TheBoardPagesThroughASearchResult) {
    addEntries("青铜1", 9);
    addEntries("白银1", 10);
    addEntries("黄金5", 20);
    openBoardAndSearch();
    const struct {
        const char* tier;
        int rows;
        const char* page;
        bool paging;
        int cursor;
    } starts[] = {
        {"青铜1", 9, "1/1", false, -1},
        {"白银1", 10, "1/2", true, 0},
        {"黄金5", 20, "1/3", true, 10},
    };
    for (const auto& s : starts) {
        chooseAll("", s.tier, "");
        runSearch();
        EXPECT_EQ(text("modeLabel"), "2");
        EXPECT_EQ(text("pageLabel"), s.page) << s.tier;
        EXPECT_EQ(session().boardRowCursor, s.cursor) << s.tier;
        // The first page starts at the last stored row and goes down nine rows or to row 0. With
        // 20 rows that is 19 to 11, with 10 it is 9 to 1, and with 9 it is 8 to 0.
        EXPECT_EQ(boardRows(),
                  storedRows(session().boardByTier.get(), s.rows - 1, std::max(s.rows - 9, 0)))
            << s.tier;
        expectPagingButtons(s.paging);
    }

    // Rows written after the search do not reach the stored result.
    ASSERT_TRUE(database->run("DELETE FROM fuwu WHERE fenduan='黄金5' AND qq > '15'"));
    ASSERT_TRUE(database->run("INSERT INTO fuwu (fuwuqi, fenduan, weizhi, qq, weixin, geyan) "
                              "VALUES ('服务器21','黄金5','上单','21','黄金5角色21',''),"
                              "('服务器22','黄金5','上单','22','黄金5角色22',''),"
                              "('服务器23','黄金5','上单','23','黄金5角色23','')"));
    ASSERT_TRUE(database->recountBoard());
    // Taken once, before any turn. Paging must go on reading this same result, and each turn is
    // compared with it.
    const db::RecordSet* stored = session().boardByTier.get();
    const struct {
        const char* button;
        const char* page;
        qint64 high, low;
        int cursor;
        bool previous, next;
    } turns[] = {
        {"nextPageButton", "2/3", 10, 2, 1, true, true},
        {"nextPageButton", "3/3", 1, 0, -1, true, false},
        {"nextPageButton", "3/3", 1, 0, -1, true, false},
        {"prevPageButton", "2/3", 10, 2, 1, true, true},
        {"firstPageButton", "1/3", 19, 11, 10, false, true},
        {"lastPageButton", "3/3", 1, 0, -1, true, false},
    };
    for (const auto& t : turns) {
        SCOPED_TRACE(std::string(t.button) + " to " + t.page);
        click(t.button);
        EXPECT_EQ(text("pageLabel"), t.page);
        EXPECT_EQ(boardRows(), storedRows(stored, t.high, t.low));
        EXPECT_EQ(session().boardRowCursor, t.cursor);
        EXPECT_EQ(board<PictureButton>("prevPageButton")->isEnabled(), t.previous);
        EXPECT_EQ(board<PictureButton>("nextPageButton")->isEnabled(), t.next);
    }
    // The last page holds stored rows 1 and 0, so the two lowest servers come last and in falling
    // order.
    EXPECT_EQ(boardColumn(1), QStringList({"服务器02", "服务器01"}));
    EXPECT_EQ(text("modeLabel"), "2");
    EXPECT_EQ(text("totalLabel"), QStringLiteral("符合条件有20条数据！"));
}

// Typed text must equal the stored value as a whole: 钻石2 finds five rows, but 钻石 finds none. A
// text that matches nothing is still a search, so it sets the mode and empties the board.
TEST_F(SearchWindowTest, TypedTextIsMatchedWhole) {
    openBoardAndSearch();
    const struct {
        const char* box;
        const char* typed;
        const char* mode;
        int rows;
    } cases[] = {
        {"tierFilterCombo", "钻石2", "2", 5},
        {"tierFilterCombo", "钻石", "2", 0},
        {"serverFilterCombo", "祖安", "4", 4},
        {"serverFilterCombo", "祖", "4", 0},
        {"positionFilterCombo", "全", "7", 0},
        {"positionFilterCombo", "AD", "7", 0},
        // A value with quotes stays one literal: it neither widens nor breaks the query.
        {"serverFilterCombo", "祖安' or '1'='1", "4", 0},
        {"positionFilterCombo", "打野' or weizhi<>'", "7", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.box) + ": " + c.typed);
        // Start from a result, so an empty one is seen to replace it.
        chooseAll("", "钻石2", "");
        runSearch();
        ASSERT_EQ(text("rowCountLabel"), "5");
        // Puts the prompts back in all three boxes, so the text typed next is the only filter and
        // alone decides the mode.
        chooseAll("", "", "");
        type(c.box, QString::fromUtf8(c.typed));
        // An editable QComboBox completes typed text by default, which could turn 钻石 into a full
        // tier name. This makes sure that the search gets the text as typed.
        EXPECT_EQ(combo(c.box)->currentText(), QString::fromUtf8(c.typed));
        runSearch();
        EXPECT_EQ(text("modeLabel"), c.mode);
        // The list holds one page at most, while the labels count the whole result.
        EXPECT_EQ(board<ReportList>("boardList")->rowCount(), std::min(c.rows, 9));
        EXPECT_EQ(text("rowCountLabel"), QString::number(c.rows));
        EXPECT_EQ(text("totalLabel"), QStringLiteral("符合条件有%1条数据！").arg(c.rows));
        // With no rows there is no page either: the label reads 0/0, unlike the 1/1 of a result
        // that fits on one page.
        if (c.rows == 0) {
            EXPECT_EQ(text("pageLabel"), "0/0");
            EXPECT_EQ(session().boardPageCount, 0);
            EXPECT_EQ(session().boardRowCursor, -1);
            expectPagingButtons(false);
        }
    }
    EXPECT_TRUE(ctx->messages.shown.isEmpty());
}

// After a restart the search window offers the last search run, picked
// items as items and typed texts as typed; a click with nothing chosen is no
// search and keeps what was remembered.
TEST_F(SearchWindowTest, TheLastSearchComesBackAfterARestart) {
    const struct {
        const char* server;
        const char* tier;
        const char* typedPosition; // typed, not picked
        const char* mode;
        QStringList names;
    } cases[] = {
        {"艾欧尼亚", "钻石2", "打野", "1", {"r4"}},
        {"", "", "AD", "7", {}},
        {"祖安", "", "", "4", {"r1", "r2", "r3", "r7"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        openBoardAndSearch();
        // The position is left at its prompt here because the case gives it as typed text, which
        // is entered below.
        chooseAll(QString::fromUtf8(c.server), QString::fromUtf8(c.tier), "");
        if (*c.typedPosition) {
            type("positionFilterCombo", QString::fromUtf8(c.typedPosition));
        }
        runSearch();
        ASSERT_EQ(text("modeLabel"), c.mode);
        // A click with only prompts follows the real search, so that the reopened window would
        // show prompts if this click had been remembered.
        chooseAll("", "", "");
        runSearch();
        // Stands in for the restart: the windows go and are made anew, while the context and its
        // database stay.
        ctx->closeAllWindows();

        openBoardAndSearch();
        const struct {
            const char* box;
            const char* text;
        } shown[] = {{"serverFilterCombo", c.server},
                     {"tierFilterCombo", c.tier},
                     {"positionFilterCombo", c.typedPosition}};
        for (const auto& b : shown) {
            QComboBox* box = combo(b.box);
            const QString expected = *b.text ? QString::fromUtf8(b.text) : box->itemText(0);
            EXPECT_EQ(box->currentText(), expected) << b.box;
            // A text that is not in the list gives -1 from findText() and is expected with index
            // 0, as for AD. The typed 打野 does equal an item and comes back as index 3.
            EXPECT_EQ(box->currentIndex(), std::max(box->findText(expected), 0)) << b.box;
        }
        // Runs what the window offers without touching a box, so the restored filters are shown to
        // work as well as to look right.
        runSearch();
        EXPECT_EQ(text("modeLabel"), c.mode);
        EXPECT_EQ(sorted(boardColumn(5)), c.names);
        ctx->closeAllWindows();
    }
}

TEST_F(SearchWindowTest, ALaterSearchOfAnotherModeReplacesWhatIsShown) {
    addEntries("青铜1", 12);
    // Moves the twelve added rows to 祖安, which has four already, so a search by that server finds
    // 16 rows on two pages.
    ASSERT_TRUE(database->run("UPDATE fuwu SET fuwuqi='祖安' WHERE fenduan='青铜1'"));
    openBoardAndSearch();
    // Noted after the windows are open, so that the check further down shows that searches open no
    // further connections.
    const int connections = db::openConnectionCount();
    chooseAll("祖安", "", "");
    runSearch();
    ASSERT_EQ(text("rowCountLabel"), "16");
    // Leaves the board on page 2, so the next search has to reset the page to 1 and cannot pass by
    // chance.
    click("nextPageButton");
    EXPECT_EQ(text("pageLabel"), "2/2");
    const db::RecordSet* byServer = session().boardByServer.get();

    chooseAll("", "钻石2", "");
    runSearch();
    EXPECT_EQ(text("modeLabel"), "2");
    EXPECT_EQ(text("pageLabel"), "1/1");
    EXPECT_EQ(session().boardPage, 1);
    EXPECT_EQ(sorted(boardColumn(5)), QStringList({"r1", "r2", "r4", "r5", "r8"}));
    // The earlier mode's result stays where it was, no longer shown.
    EXPECT_EQ(session().boardByServer.get(), byServer);
    EXPECT_EQ(db::recordCount(byServer), 16);

    // A search of the same mode replaces its stored result.
    chooseAll("", "黄金1", "");
    runSearch();
    // The slot that held the five rows of 钻石2 now holds the three of 黄金1.
    EXPECT_EQ(db::recordCount(session().boardByTier.get()), 3);
    EXPECT_EQ(sorted(boardColumn(5)), QStringList({"r3", "r6", "r7"}));
    EXPECT_EQ(db::openConnectionCount(), connections);

    // A refresh of the board goes back to the whole board.
    qobject_cast<MainWindow*>(registry().find(WindowKind::Main))->refresh();
    EXPECT_EQ(text("modeLabel"), "0");
    EXPECT_EQ(text("pageLabel"), "1/3");
}

// Tried on the whole board and again on the second page of a search, since a click with nothing
// chosen must neither reload the list nor send it back to page 1.
TEST_F(SearchWindowTest, NothingChosenLeavesTheBoardAsItIs) {
    addEntries("青铜1", 12);
    openBoardAndSearch();
    const QStringList wholeBoard = boardState();
    runSearch();
    EXPECT_EQ(boardState(), wholeBoard);

    chooseAll("", "青铜1", "");
    runSearch();
    click("nextPageButton");
    const QStringList secondPage = boardState();
    ASSERT_EQ(text("pageLabel"), "2/2");
    // Here the prompts are picked by their text. They are items of the boxes but still count as no
    // choice.
    chooseAll("请选择服务器", "请选择分段", "请选择擅长位置");
    runSearch();
    EXPECT_EQ(boardState(), secondPage);
    EXPECT_TRUE(ctx->messages.shown.isEmpty());
}

// The search by server succeeds first, so the board has a result to lose when the next search
// fails.
TEST_F(SearchWindowTest, AFailedSearchIsReportedAndTheBoardKeepsItsResult) {
    openBoardAndSearch();
    chooseAll("祖安", "", "");
    runSearch();
    const QStringList shown = boardState();
    // The settings are changed before the connection is ended. With the connection ended alone, a
    // new one might succeed with the old settings and the search would not fail.
    session().bootstrap.dbHost = QStringLiteral("127.0.0.1");
    session().bootstrap.dbPort = 1;
    ASSERT_TRUE(database->endConnection(session().mainDb.get()));
    chooseAll("", "钻石2", "");
    runSearch();
    EXPECT_EQ(ctx->messages.texts(), QStringList{QStringLiteral("连接服务器失败！")});
    EXPECT_EQ(boardState(), shown);
    // No search by tier has succeeded in this test, so a failed one must leave its slot empty.
    EXPECT_EQ(session().boardByTier, nullptr);
    EXPECT_TRUE(registry().exists(WindowKind::Search));
}

TEST_F(SearchWindowTest, ClosingLeavesTheSearchResultOnTheBoard) {
    addEntries("青铜1", 12);
    openBoardAndSearch();
    chooseAll("", "青铜1", "");
    // A typed server together with a picked tier gives mode 6. Picking the prompts below has to
    // clear the typed text as well, or the next search would not be mode 2.
    type("serverFilterCombo", QStringLiteral("祖"));
    runSearch();
    ASSERT_EQ(text("modeLabel"), "6");
    chooseAll("", "青铜1", "");
    runSearch();
    registry().find(WindowKind::Search)->findChild<PictureButton*>("closeSearchButton")->click();
    settle();
    EXPECT_FALSE(registry().exists(WindowKind::Search));
    ASSERT_TRUE(registry().exists(WindowKind::Main));
    EXPECT_EQ(text("modeLabel"), "2");
    // Paging goes on without the search window, as the result lives in the session. Twelve rows
    // leave three for the last page, stored rows 2 to 0.
    click("lastPageButton");
    EXPECT_EQ(boardColumn(1), QStringList({"服务器03", "服务器02", "服务器01"}));

    // Opened again, it offers the last search.
    click("searchButton");
    settle();
    ASSERT_TRUE(registry().exists(WindowKind::Search));
    EXPECT_EQ(combo("tierFilterCombo")->currentText(), "青铜1");
    // The server typed earlier is not offered, because the later search by tier alone took its
    // place as the last one.
    for (const char* box : {"serverFilterCombo", "positionFilterCombo"}) {
        EXPECT_EQ(combo(box)->currentIndex(), 0) << box;
        EXPECT_EQ(combo(box)->currentText(), combo(box)->itemText(0)) << box;
    }

    // Left open after the board is gone, a search has nowhere to go.
    registry().destroy(WindowKind::Main);
    settle();
    // Emptied so that a result stored by the next click would show. With the board gone its labels
    // cannot be read, so the session and the messages are what is left to check.
    for (Slot slot : kSlots) {
        session().*slot = nullptr;
    }
    chooseAll("祖安", "", "");
    runSearch();
    EXPECT_EQ(session().boardByServer, nullptr);
    EXPECT_TRUE(ctx->messages.shown.isEmpty());
}
