// Renders every window that exists, and a sheet of all button pictures in
// their four states, to PNG files for a look at the skin.
#include "app/start.h"
#include "shell/app_context.h"
#include "shell/skin/early_pictures.h"
#include "shell/skin/picture_button.h"
#include "shell/skin/report_list.h"
#include "shell/web_view_window.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>

using namespace tovalin;

namespace {

// Answers every box with OK and remembers the styled one for the sheet.
struct AutoMessages : Messages {
    // Returns without showing anything, so a notice raised while the windows are driven can't stop
    // the run to wait for a click.
    void inform(QWidget*, const QString&) override {}
    bool confirm(QWidget*, const QString&) override { return true; }
    bool styled(QWidget*, const QString&, const QString&, const StyledBoxSettings&) override {
        return false;
    }
};
// Reports success without starting a browser, so the calling window carries on as if the link had
// opened.
struct NoBrowser : UrlOpener {
    bool open(const QString&) override { return true; }
};

// Runs a nested event loop, so timers, painting and replies go on while the caller stands still.
// Windows can open or be destroyed meanwhile, so look them up again after a wait instead of
// trusting an older pointer.
void wait(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// The windows saved so far, in order, for the sheet of them all.
QStringList& savedWindows() {
    static QStringList names;
    return names;
}

// A null window is reported and skipped, so callers can pass the result of a registry lookup or
// open straight in.
void save(QWidget* window, const QString& dir, const QString& name) {
    if (!window) {
        std::fprintf(stderr, "screenshots: no %s window\n", qPrintable(name));
        return;
    }
    // Grabbed at the screen's scale: at 200 % every picture is twice the pixels.
    window->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
    // The name is noted whether or not the file was written; windowSheet leaves out names whose
    // picture doesn't load.
    savedWindows() << name;
    std::printf("%s/%s.png\n", qPrintable(dir), qPrintable(name));
}

// Every window on one sheet, rows filled left to right, each under its name.
void windowSheet(const QString& dir) {
    // The saved PNGs load as plain device pixels, so the layout is scaled to match: the gap is 16
    // at 100 % and 32 at 200 %.
    const qreal scale = qApp->devicePixelRatio();
    const int gap = int(16 * scale);
    const int caption = int(22 * scale);
    const int rowWidth = int(2200 * scale);
    struct Placed {
        QImage shot;
        QString name;
        QPoint at;
    };
    QList<Placed> placed;
    int x = gap, y = gap, rowHeight = 0, width = 0;
    for (const QString& name : savedWindows()) {
        const QImage shot(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
        if (shot.isNull()) {
            continue;
        }
        // The first picture of a row is placed even if it is wider than the row; without the x >
        // gap test it would move down and leave an empty strip. At scale 1, an 800 wide shot moves
        // x from 16 to 832, and a 1500 wide one then wraps, as 2332 exceeds 2200.
        if (x > gap && x + shot.width() > rowWidth) {
            x = gap;
            y += rowHeight + gap;
            rowHeight = 0;
        }
        placed.append({shot, name, {x, y + caption}});
        x += shot.width() + gap;
        // x already includes the gap after the picture, so the widest row keeps a right margin.
        width = std::max(width, x);
        rowHeight = std::max(rowHeight, caption + shot.height());
    }
    QImage sheet(width, y + rowHeight + gap, QImage::Format_RGB32);
    sheet.fill(QColor(0x1c, 0x22, 0x2e));
    QPainter p(&sheet);
    QFont font = p.font();
    font.setPixelSize(int(14 * scale));
    p.setFont(font);
    p.setPen(QColor(0xf0, 0xc7, 0x5e));
    for (const Placed& one : placed) {
        p.drawText(QRect(one.at.x(), one.at.y() - caption, one.shot.width(), caption),
                   Qt::AlignLeft | Qt::AlignVCenter, one.name);
        p.drawImage(one.at, one.shot);
    }
    p.end();
    sheet.save(dir + QStringLiteral("/windows.png"));
    std::printf("%s/windows.png\n", qPrintable(dir));
}

// Message boxes as the program shows them, taken while they are open: a
// question, and a short notice in a narrow box.
void messageBoxes(AppContext& ctx, const QString& dir) {
    // Must be called before the box is opened: the call that shows the box returns only once it is
    // closed, so the timer has to fire inside it, take the picture and close it. The name is
    // copied because the caller's temporary is gone by then.
    const auto takeOnceOpen = [dir](const QString& name) {
        QTimer::singleShot(300, [dir, name] {
            QWidget* box = QApplication::activeModalWidget();
            save(box, dir, name);
            if (box) {
                box->close();
            }
        });
    };
    DialogMessages messages(ctx.registry);
    takeOnceOpen(QStringLiteral("message"));
    messages.confirm(nullptr, QStringLiteral("有新的版本！是否马上更新？"));
    takeOnceOpen(QStringLiteral("message-short"));
    messages.inform(nullptr, QStringLiteral("连接服务器失败！"));
}

// A pop-up (a drop-down list, a menu) as it shows over its window.
void popup(QWidget* shown, const QString& dir, const QString& name) {
    wait(300);
    save(shown, dir, name);
}

// The screen after a log-out: the sign-in window and the farewell card.
void afterLogout(AppContext& ctx, const QString& dir) {
    // The sign-in window must already be open, while the notice is opened here and destroyed at
    // the end.
    QWidget* login = ctx.registry.find(WindowKind::Login);
    QWidget* notice = ctx.registry.open(WindowKind::SpokenNotice);
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!login || !notice || !screen) {
        return;
    }
    // The image has the screen's full pixel count but is painted in logical units, so window
    // positions can be used unchanged. A 1920x1080 screen at ratio 2 gives 3840x2160 pixels.
    QImage shot(screen->geometry().size() * screen->devicePixelRatio(), QImage::Format_RGB32);
    shot.setDevicePixelRatio(screen->devicePixelRatio());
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
        // One normal picture stands for a whole set. Names with '@' are high-resolution variants
        // of the same picture and would list the set twice.
        if (file.endsWith(QStringLiteral("_normal.png")) && !file.contains(QLatin1Char('@'))) {
            sets << file.left(file.size() - int(QStringLiteral("_normal.png").size()));
        }
    }
    // The directory iterator promises no order; sorting keeps the rows the same from run to run.
    sets.sort();
    const char* states[] = {"normal", "hover", "pressed", "disabled"};
    const int cell = 230, row = 110;
    const qreal scale = qApp->devicePixelRatio();
    // Three sets give 140 + 4 * 230 = 1060 by 40 + 3 * 110 = 370 logical units, multiplied by the
    // scale for real pixels.
    QImage sheet(QSize(140 + 4 * cell, 40 + row * int(sets.size())) * scale, QImage::Format_RGB32);
    sheet.setDevicePixelRatio(scale);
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
            const QPixmap pic =
                skinPicture(sets[r] + QLatin1Char('_') + QString::fromLatin1(states[s]) +
                            QStringLiteral(".png"));
            p.drawPixmap(140 + s * cell, y, pic);
        }
    }
    p.end();
    sheet.save(dir + QStringLiteral("/buttons.png"));
    std::printf("%s/buttons.png\n", qPrintable(dir));
}

