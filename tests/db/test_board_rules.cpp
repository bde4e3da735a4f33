/*
 * Checks the board's rules where they are enforced, in the database: what the clients' shared
 * account may send, how sessions, passwords and recovery behave, and what registering, publishing
 * and modifying cost or refuse. The tests act through the client connection and the calls
 * functions, then read the result through the administrator's connection. Races give each thread
 * its own connection and release them together with a latch. The parameterized test loads an
 * earlier schema beside the fixture's database, runs the upgrade scripts on it and repeats sign-in
 * and publishing there.
 */
#include "core/coins.h"
#include "db/board_rules_fixture.h"
#include "store/board_calls.h"
#include "store/call.h"
#include "support/secrets.h"
#include "support/test_db.h"

#include <QFile>
#include <atomic>
#include <gtest/gtest.h>
#include <latch>
#include <thread>

using namespace tovalin;
using calls::Outcome;
using tovalin::test::DbTest;

using test::BoardRulesTest;
using test::kNewEntry;

// Sends each statement as typed over a client's connection and compares only whether the server
// accepted it. The procedures a client may call are accepted even with a token that names no
// session, such as '00'.
TEST_F(BoardRulesTest, PublishedAccountCallsTheProceduresAndNothingElse) {
    // The order of the rows matters: the two locking reads stand between "start transaction" and
    // "rollback", so they are tried inside an open transaction, which is closed again before the
    // rows that follow.
    const struct {
        const char* statement;
        bool allowed;
    } cases[] = {
        {"call tv_board_count()", true},
        {"call tv_board_page(NULL, 1, 9, 0)", true},
        {"call tv_search('祖安', NULL, NULL)", true},
        {"call tv_entry('Ahri', '祖安')", true},
        {"call tv_recommended()", true},
        {"call tv_adverts()", true},
        {"call tv_texts()", true},
        {"call tv_prices()", true},
        {"call tv_board_view('00', 9)", true},
        {"select * from fuwu", false},
        {"select * from fuwu_count", false},
        {"select * from Jifen", false},
        {"select * from zdy", false},
        {"select * from advert", false},
        {"start transaction", true},
        {"select * from Jifen for update", false},
        {"select * from fuwu_count lock in share mode", false},
        {"rollback", true},
        {"call tv_clean_session()", false},
        {"call tv_note_success('alice')", false},
        {"select tv_source()", false},
        {"select User_id, User_password, User_jifen from user", false},
        {"select User_mibao from user", false},
        {"select * from tv_session", false},
        {"select * from tv_guard", false},
        {"update user set User_jifen='999999' where User_id='bobby1'", false},
        {"update user set User_password='hacked' where User_id='alice'", false},
        {"update user set User_mibao='x' where User_id='alice'", false},
        {"insert into user set User_id='mallory', User_jifen='999'", false},
        {"update fuwu set geyan='spam spam'", false},
        {"insert into fuwu set weixin='x', fuwuqi='y'", false},
        {"delete from fuwu", false},
        {"update Jifen set fabu='0'", false},
        {"update zdy set gl=''", false},
        {"insert into advert set advert_name='a'", false},
        {"insert into tv_session (account) values ('alice')", false},
        {"drop table fuwu", false},
        {"call tv_note_failure('alice')", false},
        {"call tv_auth('00', @a)", false},
        {"call tv_recount_board()", false},
        {"call tv_register_attempt('mallory', '', '', '', '', '', '', @o)", false},
        {"select tv_today()", false},
    };
    // Catches a write that took effect although its statement was reported as refused, and an
    // allowed call that changes something.
    const QString before = tables();
    for (const auto& c : cases) {
        EXPECT_EQ(test::send(client.get(), QString::fromUtf8(c.statement)), c.allowed)
            << c.statement;
    }
    EXPECT_EQ(tables(), before);
}

// Tries each token that names no live session on every call listed in the loop. All must answer
// NoSession, and none may touch the tables.
TEST_F(BoardRulesTest, CallsWithoutALiveSessionChangeNothing) {
    // Signing in also rewrites alice's clear password and marks the account online, so it has to
    // come before the tables are recorded below.
    const QString ended = signIn("alice", "alicepw");
    ASSERT_EQ(calls::signOut(client.get(), ended), Outcome::Done);
    const QString expired = database->sessionFor("alice");
    // The table holds the SHA-256 digest of the token's bytes, not the token, so the row is found
    // by digesting it the same way. Two days without use is past a session's life.
    ASSERT_TRUE(database->run(
        "UPDATE tv_session SET last_used = UTC_TIMESTAMP() - INTERVAL 2 DAY WHERE digest = "
        "UNHEX(SHA2(UNHEX('" +
        expired + "'), 256))"));
    // Stays live throughout. The last row of the table below turns its final digit into 0, or into
    // 1 if it was 0 already, so that token always differs from this one.
    const QString live = database->sessionFor("bobby1");
    const struct {
        const char* kind;
        QString token;
    } tokens[] = {
        {"made up", QString(64, QLatin1Char('a'))},
        {"malformed", QStringLiteral("' or 1=1 -- ")},
        {"empty", QString()},
        {"ended", ended},
        {"expired", expired},
        {"another account's, one character off", live.left(63) + (live.endsWith('0') ? "1" : "0")},
    };
    // Recorded after the sessions were prepared, so only the refused calls lie between the two
    // readings.
    const QString before = tables();
    for (const auto& t : tokens) {
        SCOPED_TRACE(t.kind);
        db::DbConnection* c = client.get();
        EXPECT_EQ(calls::accountState(c, t.token).outcome, Outcome::NoSession);
        EXPECT_EQ(calls::setOnline(c, t.token, true), Outcome::NoSession);
        EXPECT_EQ(calls::clearNotice(c, t.token), Outcome::NoSession);
        EXPECT_EQ(calls::checkIn(c, t.token).outcome, Outcome::NoSession);
        EXPECT_EQ(calls::buyPlace(c, t.token).outcome, Outcome::NoSession);
        EXPECT_EQ(save(t.token, kNewEntry).outcome, Outcome::NoSession);
        EXPECT_EQ(calls::signOut(c, t.token), Outcome::NoSession);
    }
    EXPECT_EQ(tables(), before);
    // The near miss did not end the real session, which still answers for its own account.
    EXPECT_EQ(calls::accountState(client.get(), live).account, "bobby1");
}

