#pragma once

// Where bench/identity_bench.cpp works: one server, or a cluster whose
// node 1 takes what is made and node 2 the other players' calls.

#include "store/db.h"

#include <QString>
#include <functional>
#include <string>
#include <vector>

namespace tovalin::bench {

struct Place {
    std::string label;
    QString databaseName;
    // The administrator where accounts and identities are made (node 1).
    std::function<db::Connection()> admin;
    // The administrator and the published account where other players call
    // (node 2 of a cluster).
    std::function<db::Connection()> otherAdmin;
    std::function<db::Connection()> published;
};

// Sign-in (its two calls) and registration (its one call) with each number
// of accounts stored.
bool timeAccounts(const Place& place, const std::vector<int>& levels, int samples);

// Players signing in and writing at once, before and after `rows` expired
// sessions and request ids are stored (over `accounts` of them).
bool timeRows(const Place& place, int rows, int accounts, int players, double seconds);

// A database user per signed-in player, made and dropped with each number of
// such users present, and other players' calls meanwhile.
// Sign-ins come back to back (rate 0) or at each rate a second.
bool timeIdentities(const Place& place, const std::vector<int>& levels,
                    const std::vector<double>& rates, double seconds);

} // namespace tovalin::bench
