// Board timings against the real MariaDB: refresh, the four paging clicks,
// pages in the middle of a large board, searches with large results,
// connections and memory over many refreshes, and launch to the sign-in
// window, in the process and as a process drawing on an X display. Run
// through scripts/bench; nothing here asserts a time.

#include "board/main_window.h"
#include "board/model/board_reads.h"
#include "board/model/search_query.h"
#include "board_fill.h"
#include "core/clock.h"
#include "launch_probe.h"
#include "shell/window_kind.h"
#include "store/db.h"
#include "support/test_context.h"
#include "support/test_db.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QUrl>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <malloc.h>
#include <map>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {

using tovalin::MainWindow;
using tovalin::WindowKind;
using tovalin::test::TestContext;
using tovalin::test::TestDatabase;
namespace db = tovalin::db;

constexpr char kAccount[] = "bench01";
constexpr int kSizes[] = {100, 10000, 200000};
constexpr int kLargeBoard = 1000000;

// Lets timers, paints and deferred deletes run, outside the timed part.
void idle() {
    QCoreApplication::processEvents();
}

double residentMiB() {
    long pages = 0;
    long resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) {
            resident = 0;
        }
        std::fclose(f);
    }
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) /
           (1024.0 * 1024.0);
}

// Heap in use: memory given back by an earlier result is reused, so the
// resident size would not show what one result holds.
double heapMiB() {
    return static_cast<double>(mallinfo2().uordblks) / (1024.0 * 1024.0);
}

// The board, with five rows holding today's place; the account owns one of
// them, so every step of the refresh has work.
QString fillStatements(int entries, const QString& today) {
    return tovalin::bench::boardEntryStatements(entries) +
           QStringLiteral(
               "UPDATE fuwu SET tuijian='%1' WHERE id <= 5;\n"
               "INSERT INTO user (User_id,User_password,User_jifen,User_zhuangtai,User_name,"
               "User_fuwuqi) SELECT '%2','x','100','在线',weixin,fuwuqi FROM fuwu WHERE id = 3;\n")
               .arg(today, QString::fromLatin1(kAccount)) +
           QStringLiteral("INSERT INTO advert (advert_name,advert_url) VALUES "
                          "('排位陪练','http://127.0.0.1/a'),('战队招新','http://127.0.0.1/b'),"
                          "('周末赛事','http://127.0.0.1/c');\n"
                          "INSERT INTO zdy (zdy_fuwuqi,zdy_gonggao,ts_1,ts_2,ts_3) VALUES "
                          "('电信一区,电信二区,网通一区,网通二区,双线一区,双线二区,','欢迎',"
                          "'提示一','提示二','提示三');\n");
}

// One filled database and one signed-in board per size, kept for every
// benchmark of that size.
struct Board {
    std::unique_ptr<TestDatabase> database;
    std::unique_ptr<TestContext> app;
    MainWindow* window = nullptr;
    QString error;

    QAbstractButton* button(const char* name) const {
        return window->findChild<QAbstractButton*>(QString::fromLatin1(name));
    }
};

std::map<int, std::unique_ptr<Board>> boards;
std::vector<int> boardOrder;

