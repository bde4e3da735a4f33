/*
 * Starts the sign-in window against one database with three versions of the same bootstrap page
 * that differ only in the ZS fingerprint. A matching or absent fingerprint leaves the window open
 * with a database connection; a different one gives one message, no window and no connection.
 */
#include "accounts/login_window.h"
#include "support/test_context.h"
#include "support/web_server.h"

#include <gtest/gtest.h>

using namespace tovalin;
using namespace tovalin::test;

// The sign-in window connects only to the server whose certificate the page
// pins; a page that pins none still gets in.
TEST(LoginTls, TheSignInWindowConnectsOnlyToThePinnedServer) {
    TestDatabase database;
    ASSERT_TRUE(database.ok()) << "no test database: run through scripts/test";
    const QByteArray fingerprint = database.tlsFingerprint().toLatin1();
    ASSERT_FALSE(fingerprint.isEmpty()) << "TOVALIN_TEST_DB_TLS_FINGERPRINT is not set";
    ASSERT_TRUE(database.run("INSERT INTO zdy (zdy_fuwuqi, zdy_gonggao) VALUES ('祖安', '公告')"));
    const QByteArray page = bootstrapPageFor(database);
    // If the page did not hold exactly this text, the replace() that drops the fingerprint would
    // change nothing and its case would repeat the first.
    ASSERT_TRUE(page.contains("ZS=\"" + fingerprint + "\""));
    const struct {
        const char* what;
        QByteArray page;
        bool opens;
    } cases[] = {
        {"the server's fingerprint", page, true},
        {"no fingerprint", QByteArray(page).replace("ZS=\"" + fingerprint + "\"", ""), true},
        {"another certificate's fingerprint",
         QByteArray(page).replace(fingerprint, QByteArray(fingerprint.size(), '0')), false},
    };
    WebServer web;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        web.serve(QStringLiteral("/page.html"), c.page);
        // A new context for each case, so no message or connection carries over from the one
        // before.
        TestContext ctx(&database);
        ctx.context.deployment.bootstrapUrl = web.url(QStringLiteral("/page.html"));
        ctx.context.registry.open(WindowKind::Login);
        settle();
        EXPECT_EQ(ctx.messages.texts(),
                  c.opens ? QStringList() : QStringList{QStringLiteral("连接服务器失败！")});
        EXPECT_EQ(ctx.context.registry.exists(WindowKind::Login), c.opens);
        EXPECT_EQ(ctx.context.session.loginDb != nullptr, c.opens);
        ctx.closeAllWindows();
    }
}
