// tovalin-admin check finds every broken rule by name and passes a board made
// only by the procedures; ledger shows an account's history.
#include "store/board_calls.h"
#include "store/call.h"
#include "support/admin_process.h"
#include "support/test_db.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace tovalin;
using calls::Outcome;
using tovalin::test::DbTest;

namespace {

using Finished = tovalin::test::AdminRun;

// SetUp builds a small board through the procedures alone, so that it starts with every rule kept:
// two accounts, one referral, one check-in, one entry and one bought place. The tests then damage
// it directly through the database, going round the procedures, and run the tool as a separate
// process to see what it reports.
class AdminCheckTest : public DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        client = database->connectPublished();
        ASSERT_NE(client, nullptr);
        // These prices decide the ledger of bobby1: 50 for registering, 5 for the check-in, -10
        // for publishing and -30 for the place, which leaves 15. The 55 coins earned first cover
        // the 40 spent, so the order of the calls below matters.
        ASSERT_TRUE(database->run("INSERT INTO Jifen (qiandao, zhituijian, fabu, xiugai, zhuce, "
                                  "tuijian) VALUES ('5', '30', '10', '5', '50', '20')"));
        // alice1 has to be registered first, because bobby1 names her as referrer, and the
        // referral line in her ledger comes from that second registration.
        for (const char* account : {"alice1", "bobby1"}) {
            calls::Registration r{QString::fromLatin1(account), QStringLiteral("pw1234"),
                                  QStringLiteral("问题"), QStringLiteral("答案"),
                                  account == QLatin1String("bobby1") ? QStringLiteral("alice1")
                                                                     : QString()};
            ASSERT_EQ(calls::registerAccount(client.get(), r), Outcome::Done);
        }
        const QString bobby = database->sessionFor("bobby1");
        ASSERT_EQ(calls::checkIn(client.get(), bobby).outcome, Outcome::Done);
        ASSERT_EQ(calls::saveEntry(client.get(), bobby,
                                   {QStringLiteral("祖安"), QStringLiteral("黄金1"),
                                    QStringLiteral("中单"), QStringLiteral("123"),
                                    QStringLiteral("Ahri"), QStringLiteral("介绍")},
                                   {}, {})
                      .outcome,
                  Outcome::Done);
        // This is the one place on record. The broken-rule test adds five more rows to it and
        // expects 6.
        ASSERT_EQ(calls::buyPlace(client.get(), bobby).outcome, Outcome::Done);
    }
    Finished admin(const QStringList& args) {
        const QProcessEnvironment env = test::adminEnvironment(*database, home.path());
        return test::runAdmin(QStringLiteral(TOVALIN_ADMIN_EXE), args, env);
    }

    QTemporaryDir home;
    db::Connection client;
};

} // namespace

TEST_F(AdminCheckTest, ABoardMadeByTheRulesIsClean) {
    const Finished clean = admin({"check"});
    EXPECT_EQ(clean.exitCode, 0) << clean.out.toStdString() << clean.err.toStdString();
    EXPECT_TRUE(clean.out.contains("every rule holds")) << clean.out.toStdString();

    const Finished history = admin({"ledger", "bobby1"});
    EXPECT_EQ(history.exitCode, 0) << history.err.toStdString();
    // The reasons and amounts are those SetUp caused: earnings show as plain numbers, and spending
    // carries a minus sign.
    for (const char* line : {"register", "check-in", "publish", "place", "50", "5", "-10", "-30"}) {
        EXPECT_TRUE(history.out.contains(QString::fromLatin1(line))) << line;
    }
    EXPECT_TRUE(admin({"ledger", "alice1"}).out.contains("referral"));
    // An unknown account is an error, not an account with an empty history.
    EXPECT_EQ(admin({"ledger", "nobody1"}).exitCode, 1);
}

