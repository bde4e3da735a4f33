/*
 * Runs the admin console as a process against a test database and checks its exit code, its output
 * and what it left in the tables. The fixture seeds a small board and opens a client connection
 * with the published login, so a test can change something as the operator and then look at it as
 * a player would. Direct SQL through value() and tables() shows the stored state. The tests cover
 * creating a board, accounts, locks, settings, listings, refused input, the order of configuration
 * sources, and upgrading.
 */
#include "base/gbk.h"
#include "core/bootstrap.h"
#include "store/board_calls.h"
#include "store/call.h"
#include "support/admin_process.h"
#include "support/secrets.h"
#include "support/test_db.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace tovalin;
using calls::Outcome;
using tovalin::test::DbTest;

namespace {

using Finished = tovalin::test::AdminRun;

// The console run as an operator would run it, against the test's database.
class AdminTest : public DbTest {
protected:
    // Leaves a board with one account, two entries, one ad and one row each of prices and texts.
    // The expected values in the tests below come from these rows.
    void SetUp() override {
        DbTest::SetUp();
        // A failed ASSERT in the base SetUp only returns from that function, so without this check
        // the seeding would go on without a usable database.
        if (HasFatalFailure()) {
            return;
        }
        ASSERT_TRUE(home.isValid());
        // alice1's password is stored in clear, which the tests of sign-in and of "account show"
        // rely on. The entries get no explicit id; the tests address the first, Ahri's, as 1 and
        // the second as 2.
        ASSERT_TRUE(database->run(
            "INSERT INTO Jifen (qiandao, time, zhituijian, fabu, xiugai, zhuce, tuijian) VALUES "
            "('5', '0', '30', '10', '5', '50', '20');\n"
            "INSERT INTO zdy (zdy_fuwuqi, zdy_gonggao, gl) VALUES ('祖安', '公告', '代练,');\n"
            "INSERT INTO advert (advert_name, advert_url) VALUES ('官网', 'https://a.example');\n"
            "INSERT INTO user (User_id, User_password, User_jifen, User_name, User_fuwuqi) VALUES "
            "('alice1', 'alicepw', '100', 'Ahri', '祖安');\n"
            "INSERT INTO fuwu (fuwuqi, fenduan, weizhi, qq, weixin, geyan) VALUES "
            "('祖安', '黄金1', '中单', '123', 'Ahri', '稳定上分'),"
            "('艾欧尼亚', '钻石2', '打野', '456', '盲僧', '带飞')"));
        // The entries were inserted directly, so the count is brought in line here. Afterwards it
        // reads "2 counted, 1 deleted", the starting point of the count tests.
        ASSERT_TRUE(database->recountBoard());
        // This connection uses the published login, not the administrator's, so calls made through
        // it are held to a client's rights.
        client = database->connectPublished();
        ASSERT_NE(client, nullptr);
    }

