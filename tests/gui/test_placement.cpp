// Windows that open at a fixed place, on the most common laptop screen.
#include "board/main_window.h"
#include "shell/skin/picture_button.h"
#include "shell/window_place.h"
#include "support/test_context.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

using namespace tovalin;
using namespace tovalin::test;

namespace {

// Before the application object exists: the offscreen platform reads its
// screens from a file, here one 1366x768 screen.
const bool kLaptopScreen = [] {
    // The process id in the name keeps test programs running at the same time from writing over
    // each other's screen file.
    const QString file = QDir::temp().filePath(
        QStringLiteral("tovalin-screen-%1.json").arg(QCoreApplication::applicationPid()));
    QFile json(file);
    if (json.open(QIODevice::WriteOnly)) {
        // With a pixel ratio of 1, window coordinates are the same as screen pixels, so the tests
        // can use 1366 and 768 directly.
        json.write(R"({"screens": [{"name": "laptop", "x": 0, "y": 0, "width": 1366,
                       "height": 768, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    }
    // The variable must be set after the file is named and before the platform plugin loads. The
    // file itself is closed when this function returns.
    qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + file).toLocal8Bit());
    return true;
}();

// A place moves only as far as needed, and each axis is handled by itself. The board at 50 with
// height 758 would end at 808, past 768, so its top becomes 768 - 758 = 10, while 50 + 1277 = 1327
// fits and the left stays. Where the window is larger than the area, the top or left edge wins:
// 768 - 800 is -32, so the top becomes 0. An empty area leaves the place unchanged.
TEST(WindowPlace, FitsTheAvailableArea) {
    const QRect laptop(0, 0, 1366, 768);
    // The bottom edge is still 768, but only 738 rows are free, less than the board's 758, so its
    // top goes to 30.
    const QRect belowPanel(0, 30, 1366, 738);
    const QRect rightScreen(1920, 0, 1366, 768);
    const struct {
        const char* what;
        QPoint wanted;
        QSize size;
        QRect available;
        QPoint place;
    } cases[] = {
        {"fits: stays", {50, 50}, {600, 380}, laptop, {50, 50}},
        {"board on a laptop", {50, 50}, {1277, 758}, laptop, {50, 10}},
        {"board under a top panel", {50, 50}, {1277, 758}, belowPanel, {50, 30}},
        {"exactly fits", {0, 0}, {1366, 768}, laptop, {0, 0}},
        {"taller than the area: top kept on it", {50, 50}, {600, 800}, laptop, {50, 0}},
        {"wider than the area: left kept on it", {50, 50}, {1400, 300}, laptop, {0, 50}},
        {"left of the area", {-40, 50}, {600, 380}, laptop, {0, 50}},
        {"second screen", {1970, 50}, {1277, 758}, rightScreen, {1970, 10}},
        {"no area known", {50, 50}, {1277, 758}, QRect(), {50, 50}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fittedPlace(c.wanted, c.size, c.available), c.place) << c.what;
    }
}

// Unlike the board's own fixture this one adds no rows, since placing windows depends on their
// size and the screen alone.
class PlacementTest : public DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        ctx = std::make_unique<TestContext>(database.get());
    }
    void TearDown() override { ctx.reset(); }
    std::unique_ptr<TestContext> ctx;
};

TEST_F(PlacementTest, TheBoardFitsA1366x768Screen) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    // Confirms that the screen file took effect; on another screen size the fixed numbers below
    // would mean nothing.
    ASSERT_EQ(screen->availableGeometry(), QRect(0, 0, 1366, 768));
    for (const WindowKind kind :
         {WindowKind::Main, WindowKind::Detail, WindowKind::Publish, WindowKind::CloseSettings}) {
        // The windows are built and placed without being shown, which is enough to read their
        // geometry.
        QWidget* window = ctx->context.registry.openHidden(kind);
        ASSERT_NE(window, nullptr);
        const QRect placed = window->geometry();
        EXPECT_TRUE(screen->availableGeometry().contains(placed))
            << int(kind) << ": " << placed.x() << "," << placed.y();
        // Where it fits, the window keeps its own place.
        if (placed.width() <= 1366 - 50 && placed.height() <= 768 - 50) {
            // Windows of up to 1316 by 718 fit at 50, 50 and must not have been moved.
            EXPECT_EQ(placed.topLeft(), QPoint(50, 50)) << int(kind);
        }
    }
    // The board keeps its left and moves up just enough: the paging arrows,
    // its lowest controls, are on the screen.
    QWidget* board = ctx->context.registry.find(WindowKind::Main);
    EXPECT_EQ(board->geometry().topLeft(), QPoint(50, 10));
    for (const char* arrow : {"firstPageButton", "prevPageButton", "nextPageButton",
                              "lastPageButton", "searchButton"}) {
        auto* button = board->findChild<PictureButton*>(QString::fromLatin1(arrow));
        ASSERT_NE(button, nullptr) << arrow;
        // A button's geometry is relative to its parent, so the board's corner is added to get its
        // place on the screen.
        const QRect onScreen = button->geometry().translated(board->geometry().topLeft());
        EXPECT_TRUE(screen->availableGeometry().contains(onScreen)) << arrow;
    }
    ctx->closeAllWindows();
}

} // namespace
