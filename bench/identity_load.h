#pragma once

// Other players' calls timed while something else runs on the database
// (bench/identity_bench.cpp): reads through the published account, writes
// as the administrator, each on connections of their own.

#include "store/db.h"

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace tovalin::bench {

struct Latencies {
    std::vector<double> readMs;
    std::vector<double> writeMs;
    int failures = 0;
    std::string firstFailure;
};

struct LoadPlan {
    std::function<db::Connection()> reader;
    std::function<db::Connection()> writer;
    int readers = 4;
    int writers = 2;
    double seconds = 10;
};

// Runs the readers and writers for plan.seconds while `meanwhile` is called
// again and again on a thread of its own (once more after the time is up is
// never started); no `meanwhile` gives the quiet figures.
Latencies timeOtherCalls(const LoadPlan& plan, const std::function<void()>& meanwhile = {});

// The table the writers insert into, made once in the board database.
inline constexpr const char* kWriteTable =
    "CREATE TABLE IF NOT EXISTS tv_bench_write (id BIGINT AUTO_INCREMENT PRIMARY KEY, "
    "v INT NOT NULL) ENGINE=InnoDB";

double msSince(std::chrono::steady_clock::time_point start);

} // namespace tovalin::bench
