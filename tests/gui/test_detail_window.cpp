/*
 * Opens the detail window over a seeded board and checks what it shows and what its buttons do.
 * The fixture opens the main window and gives the session a token directly, so no sign-in runs.
 * Tests pick an entry through the main window's source label and list selection, open the details
 * through the window registry, then read widgets by object name and the messages and addresses
 * that TestContext records.
 */
#include "board/detail_window.h"
#include "board/main_window.h"
#include "board/model/player_lookup.h"
#include "shell/skin/picture_button.h"
#include "shell/skin/report_list.h"
#include "shell/web_view_window.h"
#include "support/test_context.h"
#include "support/web_server.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <gtest/gtest.h>

using namespace tovalin;
using namespace tovalin::test;

namespace {

// The order matters: values() returns these five texts at indexes 0 to 4 and adds the introduction
// at 5, so the role name is index 4.
const char* const kFields[] = {"detailServerEdit", "detailTierEdit", "detailPositionEdit",
                               "detailQqEdit", "detailRoleNameEdit"};

class DetailWindowTest : public DbTest {
protected:
    // A fatal assertion in the base SetUp() only returns from that function, so the failure is
    // checked for here before the database is used.
    void SetUp() override {
        DbTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        // The second entry becomes board row 0 and the first, 甲, row 1. Only the second has
        // today's date in tuijian, so it is also row 0 of the recommended list. Its server ends in
        // a space and its QQ number has one inside, which the button tests expect to be stripped.
        ASSERT_TRUE(database->run(
            "INSERT INTO user (User_id, User_jifen) VALUES ('alice', '10');\n"
            "INSERT INTO fuwu (fuwuqi, fenduan, weizhi, qq, weixin, geyan, tuijian) VALUES "
            "('祖安','黄金1','中单','1111','甲','介绍甲',''),"
            "('艾欧尼亚 ','钻石2','打野','22 33','乙','介绍乙\n第二行','" +
            dayText(QDate::currentDate()) + "')"));
        ASSERT_TRUE(database->recountBoard());
        ctx = std::make_unique<TestContext>(database.get());
        ctx->context.deployment.lookupSiteBase = web.base();
        ctx->context.deployment.qqChatBase = QStringLiteral("http://chat.example");
        QWidget* main = ctx->context.registry.open(WindowKind::Main);
        ctx->context.session.accountToken = database->sessionFor(QStringLiteral("alice"));
        main->findChild<QLabel*>("accountLabel")->setText("alice");
        settle();
    }
    void TearDown() override { ctx.reset(); }

    template <typename T> T* mainChild(const char* name) {
        return ctx->context.registry.find(WindowKind::Main)->findChild<T*>(name);
    }
    // Opens the details the way the board does, for a row of one of its lists.
    QWidget* openFor(const char* source, const char* list, int row) {
        // The label and the selection must be set before the open, because the details take their
        // entry from them: "1" goes with boardList and "2" with recommendList.
        mainChild<QLabel>("detailSourceLabel")->setText(source);
        mainChild<ReportList>(list)->setSelectedIndex(row);
        return ctx->context.registry.open(WindowKind::Detail);
    }
    QStringList values(QWidget* detail) {
        QStringList out;
        for (const char* name : kFields) {
            out << detail->findChild<QLineEdit*>(name)->text();
        }
        out << detail->findChild<QTextEdit*>("detailIntroEdit")->toPlainText();
        return out;
    }

    WebServer web;
    std::unique_ptr<TestContext> ctx;
};

} // namespace

TEST_F(DetailWindowTest, BothListsShowTheSameEntry) {
    // The newest entry leads the board; it is also today's only recommended one.
    QWidget* detail = openFor("1", "boardList", 0);
    // These are copied strings, so they can still be compared after the window they came from is
    // destroyed. Opening strips nothing: both spaces are still there.
    const QStringList fromBoard = values(detail);
    EXPECT_EQ(fromBoard,
              (QStringList{"艾欧尼亚 ", "钻石2", "打野", "22 33", "乙", "介绍乙\n第二行"}));
    ctx->context.registry.destroy(WindowKind::Detail);
    settle();
    detail = openFor("2", "recommendList", 0);
    EXPECT_EQ(values(detail), fromBoard);
    ctx->context.registry.destroy(WindowKind::Detail);
    settle();
    detail = openFor("1", "boardList", 1);
    EXPECT_EQ(values(detail)[4], QStringLiteral("甲"));
}

TEST_F(DetailWindowTest, FieldsCannotBeChanged) {
    QWidget* detail = openFor("1", "boardList", 1);
    // With an empty clipboard Ctrl+V would change nothing even in an editable field, and the paste
    // step below would prove nothing.
    QGuiApplication::clipboard()->setText(QStringLiteral("pasted"));
    for (const char* name : kFields) {
        auto* edit = detail->findChild<QLineEdit*>(name);
        const QString before = edit->text();
        QTest::keyClicks(edit, "xyz");
        QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
        QTest::keyClick(edit, Qt::Key_Backspace);
        EXPECT_EQ(edit->text(), before) << name;
    }
    auto* intro = detail->findChild<QTextEdit*>("detailIntroEdit");
    QTest::keyClicks(intro->viewport(), "xyz");
    EXPECT_EQ(intro->toPlainText(), QStringLiteral("介绍甲"));
}

