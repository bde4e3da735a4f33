/*
 * Checks how windows are opened, hidden, closed and deleted through one registry, then how the
 * styled message box is worded and sized and how fonts resolve. The registry tests share a fixture
 * whose factories make counting windows, so a reused window can be told from a new one. Where a
 * call blocks, the closing action is queued beforehand with a timer or duringNextWait, since the
 * test body runs on only after the call returns. Destroying a window closes it at once, but its
 * object stays while a handler waits, and settle() is where its deletion is seen.
 */
#include "shell/aside.h"
#include "shell/fonts.h"
#include "shell/window_registry.h"
#include "support/test_context.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <gtest/gtest.h>

using namespace tovalin;
using tovalin::test::settle;

namespace {

// Counts onCreate() calls in an integer owned by the fixture. It holds a reference, so the count
// can still be read after the window is deleted, but the fixture has to outlive the window.
struct CountingWindow : QWidget, CreationHandler {
    explicit CountingWindow(int& created) : created_(created) {}
    void onCreate() override { ++created_; }
    int& created_;
};

class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (WindowKind kind : {WindowKind::Login, WindowKind::Main, WindowKind::Update}) {
            // The factory captures the fixture and the kind by value, so each kind gets its own
            // counter.
            registry.setFactory(
                kind, [this, kind] { return new CountingWindow(created[static_cast<int>(kind)]); });
        }
    }
    void TearDown() override {
        // A test may have destroyed some kinds already or never opened them, so destroy() has to
        // accept a kind with no window.
        for (WindowKind kind : {WindowKind::Login, WindowKind::Main, WindowKind::Update}) {
            registry.destroy(kind);
        }
        // Deletion is deferred, so the event loop runs here while the registry and the counters
        // the windows refer to still exist.
        settle();
    }
    WindowRegistry registry;
    // Indexed by the integer value of WindowKind, so each kind used here must be below 12.
    int created[12] = {};
};

} // namespace

// Four open() calls share one creation: the first makes the window, and the others meet it
// visible, hidden and minimised.
TEST_F(RegistryTest, OpeningAnOpenWindowDoesNotCreateItAgain) {
    QWidget* first = registry.open(WindowKind::Login);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(registry.open(WindowKind::Login), first);
    EXPECT_EQ(created[static_cast<int>(WindowKind::Login)], 1);
    // A hidden one stays hidden; a minimised one is restored.
    registry.hide(WindowKind::Login);
    registry.open(WindowKind::Login);
    EXPECT_FALSE(first->isVisible());
    registry.show(WindowKind::Login);
    first->showMinimized();
    registry.open(WindowKind::Login);
    EXPECT_FALSE(first->isMinimized());
    EXPECT_EQ(created[static_cast<int>(WindowKind::Login)], 1);
}

TEST_F(RegistryTest, HiddenWindowsKeepTheProgramAlive) {
    // The spy is attached before any window exists, so a signal sent too early would be counted as
    // well.
    QSignalSpy gone(&registry, &WindowRegistry::allWindowsGone);
    registry.open(WindowKind::Login);
    registry.open(WindowKind::Main);
    registry.hide(WindowKind::Login);
    registry.destroy(WindowKind::Main);
    settle();
    // Main is destroyed and Login merely hidden, so one object is left: liveWindows() counts
    // window objects, not visible ones.
    EXPECT_EQ(gone.count(), 0);
    EXPECT_EQ(registry.liveWindows(), 1);
    // The last window object going ends the program, hidden or not.
    registry.destroy(WindowKind::Login);
    // The kind is free as soon as destroy() returns; the signal is looked for only after the loop
    // has run.
    EXPECT_FALSE(registry.exists(WindowKind::Login));
    settle();
    EXPECT_EQ(gone.count(), 1);
    EXPECT_EQ(registry.liveWindows(), 0);
}

TEST_F(RegistryTest, OpenHiddenCreatesWithoutShowing) {
    QWidget* w = registry.openHidden(WindowKind::Main);
    ASSERT_NE(w, nullptr);
    EXPECT_FALSE(w->isVisible());
    // onCreate() belongs to creation, not to the first show, so it has run once although the
    // window was never visible.
    EXPECT_EQ(created[static_cast<int>(WindowKind::Main)], 1);
}

TEST_F(RegistryTest, ModalOpenWaitsUntilTheWindowIsDestroyed) {
    bool returned = false;
    // openModal() blocks, so the check and the destroy are queued first and run inside its event
    // loop. While they run, returned is still false, which proves that the call is waiting.
    QTimer::singleShot(50, [&] {
        EXPECT_FALSE(returned);
        QWidget* w = registry.find(WindowKind::Main);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->windowModality(), Qt::ApplicationModal);
        registry.destroy(WindowKind::Main);
    });
    registry.openModal(WindowKind::Main);
    returned = true;
    EXPECT_FALSE(registry.exists(WindowKind::Main));
}

