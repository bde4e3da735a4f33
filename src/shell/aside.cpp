#include "aside.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QPointer>
#include <QThread>
#include <QWidget>
#include <QWindow>
#include <atomic>
#include <memory>
#include <utility>
#include <vector>

namespace tovalin {

namespace {

// The one worker thread; jobs queued on it run in the order they came.
class Worker {
public:
    Worker() {
        thread_.setObjectName(QStringLiteral("tovalin-aside"));
        context_.moveToThread(&thread_);
        thread_.start();
    }
    ~Worker() {
        thread_.quit();
        thread_.wait();
    }
    QObject* context() { return &context_; }

private:
    QThread thread_;
    QObject context_;
};

Worker& worker() {
    static Worker instance;
    return instance;
}

// The top-level widget an event is for, whether it came to a widget or to
// the window system's surface of one.
QWidget* windowOf(QObject* receiver) {
    if (auto* widget = qobject_cast<QWidget*>(receiver)) {
        return widget->window();
    }
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget* window : windows) {
        if (window->windowHandle() == receiver) {
            return window;
        }
    }
    return nullptr;
}

// Whether input held for window may still reach it: not hidden or closed by
// the wait, and not behind a box the wait's handler opened afterwards.
bool stillTakesInput(const QWidget* window) {
    if (!window || !window->isVisible()) {
        return false;
    }
    const QWidget* modal = QApplication::activeModalWidget();
    return !modal || modal == window || modal->isAncestorOf(window);
}

struct HeldInput {
    QPointer<QObject> receiver;
    QPointer<QWidget> window;
    std::unique_ptr<QEvent> event;
};

// While a job runs no window takes a click or a drop: one meant for the state
// before the job must not act on the state after it. Keys and typed text are
// held back instead and delivered once no handler waits, in the order they
// came, so nothing typed meanwhile is lost; those for a window the wait hid
// or closed are dropped (a second Enter must not sign in again).
class InputBlock : public QObject {
public:
    // Only the event's type is looked at: a window being destroyed still
    // gets events of its own meanwhile.
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::InputMethod:
            held_->push_back({watched, windowOf(watched), std::unique_ptr<QEvent>(event->clone())});
            return true;
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
            event->ignore();
            return true;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::Shortcut:
        case QEvent::ContextMenu:
            return true;
        default:
            return false;
        }
    }

    // Each event is sent when its turn comes, so a key that starts a handler
    // of its own is followed by the next key only once that handler is done.
    void deliverHeldInput() {
        if (held_->empty()) {
            return;
        }
        whenNotWaiting(qApp, [held = std::exchange(held_, std::make_shared<Held>())] {
            for (HeldInput& input : *held) {
                if (input.receiver && stillTakesInput(input.window)) {
                    QCoreApplication::sendEvent(input.receiver, input.event.get());
                }
            }
        });
    }

private:
    using Held = std::vector<HeldInput>;
    std::shared_ptr<Held> held_ = std::make_shared<Held>();
};

int waiting = 0;

// Steps put off until no handler waits.
std::vector<std::pair<QPointer<QObject>, std::function<void()>>> afterWaits;

std::function<void()> nextWaitStep;

class BusyWindows {
public:
    BusyWindows() {
        if (waiting++ == 0) {
            qApp->installEventFilter(&block_);
            QApplication::setOverrideCursor(Qt::BusyCursor);
        }
    }
    ~BusyWindows() {
        if (--waiting == 0) {
            QApplication::restoreOverrideCursor();
            qApp->removeEventFilter(&block_);
            block_.deliverHeldInput();
            for (auto& [context, step] : std::exchange(afterWaits, {})) {
                if (context) {
                    whenNotWaiting(context, std::move(step));
                }
            }
        }
    }

private:
    static inline InputBlock block_;
};

} // namespace

void waitAside(const std::function<void()>& job) {
    const BusyWindows busy;
    std::function<void()> during = std::exchange(nextWaitStep, {});
    QEventLoop loop;
    // Shared with the worker, which may still post to it after this returns;
    // the loop itself is only touched on this thread.
    struct Wait {
        std::atomic<bool> done = false;
        QEventLoop* loop = nullptr;
    };
    const auto wait = std::make_shared<Wait>();
    wait->loop = &loop;
    QMetaObject::invokeMethod(
        worker().context(),
        [&job, &during, wait] {
            job();
            // A test's step runs with the answer back, before the handler sees it.
            const bool stepFirst = static_cast<bool>(during);
            wait->done = !stepFirst;
            QMetaObject::invokeMethod(
                qApp,
                [&during, stepFirst, wait] {
                    if (stepFirst) {
                        during();
                        wait->done = true;
                    }
                    if (wait->loop) {
                        wait->loop->quit();
                    }
                },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
    // The loop also ends when the application is told to quit (and no loop
    // runs after that); the job still holds this frame, so the wait goes on
    // until it is done.
    while (!wait->done) {
        loop.exec();
        if (!wait->done) {
            QThread::msleep(5);
        }
    }
    wait->loop = nullptr;
}

void startAside(std::function<void()> job) {
    QMetaObject::invokeMethod(worker().context(), std::move(job), Qt::QueuedConnection);
}

bool waitingAside() {
    return waiting > 0;
}

void whenNotWaiting(QObject* context, std::function<void()> step) {
    QMetaObject::invokeMethod(
        context,
        [context, step = std::move(step)]() mutable {
            // A wait may have begun since this was posted.
            if (waiting > 0) {
                afterWaits.emplace_back(context, std::move(step));
                return;
            }
            step();
        },
        Qt::QueuedConnection);
}

void duringNextWait(std::function<void()> step) {
    nextWaitStep = std::move(step);
}

} // namespace tovalin
