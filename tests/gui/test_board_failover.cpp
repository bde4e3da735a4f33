// A signed-in board on a cluster whose node dies goes on on the next node:
// paging, refreshing and buying a place work, and the player is never sent
// back to sign in.
#include "board/main_window.h"
#include "shell/skin/picture_button.h"
#include "shell/skin/report_list.h"
#include "store/nodes.h"
#include "support/cluster_db.h"
#include "support/test_context.h"

#include <QLabel>
#include <gtest/gtest.h>

using namespace tovalin;
using namespace tovalin::test;

namespace {

// Opens the board without a sign-in window: the session gets the cluster's address, login and an
// account token by hand. It starts on node 2, the node that the test kills.
class BoardFailoverTest : public ClusterTest {
protected:
    void SetUp() override {
        ClusterTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        QString entries = "INSERT INTO fuwu (fuwuqi, fenduan, weizhi, qq, weixin, geyan) VALUES ";
        // Makes 25 places, 角色0 to 角色24. For i = 3 the appended text is
        // ,('祖安','黄金1','中单','3','角色3','介绍'); the first one goes without the comma.
        for (int i = 0; i < 25; ++i) {
            entries += QStringLiteral("%1('祖安','黄金1','中单','%2','角色%2','介绍')")
                           .arg(i == 0 ? "" : ",")
                           .arg(i);
        }
        // Adds alice's own place last, which makes 26 in all. Its name and server match those in
        // her user row, and her 120 coins cover the price of 30 for a recommended place.
        ASSERT_TRUE(cluster->run(
            1, entries + ";\n"
                         "INSERT INTO fuwu (fuwuqi, fenduan, weizhi, qq, weixin, geyan) VALUES "
                         "('艾欧尼亚','钻石2','打野','123456','我的角色','介绍');\n"
                         "INSERT INTO zdy (zdy_fuwuqi, ts_1) VALUES ('艾欧尼亚,祖安', '提示一');\n"
                         "INSERT INTO Jifen (fabu, xiugai, zhituijian) VALUES ('10', '5', '30');\n"
                         "INSERT INTO user (User_id, User_password, User_jifen, User_name, "
                         "User_fuwuqi) VALUES ('alice', 'x', '120', '我的角色', '艾欧尼亚')"));
        ASSERT_TRUE(cluster->recountBoard());
        ctx = std::make_unique<TestContext>();
        Session& s = ctx->context.session;
        // The page lists every node; this player's process starts on node 2.
        const QString hosts = QStringLiteral("%1,%2,%3").arg(hostOf(2), hostOf(3), hostOf(1));
        s.bootstrap.dbHost = hosts;
        s.bootstrap.dbName = cluster->name();
        s.bootstrap.dbUser = cluster->publishedUser();
        s.bootstrap.dbPassword = cluster->publishedPassword();
        s.bootstrap.dbTlsFingerprint = cluster->tlsFingerprint();
        s.bootstrap.clientVersionCheck = kClientVersion;
        // Nodes are counted by their position in this list, not by cluster number: 0 is node 2, 1
        // is node 3 and 2 is node 1.
        s.nodes = std::make_shared<db::NodeList>(hosts, 0, 0);
        s.accountToken = cluster->sessionFor(QStringLiteral("alice"));
        // With wsrep_sync_wait=1 the node first catches up with the cluster's writes and then
        // reads. This makes sure that node 2 knows alice's session before the board uses it there.
        ASSERT_EQ(cluster->value(2, QStringLiteral("SET STATEMENT wsrep_sync_wait=1 FOR SELECT "
                                                   "COUNT(*) FROM tv_session")),
                  "1");
    }
    void TearDown() override {
        // Drops the context before the node is started again, so its connections do not outlive
        // the test.
        ctx.reset();
        if (killed) {
            startNode(2);
        }
    }
    QString hostOf(int node) const {
        return QStringLiteral("%1:%2").arg(cluster->host(node)).arg(cluster->port(node));
    }
    MainWindow* openBoard() {
        auto* w = qobject_cast<MainWindow*>(ctx->context.registry.open(WindowKind::Main));
        // Fills in the account that a sign-in would have put there.
        w->findChild<QLabel*>(QStringLiteral("accountLabel"))->setText(QStringLiteral("alice"));
        settle();
        return w;
    }
    template <typename T> T* child(const char* name) {
        QWidget* board = ctx->context.registry.find(WindowKind::Main);
        return board ? board->findChild<T*>(QString::fromLatin1(name)) : nullptr;
    }
    QString text(const char* label) { return child<QLabel>(label)->text(); }
    void click(const char* button) { child<PictureButton>(button)->click(); }
    // Column 5 holds the role name. The result follows the order on screen, so comparing it also
    // checks the sorting.
    QStringList boardNames() {
        QStringList names;
        auto* list = child<ReportList>("boardList");
        for (int r = 0; r < list->rowCount(); ++r) {
            names << list->cellText(r, 5);
        }
        return names;
    }
    // The board still up, nothing said, and no sign-in window.
    void expectBoardGoesOn(const char* step) {
        SCOPED_TRACE(step);
        EXPECT_TRUE(ctx->context.registry.exists(WindowKind::Main));
        EXPECT_FALSE(ctx->context.registry.exists(WindowKind::Login));
        EXPECT_TRUE(ctx->messages.texts().isEmpty())
            << ctx->messages.texts().join(' ').toStdString();
    }

