// A handler that waits for the database or the web hands the job to the
// worker thread: the windows go on painting and running their timers, take
// no click meanwhile, keep the keys typed for afterwards, and the handler
// goes on with the job's answer.
#include "shell/aside.h"
#include "shell/skin/early_pictures.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QSemaphore>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

using namespace tovalin;

namespace {

// Runs on the window thread as soon as the worker has started the job.
void onWindowThread(std::function<void()> step) {
    QMetaObject::invokeMethod(qApp, std::move(step), Qt::QueuedConnection);
}

// A job that lets the window thread run `during` and returns only after it.
template <typename Answer> Answer holdWhile(std::function<void()> during, Answer answer) {
    return aside([during = std::move(during), answer] {
        QSemaphore done;
        onWindowThread([&] {
            during();
            done.release();
        });
        done.acquire();
        return answer;
    });
}

TEST(AsideTest, TheAnswerComesBackAndTheJobRunsOffTheWindowThread) {
    QThread* const window = QThread::currentThread();
    QThread* ranOn = nullptr;
    const std::unique_ptr<int> answer = aside([&] {
        ranOn = QThread::currentThread();
        return std::make_unique<int>(42);
    });
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(*answer, 42);
    EXPECT_NE(ranOn, window);
    EXPECT_FALSE(waitingAside());
}

TEST(AsideTest, TimersRunAndTheCursorShowsBusyWhileItWaits) {
    QTimer timer;
    int ticks = 0;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(1);
    bool waiting = false;
    Qt::CursorShape cursor = Qt::ArrowCursor;
    const int ticksSeen = holdWhile<int>(
        [&] {
            waiting = waitingAside();
            cursor = QApplication::overrideCursor() ? QApplication::overrideCursor()->shape()
                                                    : Qt::ArrowCursor;
            // The job ends only once the timer has gone off meanwhile.
            QTest::qWaitFor([&] { return ticks >= 3; }, 5000);
        },
        0);
    EXPECT_EQ(ticksSeen, 0);
    EXPECT_GE(ticks, 3);
    EXPECT_TRUE(waiting);
    EXPECT_EQ(cursor, Qt::BusyCursor);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_FALSE(waitingAside());
}

TEST(AsideTest, ClicksAreDroppedAndKeysArriveAfterwardsInOrder) {
    QWidget window;
    auto* button = new QPushButton(QStringLiteral("go"), &window);
    auto* edit = new QLineEdit(&window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    edit->setFocus();
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
    holdWhile<bool>(
        [&] {
            QTest::mouseClick(button, Qt::LeftButton);
            QTest::keyClicks(edit, QStringLiteral("bob"));
            EXPECT_EQ(edit->text(), QString());
        },
        true);
    QTest::qWait(20);
    EXPECT_EQ(clicks, 0);
    EXPECT_EQ(edit->text(), QStringLiteral("bob"));
    // Once the wait is over the window takes clicks again.
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
}

// A timer that starts a wait of its own during another one: the jobs run one
// after the other on the one worker, and both handlers get their answers.
TEST(AsideTest, AWaitInsideAWaitRunsAfterIt) {
    std::vector<int> order;
    int inner = 0;
    const int outer = aside([&] {
        QSemaphore started;
        onWindowThread([&] {
            started.release();
            inner = aside([&] {
                order.push_back(2);
                return 7;
            });
        });
        started.acquire();
        order.push_back(1);
        return 5;
    });
    EXPECT_EQ(outer, 5);
    EXPECT_EQ(inner, 7);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    EXPECT_FALSE(waitingAside());
}

// A job started without a wait holds nothing: the window thread goes on at
// once, with no busy cursor, and the next wait's job runs after it.
TEST(AsideTest, AJobStartedAheadHoldsNothingAndRunsBeforeTheNextWait) {
    QSemaphore release;
    std::atomic<bool> aheadDone = false;
    QThread* ranOn = nullptr;
    startAside([&] {
        ranOn = QThread::currentThread();
        release.acquire();
        aheadDone = true;
    });
    EXPECT_FALSE(waitingAside());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_FALSE(aheadDone);
    release.release();
    const bool sawAhead = aside([&] { return aheadDone.load(); });
    EXPECT_TRUE(sawAhead);
    EXPECT_NE(ranOn, QThread::currentThread());
}

// Typed text arrives from an input method as commits, not keys: both are held
// together and come afterwards in the order they were typed.
TEST(AsideTest, KeysAndInputMethodTextArriveAfterwardsInTheirOrder) {
    QWidget window;
    auto* edit = new QLineEdit(&window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    edit->setFocus();
    duringNextWait([&] {
        QTest::keyClicks(edit, QStringLiteral("ab"));
        QInputMethodEvent commit;
        commit.setCommitString(QStringLiteral("打野"));
        QCoreApplication::sendEvent(edit, &commit);
        QTest::keyClicks(edit, QStringLiteral("c"));
        EXPECT_EQ(edit->text(), QString());
    });
    aside([] {});
    QTest::qWait(20);
    EXPECT_EQ(edit->text(), QStringLiteral("ab打野c"));
}

// A key held for a window that the wait hid or closed goes nowhere: the
// second Enter of a sign-in must not reach the hidden sign-in window.
TEST(AsideTest, InputForAWindowTheWaitHidIsDropped) {
    QWidget kept;
    QWidget hidden;
    auto* keptEdit = new QLineEdit(&kept);
    auto* hiddenEdit = new QLineEdit(&hidden);
    int returns = 0;
    QObject::connect(hiddenEdit, &QLineEdit::returnPressed, [&] { ++returns; });
    kept.show();
    hidden.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&hidden));
    duringNextWait([&] {
        QTest::keyClick(hiddenEdit, Qt::Key_Return);
        QTest::keyClicks(hiddenEdit, QStringLiteral("x"));
        QTest::keyClicks(keptEdit, QStringLiteral("y"));
    });
    aside([&] {});
    hidden.hide();
    QTest::qWait(20);
    EXPECT_EQ(returns, 0);
    EXPECT_EQ(hiddenEdit->text(), QString());
    EXPECT_EQ(keptEdit->text(), QStringLiteral("y"));
}

// A step that would open a box inside a wait runs once the wait is over, and
// not at all when its window is gone by then.
TEST(AsideTest, StepsPutOffUntilNoWaitRunAfterItInOrder) {
    QStringList order;
    auto gone = std::make_unique<QObject>();
    QObject stays;
    duringNextWait([&] {
        whenNotWaiting(&stays, [&] { order << QStringLiteral("first"); });
        whenNotWaiting(gone.get(), [&] { order << QStringLiteral("gone"); });
        whenNotWaiting(&stays, [&] {
            order << QStringLiteral("second");
            EXPECT_FALSE(waitingAside());
        });
        gone.reset();
        QTest::qWait(10);
        EXPECT_TRUE(order.isEmpty());
    });
    aside([] {});
    order << QStringLiteral("handler");
    QTest::qWait(10);
    EXPECT_EQ(order, (QStringList{"handler", "first", "second"}));
}

// Pictures decoded ahead are the pictures themselves, handed out as often as
// they were listed; a later call replaces what nobody took.
TEST(PicturesAheadTest, DecodedAheadIsTheSamePicture) {
    const QString frame = QStringLiteral(":/skin/main/frameA.png");
    const QString panel = QStringLiteral(":/skin/main/boardPanel.png");
    const QImage frameDirect = QPixmap(frame).toImage();
    const QImage panelDirect = QPixmap(panel).toImage();
    ASSERT_FALSE(frameDirect.isNull());
    decodePicturesAhead({frame, panel});
    decodePicturesAhead({frame, frame});
    EXPECT_EQ(skinPicture(frame).toImage(), frameDirect);
    EXPECT_EQ(skinPicture(frame).toImage(), frameDirect);
    EXPECT_EQ(skinPicture(frame).toImage(), frameDirect);
    EXPECT_EQ(skinPicture(panel).toImage(), panelDirect);
}

} // namespace
