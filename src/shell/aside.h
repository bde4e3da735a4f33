#pragma once

#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

namespace tovalin {

// Runs a job on the worker thread all database and web waits share, one at a
// time, and returns once it is done. Meanwhile the window thread goes on:
// windows paint, animations and timers run, but no window takes a click or a
// key, and the cursor shows that the program is busy.
void waitAside(const std::function<void()>& job);

// Starts a job on the same worker without waiting for it and without
// holding the windows: a read a handler will soon want, which the job keeps
// where that handler's own job finds it (the later job runs after it).
void startAside(std::function<void()> job);

// Whether some handler is waiting for a job right now; timers that would
// start database work of their own wait for it to end.
bool waitingAside();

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
