#include "accounts/login_window.h"
#include "shell/skin/picture_button.h"
#include "shell/spoken_notice_window.h"
#include "shell/update_window.h"
#include "shell/web_view_window.h"
#include "shell/window_registry.h"
#include "support/test_context.h"
#include "support/web_server.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>
#include <gtest/gtest.h>
#include <optional>

using namespace tovalin;
using namespace tovalin::test;

namespace {

// A loopback port nothing listens on any more.
int closedPort() {
    // The port number is read before the server is destroyed at the return, which frees the port,
    // so a later connection there is refused.
    WebServer closed;
    return closed.port();
}

} // namespace

// The link's blank target makes the page ask for a new window. The request has to end as a
// navigation of the existing view, with no second view created.
TEST(WebViewWindow, NewWindowRequestsOpenInTheSameView) {
    WebServer web;
    web.serve("/start.html",
              "<html><body><a id='l' href='/target.html' target='_blank'>record</a></body></html>");
    web.serve("/target.html", "<html><body>target</body></html>");
    TestContext ctx;
    auto* window = qobject_cast<WebViewWindow*>(ctx.context.registry.open(WindowKind::WebView));
    ASSERT_NE(window, nullptr);
    auto* view = window->findChild<QWebEngineView*>("webView");
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->geometry(), QRect(26, 98, 632, 484));
    // The spy must exist before the address is set, or a quick load could finish unseen.
    QSignalSpy loaded(view, &QWebEngineView::loadFinished);
    window->setAddress(web.url("/start.html"));
    ASSERT_TRUE(loaded.wait(20000));
    EXPECT_TRUE(loaded.takeFirst().at(0).toBool());
    const int viewsBefore = QApplication::allWidgets().size();
    // The script only starts the navigation, so the window's address is polled afterwards.
    view->page()->runJavaScript("document.getElementById('l').click();");
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return window->address() == web.url("/target.html"); }, 20000));
    int views = 0;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        // findChildren does not return the widget it is called on, so a view that is itself a
        // top-level window is added by the cast.
        views +=
            w->findChildren<QWebEngineView*>().size() + (qobject_cast<QWebEngineView*>(w) ? 1 : 0);
    }
    EXPECT_EQ(views, 1);
    // Widgets may disappear meanwhile, so the count may fall, but it must not grow.
    EXPECT_LE(QApplication::allWidgets().size(), viewsBefore);
    // Its outline comes from the picture: the black corners are not part of it.
    EXPECT_FALSE(window->mask().isEmpty());
    EXPECT_FALSE(window->mask().contains(QPoint(0, 0)));
    // This point lies inside the view's rectangle, which spans 26 to 657 across and 98 to 581
    // down, so the outline must include it.
    EXPECT_TRUE(window->mask().contains(QPoint(341, 300)));
    window->findChild<PictureButton*>("closeWebViewButton")->click();
    settle();
    EXPECT_FALSE(ctx.context.registry.exists(WindowKind::WebView));
}

// A strip along the page's frame shows a load under way, and is gone once the
// page is there or failed; pages get scroll bars in the skin's colours.
TEST(WebViewWindow, AStripShowsWhileAPageLoads) {
    WebServer web;
    web.hang("/slow.html", 1500);
    web.serve("/long.html", "<html><body><div style='height: 3000px'>record</div></body></html>");
    // Taken while the test's own server holds its port, so the two numbers differ.
    const int unreachable = closedPort();
    TestContext ctx;
    auto* window = qobject_cast<WebViewWindow*>(ctx.context.registry.open(WindowKind::WebView));
    ASSERT_NE(window, nullptr);
    auto* view = window->findChild<QWebEngineView*>("webView");
    auto* strip = window->findChild<QWidget*>("loadingBar");
    ASSERT_NE(strip, nullptr);
    // isHidden reads the strip's own state, whereas isVisible would also be false merely because a
    // parent is not shown.
    EXPECT_TRUE(strip->isHidden());
    // Whether the page shown answers the script true.
    const auto shows = [view](const QString& script) {
        std::optional<bool> answer;
        // The application world shares the page's document but not its script variables, so
        // scripts of the page cannot disturb the check.
        view->page()->runJavaScript(script, QWebEngineScript::ApplicationWorld,
                                    [&answer](const QVariant& v) { answer = v.toBool(); });
        QTest::qWaitFor([&] { return answer.has_value(); }, 10000);
        // No answer within ten seconds counts as false, and the surrounding wait asks again until
        // its own limit.
        return answer.value_or(false);
    };
    // A page the server answers late shows the strip for as long as it waits.
    window->setAddress(web.url("/slow.html"));
    // This has to be seen before the page's text is waited for, as the strip is gone again once
    // the load is over.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !strip->isHidden(); }, 10000));
    // While a page is being replaced, document.body can be null. The expression then yields null,
    // which converts to false, and the wait tries again.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return shows("document.body && document.body.innerText.includes('late')"); }, 20000));
    // Waited for separately, because text can be readable before the load is reported as finished.
    EXPECT_TRUE(QTest::qWaitFor([&] { return strip->isHidden(); }, 20000));
    // A site that cannot be reached ends on our page, the strip gone.
    window->setAddress(QStringLiteral("http://127.0.0.1:%1/record").arg(unreachable));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return shows(
                "document.body && document.body.innerText.includes('战绩页面暂时无法打开')");
        },
        20000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return strip->isHidden(); }, 20000));
    // A page of the site scrolls with the skin's bars.
    window->setAddress(web.url("/long.html"));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            // The served HTML has no element with this id, so finding it shows that the client
            // added its scroll bar style to the page.
            return shows("document.body && document.body.innerText.includes('record') && "
                         "document.getElementById('tovalin-scrollbars') !== null");
        },
        20000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return strip->isHidden(); }, 20000));
}

