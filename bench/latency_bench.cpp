// What a player far from the database waits for. Every window action runs
// through a relay that holds each chunk for half the round trip in each
// direction, at 0, 50 and 150 ms round trip: the round trips it makes, its
// median wall time until the windows are quiet again, and the longest stall
// of the window thread meanwhile. Run through scripts/bench; nothing here
// asserts a time.

#include "accounts/login_window.h"
#include "board/publish_window.h"
#include "core/settings_file.h"
#include "shell/aside.h"
#include "shell/period_timer.h"
#include "shell/skin/picture_button.h"
#include "shell/skin/report_list.h"
#include "store/db.h"
#include "support/freeze_meter.h"
#include "support/tcp_proxy.h"
#include "support/test_context.h"
#include "support/web_server.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSysInfo>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

using namespace tovalin;
using namespace tovalin::test;

namespace {

// The settings section that newClient() writes its one key into.
const QString kSection = QStringLiteral("配置");
// This limits a single runUntil() call, not a whole run: preparing an action can wait several
// times, each wait with its own minute.
constexpr qint64 kGiveUpMs = 60000;

// One latency column of the result table. The round trip is the full one; measure() hands half of
// it to the relay for each direction.
struct Latency {
    int rttMs;
    int repetitions;
};
// The slower the wire, the fewer repetitions: an action is run 5 + 4 + 3 = 12 times in all.
// tripsText() leaves the 0 ms entry out of the round trip count.
constexpr Latency kLatencies[] = {{0, 5}, {50, 4}, {150, 3}};

// The timers that chain database work after a click: a board refresh and
// the check-in state after it, and the publish form's load.
bool quiet() {
    // Hidden top-level windows are searched too, so a timer in the sign-in window behind the board
    // still counts.
    for (QWidget* top : QApplication::topLevelWidgets()) {
        for (const PeriodTimer* t : top->findChildren<PeriodTimer*>()) {
            // A period above 0 is read as work still pending. Timers under other names are passed
            // over, so one that ticks all the time cannot keep the bench waiting until it gives
            // up. Renaming one of these three in its window would make the waits end too early.
            const QString name = t->objectName();
            if (t->period() > 0 && (name == QLatin1String("refreshTimer") ||
                                    name == QLatin1String("checkInStatusTimer") ||
                                    name == QLatin1String("loadTimer"))) {
                return false;
            }
        }
    }
    return true;
}

// One row of the table. The argument of prepare and act is the run's number as text, for naming
// accounts that no other run uses. The two names are kept as bare pointers, so they have to be
// literals or live as long as the list.
struct Action {
    const char* name;
    const char* how;
    std::function<void(const QString& n)> prepare; // fault-free, untimed
    std::function<void(const QString& n)> act;     // timed, under the latency
    std::function<bool()> done;                    // besides the windows being quiet
    QString success;                               // a message starting so; empty: none at all
};

// What one run gave. The stall arrives in whole milliseconds and is kept as a double so that
// median() takes it like the time.
struct Sample {
    int roundTrips = 0;
    double ms = 0;
    double stallMs = 0;
};

// All runs of one action at one latency. A failed run leaves its sample here as well, and only the
// first failure's text is kept.
struct Cell {
    std::vector<Sample> samples;
    QString failure;
};

// The 1-minute load average: other work on the machine stretches the local
// part of every action.
QString loadAverage() {
    // The line begins with the 1-minute figure, so "0.52 0.48 0.40 1/300 99" gives "0.52". Where
    // the file cannot be opened the report shows a question mark.
    QFile f(QStringLiteral("/proc/loadavg"));
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readLine()).section(' ', 0, 0)
                                       : QStringLiteral("?");
}

