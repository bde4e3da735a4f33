// What a caller holding the published account can set in its own session
// (clock, ids, isolation, open transactions, connections) and the limits the
// database keeps whatever the client does. Every statement here is sent as an
// outsider would send it, through the plain client library.
#include "db/board_rules_fixture.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

using namespace tovalin;
using calls::Outcome;
using test::BoardRulesTest;
using test::kNewEntry;
using test::send;

namespace {

class CallerSessionTest : public BoardRulesTest {
protected:
    // A sign-in answered with a made-up proof: wrong for every account here.
    Outcome guess(db::DbConnection* c, const QString& account) {
        db::Records rs = db::callProcedure(c, "tv_sign_in",
                                           {account.toUtf8(),
                                            QByteArray(64, 'b'),
                                            QByteArray("guess"),
                                            {},
                                            QByteArray(64, 'c'),
                                            QByteArray("2")});
        QString code;
        if (!rs || !db::readField(rs.get(), 0, code)) {
            return Outcome::CallFailed;
        }
        return static_cast<Outcome>(code.toInt());
    }
    QString registerFrom(db::DbConnection* c, const QString& account) {
        const QByteArray params = "m=65536,t=2,p=1$abcdefghijklmnopqrstuv";
        const QByteArray proof(64, 'a');
        db::Records rs = db::callProcedure(c, "tv_register",
                                           {account.toUtf8(),
                                            params,
                                            proof,
                                            QByteArray("q"),
                                            params,
                                            proof,
                                            {},
                                            QByteArray("2"),
                                            {}});
        QString code;
        if (rs) {
            db::readField(rs.get(), 0, code);
        }
        return code;
    }
    QString serverToday() { return value("SELECT tv_today()"); }
};

} // namespace

TEST_F(CallerSessionTest, AMovedClockMovesNoRule) {
    const QString alice = signIn("alice", "alicepw");
    ASSERT_EQ(calls::checkIn(client.get(), alice).outcome, Outcome::Done);
    const QString carol = database->sessionFor("carol1");
    const struct {
        const char* kind;
        const char* timestamp;
    } clocks[] = {
        {"two days ahead", "UNIX_TIMESTAMP() + 2 * 86400"},
        {"a day back", "UNIX_TIMESTAMP() - 86400"},
        {"in 2037", "2145916800 - 86400"},
    };
    for (const auto& clock : clocks) {
        SCOPED_TRACE(clock.kind);
        ASSERT_TRUE(send(client.get(), QStringLiteral("SET timestamp = ") + clock.timestamp));
        // Checked in on the server's day: no second reward on an invented one.
        EXPECT_EQ(calls::checkIn(client.get(), alice).outcome, Outcome::CheckedInToday);
        EXPECT_EQ(column("alice", "User_jifen"), "105");
        // A sign-in neither ends other sessions nor makes one that outlives a day.
        const QString bobby = signIn("bobby1", "bobbypw");
        EXPECT_EQ(calls::accountState(client.get(), carol).outcome, Outcome::Done);
        EXPECT_EQ(value("SELECT COUNT(*) FROM tv_session WHERE last_used > UTC_TIMESTAMP() "
                        "+ INTERVAL 1 MINUTE OR created < UTC_TIMESTAMP() - INTERVAL 1 HOUR"),
                  "0");
        // The day the board shows is the server's.
        EXPECT_EQ(calls::accountState(client.get(), bobby).today, serverToday());
    }
    // A place bought is one of the server's today.
    EXPECT_EQ(calls::buyPlace(client.get(), carol).outcome, Outcome::Done);
    EXPECT_EQ(value("SELECT tuijian FROM fuwu WHERE weixin = 'Ahri'"), serverToday());
}