    QProcessEnvironment environment() const {
        return test::adminEnvironment(*database, home.path());
    }
    // An empty env stands for the fixture's own environment, so a test passes one only to change
    // the settings. input becomes the console's standard input, where it reads passwords and
    // answers.
    Finished admin(const QStringList& args, const QByteArray& input = {},
                   const QProcessEnvironment& env = {}) {
        return tovalin::test::runAdmin(QStringLiteral(TOVALIN_ADMIN_EXE), args,
                                       env.isEmpty() ? environment() : env, input);
    }
    QString value(const QString& sql) {
        // A new connection per query keeps the check apart from the client's session and its
        // character set. The result is declared after the connection and so is released before it.
        auto c = database->connect();
        // The expected texts are UTF-8 literals, so the answer has to arrive as UTF-8 too.
        db::execute(c.get(), QByteArray("SET NAMES utf8mb4"));
        db::execute(c.get(), sql.toUtf8());
        auto rs = db::storeResult(c.get());
        QByteArray v;
        db::readFieldBytes(rs.get(), 0, v);
        return QString::fromUtf8(v);
    }
    // Everything a command could change, as one text.
    QString tables() {
        // The rows of user and fuwu are ordered, so two snapshots of the same data compare equal.
        // Locks and sessions enter as counts, and the board's count is included because a refused
        // command must not move it either.
        return value(
            "SELECT CONCAT_WS('#', (SELECT GROUP_CONCAT(CONCAT_WS('|', User_id, User_password, "
            "User_mibao, User_wenti, User_jifen, User_zhuangtai, User_name, User_fuwuqi, "
            "COALESCE(User_tishi, '')) ORDER BY User_id) FROM user), "
            "(SELECT GROUP_CONCAT(CONCAT_WS('|', id, fuwuqi, weixin) ORDER BY id) FROM fuwu), "
            "(SELECT GROUP_CONCAT(CONCAT_WS('|', qiandao, time, zhituijian, fabu, xiugai, zhuce, "
            "tuijian, kg)) FROM Jifen), "
            "(SELECT GROUP_CONCAT(CONCAT_WS('|', zdy_fuwuqi, zdy_gonggao, gl, ts_1)) FROM zdy), "
            "(SELECT GROUP_CONCAT(advert_name) FROM advert), (SELECT COUNT(*) FROM tv_lock), "
            "(SELECT COUNT(*) FROM tv_session), " +
            QString::fromLatin1(kBoardCount) + ")");
    }
    // The board's count as its clients read it, and the deletions.
    static constexpr const char* kBoardCount =
        "(SELECT CONCAT(SUM(n), ' counted, ', SUM(deleted), ' deleted') FROM fuwu_count)";
    calls::SignIn signIn(db::DbConnection* c, const QString& account, const QString& password) {
        // Signing in takes two steps: the server hands out a challenge, and the answer is made for
        // it. Both must use the same connection, since the challenge's nonce holds on no other.
        const calls::SignInParams params = calls::signInParams(c, account);
        return calls::signIn(c, account, password, params.challenge);
    }

    // Holds the console's settings directory and the pages a test writes, and is deleted with the
    // fixture.
    QTemporaryDir home;
    db::Connection client;
};

} // namespace