TEST_F(RegistryTest, OwnerDestroyedDuringItsModalWaitOutlivesTheWait) {
    // A QPointer becomes null when its widget is deleted, so it tells a window that is closed but
    // still there from one that is gone.
    QPointer<QWidget> owner = registry.open(WindowKind::Main);
    QSignalSpy gone(&registry, &WindowRegistry::allWindowsGone);
    QTimer::singleShot(0, [&] { registry.destroy(WindowKind::Main); });
    // The zero timer fires inside this wait and destroys the owner, which must also close Update
    // or the call would not return.
    registry.openModal(WindowKind::Update, owner);
    // Back in the owner's handler: the owner is closed but still there.
    ASSERT_TRUE(owner);
    EXPECT_FALSE(owner->isVisible());
    EXPECT_FALSE(registry.exists(WindowKind::Main));
    EXPECT_FALSE(registry.exists(WindowKind::Update));
    settle();
    EXPECT_FALSE(owner);
    EXPECT_EQ(gone.count(), 1);
}

TEST_F(RegistryTest, DestroyingTheOutermostOwnerEndsNestedModalWaits) {
    QPointer<QWidget> main = registry.open(WindowKind::Main);
    QPointer<QWidget> login;
    bool innerReturned = false;
    // Runs inside the outer wait on Login and starts a second wait on Update, owned by Login. The
    // innermost timer then destroys Main while both calls are on the stack, so the waits have to
    // unwind from the inside out.
    QTimer::singleShot(0, [&] {
        login = registry.find(WindowKind::Login);
        QTimer::singleShot(0, [&] { registry.destroy(WindowKind::Main); });
        registry.openModal(WindowKind::Update, login);
        innerReturned = true;
        EXPECT_TRUE(login); // the inner owner too is deleted only after its wait
    });
    registry.openModal(WindowKind::Login, main);
    // Set after the inner openModal() returned, so the outer call cannot have come back before the
    // inner one.
    EXPECT_TRUE(innerReturned);
    ASSERT_TRUE(main);
    // All three are closed; they go together once no handler waits.
    for (WindowKind kind : {WindowKind::Main, WindowKind::Login, WindowKind::Update}) {
        EXPECT_FALSE(registry.exists(kind));
    }
    settle();
    EXPECT_FALSE(main);
    EXPECT_FALSE(login);
    EXPECT_EQ(registry.liveWindows(), 0);
}

TEST_F(RegistryTest, OwnerDestroyedWhileItsMessageIsOpenCancelsItAndOutlivesIt) {
    DialogMessages messages(registry);
    // The three kinds of box are brought to one signature so that one loop can test them. inform()
    // gives no answer, so its wrapper returns false, the value a cancelled confirm() or styled()
    // is expected to give.
    const std::function<bool(QWidget*)> boxes[] = {
        [&](QWidget* owner) { return messages.confirm(owner, QStringLiteral("确定吗？")); },
        [&](QWidget* owner) {
            return messages.styled(owner, QStringLiteral("通知"), QString(), StyledBoxSettings());
        },
        [&](QWidget* owner) {
            messages.inform(owner, QStringLiteral("好的"));
            return false;
        },
    };
    for (const auto& box : boxes) {
        // Each pass opens a new Main, which works because the settle() of the pass before has
        // deleted the old one.
        QPointer<QWidget> owner = registry.open(WindowKind::Main);
        QTimer::singleShot(0, [&] { registry.destroy(WindowKind::Main); });
        EXPECT_FALSE(box(owner));
        ASSERT_TRUE(owner);
        EXPECT_FALSE(registry.exists(WindowKind::Main));
        settle();
        EXPECT_FALSE(owner);
    }
}

// A handler waiting for the database comes back to its window, whatever
// closed it meanwhile; the window goes once no handler waits, with its timers
// stopped at the close.
TEST_F(RegistryTest, AWindowDestroyedDuringAWaitOutlivesTheWait) {
    QPointer<QWidget> main = registry.open(WindowKind::Main);
    // The timer is a child of the window and dies with it, while the counter it raises is a local
    // that outlives both.
    auto* timer = new QTimer(main);
    int ticks = 0;
    QObject::connect(timer, &QTimer::timeout, [&] { ++ticks; });
    timer->start(1);
    QSignalSpy gone(&registry, &WindowRegistry::allWindowsGone);
    duringNextWait([&] {
        registry.destroy(WindowKind::Main);
        // Read after destroy() returned. A 1 ms timer still running would tick many times in the
        // 20 ms that follow, so an equal count means it was stopped at the close and not at the
        // deletion.
        const int ticksAtClose = ticks;
        QTest::qWait(20);
        EXPECT_EQ(ticks, ticksAtClose);
    });
    aside([] {});
    ASSERT_TRUE(main);
    EXPECT_FALSE(main->isVisible());
    EXPECT_TRUE(registry.closed(main));
    // Still a wait further in (a timer's, say): nothing is deleted under it.
    aside([&] { QThread::msleep(5); });
    EXPECT_TRUE(main);
    settle();
    EXPECT_FALSE(main);
    EXPECT_EQ(gone.count(), 1);
}