// Cluster nodes may run in different time zones: the day is the database's
// (tv_setting day_zone), whatever zone the server or the session is in.
TEST_F(CallerSessionTest, TheDayIsTheDatabasesWhateverTheServersZone) {
    const QString alice = signIn("alice", "alicepw");
    const QString zones[] = {"+14:00", "-11:00", "+08:00"};
    for (const QString& zone : zones) {
        SCOPED_TRACE(zone.toStdString());
        ASSERT_TRUE(database->run("SET GLOBAL time_zone = '-05:00';\n"
                                  "UPDATE tv_setting SET value = '" +
                                  zone + "' WHERE name = 'day_zone'"));
        ASSERT_TRUE(send(client.get(), "SET time_zone = '+03:00'"));
        const QString expected =
            value("SELECT CONCAT(YEAR(d), '年', MONTH(d), '月', DAYOFMONTH(d), '日') FROM (SELECT "
                  "DATE(CONVERT_TZ(UTC_TIMESTAMP(), '+00:00', '" +
                  zone + "')) AS d) AS t");
        EXPECT_EQ(calls::accountState(client.get(), alice).today, expected);
        calls::checkIn(client.get(), alice);
        EXPECT_EQ(column("alice", "User_qiandao"), expected);
    }
    ASSERT_TRUE(database->run("SET GLOBAL time_zone = DEFAULT"));
}

TEST_F(CallerSessionTest, AMovedClockNeverOpensTheGuard) {
    for (int i = 0; i < 12; ++i) {
        // Two minutes later each time, as a guesser waiting out the refusal would.
        ASSERT_TRUE(send(client.get(),
                         QStringLiteral("SET timestamp = UNIX_TIMESTAMP() + %1").arg(120 * i)));
        const Outcome answer = guess(client.get(), "bobby1");
        EXPECT_EQ(answer, i < 10 ? Outcome::WrongPassword : Outcome::TooManyAttempts) << i;
    }
    const calls::SignInParams params = calls::signInParams(client.get(), "bobby1");
    EXPECT_EQ(calls::signIn(client.get(), "bobby1", "bobbypw", params.challenge).outcome,
              Outcome::TooManyAttempts);
    EXPECT_EQ(value("SELECT COUNT(*) FROM tv_guard WHERE blocked_until > UTC_TIMESTAMP() + "
                    "INTERVAL 2 MINUTE"),
              "0");
}

TEST_F(CallerSessionTest, ForcedIdsAndIncrementsAreIgnored) {
    const struct {
        const char* statement;
    } settings[] = {{"SET insert_id = 2147483647"},
                    {"SET auto_increment_increment = 65535, auto_increment_offset = 60000"},
                    {"SET unique_checks = 0, foreign_key_checks = 0"}};
    for (const auto& s : settings) {
        ASSERT_TRUE(send(client.get(), QString::fromLatin1(s.statement))) << s.statement;
    }
    EXPECT_EQ(save(database->sessionFor("alice"), kNewEntry).outcome, Outcome::Done);
    ASSERT_TRUE(database->run("UPDATE user SET User_jifen = '100' WHERE User_id = 'bobby1'"));
    calls::EntryValues second = kNewEntry;
    second.roleName = QStringLiteral("石头人");
    EXPECT_EQ(save(database->sessionFor("bobby1"), second).outcome, Outcome::Done);
    EXPECT_EQ(value("SELECT MAX(id) FROM fuwu"), "4");
    // The same pair again is still refused by its key.
    ASSERT_TRUE(database->run("UPDATE user SET User_name = '', User_jifen = '100' WHERE User_id = "
                              "'carol1'"));
    EXPECT_EQ(save(database->sessionFor("carol1"), second).outcome, Outcome::EntryTaken);
}

// Galera settings a session may choose (reads on a node cut off from its
// cluster, waits, retries) are put back by any call; a server outside a
// cluster takes them too. Streaming in fragments is tried on the cluster.
TEST_F(CallerSessionTest, ClusterSettingsOfTheCallerArePutBack) {
    const char* const names[] = {"wsrep_dirty_reads", "wsrep_sync_wait", "wsrep_retry_autocommit"};
    ASSERT_TRUE(send(client.get(), "SET SESSION wsrep_dirty_reads = ON, wsrep_sync_wait = 15, "
                                   "wsrep_retry_autocommit = 0"));
    ASSERT_NE(db::callProcedure(client.get(), "tv_board_count", {}), nullptr);
    for (const char* name : names) {
        const QString query = QStringLiteral("SELECT @@session.%1").arg(QLatin1String(name));
        ASSERT_TRUE(db::execute(client.get(), query));
        const db::Records rs = db::storeResult(client.get());
        QString session;
        db::readField(rs.get(), 0, session);
        EXPECT_EQ(session, value(QStringLiteral("SELECT @@global.%1").arg(QLatin1String(name))))
            << name;
    }
}