TEST(SpokenNoticeWindow, SpeaksTheSecondNoticeThenClosesItself) {
    TestContext ctx;
    ctx.context.session.bootstrap.spokenNotice2 = QByteArray("\xd4\xd9\xbc\xfb");
    QSignalSpy gone(&ctx.context.registry, &WindowRegistry::allWindowsGone);
    ctx.context.registry.open(WindowKind::SpokenNotice);
    // Checked without running the event loop, so the notice has to be spoken during open itself.
    // The bytes must reach the speaker unchanged, without conversion to another encoding.
    EXPECT_EQ(ctx.speaker.spoken, QList<QByteArray>{QByteArray("\xd4\xd9\xbc\xfb")});
    // Together with the three-second wait below, this brackets the closing time: not before one
    // second short of the limit, and at most about two seconds past it.
    QTest::qWait(SpokenNoticeWindow::kWaitMilliseconds - 1000);
    EXPECT_TRUE(ctx.context.registry.exists(WindowKind::SpokenNotice));
    ASSERT_TRUE(gone.wait(3000));
    EXPECT_FALSE(ctx.context.registry.exists(WindowKind::SpokenNotice));
}

// Emits the timers' signals by hand, so the cycle is stepped without real waiting. Each step must
// show its own frame, leave its own period at 0 and give the next timer 400 ms.
TEST(LoginWindowLook, BackgroundFramesCycleEvery400ms) {
    TestContext ctx;
    LoginWindow window(ctx.context);
    auto* background = window.findChild<PictureButton*>("backgroundPicture");
    PeriodTimer* timers[4];
    for (int i = 0; i < 4; ++i) {
        timers[i] = window.findChild<PeriodTimer*>(QStringLiteral("frameTimer%1").arg(i + 1));
        ASSERT_NE(timers[i], nullptr);
        EXPECT_EQ(timers[i]->period(), 0);
    }
    EXPECT_EQ(window.findChild<PeriodTimer*>("marqueeTimer")->period(), 50);
    // Five rounds over four frames cover the wrap: round 3 must set timer (3 + 1) % 4 = 0 to 400,
    // and round 4 fires that timer and expects the first frame again.
    for (int round = 0; round < 5; ++round) {
        const int i = round % 4;
        emit timers[i]->fired();
        // Pixmaps have no comparison of their own, so both sides are turned into images and
        // compared by content.
        EXPECT_EQ(background->currentPicture().toImage(),
                  QPixmap(QString::fromLatin1(LoginWindow::kBackgroundFrames[i])).toImage());
        EXPECT_EQ(timers[i]->period(), 0);
        EXPECT_EQ(timers[(i + 1) % 4]->period(), 400);
    }
}

TEST(WebAddress, LinksWithoutASchemeAreHttpAndOnlyWebAddressesQualify) {
    const struct {
        const char* link;
        std::optional<QString> address;
    } cases[] = {
        {"www.example.com", QStringLiteral("http://www.example.com")},
        {"  www.example.com/dl/v2.zip ", QStringLiteral("http://www.example.com/dl/v2.zip")},
        {"example.com:8080/x?a=1", QStringLiteral("http://example.com:8080/x?a=1")},
        {"localhost:8080", QStringLiteral("http://localhost:8080")},
        {"//cdn.example.com/x", QStringLiteral("http://cdn.example.com/x")},
        {"http://a.example/", QStringLiteral("http://a.example/")},
        {"HTTPS://a.example/x", QStringLiteral("HTTPS://a.example/x")},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"javascript:alert(1)", std::nullopt},
        {"mailto:a@b.example", std::nullopt},
        {"file:///etc/passwd", std::nullopt},
        {"ftp://a.example/x", std::nullopt},
        {"http://", std::nullopt},
        {"http:///path", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(webAddress(QString::fromUtf8(c.link)), c.address) << c.link;
    }
}