    std::unique_ptr<TestContext> ctx;
    bool killed = false;
};

// Counts down with both ends included: names(16, 8) gives nine names, 角色16 first and 角色8 last.
QStringList names(int high, int low) {
    QStringList out;
    for (int i = high; i >= low; --i) {
        out << QStringLiteral("角色%1").arg(i);
    }
    return out;
}

} // namespace

TEST_F(BoardFailoverTest, TheBoardGoesOnOnTheNextNode) {
    openBoard();
    Session& s = ctx->context.session;
    ASSERT_TRUE(s.mainDb);
    // Position 0 in the host list is node 2, so the kill below hits the node in use.
    ASSERT_EQ(s.mainDb->node(), 0);
    // 26 places at nine to a page give two full pages and one of eight.
    ASSERT_EQ(text("pageLabel"), "1/3");
    expectBoardGoesOn("opened");

    // Set before the kill, so that TearDown starts the node again even if the assertion on the
    // next line ends the test.
    killed = true;
    ASSERT_TRUE(killNode(2));
    click("nextPageButton");
    expectBoardGoesOn("paging");
    EXPECT_EQ(text("pageLabel"), "2/3");
    // Page one holds alice's place and 24 to 17, so page two must go on at 16. A repeated or
    // skipped row after the change of node would show here.
    EXPECT_EQ(boardNames(), names(16, 8));
    // Position 1 is node 3, the next in the list after the dead one.
    EXPECT_EQ(s.mainDb->node(), 1);

    click("refreshButton");
    settle();
    expectBoardGoesOn("refresh");
    EXPECT_EQ(text("pageLabel"), "1/3");
    // Skips the first row, alice's own place, which was stored last and so leads the list.
    EXPECT_EQ(boardNames().mid(1), names(24, 17));

    click("recommendButton");
    EXPECT_EQ(ctx->messages.texts(),
              QStringList{QStringLiteral("置推荐栏成功！您已消费30排位币！")});
    // Counts the purchase on node 3 after it has caught up. Exactly one ledger entry means that
    // the change of node neither lost the purchase nor made it twice.
    EXPECT_EQ(cluster->value(3, "SET STATEMENT wsrep_sync_wait=1 FOR SELECT COUNT(*) FROM "
                                "tv_ledger WHERE reason = 'place'"),
              "1");
    // The shared node list agrees with the connection, so later connections start from the working
    // node as well.
    EXPECT_EQ(s.nodes->current(), 1);
}
