/*
 * Simulates many signed-in boards against one database and checks that its books balance.
 * prepareBoard comes first: it fills the tables and leaves a token in each account. runClients
 * then gives each client a thread, a Player and a Tally of its own, while the calling thread ends
 * the simulated days under them. Players choose their calls from what their last refresh showed
 * and count what the server told them. Once the threads are joined the tallies are summed, and
 * checkRun and coinsKept hold them against what the database contained.
 */
#include "clients_run.h"

#include "board/model/board_query.h"
#include "board/model/board_reads.h"
#include "board/model/paging.h"
#include "board/model/points.h"
#include "board_fill.h"
#include "core/number.h"
#include "core/session.h"
#include "store/board_calls.h"
#include "store/nodes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <latch>
#include <memory>
#include <optional>
#include <random>
#include <thread>

namespace tovalin::bench {

using Outcome = calls::Outcome;

// Indexed by Op, so the order must follow that enum.
const char* const kOpNames[kOpCount] = {"refresh", "page click", "check-in", "buy a place"};

namespace {

// The operator's amounts: a place costs four check-ins.
constexpr char kReward[] = "5";
constexpr char kPlacePrice[] = "20";
constexpr char kSignUpBonus[] = "100";
constexpr char kPublishPrice[] = "10";

double secondsBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

// One signed-in board: the session values the MainWindow keeps, and what its
// last refresh showed.
class Player {
public:
    // nodes is null when the run is not spread. The seed fixes the random draws, so a client draws
    // the same numbers in each run, though what it does with them also depends on the answers.
    Player(const BootstrapConfig& config, std::shared_ptr<db::NodeList> nodes, QString account,
           QString token, unsigned seed)
        : account_(std::move(account)), rng_(seed) {
        s_.bootstrap = config;
        s_.nodes = std::move(nodes);
        s_.accountToken = std::move(token);
    }

    // The board's connection, opened as the first refresh would.
    bool connect(Tally& tally) {
        const auto began = Clock::now();
        s_.mainDb = s_.openSessionDb();
        // Failed attempts are timed too. The caller counts them apart from the other failures and
        // still lets the player run.
        tally.connectMs.push_back(
            std::chrono::duration<double, std::milli>(Clock::now() - began).count());
        return s_.mainDb != nullptr;
    }

    void run(Clock::time_point started, Clock::time_point until, Tally& tally) {
        started_ = started;
        // This refresh must come first: it sets the page count, role name and days that step
        // chooses by. The deadline is looked at only between actions, so the last call may end
        // after it.
        timed(Refresh, tally, [&] { refresh(tally); });
        while (Clock::now() < until) {
            step(tally);
        }
        s_.mainDb.reset();
    }

private:
    // ms and began grow together, so the same index in both is the same call; printStalls relies
    // on that. An early return inside work ends only the lambda, so failed calls are recorded as
    // well.
    template <typename Work> void timed(Op op, Tally& tally, Work work) {
        const auto began = Clock::now();
        work();
        tally.ms[op].push_back(
            std::chrono::duration<double, std::milli>(Clock::now() - began).count());
        tally.began[op].push_back(secondsBetween(started_, began));
    }

    // A player's next action: mostly paging and refreshing; checking in
    // and buying whenever the board offers them.
    void step(Tally& tally) {
        if (refreshAsked_) {
            refreshAsked_ = false;
            timed(Refresh, tally, [&] { refresh(tally); });
            return;
        }
        // Rolls 0 to 19 refresh, 90 to 94 check in, 95 to 99 buy, and the rest click. An offer
        // that does not stand becomes a click: a roll of 92 after today's check-in fails the
        // second test, is too low for the third and turns a page.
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
        // On page 1 a Previous becomes Next, and on the last page a Next becomes Previous. The
        // else keeps a board of a single page from turning the move back again.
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
        // These are the values of the last refresh, corrected by buy. Another client may have
        // filled the bar since, so the server can still refuse.
        return !roleName_.isEmpty() && !placedToday_ && barCount_ < kRecommendedPlaces;
    }

