// Many players on one server: each client is a thread with its own
// connections, signed in as its own account through the published database
// account, and does what the board does when its player refreshes, pages,
// checks in and buys a recommended place, through the same calls and reads.
// The same workload runs with one client and then with many; the summary
// gives operations per second and the times of a refresh and a page click,
// and checks that every call got an expected answer, that no coin was lost
// and that no day had more than five places. Run through scripts/bench;
// nothing here asserts a time.
//
// Settings (environment or --name=value): TOVALIN_CLIENTS (50),
// TOVALIN_CLIENTS_SECONDS per run (60), TOVALIN_CLIENTS_ENTRIES on the board
// (100000), TOVALIN_CLIENTS_DAY_SECONDS (10): the operator's stand-in for
// midnight, which clears today's check-ins and places so that every run
// sees many days of races for them.

#include "board/model/board_query.h"
#include "board/model/board_reads.h"
#include "board/model/paging.h"
#include "board/model/points.h"
#include "board_fill.h"
#include "core/clock.h"
#include "core/number.h"
#include "core/session.h"
#include "store/board_calls.h"
#include "store/db.h"
#include "support/test_db.h"

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

namespace {

using namespace tovalin;
using Outcome = calls::Outcome;
using Clock = std::chrono::steady_clock;

struct Settings {
    int clients = 50;
    int seconds = 60;
    int entries = 100000;
    int daySeconds = 10;
};

int setting(int argc, char** argv, const char* flag, const char* variable, int fallback) {
    const std::string prefix = std::string("--") + flag + "=";
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]).rfind(prefix, 0) == 0) {
            return std::atoi(argv[i] + prefix.size());
        }
    }
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(variable, &ok);
    return ok ? value : fallback;
}

// The operator's amounts: a place costs four check-ins.
constexpr char kReward[] = "5";
constexpr char kPlacePrice[] = "20";
constexpr char kSignUpBonus[] = "100";
constexpr char kPublishPrice[] = "10";

QString accountName(int i) {
    return QStringLiteral("client%1").arg(i, 3, 10, QLatin1Char('0'));
}

enum Op { Refresh, Click, CheckIn, Buy, kOpCount };
const char* const kOpNames[kOpCount] = {"refresh", "page click", "check-in", "buy a place"};

// What one client saw: times per operation and the coins its answers moved.
struct Tally {
    std::vector<double> ms[kOpCount];
    double rewards = 0;
    double spent = 0;
    int checkIns = 0;
    int places = 0;
    int failures = 0;
    std::string firstFailure;
    std::map<int, int> outcomes[kOpCount];

    void fail(const QString& what) {
        if (failures++ == 0) {
            firstFailure = what.toStdString();
        }
    }
    void add(const Tally& other) {
        for (int op = 0; op < kOpCount; ++op) {
            ms[op].insert(ms[op].end(), other.ms[op].begin(), other.ms[op].end());
            for (const auto& [code, n] : other.outcomes[op]) {
                outcomes[op][code] += n;
            }
        }
        rewards += other.rewards;
        spent += other.spent;
        checkIns += other.checkIns;
        places += other.places;
        if (failures == 0 && other.failures > 0) {
            firstFailure = other.firstFailure;
        }
        failures += other.failures;
    }
    size_t operations() const {
        size_t n = 0;
        for (const auto& times : ms) {
            n += times.size();
        }
        return n;
    }
};

// One signed-in board: the session values the MainWindow keeps, and what its
// last refresh showed.
class Player {
public:
    Player(const BootstrapConfig& config, QString account, QString token, unsigned seed)
        : account_(std::move(account)), rng_(seed) {
        s_.bootstrap = config;
        s_.accountToken = std::move(token);
    }

    void run(Clock::time_point until, Tally& tally) {
        timed(Refresh, tally, [&] { refresh(tally); });
        while (Clock::now() < until) {
            step(tally);
        }
        s_.mainDb.reset();
    }

private:
    template <typename Work> void timed(Op op, Tally& tally, Work work) {
        const auto started = Clock::now();
        work();
        tally.ms[op].push_back(
            std::chrono::duration<double, std::milli>(Clock::now() - started).count());
    }