// Every session used within the minute but one: the shape in which keeping
// that one alive through the last_used index locked the others as well.
TEST_F(BoardRulesTest, KeepingOneSessionAliveNeverLocksAnother) {
    // Enough freshly used sessions to make the one set back below an exception in the last_used
    // index.
    for (int i = 0; i < 40; ++i) {
        database->sessionFor(QStringLiteral("bobby1"));
    }
    const QString first = database->sessionFor(QStringLiteral("alice"));
    const QString second = database->sessionFor(QStringLiteral("bobby1"));
    const auto digest = [](const QString& token) {
        return QStringLiteral("UNHEX(SHA2(UNHEX('%1'), 256))").arg(token);
    };
    // Only alice's session is set back, so it is the one due to be kept alive. ANALYZE refreshes
    // the statistics by which the server chooses an index, and that choice decides which rows get
    // locked.
    ASSERT_TRUE(database->run(QStringLiteral("UPDATE tv_session SET last_used = UTC_TIMESTAMP() - "
                                             "INTERVAL 2 MINUTE WHERE digest = %1;\n"
                                             "ANALYZE TABLE tv_session;\n")
                                  .arg(digest(first))));
    // The transaction stays open after the call, so whatever locks tv_auth took are held until the
    // rollback at the end.
    db::Connection holder = database->connect();
    ASSERT_TRUE(db::execute(holder.get(), QStringLiteral("START TRANSACTION")));
    ASSERT_TRUE(db::execute(
        holder.get(),
        QStringLiteral("CALL tv_auth('%1', @a)").arg(calls::sessionArgument(holder.get(), first))));
    // With a wait of one second, a session locked by the holder shows up as a failed call instead
    // of a long pause.
    db::Connection other = database->connect();
    ASSERT_TRUE(
        db::execute(other.get(), QStringLiteral("SET SESSION innodb_lock_wait_timeout = 1")));
    EXPECT_TRUE(db::execute(
        other.get(),
        QStringLiteral("CALL tv_auth('%1', @b)").arg(calls::sessionArgument(other.get(), second))))
        << db::lastError(other.get()).toStdString();
    db::execute(holder.get(), QStringLiteral("ROLLBACK"));
}

// alice starts with the clear password of the fixture, bobby1 with an Argon2id string. Each signs
// in twice: the first round reads the password as stored, the second reads the form that the first
// sign-in left behind.
TEST_F(BoardRulesTest, EveryKindOfStoredPasswordSignsInAndIsUpgraded) {
    ASSERT_TRUE(database->run("UPDATE user SET User_password='" +
                              QString::fromLatin1(test::argon2idString("bobbypw")) +
                              "' WHERE User_id='bobby1'"));
    const struct {
        const char* account;
        const char* password;
    } rows[] = {{"alice", "alicepw"}, {"bobby1", "bobbypw"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.account);
        const QString account = QString::fromLatin1(row.account);
        for (int round = 0; round < 2; ++round) { // as stored first, then as upgraded
            const QString token = signIn(account, QString::fromLatin1(row.password));
            // 64 hexadecimal digits stand for 32 bytes; the server turns them back with UNHEX
            // before it looks for the session.
            EXPECT_EQ(token.size(), 64);
            EXPECT_EQ(column(account, "User_zhuangtai"), "在线");
            const QString stored = column(account, "User_password");
            EXPECT_TRUE(stored.startsWith("$tv1$")) << stored.toStdString();
            // The prefix shows only the new form. This proves that the rewritten value still
            // belongs to the same password.
            EXPECT_TRUE(
                test::storedSecretMatches(QString::fromLatin1(row.password), stored.toLatin1()));
        }
        // After the upgrade the server no longer asks for the clear password, and a wrong one is
        // still told apart.
        const calls::SignInParams params = calls::signInParams(client.get(), account);
        EXPECT_FALSE(params.challenge.clearText);
        EXPECT_EQ(calls::signIn(client.get(), account, "wrong", params.challenge).outcome,
                  Outcome::WrongPassword);
    }
    // An unknown name is already answered when the parameters are asked for, before any password
    // is sent.
    EXPECT_EQ(calls::signInParams(client.get(), "nobody").outcome, Outcome::NoAccount);
}

