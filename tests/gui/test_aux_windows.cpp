#include "accounts/login_window.h"
#include "shell/skin/picture_button.h"
#include "shell/spoken_notice_window.h"
#include "shell/web_view_window.h"
#include "support/test_context.h"
#include "support/web_server.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <gtest/gtest.h>

using namespace tovalin;
using namespace tovalin::test;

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
    QSignalSpy loaded(view, &QWebEngineView::loadFinished);
    window->setAddress(web.url("/start.html"));
    ASSERT_TRUE(loaded.wait(20000));
    EXPECT_TRUE(loaded.takeFirst().at(0).toBool());
    const int viewsBefore = QApplication::allWidgets().size();
    view->page()->runJavaScript("document.getElementById('l').click();");
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return window->address() == web.url("/target.html"); }, 20000));
    int views = 0;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        views +=
            w->findChildren<QWebEngineView*>().size() + (qobject_cast<QWebEngineView*>(w) ? 1 : 0);
    }
    EXPECT_EQ(views, 1);
    EXPECT_LE(QApplication::allWidgets().size(), viewsBefore);
    // Its outline comes from the picture: the black corners are not part of it.
    EXPECT_FALSE(window->mask().isEmpty());
    EXPECT_FALSE(window->mask().contains(QPoint(0, 0)));
    EXPECT_TRUE(window->mask().contains(QPoint(341, 300)));
    window->findChild<PictureButton*>("closeWebViewButton")->click();
    settle();
    EXPECT_FALSE(ctx.context.registry.exists(WindowKind::WebView));
}

TEST(SpokenNoticeWindow, SpeaksTheSecondNoticeThenClosesItself) {
    TestContext ctx;
    ctx.context.session.bootstrap.spokenNotice2 = QByteArray("\xd4\xd9\xbc\xfb");
    QSignalSpy gone(&ctx.context.registry, &WindowRegistry::allWindowsGone);
    ctx.context.registry.open(WindowKind::SpokenNotice);
    EXPECT_EQ(ctx.speaker.spoken, QList<QByteArray>{QByteArray("\xd4\xd9\xbc\xfb")});
    QTest::qWait(SpokenNoticeWindow::kWaitMilliseconds - 1000);
    EXPECT_TRUE(ctx.context.registry.exists(WindowKind::SpokenNotice));
    ASSERT_TRUE(gone.wait(3000));
    EXPECT_FALSE(ctx.context.registry.exists(WindowKind::SpokenNotice));
}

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
    for (int round = 0; round < 5; ++round) {
        const int i = round % 4;
        emit timers[i]->fired();
        EXPECT_EQ(background->currentPicture().toImage(),
                  QPixmap(QString::fromLatin1(LoginWindow::kBackgroundFrames[i])).toImage());
        EXPECT_EQ(timers[i]->period(), 0);
        EXPECT_EQ(timers[(i + 1) % 4]->period(), 400);
    }
}