// Transactions, isolation and autocommit left open by an outsider hold no
// lock another player's call would wait for (each victim waits at most two
// seconds for a lock, and the calls below would all wait if one were held).
TEST_F(CallerSessionTest, HeldTransactionsBlockNobody) {
    db::Connection attacker = database->connectPublished();
    ASSERT_NE(attacker, nullptr);
    const char* holds[] = {
        "SET SESSION TRANSACTION ISOLATION LEVEL SERIALIZABLE",
        "SET autocommit = 0",
        "CALL tv_sign_in_params('alice')",
        "CALL tv_account_state('00')",
        "CALL tv_prices()",
        "CALL tv_texts()",
        "CALL tv_board_count()",
        "CALL tv_recommended()",
        "CALL tv_board_page(NULL, 1, 100, 0)",
        "CALL tv_search(NULL, NULL, NULL)",
        "CALL tv_recovery_question('bobby1')",
        "START TRANSACTION",
        "CALL tv_entry('Ahri', '祖安')",
    };
    for (const char* statement : holds) {
        ASSERT_TRUE(send(attacker.get(), QString::fromUtf8(statement))) << statement;
    }
    EXPECT_EQ(value("SELECT COUNT(*) FROM information_schema.INNODB_TRX t JOIN "
                    "information_schema.PROCESSLIST p ON p.ID = t.trx_mysql_thread_id "
                    "WHERE p.USER = '" +
                    database->publishedUser() + "' AND t.trx_rows_locked > 0"),
              "0");
    ASSERT_TRUE(send(client.get(), "SET SESSION innodb_lock_wait_timeout = 2"));
    EXPECT_FALSE(signIn("alice", "alicepw").isEmpty());
    EXPECT_EQ(registerFrom(client.get(), "newcomer1"), "0");
    EXPECT_EQ(calls::checkIn(client.get(), database->sessionFor("bobby1")).outcome, Outcome::Done);
    EXPECT_EQ(calls::buyPlace(client.get(), database->sessionFor("carol1")).outcome, Outcome::Done);
    EXPECT_EQ(save(database->sessionFor("alice"), kNewEntry).outcome, Outcome::Done);
    const calls::RecoveryQuestion q = calls::recoveryQuestion(client.get(), "bobby1");
    EXPECT_EQ(calls::resetPassword(client.get(), "bobby1", "答案", q.challenge, "newpass1"),
              Outcome::Done);
}

TEST_F(CallerSessionTest, ConnectionsAndStatementsHaveCeilings) {
    const QString user = database->publishedUser();
    // As made for every board: room for 400 clients, ten seconds a statement.
    EXPECT_EQ(value("SELECT CONCAT(max_user_connections, '/', max_statement_time) FROM mysql.user "
                    "WHERE User = '" +
                    user + "'"),
              "400/10.000000");
    ASSERT_TRUE(database->run(QStringLiteral("ALTER USER '%1'@'127.0.0.1' WITH "
                                             "MAX_USER_CONNECTIONS 3 MAX_STATEMENT_TIME 1")
                                  .arg(user)));
    std::vector<db::Connection> flood;
    for (int i = 0; i < 5; ++i) {
        if (auto c = database->connectPublished()) {
            flood.push_back(std::move(c));
        }
    }
    // The fixture's client holds one of the three.
    EXPECT_EQ(flood.size(), 2u);
    EXPECT_NE(database->connect(), nullptr) << "the operator is crowded out";
    ASSERT_FALSE(flood.empty());
    const db::Prepared slow = db::runPrepared(flood.front().get(), "SELECT SLEEP(5)", {});
    EXPECT_FALSE(slow.ok);
    EXPECT_TRUE(slow.error.contains("max_statement_time")) << slow.error.toStdString();
}