TEST_F(AdminTest, CreateMakesABoardWhosePageLetsClientsInButNotWrite) {
    const QString name = database->name() + QStringLiteral("_new");
    // Built from the test database's name, skipping its first two characters and taking up to
    // twelve, so the user can be told apart from the fixture's own published one.
    const QString clientUser = QStringLiteral("n_") + database->name().mid(2, 12);
    const QString page = home.filePath("page.html");
    // The flag names a database that does not exist yet and overrides the one in the fixture's
    // environment; the server and the administrator's login still come from there.
    const Finished created = admin({"--database", name, "create", "--client-user", clientUser,
                                    "--client-host", "127.0.0.1", "--page", page});
    ASSERT_EQ(created.exitCode, 0) << created.err.toStdString();
    QFile file(page);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The page is read back with the program's own parser, so the checks cover what a client would
    // get from it, not how the file is laid out.
    const BootstrapConfig config = parseBootstrap(file.readAll());
    EXPECT_EQ(config.dbName, name);
    EXPECT_EQ(config.dbUser, clientUser);
    EXPECT_EQ(config.dbHost, database->host());
    EXPECT_EQ(config.dbPort, database->port());
    EXPECT_EQ(config.clientVersionCheck, kClientVersion);
    // No password was given on the command line; the console made this one itself.
    EXPECT_EQ(config.dbPassword.size(), 24);
    EXPECT_EQ(fromGbk(config.spokenNotice1), QStringLiteral("欢迎使用排位展示板"));
    EXPECT_EQ(fromGbk(config.spokenNotice2), QStringLiteral("感谢使用，再见"));

    QProcessEnvironment env = environment();
    // From here the console works on the new board, while the fixture's own database stays as it
    // was.
    env.insert("TOVALIN_ADMIN_DATABASE", name);
    ASSERT_EQ(admin({"account", "add", "player1"}, "pass123\n", env).exitCode, 0);
    // Connects with nothing but what the page says, fingerprint included, so a page with a wrong
    // value fails here.
    auto published = db::connect(config.dbHost, config.dbUser, config.dbPassword, config.dbName,
                                 config.dbPort, {.tlsFingerprint = config.dbTlsFingerprint});
    ASSERT_NE(published, nullptr);
    // This connection is made by hand and not by connectPublished(), so the test sets its
    // character set itself.
    db::execute(published.get(), QByteArray("SET NAMES 'GBK' "));
    EXPECT_EQ(signIn(published.get(), "player1", "pass123").outcome, Outcome::Done);
    // Two of these are plain reads: the published login may not select from the tables directly
    // either.
    for (const char* write :
         {"INSERT INTO fuwu (fuwuqi, weixin) VALUES ('a', 'b')", "UPDATE Jifen SET fabu = '0'",
          "SELECT User_password FROM user", "DELETE FROM advert", "SELECT * FROM zdy"}) {
        EXPECT_FALSE(db::execute(published.get(), QByteArray(write))) << write;
    }
    // The same login may still run the procedures, which is how a client gets its data.
    EXPECT_NE(db::callProcedure(published.get(), "tv_texts", {}), nullptr);
    // The same name again is refused and the page left alone.
    const Finished again = admin({"--database", name, "create", "--client-user", clientUser + "x",
                                  "--page", home.filePath("other.html")});
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_FALSE(QFile::exists(home.filePath("other.html")));
    // The client's connection is closed before its database and user are dropped.
    published.reset();
    // The console made these outside the fixture's own database, so the test removes them itself.
    // The host must match the --client-host given above, as it is part of the user's identity.
    database->run(
        QStringLiteral("DROP DATABASE %1;\nDROP USER '%2'@'127.0.0.1'").arg(name, clientUser));
}

TEST_F(AdminTest, AnAddedAccountSignsInAndRecoversAsARegisteredOneWould) {
    // With a question, standard input holds two lines: the password first, then the answer.
    ASSERT_EQ(admin({"account", "add", "玩家二号", "--question", "最喜欢的英雄"}, "密码pw1\n亚索\n")
                  .exitCode,
              0);
    ASSERT_EQ(admin({"account", "add", "noquest", "--coins", "7"}, "pw\n").exitCode, 0);
    // The stored text begins with the same costs that newSecretParams() gives out, so an
    // operator's account is stored as a hash from the start and not in clear.
    EXPECT_TRUE(value("SELECT User_password FROM user WHERE User_id='玩家二号'")
                    .startsWith("$tv1$m=65536,t=2,p=1$"));
    // 50 is the seeded zhuce value, used when no --coins is given; the other account was given 7
    // and gets 7 instead.
    EXPECT_EQ(value("SELECT User_jifen FROM user WHERE User_id='玩家二号'"), "50");
    EXPECT_EQ(value("SELECT User_jifen FROM user WHERE User_id='noquest'"), "7");
    const calls::SignIn in =
        signIn(client.get(), QStringLiteral("玩家二号"), QStringLiteral("密码pw1"));
    ASSERT_EQ(in.outcome, Outcome::Done);
    // The token from the sign-in works for a later call, and the client sees the same 50 coins as
    // the table holds.
    EXPECT_EQ(calls::accountState(client.get(), in.token).coins, "50");
    EXPECT_EQ(signIn(client.get(), "noquest", "pw").outcome, Outcome::Done);

    const calls::RecoveryQuestion q =
        calls::recoveryQuestion(client.get(), QStringLiteral("玩家二号"));
    EXPECT_EQ(q.question, QStringLiteral("最喜欢的英雄"));
    // The answer is checked against the challenge that came with the question, so q has to be
    // fetched first and on the same connection.
    EXPECT_EQ(calls::resetPassword(client.get(), QStringLiteral("玩家二号"), QStringLiteral("亚索"),
                                   q.challenge, "newpw1"),
              Outcome::Done);
    // Without a question no answer, not even an empty one, recovers the account.
    const calls::RecoveryQuestion none = calls::recoveryQuestion(client.get(), "noquest");
    // The empty answer matters most: an account without a stored answer must not treat it as a
    // match.
    for (const char* answer : {"", "x"}) {
        EXPECT_EQ(calls::resetPassword(client.get(), "noquest", answer, none.challenge, "stolen"),
                  Outcome::WrongAnswer);
    }

    ASSERT_EQ(admin({"account", "reset-password", "noquest"}, "fresh1\n").exitCode, 0);
    // The old password has to stop working, not just the new one start.
    EXPECT_EQ(signIn(client.get(), "noquest", "pw").outcome, Outcome::WrongPassword);
    EXPECT_EQ(signIn(client.get(), "noquest", "fresh1").outcome, Outcome::Done);
    const Finished shown = admin({"account", "show", "noquest"});
    // Stored passwords begin with "$tv1$", as checked above for the other account; the console
    // must not print that text to the operator.
    EXPECT_FALSE(shown.out.contains("$tv1$"));
}