TEST_F(BoardRulesTest, RepeatedWrongPasswordsRefuseTheAccountForAMinute) {
    // Nobody signs in before the last call, so alice's stored password is not rewritten and these
    // parameters serve all twelve tries.
    const calls::SignInParams params = calls::signInParams(client.get(), "alice");
    for (int i = 0; i < 10; ++i) {
        ASSERT_EQ(calls::signIn(client.get(), "alice", "guess", params.challenge).outcome,
                  Outcome::WrongPassword);
    }
    // Even the right password is refused now, but never called wrong.
    EXPECT_EQ(calls::signIn(client.get(), "alice", "alicepw", params.challenge).outcome,
              Outcome::TooManyAttempts);
    // Ends the block at once instead of waiting out the minute.
    ASSERT_TRUE(database->run("UPDATE tv_guard SET blocked_until = UTC_TIMESTAMP()"));
    EXPECT_EQ(calls::signIn(client.get(), "alice", "alicepw", params.challenge).outcome,
              Outcome::Done);
    // A successful sign-in removes the account's guard row, so earlier wrong tries no longer count
    // against it.
    EXPECT_EQ(value("SELECT COUNT(*) FROM tv_guard WHERE account = 'alice'"), "0");
}

// Signs in to a locked account with the right and with a wrong password, checks that neither
// leaves a trace, then removes the lock and signs in normally.
TEST_F(BoardRulesTest, ALockedAccountCannotSignInAndTellsOnlyThePasswordHolder) {
    ASSERT_TRUE(database->run(
        "INSERT INTO tv_lock (account, locked_at) VALUES ('alice', UTC_TIMESTAMP())"));
    const QString before = tables();
    const calls::SignInParams params = calls::signInParams(client.get(), "alice");
    // The parameters are handed out as usual: this step does not yet tell that the account is
    // locked.
    ASSERT_EQ(params.outcome, Outcome::Done);
    // Only the right password learns of the lock. A wrong one gets the same answer as on an
    // account that is not locked.
    const struct {
        const char* password;
        Outcome outcome;
    } cases[] = {{"alicepw", Outcome::AccountLocked}, {"wrong", Outcome::WrongPassword}};
    for (const auto& c : cases) {
        const calls::SignIn in = calls::signIn(client.get(), "alice", c.password, params.challenge);
        EXPECT_EQ(in.outcome, c.outcome) << c.password;
        EXPECT_TRUE(in.token.isEmpty());
    }
    // No session, no online mark, and the clear-text row is not rewritten.
    EXPECT_EQ(tables(), before);
    EXPECT_EQ(value("SELECT COUNT(*) FROM tv_session"), "0");
    // The lock is nothing but this row. The single wrong try above is too few to block the
    // account, so the sign-in that follows must succeed.
    ASSERT_TRUE(database->run("DELETE FROM tv_lock"));
    EXPECT_FALSE(signIn("alice", "alicepw").isEmpty());
}

// Resets a password twice: first against the clear answer of the fixture, then against the digest
// which the first reset put in its place.
TEST_F(BoardRulesTest, RecoveryChecksTheAnswerInTheDatabase) {
    const calls::RecoveryQuestion q = calls::recoveryQuestion(client.get(), "alice");
    EXPECT_EQ(q.question, "问题");
    EXPECT_EQ(calls::resetPassword(client.get(), "alice", "答", q.challenge, "newpass1"),
              Outcome::WrongAnswer);
    // An unknown account gets the same outcome as a wrong answer, so this call does not reveal
    // which names exist.
    EXPECT_EQ(calls::resetPassword(client.get(), "nobody", "答案", q.challenge, "newpass1"),
              Outcome::WrongAnswer);
    // Still the clear text of the fixture: neither refusal wrote anything.
    EXPECT_EQ(column("alice", "User_password"), "alicepw");
    EXPECT_EQ(calls::resetPassword(client.get(), "alice", "答案", q.challenge, "newpass1"),
              Outcome::Done);
    EXPECT_TRUE(test::storedSecretMatches("newpass1", column("alice", "User_password").toLatin1()));
    // The clear answer was replaced by its digest; the next recovery proves it.
    EXPECT_TRUE(test::storedSecretMatches("答案", column("alice", "User_mibao").toLatin1()));
    // Must be asked for again: the first challenge was made for a clear answer, and the stored one
    // is now a digest.
    const calls::RecoveryQuestion again = calls::recoveryQuestion(client.get(), "alice");
    EXPECT_FALSE(again.challenge.clearText);
    EXPECT_EQ(calls::resetPassword(client.get(), "alice", "答案", again.challenge, "newpass2"),
              Outcome::Done);
    // The helper itself expects Done, so this proves that the second new password took effect.
    signIn("alice", "newpass2");
}

// The rows run in order on one database. dave01 is refused twice before it succeeds, which also
// shows that a refused registration does not use up the name.
TEST_F(BoardRulesTest, RegistrationPaysTheBonusAndChecksNameThenReferrer) {
    // The first row is wrong in two ways, a taken name and an unknown referrer, and the name wins.
    // BOBBY1 is taken because names are compared without regard to case. An empty question and a
    // name of five characters are both malformed.
    const struct {
        calls::Registration form;
        Outcome outcome;
    } cases[] = {
        {{"bobby1", "pw1234", "问题", "答案", "nobody"}, Outcome::AccountTaken},
        {{"BOBBY1", "pw1234", "问题", "答案", ""}, Outcome::AccountTaken},
        {{"dave01", "pw1234", "问题", "答案", "nobody"}, Outcome::NoReferrer},
        {{"dave01", "pw1234", "", "答案", ""}, Outcome::Malformed},
        {{"short", "pw1234", "问题", "答案", ""}, Outcome::Malformed},
        {{"dave01", "pw1234", "问题", "答案", "carol1"}, Outcome::Done},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(calls::registerAccount(client.get(), c.form), c.outcome)
            << c.form.account.toStdString();
    }
    // The bonus is the 50 of the fixture's prices. The referrer is only noted: carol1 keeps 40
    // coins, since a referral is paid when the new account first publishes.
    EXPECT_EQ(column("dave01", "User_jifen"), "50");
    EXPECT_EQ(column("dave01", "User_tuijian"), "carol1");
    EXPECT_EQ(column("carol1", "User_jifen"), "40");
    signIn("dave01", "pw1234");
}

