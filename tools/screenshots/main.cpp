// Renders every window that exists, and a sheet of all button pictures in
// their four states, to PNG files for a look at the skin.
#include "app/start.h"
#include "shell/app_context.h"
#include "shell/skin/picture_button.h"
#include "shell/skin/report_list.h"
#include "shell/web_view_window.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

using namespace tovalin;

namespace {

// Answers every box with OK and remembers the styled one for the sheet.
struct AutoMessages : Messages {
    void inform(QWidget*, const QString&) override {}
    bool confirm(QWidget*, const QString&) override { return true; }
    bool styled(QWidget*, const QString&, const QString&, const StyledBoxSettings&) override {
        return false;
    }
};
struct NoBrowser : UrlOpener {
    bool open(const QString&) override { return true; }
};

void wait(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

void save(QWidget* window, const QString& dir, const QString& name) {
    if (!window) {
        std::fprintf(stderr, "screenshots: no %s window\n", qPrintable(name));
        return;
    }
    window->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
    std::printf("%s/%s.png\n", qPrintable(dir), qPrintable(name));
}

// A message box as the program shows it, taken while it is open.
void messageBox(AppContext& ctx, const QString& dir) {
    QTimer::singleShot(300, [dir] {
        QWidget* box = QApplication::activeModalWidget();
        save(box, dir, QStringLiteral("message"));
        if (box) {
            box->close();
        }
    });
    DialogMessages(ctx.registry).confirm(nullptr, QStringLiteral("有新的版本！是否马上更新？"));
}

// The screen after a log-out: the sign-in window and the farewell card.
void afterLogout(AppContext& ctx, const QString& dir) {
    QWidget* login = ctx.registry.find(WindowKind::Login);
    QWidget* notice = ctx.registry.open(WindowKind::SpokenNotice);
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!login || !notice || !screen) {
        return;
    }
    QImage shot(screen->geometry().size(), QImage::Format_RGB32);
    shot.fill(Qt::black);
    QPainter p(&shot);
    p.drawPixmap(login->geometry().topLeft(), login->grab());
    p.drawPixmap(notice->geometry().topLeft(), notice->grab());
    p.end();
    shot.save(dir + QStringLiteral("/after-logout.png"));
    std::printf("%s/after-logout.png\n", qPrintable(dir));
    ctx.registry.destroy(WindowKind::SpokenNotice);
}

void buttonSheet(const QString& dir) {
    QStringList sets;
    QDirIterator it(QStringLiteral(":/skin/buttons"));
    while (it.hasNext()) {
        const QString file = it.next();
        if (file.endsWith(QStringLiteral("_normal.png"))) {
            sets << file.left(file.size() - int(QStringLiteral("_normal.png").size()));
        }
    }
    sets.sort();
    const char* states[] = {"normal", "hover", "pressed", "disabled"};
    const int cell = 230, row = 110;
    QImage sheet(140 + 4 * cell, 40 + row * int(sets.size()), QImage::Format_RGB32);
    sheet.fill(QColor(0x1c, 0x22, 0x2e));
    QPainter p(&sheet);
    p.setPen(QColor(0xf0, 0xc7, 0x5e));
    for (int s = 0; s < 4; ++s) {
        p.drawText(140 + s * cell, 24, QString::fromLatin1(states[s]));
    }
    for (int r = 0; r < sets.size(); ++r) {
        const int y = 40 + r * row;
        p.drawText(8, y + 20, sets[r].section(QLatin1Char('/'), -1));
        for (int s = 0; s < 4; ++s) {
            const QPixmap pic(sets[r] + QLatin1Char('_') + QString::fromLatin1(states[s]) +
                              QStringLiteral(".png"));
            p.drawPixmap(140 + s * cell, y, pic);
        }
    }
    p.end();
    sheet.save(dir + QStringLiteral("/buttons.png"));
    std::printf("%s/buttons.png\n", qPrintable(dir));
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("screenshots");
    QDir().mkpath(out);
    const QString outDir = QDir(out).absolutePath();
    QTemporaryDir work;
    QDir::setCurrent(work.path());

    AppContext ctx;
    ctx.programDir = QCoreApplication::applicationDirPath();
    ctx.deployment = DeploymentSettings::load(ctx.programDir);
    AutoMessages messages;
    NoBrowser browser;
    SystemClock clock;
    SilentSpeaker speaker;
    ctx.messages = &messages;
    ctx.urls = &browser;
    ctx.clock = &clock;
    ctx.speaker = &speaker;
    installWindowFactories(ctx);

    buttonSheet(outDir);
    QWidget* login = ctx.registry.open(WindowKind::Login);
    wait(900);
    save(ctx.registry.find(WindowKind::Login), outDir, QStringLiteral("login"));
    save(ctx.registry.open(WindowKind::Agreement), outDir, QStringLiteral("agreement"));
    save(ctx.registry.open(WindowKind::Update), outDir, QStringLiteral("update"));
    auto* web = qobject_cast<WebViewWindow*>(ctx.registry.open(WindowKind::WebView));
    if (web) {
        web->setAddress(QStringLiteral("data:text/html,<body style='background:%23fff'>"
                                       "<h3>playerDetail</h3></body>"));
        wait(1500);
    }
    save(web, outDir, QStringLiteral("webview"));
    if (web) {
        // Nothing listens on port 1: the page shown when the site cannot be reached.
        web->setAddress(QStringLiteral("http://127.0.0.1:1/playerDetail.php?key=a&b=<c>"));
        wait(2500);
    }
    save(web, outDir, QStringLiteral("webview-failed"));
    messageBox(ctx, outDir);
    if (login) {
        login->show();
        afterLogout(ctx, outDir);
    }
    save(ctx.registry.open(WindowKind::SpokenNotice), outDir, QStringLiteral("spoken-notice"));
    if (login) {
        QWidget* main = ctx.registry.open(WindowKind::Main);
        if (auto* account = main->findChild<QLabel*>(QStringLiteral("accountLabel"))) {
            account->setText(qEnvironmentVariable("TOVALIN_SCREENSHOT_ACCOUNT", "demo"));
        }
        wait(1500);
        save(ctx.registry.find(WindowKind::Main), outDir, QStringLiteral("main"));
        if (auto* board = main->findChild<ReportList*>(QStringLiteral("boardList"))) {
            board->setSelectedIndex(0);
            main->findChild<QLabel*>(QStringLiteral("detailSourceLabel"))->setText("1");
            save(ctx.registry.open(WindowKind::Detail), outDir, QStringLiteral("detail"));
            ctx.registry.destroy(WindowKind::Detail);
        }
        save(ctx.registry.open(WindowKind::Search), outDir, QStringLiteral("search"));
        if (auto* close = main->findChild<QAbstractButton*>(QStringLiteral("closeButton"))) {
            close->click();
        }
        save(ctx.registry.find(WindowKind::CloseSettings), outDir,
             QStringLiteral("close-settings"));
    }
    save(ctx.registry.open(WindowKind::Register), outDir, QStringLiteral("register"));
    save(ctx.registry.open(WindowKind::Recover), outDir, QStringLiteral("recover"));
    return 0;
}