TEST_F(AdminTest, ALockEndsTheSessionsAndRefusesSignInUntilUnlocked) {
    // This session is opened before the lock so that there is one to end.
    const calls::SignIn in = signIn(client.get(), "alice1", "alicepw");
    ASSERT_EQ(in.outcome, Outcome::Done);
    const Finished locked = admin({"account", "lock", "alice1", "--json"});
    ASSERT_EQ(locked.exitCode, 0) << locked.err.toStdString();
    // Exactly the one session from the sign-in above.
    EXPECT_TRUE(locked.out.contains("\"sessionsEnded\": 1"));
    // The token is refused at its next use, so a player already signed in does not stay in until
    // leaving.
    EXPECT_EQ(calls::accountState(client.get(), in.token).outcome, Outcome::NoSession);
    // The text means offline: ending the sessions also has to correct the account's shown status.
    EXPECT_EQ(value("SELECT User_zhuangtai FROM user WHERE User_id='alice1'"), "下线");
    // The lock is reported only to someone who knows the password; with a wrong one the answer is
    // the same as for an unlocked account.
    EXPECT_EQ(signIn(client.get(), "alice1", "alicepw").outcome, Outcome::AccountLocked);
    EXPECT_EQ(signIn(client.get(), "alice1", "wrong").outcome, Outcome::WrongPassword);
    EXPECT_EQ(admin({"account", "lock", "alice1"}).exitCode, 0); // again: still locked
    ASSERT_EQ(admin({"account", "unlock", "alice1"}).exitCode, 0);
    // The original password works again, so locking has not touched it.
    EXPECT_EQ(signIn(client.get(), "alice1", "alicepw").outcome, Outcome::Done);
}