// New names sort into the same gap of the key; each registration must still
// get its own answer, and of two asking for one name exactly one gets it.
TEST_F(BoardRulesTest, RegistrationsAtTheSameMomentAreEachAnswered) {
    // Made-up values will do, as nobody signs in to these accounts. Calling tv_register directly
    // also keeps the work of deriving a password out of the race.
    const QByteArray params = "m=65536,t=2,p=1$abcdefghijklmnopqrstuv";
    const QByteArray proof(64, 'a');
    constexpr int kRacers = 6;
    for (int round = 0; round < 8; ++round) {
        // A connection serves one thread at a time, so each racer gets its own, opened before the
        // start.
        db::Connection connections[kRacers];
        for (auto& c : connections) {
            c = database->connectPublished();
            ASSERT_NE(c, nullptr);
        }
        // Each thread writes only its own element and they are read after the join, so no lock is
        // needed.
        QString outcomes[kRacers];
        // Holds the racers until the last one has arrived, so that the calls overlap as far as
        // possible.
        std::latch start(kRacers);
        std::thread racers[kRacers];
        for (int i = 0; i < kRacers; ++i) {
            // The last two ask for the same name.
            const QByteArray name =
                QStringLiteral("racer%1x%2").arg(round).arg(std::min(i, 4)).toLatin1();
            // i and name are copied because both change or end with the loop's pass while the
            // thread is still running.
            racers[i] = std::thread([&, i, name] {
                start.arrive_and_wait();
                db::Records rs = db::callProcedure(connections[i].get(), "tv_register",
                                                   {name,
                                                    params,
                                                    proof,
                                                    QByteArray("q"),
                                                    params,
                                                    proof,
                                                    QByteArray("alice"),
                                                    QByteArray("2"),
                                                    {}});
                // If the call fails or returns no row the text stays empty, which matches none of
                // the expected codes and so fails the round.
                if (rs && db::recordCount(rs.get()) > 0) {
                    db::readField(rs.get(), 0, outcomes[i]);
                }
            });
        }
        for (auto& t : racers) {
            t.join();
        }
        // Racing is what this shows, not the registrations an address may make.
        ASSERT_TRUE(database->run("DELETE FROM tv_registration"));
        // Racers 0 to 3 have names of their own, so each must be answered with success however
        // their inserts overlap.
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(outcomes[i].toStdString(), "0") << "round " << round << " racer " << i;
        }
        // min(i, 4) gives racers 4 and 5 the same name. Either may win, so the codes for success
        // and for a taken name are looked for in any order.
        const QStringList pair = {outcomes[4], outcomes[5]};
        EXPECT_TRUE(pair.contains("0") && pair.contains("4"))
            << "round " << round << ": " << pair.join(' ').toStdString();
    }
    // Eight rounds with five different names each make 40 accounts; a name registered twice or
    // lost would change the sum.
    EXPECT_EQ(value("SELECT COUNT(*) FROM user WHERE User_id LIKE 'racer%'"), "40");
}

// Follows bobby1's coins through a refusal and two publications, and with them the coins of alice,
// the referrer.
TEST_F(BoardRulesTest, PublishingPaysTheReferrerOnceAndNeverOverspends) {
    const QString bobby = signIn("bobby1", "bobbypw");
    // Recorded after signing in, which writes to the user table itself.
    const QString before = tables();
    // 8 coins, price 10: refused, nothing written.
    EXPECT_EQ(save(bobby, kNewEntry).outcome, Outcome::TooFewCoins);
    // The refusal also carries the price, which lets a client say how many coins are needed.
    EXPECT_EQ(save(bobby, kNewEntry).price, "10");
    EXPECT_EQ(tables(), before);

    // Enough for both publications: 30 - 10 = 20 after the first and 20 - 10 = 10 after the
    // second.
    ASSERT_TRUE(database->run("UPDATE user SET User_jifen='30' WHERE User_id='bobby1'"));
    ASSERT_EQ(save(bobby, kNewEntry).outcome, Outcome::Done);
    EXPECT_EQ(column("bobby1", "User_jifen"), "20");
    EXPECT_EQ(column("bobby1", "User_name"), "锤石");
    // 100 from the fixture and 20 for the referral.
    EXPECT_EQ(column("alice", "User_jifen"), "120");

    // The operator removes the entry and the account publishes again: a
    // second first publication, but the referrer was paid already.
    ASSERT_TRUE(database->run("DELETE FROM fuwu WHERE weixin='锤石';\n"
                              "UPDATE user SET User_name='', User_fuwuqi='' "
                              "WHERE User_id='bobby1'"));
    // The entry was deleted directly, past the procedures, so the stored count has to be made
    // right by hand.
    ASSERT_TRUE(database->recountBoard());
    ASSERT_EQ(save(bobby, kNewEntry).outcome, Outcome::Done);
    EXPECT_EQ(column("bobby1", "User_jifen"), "10");
    EXPECT_EQ(column("alice", "User_jifen"), "120");
}