TEST(UpdateWindow, LinksOpenAsWebAddressesAndAMissingBrowserIsTold) {
    TestContext ctx;
    // A reference into the session, so the links set after the window is open still count: the
    // window must read them at the click and not when it is built.
    auto& links = ctx.context.session.bootstrap;
    auto* window = ctx.context.registry.open(WindowKind::Update);
    ASSERT_NE(window, nullptr);
    auto* link1 = window->findChild<QAbstractButton*>("updateLink1Button");
    auto* link2 = window->findChild<QAbstractButton*>("updateLink2Button");
    links.updateLink1 = QStringLiteral("www.example.com/v2.zip");
    links.updateLink2 = QStringLiteral("javascript:alert(1)");
    QTest::mouseClick(link1, Qt::LeftButton);
    QTest::mouseClick(link2, Qt::LeftButton);
    // One entry after two clicks: the script link reaches no browser, and the check below shows
    // that it raises no message either.
    EXPECT_EQ(ctx.urls.opened, QStringList{"http://www.example.com/v2.zip"});
    EXPECT_TRUE(ctx.messages.shown.isEmpty());

    ctx.urls.browserStarts = false;
    links.updateLink2 = QStringLiteral("https://b.example/v2.zip");
    QTest::mouseClick(link2, Qt::LeftButton);
    EXPECT_EQ(ctx.urls.opened.last(), "https://b.example/v2.zip");
    EXPECT_EQ(ctx.messages.texts(), QStringList{QStringLiteral("无法打开浏览器！")});
    // An address that is none is still dropped without a word.
    links.updateLink1.clear();
    QTest::mouseClick(link1, Qt::LeftButton);
    // Both counts are unchanged from before the click, so the empty link caused neither a message
    // nor an attempt to open it.
    EXPECT_EQ(ctx.messages.texts().size(), 1);
    EXPECT_EQ(ctx.urls.opened.size(), 2);
}

TEST(WebViewWindow, AnUnreachableSiteShowsOurPageWithTheRoleAndServerTried) {
    const int port = closedPort();
    TestContext ctx;
    auto* window = qobject_cast<WebViewWindow*>(ctx.context.registry.open(WindowKind::WebView));
    ASSERT_NE(window, nullptr);
    auto* view = window->findChild<QWebEngineView*>("webView");
    const QString tried =
        QStringLiteral("http://127.0.0.1:%1/playerDetail.php?key=a&b=<i>x</i>").arg(port);
    // Role and server are set before the address, so they are known by the time the load fails and
    // the failure page is made. Both the role and the address carry markup on purpose.
    window->setRecordOf(QStringLiteral("暗夜<b>之风"), QStringLiteral("艾欧尼亚"));
    window->setAddress(tried + QStringLiteral("#16759423316"));
    // Makes the asynchronous script call blocking and returns its value as it is, so the same
    // helper serves for text and for numbers.
    const auto evaluate = [view](const QString& script) {
        QVariant result;
        bool done = false;
        view->page()->runJavaScript(script, [&](const QVariant& v) {
            result = v;
            done = true;
        });
        QTest::qWaitFor([&] { return done; }, 10000);
        return result;
    };
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return evaluate("document.body ? document.body.innerText : ''")
                .toString()
                .contains(QStringLiteral("战绩页面暂时无法打开"));
        },
        20000));
    const QString text = evaluate("document.body.innerText").toString();
    // The browser engine's own error page begins with these words, so their absence shows that
    // ours has taken its place.
    EXPECT_FALSE(text.contains("This site")) << text.toStdString();
    // Role and server are named; the address stays in small print, without
    // its fragment. Both are text: their markup makes no element.
    const QString subject = evaluate("document.querySelector('.subject').innerText").toString();
    EXPECT_TRUE(subject.contains(QStringLiteral("暗夜<b>之风"))) << subject.toStdString();
    EXPECT_TRUE(subject.contains(QStringLiteral("艾欧尼亚"))) << subject.toStdString();
    // The expected text passes through QUrl too, because QUrl may write characters such as angle
    // brackets differently from the raw string.
    EXPECT_EQ(evaluate("document.querySelector('.address').innerText").toString(),
              QUrl(tried).toString());
    EXPECT_FALSE(text.contains(QStringLiteral("16759423316"))) << text.toStdString();
    // The i came in through the address and the b through the role; an element of either kind
    // would mean that one of them was inserted unescaped.
    EXPECT_EQ(evaluate("document.querySelectorAll('i, b').length").toInt(), 0);
    // Browsers report computed colours in this rgb form, so the check proves that the page's style
    // is applied and not just present in its source.
    EXPECT_EQ(evaluate("getComputedStyle(document.querySelector('h1')).color").toString(),
              "rgb(240, 199, 94)");
    // The window still reports the address it was asked for, fragment included, although the view
    // shows the failure page instead.
    EXPECT_EQ(window->address(), QUrl(tried + QStringLiteral("#16759423316")).toString());
    // Whatever address comes, it stays text.
    const QString page =
        WebViewWindow::failurePage(QStringLiteral("http://h/\"><script>x</script>"),
                                   QStringLiteral("<script>"), QStringLiteral("%1<script>"));
    EXPECT_TRUE(page.contains(QStringLiteral("http://h/&quot;&gt;&lt;script&gt;x&lt;/script&gt;")));
    // A name containing %1 must come through as it stands. Filling a template with one arg call
    // after another would replace it with the next value.
    EXPECT_TRUE(page.contains(QStringLiteral("%1&lt;script&gt;")));
    // All three inputs contain this tag, so one left unescaped is enough to fail here.
    EXPECT_FALSE(page.contains(QStringLiteral("<script>")));
    // Without a role or server there is no line for them.
    EXPECT_FALSE(WebViewWindow::failurePage(QStringLiteral("http://h/")).contains("subject\">"));
}