TEST_F(CallerSessionTest, RegistrationsAreLimitedPerAddressAndByTheSwitch) {
    for (int i = 0; i < 10; ++i) {
        ASSERT_EQ(registerFrom(client.get(), QStringLiteral("flood%1x").arg(i)), "0") << i;
    }
    EXPECT_EQ(registerFrom(client.get(), "flood10x"), "19");
    ASSERT_TRUE(database->run("DELETE FROM tv_registration"));
    ASSERT_TRUE(database->run("UPDATE Jifen SET kg = '开'"));
    EXPECT_EQ(registerFrom(client.get(), "switch1x"), "0");
    EXPECT_EQ(registerFrom(client.get(), "switch2x"), "19");
    // The switch counts the server's day: yesterday's registration is no bar.
    ASSERT_TRUE(database->run("UPDATE tv_registration SET day = '2000年1月1日'"));
    EXPECT_EQ(registerFrom(client.get(), "switch3x"), "0");
    // Sixty in the last minute from anywhere stop everyone for a while.
    ASSERT_TRUE(
        database->run("UPDATE Jifen SET kg = '';\n"
                      "INSERT INTO tv_registration (source, created, day) SELECT "
                      "CONCAT('10.0.0.', seq), UTC_TIMESTAMP(), tv_today() FROM seq_1_to_60"));
    EXPECT_EQ(registerFrom(client.get(), "crowd01x"), "19");
    EXPECT_EQ(value("SELECT COUNT(*) FROM user WHERE User_id LIKE 'crowd%'"), "0");
}

TEST_F(CallerSessionTest, AReferrerEarnsTenRewardsADay) {
    QString rows;
    for (int i = 0; i < 12; ++i) {
        rows += QStringLiteral("%1('referee%2', 'x', '', '', '50', 'alice')")
                    .arg(i ? QStringLiteral(",") : QString())
                    .arg(i);
    }
    ASSERT_TRUE(database->run("INSERT INTO user (User_id, User_password, User_wenti, User_mibao, "
                              "User_jifen, User_tuijian) VALUES " +
                              rows));
    for (int i = 0; i < 12; ++i) {
        calls::EntryValues entry = kNewEntry;
        entry.roleName = QStringLiteral("role%1").arg(i);
        ASSERT_EQ(save(database->sessionFor(QStringLiteral("referee%1").arg(i)), entry).outcome,
                  Outcome::Done)
            << i;
    }
    EXPECT_EQ(column("alice", "User_jifen"), "300"); // 100 + 10 x 20
    EXPECT_EQ(value("SELECT COUNT(*) FROM tv_referral WHERE paid_on IS NULL"), "2");
}

TEST_F(CallerSessionTest, OnlyTheOperatorsServersArePublished) {
    ASSERT_TRUE(database->run("UPDATE zdy SET zdy_fuwuqi = '祖安,诺克萨斯,'"));
    const QString token = database->sessionFor("alice");
    const struct {
        QString server;
        Outcome outcome;
    } cases[] = {
        {QStringLiteral("NotAServer"), Outcome::FieldMissing},
        {QStringLiteral("诺克"), Outcome::FieldMissing},
        {QStringLiteral("祖安,诺克萨斯"), Outcome::FieldMissing},
        {QString(), Outcome::FieldMissing},
        {QStringLiteral("诺克萨斯"), Outcome::Done},
    };
    for (const auto& c : cases) {
        calls::EntryValues entry = kNewEntry;
        entry.server = c.server;
        const calls::EntrySave saved = save(token, entry);
        EXPECT_EQ(saved.outcome, c.outcome) << c.server.toStdString();
        if (c.outcome == Outcome::FieldMissing) {
            EXPECT_EQ(saved.missingField, 1);
        }
    }
}

TEST_F(CallerSessionTest, AGuesserElsewhereNeverLocksOutTheOwner) {
    for (int i = 0; i < 10; ++i) {
        ASSERT_EQ(guess(client.get(), "alice"), Outcome::WrongPassword);
    }
    const QString source = value("SELECT source FROM tv_guard WHERE account = 'alice'");
    ASSERT_FALSE(source.isEmpty());
    // The same state as if the guesses had come from another address.
    ASSERT_TRUE(database->run(
        QStringLiteral("UPDATE tv_guard SET source = '203.0.113.9' WHERE source = '%1'")
            .arg(source)));
    EXPECT_FALSE(signIn("alice", "alicepw").isEmpty());
    EXPECT_EQ(value("SELECT COUNT(*) FROM tv_guard WHERE account = 'alice' AND "
                    "blocked_until > UTC_TIMESTAMP()"),
              "1");
}