// Takes a copy because sorting reorders it. An even count gives the upper of the two middle
// values: 10, 20, 30, 40 has index 4 / 2 = 2 and gives 30. No samples give 0.
double median(std::vector<double> v) {
    if (v.empty()) {
        return 0;
    }
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Holds one database, one relay and one web server for the whole bench, and a new client for each
// run. setUp() has to succeed before run(), which measures each chosen action at each latency
// through measure() and then prints the table. Rows written by earlier runs stay in the database,
// which is why actions that change an account are given one of their own.
class LatencyBench {
public:
    // Stops at the first step that fails and leaves the reason in `error`. The web pages come last
    // because one of them carries the relay's port, which is only good once the relay runs.
    bool setUp(QString& error) {
        if (!database_.ok()) {
            error = QStringLiteral("no test database: run through scripts/bench");
            return false;
        }
        // Twelve more entries, all on 祖安, which is the server the search action filters for. Each
        // starts with a comma because the text is appended to the VALUES list of the last INSERT
        // below. Both %1 marks take the same number, so the first entry has qq 0 and 角色0.
        QString entries;
        for (int i = 0; i < 12; ++i) {
            entries += QStringLiteral(",('祖安','黄金1','中单','%1','角色%1','介绍','')").arg(i);
        }
        // The account reader has a role name and a matching entry in fuwu; player has neither.
        // Entries inserted directly are followed by recountBoard(), here as in addAccount().
        if (!database_.run(
                "INSERT INTO Jifen (qiandao, time, zhituijian, fabu, xiugai, tuijian, zhuce, kg) "
                "VALUES ('5.0', '0', '30', '50', '30', '20', '30', '关');\n"
                "INSERT INTO zdy (zdy_fuwuqi, zdy_gonggao, zdy_1, gl, ts_1, ts_2, ts_3) VALUES "
                "('请选择服务器,艾欧尼亚,祖安', '公告', '模板一', '代练,广告', '提示', '提示', "
                "'提示');\n"
                "INSERT INTO advert (advert_name, advert_url) VALUES "
                "('排位陪练','https://a.example/1'),('战队招新','https://a.example/2');\n"
                "INSERT INTO user (User_id, User_password, User_jifen, User_name, User_fuwuqi) "
                "VALUES ('player', 'Secret1', '120', '', ''), "
                "('reader', 'Secret1', '120', '读者角色', '艾欧尼亚');\n"
                "INSERT INTO fuwu (fuwuqi, fenduan, weizhi, qq, weixin, geyan, tuijian) VALUES "
                "('艾欧尼亚','钻石2','打野','123456','读者角色','介绍','')" +
                entries) ||
            !database_.recountBoard()) {
            error = QStringLiteral("filling the board failed");
            return false;
        }
        if (!proxy_.ok()) {
            error = QStringLiteral("the relay did not start");
            return false;
        }
        web_.serve(QStringLiteral("/page.html"), relayedPageFor(database_, proxy_.port()));
        web_.serve(QStringLiteral("/ip"),
                   "<html><script>var ipaddress = '10.20.30.40';</script></html>");
        return true;
    }

    // Only the actions whose name holds `filter`, when given.
    void run(const QString& filter) {
        // Read before the first run, so that the report can set it beside the load at the end.
        loadBefore_ = loadAverage();
        std::vector<Action> all = actions();
        // An empty filter is contained in every name and so removes nothing. With "sign" three
        // actions stay: the start to a sign-in window, the sign-in and the sign-out.
        std::erase_if(all, [&](const Action& a) {
            return !QString::fromUtf8(a.name).contains(filter, Qt::CaseInsensitive);
        });
        // Indexed by action and then by latency, the way the table is printed. The loops below go
        // through the latencies on the outside, so each progress line means one finished column.
        std::vector<std::vector<Cell>> cells(all.size(), std::vector<Cell>(std::size(kLatencies)));
        for (size_t l = 0; l < std::size(kLatencies); ++l) {
            for (size_t a = 0; a < all.size(); ++a) {
                for (int r = 0; r < kLatencies[l].repetitions; ++r) {
                    measure(all[a], kLatencies[l].rttMs, cells[a][l]);
                }
            }
            std::fprintf(stderr, "%d ms round trip done\n", kLatencies[l].rttMs);
        }
        print(all, cells);
    }

    // The client goes first, while the relay, the web server and the database behind it still
    // stand.
    ~LatencyBench() { ctx_.reset(); }

private:
    // A fresh client whose windows reach the database through the relay.
    void newClient() {
        // Dropped before the new one is made: the assignment below builds its new context first,
        // so without this line two clients would exist side by side for a moment.
        ctx_.reset();
        proxy_.setMode(TcpProxy::Mode::Pass);
        ctx_ = std::make_unique<TestContext>(&database_);
        // The relay's port goes in twice, directly here and through the page that setUp() serves,
        // so that a connection made from either goes through the relay and is delayed and counted.
        ctx_->context.session.bootstrap.dbPort = proxy_.port();
        ctx_->context.deployment.bootstrapUrl = web_.url(QStringLiteral("/page.html"));
        ctx_->context.deployment.ipEchoUrl = web_.url(QStringLiteral("/ip"));
        // The count leaves out the prompt at the head of the list: 艾欧尼亚 and 祖安 make 2.
        ctx_->context.session.serverListText = QStringLiteral(",请选择服务器,艾欧尼亚,祖安");
        ctx_->context.session.serverCount = 2;
        // Stored before any window of this client opens, so that the windows find the agreement
        // (协议) already given (同意).
        writeSetting(settingsFilePath(), kSection, QStringLiteral("协议"), QStringLiteral("同意"));
    }
    WindowRegistry& registry() { return ctx_->context.registry; }
    // Gives null both when no window of that kind is found and when it has no child of type T
    // under that object name. Actions that use the result directly rely on their window being
    // open.
    template <typename T> T* child(WindowKind kind, const char* name) {
        QWidget* w = registry().find(kind);
        return w ? w->findChild<T*>(QString::fromLatin1(name)) : nullptr;
    }
    void click(WindowKind kind, const char* button) {
        // Does nothing when the window or the button is missing.
        if (auto* b = child<PictureButton>(kind, button)) {
            b->click();
        }
    }
    // Runs events until the windows are quiet and `done` holds; false on giving up.
    bool runUntil(const std::function<bool()>& done) {
        // Stands in for the application's event loop, since main() never calls exec(). Timers,
        // repaints and replies in the windows move on only while this or another call processes
        // events.
        QElapsedTimer clock;
        clock.start();
        // `done` is asked only once the windows are quiet, and an empty one adds no condition.
        while (!(quiet() && (!done || done()))) {
            if (clock.elapsed() > kGiveUpMs) {
                return false;
            }
            // Windows closed by a flow leave when deferred deletes run.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            // Outside a running event loop processEvents() does not deliver deferred deletes by
            // itself, hence the separate call before it.
            QCoreApplication::processEvents();
            // Keeps the wait from taking a whole core. It lengthens a pass by about 0.2 ms, little
            // beside the 5 ms beat of the freeze meter.
            QThread::usleep(200);
        }
        // One more pass, so that windows closed by the last step are gone before the caller goes
        // on.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        return true;
    }
    // An account of its own for each run, with an entry on the board when asked.
    void addAccount(const QString& account, const QString& role) {
        // Written straight to the database and not through the relay. With account owner7 and role
        // 我的角色7 this makes a user on 艾欧尼亚, and the entry below carries the same role name. An
        // empty role leaves the user without a name, server or entry.
        database_.run(QStringLiteral("INSERT INTO user (User_id, User_password, User_jifen, "
                                     "User_name, User_fuwuqi) VALUES ('%1', 'Secret1', '120', "
                                     "'%2', '%3')")
                          .arg(account, role, role.isEmpty() ? QString() : "艾欧尼亚"));
        if (!role.isEmpty()) {
            database_.run(QStringLiteral(
                              "INSERT INTO fuwu (fuwuqi, fenduan, weizhi, qq, weixin, geyan, "
                              "tuijian) VALUES ('艾欧尼亚','钻石1','上单','654321','%1','介绍','')")
                              .arg(role));
            database_.recountBoard();
        }
    }
    // As after a sign-in: the sign-in window stays, hidden, behind the board.
    void openBoard(const QString& account) {
        QWidget* login = registry().open(WindowKind::Login);
        if (!login) {
            return;
        }
        login->hide();
        // The session is obtained from the test database and its token set before the board opens,
        // so no sign-in has to be played through the window.
        ctx_->context.session.accountToken = database_.sessionFor(account);
        if (QWidget* main = registry().open(WindowKind::Main)) {
            main->findChild<QLabel*>(QStringLiteral("accountLabel"))->setText(account);
        }
        // Lets the board finish its first load here, so that it does not fall into the timed part.
        runUntil({});
    }
    void openPublish(const QString& account) {
        // The publish form is opened alone, with neither the sign-in window nor the board. The
        // account is set after opening, and the wait covers the load that loadTimer chains.
        ctx_->context.session.accountToken = database_.sessionFor(account);
        if (auto* w = qobject_cast<PublishWindow*>(registry().open(WindowKind::Publish))) {
            w->setAccount(account);
        }
        runUntil({});
    }

    // Builds the table's rows in printing order. The functions capture this object, so the list
    // must not outlive it; run() keeps it as a local.
    std::vector<Action> actions() {
        // Makes a `done` test for a window: one that exists but is hidden does not satisfy it.
        const auto visible = [this](WindowKind kind) {
            return [this, kind] {
                QWidget* w = registry().find(kind);
                return w && w->isVisible();
            };
        };
        return {
            {"connect (TLS, pinned)", "store call", [](const QString&) {},
             [this](const QString&) {
                 // Calls the store directly with no window involved. Keeping the connection in a
                 // member lets the `done` test see whether it was made; measure() drops it after
                 // the clock is read.
                 const BootstrapConfig& b = ctx_->context.session.bootstrap;
                 connection_ = db::connect(b.dbHost, b.dbUser, b.dbPassword, b.dbName,
                                           proxy_.port(), {.tlsFingerprint = b.dbTlsFingerprint});
             },
             [this] { return connection_ != nullptr; }, QString()},
            {"start to a usable sign-in window", "window", [](const QString&) {},
             [this](const QString&) { registry().open(WindowKind::Login); },
             visible(WindowKind::Login), QString()},
            {"sign-in to a drawn board", "window",
             [this](const QString&) {
                 registry().open(WindowKind::Login);
                 // The player leaves the account box for the password box.
                 auto* account = child<QLineEdit>(WindowKind::Login, "accountEdit");
                 account->setText("player");
                 // setText() does not emit editingFinished, which Qt sends when the user leaves
                 // the box or presses Enter, so it is emitted by hand.
                 emit account->editingFinished();
                 child<QLineEdit>(WindowKind::Login, "passwordEdit")->setText("Secret1");
                 aside([] {});
             },
             [this](const QString&) {
                 qobject_cast<LoginWindow*>(registry().find(WindowKind::Login))->signIn();
             },
             visible(WindowKind::Main), QString()},
            {"refresh (全部刷新)",
             "window",
             [this](const QString&) { openBoard("reader"); },
             [this](const QString&) { click(WindowKind::Main, "refreshButton"); },
             {},
             QString()},
            {"page click (next)",
             "window",
             [this](const QString&) { openBoard("reader"); },
             [this](const QString&) { click(WindowKind::Main, "nextPageButton"); },
             {},
             QString()},
            {"search",
             "window",
             [this](const QString&) {
                 // Opening the search window belongs to the preparation; only choosing the server
                 // and running the search are timed.
                 openBoard("reader");
                 click(WindowKind::Main, "searchButton");
                 runUntil({});
             },
             [this](const QString&) {
                 auto* c = child<QComboBox>(WindowKind::Search, "serverFilterCombo");
                 const int index = c->findText(QStringLiteral("祖安"));
                 c->setCurrentIndex(index);
                 // Qt sends activated for a choice made by the user and not for setCurrentIndex(),
                 // so it is emitted here.
                 emit c->activated(index);
                 click(WindowKind::Search, "runSearchButton");
             },
             {},
             QString()},
            {"open a detail", "window", [this](const QString&) { openBoard("reader"); },
             [this](const QString&) {
                 // The detail window is opened through the registry and not by clicking the list,
                 // so its source label and the selected row are set first.
                 child<QLabel>(WindowKind::Main, "detailSourceLabel")->setText("1");
                 child<ReportList>(WindowKind::Main, "boardList")->setSelectedIndex(0);
                 registry().open(WindowKind::Detail);
             },
             visible(WindowKind::Detail), QString()},
            {"publish",
             "window",
             [this](const QString& n) {
                 // An account without an entry, so that submitting creates one and answers 发布成功.
                 // The modify action presses the same button for an account that has an entry and
                 // expects 修改成功.
                 addAccount("publisher" + n, QString());
                 openPublish("publisher" + n);
             },
             [this](const QString& n) {
                 const WindowKind k = WindowKind::Publish;
                 child<QComboBox>(k, "serverCombo")->setCurrentText(QStringLiteral("祖安"));
                 child<QComboBox>(k, "tierCombo")->setCurrentText(QStringLiteral("黄金1"));
                 child<QComboBox>(k, "positionCombo")->setCurrentText(QStringLiteral("中单"));
                 child<QLineEdit>(k, "roleNameEdit")->setText(QStringLiteral("新角色") + n);
                 child<QLineEdit>(k, "qqEdit")->setText("12345");
                 child<QPlainTextEdit>(k, "introEdit")->setPlainText(QStringLiteral("稳定上分"));
                 click(k, "submitButton");
             },
             {},
             QStringLiteral("发布成功")},
            {"modify",
             "window",
             [this](const QString& n) {
                 // The role name makes addAccount() put an entry on the board, which the form then
                 // loads. The timed part changes only the introduction and leaves the other fields
                 // as loaded.
                 addAccount("owner" + n, QStringLiteral("我的角色") + n);
                 openPublish("owner" + n);
             },
             [this](const QString&) {
                 child<QPlainTextEdit>(WindowKind::Publish, "introEdit")
                     ->setPlainText(QStringLiteral("新的介绍"));
                 click(WindowKind::Publish, "submitButton");
             },
             {},
             QStringLiteral("修改成功")},
            {"check-in",
             "window",
             [this](const QString& n) {
                 // Each repetition takes a new account, because one that has checked in already
                 // could not be expected to succeed again.
                 addAccount("checker" + n, QString());
                 openBoard("checker" + n);
             },
             [this](const QString&) {
                 // The check-in control is a label and has no click() to call, so a mouse press is
                 // sent to it. No release follows.
                 QTest::mousePress(child<QLabel>(WindowKind::Main, "checkInLabel"), Qt::LeftButton);
             },
             {},
             QStringLiteral("签到成功")},
            {"buy a place",
             "window",
             [this](const QString& n) {
                 // Five places a day: each run starts from an empty bar.
                 database_.run("UPDATE fuwu SET tuijian='' WHERE tuijian=tv_today()");
                 addAccount("buyer" + n, QStringLiteral("买家角色") + n);
                 openBoard("buyer" + n);
             },
             [this](const QString&) { click(WindowKind::Main, "recommendButton"); },
             {},
             QStringLiteral("置推荐栏成功")},
            {"ad click", "window", [this](const QString&) { openBoard("reader"); },
             [this](const QString&) {
                 // The run is over only when an address has been recorded in the context's list of
                 // opened ones, even if the windows are quiet earlier.
                 auto* ads = child<ReportList>(WindowKind::Main, "adList");
                 ads->setSelectedIndex(0);
                 emit ads->clicked();
             },
             [this] { return !ctx_->urls.opened.isEmpty(); }, QString()},
            {"sign-out (tray: 注销)", "window",
             [this](const QString& n) {
                 addAccount("leaver" + n, QString());
                 openBoard("leaver" + n);
             },
             [this](const QString&) {
                 // openBoard() does not open the CloseSettings window by name, yet it has to exist
                 // by now, since the tray menu is looked up under it.
                 QWidget* close = registry().find(WindowKind::CloseSettings);
                 close->findChild<QMenu*>("trayMenu")->findChild<QAction*>("logoutItem")->trigger();
             },
             [this] {
                 // Both windows have to be gone, not just hidden, before the sign-out counts as
                 // finished.
                 return !registry().exists(WindowKind::Main) &&
                        !registry().exists(WindowKind::CloseSettings);
             },
             QString()},
        };
    }

    // Prepares with the relay passing data at once, then delays it, acts, waits and reads the
    // results. Whatever is set up or torn down outside the clock must stay outside the delayed
    // stretch too, or it would add round trips.
    void measure(const Action& a, int rttMs, Cell& cell) {
        // Counts on across all actions and latencies, as the database is not emptied between runs
        // and an account name used twice would clash.
        const QString n = QString::number(++runs_);
        newClient();
        a.prepare(n);
        // Work left over from the preparation ends here. Its messages and round trips are then
        // wiped, so that they count neither as a failure nor as a cost of the action.
        runUntil({});
        ctx_->messages.shown.clear();
        proxy_.resetRoundTrips();
        // 150 ms becomes 75 ms each way, and at 0 the relay stays in its delay mode with nothing
        // to hold. The division is whole, so an odd round trip would lose a millisecond.
        proxy_.setMode(TcpProxy::Mode::Delay, std::chrono::milliseconds(rttMs / 2));
        QElapsedTimer clock;
        FreezeMeter meter(5);
        clock.start();
        a.act(n);
        const bool finished = runUntil(a.done);
        // Read before the meter is stopped, so that stopping it adds nothing to the time.
        const double ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
        const qint64 stall = meter.stop();
        const int trips = proxy_.roundTrips();
        proxy_.setMode(TcpProxy::Mode::Pass);
        const QStringList texts = ctx_->messages.texts();
        bool ok = finished;
        // Without an expected text any message at all fails the run. With one, a single message
        // beginning with it is enough, whatever else was shown.
        if (a.success.isEmpty()) {
            ok = ok && texts.isEmpty();
        } else {
            ok = ok && std::any_of(texts.begin(), texts.end(),
                                   [&](const QString& t) { return t.startsWith(a.success); });
        }
        if (!ok && cell.failure.isEmpty()) {
            cell.failure = finished ? QStringLiteral("saw: ") + texts.join(QStringLiteral(" / "))
                                    : QStringLiteral("gave up waiting");
        }
        // Failed runs are kept among the samples, so a run that gave up enters the median with its
        // full minute; the table marks such a cell with (!).
        cell.samples.push_back({trips, ms, static_cast<double>(stall)});
        std::fprintf(stderr, "%s at %d ms: %d round trips, %.1f ms, stall %lld ms%s\n", a.name,
                     rttMs, trips, ms, static_cast<long long>(stall), ok ? "" : " (!)");
        connection_.reset();
        ctx_->closeAllWindows();
    }

    // Counted where the wire is delayed: passed at once, a server's answer
    // may reach the relay in two parts with the client's next bytes between
    // them, a turn nobody waited for.
    static QString tripsText(const std::vector<Cell>& row) {
        // Starts above any real count so that the first sample replaces it. Samples of 4, 4 and 5
        // give "4–5", equal ones a single number.
        int low = 1 << 30;
        int high = 0;
        for (size_t l = 0; l < row.size(); ++l) {
            // The 0 ms column is skipped unless it is the only one there is.
            if (kLatencies[l].rttMs == 0 && std::size(kLatencies) > 1) {
                continue;
            }
            for (const Sample& s : row[l].samples) {
                low = std::min(low, s.roundTrips);
                high = std::max(high, s.roundTrips);
            }
        }
        return low == high ? QString::number(low) : QStringLiteral("%1–%2").arg(low).arg(high);
    }

    // The report goes to stdout and the progress lines to stderr, so that the table can be
    // redirected by itself.
    void print(const std::vector<Action>& all, const std::vector<std::vector<Cell>>& cells) {
        std::printf("\nA player far from the database: each action through a relay holding every "
                    "chunk for half the round trip in each direction (one way = RTT/2; the relay's "
                    "TCP connect to the server is not delayed). Round trips: the times a "
                    "connection turned to the server answering the client (its greeting "
                    "included), counted where the wire is delayed. Time: median wall time until "
                    "the windows are quiet; stall: longest gap of a 5 ms timer on the window "
                    "thread (median).\n");
        std::printf("machine: %d cores, %s; Qt %s; load average %s at the start, %s at the "
                    "end; %s\n",
                    QThread::idealThreadCount(), QSysInfo::prettyProductName().toUtf8().constData(),
                    qVersion(), loadBefore_.toUtf8().constData(),
                    loadAverage().toUtf8().constData(),
                    QDateTime::currentDateTimeUtc()
                        .toString(QStringLiteral("yyyy-MM-dd HH:mm 'UTC'"))
                        .toUtf8()
                        .constData());
        std::printf("\n| action | how | round trips |");
        for (const Latency& l : kLatencies) {
            std::printf(" %d ms RTT: time / stall |", l.rttMs);
        }
        std::printf("\n|---|---|---|");
        for (size_t i = 0; i < std::size(kLatencies); ++i) {
            std::printf("---|");
        }
        std::printf("\n");
        // Collected while the rows are printed and listed below the table, since a line in between
        // would break it.
        QStringList failures;
        for (size_t a = 0; a < all.size(); ++a) {
            std::printf("| %s | %s | %s |", all[a].name, all[a].how,
                        tripsText(cells[a]).toUtf8().constData());
            for (size_t l = 0; l < std::size(kLatencies); ++l) {
                const Cell& c = cells[a][l];
                std::vector<double> ms;
                std::vector<double> stall;
                for (const Sample& s : c.samples) {
                    ms.push_back(s.ms);
                    stall.push_back(s.stallMs);
                }
                // The two medians are taken separately and may come from different runs.
                std::printf(" %.0f / %.0f ms%s |", median(ms), median(stall),
                            c.failure.isEmpty() ? "" : " (!)");
                if (!c.failure.isEmpty()) {
                    failures << QStringLiteral("%1 at %2 ms: %3")
                                    .arg(QString::fromUtf8(all[a].name))
                                    .arg(kLatencies[l].rttMs)
                                    .arg(c.failure);
                }
            }
            std::printf("\n");
        }
        std::printf("repetitions per cell:");
        for (const Latency& l : kLatencies) {
            std::printf(" %d at %d ms", l.repetitions, l.rttMs);
        }
        std::printf("\n");
        for (const QString& f : failures) {
            std::printf("(!) %s\n", f.toUtf8().constData());
        }
        std::fflush(stdout);
    }

    TestDatabase database_;
    // Built from the database's host and port, so it has to be declared after database_.
    TcpProxy proxy_{database_.host(), database_.port()};
    WebServer web_;
    std::unique_ptr<TestContext> ctx_;
    db::Connection connection_;
    int runs_ = 0;
    QString loadBefore_;
};

} // namespace

// The optional first argument is the filter on action names. Only a failed setUp() gives exit
// status 1; actions that fail are marked in the report and leave the status at 0.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    LatencyBench bench;
    QString error;
    if (!bench.setUp(error)) {
        std::fprintf(stderr, "latency bench: %s\n", error.toUtf8().constData());
        return 1;
    }
    bench.run(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString());
    return 0;
}