    // A player's next action: mostly paging and refreshing; checking in
    // and buying whenever the board offers them.
    void step(Tally& tally) {
        if (refreshAsked_) {
            refreshAsked_ = false;
            timed(Refresh, tally, [&] { refresh(tally); });
            return;
        }
        const int r = static_cast<int>(rng_() % 100);
        if (r < 20) {
            timed(Refresh, tally, [&] { refresh(tally); });
        } else if (r >= 90 && r < 95 && checkInDay_ != today_) {
            timed(CheckIn, tally, [&] { checkIn(tally); });
        } else if (r >= 95 && canBuy()) {
            timed(Buy, tally, [&] { buy(tally); });
        } else {
            timed(Click, tally, [&] { click(nextMove(), tally); });
        }
    }

    // Through the board as a player would, with the buttons the board
    // leaves enabled.
    PageMove nextMove() {
        const int r = static_cast<int>(rng_() % 100);
        PageMove move = r < 60   ? PageMove::Next
                        : r < 85 ? PageMove::Previous
                        : r < 93 ? PageMove::First
                                 : PageMove::Last;
        if (move == PageMove::Next && s_.boardPage >= s_.boardPageCount) {
            move = PageMove::Previous;
        } else if (move == PageMove::Previous && s_.boardPage <= 1) {
            move = PageMove::Next;
        }
        return move;
    }

    // The recommend button is enabled for a published entry not placed
    // today, and the board refuses a full bar before asking the database.
    bool canBuy() const {
        return !roleName_.isEmpty() && !placedToday_ && barCount_ < kRecommendedPlaces;
    }

    // MainWindow::refresh, its check-in decision and its lists, without the
    // widgets.
    void refresh(Tally& tally) {
        s_.mainDb = s_.openSessionDb();
        const db::ReadLink db = sessionLink(s_, s_.mainDb);
        const calls::AccountState own = calls::accountState(db, s_.accountToken);
        tally.outcomes[Refresh][static_cast<int>(own.outcome)]++;
        if (own.outcome != Outcome::Done || own.account != account_) {
            tally.fail(QStringLiteral("refresh: account state %1").arg(int(own.outcome)));
            return;
        }
        const qint64 rowCount = boardRowCount(db);
        const PageSpan span = firstPageSpan(rowCount);
        s_.mainRecords = boardRows(db, span, rowCount);
        expectRows(pageRows(s_.mainRecords.get(), span.low, span), span, "refresh", tally);
        s_.boardPage = 1;
        s_.boardPageCount = pageCountFor(rowCount);
        s_.boardRowCursor = static_cast<int>(rowCount - 1 - span.size());

        roleName_ = own.roleName;
        placedToday_ = false;
        if (!roleName_.isEmpty()) {
            auto placed = ownEntryRecords(db, own.roleName, own.server);
            QString day;
            placedToday_ =
                db::readField(placed.get(), QStringLiteral("tuijian"), day) && day == own.today;
        }
        s_.recommendedRecords = recommendedRecords(db);
        barCount_ = db::recordCount(s_.recommendedRecords.get());
        checkInDay_ = own.checkInDay;
        today_ = own.today;
        if (checkInDay_ != today_) {
            s_.mainRecords = pointRecords(db);
        }
        s_.mainRecords = advertRecords(db);
        s_.mainRecords = textRecords(db);
    }

