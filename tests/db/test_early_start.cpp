/*
 * Tests that a page fetch and database connection begun ahead of time are used by the sign-in that
 * follows. Each test serves a bootstrap page from a local web server, builds an EarlyStart on its
 * address, then passes it to loadBootstrap and afterwards to openSessionDb, which needs the values
 * the page filled into the session. Open-connection counts and the recorded notices tell a result
 * that was reused from one obtained anew. The page has to be in place before EarlyStart is
 * constructed.
 */
#include "base/gbk.h"
#include "core/bootstrap.h"
#include "core/deployment.h"
#include "core/early_start.h"
#include "core/session.h"
#include "core/speech.h"
#include "store/call.h"
#include "store/db.h"
#include "support/test_db.h"
#include "support/web_server.h"

#include <gtest/gtest.h>

using namespace tovalin;
using tovalin::test::DbTest;
using tovalin::test::WebServer;

namespace {

// Keeps notices in call order as the GBK bytes it receives, so expected text goes through toGbk
// before comparing. The list is never cleared within a test.
struct RecordingSpeaker : NoticeSpeaker {
    QList<QByteArray> spoken;
    void speak(const QByteArray& notice) override { spoken.append(notice); }
};

class EarlyStartTest : public DbTest {
protected:
    void SetUp() override {
        // Must come first: servePage reads the port, account and fingerprint from the database
        // prepared here.
        DbTest::SetUp();
        deployment.bootstrapUrl = web.url(QStringLiteral("/page.html"));
        deployment.httpTimeoutSeconds = 2;
        servePage(database->port(), "早上好");
    }
    // The bootstrap page naming the test database through its published account.
    void servePage(int port, const char* notice) {
        const QString values =
            QStringLiteral("FWQ=\"%1\" SJK=\"%2\" ZHAO=\"%3\" MM=\"%4\" ZS=\"%5\" DK=\"%6\" ")
                .arg(database->host(), database->name(), database->publishedUser(),
                     database->publishedPassword(), database->tlsFingerprint())
                .arg(port);
        // No quote closes the notice: the text runs straight into `1 GB2="1`, and the tests expect
        // it spoken without that 1.
        web.serve(QStringLiteral("/page.html"),
                  (QStringLiteral("<html>") + values +
                   QStringLiteral("BB=\"2\" GW=\"http://127.0.0.1/\" GX1=\"\" GX2=\"\" GB1=\"") +
                   QString::fromUtf8(notice) + QStringLiteral("1 GB2=\"1</html>"))
                      .toUtf8());
    }
    // Asks the server, so the answer is the character set in force on this very connection.
    static QString characterSet(const db::Connection& c) {
        db::execute(c.get(), QByteArray("SELECT @@character_set_client"));
        const db::Records rows = db::storeResult(c.get());
        QString name;
        db::readField(rows.get(), 0, name);
        return name;
    }
    WebServer web;
    DeploymentSettings deployment = DeploymentSettings::defaults();
    Session session;
    RecordingSpeaker speaker;
};

} // namespace

TEST_F(EarlyStartTest, TheWindowTakesThePageAndTheConnectionItNames) {
    // Counted before EarlyStart exists, so its connection is the one extra: from 3 the count must
    // reach 4, and 5 would mean another was opened beside it.
    const int before = db::openConnectionCount();
    EarlyStart early(deployment.bootstrapUrl, deployment.httpTimeoutSeconds);
    loadBootstrap(session, deployment, speaker, &early);
    EXPECT_EQ(session.bootstrap.dbName, database->name());
    EXPECT_EQ(speaker.spoken, QList<QByteArray>({toGbk(QStringLiteral("早上好"))}));
    const db::Connection c = session.openSessionDb(&early);
    ASSERT_TRUE(c);
    EXPECT_EQ(db::openConnectionCount(), before + 1); // no second connection was opened
    EXPECT_EQ(characterSet(c), QStringLiteral("gbk"));
    EXPECT_NE(db::callProcedure(c.get(), "tv_texts", {}), nullptr);
}