TEST_F(AdminTest, OperatorSettingsAndEntriesChangeWhatClientsRead) {
    // The cases run in order on one database and build on each other: the first ad is removed
    // after a second was added, and the notice is cleared after it was set. The word list given as
    // "代练,外挂" is stored with a closing comma. Removing entry 1 must also empty the role name and
    // server in alice1's row, which is why nothing follows the slash in the last result.
    const struct {
        QStringList args;
        const char* query;
        const char* expected;
    } cases[] = {
        {{"prices", "set", "publish", "12", "place", "40", "throttle", "on"},
         "SELECT CONCAT(fabu, '/', zhituijian, '/', kg) FROM Jifen",
         "12/40/开"},
        {{"prices", "set", "throttle", "off"}, "SELECT kg FROM Jifen", ""},
        {{"texts", "set", "announcement", "新赛季开始", "ad-words", "代练,外挂"},
         "SELECT CONCAT(zdy_gonggao, '/', gl) FROM zdy",
         "新赛季开始/代练,外挂,"},
        {{"texts", "set", "servers", "祖安,艾欧尼亚", "tip2", "记得签到"},
         "SELECT CONCAT(zdy_fuwuqi, '/', ts_2) FROM zdy",
         "祖安,艾欧尼亚/记得签到"},
        {{"ads", "add", "战队招募", "www.team.example"},
         "SELECT GROUP_CONCAT(advert_name) FROM advert",
         "官网,战队招募"},
        {{"ads", "remove", "1"}, "SELECT GROUP_CONCAT(advert_url) FROM advert", "www.team.example"},
        {{"notice", "alice1", "您的条目已置顶"}, "SELECT User_tishi FROM user", "您的条目已置顶"},
        {{"notice", "alice1", "--clear"}, "SELECT User_tishi FROM user", ""},
        {{"entries", "remove", "1"},
         "SELECT CONCAT((SELECT GROUP_CONCAT(weixin) FROM fuwu), '/', "
         "(SELECT CONCAT(User_name, User_fuwuqi) FROM user))",
         "盲僧/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const Finished r = admin(c.args);
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        // A successful command leaves the error stream empty, so a warning would fail the test as
        // well.
        EXPECT_TRUE(r.err.isEmpty());
        EXPECT_EQ(value(c.query), QString::fromUtf8(c.expected));
    }
    // The player whose entry was removed publishes again.
    const calls::SignIn in = signIn(client.get(), "alice1", "alicepw");
    // The same server and role name as the removed entry, so this works only if the removal freed
    // both the name and the account.
    calls::EntryValues entry{QStringLiteral("祖安"), QStringLiteral("黄金1"),
                             QStringLiteral("中单"), QStringLiteral("123"),
                             QStringLiteral("Ahri"), QStringLiteral("回来了")};
    EXPECT_EQ(calls::saveEntry(client.get(), in.token, entry, {}, {}).outcome, Outcome::Done);
}

// Removing entries moves the board's count in the same transaction, so open
// boards count right and read from an end again.
TEST_F(AdminTest, RemovedEntriesLeaveTheBoardsCount) {
    // Checked first, so that a wrong start is not taken for a fault of the removal.
    ASSERT_EQ(value(kBoardCount), "2 counted, 1 deleted");
    // Two ids in one command, not in ascending order.
    const Finished r = admin({"entries", "remove", "2", "1"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // Both figures move by two: 2 - 2 = 0 entries, and 1 + 2 = 3 deletions.
    EXPECT_EQ(value(kBoardCount), "0 counted, 3 deleted");
    // The client's own procedure must agree with the sum over the table.
    const db::Records count = db::callProcedure(client.get(), "tv_board_count", {});
    QString entries;
    ASSERT_TRUE(count && db::readField(count.get(), 0, entries));
    EXPECT_EQ(entries, "0");
}

TEST_F(AdminTest, ShowCommandsGiveTablesAndJson) {
    // Puts one check-in, one online player and one placed entry on today's date, so that these
    // figures in the statistics are 1 and cannot be confused with an untouched 0.
    ASSERT_TRUE(
        database->run("UPDATE user SET User_qiandao = tv_today(), User_zhuangtai = '在线';\n"
                      "UPDATE fuwu SET tuijian = tv_today() WHERE id = 2"));
    // Each text only has to occur somewhere in the output, so column widths and order are left
    // open. "clear text" is expected for alice1 because nobody has signed in to that account in
    // this test, and its seeded password is still as it was.
    const struct {
        QStringList args;
        QStringList expected;
    } cases[] = {
        {{"stats", "--json"},
         {"\"accounts\": 1", "\"entries\": 2", "\"online\": 1", "\"coins\": \"100\"",
          "\"checkInsToday\": 1", "\"placesToday\": 1"}},
        {{"stats"}, {"coins in circulation", "100"}},
        {{"prices", "show", "--json"}, {"\"publish\": \"10\"", "\"check-in\": \"5\""}},
        {{"prices", "show"}, {"publish", "10", "price of publishing an entry"}},
        {{"texts", "show", "--json"}, {"\"announcement\": \"公告\"", "\"ad-words\": \"代练,\""}},
        {{"ads", "list"}, {"官网", "https://a.example"}},
        {{"entries", "list", "--json"}, {"\"roleName\": \"盲僧\"", "\"roleName\": \"Ahri\""}},
        {{"entries", "list", "--server", "艾欧尼亚"}, {"盲僧", "带飞"}},
        {{"entries", "find", "上分"}, {"Ahri"}},
        {{"account", "show", "alice1"}, {"coins", "100", "Ahri", "clear text"}},
        {{"--help"}, {"create", "account lock", "TOVALIN_ADMIN_PASSWORD", "admin.ini"}},
        {{"account", "add", "--help"}, {"--question", "stdin"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const Finished r = admin(c.args);
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        for (const QString& text : c.expected) {
            EXPECT_TRUE(r.out.contains(text)) << text.toStdString() << "\n" << r.out.toStdString();
        }
    }
    // The cases above can only show that a text is present; this shows that the filter really
    // leaves out the entry on the other server.
    EXPECT_FALSE(admin({"entries", "list", "--server", "艾欧尼亚"}).out.contains("Ahri"));
}

TEST_F(AdminTest, BadInputIsRefusedInOneLineAndChangesNothing) {
    // Port 1 stands for a server that does not answer, to reach the connection error.
    QProcessEnvironment down = environment();
    down.insert("TOVALIN_ADMIN_PORT", "1");
    // The database is the one setting taken away, so the error must be about it and not about the
    // login.
    QProcessEnvironment noDatabase = environment();
    noDatabase.remove("TOVALIN_ADMIN_DATABASE");
    // An empty env means the fixture's own. Several cases pair a valid part with a bad one, such
    // as "publish 5" with "modify 1.5x" or entry 1 with entry 999: the valid part must not be
    // carried out before the bad one is noticed.
    const struct {
        QStringList args;
        QByteArray input;
        QProcessEnvironment env;
        const char* error;
    } cases[] = {
        {{"account", "show", "ghost"}, {}, {}, "no account named \"ghost\""},
        {{"account", "lock", "ghost"}, {}, {}, "no account named"},
        {{"account", "reset-password", "ghost"}, "pw\n", {}, "no account named"},
        {{"notice", "ghost", "hi"}, {}, {}, "no account named"},
        {{"account", "add", "alice1"}, "pw\n", {}, "already exists"},
        {{"account", "add", "newbie"}, {}, {}, "password on standard input"},
        {{"account", "add", "newbie", "--question", "q"}, "pw\n", {}, "answer on standard input"},
        {{"account", "add", "new😀"}, "pw\n", {}, "GBK"},
        {{"account", "add", "newbie", "--coins", "lots"}, "pw\n", {}, "not an amount"},
        {{"prices", "set", "publish", "abc"}, {}, {}, "whole number"},
        {{"prices", "set", "publish", "-1"}, {}, {}, "whole number"},
        {{"prices", "set", "publish", "5", "modify", "1.5x"}, {}, {}, "whole number"},
        {{"prices", "set", "nosuch", "1"}, {}, {}, "unknown setting"},
        {{"prices", "set", "publish"}, {}, {}, "usage"},
        {{"prices", "set", "publish", "1", "modify"}, {}, {}, "pairs"},
        {{"texts", "set", "announcement", "上分😀"}, {}, {}, "GBK"},
        {{"texts", "set", "servers", "祖安,"}, {}, {}, "single commas"},
        {{"notice", "alice1", "你好😀"}, {}, {}, "GBK"},
        {{"ads", "add", "x", "ftp://files.example"}, {}, {}, "http"},
        {{"ads", "remove", "5"}, {}, {}, "no ad number"},
        {{"entries", "remove", "1", "999"}, {}, {}, "no entry with id 999"},
        {{"entries", "remove", "abc"}, {}, {}, "not an entry id"},
        {{"create", "--client-user", "x"}, {}, {}, "--page"},
        {{"create", "--page", "p.html"}, {}, {}, "--client-user"},
        {{"prices", "show", "--bogus"}, {}, {}, "no option --bogus"},
        {{"account", "show"}, {}, {}, "usage"},
        {{"frobnicate"}, {}, {}, "unknown command"},
        {{"stats"}, {}, noDatabase, "no database given"},
        {{"prices", "set", "publish", "5"}, {}, down, "cannot connect"},
        {{"--database", "no_such_db", "stats"}, {}, {}, "no database no_such_db"},
        {{"--port", "notaport", "stats"}, {}, {}, "port must be a number"},
        {{"--password-file", "/nonexistent/pw", "stats"}, {}, {}, "cannot read the password file"},
    };
    // Taken once before the loop; since no case may change anything, it stays the right value for
    // all of them.
    const QString before = tables();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const Finished r = admin(c.args, c.input, c.env);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(r.err.startsWith("tovalin-admin: ")) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.error))) << r.err.toStdString();
        // One line break means one line: no usage text or stack of messages after the error.
        EXPECT_EQ(r.err.count('\n'), 1) << r.err.toStdString();
        // Compared after each case and not once at the end, so the trace names the command that
        // changed something.
        EXPECT_EQ(tables(), before);
    }
}

TEST_F(AdminTest, FlagsWinOverTheEnvironmentWhichWinsOverTheSettingsFile) {
    // The console looks for tovalin/admin.ini below XDG_CONFIG_HOME, which is pointed at this
    // directory further down.
    QDir(home.path()).mkpath("tovalin");
    const QString ini = home.filePath("tovalin/admin.ini");
    QFile file(ini);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The last three values go in through one arg() call, so a "%5" inside a user name or password
    // is not taken for a placeholder.
    file.write(QStringLiteral("[connection]\nhost = %1\nport = %2\nuser = %3\npassword = %4\n"
                              "database = %5\n")
                   .arg(database->host())
                   .arg(database->port())
                   .arg(database->user(), database->password(), database->name())
                   .toUtf8());
    // Closing writes out the buffered text before the console reads the file.
    file.close();
    // The file holds a password, so the console accepts it only while others cannot read it; the
    // end of this test checks the refusal.
    ASSERT_TRUE(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    // Starts from the system's environment and not the fixture's, then drops the console's
    // variables, so the connection settings can come from nowhere but the file.
    QProcessEnvironment fileOnly = QProcessEnvironment::systemEnvironment();
    fileOnly.insert("XDG_CONFIG_HOME", home.path());
    for (const char* name : {"TOVALIN_ADMIN_HOST", "TOVALIN_ADMIN_PORT", "TOVALIN_ADMIN_USER",
                             "TOVALIN_ADMIN_PASSWORD", "TOVALIN_ADMIN_DATABASE"}) {
        fileOnly.remove(name);
    }
    // The file still has the right password, so a failure with this environment proves that the
    // variable was preferred.
    QProcessEnvironment wrongEnv = fileOnly;
    wrongEnv.insert("TOVALIN_ADMIN_PASSWORD", "wrong");
    const QString right = home.filePath("right-pw");
    QFile pw(right);
    ASSERT_TRUE(pw.open(QIODevice::WriteOnly));
    // The line break after the password must not count as part of it, or the case using this file
    // would fail.
    pw.write(database->password().toUtf8() + "\n");
    pw.close();
    // The first case shows that the file alone is enough. The second fails because the
    // environment's wrong password beats the file's; the third succeeds because the flag's file
    // beats that in turn. In the last, the flag's missing database beats the existing one in the
    // file.
    const struct {
        QStringList args;
        QProcessEnvironment env;
        int exitCode;
    } cases[] = {
        {{"stats"}, fileOnly, 0},
        {{"stats"}, wrongEnv, 1},
        {{"--password-file", right, "stats"}, wrongEnv, 0},
        {{"--database", "no_such_db", "stats"}, fileOnly, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        EXPECT_EQ(admin(c.args, {}, c.env).exitCode, c.exitCode);
    }
    // The contents are the same as in the first case, which succeeded, so only the wider
    // permissions can explain the failure.
    ASSERT_TRUE(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                    QFileDevice::ReadGroup | QFileDevice::ReadOther));
    const Finished open = admin({"stats"}, {}, fileOnly);
    EXPECT_EQ(open.exitCode, 1);
    EXPECT_TRUE(open.err.contains("chmod 600")) << open.err.toStdString();
}

// A board whose count triggers kept (as the schema made them before) loses
// them and is counted afresh once; from then on a publish counts itself once.
TEST_F(AdminTest, UpgradeIsHarmlessToRepeatAndKeepsAccounts) {
    // Puts the database in the older state by hand. The count is also set to a wrong 7, so that an
    // upgrade that merely dropped the triggers and kept the figure would be noticed.
    ASSERT_TRUE(database->run(
        "CREATE TRIGGER fuwu_count_insert AFTER INSERT ON fuwu FOR EACH ROW INSERT INTO "
        "fuwu_count (slot, n) VALUES (CONNECTION_ID() % 32, 1) ON DUPLICATE KEY UPDATE n = n + "
        "1;\n"
        "CREATE TRIGGER fuwu_count_delete AFTER DELETE ON fuwu FOR EACH ROW INSERT INTO "
        "fuwu_count (slot, n, deleted) VALUES (CONNECTION_ID() % 32, -1, 1) ON DUPLICATE KEY "
        "UPDATE n = n - 1, deleted = deleted + 1;\n"
        "UPDATE fuwu_count SET n = 7"));
    // The second round meets a board already upgraded and has to succeed without changing it
    // again.
    for (int i = 0; i < 2; ++i) {
        const Finished r = admin(
            {"upgrade", "--client-user", database->publishedUser(), "--client-host", "127.0.0.1"});
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    }
    // The client options may be left out when upgrading.
    EXPECT_EQ(admin({"upgrade"}).exitCode, 0);
    // A new connection, so that the checks below run with the login's rights as the upgrade left
    // them.
    client = database->connectPublished();
    // The clear-text password seeded before the upgrade still signs in.
    EXPECT_EQ(signIn(client.get(), "alice1", "alicepw").outcome, Outcome::Done);
    EXPECT_EQ(value("SELECT COUNT(*) FROM fuwu"), "2");
    // The upgrade must not widen what the published login can reach.
    EXPECT_FALSE(db::execute(client.get(), QByteArray("SELECT * FROM user")));
    EXPECT_EQ(value("SELECT COUNT(*) FROM information_schema.TRIGGERS WHERE TRIGGER_SCHEMA = "
                    "DATABASE()"),
              "0");
    // The 7 is gone and the two entries are counted. Deletions went from 1 to 2 for the one
    // recount; had each of the three upgrades counted afresh, the figure would be higher.
    EXPECT_EQ(value(kBoardCount), "2 counted, 2 deleted");
    // alice1 already has an entry, so publishing a new one takes a second account. Its 100 coins
    // cover the seeded price of 10.
    ASSERT_TRUE(database->run(
        "INSERT INTO user (User_id, User_password, User_jifen) VALUES ('bobby1', 'pw', '100')"));
    const calls::EntryValues entry{QStringLiteral("祖安"), QStringLiteral("黄金1"),
                                   QStringLiteral("中单"), QStringLiteral("123"),
                                   QStringLiteral("锤石"), QStringLiteral("介绍")};
    EXPECT_EQ(calls::saveEntry(client.get(), database->sessionFor("bobby1"), entry, {}, {}).outcome,
              Outcome::Done);
    // One publish adds one: 2 + 1 = 3. With the insert trigger still in place beside the
    // procedure's own counting, it would have been 4.
    EXPECT_EQ(value(kBoardCount), "3 counted, 2 deleted");
}