TEST_F(CallerSessionTest, AnAddressGuessingAcrossAccountsIsRefused) {
    ASSERT_TRUE(database->run("INSERT INTO user (User_id, User_password) VALUES "
                              "('dave01', 'davepw'), ('erin01', 'erinpw'), ('fred01', 'fredpw')"));
    for (const char* account : {"alice", "bobby1", "carol1", "dave01", "erin01"}) {
        for (int i = 0; i < 10; ++i) {
            ASSERT_EQ(guess(client.get(), account), Outcome::WrongPassword) << account << i;
        }
    }
    const calls::SignInParams params = calls::signInParams(client.get(), "fred01");
    EXPECT_EQ(calls::signIn(client.get(), "fred01", "fredpw", params.challenge).outcome,
              Outcome::TooManyAttempts);
}

TEST_F(CallerSessionTest, ANewPasswordEndsEverySessionOfTheAccount) {
    const QString signedIn = signIn("alice", "alicepw");
    const QString stolen = database->sessionFor("alice");
    const QString other = database->sessionFor("bobby1");
    const calls::RecoveryQuestion q = calls::recoveryQuestion(client.get(), "alice");
    ASSERT_EQ(calls::resetPassword(client.get(), "alice", "答案", q.challenge, "newpass1"),
              Outcome::Done);
    for (const QString& token : {signedIn, stolen}) {
        EXPECT_EQ(calls::accountState(client.get(), token).outcome, Outcome::NoSession);
        EXPECT_EQ(calls::checkIn(client.get(), token).outcome, Outcome::NoSession);
    }
    EXPECT_EQ(calls::accountState(client.get(), other).outcome, Outcome::Done);
}

// A session that shortened its own statement timer could stop a rule
// half-way: every call refuses it, changing nothing and holding nothing.
TEST_F(CallerSessionTest, AShortenedStatementTimerIsRefused) {
    const QString token = database->sessionFor("alice");
    const QString before = tables();
    ASSERT_TRUE(send(client.get(), "SET SESSION max_statement_time = 5"));
    EXPECT_EQ(calls::checkIn(client.get(), token).outcome, Outcome::Failed);
    EXPECT_EQ(save(token, kNewEntry).outcome, Outcome::Failed);
    EXPECT_EQ(db::callProcedure(client.get(), "tv_board_count", {}), nullptr);
    EXPECT_EQ(tables(), before);
    EXPECT_EQ(value("SELECT COUNT(*) FROM information_schema.INNODB_TRX"), "0");
    // The account's own time, or none at all, is the client's.
    for (const char* timer : {"10", "0"}) {
        ASSERT_TRUE(send(client.get(), QStringLiteral("SET SESSION max_statement_time = ") +
                                           QLatin1String(timer)));
        EXPECT_NE(db::callProcedure(client.get(), "tv_board_count", {}), nullptr) << timer;
    }
    EXPECT_EQ(calls::checkIn(client.get(), token).outcome, Outcome::Done);
}

// A session may lengthen its own statement timer past the account's; the
// database's watch ends such a statement a second or so after the account's
// time all the same. The operator's statements are not the account's.
TEST_F(CallerSessionTest, AStatementOutrunningTheAccountsTimeIsEndedWhateverTheSessionSet) {
    ASSERT_TRUE(
        database->run("UPDATE tv_setting SET value = '1' WHERE name = 'statement_seconds'"));
    ASSERT_TRUE(send(client.get(), "SET SESSION max_statement_time = 0"));
    // SLEEP's answer, or the server's error when the statement was ended.
    const auto sleepFor = [](db::DbConnection* c, int seconds, qint64& tookMs) {
        QElapsedTimer clock;
        clock.start();
        const bool sent = db::execute(c, QStringLiteral("SELECT SLEEP(%1)").arg(seconds));
        tookMs = clock.elapsed();
        if (!sent) {
            return db::lastError(c);
        }
        const db::Records rs = db::storeResult(c);
        QString answer;
        if (!rs || !db::readField(rs.get(), 0, answer)) {
            return db::lastError(c);
        }
        return answer;
    };
    qint64 tookMs = 0;
    const QString ended = sleepFor(client.get(), 30, tookMs);
    EXPECT_TRUE(ended.contains("interrupted")) << ended.toStdString();
    EXPECT_LT(tookMs, 20000);
    // The connection goes on.
    EXPECT_NE(db::callProcedure(client.get(), "tv_board_count", {}), nullptr);
    const db::Connection admin = database->connect();
    ASSERT_NE(admin, nullptr);
    EXPECT_EQ(sleepFor(admin.get(), 3, tookMs), "0") << "the operator's statement was ended";
}