    // MainWindow::refresh, its check-in decision and its lists, without the
    // widgets: one call on a connection kept between refreshes; a read whose
    // connection was lost (or that has none) opens a new one.
    void refresh(Tally& tally) {
        const calls::BoardView view =
            calls::boardView(sessionLink(s_, s_.mainDb), s_.accountToken, kPageSize);
        const calls::AccountState& own = view.own;
        tally.outcomes[Refresh][static_cast<int>(own.outcome)]++;
        // A state that belongs to another account counts as a failure even when the call was
        // answered. Returning here leaves the page and the buying state as the previous refresh
        // set them.
        if (own.outcome != Outcome::Done || own.account != account_) {
            tally.fail(QStringLiteral("refresh: account state %1").arg(int(own.outcome)));
            return;
        }
        const qint64 rowCount = view.rowCount;
        const PageSpan span = firstPageSpan(rowCount);
        expectRows(pageRows(view.newestRows.get(), span.low, span), span, "refresh", tally);
        s_.boardPage = 1;
        s_.boardPageCount = pageCountFor(rowCount);
        // With 100 rows and a first page of 20 the cursor becomes 79.
        s_.boardRowCursor = static_cast<int>(rowCount - 1 - span.size());

        roleName_ = own.roleName;
        QString day;
        // Both days come from the server, so the client's own clock plays no part. Without a role
        // name or a readable field the entry counts as not placed.
        placedToday_ = !roleName_.isEmpty() &&
                       db::readField(view.ownEntry.get(), QStringLiteral("tuijian"), day) &&
                       day == own.today;
        barCount_ = db::recordCount(view.recommended.get());
        // When endDay has cleared the accounts' check-in day, the next refresh finds it different
        // from today_, and step offers the check-in again.
        checkInDay_ = own.checkInDay;
        today_ = own.today;
    }

    // MainWindow::turnBoardPage in mode "0": the count, then the page.
    void click(PageMove move, Tally& tally) {
        const PageTurn turn = turnPage(move, s_.boardPage, s_.boardPageCount);
        BoardPage page = readBoardPage(sessionLink(s_, s_.mainDb), turn.target, s_.boardPageCount,
                                       s_.boardAnchor);
        // A negative deletions count marks a page that could not be read. The return comes before
        // any page state is changed, so the player stays where it was.
        if (page.count.deletions < 0) {
            tally.fail(QStringLiteral("page click: no connection"));
            return;
        }
        s_.mainRecords = std::move(page.rows);
        const PageSpan span = page.span;
        // The rows have been moved into the session by now, so they are read from there and no
        // longer from page.
        expectRows(pageRows(s_.mainRecords.get(), span.low, span), span, "page click", tally);
        s_.boardRowCursor =
            static_cast<int>(rowCursorAfter(page.count.rows, turn.target, s_.boardPageCount));
        s_.boardPage = turn.target;
    }

    void checkIn(Tally& tally) {
        const calls::CoinOutcome outcome =
            calls::checkIn(sessionLink(s_, s_.mainDb), s_.accountToken);
        tally.outcomes[CheckIn][static_cast<int>(outcome.outcome)]++;
        switch (outcome.outcome) {
        case Outcome::Done:
            tally.rewards += textToNumber(outcome.amount);
            tally.checkIns++;
            break;
        // Already checked in is a valid answer that brings no coins. It still asks for the
        // refresh, which updates checkInDay_ so that the check-in is not offered again that day.
        case Outcome::CheckedInToday:
            break;
        default:
            tally.fail(QStringLiteral("check-in: %1").arg(int(outcome.outcome)));
            return;
        }
        refreshAsked_ = true;
    }