TEST_F(AdminCheckTest, EachBrokenRuleIsNamed) {
    // Each row adds one violation to what SetUp left. seq_1_to_5 yields five rows, so one place
    // becomes 6; a second check-in on the same tv_today() makes 2; a second referral line whose
    // note is bobby1 makes 2 for that account. The inserted ledger lines have amount 0, so they
    // leave the sums alone and do not upset the balances as well. A row put straight into fuwu
    // does not move the stored count, hence counted 1 against 2 entries.
    const struct {
        const char* rule;
        const char* breakIt;
        const char* named;
    } cases[] = {
        {"balance", "UPDATE user SET User_jifen = '999' WHERE User_id = 'alice1'",
         "alice1: balance 999"},
        {"places",
         "INSERT INTO tv_ledger (account, amount, reason, note, at, day) SELECT 'bobby1', 0, "
         "'place', '', UTC_TIMESTAMP(), tv_today() FROM seq_1_to_5",
         "6 places bought"},
        {"check-ins",
         "INSERT INTO tv_ledger (account, amount, reason, note, at, day) VALUES ('bobby1', 0, "
         "'check-in', '', UTC_TIMESTAMP(), tv_today())",
         "2 check-in rewards"},
        {"referrals",
         "INSERT INTO tv_ledger (account, amount, reason, note, at, day) VALUES ('alice1', 0, "
         "'referral', 'bobby1', UTC_TIMESTAMP(), tv_today())",
         "bobby1: 2 referral rewards"},
        {"board count", "INSERT INTO fuwu (fuwuqi, weixin) VALUES ('s1', 'hand1')",
         "counted 1, entries 2: run tovalin-admin entries recount"},
        {"sessions",
         "INSERT INTO tv_session (digest, account, created, last_used) VALUES (RANDOM_BYTES(32), "
         "'ghost1', UTC_TIMESTAMP(), UTC_TIMESTAMP())",
         "session of ghost1: no such account"},
    };
    // Nothing is undone between rows, so the damage piles up. From the second row on, the exit
    // code would be 1 anyway, and only the named text shows that the new violation was found.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        ASSERT_TRUE(database->run(QString::fromLatin1(c.breakIt)));
        const Finished found = admin({"check"});
        EXPECT_EQ(found.exitCode, 1);
        EXPECT_TRUE(found.out.contains(QString::fromLatin1(c.named)))
            << found.out.toStdString() << found.err.toStdString();
    }
}

// Rows added and removed by hand: check names the count that is off, and
// entries recount puts it right for every client.
TEST_F(AdminCheckTest, AHandEditedBoardIsRecounted) {
    // The entry published in SetUp goes and three rows come in by hand. The stored count stays at
    // 1 throughout, because only the procedures keep it up to date.
    ASSERT_TRUE(database->run("DELETE FROM fuwu;\n"
                              "INSERT INTO fuwu (fuwuqi, weixin) VALUES ('s1', 'hand1'), "
                              "('s1', 'hand2'), ('s1', 'hand3')"));
    const Finished found = admin({"check"});
    EXPECT_EQ(found.exitCode, 1);
    EXPECT_TRUE(found.out.contains("counted 1, entries 3")) << found.out.toStdString();

    const Finished recounted = admin({"entries", "recount", "--json"});
    ASSERT_EQ(recounted.exitCode, 0) << recounted.err.toStdString();
    EXPECT_TRUE(recounted.out.contains("\"before\": 1")) << recounted.out.toStdString();
    EXPECT_TRUE(recounted.out.contains("\"after\": 3")) << recounted.out.toStdString();
    // The hand edit touched only the board and left accounts and ledger alone, so once the count
    // is right no other rule is broken and check passes again.
    EXPECT_EQ(admin({"check"}).exitCode, 0);
    // The count is read over the published connection that was opened before the recount, which
    // shows that a client already connected gets the new number too.
    const db::Records count = db::callProcedure(client.get(), "tv_board_count", {});
    QString entries;
    ASSERT_TRUE(count && db::readField(count.get(), 0, entries));
    EXPECT_EQ(entries, "3");
}
