/*
 * Starts the demo's lookup site as a child process, opens lookup addresses in the client's own
 * browser view and checks both where they land and what the page says. The site object learns its
 * port from what the script prints first, so a test has to check that it started before building
 * an address on it; the fixture does this before each test body. The browser helper turns the
 * view's callbacks into one blocking call that returns a plain record. A second script supplies
 * the demo's server and role pairs, which are checked over plain HTTP instead of in a browser.
 */
#include "accounts/model/account_rules.h"
#include "board/model/player_lookup.h"
#include "core/http.h"
#include "shell/web_views.h"
#include "support/test_db.h"

#include <QProcess>
#include <QSet>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

using namespace tovalin;
using namespace tovalin::test;

namespace {

// The error page holds nothing but this text: a missing role must show exactly it, and a record
// page must not contain it.
const QString kNoData = QStringLiteral("暂无数据！");

QString python() {
    return QStringLiteral("python3");
}

// The demo's lookup site (scripts/lib/lookup_site.py) on a free loopback port.
class LookupSite {
public:
    // Blocks until the script has started and printed something, for at most 10 and then 20
    // seconds. A failure only leaves the port at 0, which ok() reports.
    explicit LookupSite(QStringList arguments = {}) {
        // Errors of the script go to the test's own error output, while its standard output stays
        // readable here for the port line.
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(python(), QStringList{sourcePath("scripts/lib/lookup_site.py")} + arguments);
        if (process_.waitForStarted(10000) && process_.waitForReadyRead(20000)) {
            // A line that is not a number converts to 0, so it counts as a failed start as well.
            port_ = process_.readLine().trimmed().toInt();
        }
    }
    ~LookupSite() {
        // Asks first and kills after five seconds. If the process has already ended, the waits
        // return at once and the signals do nothing.
        process_.terminate();
        if (!process_.waitForFinished(5000)) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }
    bool ok() const { return port_ > 0; }
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(port_); }
    QProcess& process() { return process_; }

private:
    QProcess process_;
    int port_ = 0;
};

// "server<TAB>role" lines the demo data script prints.
QList<QPair<QString, QString>> demoRoles(const char* which) {
    // A script that does not start or prints nothing gives an empty list, so the tests check the
    // size before they loop over it.
    QProcess p;
    p.start(python(), {sourcePath("scripts/lib/demo_board.py"), QString::fromLatin1(which)});
    p.waitForFinished(20000);
    QList<QPair<QString, QString>> roles;
    for (const QString& line : QString::fromUtf8(p.readAllStandardOutput()).split('\n')) {
        const QStringList parts = line.split('\t');
        // The empty piece after the last newline splits into one part, not two, and is skipped
        // here.
        if (parts.size() == 2) {
            roles.append({parts[0], parts[1]});
        }
    }
    return roles;
}

// What the client's own browser view lands on for a lookup, and the page text.
struct Landing {
    bool reachedServer = false;
    QString address;
    QString text;
};

// Runs the event loop while it waits, because the view loads and calls back through it. If the
// probe does not report within 30 seconds, the landing comes back with reachedServer false and no
// address or text.
Landing browse(const QString& url) {
    bool done = false;
    Landing landing;
    // The probe is declared after done and landing, so it is destroyed before the variables its
    // callback writes to.
    std::unique_ptr<QWidget> probe(webViews().createProbe(nullptr, [&](bool reached) {
        landing.reachedServer = reached;
        done = true;
    }));
    webViews().setAddress(probe.get(), QUrl(url));
    if (!QTest::qWaitFor([&] { return done; }, 30000)) {
        return landing;
    }
    // As the publish window reads it: the fragment is no part of the landing.
    landing.address =
        webViews().address(probe.get()).adjusted(QUrl::RemoveFragment).toString(QUrl::FullyEncoded);
    auto* view = qobject_cast<QWebEngineView*>(probe.get());
    if (view) {
        bool read = false;
        // The page hands out its text asynchronously, so this needs a wait of its own after the
        // load has been reported.
        view->page()->toPlainText([&](const QString& text) {
            landing.text = text;
            read = true;
        });
        if (!QTest::qWaitFor([&] { return read; }, 10000)) {
            landing.text = QStringLiteral("(page text not read)");
        }
    }
    return landing;
}

class LookupSiteTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so no test builds an address with
    // port 0.
    void SetUp() override { ASSERT_TRUE(site.ok()) << "the lookup site did not start"; }
    LookupSite site;
};