TEST_F(EarlyStartTest, EachResultIsHandedOutOnce) {
    EarlyStart early(deployment.bootstrapUrl, deployment.httpTimeoutSeconds);
    loadBootstrap(session, deployment, speaker, &early);
    const db::Connection first = session.openSessionDb(&early);
    ASSERT_TRUE(first);
    // A second sign-in window fetches and connects anew.
    servePage(database->port(), "晚上好");
    // Counted while the first connection is still held, so the increase can only come from the
    // second. Holding the first also keeps its pointer from being reused, which the last check
    // relies on.
    const int before = db::openConnectionCount();
    loadBootstrap(session, deployment, speaker, &early);
    EXPECT_EQ(speaker.spoken.last(), toGbk(QStringLiteral("晚上好")));
    const db::Connection second = session.openSessionDb(&early);
    ASSERT_TRUE(second);
    EXPECT_EQ(db::openConnectionCount(), before + 1);
    EXPECT_NE(first.get(), second.get());
}

TEST_F(EarlyStartTest, OtherAddressesAndValuesAreNotServedFromIt) {
    {
        SCOPED_TRACE("another address: the page is fetched anew");
        EarlyStart early(web.url(QStringLiteral("/elsewhere.html")), 2);
        loadBootstrap(session, deployment, speaker, &early);
        EXPECT_EQ(session.bootstrap.dbName, database->name());
        EXPECT_TRUE(session.openSessionDb(&early));
    }
    // Other values than the page named get a connection of their own, which
    // these fail to open; the early one stays for the values it was opened with.
    const struct {
        const char* what;
        void (*change)(BootstrapConfig&);
    } others[] = {
        {"another account", [](BootstrapConfig& c) { c.dbUser = QStringLiteral("nobody"); }},
        {"another certificate",
         [](BootstrapConfig& c) { c.dbTlsFingerprint = QString(40, QLatin1Char('0')); }},
    };
    for (const auto& other : others) {
        SCOPED_TRACE(other.what);
        EarlyStart early(deployment.bootstrapUrl, 2);
        // A fresh session for each case, so one altered value does not carry over into the next.
        Session changed;
        loadBootstrap(changed, deployment, speaker, &early);
        // Copied before the change, because the early connection is asked for below by the values
        // it was opened with.
        const BootstrapConfig named = changed.bootstrap;
        other.change(changed.bootstrap);
        EXPECT_FALSE(changed.openSessionDb(&early));
        const std::optional<db::Connection> kept = early.takeConnection(named);
        // The optional must hold something before it is dereferenced; the pointer inside is then
        // checked separately for an open connection.
        ASSERT_TRUE(kept);
        EXPECT_TRUE(*kept);
    }
}

TEST_F(EarlyStartTest, AFailedEarlyConnectionIsTheAnswer) {
    servePage(1, "早上好"); // nothing listens on port 1
    EarlyStart early(deployment.bootstrapUrl, deployment.httpTimeoutSeconds);
    loadBootstrap(session, deployment, speaker, &early);
    // Shows the page itself was read, so the null connection below comes from connecting and not
    // from missing values.
    EXPECT_EQ(session.bootstrap.dbPort, 1);
    EXPECT_FALSE(session.openSessionDb(&early));
}

TEST_F(EarlyStartTest, AnUnansweredPageGivesEmptyValues) {
    // The page must stay unanswered for longer than the one second allowed below, or its values
    // would arrive after all.
    web.hang(QStringLiteral("/page.html"), 1500);
    deployment.httpTimeoutSeconds = 1;
    EarlyStart early(deployment.bootstrapUrl, deployment.httpTimeoutSeconds);
    loadBootstrap(session, deployment, speaker, &early);
    EXPECT_TRUE(session.bootstrap.dbHost.isEmpty());
    EXPECT_EQ(session.bootstrap.dbPort, 0);
    EXPECT_FALSE(session.openSessionDb(&early));
}
