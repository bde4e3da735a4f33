// Whoever holds the published account can fill the server's prepared
// statement ceiling (max_prepared_stmt_count is server-wide). The operator's
// tool sends its statements as text, so it keeps working meanwhile.
#include "store/db.h"
#include "support/admin_process.h"
#include "support/test_db.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace tovalin;
using tovalin::test::DbTest;

namespace {

// The outsider session owns the prepared statements, and a server frees those when their session
// ends. The connection is therefore a member: it has to live through the whole test body for the
// ceiling to stay full while the tool runs.
class AdminCeilingTest : public DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        // A fatal failure in the base SetUp returns only from that function, so it has to be
        // checked here before the database is used.
        if (HasFatalFailure()) {
            return;
        }
        // The limit equals the number of PREPAREs in the loop below: s0 to s3 use it up, so s9
        // would be the fifth.
        ASSERT_TRUE(database->run("SET GLOBAL max_prepared_stmt_count = 4"));
        outsider = database->connectPublished();
        ASSERT_NE(outsider, nullptr);
        for (int i = 0; i < 4; ++i) {
            ASSERT_TRUE(
                db::execute(outsider.get(), QStringLiteral("PREPARE s%1 FROM 'SELECT 1'").arg(i)))
                << db::lastError(outsider.get()).toStdString();
        }
        // This proves the precondition. With room left for one more statement, the test could pass
        // without showing anything about a full ceiling.
        ASSERT_FALSE(db::execute(outsider.get(), QByteArray("PREPARE s9 FROM 'SELECT 1'")))
            << "the ceiling is not full";
    }
    void TearDown() override {
        // Ending the session gives its statements back. The limit is a global setting that
        // outlives this test, so it has to be restored for whatever uses the server next.
        outsider.reset();
        database->run("SET GLOBAL max_prepared_stmt_count = DEFAULT");
    }
    test::AdminRun admin(const QStringList& args) {
        const QProcessEnvironment env = test::adminEnvironment(*database, home.path());
        return test::runAdmin(QStringLiteral(TOVALIN_ADMIN_EXE), args, env);
    }
    db::Connection outsider;
    QTemporaryDir home;
};

} // namespace

TEST_F(AdminCeilingTest, TheOperatorsToolWorksWithTheCeilingFull) {
    ASSERT_TRUE(database->run("INSERT INTO user (User_id, User_jifen) VALUES ('alice', '10')"));
    // The ledger line of 10 matches the balance of '10' inserted above, so that check finds the
    // two in agreement and can exit 0.
    ASSERT_TRUE(database->run("INSERT INTO tv_ledger (account, amount, reason, request, note, at, "
                              "day) VALUES ('alice', 10, 'opening', NULL, '', UTC_TIMESTAMP(), "
                              "tv_today())"));
    // The quote in "it's" matters because the tool sends its statements as text: left unescaped,
    // it would end the string literal early and the command would fail.
    for (const QStringList& args :
         {QStringList{"check"}, QStringList{"account", "show", "alice"},
          QStringList{"ledger", "alice"}, QStringList{"entries", "find", "it's"},
          QStringList{"stats"}, QStringList{"upgrade"}}) {
        const test::AdminRun run = admin(args);
        EXPECT_EQ(run.exitCode, 0) << args.join(' ').toStdString() << ": " << run.out.toStdString()
                                   << run.err.toStdString();
    }
}