// Places sit 16 pixels from the edges: the lower ones at y = 900 - 250 - 16 = 634, the right ones
// at x = 1600 - 380 - 16 = 1204. Bottom left comes first, then top left, then bottom right. In the
// last row no corner is free: the area covers y 230 to 679, which takes 36 rows of a window at the
// top (230 to 265) but 46 of one at the bottom (634 to 679), so top left wins with less overlap.
// When every corner is covered equally, the first one stays.
TEST(SpokenNoticeWindow, CornerPlaceKeepsClearOfTheArea) {
    const QRect screen(0, 0, 1600, 900);
    const QSize size(380, 250);
    const struct {
        QRect avoid;
        QPoint place;
    } cases[] = {
        {QRect(), QPoint(16, 634)},                    // nothing to avoid: bottom left
        {QRect(1016, 290, 332, 472), QPoint(16, 634)}, // panel on the right
        {QRect(0, 500, 500, 400), QPoint(16, 16)},     // bottom left taken
        {QRect(0, 0, 500, 900), QPoint(1204, 634)},    // whole left side taken
        {QRect(0, 0, 1600, 900), QPoint(16, 634)},     // no way out: first corner
        {QRect(300, 600, 1300, 300), QPoint(16, 16)},  // bottom left partly taken
        {QRect(0, 230, 1600, 450), QPoint(16, 16)},    // every corner touches it
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SpokenNoticeWindow::cornerPlace(screen, size, c.avoid), c.place) << c.avoid.x();
    }
}

TEST(Messages, BoxesCarryTheirOwnFrameAndKeepTitleAndText) {
    QImage shot;
    QString title;
    QString text;
    // Queued before the box opens, because confirm blocks until it is answered. The timer fires
    // inside the box's own event loop, where the box is the active modal widget.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        title = box->windowTitle();
        text = box->text();
        // grab renders the widget without any frame of the window system, so the border in the
        // picture is the one the box paints itself.
        shot = box->grab().toImage();
        // Title, text and picture are copied before this click, which ends the box and makes
        // confirm return true.
        box->button(QMessageBox::Ok)->click();
    });
    WindowRegistry registry;
    DialogMessages messages(registry);
    EXPECT_TRUE(messages.confirm(nullptr, QStringLiteral("有新的版本！是否马上更新？")));
    EXPECT_EQ(title, QStringLiteral("信息："));
    EXPECT_EQ(text, QStringLiteral("有新的版本！是否马上更新？"));
    ASSERT_FALSE(shot.isNull());
    // Gold at the very edge on every side, navy inside.
    const QColor gold(0xb8, 0x92, 0x3a);
    // Samples the middle of each side on the outermost pixel, hence width and height minus one, so
    // a border that misses one side is noticed.
    for (const QPoint& edge :
         {QPoint(0, shot.height() / 2), QPoint(shot.width() - 1, shot.height() / 2),
          QPoint(shot.width() / 2, 0), QPoint(shot.width() / 2, shot.height() - 1)}) {
        EXPECT_EQ(shot.pixelColor(edge), gold) << edge.x() << "," << edge.y();
    }
    // Six pixels in from the left the background must already show, which limits how thick the
    // border may be.
    EXPECT_EQ(shot.pixelColor(6, shot.height() / 2), QColor(0x0d, 0x1a, 0x33));
}