TEST_F(DetailWindowTest, ViewRecordStripsTheServerAndShowsTheLookupPage) {
    web.serve("/playerDetail.php", "<html><body>record</body></html>");
    QWidget* detail = openFor("1", "boardList", 0);
    // The click trims the server in the field itself, from "艾欧尼亚 " to "艾欧尼亚", and the address is
    // built from that name and the role name.
    detail->findChild<PictureButton*>("viewRecordButton")->click();
    auto* webView = qobject_cast<WebViewWindow*>(ctx->context.registry.find(WindowKind::WebView));
    ASSERT_NE(webView, nullptr);
    EXPECT_EQ(detail->findChild<QLineEdit*>("detailServerEdit")->text(),
              QStringLiteral("艾欧尼亚"));
    // The dereference needs a server that the lookup knows. Comparing as QUrl sets parsed
    // addresses side by side instead of raw text.
    const QString expected =
        *buildPlayerLookupUrl(web.base(), QStringLiteral("艾欧尼亚"), QStringLiteral("乙"));
    EXPECT_EQ(QUrl(webView->address()), QUrl(expected));
    // The web view outlives the details.
    ctx->context.registry.destroy(WindowKind::Detail);
    settle();
    EXPECT_TRUE(ctx->context.registry.exists(WindowKind::WebView));
}

TEST_F(DetailWindowTest, UnknownServerOpensAnEmptyWebView) {
    ASSERT_TRUE(database->run("UPDATE fuwu SET fuwuqi='未知服' WHERE weixin='甲'"));
    // The update went straight to the database after the board was loaded, so the list has to be
    // refreshed before row 1 carries the unknown server.
    mainChild<PictureButton>("refreshButton")->click();
    settle();
    QWidget* detail = openFor("1", "boardList", 1);
    detail->findChild<PictureButton*>("viewRecordButton")->click();
    auto* webView = qobject_cast<WebViewWindow*>(ctx->context.registry.find(WindowKind::WebView));
    ASSERT_NE(webView, nullptr);
    EXPECT_TRUE(webView->address().isEmpty()) << webView->address().toStdString();
    EXPECT_TRUE(ctx->messages.shown.isEmpty());
}

TEST_F(DetailWindowTest, ContactQqStripsSpacesAndOpensTheChat) {
    QWidget* detail = openFor("2", "recommendList", 0);
    detail->findChild<PictureButton*>("contactQqButton")->click();
    // "22 33" becomes "2233" both in the field and in the uin parameter.
    EXPECT_EQ(detail->findChild<QLineEdit*>("detailQqEdit")->text(), "2233");
    EXPECT_EQ(ctx->urls.opened,
              QStringList{"http://chat.example/msgrd?v=3&uin=2233&site=qq&menu=yes"});
    EXPECT_TRUE(ctx->messages.shown.isEmpty());
    ctx->urls.browserStarts = false;
    detail->findChild<PictureButton*>("contactQqButton")->click();
    EXPECT_EQ(ctx->messages.texts(), QStringList{QStringLiteral("无法打开浏览器！")});
    detail->findChild<PictureButton*>("detailCloseButton")->click();
    settle();
    EXPECT_FALSE(ctx->context.registry.exists(WindowKind::Detail));
}

TEST_F(DetailWindowTest, OpenedFromTheBoardItBlocksOnlyTheBoard) {
    QWidget* main = ctx->context.registry.find(WindowKind::Main);
    auto* board = mainChild<ReportList>("boardList");
    board->setSelectedIndex(0);
    bool checked = false;
    // The emit below does not return until the details are gone, so the checks are queued first
    // and run from the event loop inside it.
    QTimer::singleShot(0, [&] {
        QWidget* detail = ctx->context.registry.find(WindowKind::Detail);
        ASSERT_NE(detail, nullptr);
        // Window modality blocks the parent window and its ancestors, not every window of the
        // program, so the parent checked next decides what is blocked.
        EXPECT_EQ(detail->windowModality(), Qt::WindowModal);
        EXPECT_EQ(detail->parentWidget(), main);
        EXPECT_TRUE(detail->isWindow());
        EXPECT_EQ(detail->findChild<QLineEdit*>("detailRoleNameEdit")->text(),
                  QStringLiteral("乙"));
        checked = true;
        ctx->context.registry.destroy(WindowKind::Detail);
    });
    emit board->clicked();
    EXPECT_TRUE(checked);
    EXPECT_FALSE(ctx->context.registry.exists(WindowKind::Detail));
}
