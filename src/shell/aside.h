#pragma once

#include <QObject>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

namespace tovalin {

// Runs a job on the worker thread all database and web waits share, one at a
// time, and returns once it is done. Meanwhile the window thread goes on:
// windows paint, animations and timers run, but no window takes a click or a
// drop; keys and typed (input-method) text are held and reach their windows
// afterwards, in order, unless the wait hid or closed the window. A window
// closed meanwhile is destroyed only once no handler waits (WindowRegistry).
void waitAside(const std::function<void()>& job);

// Starts a job on the same worker without waiting for it and without
// holding the windows: a read a handler will soon want, which the job keeps
// where that handler's own job finds it (the later job runs after it).
void startAside(std::function<void()> job);

// Whether some handler is waiting for a job right now; timers that would
// start database work of their own wait for it to end.
bool waitingAside();

// Runs step on the window thread once no handler waits any more (right after
// the current event when none does); dropped when context is gone by then.
// What would open a window or a box inside a wait goes through here.
void whenNotWaiting(QObject* context, std::function<void()> step);

// For tests: step runs on the window thread while the next job waited for
// is held on the worker, as if the player acted during that wait.
void duringNextWait(std::function<void()> step);

// The same, for a job with an answer, which the handler then goes on with.
template <typename Work> std::invoke_result_t<Work&> aside(Work&& work) {
    using Answer = std::invoke_result_t<Work&>;
    if constexpr (std::is_void_v<Answer>) {
        waitAside(std::forward<Work>(work));
    } else {
        std::optional<Answer> answer;
        waitAside([&] { answer.emplace(work()); });
        return std::move(*answer);
    }
}

} // namespace tovalin