    void buy(Tally& tally) {
        const calls::CoinOutcome outcome =
            calls::buyPlace(sessionLink(s_, s_.mainDb), s_.accountToken);
        tally.outcomes[Buy][static_cast<int>(outcome.outcome)]++;
        switch (outcome.outcome) {
        case Outcome::Done:
            tally.spent += textToNumber(outcome.amount);
            tally.places++;
            refreshAsked_ = true;
            break;
        // Refusals are expected when clients compete for places, so they are not failures. A full
        // bar or an entry already placed is noted to make canBuy false until the next refresh; too
        // few coins changes nothing, and the player may try again.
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
    Clock::time_point started_;
    QString roleName_;
    QString checkInDay_;
    // The server's day, as the last refresh read it.
    QString today_;
    bool placedToday_ = false;
    qint64 barCount_ = 0;
    // A check-in or a purchase asks for a refresh, which comes next.
    bool refreshAsked_ = false;
};

// Registers, signs in and publishes an entry for each account, as the
// windows do, one after another: two registrations at the same time can be
// answered "failed" (left open). The players stand for many addresses, so
// the per-address registration count is cleared before each.
bool prepareAccounts(const BenchBoard& board, std::vector<Account>& accounts) {
    const db::Connection db = board.published();
    const db::Connection admin = board.admin(1);
    for (size_t i = 0; i < accounts.size(); ++i) {
        Account& a = accounts[i];
        if (!db::execute(admin.get(), QByteArray("DELETE FROM tv_registration"))) {
            return false;
        }
        const QString password = QStringLiteral("pw-") + a.name;
        const calls::Registration r{a.name, password, QStringLiteral("问题"),
                                    QStringLiteral("答案"), QString()};
        if (calls::registerAccount(db.get(), r) != Outcome::Done) {
            return false;
        }
        const calls::SignInParams params = calls::signInParams(db.get(), a.name);
        const calls::SignIn signIn = calls::signIn(db.get(), a.name, password, params.challenge);
        // Each account gets a different number here: the first 200000000, the next 200000001. The
        // answers of the sign-in and of this call are checked together below.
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

// Adds up the first column of all rows, which for a COUNT is the count itself. No rows give 0,
// while a failed statement gives nullopt, so callers can tell the two apart.
std::optional<double> querySum(db::DbConnection* db, const QString& statement) {
    if (!db::execute(db, statement)) {
        return std::nullopt;
    }
    auto rs = db::storeResult(db);
    if (!rs) {
        return std::nullopt;
    }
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

// The name pattern limits the sum to the accounts prepareBoard makes; -1 stands for a failed
// query.
double coinsHeld(db::DbConnection* db) {
    return querySum(db, QStringLiteral("SELECT User_jifen FROM user WHERE User_id LIKE 'client%'"))
        .value_or(-1);
}

// What one day left behind, counted under lock, then cleared as a new day
// would find it. On a cluster another node's write can abort it at commit;
// it is then made again.
std::optional<Day> tryEndDay(db::DbConnection* db) {
    // The day is read once: tv_today() in a condition would be called for
    // every row.
    if (!db::execute(db, QByteArray("SELECT tv_today()"))) {
        return std::nullopt;
    }
    QString day;
    // The result set is a temporary that lives until the end of this condition, long enough for
    // day to be filled.
    if (!db::readField(db::storeResult(db).get(), 0, day)) {
        return std::nullopt;
    }
    const QString today = db::quoteValue(db, day);
    if (!db::execute(db, QByteArray("START TRANSACTION"))) {
        return std::nullopt;
    }
    // FOR UPDATE holds the counted rows until the commit. Otherwise a place bought between the
    // count and the UPDATE would be cleared without being counted, and checkRun would miss it.
    const auto places = querySum(
        db, QStringLiteral("SELECT COUNT(*) FROM fuwu WHERE tuijian=%1 FOR UPDATE").arg(today));
    const auto checkIns = querySum(
        db,
        QStringLiteral("SELECT COUNT(*) FROM user WHERE User_qiandao=%1 FOR UPDATE").arg(today));
    // The counts are returned only once COMMIT has succeeded. Returned earlier, they could be
    // counted again by the next attempt after an aborted commit.
    if (places && checkIns &&
        db::execute(db, QStringLiteral("UPDATE fuwu SET tuijian='' WHERE tuijian=%1").arg(today)) &&
        db::execute(db, QByteArray("UPDATE user SET User_qiandao=''")) &&
        db::execute(db, QByteArray("COMMIT"))) {
        return Day{static_cast<int>(*places), static_cast<int>(*checkIns)};
    }
    // Releases the locks and puts the day's marks back, so another attempt counts them in full.
    db::execute(db, QByteArray("ROLLBACK"));
    return std::nullopt;
}

// Tries up to 100 times with 50 ms between, so giving up takes at least 5 s. The connection is
// passed by reference because a dead one is replaced, and the caller goes on with the new one. A
// day of -1 and -1 cannot come from a count and marks the failure.
Day endDay(const BenchBoard& board, db::Connection& admin) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (const auto day = tryEndDay(admin.get())) {
            return *day;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (!db::execute(admin.get(), QByteArray("select 1"))) {
            admin = board.admin(1);
        }
    }
    std::fprintf(stderr, "the day could not be ended: %s\n",
                 db::lastError(admin.get()).toStdString().c_str());
    return {-1, -1};
}

// Server counters worth comparing between runs.
std::map<std::string, double> serverStatus(db::DbConnection* db) {
    std::map<std::string, double> status;
    db::execute(db, QByteArray("SELECT VARIABLE_NAME, VARIABLE_VALUE FROM "
                               "information_schema.GLOBAL_STATUS WHERE VARIABLE_NAME IN "
                               "('CONNECTIONS','INNODB_ROW_LOCK_WAITS','INNODB_ROW_LOCK_TIME',"
                               "'QUESTIONS','WSREP_LOCAL_CERT_FAILURES','WSREP_LOCAL_BF_ABORTS')"));
    auto rs = db::storeResult(db);
    db::firstRecord(rs.get());
    for (qint64 i = 0; i < db::recordCount(rs.get()); ++i) {
        QString name;
        QString value;
        db::readField(rs.get(), 0, name);
        db::readField(rs.get(), 1, value);
        // Names are stored in upper case to match the keys printRun looks up, whatever case the
        // server answers in.
        status[name.toUpper().toStdString()] = value.toDouble();
        db::nextRecord(rs.get());
    }
    return status;
}

using NodeStatus = std::map<int, std::map<std::string, double>>;

NodeStatus statusOfNodes(const BenchBoard& board) {
    NodeStatus status;
    for (int node = 1; node <= board.nodeCount(); ++node) {
        // A node that cannot be reached is left out instead of entered with zeros, which would
        // spoil the differences in runClients.
        if (const db::Connection c = board.admin(node)) {
            status[node] = serverStatus(c.get());
        }
    }
    return status;
}

} // namespace

void Tally::fail(const QString& what) {
    // The count is compared before it is raised, so only the first message is kept.
    if (failures++ == 0) {
        firstFailure = what.toStdString();
    }
}

void Tally::add(const Tally& other) {
    for (int op = 0; op < kOpCount; ++op) {
        ms[op].insert(ms[op].end(), other.ms[op].begin(), other.ms[op].end());
        began[op].insert(began[op].end(), other.began[op].begin(), other.began[op].end());
        for (const auto& [code, n] : other.outcomes[op]) {
            outcomes[op][code] += n;
        }
    }
    connectMs.insert(connectMs.end(), other.connectMs.begin(), other.connectMs.end());
    connectFailures += other.connectFailures;
    rewards += other.rewards;
    spent += other.spent;
    checkIns += other.checkIns;
    places += other.places;
    // Must come before the counts are added, or failures would no longer tell whether this tally
    // had a message. Tallies are added in client order, so the message kept is from the
    // lowest-numbered client that failed, not necessarily the earliest in time.
    if (failures == 0 && other.failures > 0) {
        firstFailure = other.firstFailure;
    }
    failures += other.failures;
}

size_t Tally::operations() const {
    size_t n = 0;
    for (const auto& times : ms) {
        n += times.size();
    }
    return n;
}

bool prepareBoard(const BenchBoard& board, const Settings& settings,
                  std::vector<Account>& accounts) {
    const auto fillStarted = Clock::now();
    // The placeholders are not in the order of the constants: qiandao gets 5, zhituijian 20, fabu
    // 10 and zhuce 100. Keep the arguments below in step with them.
    const QString operatorRows =
        QStringLiteral("INSERT INTO Jifen (qiandao,time,zhituijian,fabu,xiugai,zhuce,tuijian,kg) "
                       "VALUES ('%1','0','%2','%3','5','%4','10','关');\n"
                       "INSERT INTO advert (advert_name,advert_url) VALUES "
                       "('排位陪练','http://127.0.0.1/a'),('战队招新','http://127.0.0.1/b');\n"
                       "INSERT INTO zdy (zdy_fuwuqi,zdy_gonggao,ts_1,ts_2,ts_3) VALUES "
                       "('电信一区,电信二区,','欢迎','提示一','提示二','提示三');\n")
            .arg(QLatin1String(kReward), QLatin1String(kPlacePrice), QLatin1String(kPublishPrice),
                 QLatin1String(kSignUpBonus));
    if (!board.run(operatorRows + boardEntryStatements(settings.entries))) {
        std::fprintf(stderr, "filling the board failed\n");
        return false;
    }
    accounts.assign(static_cast<size_t>(settings.clients), {});
    for (int i = 0; i < settings.clients; ++i) {
        // Padded to three digits: client001, client002. coinsHeld finds the accounts by this
        // prefix.
        accounts[static_cast<size_t>(i)].name =
            QStringLiteral("client%1").arg(i + 1, 3, 10, QLatin1Char('0'));
    }
    if (!prepareAccounts(board, accounts)) {
        std::fprintf(stderr, "registering, signing in or publishing failed\n");
        return false;
    }
    std::fprintf(stderr, "board of %d entries and %d signed-in accounts ready in %.1f s\n",
                 settings.entries, settings.clients, secondsBetween(fillStarted, Clock::now()));
    return true;
}

RunResult runClients(const BenchBoard& board, const std::vector<Account>& accounts,
                     const RunPlan& plan, const Settings& settings) {
    RunResult result;
    result.label = plan.label;
    result.clients = plan.clients;
    db::Connection admin = board.admin(1);
    // Clears what preparation or an earlier run left, so the first day counts only this run's
    // places and check-ins. The counts returned are not needed.
    endDay(board, admin);
    result.coinsBefore = coinsHeld(admin.get());
    const NodeStatus before = statusOfNodes(board);
    const BootstrapConfig config = board.config(plan.nodes);
    // Sized before the threads start: each thread keeps a reference to its own element and writes
    // it without a lock, so the vector must not grow.
    std::vector<Tally> tallies(static_cast<size_t>(plan.clients));
    // Every client connects first, all at once; the clock starts once all
    // have tried.
    std::latch connected(plan.clients);
    // started and until are written before go is released and read only after waiting on it, so
    // the threads see both values without a lock.
    std::latch go(1);
    Clock::time_point started;
    Clock::time_point until;
    std::vector<std::thread> threads;
    std::vector<std::shared_ptr<db::NodeList>> clientNodes;
    for (int i = 0; i < plan.clients; ++i) {
        std::shared_ptr<db::NodeList> nodes;
        if (plan.spread) {
            // Clients start on the nodes in turn: with three nodes, clients 0 to 6 get 0, 1, 2, 0,
            // 1, 2, 0. The list is also kept in clientNodes, so its current node can be read after
            // the player is gone.
            nodes = std::make_shared<db::NodeList>(config.dbHost, config.dbPort,
                                                   i % static_cast<int>(plan.nodes.size()));
            clientNodes.push_back(nodes);
        }
        threads.emplace_back([&, i, nodes] {
            const Account& a = accounts[static_cast<size_t>(i)];
            Tally& tally = tallies[static_cast<size_t>(i)];
            Player player(config, nodes, a.name, a.token, 1000u + static_cast<unsigned>(i));
            if (!player.connect(tally)) {
                // The latch below is counted down even after a failed connection; otherwise
                // connected.wait() would never return.
                tally.connectFailures++;
            }
            connected.count_down();
            go.wait();
            player.run(started, until, tally);
        });
    }
    connected.wait();
    started = Clock::now();
    result.started = started;
    until = started + std::chrono::seconds(settings.seconds);
    go.count_down();
    // The event keeps its time however long a day takes to end.
    if (plan.event) {
        threads.emplace_back([&] {
            std::this_thread::sleep_until(started +
                                          std::chrono::duration_cast<Clock::duration>(
                                              std::chrono::duration<double>(plan.eventAt)));
            plan.event();
        });
    }
    // With 60 s and days of 20 s this ends days at 20 and 40; the third is ended after the clients
    // have stopped. The times are fixed points from the start, so a slow ending does not shift the
    // later ones, and sleep_until returns at once for a time already past.
    for (auto day = started + std::chrono::seconds(settings.daySeconds); day < until;
         day += std::chrono::seconds(settings.daySeconds)) {
        std::this_thread::sleep_until(day);
        const auto ending = Clock::now();
        result.days.push_back(endDay(board, admin));
        result.longestDayEndMs =
            std::max(result.longestDayEndMs, secondsBetween(ending, Clock::now()) * 1000);
    }
    // The event's thread is joined here too. Only after this may the tallies and node lists be
    // read.
    for (std::thread& t : threads) {
        t.join();
    }
    result.seconds = secondsBetween(started, Clock::now());
    if (plan.spread) {
        result.clientsOnNode.assign(plan.nodes.size(), 0);
        for (const auto& nodes : clientNodes) {
            result.clientsOnNode[static_cast<size_t>(nodes->current())]++;
        }
    }
    // The last day is ended after the join, so calls that finished past the deadline are counted
    // on both sides.
    result.days.push_back(endDay(board, admin));
    result.coinsAfter = coinsHeld(admin.get());
    for (const auto& [node, after] : statusOfNodes(board)) {
        const auto was = before.find(node);
        // Only nodes read both before and after are counted, as a counter needs two readings. The
        // server's totals run from its start, so the first reading is taken off: 900 before and
        // 1500 after add 600 for that node. The bench's own statements are included.
        if (was == before.end()) {
            continue;
        }
        result.serverNodes++;
        for (const auto& [name, value] : after) {
            const auto it = was->second.find(name);
            result.server[name] += it == was->second.end() ? value : value - it->second;
        }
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
    // The smallest value with at least the share p at or below it: for 10 values and 0.95,
    // ceil(9.5) is 10, so index 9, the largest. The copy is sorted, so the caller's values stay in
    // call order, which matching them to began needs.
    const auto at = static_cast<size_t>(std::ceil(p * static_cast<double>(values.size()))) - 1;
    return values[std::min(at, values.size() - 1)];
}

double perSecond(const RunResult& r) {
    // Divides by the measured time, which includes the calls that ran past the deadline.
    return static_cast<double>(r.tally.operations()) / r.seconds;
}

double longestMs(const RunResult& r) {
    double longest = 0;
    for (const auto& times : r.tally.ms) {
        for (const double ms : times) {
            longest = std::max(longest, ms);
        }
    }
    return longest;
}

int callsOver(const RunResult& r, double limit) {
    int n = 0;
    for (const auto& times : r.tally.ms) {
        n += static_cast<int>(
            std::count_if(times.begin(), times.end(), [limit](double ms) { return ms > limit; }));
    }
    return n;
}

int mostPlacesADay(const RunResult& r) {
    int most = 0;
    for (const Day& d : r.days) {
        most = std::max(most, d.places);
    }
    return most;
}

bool coinsKept(const RunResult& r) {
    // With 1000 before, 50 rewarded and 40 spent, 1010 must be left. The amounts are doubles, so a
    // tiny rounding difference is allowed.
    return std::abs(r.coinsBefore + r.tally.rewards - r.tally.spent - r.coinsAfter) < 1e-6;
}

void printRun(const RunResult& r) {
    std::printf("  %s%s%d client%s, %.1f s: %zu operations, %.1f per second\n", r.label.c_str(),
                r.label.empty() ? "" : ": ", r.clients, r.clients == 1 ? "" : "s", r.seconds,
                r.tally.operations(), perSecond(r));
    const auto& connects = r.tally.connectMs;
    std::printf("    %-12s %7zu  median %7.2f ms  p95 %7.2f ms  max %8.2f ms  failed: %d"
                " (all at once, before the clock)\n",
                "connect", connects.size(), percentile(connects, 0.5), percentile(connects, 0.95),
                connects.empty() ? 0.0 : *std::max_element(connects.begin(), connects.end()),
                r.tally.connectFailures);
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
    // A counter the server did not report prints as -1, which keeps it apart from a true 0.
    const auto s = [&r](const char* name) {
        const auto it = r.server.find(name);
        return it == r.server.end() ? -1.0 : it->second;
    };
    std::printf("    server%s: %.0f connections, %.0f statements, %.0f row lock waits"
                " (%.0f ms waited)\n",
                r.serverNodes > 1 ? " (summed over the nodes)" : "", s("CONNECTIONS"),
                s("QUESTIONS"), s("INNODB_ROW_LOCK_WAITS"), s("INNODB_ROW_LOCK_TIME"));
    if (r.serverNodes > 1) {
        std::printf("    cluster: %d nodes counted, %.0f certification failures, %.0f"
                    " transactions aborted by replicated writes\n",
                    r.serverNodes, s("WSREP_LOCAL_CERT_FAILURES"), s("WSREP_LOCAL_BF_ABORTS"));
    }
}

bool checkRun(const RunResult& r) {
    bool ok = true;
    int places = 0;
    int checkIns = 0;
    // What the players were told is held against what endDay found: days with 10, 9 and 5 places
    // need 24 purchases answered as done. Fewer on the board means a lost write; more means a
    // purchase whose success no player heard of.
    for (const Day& d : r.days) {
        places += d.places;
        checkIns += d.checkIns;
    }
    const int most = mostPlacesADay(r);
    std::printf("    failures: %d%s%s\n", r.tally.failures, r.tally.failures ? ", first: " : "",
                r.tally.firstFailure.c_str());
    ok = ok && r.tally.failures == 0;
    std::printf("    days: %zu (ending one took at most %.0f ms); places bought %d, found on the"
                " board %d, at most %d a day\n",
                r.days.size(), r.longestDayEndMs, r.tally.places, places, most);
    // The sum alone would not show one day above the limit balanced by a quieter one, so the
    // fullest day is checked as well.
    ok = ok && places == r.tally.places && most <= kRecommendedPlaces;
    std::printf("    check-ins rewarded %d, found on the accounts %d\n", r.tally.checkIns,
                checkIns);
    ok = ok && checkIns == r.tally.checkIns;
    return ok;
}

} // namespace tovalin::bench