// Clicks the control named role in window, as the player would.
bool click(QWidget* window, const char* role) {
    auto* button =
        window ? window->findChild<QAbstractButton*>(QString::fromLatin1(role)) : nullptr;
    if (!button) {
        std::fprintf(stderr, "screenshots: no %s\n", role);
        return false;
    }
    // A disabled button ignores this call, yet true is still returned: the result only says that
    // the button was found.
    button->click();
    return true;
}

// Ticks the agreement box through the agreement window, which is shown on the way.
void agree(AppContext& ctx, QWidget* login, const QString& dir) {
    click(login, "agreementBox");
    QWidget* agreement = ctx.registry.find(WindowKind::Agreement);
    save(agreement, dir, QStringLiteral("agreement"));
    click(agreement, "agreeButton");
}

// Signs in through the form; the board opens with its own session.
QWidget* signIn(AppContext& ctx, QWidget* login, const QString& dir, const QString& account,
                const QString& password) {
    // Both edits must exist in the window, as neither lookup is tested for null.
    login->findChild<QLineEdit*>(QStringLiteral("accountEdit"))->setText(account);
    login->findChild<QLineEdit*>(QStringLiteral("passwordEdit"))->setText(password);
    agree(ctx, login, dir);
    save(login, dir, QStringLiteral("login"));
    click(login, "loginButton");
    // Gives the sign-in time to finish; if the board isn't there afterwards the result is null,
    // and main stops with code 1.
    wait(2500);
    return ctx.registry.find(WindowKind::Main);
}