    // MainWindow::turnBoardPage in mode "0".
    void click(PageMove move, Tally& tally) {
        if (!boardAnswers(s_.mainDb.get())) {
            db::Connection fresh = s_.openSessionDb();
            if (!boardAnswers(fresh.get())) {
                tally.fail(QStringLiteral("page click: no connection"));
                return;
            }
            s_.mainDb = std::move(fresh);
        }
        const PageTurn turn = turnPage(move, s_.boardPage, s_.boardPageCount);
        const BoardCount count = boardCount(sessionLink(s_, s_.mainDb));
        const PageSpan span = pageSpan(count.rows, turn.target, s_.boardPageCount);
        s_.mainRecords = boardRows(sessionLink(s_, s_.mainDb), span, count, s_.boardAnchor);
        expectRows(pageRows(s_.mainRecords.get(), span.low, span), span, "page click", tally);
        s_.boardRowCursor =
            static_cast<int>(rowCursorAfter(count.rows, turn.target, s_.boardPageCount));
        s_.boardPage = turn.target;
    }

    void checkIn(Tally& tally) {
        const calls::CoinOutcome outcome = calls::checkIn(s_.mainDb.get(), s_.accountToken);
        tally.outcomes[CheckIn][static_cast<int>(outcome.outcome)]++;
        switch (outcome.outcome) {
        case Outcome::Done:
            tally.rewards += textToNumber(outcome.amount);
            tally.checkIns++;
            break;
        case Outcome::CheckedInToday:
            break;
        default:
            tally.fail(QStringLiteral("check-in: %1").arg(int(outcome.outcome)));
            return;
        }
        refreshAsked_ = true;
    }

    void buy(Tally& tally) {
        const calls::CoinOutcome outcome = calls::buyPlace(s_.mainDb.get(), s_.accountToken);
        tally.outcomes[Buy][static_cast<int>(outcome.outcome)]++;
        switch (outcome.outcome) {
        case Outcome::Done:
            tally.spent += textToNumber(outcome.amount);
            tally.places++;
            refreshAsked_ = true;
            break;
        case Outcome::BarFull:
            barCount_ = kRecommendedPlaces;
            break;
        case Outcome::AlreadyPlaced:
            placedToday_ = true;
            break;
        case Outcome::TooFewCoins:
            break;
        default:
            tally.fail(QStringLiteral("buy a place: %1").arg(int(outcome.outcome)));
            break;
        }
    }

    // Nothing is deleted while the clients run, so every page is whole.
    static void expectRows(const QList<QStringList>& rows, PageSpan span, const char* what,
                           Tally& tally) {
        if (rows.size() != span.size()) {
            tally.fail(QStringLiteral("%1: %2 rows for %3")
                           .arg(QLatin1String(what))
                           .arg(rows.size())
                           .arg(span.size()));
        }
    }

    Session s_;
    QString account_;
    std::mt19937 rng_;
    QString roleName_;
    QString checkInDay_;
    // The server's day, as the last refresh read it.
    QString today_;
    bool placedToday_ = false;
    qint64 barCount_ = 0;
    // A check-in or a purchase asks for a refresh, which comes next.
    bool refreshAsked_ = false;
};

struct Account {
    QString name;
    QString token;
};

// Registers, signs in and publishes an entry for each account, as the
// windows do, one after another: two registrations at the same time can be
// answered "failed" (left open).
bool prepareAccounts(const test::TestDatabase& database, std::vector<Account>& accounts) {
    const db::Connection db = database.connectPublished();
    for (size_t i = 0; i < accounts.size(); ++i) {
        Account& a = accounts[i];
        const QString password = QStringLiteral("pw-") + a.name;
        const calls::Registration r{a.name, password, QStringLiteral("问题"),
                                    QStringLiteral("答案"), QString()};
        if (calls::registerAccount(db.get(), r) != Outcome::Done) {
            return false;
        }
        const calls::SignInParams params = calls::signInParams(db.get(), a.name);
        const calls::SignIn signIn = calls::signIn(db.get(), a.name, password, params.challenge);
        const calls::EntrySave saved = calls::saveEntry(
            db.get(), signIn.token,
            {QStringLiteral("电信一区"), QStringLiteral("黄金5"), QStringLiteral("中单"),
             QString::number(200000000 + i), QStringLiteral("客户端") + a.name,
             QStringLiteral("天天在线，一起上分")},
            QString(), QString());
        if (signIn.outcome != Outcome::Done || saved.outcome != Outcome::Done) {
            return false;
        }
        a.token = signIn.token;
    }
    return true;
}

