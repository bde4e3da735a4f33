/*
 * Gives the board's tests a database with known contents and two connections to it: the clients'
 * shared account, through which the calls under test go, and an administrator's, which looks at
 * the tables behind them. SetUp fills the tables before it opens both. signIn and save then act as
 * a client does, while value, column and tables read back what came of it. A test of a refusal
 * compares tables() before and after the call.
 */
#pragma once

#include "store/board_calls.h"
#include "store/call.h"
#include "support/test_db.h"

#include <gtest/gtest.h>

namespace tovalin::test {

using calls::Outcome;

// Runs one statement as its sender typed it, dropping whatever it answers
// (a CALL answers a status after its rows).
inline bool send(db::DbConnection* c, const QString& sql) {
    return db::runPrepared(c, sql.toUtf8(), {}).ok;
}

// A board with an operator row, three accounts and two entries, seen by the
// published account every client holds.
class BoardRulesTest : public DbTest {
protected:
    // An ASSERT that fails in the base class only leaves that function, so the failure has to be
    // asked for here before the database is used.
    void SetUp() override {
        DbTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        // Tests count on these numbers: bobby1's 8 coins are less than the publishing price of 10,
        // alice is bobby1's referrer, carol1 owns the entry 祖安/Ahri, and the other entry belongs
        // to none of the three.
        ASSERT_TRUE(database->run(
            "INSERT INTO Jifen (qiandao, time, zhituijian, fabu, xiugai, zhuce, tuijian) VALUES "
            "('5', '0', '30', '10', '5', '50', '20');\n"
            "INSERT INTO zdy (gl) VALUES ('代练,外挂,');\n"
            "INSERT INTO user (User_id, User_password, User_wenti, User_mibao, User_jifen, "
            "User_tuijian, User_name, User_fuwuqi) VALUES "
            "('alice', 'alicepw', '问题', '答案', '100', '', '', ''),"
            "('bobby1', 'bobbypw', '问题', '答案', '8', 'alice', '', ''),"
            "('carol1', 'carolpw', '问题', '答案', '40', '', 'Ahri', '祖安');\n"
            "INSERT INTO fuwu (fuwuqi, fenduan, weizhi, qq, weixin, geyan) VALUES "
            "('祖安', '黄金1', '中单', '123', 'Ahri', '介绍'),"
            "('艾欧尼亚', '钻石2', '打野', '456', '盲僧', '介绍')"));
        // The entries were inserted directly, so the stored count must be brought in line with
        // them.
        ASSERT_TRUE(database->recountBoard());
        client = database->connectPublished();
        admin = database->connect();
        ASSERT_NE(client, nullptr);
        // GROUP_CONCAT cuts its result at this length, and a cut text could hide a change from
        // tables().
        db::execute(admin.get(), QByteArray("SET SESSION group_concat_max_len = 1000000"));
    }
    QString value(const QString& sql) {
        db::execute(admin.get(), sql);
        auto rs = db::storeResult(admin.get());
        QString v;
        db::readField(rs.get(), 0, v);
        return v;
    }
    QString column(const QString& account, const char* name) {
        return value(QStringLiteral("SELECT %1 FROM user WHERE User_id='%2'")
                         .arg(QString::fromLatin1(name), account));
    }
    // Everything a call could change, as one text.
    QString tables() {
        // Sorted, so equal rows give equal text. CONCAT_WS skips NULLs, hence the COALESCE.
        // Sessions, guard rows and the ledger are not part of it.
        return value("SELECT CONCAT((SELECT GROUP_CONCAT(CONCAT_WS('|', User_id, User_password, "
                     "User_mibao, User_jifen, User_qiandao, User_zhuangtai, User_name, "
                     "User_fuwuqi, COALESCE(User_tishi, '')) ORDER BY User_id) FROM user), '#', "
                     "(SELECT GROUP_CONCAT(CONCAT_WS('|', id, fuwuqi, fenduan, weizhi, qq, weixin, "
                     "geyan, tuijian) ORDER BY id) FROM fuwu), '#', "
                     "(SELECT COUNT(*) FROM tv_referral))");
    }
    QString signIn(const QString& account, const QString& password) {
        const calls::SignInParams params = calls::signInParams(client.get(), account);
        const calls::SignIn done = calls::signIn(client.get(), account, password, params.challenge);
        EXPECT_EQ(done.outcome, Outcome::Done) << account.toStdString();
        return done.token;
    }
    // Without a previous server and role the call publishes a new entry; with them it modifies the
    // entry they name.
    calls::EntrySave save(const QString& token, const calls::EntryValues& entry,
                          const QString& previousServer = QString(),
                          const QString& previousRole = QString()) {
        return calls::saveEntry(client.get(), token, entry, previousServer, previousRole);
    }

    db::Connection client;
    db::Connection admin;
};

// Complete, free of the listed advertising words and with a pair no seeded entry holds, so a test
// can spoil one field and get one refusal.
inline const calls::EntryValues kNewEntry{QStringLiteral("诺克萨斯"), QStringLiteral("白银1"),
                                          QStringLiteral("辅助"),     QStringLiteral("789"),
                                          QStringLiteral("锤石"),     QStringLiteral("稳定上分")};

} // namespace tovalin::test