// A board row opened as the player clicks it, then its record page on the
// lookup site; the detail window is modal, so the shots are taken inside it.
void detailAndRecord(AppContext& ctx, QWidget* main, const QString& dir) {
    auto* board = main->findChild<ReportList*>(QStringLiteral("boardList"));
    if (!board || board->rowCount() == 0) {
        std::fprintf(stderr, "screenshots: the board is empty\n");
        return;
    }
    // Set before the row is clicked, because the emit below doesn't return while the modal detail
    // window is open. ctx is captured by reference, which holds because it lives in main until the
    // end.
    QTimer::singleShot(500, [&ctx, dir] {
        QWidget* detail = ctx.registry.find(WindowKind::Detail);
        save(detail, dir, QStringLiteral("detail"));
        if (click(detail, "viewRecordButton")) {
            wait(3000);
            save(ctx.registry.find(WindowKind::WebView), dir, QStringLiteral("webview"));
            ctx.registry.destroy(WindowKind::WebView);
        }
        // Closing the detail window ends its modal loop and lets the emit below return.
        click(detail, "detailCloseButton");
    });
    // clicked() carries no row, so the selection has to be set first.
    board->setSelectedIndex(0);
    emit board->clicked();
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // Windows come and go during the run; otherwise closing the last visible one could quit the
    // application and cut the nested loops short.
    app.setQuitOnLastWindowClosed(false);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("screenshots");
    QDir().mkpath(out);
    // Made absolute before the working directory changes, or a relative output path would end up
    // in the temporary directory and be deleted with it.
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
    // ctx gets only the addresses of these locals, so they must outlive every window that uses
    // them.
    ctx.messages = &messages;
    ctx.urls = &browser;
    ctx.clock = &clock;
    ctx.speaker = &speaker;
    installWindowFactories(ctx);

    // Needs no window, so this sheet is written even when the sign-in window fails to stay open.
    buttonSheet(outDir);
    ctx.registry.open(WindowKind::Login);
    wait(900);
    QWidget* login = ctx.registry.find(WindowKind::Login);
    if (!login) {
        std::fprintf(stderr, "screenshots: the sign-in window closed (no database?)\n");
        return 1;
    }
    save(login, outDir, QStringLiteral("login-empty"));
    save(ctx.registry.open(WindowKind::Update), outDir, QStringLiteral("update"));
    if (auto* web = qobject_cast<WebViewWindow*>(ctx.registry.open(WindowKind::WebView))) {
        // Nothing listens on port 1: the page shown when the site cannot be reached.
        web->setAddress(QStringLiteral("http://127.0.0.1:1/playerDetail.php?key=a&b=<c>"));
        wait(2500);
        save(web, outDir, QStringLiteral("webview-failed"));
        ctx.registry.destroy(WindowKind::WebView);
    }
    messageBoxes(ctx, outDir);
    afterLogout(ctx, outDir);
    save(ctx.registry.open(WindowKind::SpokenNotice), outDir, QStringLiteral("spoken-notice"));
    ctx.registry.destroy(WindowKind::SpokenNotice);

    // player2 has an entry, so the board shows it and the publish form is filled.
    QWidget* main =
        signIn(ctx, login, outDir, QStringLiteral("player2"), QStringLiteral("player123"));
    if (!main) {
        std::fprintf(stderr, "screenshots: signing in did not open the board\n");
        return 1;
    }
    save(main, outDir, QStringLiteral("main"));
    detailAndRecord(ctx, main, outDir);
    click(main, "searchButton");
    QWidget* search = ctx.registry.find(WindowKind::Search);
    save(search, outDir, QStringLiteral("search"));
    if (auto* tiers =
            search ? search->findChild<QComboBox*>(QStringLiteral("tierFilterCombo")) : nullptr) {
        tiers->showPopup();
        // The drop-down list lives in a top-level window of its own; grabbing the combo box would
        // show only the closed field.
        popup(tiers->view()->window(), outDir, QStringLiteral("search-list"));
        tiers->hidePopup();
    }
    click(search, "closeSearchButton");
    click(main, "publishButton");
    wait(1500);
    QWidget* publish = ctx.registry.find(WindowKind::Publish);
    save(publish, outDir, QStringLiteral("publish"));
    click(publish, "publishCloseButton");
    wait(1500);
    // Looked up again because the board may have been replaced or destroyed during the waits;
    // click accepts null.
    main = ctx.registry.find(WindowKind::Main);
    click(main, "closeButton");
    QWidget* closeSettings = ctx.registry.find(WindowKind::CloseSettings);
    save(closeSettings, outDir, QStringLiteral("close-settings"));
    if (auto* menu = closeSettings ? closeSettings->findChild<QMenu*>(QStringLiteral("trayMenu"))
                                   : nullptr) {
        // popup() returns at once, unlike exec(), so the menu can be grabbed while it is open.
        menu->popup(QPoint(200, 200));
        // Highlights the second entry; value(1) gives null instead of failing when the menu is
        // shorter.
        menu->setActiveAction(menu->actions().value(1));
        popup(menu, outDir, QStringLiteral("tray-menu"));
        menu->hide();
    }
    save(ctx.registry.open(WindowKind::Register), outDir, QStringLiteral("register"));
    save(ctx.registry.open(WindowKind::Recover), outDir, QStringLiteral("recover"));
    // Comes last because it gathers the pictures saved up to this point.
    windowSheet(outDir);
    return 0;
}
