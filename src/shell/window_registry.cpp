/*
 * Keeps one window per kind, built by the factory set for it, and separates closing a window from
 * deleting it. destroy() frees the kind, hides the window, announces it and queues it in closing_;
 * reap() deletes the queue later, once modalWaits_ is empty. Each modal wait is listed there while
 * it runs, so destroying its owner can end it. live_ counts window objects until their deletion,
 * so closed windows still in the queue are included.
 */
#include "window_registry.h"

#include "shell/aside.h"

#include <QEventLoop>
#include <QTimer>

namespace tovalin {

void WindowRegistry::setFactory(WindowKind kind, Factory factory) {
    factories_[static_cast<int>(kind)] = std::move(factory);
}

QWidget* WindowRegistry::find(WindowKind kind) const {
    return windows_.value(static_cast<int>(kind)).data();
}

QWidget* WindowRegistry::create(WindowKind kind, bool modal, bool visible, QWidget* owner) {
    const auto factory = factories_.value(static_cast<int>(kind));
    if (!factory) {
        return nullptr;
    }
    QWidget* window = factory();
    if (!window) {
        return nullptr;
    }
    // Registered before onCreate runs, so the handler can already find or destroy its own window
    // by kind.
    windows_[static_cast<int>(kind)] = window;
    ++live_;
    connect(window, &QObject::destroyed, this, [this] {
        if (--live_ == 0) {
            emit allWindowsGone();
        }
    });
    if (modal && owner) {
        // setParent replaces the window flags and hides the widget, so it comes before show().
        // Qt::Window keeps it a window of its own although it now has a parent.
        window->setParent(owner, window->windowFlags() | Qt::Window);
        window->setWindowModality(Qt::WindowModal);
    } else if (modal) {
        window->setWindowModality(Qt::ApplicationModal);
    }
    if (visible) {
        window->show();
    }
    if (auto* handler = dynamic_cast<CreationHandler*>(window)) {
        handler->onCreate();
    }
    // Looked up again because onCreate may have destroyed the window; the result is then null.
    return find(kind);
}

QWidget* WindowRegistry::open(WindowKind kind) {
    if (QWidget* existing = find(kind)) {
        if (existing->isMinimized()) {
            existing->showNormal();
        }
        if (existing->isVisible()) {
            existing->raise();
            existing->activateWindow();
        }
        return existing;
    }
    return create(kind, false);
}

QWidget* WindowRegistry::openHidden(WindowKind kind) {
    if (QWidget* existing = find(kind)) {
        return existing;
    }
    return create(kind, false, false);
}

void WindowRegistry::openModal(WindowKind kind, QWidget* owner) {
    if (find(kind)) {
        // A window that is already open is only brought forward; this call does not wait for it.
        open(kind);
        return;
    }
    const auto wait = [&] {
        if (QPointer<QWidget> window = create(kind, true, true, owner)) {
            if (closed(window)) {
                return;
            }
            QEventLoop loop;
            // Other windows may close during the loop, so only this one's signal ends it. The
            // pointer is still good then, since reap() deletes nothing while a modal wait is
            // listed.
            connect(this, &WindowRegistry::windowClosed, &loop, [&loop, &window](QWidget* gone) {
                if (gone == window) {
                    loop.quit();
                }
            });
            loop.exec();
        }
    };
    runModal(owner, wait, [this, kind] { destroy(kind); });
}

void WindowRegistry::runModal(QWidget* owner, const std::function<void()>& wait,
                              const std::function<void()>& end) {
    ModalWait modal{owner, end};
    // Listed before wait() starts, so an owner destroyed from the new window's onCreate is already
    // handled. The entry lives on this stack frame and must be removed before returning.
    modalWaits_.append(&modal);
    wait();
    modalWaits_.removeOne(&modal);
    // reap() gives up while a wait is listed, so windows closed in the meantime need another try.
    scheduleReap();
}

void WindowRegistry::show(WindowKind kind) {
    if (QWidget* window = find(kind)) {
        window->show();
        window->raise();
    }
}

void WindowRegistry::hide(WindowKind kind) {
    if (QWidget* window = find(kind)) {
        window->hide();
    }
}

void WindowRegistry::destroy(WindowKind kind) {
    // Taken out first, so a repeated destroy() returns early and slots of windowClosed already see
    // the kind as free.
    QPointer<QWidget> window = windows_.take(static_cast<int>(kind));
    if (!window) {
        return;
    }
    window->hide();
    for (QTimer* timer : window->findChildren<QTimer*>()) {
        timer->stop();
    }
    emit windowClosed(window);
    // A handler waiting on a modal window for this one gets its answer now.
    const QList<ModalWait*> waits = modalWaits_;
    // Waits can chain: if A owns modal B and B owns modal C, destroying A ends B's wait, which
    // destroys B and in turn ends C's.
    for (ModalWait* wait : waits) {
        if (wait->owner == window) {
            wait->end();
        }
    }
    closing_.append(window);
    scheduleReap();
}

void WindowRegistry::destroy(QWidget* window) {
    for (auto it = windows_.cbegin(); it != windows_.cend(); ++it) {
        if (it.value() == window) {
            destroy(static_cast<WindowKind>(it.key()));
            // The call above removed the entry `it` points to, so the loop must not go on.
            return;
        }
    }
}

bool WindowRegistry::closed(const QWidget* window) const {
    for (const QPointer<QWidget>& open : windows_) {
        if (open == window) {
            return false;
        }
    }
    return true;
}

void WindowRegistry::scheduleReap() {
    whenNotWaiting(this, [this] { reap(); });
}

// Runs from the event loop, never inside a handler of a closing window: a
// handler can only be under way here if it waits, and then this waits too.
void WindowRegistry::reap() {
    if (!modalWaits_.isEmpty()) {
        return; // the last modal wait to end looks again
    }
    // closing_ is emptied before anything is deleted, so a destructor that closes another window
    // adds to a fresh list, not the one being walked. A window already deleted with its parent
    // reads as null, and deleting null does nothing.
    for (const QPointer<QWidget>& window : std::exchange(closing_, {})) {
        delete window.data();
    }
}

} // namespace tovalin