double querySum(db::DbConnection* db, const QString& statement) {
    db::execute(db, statement);
    auto rs = db::storeResult(db);
    double sum = 0;
    db::firstRecord(rs.get());
    for (qint64 i = 0; i < db::recordCount(rs.get()); ++i) {
        QString value;
        db::readField(rs.get(), 0, value);
        sum += textToNumber(value);
        db::nextRecord(rs.get());
    }
    return sum;
}

double coinsHeld(db::DbConnection* db) {
    return querySum(db, QStringLiteral("SELECT User_jifen FROM user WHERE User_id LIKE 'client%'"));
}

// What one day left behind, counted under lock, then cleared as a new day
// would find it.
struct Day {
    int places = 0;
    int checkIns = 0;
};
Day endDay(db::DbConnection* db) {
    const QString today = db::quoteValue(db, todayText(SystemClock()));
    Day day;
    db::execute(db, QByteArray("START TRANSACTION"));
    day.places = static_cast<int>(querySum(
        db, QStringLiteral("SELECT COUNT(*) FROM fuwu WHERE tuijian=%1 FOR UPDATE").arg(today)));
    day.checkIns = static_cast<int>(querySum(
        db,
        QStringLiteral("SELECT COUNT(*) FROM user WHERE User_qiandao=%1 FOR UPDATE").arg(today)));
    db::execute(db, QStringLiteral("UPDATE fuwu SET tuijian='' WHERE tuijian=%1").arg(today));
    db::execute(db, QStringLiteral("UPDATE user SET User_qiandao=''"));
    db::execute(db, QByteArray("COMMIT"));
    return day;
}

// Server counters worth comparing between runs.
std::map<std::string, double> serverStatus(db::DbConnection* db) {
    std::map<std::string, double> status;
    db::execute(db, QByteArray("SELECT VARIABLE_NAME, VARIABLE_VALUE FROM "
                               "information_schema.GLOBAL_STATUS WHERE VARIABLE_NAME IN "
                               "('CONNECTIONS','INNODB_ROW_LOCK_WAITS','INNODB_ROW_LOCK_TIME',"
                               "'QUESTIONS')"));
    auto rs = db::storeResult(db);
    db::firstRecord(rs.get());
    for (qint64 i = 0; i < db::recordCount(rs.get()); ++i) {
        QString name;
        QString value;
        db::readField(rs.get(), 0, name);
        db::readField(rs.get(), 1, value);
        status[name.toUpper().toStdString()] = value.toDouble();
        db::nextRecord(rs.get());
    }
    return status;
}

struct RunResult {
    int clients = 0;
    double seconds = 0;
    Tally tally;
    std::vector<Day> days;
    std::map<std::string, double> server;
};

RunResult runClients(const test::TestDatabase& database, const BootstrapConfig& config,
                     const std::vector<Account>& accounts, int clients, const Settings& settings) {
    RunResult result;
    result.clients = clients;
    const db::Connection admin = database.connect();
    endDay(admin.get());
    const auto before = serverStatus(admin.get());
    std::vector<Tally> tallies(static_cast<size_t>(clients));
    const auto started = Clock::now();
    const auto until = started + std::chrono::seconds(settings.seconds);
    std::vector<std::thread> threads;
    for (int i = 0; i < clients; ++i) {
        threads.emplace_back([&, i] {
            const Account& a = accounts[static_cast<size_t>(i)];
            Player(config, a.name, a.token, 1000u + static_cast<unsigned>(i))
                .run(until, tallies[static_cast<size_t>(i)]);
        });
    }
    for (auto day = started + std::chrono::seconds(settings.daySeconds); day < until;
         day += std::chrono::seconds(settings.daySeconds)) {
        std::this_thread::sleep_until(day);
        result.days.push_back(endDay(admin.get()));
    }
    for (std::thread& t : threads) {
        t.join();
    }
    result.seconds = std::chrono::duration<double>(Clock::now() - started).count();
    result.days.push_back(endDay(admin.get()));
    const auto after = serverStatus(admin.get());
    for (const auto& [name, value] : after) {
        result.server[name] = before.count(name) ? value - before.at(name) : value;
    }
    for (const Tally& t : tallies) {
        result.tally.add(t);
    }
    return result;
}