// Gives entries that break a rule, some of them two at once, so that the outcome shows which check
// comes first. Publishing and modifying do not check in the same order.
TEST_F(BoardRulesTest, EntryChecksRunInTheFormsOrder) {
    const QString alice = signIn("alice", "alicepw");
    const QString carol = signIn("carol1", "carolpw");
    // The pair of the fixture's second entry, which neither alice nor carol1 owns.
    calls::EntryValues taken = kNewEntry;
    taken.server = QStringLiteral("艾欧尼亚");
    taken.roleName = QStringLiteral("盲僧");
    // Holds a listed word and a taken pair together; the word must be reported.
    calls::EntryValues advert = taken;
    advert.intro = QStringLiteral("专业代练");
    // The tier is the form's prompt to choose one, which counts as not filled in.
    calls::EntryValues noTier = kNewEntry;
    noTier.tier = QStringLiteral("请选择分段");
    // A taken pair and an empty field together. On a modification the pair is reported and not the
    // missing field.
    calls::EntryValues noQq = taken;
    noQq.qq.clear();
    // Exactly what carol1's entry already holds, so saving it changes nothing.
    const calls::EntryValues carols{QStringLiteral("祖安"), QStringLiteral("黄金1"),
                                    QStringLiteral("中单"), QStringLiteral("123"),
                                    QStringLiteral("Ahri"), QStringLiteral("介绍")};
    // field is the place of the missing field, counted from 1 in the order of EntryValues, so the
    // tier is 2; it is 0 when no field is missing. The previous role is compared with its case:
    // "ahri" is not the "Ahri" that is stored.
    const struct {
        const char* what;
        QString token;
        calls::EntryValues entry;
        QString previousServer, previousRole;
        Outcome outcome;
        int field;
    } cases[] = {
        {"advertising word first", alice, advert, {}, {}, Outcome::AdvertisingWord, 0},
        {"publish: fields before duplicates", alice, noTier, {}, {}, Outcome::FieldMissing, 2},
        {"publish: taken pair", alice, taken, {}, {}, Outcome::EntryTaken, 0},
        {"modify: another entry than loaded", carol, carols, "祖安", "ahri", Outcome::EntryChanged,
         0},
        {"modify: nothing changed", carol, carols, "祖安", "Ahri", Outcome::NothingChanged, 0},
        {"modify: duplicates before fields", carol, noQq, "祖安", "Ahri", Outcome::EntryTaken, 0},
    };
    const QString before = tables();
    for (const auto& c : cases) {
        const calls::EntrySave saved = save(c.token, c.entry, c.previousServer, c.previousRole);
        EXPECT_EQ(saved.outcome, c.outcome) << c.what;
        EXPECT_EQ(saved.missingField, c.field) << c.what;
    }
    EXPECT_EQ(tables(), before);

    // Changing only the letter case of one's own role name is a change.
    calls::EntryValues recased = carols;
    // The new name equals the old one apart from case, so this also shows that an entry is not
    // taken as a duplicate of itself.
    recased.roleName = QStringLiteral("AHRI");
    EXPECT_EQ(save(carol, recased, "祖安", "Ahri").outcome, Outcome::Done);
    EXPECT_EQ(column("carol1", "User_name"), "AHRI");
    // 40 coins less the 5 of a modification.
    EXPECT_EQ(column("carol1", "User_jifen"), "35");
    // The one row of that server was changed in place; no second entry was added.
    EXPECT_EQ(value("SELECT weixin FROM fuwu WHERE fuwuqi='祖安'"), "AHRI");
}