Board& board(int entries) {
    auto& slot = boards[entries];
    if (slot) {
        return *slot;
    }
    slot = std::make_unique<Board>();
    boardOrder.push_back(entries);
    Board& b = *slot;
    b.database = std::make_unique<TestDatabase>();
    if (!b.database->ok()) {
        b.error = QStringLiteral("no test database: run through scripts/bench");
        return b;
    }
    b.app = std::make_unique<TestContext>(b.database.get());
    const auto started = std::chrono::steady_clock::now();
    if (!b.database->run(fillStatements(entries, tovalin::todayText(b.app->clock)))) {
        b.error = QStringLiteral("filling the board failed");
        return b;
    }
    std::fprintf(stderr, "filled %d entries in %.1f s\n", entries,
                 std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    QWidget* opened = b.app->context.registry.open(WindowKind::Main);
    b.window = qobject_cast<MainWindow*>(opened);
    if (!b.window) {
        b.error = QStringLiteral("MainWindow did not open");
        return b;
    }
    b.app->context.session.accountToken = b.database->sessionFor(QString::fromLatin1(kAccount));
    b.window->findChild<QLabel*>(QStringLiteral("accountLabel"))
        ->setText(QString::fromLatin1(kAccount));
    tovalin::test::settle();
    b.window->refresh();
    idle();
    // Timing a board that shows nothing would mislead.
    const auto* list = b.window->findChild<QTreeWidget*>(QStringLiteral("boardList"));
    const QString page = b.window->findChild<QLabel*>(QStringLiteral("pageLabel"))->text();
    const QString expected = QStringLiteral("1/%1").arg((entries + 8) / 9);
    if (!list || list->topLevelItemCount() != std::min(entries, 9) || page != expected) {
        b.error = QStringLiteral("the board did not show its first page (%1)").arg(page);
        b.window = nullptr;
    }
    return b;
}

// Boards go in reverse order because each context restores the working
// folder of the one made before it.
void releaseBoards() {
    for (auto it = boardOrder.rbegin(); it != boardOrder.rend(); ++it) {
        boards.erase(*it);
    }
    boardOrder.clear();
}

Board* boardFor(benchmark::State& state) {
    Board& b = board(static_cast<int>(state.range(0)));
    if (!b.window) {
        state.SkipWithError(b.error.toStdString().c_str());
        return nullptr;
    }
    state.SetLabel(std::to_string(state.range(0)) + " entries");
    return &b;
}

double elapsedSeconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Only the operation is timed; the event loop runs after it (paints, timers)
// outside the measurement, as it would between two clicks.
void BM_Refresh(benchmark::State& state) {
    Board* b = boardFor(state);
    if (!b) {
        return;
    }
    for (auto _ : state) {
        const auto started = std::chrono::steady_clock::now();
        b->window->refresh();
        state.SetIterationTime(elapsedSeconds(started));
        idle();
    }
}

// Times one click of `timed`, each preceded by untimed clicks that set the
// page it starts from.
void pageClick(benchmark::State& state, const char* timed, std::vector<const char*> setup) {
    Board* b = boardFor(state);
    if (!b) {
        return;
    }
    QAbstractButton* target = b->button(timed);
    std::vector<QAbstractButton*> before;
    for (const char* name : setup) {
        before.push_back(b->button(name));
    }
    for (auto _ : state) {
        for (QAbstractButton* button : before) {
            button->click();
        }
        idle();
        const auto started = std::chrono::steady_clock::now();
        target->click();
        state.SetIterationTime(elapsedSeconds(started));
    }
    idle();
}

void BM_FirstPage(benchmark::State& state) {
    pageClick(state, "firstPageButton", {});
}
void BM_NextPage(benchmark::State& state) {
    pageClick(state, "nextPageButton", {"firstPageButton"});
}
void BM_PrevPage(benchmark::State& state) {
    pageClick(state, "prevPageButton", {"firstPageButton", "nextPageButton"});
}
void BM_LastPage(benchmark::State& state) {
    pageClick(state, "lastPageButton", {});
}

// Clicks in the middle of the board. Reaching the middle by clicking
// through half a million pages would take hours, so the page is set there and
// one untimed click reads it the way a click coming from an end would; from
// then on every click starts from the page shown, as repeated clicks do.
void middleClicks(benchmark::State& state, const char* timed) {
    Board* b = boardFor(state);
    if (!b) {
        return;
    }
    tovalin::Session& s = b->app->context.session;
    s.boardPage = s.boardPageCount / 2;
    s.boardAnchor = {};
    // In the middle both buttons are enabled, whatever the last click left.
    b->button("prevPageButton")->setEnabled(true);
    b->button("nextPageButton")->setEnabled(true);
    b->button("nextPageButton")->click();
    idle();
    QAbstractButton* target = b->button(timed);
    for (auto _ : state) {
        const auto started = std::chrono::steady_clock::now();
        target->click();
        state.SetIterationTime(elapsedSeconds(started));
        idle();
    }
    state.counters["page"] = s.boardPage;
}
void BM_MiddleNextPage(benchmark::State& state) {
    middleClicks(state, "nextPageButton");
}
void BM_MiddlePrevPage(benchmark::State& state) {
    middleClicks(state, "prevPageButton");
}

// The click into the middle without a page shown beside it: read from the
// nearer end with an offset of half the board, as every click was before.
void BM_MiddlePageFromAnEnd(benchmark::State& state) {
    Board* b = boardFor(state);
    if (!b) {
        return;
    }
    tovalin::Session& s = b->app->context.session;
    QAbstractButton* next = b->button("nextPageButton");
    for (auto _ : state) {
        s.boardPage = s.boardPageCount / 2;
        s.boardAnchor = {};
        next->setEnabled(true);
        const auto started = std::chrono::steady_clock::now();
        next->click();
        state.SetIterationTime(elapsedSeconds(started));
        idle();
    }
}

// A search on the large board whose result holds range(0) rows: one server
// matches a tenth of the board, a server and a tier a hundredth. Timed as the
// search button does it (the query, the stored result, the first page
// shown); memory is the heap the result holds.
void BM_Search(benchmark::State& state) {
    Board* b = &board(kLargeBoard);
    if (!b->window) {
        state.SkipWithError(b->error.toStdString().c_str());
        return;
    }
    const auto rows = static_cast<qint64>(state.range(0));
    tovalin::SearchFilters filters{QStringLiteral("电信一区"), std::nullopt, std::nullopt};
    if (rows * 100 == kLargeBoard) {
        filters.tier = QStringLiteral("青铜5");
    }
    const QString mode = tovalin::searchMode(filters);
    tovalin::Session& s = b->app->context.session;
    db::Records* slot = tovalin::searchSlot(s, mode);
    double memory = 0;
    qint64 found = 0;
    for (auto _ : state) {
        *slot = nullptr;
        tovalin::test::settle();
        const double before = heapMiB();
        const auto started = std::chrono::steady_clock::now();
        db::Connection db = s.openSessionDb();
        *slot = tovalin::findSearchResult(tovalin::sessionLink(s, db), filters);
        found = db::recordCount(slot->get());
        b->window->showSearchResult(mode, found);
        state.SetIterationTime(elapsedSeconds(started));
        memory = heapMiB() - before;
        idle();
    }
    state.SetLabel(std::to_string(found) + " rows found");
    state.counters["rows"] = static_cast<double>(found);
    state.counters["held_MiB"] = memory;
    *slot = nullptr;
    if (found != rows) {
        state.SkipWithError("the search did not find the rows it should");
    }
}

// Connections held by this process and seen by the server, before and after
// 100 refreshes; the difference is what the refreshes left open.
void BM_ConnectionsAfter100Refreshes(benchmark::State& state) {
    Board* b = boardFor(state);
    if (!b) {
        return;
    }
    for (auto _ : state) {
        const int clientBefore = db::openConnectionCount();
        const int serverBefore = b->database->databaseConnections();
        for (int i = 0; i < 100; ++i) {
            b->window->refresh();
            idle();
        }
        tovalin::test::settle();
        const int clientAfter = db::openConnectionCount();
        const int serverAfter = b->database->databaseConnections();
        state.counters["client_before"] = clientBefore;
        state.counters["client_after"] = clientAfter;
        state.counters["server_before"] = serverBefore;
        state.counters["server_after"] = serverAfter;
    }
}

// Resident memory of the process before, after 100 and after 1,000 refreshes.
void BM_MemoryOver1000Refreshes(benchmark::State& state) {
    Board* b = boardFor(state);
    if (!b) {
        return;
    }
    for (auto _ : state) {
        const double start = residentMiB();
        double after100 = 0;
        for (int i = 1; i <= 1000; ++i) {
            b->window->refresh();
            idle();
            if (i == 100) {
                tovalin::test::settle();
                after100 = residentMiB();
            }
        }
        tovalin::test::settle();
        state.counters["rss_start_MiB"] = start;
        state.counters["rss_100_MiB"] = after100;
        state.counters["rss_1000_MiB"] = residentMiB();
        state.counters["client_after"] = db::openConnectionCount();
        state.counters["server_after"] = b->database->databaseConnections();
    }
}

// Launch: a fresh context (untimed), then opening the sign-in window, which
// fetches the bootstrap page from a file, connects and reads its texts.
void BM_LaunchToLogin(benchmark::State& state) {
    TestDatabase database;
    if (!database.ok() ||
        !database.run(QStringLiteral("INSERT INTO zdy (zdy_fuwuqi,zdy_gonggao,ts_1,ts_2,ts_3) "
                                     "VALUES ('电信一区,电信二区,','欢迎','一','二','三');\n"))) {
        state.SkipWithError("no test database: run through scripts/bench");
        return;
    }
    QTemporaryDir pageDir;
    const QString pagePath = pageDir.filePath(QStringLiteral("bootstrap.html"));
    QFile page(pagePath);
    if (!page.open(QIODevice::WriteOnly)) {
        state.SkipWithError("cannot write the bootstrap page");
        return;
    }
    page.write(QStringLiteral("<html><body>FWQ=\"%1\" SJK=\"%2\" ZHAO=\"%3\" MM=\"%4\" DK=\"%5\" "
                              "BB=\"2\" GW=\"http://127.0.0.1/\" GX1=\"\" GX2=\"\" GB1=\"1 "
                              "GB2=\"1</body></html>")
                   .arg(database.host(), database.name(), database.user(), database.password())
                   .arg(database.port())
                   .toUtf8());
    page.close();
    const QString url = QUrl::fromLocalFile(pagePath).toString();

    double firstMs = -1;
    bool interactive = true;
    for (auto _ : state) {
        state.PauseTiming();
        auto app = std::make_unique<TestContext>();
        app->context.deployment.bootstrapUrl = url;
        state.ResumeTiming();
        const auto started = std::chrono::steady_clock::now();
        QWidget* login = app->context.registry.open(WindowKind::Login);
        const auto ended = std::chrono::steady_clock::now();
        state.PauseTiming();
        if (firstMs < 0) {
            firstMs = std::chrono::duration<double, std::milli>(ended - started).count();
        }
        interactive = interactive && login && login->isVisible() && app->messages.shown.isEmpty();
        app.reset();
        idle();
        state.ResumeTiming();
    }
    state.counters["first_ms"] = firstMs;
    if (!interactive) {
        state.SkipWithError("the sign-in window did not come up cleanly");
    }
}

// About 130 characters of notice, as operators write them; no digit 1,
// which ends a notice on the bootstrap page.
const char* const kLongNotice =
    "欢迎来到排位榜！本周末晚上八点举行战队排位赛，报名请在发布信息里写明战队名称和擅长位置。"
    "请勿在介绍里留下任何广告内容，违者将被删除信息并扣除排位币。祝各位召唤师上分顺利，"
    "遇到问题请联系客服，客服不会主动向您索要密码，请注意账号安全。";

// Launch as the player sees it: from starting a process to its first window
// being drawn on an X display (TOVALIN_BENCH_DISPLAY, a server with a black
// root). The client as built now, without and with a long first notice, the
// client with the web engine linked in as it used to start, and a one-label
// Qt window of the sign-in window's size, in turns, median of each.
void BM_LaunchProcess(benchmark::State& state) {
    const QString display = qEnvironmentVariable("TOVALIN_BENCH_DISPLAY");
    TestDatabase database;
    if (display.isEmpty() || !database.ok() ||
        !database.run(QStringLiteral("INSERT INTO zdy (zdy_fuwuqi,zdy_gonggao,ts_1,ts_2,ts_3) "
                                     "VALUES ('电信一区,电信二区,','欢迎','一','二','三');\n"))) {
        state.SkipWithError("needs a test database and an X display: run through scripts/bench");
        return;
    }
    QTemporaryDir dir;
    const auto writePage = [&](const QString& name, const QString& notice) {
        QFile page(dir.filePath(name));
        page.open(QIODevice::WriteOnly);
        page.write(QStringLiteral("<html><body>FWQ=\"%1\" SJK=\"%2\" ZHAO=\"%3\" MM=\"%4\" "
                                  "DK=\"%5\" BB=\"2\" GW=\"http://127.0.0.1/\" GX1=\"\" GX2=\"\" "
                                  "GB1=\"%6 GB2=\"再见1</body></html>")
                       .arg(database.host(), database.name(), database.user(), database.password())
                       .arg(database.port())
                       .arg(notice + QLatin1Char('1'))
                       .toUtf8());
        return QUrl::fromLocalFile(page.fileName()).toString();
    };
    const QString shortPage = writePage(QStringLiteral("short.html"), QString());
    const QString longPage = writePage(QStringLiteral("long.html"), QString::fromUtf8(kLongNotice));
    const QString bin = QCoreApplication::applicationDirPath() + QLatin1Char('/');
    const QStringList quiet = {QStringLiteral("QT_QPA_PLATFORM=xcb")};
    const auto client = [&](const QString& page) {
        return QStringList(quiet) << QStringLiteral("TOVALIN_BOOTSTRAP_URL=") + page;
    };
    const struct {
        const char* counter;
        QString program;
        QStringList environment;
    } variants[] = {
        {"minimal_ms", bin + QStringLiteral("tovalin_minimal_window"), quiet},
        {"linked_ms", bin + QStringLiteral("tovalin_linked_web"), client(shortPage)},
        {"client_ms", bin + QStringLiteral("tovalin"), client(shortPage)},
        {"client_long_notice_ms", bin + QStringLiteral("tovalin"), client(longPage)},
    };
    std::map<std::string, std::vector<double>> times;
    std::string failed;
    for (auto _ : state) {
        for (const auto& v : variants) {
            const double ms =
                tovalin::bench::msUntilFirstDrawn(display, v.program, v.environment, dir.path());
            if (ms < 0) {
                failed = v.counter;
            }
            times[v.counter].push_back(ms);
        }
    }
    for (auto& [counter, values] : times) {
        std::sort(values.begin(), values.end());
        state.counters[counter] = values[values.size() / 2];
    }
    if (!failed.empty()) {
        state.SkipWithError(("no window drawn: " + failed).c_str());
    }
}

// A connect of the published account pinned to the server's certificate, as
// every client connects (and closes), in this process after its first.
void BM_ConnectPinned(benchmark::State& state) {
    TestDatabase database;
    if (!database.ok()) {
        state.SkipWithError("no test database: run through scripts/bench");
        return;
    }
    const auto connect = [&database] {
        return db::connect(database.host(), database.publishedUser(), database.publishedPassword(),
                           database.name(), database.port(),
                           {.tlsFingerprint = database.tlsFingerprint()});
    };
    if (!connect()) {
        state.SkipWithError("the pinned connect failed");
        return;
    }
    for (auto _ : state) {
        if (!connect()) {
            state.SkipWithError("the pinned connect failed");
            return;
        }
    }
}

// Fixed iteration counts: the untimed setup clicks and the large board would
// otherwise stretch the run far past a few minutes.
void registerBenchmarks() {
    // Launch first, while the process is still cold.
    benchmark::RegisterBenchmark("BM_LaunchProcess", BM_LaunchProcess)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(15);
    benchmark::RegisterBenchmark("BM_LaunchToLogin", BM_LaunchToLogin)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(10);
    benchmark::RegisterBenchmark("BM_ConnectPinned", BM_ConnectPinned)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(100);
    struct Timed {
        const char* name;
        void (*run)(benchmark::State&);
    };
    const Timed timed[] = {{"BM_Refresh", BM_Refresh},
                           {"BM_FirstPage", BM_FirstPage},
                           {"BM_NextPage", BM_NextPage},
                           {"BM_PrevPage", BM_PrevPage},
                           {"BM_LastPage", BM_LastPage}};
    const std::pair<int, int> iterationsBySize[] = {
        {100, 200}, {10000, 100}, {200000, 25}, {kLargeBoard, 100}};
    for (const Timed& t : timed) {
        for (const auto& [entries, iterations] : iterationsBySize) {
            benchmark::RegisterBenchmark(t.name, t.run)
                ->Arg(entries)
                ->Unit(benchmark::kMillisecond)
                ->UseManualTime()
                ->Iterations(iterations);
        }
    }
    const Timed middle[] = {{"BM_MiddleNextPage", BM_MiddleNextPage},
                            {"BM_MiddlePrevPage", BM_MiddlePrevPage},
                            {"BM_MiddlePageFromAnEnd", BM_MiddlePageFromAnEnd}};
    for (const Timed& t : middle) {
        benchmark::RegisterBenchmark(t.name, t.run)
            ->Arg(kLargeBoard)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(t.run == BM_MiddlePageFromAnEnd ? 5 : 100);
    }
    for (int rows : {kLargeBoard / 100, kLargeBoard / 10}) {
        benchmark::RegisterBenchmark("BM_Search", BM_Search)
            ->Args({rows})
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(3);
    }
    for (int entries : kSizes) {
        benchmark::RegisterBenchmark("BM_ConnectionsAfter100Refreshes",
                                     BM_ConnectionsAfter100Refreshes)
            ->Arg(entries)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1);
    }
    benchmark::RegisterBenchmark("BM_MemoryOver1000Refreshes", BM_MemoryOver1000Refreshes)
        ->Arg(10000)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    registerBenchmarks();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    releaseBoards();
    benchmark::Shutdown();
    return 0;
}
