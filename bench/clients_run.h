#pragma once

// One timed run of many board clients against a board database, one server
// or a cluster, and what it found (bench/clients_bench.cpp).

#include "core/bootstrap.h"
#include "store/db.h"

#include <QString>
#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace tovalin::bench {

using Clock = std::chrono::steady_clock;

struct Settings {
    int clients = 50;
    int seconds = 60;
    int entries = 100000;
    int daySeconds = 10;
};

enum Op { Refresh, Click, CheckIn, Buy, kOpCount };
extern const char* const kOpNames[kOpCount];

// What one client saw: times per operation (and when each began, in seconds
// from the run's start) and the coins its answers moved.
struct Tally {
    std::vector<double> ms[kOpCount];
    std::vector<double> began[kOpCount];
    // The board's first connection, opened before the clock starts.
    std::vector<double> connectMs;
    int connectFailures = 0;
    double rewards = 0;
    double spent = 0;
    int checkIns = 0;
    int places = 0;
    int failures = 0;
    std::string firstFailure;
    std::map<int, int> outcomes[kOpCount];

    void fail(const QString& what);
    void add(const Tally& other);
    size_t operations() const;
};

struct Account {
    QString name;
    QString token;
};

// The board database a run goes to: nodes numbered from 1 (one for a single
// server).
class BenchBoard {
public:
    virtual ~BenchBoard() = default;
    virtual int nodeCount() const = 0;
    // The administrator, in the GBK session; on a cluster its reads wait
    // for what any node committed.
    virtual db::Connection admin(int node) const = 0;
    virtual db::Connection published() const = 0;
    // UTF-8 statements run as the administrator on node 1.
    virtual bool run(const QString& sql) const = 0;
    // What a bootstrap page naming these nodes (1-based) gives the client.
    virtual BootstrapConfig config(const std::vector<int>& nodes) const = 0;
};

// Fills the board with the operator's rows and `entries` entries, and
// registers, signs in and publishes an entry for each account.
bool prepareBoard(const BenchBoard& board, const Settings& settings,
                  std::vector<Account>& accounts);

struct Day {
    int places = 0;
    int checkIns = 0;
};

struct RunResult {
    std::string label;
    int clients = 0;
    Clock::time_point started;
    double seconds = 0;
    Tally tally;
    std::vector<Day> days;
    double longestDayEndMs = 0;
    // Summed over the nodes that answered before and after the run.
    std::map<std::string, double> server;
    int serverNodes = 0;
    double coinsBefore = 0;
    double coinsAfter = 0;
    // For spread clients: how many ended on each node of the page.
    std::vector<int> clientsOnNode;
};

struct RunPlan {
    std::string label;
    int clients = 0;
    // The page's nodes; with spread set, client i starts on the
    // (i mod n)-th of them instead of one chosen at random.
    std::vector<int> nodes{1};
    bool spread = false;
    // Done once, on a thread of its own, this many seconds in.
    double eventAt = -1;
    std::function<void()> event;
};

RunResult runClients(const BenchBoard& board, const std::vector<Account>& accounts,
                     const RunPlan& plan, const Settings& settings);

double percentile(std::vector<double> values, double p);
double perSecond(const RunResult& r);
double longestMs(const RunResult& r);
int callsOver(const RunResult& r, double ms);
// Most places found on the board on any one day of the run.
int mostPlacesADay(const RunResult& r);
bool coinsKept(const RunResult& r);

void printRun(const RunResult& r);
// Every answer expected; each day's places and check-ins match the answers
// that reported them; at most five places a day.
bool checkRun(const RunResult& r);

} // namespace tovalin::bench