// Two accounts race for one pair while others publish entries of their own
// at the same moment: one of the two publishes, and the board counts every
// entry once, however the publishers share the count's slots.
TEST_F(BoardRulesTest, TwoAccountsRacingForOnePairPublishOnce) {
    constexpr int kRounds = 5;
    constexpr int kOthers = 6;
    // Makes other1 to other30, one new account for each side publication in all rounds.
    // seq_1_to_30 is a table that MariaDB's sequence engine provides. With 100 coins even an
    // account that wins every round can pay 5 times 10.
    ASSERT_TRUE(
        database->run(QStringLiteral("UPDATE user SET User_jifen='100';\n"
                                     "INSERT INTO user (User_id, User_password, User_jifen) SELECT "
                                     "CONCAT('other', seq), 'pw', '100' FROM seq_1_to_%1")
                          .arg(kRounds * kOthers)));
    // Signed in once: the same two sessions serve all rounds.
    const QString pair[] = {signIn("alice", "alicepw"), signIn("bobby1", "bobbypw")};
    for (int round = 0; round < kRounds; ++round) {
        // Frees the pair and makes both accounts look as if they had not published, so that every
        // round starts the race anew.
        ASSERT_TRUE(database->run(
            "DELETE FROM fuwu WHERE weixin='锤石';\n"
            "UPDATE user SET User_name='', User_fuwuqi='' WHERE User_id IN ('alice','bobby1')"));
        ASSERT_TRUE(database->recountBoard());
        QString tokens[2 + kOthers] = {pair[0], pair[1]};
        calls::EntryValues entries[2 + kOthers] = {kNewEntry, kNewEntry};
        for (int i = 2; i < 2 + kOthers; ++i) {
            // Numbers run on from round to round: round 0 uses other1 to other6, round 4 uses
            // other25 to other30. So none of these accounts publishes twice.
            const QString account = QStringLiteral("other%1").arg(round * kOthers + i - 1);
            tokens[i] = database->sessionFor(account);
            entries[i] = kNewEntry;
            // The account's own name keeps these pairs apart, so a refusal here could only come
            // from the publishers disturbing one another.
            entries[i].roleName = account;
        }
        db::Connection connections[2 + kOthers];
        for (auto& c : connections) {
            c = database->connectPublished();
        }
        // One element for each thread, read only after the join.
        Outcome outcomes[2 + kOthers];
        std::latch start(2 + kOthers);
        std::thread racers[2 + kOthers];
        for (int i = 0; i < 2 + kOthers; ++i) {
            racers[i] = std::thread([&, i] {
                start.arrive_and_wait();
                outcomes[i] =
                    calls::saveEntry(connections[i].get(), tokens[i], entries[i], {}, {}).outcome;
            });
        }
        for (auto& t : racers) {
            t.join();
        }
        // Exactly one may win, and the check below wants the loser told that the pair is taken
        // instead of getting a failed call.
        EXPECT_EQ(int(outcomes[0] == Outcome::Done) + int(outcomes[1] == Outcome::Done), 1);
        EXPECT_TRUE(outcomes[0] == Outcome::EntryTaken || outcomes[1] == Outcome::EntryTaken)
            << int(outcomes[0]) << ' ' << int(outcomes[1]);
        for (int i = 2; i < 2 + kOthers; ++i) {
            EXPECT_EQ(outcomes[i], Outcome::Done) << round << ' ' << i;
        }
        EXPECT_EQ(value("SELECT COUNT(*) FROM fuwu WHERE weixin='锤石'"), "1") << round;
        // Two entries of the fixture, one for the contested pair and six more each round: 9 after
        // the first round, 33 after the fifth.
        const QString entriesNow = QString::number(3 + kOthers * (round + 1));
        EXPECT_EQ(value("SELECT COUNT(*) FROM fuwu"), entriesNow) << round;
        // The count that clients are shown is kept apart from the entries, so it is compared with
        // the number of rows in every round.
        const db::Records count = db::callProcedure(client.get(), "tv_board_count", {});
        QString counted;
        ASSERT_TRUE(count && db::readField(count.get(), 0, counted));
        EXPECT_EQ(counted, entriesNow) << round;
    }
}

// Runs the same amounts and texts through the server's functions and the client's, so that both
// sides write and read coins alike. Only their agreement is tested; no expected result is spelled
// out.
TEST_F(BoardRulesTest, CoinTextsMatchTheClients) {
    // Picked for where two formatters may part: negative numbers, sums that are not exact in
    // binary, endless fractions, very large amounts and one close to zero.
    const double amounts[] = {
        0, 5, -5, 105.5, 0.1 + 0.2, 1.0 / 3, 1e15, 123456789.123456, -0.0000001, 99999999999999.5};
    for (double amount : amounts) {
        // Seventeen significant digits are enough to carry a double over unchanged, so both sides
        // format the same number.
        EXPECT_EQ(value(QStringLiteral("SELECT tv_coin_text(%1)").arg(amount, 0, 'g', 17)),
                  coinText(amount))
            << amount;
    }
    // Numbers followed by letters, leading blanks, no digits at all, an exponent, full-width
    // digits and a bare decimal point.
    const char* texts[] = {"12.5abc", "  7", "abc", "", "-3.25", "1e3", "１２", ".5"};
    for (const char* text : texts) {
        EXPECT_DOUBLE_EQ(
            value(QStringLiteral("SELECT tv_number('%1')").arg(QString::fromUtf8(text))).toDouble(),
            coinValue(QString::fromUtf8(text)))
            << text;
    }
}

// Writes texts full of quotes and backslashes and reads them back unchanged, under a server mode
// in which a backslash is an ordinary character and does not escape a quote.
TEST_F(BoardRulesTest, QuotingHoldsWithoutBackslashEscapes) {
    // In GBK the second byte of a character can have the value of a backslash, so quoting has to
    // go by characters and not by bytes.
    ASSERT_TRUE(db::execute(admin.get(), QByteArray("SET NAMES 'GBK' ")));
    ASSERT_TRUE(db::execute(admin.get(), QByteArray("SET SESSION sql_mode = CONCAT(@@sql_mode, "
                                                    "',NO_BACKSLASH_ESCAPES')")));
    // The first value would, if its quote ended the string, set User_jifen and turn the WHERE
    // clause into a comment, changing every account. The last one ends in a backslash right before
    // the closing quote.
    const char* values[] = {"a' , User_jifen=999999 -- ", "back\\slash", "\\' or 1=1 -- ", "it''s",
                            "中文\\"};
    for (const char* v : values) {
        const QString text = QString::fromUtf8(v);
        // quoteValue is given the connection because the right quoting depends on that
        // connection's character set and mode.
        ASSERT_TRUE(db::updateRecords(admin.get(), "user",
                                      "User_tishi=" + db::quoteValue(admin.get(), text),
                                      "User_id='alice'"))
            << v;
        EXPECT_EQ(column("alice", "User_tishi"), text) << v;
    }
    // Both balances are those of the fixture, so no text got out of its quotes and reached another
    // column or row.
    EXPECT_EQ(column("bobby1", "User_jifen"), "8");
    EXPECT_EQ(column("alice", "User_jifen"), "100");
}

