#pragma once

#include "shell/window_kind.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>

namespace tovalin {

// Opens, shows, hides and destroys the program's windows by kind, at most one
// of each. When the last window object is gone, allWindowsGone() fires; hidden
// windows count as existing.
//
// A destroyed window is closed at once (hidden, its timers stopped, its kind
// free) but deleted only once no handler waits, for the database (aside) or
// on a modal window: a handler that waits always comes back to a window that
// still exists, and no destructor runs while the worker may be using the
// window's connection.
class WindowRegistry : public QObject {
    Q_OBJECT
public:
    using Factory = std::function<QWidget*()>;

    void setFactory(WindowKind kind, Factory factory);

    // Creates and shows a window of the kind, then runs its creation handler.
    // An open one is only brought to the front (a minimised one restored, a
    // hidden one left hidden) and its creation does not run again.
    QWidget* open(WindowKind kind);
    // Creates a window that stays hidden until shown.
    QWidget* openHidden(WindowKind kind);
    // Like open, then waits, processing events, until the window is destroyed.
    // With an owner only the owner is blocked; without one, every window.
    // The owner is the window whose handler waits here: destroying it meanwhile
    // destroys the modal window at once but deletes the owner only after this
    // call has returned to that handler.
    void openModal(WindowKind kind, QWidget* owner = nullptr);
    // Runs wait (a modal dialog's exec) for a handler of owner. Destroying the
    // owner meanwhile calls end, which must make wait return, and deletes the
    // owner only after wait has returned.
    void runModal(QWidget* owner, const std::function<void()>& wait,
                  const std::function<void()>& end);

    QWidget* find(WindowKind kind) const;
    bool exists(WindowKind kind) const { return find(kind) != nullptr; }
    void show(WindowKind kind);
    void hide(WindowKind kind);
    // Runs the window's destruction (its destructor) once control returns to
    // the event loop and no handler waits; the kind counts as closed at once.
    void destroy(WindowKind kind);
    // The same for this very window, if it is still the open one of its kind.
    void destroy(QWidget* window);
    // Whether window is no longer the open one of its kind (destroyed, and
    // only waiting to be deleted).
    bool closed(const QWidget* window) const;

    int liveWindows() const { return live_; }

signals:
    void allWindowsGone();
    void windowClosed(QWidget* window);

private:
    // Deletes the destroyed windows once nothing waits.
    void reap();
    void scheduleReap();

    QWidget* create(WindowKind kind, bool modal, bool visible = true, QWidget* owner = nullptr);

    // One running modal wait.
    struct ModalWait {
        QPointer<QWidget> owner;
        std::function<void()> end;
    };

    QHash<int, Factory> factories_;
    QList<ModalWait*> modalWaits_;
    QHash<int, QPointer<QWidget>> windows_;
    QList<QPointer<QWidget>> closing_;
    int live_ = 0;
};

// Windows with a creation handler implement this; it runs after the window
// is registered and shown.
class CreationHandler {
public:
    virtual ~CreationHandler() = default;
    virtual void onCreate() = 0;
};

} // namespace tovalin
