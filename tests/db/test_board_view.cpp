// A board refresh asks once: the account, its entry, the count and newest
// rows, the recommended bar and the operator's tables come back from one
// call, each as the single reads give it.
#include "base/gbk.h"
#include "core/session.h"
#include "db/board_rules_fixture.h"
#include "store/nodes.h"
#include "support/tcp_proxy.h"

#include <gtest/gtest.h>
#include <memory>

using namespace tovalin;
using calls::Outcome;
using test::BoardRulesTest;
using test::TcpProxy;

namespace {

// Every row of a result as one text, in order.
QString flat(const db::RecordSet* records) {
    if (!records) {
        return QStringLiteral("(none)");
    }
    QStringList rows;
    for (const auto& row : records->rows()) {
        QStringList cells;
        for (const auto& cell : row) {
            cells << (cell ? QString::fromLatin1(cell->toHex()) : QStringLiteral("NULL"));
        }
        rows << cells.join(QLatin1Char('|'));
    }
    return rows.join(QLatin1Char('\n'));
}

class BoardViewTest : public BoardRulesTest {
protected:
    void SetUp() override {
        BoardRulesTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        relay = std::make_unique<TcpProxy>(database->host(), database->port());
        ASSERT_TRUE(relay->ok());
        session.bootstrap.dbHost = QStringLiteral("127.0.0.1");
        session.bootstrap.dbPort = relay->port();
        session.bootstrap.dbName = database->name();
        session.bootstrap.dbUser = database->publishedUser();
        session.bootstrap.dbPassword = database->publishedPassword();
        session.bootstrap.dbTlsFingerprint = database->tlsFingerprint();
        ASSERT_TRUE(database->run(
            "INSERT INTO advert (advert_name, advert_url) VALUES ('攻略', 'https://a.example/1');\n"
            "UPDATE fuwu SET tuijian = tv_today() WHERE weixin = 'Ahri'"));
    }
    db::ReadLink link() {
        return {board, [this] { return session.openSessionDb(); }};
    }

    std::unique_ptr<TcpProxy> relay;
    Session session;
    db::Connection board;
};

TEST_F(BoardViewTest, OneRoundTripAnswersWhatTheSingleReadsDo) {
    board = session.openSessionDb();
    ASSERT_TRUE(board);
    const QString token = database->sessionFor(QStringLiteral("carol1"));
    // The board goes on over the sign-in's connection, whose nonce is known.
    calls::sessionArgument(board.get(), token);
    relay->resetRoundTrips();
    const calls::BoardView view = calls::boardView(link(), token, 9);
    EXPECT_EQ(relay->roundTrips(), 1);

    ASSERT_EQ(view.own.outcome, Outcome::Done);
    const calls::AccountState own = calls::accountState(client.get(), token);
    EXPECT_EQ(view.own.account, own.account);
    EXPECT_EQ(view.own.coins, own.coins);
    EXPECT_EQ(view.own.roleName, QStringLiteral("Ahri"));
    EXPECT_EQ(view.own.today, own.today);
    const auto single = [this](const QByteArray& procedure, std::vector<db::CallArgument> args) {
        return db::callProcedure(client.get(), procedure, args);
    };
    EXPECT_EQ(flat(view.ownEntry.get()),
              flat(single("tv_entry", {QByteArray("Ahri"), toGbk(QStringLiteral("祖安"))}).get()));
    EXPECT_EQ(view.rowCount, 2);
    const db::Records count = single("tv_board_count", {});
    EXPECT_EQ(QString::number(view.deletions),
              db::fieldText(count.get(), QStringLiteral("deleted")));
    EXPECT_EQ(flat(view.recommended.get()), flat(single("tv_recommended", {}).get()));
    EXPECT_EQ(flat(view.adverts.get()), flat(single("tv_adverts", {}).get()));
    EXPECT_EQ(flat(view.texts.get()), flat(single("tv_texts", {}).get()));
    EXPECT_EQ(flat(view.prices.get()), flat(single("tv_prices", {}).get()));
    // The newest rows in id order, as the page read from the top gives them.
    const db::Records top =
        single("tv_board_page", {std::nullopt, QByteArray("0"), QByteArray("9"), QByteArray("0")});
    EXPECT_EQ(flat(view.newestRows.get()), flat(top.get()));
    ASSERT_EQ(db::recordCount(view.newestRows.get()), 2);
}

TEST_F(BoardViewTest, PageRowsBoundTheNewestRows) {
    ASSERT_TRUE(database->run("INSERT INTO fuwu (fuwuqi, fenduan, weizhi, qq, weixin, geyan) "
                              "SELECT '祖安', '黄金1', '中单', seq, CONCAT('r', seq), '' "
                              "FROM seq_1_to_20"));
    ASSERT_TRUE(database->recountBoard());
    const QString token = database->sessionFor(QStringLiteral("alice"));
    for (const auto& [rows, expected] : {std::pair{0, 0}, std::pair{9, 9}, std::pair{500, 22}}) {
        const calls::BoardView view = calls::boardView(link(), token, rows);
        ASSERT_EQ(view.own.outcome, Outcome::Done) << rows;
        EXPECT_EQ(view.rowCount, 22);
        // At most 100 a call, as every page read.
        EXPECT_EQ(db::recordCount(view.newestRows.get()), std::min(expected, 100)) << rows;
    }
    // alice has no entry: no row, and no bar place of her own.
    EXPECT_EQ(db::recordCount(calls::boardView(link(), token, 9).ownEntry.get()), 0);
}

TEST_F(BoardViewTest, NoSessionStillAnswersButNamesNoAccount) {
    const calls::BoardView view = calls::boardView(link(), QStringLiteral("00"), 9);
    EXPECT_EQ(view.own.outcome, Outcome::NoSession);
    EXPECT_EQ(db::recordCount(view.ownEntry.get()), 0);
    EXPECT_EQ(view.rowCount, 2);
}

// The board's connection is opened by its first read and replaced when the
// server ends it; with no server to reach the refresh reads as failed.
TEST_F(BoardViewTest, TheConnectionIsOpenedAndReplacedByTheRead) {
    const QString token = database->sessionFor(QStringLiteral("carol1"));
    ASSERT_FALSE(board);
    EXPECT_EQ(calls::boardView(link(), token, 9).own.outcome, Outcome::Done);
    ASSERT_TRUE(board);
    EXPECT_EQ(relay->accepted(), 1);

    ASSERT_TRUE(database->endConnection(board.get()));
    EXPECT_EQ(calls::boardView(link(), token, 9).own.outcome, Outcome::Done);
    EXPECT_EQ(relay->accepted(), 2);

    ASSERT_TRUE(database->endConnection(board.get()));
    session.bootstrap.dbPort = 1;
    const calls::BoardView lost = calls::boardView(link(), token, 9);
    EXPECT_EQ(lost.own.outcome, Outcome::CallFailed);
    EXPECT_EQ(lost.newestRows, nullptr);
}

} // namespace