// The parameter is the path of a schema file. The fixture's own database stays at the current
// schema; the earlier one is set up beside it.
class UpgradeTest : public BoardRulesTest, public ::testing::WithParamInterface<const char*> {};

// From the tables of before the procedures, and from those of before the
// guard counted by address.
INSTANTIATE_TEST_SUITE_P(EarlierSchemas, UpgradeTest,
                         ::testing::Values("tests/fixtures/schema-before-procedures.sql",
                                           "tests/fixtures/schema-before-guard-by-address.sql"));

// Loads an earlier schema with a few rows, upgrades it, grants a new client account its rights,
// and then checks as that client that passwords, coins, the count and the paid referral came
// through.
TEST_P(UpgradeTest, AnEarlierDatabaseIsUpgradedWithoutLosingARow) {
    QFile old(test::sourcePath(QString::fromLatin1(GetParam())));
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    const QString name = database->name() + QStringLiteral("_old");
    // The USE stays in force for the later database->run calls, which name no database. The
    // administrator's connection behind value() is not moved by it, so queries made there name the
    // database themselves.
    ASSERT_TRUE(
        database->run(QStringLiteral("CREATE DATABASE %1 CHARACTER SET gbk;\nUSE %1").arg(name)));
    ASSERT_TRUE(database->run(QString::fromUtf8(old.readAll())));
    // clear1 has a clear password, a published entry and a referrer; hashed, that referrer, has an
    // Argon2id string. Both kinds of password and a referral from before the upgrade are covered
    // this way.
    ASSERT_TRUE(database->run(
        "INSERT INTO Jifen (qiandao, fabu, xiugai, tuijian) VALUES ('5', '10', '5', '20');\n"
        "INSERT INTO user (User_id, User_password, User_mibao, User_jifen, User_name, "
        "User_fuwuqi, User_tuijian) VALUES "
        "('clear1', 'clearpw', '答', '70', 'Ahri', '祖安', 'hashed'),"
        "('hashed', '" +
        QString::fromLatin1(test::argon2idString("hashedpw")) +
        "', '答', '30', '', '', '');\n"
        "INSERT INTO fuwu (fuwuqi, weixin, geyan) VALUES ('祖安', 'Ahri', '介绍');\n"
        // A count gone wrong while the triggers kept it: the upgrade counts afresh.
        "UPDATE fuwu_count SET n = 5"));
    QFile upgrade(test::sourcePath("db/upgrade.sql"));
    QFile procedures(test::sourcePath("db/procedures.sql"));
    ASSERT_TRUE(upgrade.open(QIODevice::ReadOnly) && procedures.open(QIODevice::ReadOnly));
    const QString steps = QString::fromUtf8(upgrade.readAll());
    const QString routines = QString::fromUtf8(procedures.readAll());
    for (int run = 0; run < 2; ++run) { // a second run changes nothing
        // The tables are brought up to date first, then the routines that work on them are loaded.
        // Both scripts must also run on a database that is already upgraded.
        ASSERT_TRUE(database->run(steps));
        ASSERT_TRUE(database->run(routines));
    }
    // Accounts belong to the whole server and not to one database, so the name is taken from this
    // database's and the account is dropped at the end.
    const QString user = QStringLiteral("u_") + database->name().mid(2, 12);
    // The variables are set in the same run as the grants script, in front of it, because that is
    // how it learns the account and the database.
    ASSERT_TRUE(database->run(QStringLiteral("SET @client_user='%1', @client_host='127.0.0.1', "
                                             "@client_password='pw', @db_name='%2';\n")
                                  .arg(user, name) +
                              QString::fromUtf8([] {
                                  QFile g(test::sourcePath("db/grants.sql"));
                                  g.open(QIODevice::ReadOnly);
                                  return g.readAll();
                              }())));
    // Signs on as the newly granted account, so what follows has only a client's rights.
    auto upgraded = db::connect(database->host(), user, "pw", name, database->port());
    ASSERT_NE(upgraded, nullptr);
    db::execute(upgraded.get(), QByteArray("SET NAMES 'GBK' "));
    // The client account of the earlier form could read tables; now it calls.
    EXPECT_FALSE(db::execute(upgraded.get(), QByteArray("SELECT * FROM fuwu")));
    // Every table has a primary key (a cluster needs one); SELECT * reads the
    // operator's tables as before, and the board still counts its one entry.
    EXPECT_EQ(
        value(QStringLiteral(
                  "SELECT GROUP_CONCAT(t.TABLE_NAME) FROM information_schema.TABLES t WHERE "
                  "t.TABLE_SCHEMA = '%1' AND t.TABLE_TYPE = 'BASE TABLE' AND NOT EXISTS (SELECT 1 "
                  "FROM information_schema.TABLE_CONSTRAINTS c WHERE c.TABLE_SCHEMA = '%1' AND "
                  "c.TABLE_NAME = t.TABLE_NAME AND c.CONSTRAINT_TYPE = 'PRIMARY KEY')")
                  .arg(name)),
        "");
    // Each procedure must answer with this number of columns whichever schema the tables came
    // from.
    for (const auto& [procedure, columns] :
         {std::pair{"tv_prices", 8}, std::pair{"tv_texts", 11}, std::pair{"tv_adverts", 2}}) {
        const db::Records rs = db::callProcedure(upgraded.get(), procedure, {});
        ASSERT_NE(rs, nullptr) << procedure;
        EXPECT_EQ(rs->fieldNames().size(), columns) << procedure;
    }
    // The one entry inserted above, and not the 5 that was put into the old count.
    const db::Records count = db::callProcedure(upgraded.get(), "tv_board_count", {});
    QString entries;
    ASSERT_TRUE(count && db::readField(count.get(), 0, entries));
    EXPECT_EQ(entries, "1");
    // No trigger may be left, or it would go on changing the count beside the procedures.
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM information_schema.TRIGGERS WHERE "
                                   "TRIGGER_SCHEMA = '%1'")
                        .arg(name)),
              "0");
    // Both kinds of password must work on the upgraded tables, and each account must still hold
    // the coins it had: 70 and 30.
    for (const auto& [account, password] :
         {std::pair{"clear1", "clearpw"}, std::pair{"hashed", "hashedpw"}}) {
        const calls::SignInParams params = calls::signInParams(upgraded.get(), account);
        const calls::SignIn in = calls::signIn(upgraded.get(), account, password, params.challenge);
        ASSERT_EQ(in.outcome, Outcome::Done) << account;
        const calls::AccountState state = calls::accountState(upgraded.get(), in.token);
        EXPECT_EQ(state.coins, account == QLatin1String("clear1") ? "70" : "30");
    }
    // clear1 published before the upgrade: its referrer is not paid again.
    const calls::SignInParams params = calls::signInParams(upgraded.get(), "clear1");
    // The loop's sign-in has rewritten the clear password by now, so the parameters were asked for
    // again just before.
    const QString token =
        calls::signIn(upgraded.get(), "clear1", "clearpw", params.challenge).token;
    // Clears away the entry, its count and the name on the account, so that clear1 can publish as
    // if for the first time.
    ASSERT_TRUE(
        database->run(QStringLiteral("DELETE FROM %1.fuwu;\nCALL %1.tv_recount_board();\n"
                                     "UPDATE %1.user SET User_name='' WHERE User_id='clear1'")
                          .arg(name)));
    EXPECT_EQ(calls::saveEntry(upgraded.get(), token, kNewEntry, {}, {}).outcome, Outcome::Done);
    // The count is spread over several rows, so only their sum is the number of entries.
    EXPECT_EQ(value(QStringLiteral("SELECT SUM(n) FROM %1.fuwu_count").arg(name)), "1");
    // A second payment of the referral would have made it 50.
    EXPECT_EQ(
        value(QStringLiteral("SELECT User_jifen FROM %1.user WHERE User_id='hashed'").arg(name)),
        "30");
    // The client's connection is closed before its database and its account are dropped.
    upgraded.reset();
    database->run(QStringLiteral("DROP DATABASE %1;\nDROP USER '%2'@'127.0.0.1'").arg(name, user));
}