double percentile(std::vector<double> values, double p) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const auto at = static_cast<size_t>(std::ceil(p * static_cast<double>(values.size()))) - 1;
    return values[std::min(at, values.size() - 1)];
}

double perSecond(const RunResult& r) {
    return static_cast<double>(r.tally.operations()) / r.seconds;
}

void printRun(const RunResult& r) {
    std::printf("  %d client%s, %.1f s: %zu operations, %.1f per second\n", r.clients,
                r.clients == 1 ? "" : "s", r.seconds, r.tally.operations(), perSecond(r));
    for (int op = 0; op < kOpCount; ++op) {
        const auto& times = r.tally.ms[op];
        std::printf("    %-12s %7zu  median %7.2f ms  p95 %7.2f ms  max %8.2f ms  answers:",
                    kOpNames[op], times.size(), percentile(times, 0.5), percentile(times, 0.95),
                    times.empty() ? 0.0 : *std::max_element(times.begin(), times.end()));
        for (const auto& [code, n] : r.tally.outcomes[op]) {
            std::printf(" %d×%d", code, n);
        }
        std::printf("\n");
    }
    const auto s = [&r](const char* name) {
        const auto it = r.server.find(name);
        return it == r.server.end() ? -1.0 : it->second;
    };
    std::printf("    server: %.0f connections, %.0f statements, %.0f row lock waits"
                " (%.0f ms waited)\n",
                s("CONNECTIONS"), s("QUESTIONS"), s("INNODB_ROW_LOCK_WAITS"),
                s("INNODB_ROW_LOCK_TIME"));
}

// Every answer expected; each day's places and check-ins match the answers
// that reported them; at most five places a day.
bool checkRun(const RunResult& r) {
    bool ok = true;
    int places = 0;
    int checkIns = 0;
    int most = 0;
    for (const Day& d : r.days) {
        places += d.places;
        checkIns += d.checkIns;
        most = std::max(most, d.places);
    }
    std::printf("    failures: %d%s%s\n", r.tally.failures, r.tally.failures ? ", first: " : "",
                r.tally.firstFailure.c_str());
    ok = ok && r.tally.failures == 0;
    std::printf("    days: %zu; places bought %d, found on the board %d, at most %d a day\n",
                r.days.size(), r.tally.places, places, most);
    ok = ok && places == r.tally.places && most <= kRecommendedPlaces;
    std::printf("    check-ins rewarded %d, found on the accounts %d\n", r.tally.checkIns,
                checkIns);
    ok = ok && checkIns == r.tally.checkIns;
    return ok;
}