// What a call cut short left open is rolled back by the next call, never
// committed.
TEST_F(CallerSessionTest, ALeftoverTransactionIsRolledBack) {
    db::Connection cut = database->connect();
    ASSERT_NE(cut, nullptr);
    ASSERT_TRUE(send(cut.get(), "START TRANSACTION"));
    ASSERT_TRUE(send(cut.get(), "UPDATE user SET User_jifen = '999999' WHERE User_id = 'alice'"));
    ASSERT_NE(db::callProcedure(cut.get(), "tv_board_count", {}), nullptr);
    EXPECT_EQ(column("alice", "User_jifen"), "100");
    EXPECT_EQ(value("SELECT COUNT(*) FROM information_schema.INNODB_TRX"), "0");
}

// Limits a caller may set on its own session that would shorten or narrow
// what a rule reads or checks are put back first.
TEST_F(CallerSessionTest, NarrowingSettingsAreIgnored) {
    ASSERT_TRUE(database->run("INSERT INTO fuwu (fuwuqi, weixin) SELECT '祖安', CONCAT('r', seq) "
                              "FROM seq_1_to_30"));
    ASSERT_TRUE(database->recountBoard());
    const QString token = database->sessionFor("alice");
    const char* settings[] = {
        "SET SESSION sql_select_limit = 1",        "SET SESSION max_join_size = 1",
        "SET SESSION sql_safe_updates = 1",        "SET SESSION check_constraint_checks = 0",
        "SET SESSION max_error_count = 0",         "SET SESSION group_concat_max_len = 4",
        "SET SESSION div_precision_increment = 0",
    };
    for (const char* setting : settings) {
        ASSERT_TRUE(send(client.get(), QString::fromLatin1(setting))) << setting;
    }
    const calls::BoardView view = calls::boardView({client, {}}, token, 100);
    EXPECT_EQ(view.own.outcome, Outcome::Done);
    EXPECT_EQ(db::recordCount(view.newestRows.get()), 32);
    EXPECT_EQ(calls::checkIn(client.get(), token).outcome, Outcome::Done);
    EXPECT_EQ(calls::buyPlace(client.get(), database->sessionFor("carol1")).outcome, Outcome::Done);
    EXPECT_EQ(column("carol1", "User_jifen"), "10");
}

// A right sign-in takes its own account's failures off its address's run,
// and no more: it does not excuse guesses at other accounts.
TEST_F(CallerSessionTest, ASuccessDoesNotExcuseGuessesAtOtherAccounts) {
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(guess(client.get(), "alice"), Outcome::WrongPassword);
    }
    const QString source = value("SELECT source FROM tv_guard WHERE account = 'alice'");
    ASSERT_TRUE(database->run(
        QStringLiteral("UPDATE tv_guard SET failures = 48 WHERE account = '' AND source = '%1'")
            .arg(source)));
    EXPECT_FALSE(signIn("alice", "alicepw").isEmpty());
    EXPECT_EQ(value("SELECT failures FROM tv_guard WHERE account = ''"), "45");
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(guess(client.get(), "bobby1"), Outcome::WrongPassword) << i;
        EXPECT_FALSE(signIn("alice", "alicepw").isEmpty());
    }
    EXPECT_EQ(guess(client.get(), "carol1"), Outcome::WrongPassword); // the fiftieth
    EXPECT_EQ(guess(client.get(), "carol1"), Outcome::TooManyAttempts);
}