// Blanks are characters: a field of blanks is filled, and an advertising word
// of blanks is found only where those blanks are.
TEST_F(BoardRulesTest, BlanksAreTextInEntryChecks) {
    // The list is separated by commas, so its single word here is two blanks.
    ASSERT_TRUE(database->run("UPDATE zdy SET gl = '  ,'"));
    // The 8 coins bobby1 starts with would not pay for a publication and would hide the outcome
    // under test.
    ASSERT_TRUE(database->run("UPDATE user SET User_jifen = '100'"));
    // The role name equals the listed word and is still accepted: it counts as filled, and this
    // field is not searched for advertising words.
    calls::EntryValues blankRole = kNewEntry;
    blankRole.roleName = QStringLiteral("  ");
    // A single blank is a filled field too. The role name differs from the other cases so that no
    // pair is taken.
    calls::EntryValues blankQq = kNewEntry;
    blankQq.roleName = QStringLiteral("锤石2");
    blankQq.qq = QStringLiteral(" ");
    // The two blanks stand in the middle of the text and must be found there, while the usual
    // introduction without blanks passes.
    calls::EntryValues spaced = kNewEntry;
    spaced.roleName = QStringLiteral("锤石3");
    spaced.intro = QStringLiteral("稳定  上分");
    // Truly empty, unlike a field of blanks, and therefore reported as missing; the introduction
    // is the sixth field.
    calls::EntryValues empty = kNewEntry;
    empty.intro.clear();
    const struct {
        const char* account;
        calls::EntryValues entry;
        Outcome outcome;
        int field;
    } cases[] = {
        {"alice", empty, Outcome::FieldMissing, 6},
        {"alice", spaced, Outcome::AdvertisingWord, 0},
        {"alice", blankRole, Outcome::Done, 0},
        {"bobby1", blankQq, Outcome::Done, 0},
    };
    for (const auto& c : cases) {
        // Each case gets a fresh session made directly in the database, as signing in is not what
        // is tested here.
        const calls::EntrySave saved = save(database->sessionFor(c.account), c.entry);
        EXPECT_EQ(saved.outcome, c.outcome) << c.account << " " << c.entry.roleName.toStdString();
        EXPECT_EQ(saved.missingField, c.field) << c.account;
    }
}
