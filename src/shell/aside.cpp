#include "aside.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QPointer>
#include <QThread>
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

// While a job runs no window takes a click: one meant for the state before
// the job must not act on the state after it. Keys are held back instead and
// delivered when the wait is over, so nothing typed meanwhile is lost.
class InputBlock : public QObject {
public:
    // Only the event's type is looked at: a window being destroyed still
    // gets events of its own meanwhile.
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
            held_.push_back({watched, std::unique_ptr<QEvent>(event->clone())});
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

    void deliverHeldKeys() {
        for (auto& [receiver, event] : std::exchange(held_, {})) {
            if (receiver) {
                QCoreApplication::postEvent(receiver, event.release());
            }
        }
    }

private:
    std::vector<std::pair<QPointer<QObject>, std::unique_ptr<QEvent>>> held_;
};

int waiting = 0;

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
            block_.deliverHeldKeys();
        }
    }

private:
    static inline InputBlock block_;
};

} // namespace

void waitAside(const std::function<void()>& job) {
    const BusyWindows busy;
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
        [&job, wait] {
            job();
            wait->done = true;
            QMetaObject::invokeMethod(
                qApp,
                [wait] {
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

} // namespace tovalin