// A window closing itself closes itself only: a newer window of its kind,
// opened since it was destroyed, stays.
TEST_F(RegistryTest, AClosedWindowDestroyingItselfLeavesTheNewOneOfItsKind) {
    QPointer<QWidget> old = registry.open(WindowKind::Login);
    // The callback runs while aside() waits, so the old window is closed but its object is still
    // there when the new one is opened.
    duringNextWait([&] { registry.destroy(WindowKind::Login); });
    aside([] {});
    QPointer<QWidget> fresh = registry.open(WindowKind::Login);
    ASSERT_NE(fresh, old);
    // Given the window and not its kind, because the kind now stands for the fresh window.
    registry.destroy(old);
    EXPECT_EQ(registry.find(WindowKind::Login), fresh);
    settle();
    EXPECT_FALSE(old);
    EXPECT_TRUE(fresh);
}

// Pixels are points times dpi over 72: 10 at 96 is 13.33 and gives 13, and 11 at 120 is 18.33 and
// gives 18. An empty or blank title falls back to the default, while a real one keeps its colon.
TEST(StyledBoxLook, FontHeightFollowsPointsAndDpi) {
    EXPECT_EQ(styledFontPixelSize(10, 96), 13);
    EXPECT_EQ(styledFontPixelSize(10, 72), 10);
    EXPECT_EQ(styledFontPixelSize(9, 96), 12);
    EXPECT_EQ(styledFontPixelSize(11, 120), 18);
    EXPECT_EQ(styledTitle(QString()), QStringLiteral("信息"));
    EXPECT_EQ(styledTitle(QStringLiteral("   ")), QStringLiteral("信息"));
    EXPECT_EQ(styledTitle(QStringLiteral("服务器信息：")), QStringLiteral("服务器信息："));
    EXPECT_EQ(styledText(QStringLiteral("hi")), QStringLiteral("hi\r\n\r\n\r\n"));
}

TEST(StyledBoxLook, CaptionsAndFontAreAppliedWhenTheBoxOpens) {
    QMessageBox box(QMessageBox::NoIcon, styledTitle(QString()), styledText(QStringLiteral("x")),
                    QMessageBox::Ok | QMessageBox::Cancel);
    StyledBoxSettings settings;
    settings.configure(QStringLiteral("方正兰亭超细黑简体"), 11, true, false,
                       QStringLiteral("已读"), QStringLiteral("忽略"));
    applyStyledBox(box, settings, 96);
    EXPECT_EQ(box.button(QMessageBox::Ok)->text(), QStringLiteral("已读"));
    EXPECT_EQ(box.button(QMessageBox::Cancel)->text(), QStringLiteral("忽略"));
    // This is the object name Qt gives the text label inside a QMessageBox.
    auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    ASSERT_NE(label, nullptr);
    // At 96 dpi 11 points would be 14.67 pixels, so 13 can only come from 10 points.
    EXPECT_EQ(label->font().pixelSize(), 13); // size 11 kept the default 10 points
    EXPECT_EQ(label->font().weight(), QFont::ExtraBold);
    EXPECT_FALSE(label->font().italic());
    EXPECT_EQ(label->font().family(), QStringLiteral("方正兰亭超细黑简体"));
}

TEST(Fonts, RegisteredOncePerProcessAndDesignFamiliesResolve) {
    const QString programDir = QCoreApplication::applicationDirPath();
    registerWindowFonts(QStringLiteral("/nonexistent")); // missing files are silent
    // Takes back the try with the missing folder, so the real registration below starts afresh.
    unregisterWindowFonts();
    registerWindowFonts(programDir);
    const int families = QFontDatabase::families().size();
    registerWindowFonts(programDir);
    EXPECT_EQ(QFontDatabase::families().size(), families);
    EXPECT_TRUE(QFontDatabase::families().contains(kBrushFamily));
    EXPECT_TRUE(QFontDatabase::families().contains(kDisplayFamily));
    for (const char* family : {"微软雅黑", "黑体", "方正兰亭超细黑简体"}) {
        // QFontInfo tells which font is really used, whereas QFont::family() would only repeat the
        // name asked for.
        EXPECT_EQ(QFontInfo(QFont(QString::fromUtf8(family))).family(),
                  QStringLiteral("WenQuanYi Micro Hei"))
            << family;
    }
}