// Of the sixty registrations a minute allows, an address counts for three:
// a few addresses at their limits leave room for a newcomer.
TEST_F(CallerSessionTest, AFewAddressesCannotTakeEveryRegistration) {
    const struct {
        int addresses;
        int each;
        QString answer;
    } crowds[] = {{6, 10, "0"}, {19, 3, "0"}, {20, 3, "19"}, {60, 1, "19"}};
    for (const auto& crowd : crowds) {
        SCOPED_TRACE(crowd.addresses);
        ASSERT_TRUE(database->run(
            QStringLiteral("DELETE FROM tv_registration;\n"
                           "INSERT INTO tv_registration (source, created, day) SELECT "
                           "CONCAT('10.0.0.', a.seq), UTC_TIMESTAMP(), tv_today() "
                           "FROM seq_1_to_%1 a, seq_1_to_%2 b")
                .arg(crowd.addresses)
                .arg(crowd.each)));
        EXPECT_EQ(registerFrom(client.get(), QStringLiteral("newcomer%1").arg(crowd.addresses)),
                  crowd.answer);
    }
}

// Every statement a player's client sends is visible to every other
// connection of the published account. Replayed word for word on another
// connection, none signs in, acts for the player or changes anything.
TEST_F(CallerSessionTest, StatementsReadElsewhereHoldOnNoOtherConnection) {
    db::Connection victim = database->connectPublished();
    db::Connection attacker = database->connectPublished();
    ASSERT_TRUE(victim && attacker);
    const QString thread = [&] {
        db::execute(victim.get(), QByteArray("SELECT CONNECTION_ID()"));
        const db::Records rs = db::storeResult(victim.get());
        QString id;
        db::readField(rs.get(), 0, id);
        return id;
    }();
    ASSERT_TRUE(database->run("SET GLOBAL log_output = 'TABLE', general_log = 1"));
    const calls::SignInParams params = calls::signInParams(victim.get(), "alice");
    const calls::SignIn in = calls::signIn(victim.get(), "alice", "alicepw", params.challenge);
    ASSERT_EQ(in.outcome, Outcome::Done);
    EXPECT_EQ(calls::accountState(victim.get(), in.token).outcome, Outcome::Done);
    const calls::RecoveryQuestion q = calls::recoveryQuestion(victim.get(), "bobby1");
    EXPECT_EQ(calls::resetPassword(victim.get(), "bobby1", "答案", q.challenge, "newpass1"),
              Outcome::Done);
    EXPECT_EQ(calls::registerAccount(victim.get(), {"newbie1", "secret1", "q", "a", ""}),
              Outcome::Done);
    ASSERT_TRUE(database->run("SET GLOBAL general_log = 0, log_output = DEFAULT"));
    const QString captured =
        value("SELECT GROUP_CONCAT(CONVERT(argument USING utf8mb4) SEPARATOR '\\n') FROM "
              "mysql.general_log WHERE command_type = 'Query' AND argument LIKE 'CALL tv_%' AND "
              "thread_id = " +
              thread);
    ASSERT_TRUE(database->run("TRUNCATE mysql.general_log"));
    const QStringList statements = captured.split('\n', Qt::SkipEmptyParts);
    ASSERT_GE(statements.size(), 6) << captured.toStdString();
    const QString before = tables() + value("SELECT COUNT(*) FROM tv_session");
    // The replay runs on a connection that asked for a nonce of its own.
    ASSERT_FALSE(calls::sessionArgument(attacker.get(), in.token).isEmpty());
    for (const QString& statement : statements) {
        SCOPED_TRACE(statement.toStdString());
        const db::Prepared replay = db::runPrepared(attacker.get(), statement.toUtf8(), {});
        QString outcome;
        if (replay.ok && db::recordCount(replay.rows.get()) > 0) {
            db::readField(replay.rows.get(), 0, outcome);
        }
        // A write with its request id answers what it did the first time and
        // does nothing more (checked below); these would act anew.
        if (statement.startsWith("CALL tv_sign_in(") ||
            statement.startsWith("CALL tv_account_state(")) {
            EXPECT_NE(outcome, "0");
        }
    }
    EXPECT_EQ(tables() + value("SELECT COUNT(*) FROM tv_session"), before);
}