int runBench(const Settings& settings) {
    test::TestDatabase database;
    if (!database.ok()) {
        std::fprintf(stderr, "no test database: run through scripts/bench\n");
        return 1;
    }
    const auto fillStarted = Clock::now();
    const QString operatorRows =
        QStringLiteral("INSERT INTO Jifen (qiandao,time,zhituijian,fabu,xiugai,zhuce,tuijian,kg) "
                       "VALUES ('%1','0','%2','%3','5','%4','10','关');\n"
                       "INSERT INTO advert (advert_name,advert_url) VALUES "
                       "('排位陪练','http://127.0.0.1/a'),('战队招新','http://127.0.0.1/b');\n"
                       "INSERT INTO zdy (zdy_fuwuqi,zdy_gonggao,ts_1,ts_2,ts_3) VALUES "
                       "('电信一区,电信二区,','欢迎','提示一','提示二','提示三');\n")
            .arg(QLatin1String(kReward), QLatin1String(kPlacePrice), QLatin1String(kPublishPrice),
                 QLatin1String(kSignUpBonus));
    if (!database.run(operatorRows + bench::boardEntryStatements(settings.entries))) {
        std::fprintf(stderr, "filling the board failed\n");
        return 1;
    }
    std::vector<Account> accounts(static_cast<size_t>(settings.clients));
    for (int i = 0; i < settings.clients; ++i) {
        accounts[static_cast<size_t>(i)].name = accountName(i + 1);
    }
    if (!prepareAccounts(database, accounts)) {
        std::fprintf(stderr, "registering, signing in or publishing failed\n");
        return 1;
    }
    std::fprintf(stderr, "board of %d entries and %d signed-in accounts ready in %.1f s\n",
                 settings.entries, settings.clients,
                 std::chrono::duration<double>(Clock::now() - fillStarted).count());

    BootstrapConfig config;
    config.dbHost = database.host();
    config.dbPort = database.port();
    config.dbName = database.name();
    config.dbUser = database.publishedUser();
    config.dbPassword = database.publishedPassword();

    const db::Connection admin = database.connect();
    const double coinsBefore = coinsHeld(admin.get());
    const RunResult alone = runClients(database, config, accounts, 1, settings);
    const RunResult many = runClients(database, config, accounts, settings.clients, settings);
    const double coinsAfter = coinsHeld(admin.get());

    std::printf("\n%d clients on one server: %d entries, %d s per run, a new day every %d s\n",
                settings.clients, settings.entries, settings.seconds, settings.daySeconds);
    bool ok = true;
    for (const RunResult* r : {&alone, &many}) {
        printRun(*r);
        ok = checkRun(*r) && ok;
    }
    const double rewards = alone.tally.rewards + many.tally.rewards;
    const double spent = alone.tally.spent + many.tally.spent;
    const bool coinsKept = std::abs(coinsBefore + rewards - spent - coinsAfter) < 1e-6;
    std::printf("  coins: %.0f before + %.0f rewards - %.0f prices = %.0f; %.0f after: %s\n",
                coinsBefore, rewards, spent, coinsBefore + rewards - spent, coinsAfter,
                coinsKept ? "none lost" : "LOST");
    ok = ok && coinsKept;

    const auto p95 = [](const RunResult& r, Op op) { return percentile(r.tally.ms[op], 0.95); };
    std::printf("\n  %-28s %10s %10s %8s\n", "", "1 client", "many", "ratio");
    std::printf("  %-28s %10.1f %10.1f %7.2fx\n", "operations per second", perSecond(alone),
                perSecond(many), perSecond(many) / perSecond(alone));
    for (const Op op : {Refresh, Click}) {
        const std::string label = std::string(kOpNames[op]) + ", p95 ms";
        std::printf("  %-28s %10.2f %10.2f %7.2fx\n", label.c_str(), p95(alone, op), p95(many, op),
                    p95(many, op) / std::max(p95(alone, op), 1e-9));
    }
    std::printf("  checks: %s\n", ok ? "passed" : "FAILED");
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Settings settings;
    settings.clients = setting(argc, argv, "clients", "TOVALIN_CLIENTS", settings.clients);
    settings.seconds = setting(argc, argv, "seconds", "TOVALIN_CLIENTS_SECONDS", settings.seconds);
    settings.entries = setting(argc, argv, "entries", "TOVALIN_CLIENTS_ENTRIES", settings.entries);
    settings.daySeconds =
        setting(argc, argv, "day-seconds", "TOVALIN_CLIENTS_DAY_SECONDS", settings.daySeconds);
    if (settings.clients < 1 || settings.seconds < 1 || settings.entries < 1 ||
        settings.daySeconds < 1) {
        std::fprintf(stderr, "clients, seconds, entries and day-seconds must be positive\n");
        return 2;
    }
    return runBench(settings);
}
