/*
 * Times database reads and writes from several threads at once, with or without a further job
 * repeating beside them. timeOtherCalls opens all connections first, then sets one deadline and
 * gives each connection its own thread, which loops in timeUntil. The threads share one result and
 * one mutex, and the result is returned only after they are all joined.
 */
#include "identity_load.h"

#include "store/call.h"

#include <chrono>
#include <mutex>
#include <thread>

namespace tovalin::bench {

double msSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

namespace {

using Clock = std::chrono::steady_clock;

// Calls `once` until the deadline, adding each call's time to `into`.
void timeUntil(Clock::time_point deadline, const std::function<bool()>& once,
               std::vector<double>& into, Latencies& shared, std::mutex& lock) {
    // Local to the thread, so successful calls never wait for the lock between timings. A call
    // begun just before the deadline still finishes and counts.
    std::vector<double> times;
    int failures = 0;
    while (Clock::now() < deadline) {
        const Clock::time_point start = Clock::now();
        if (once()) {
            times.push_back(msSince(start));
        } else {
            ++failures;
        }
    }
    const std::lock_guard<std::mutex> hold(lock);
    into.insert(into.end(), times.begin(), times.end());
    shared.failures += failures;
}

} // namespace

Latencies timeOtherCalls(const LoadPlan& plan, const std::function<void()>& meanwhile) {
    Latencies result;
    std::mutex lock;
    // Threads can fail together; the lock lets only the first text noted stay.
    const auto note = [&](const std::string& what) {
        const std::lock_guard<std::mutex> hold(lock);
        if (result.firstFailure.empty()) {
            result.firstFailure = what;
        }
    };
    std::vector<db::Connection> readers;
    std::vector<db::Connection> writers;
    for (int i = 0; i < plan.readers; ++i) {
        readers.push_back(plan.reader());
    }
    for (int i = 0; i < plan.writers; ++i) {
        writers.push_back(plan.writer());
    }
    // Set once the connections are open, so connecting uses up none of the measured time. Parts of
    // a millisecond are cut: 0.0125 s gives 12 ms.
    const Clock::time_point deadline =
        Clock::now() + std::chrono::milliseconds(static_cast<int>(plan.seconds * 1000));
    std::vector<std::thread> threads;
    // Each reader or writer on its own thread, timing `call` until the deadline.
    const auto time = [&](std::vector<db::Connection>& connections, std::vector<double>& into,
                          const char* what, bool (*call)(db::DbConnection*)) {
        for (db::Connection& c : connections) {
            // `what` and `call` are copied because they are parameters of `time`, which returns
            // while its threads still run.
            threads.emplace_back([&, what, call, db = c.get()] {
                timeUntil(
                    deadline,
                    [&] {
                        const bool ok = db && call(db);
                        if (!ok) {
                            note(std::string(what) + ": " +
                                 (db ? db::lastError(db).toStdString() : "no connection"));
                        }
                        return ok;
                    },
                    into, result, lock);
            });
        }
    };
    time(readers, result.readMs, "read", [](db::DbConnection* db) {
        return db::callProcedure(db, "tv_board_count", {}) != nullptr;
    });
    time(writers, result.writeMs, "write", [](db::DbConnection* db) {
        return db::execute(db, QByteArray("INSERT INTO tv_bench_write (v) VALUES (1)"));
    });
    std::thread side;
    if (meanwhile) {
        // A single thread makes these calls in turn, so state that only `meanwhile` touches needs
        // no lock and can be read after the join.
        side = std::thread([&] {
            while (Clock::now() < deadline) {
                meanwhile();
            }
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    if (side.joinable()) {
        side.join();
    }
    return result;
}

} // namespace tovalin::bench