// Takes each pair the whole way: build the address, browse to it, classify the landing, read the
// page. 腕豪 is found on 班德尔城 but not on 祖安, so the site has to match the pair and not the name
// alone.
TEST_F(LookupSiteTest, KnownRolesShowARecordAndOthersLandOnTheErrorPage) {
    const struct {
        const char* server;
        const char* role;
        LookupLanding expected;
    } cases[] = {
        {"班德尔城", "腕豪", LookupLanding::onSite},        // player2's entry
        {"艾欧尼亚", "星河漫游者", LookupLanding::onSite},  // free to publish
        {"黑色玫瑰", "Moon Fox", LookupLanding::onSite},    // a space, left unescaped
        {"德玛西亚", "北境·守望", LookupLanding::onSite},   // netcom, a middle dot
        {"教育专区", "Tovalin新人", LookupLanding::onSite}, // education network
        {"祖安", "腕豪", LookupLanding::roleNotFound},      // known, other server
        {"艾欧尼亚", "没有这个人", LookupLanding::roleNotFound},
        {"艾欧尼亚", "星河漫游者 ", LookupLanding::roleNotFound}, // the name is not trimmed
        {"巨龙之巢", "", LookupLanding::roleNotFound},
    };
    for (const auto& c : cases) {
        const QString server = QString::fromUtf8(c.server);
        const QString role = QString::fromUtf8(c.role);
        const std::optional<QString> url = buildPlayerLookupUrl(site.base(), server, role);
        // Fatal because the next line dereferences the address. Even the empty role must yield
        // one; it is the site that turns it away.
        ASSERT_TRUE(url.has_value()) << c.server;
        const Landing landing = browse(*url);
        EXPECT_TRUE(landing.reachedServer) << c.server << " " << c.role;
        EXPECT_EQ(classifyLookupLanding(site.base(), landing.address), c.expected)
            << c.server << " " << c.role << " landed on " << landing.address.toStdString();
        if (c.expected == LookupLanding::onSite) {
            EXPECT_TRUE(landing.text.contains(role)) << c.role;
            EXPECT_TRUE(landing.text.contains(server)) << c.role;
            EXPECT_FALSE(landing.text.contains(kNoData)) << c.role;
        } else {
            EXPECT_EQ(landing.text.trimmed(), kNoData) << c.server << " " << c.role;
        }
    }
}

TEST_F(LookupSiteTest, EveryDemoRoleHasARecordPage) {
    const QList<QPair<QString, QString>> roles = demoRoles("roles");
    ASSERT_GE(roles.size(), 300);
    QSet<QString> servers;
    for (const auto& [server, role] : roles) {
        servers.insert(server);
        const std::optional<QString> url = buildPlayerLookupUrl(site.base(), server, role);
        ASSERT_TRUE(url.has_value()) << server.toStdString() << " is not a game server";
        // Full encoding turns spaces and Chinese characters into percent escapes, so a role such
        // as Moon Fox is sent with %20.
        const QString page =
            QString::fromUtf8(httpGet(QUrl(*url).toString(QUrl::FullyEncoded), 10));
        // This is raw HTML, not the text a browser shows, so the role is looked for in its escaped
        // form: a&b would appear as a&amp;b.
        EXPECT_TRUE(page.contains(QStringLiteral("<h1>%1</h1>").arg(role.toHtmlEscaped())))
            << server.toStdString() << " " << role.toStdString();
    }
    // The set counts a server once however many roles it has, so this fails when the demo covers
    // fewer servers than the table lists.
    EXPECT_EQ(servers.size(), serverCodeTable().size());
}

TEST_F(LookupSiteTest, FreeRolesAreNotOnTheBoard) {
    const QList<QPair<QString, QString>> free = demoRoles("free");
    ASSERT_FALSE(free.isEmpty());
    const QList<QPair<QString, QString>> all = demoRoles("roles");
    for (const auto& pair : free) {
        // Server and role are compared together, so the same name on another server does not
        // count. A pair missing from the full list gives 0 and one listed twice gives 2; both
        // fail.
        EXPECT_EQ(all.count(pair), 1) << pair.second.toStdString();
        EXPECT_TRUE(buildPlayerLookupUrl(site.base(), pair.first, pair.second).has_value());
    }
}

TEST_F(LookupSiteTest, AnswersTheIpEchoPageForRegistration) {
    // The request travels over loopback, so the address the site sees and echoes is 127.0.0.1.
    EXPECT_EQ(publicAddressFromPage(httpGet(site.base() + "/templates/ipv6man/", 10)),
              QStringLiteral("127.0.0.1"));
}

// The sleep process plays the parent. Nothing asks the site to stop after the kill, so its end
// within ten seconds is its own doing.
TEST(LookupSiteLife, EndsWithTheProcessThatStartedIt) {
    QProcess parent;
    parent.start(QStringLiteral("sleep"), {QStringLiteral("60")});
    ASSERT_TRUE(parent.waitForStarted(5000));
    LookupSite site({QStringLiteral("--parent"), QString::number(parent.processId())});
    ASSERT_TRUE(site.ok());
    EXPECT_EQ(site.process().state(), QProcess::Running);
    parent.kill();
    // Waits for the killed process to be reaped; on Unix its process ID still exists until then.
    parent.waitForFinished(5000);
    EXPECT_TRUE(site.process().waitForFinished(10000));
}

} // namespace
