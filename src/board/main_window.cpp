/*
 * Runs the board window: it builds the controls, lists and timers, then fills them from a single
 * combined database read. Refreshes are requested by giving refreshTimer a short period, and
 * refresh sets it back to 0 once it has its answer. The result is spread over labels, lists,
 * members and the shared session, where the detail window and the paging code find it. Small
 * pieces of state sit in hidden labels that are looked up by object name. Since waits and message
 * boxes can let further events in, refresh guards itself with a flag and the order of its steps
 * matters.
 */
#include "main_window.h"

#include "board/model/board_query.h"
#include "board/model/board_reads.h"
#include "shell/aside.h"
#include "shell/fonts.h"
#include "shell/skin/early_pictures.h"
#include "shell/skin/list_tweaks.h"
#include "shell/skin/picture_button.h"
#include "shell/skin/report_list.h"
#include "shell/skin/transparent_label.h"
#include "shell/window_place.h"
#include "store/board_calls.h"

#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>

namespace tovalin {

const char* const MainWindow::kFrames[3] = {":/skin/main/frameA.png", ":/skin/main/frameB.png",
                                            ":/skin/main/frameC.png"};

// Gives ten paths: three frames, the first frame once more, and six panels. They mirror what the
// constructor and buildControls load, so a large picture added or dropped there belongs in this
// list too.
QStringList MainWindow::largePictures() {
    QStringList pictures;
    for (const char* frame : kFrames) {
        pictures << QString::fromLatin1(frame);
    }
    // The first frame is also the background box's starting picture.
    pictures << QString::fromLatin1(kFrames[0]);
    for (const char* panel :
         {"window", "tipStrip", "accountPanel", "recommendPanel", "adPanel", "boardPanel"}) {
        pictures << QStringLiteral(":/skin/main/%1.png").arg(QLatin1String(panel));
    }
    return pictures;
}

namespace {

// How soon a refresh asked for during another window's wait tries again.
constexpr int kRefreshRetryMs = 50;

const QString kNotPublished =
    QStringLiteral("您未发布任何一条\r\n\r\n信息，快点击发布\r\n\r\n吧！");

// A PictureButton with one fixed picture serves as a plain image. Callers pass false for
// decoration that should not react as a button.
PictureButton* pictureBox(QWidget* parent, const QString& picture, bool enabled = true) {
    auto* box = new PictureButton(parent);
    box->setStaticPicture(skinPicture(picture));
    box->setEnabled(enabled);
    return box;
}

PictureButton* button(QWidget* parent, const QString& pictureSet) {
    auto* b = new PictureButton(parent);
    b->setPictureSet(pictureSet);
    return b;
}

TransparentLabel* label(QWidget* parent, const QString& text, const QFont& font, QColor colour) {
    auto* l = new TransparentLabel(text, parent);
    l->setFont(font);
    l->setTextColor(colour);
    return l;
}

// The label is never placed or shown; its text is the value. The object name is what findChild
// matches, as DetailWindow does for detailSourceLabel, so renaming one here breaks that look-up
// without a compile error.
QLabel* stateLabel(QWidget* parent, const char* role, const QString& initial) {
    auto* l = new QLabel(initial, parent);
    l->setObjectName(QString::fromLatin1(role));
    l->hide();
    return l;
}

} // namespace

// The three builders run in this order for two reasons. The lists are created after the panels and
// so lie above them, as later siblings do in Qt. And buildTimers connects signals of checkInLabel
// and recommendButton, which would still be null, and the connections would fail, if it ran before
// buildControls.
MainWindow::MainWindow(AppContext& context)
    : SkinWindow(context, WindowKind::Main, QSize(1277, 758)) {
    setWindowTitle(QString());
    placeOnScreen(this, {50, 50});
    setBackground(skinPicture(QStringLiteral(":/skin/main/window.png")));
    buildControls();
    buildLists();
    buildTimers();
}

// Creation order is also stacking order: the background comes first, then each panel before the
// labels and buttons that lie on it. Moving a panel further down would cover its contents.
void MainWindow::buildControls() {
    const QFont brush(kBrushFamily, 11);
    const QFont yahei(kYaHeiFamily, 10, QFont::Bold);
    const QColor gold(0xf0, 0xc7, 0x5e);
    const QColor parchment(0xef, 0xe3, 0xc2);

    for (int i = 0; i < 3; ++i) {
        frames_[i] = skinPicture(QString::fromLatin1(kFrames[i]));
    }
    backgroundPicture = place(pictureBox(this, QString::fromLatin1(kFrames[0]), false),
                              "backgroundPicture", {9, 26, 1250, 702});
    place(pictureBox(this, QStringLiteral(":/skin/main/tipStrip.png")), "tipStrip",
          {8, 24, 630, 48});
    tipLabel = place(new QLabel(this), "tipLabel", {24, 42, 600, 16});
    tipLabel->setFont(QFont(kYaHeiFamily, 9));
    // Clear of the strip's left gem, and centred on the strip's middle line.
    tipLabel->setContentsMargins(10, 0, 0, 4);
    tipLabel->setStyleSheet(QStringLiteral("color: #7fe3dc; background: transparent;"));
    // Inside the board panel's top right corner, on the line of its title.
    animToggleButton = place(button(this, QStringLiteral(":/skin/buttons/animToggle")),
                             "animToggleButton", {1153, 55, 27, 27});
    minimiseButton = place(button(this, QStringLiteral(":/skin/buttons/minimise")),
                           "minimiseButton", {1183, 55, 27, 27});
    closeButton = place(button(this, QStringLiteral(":/skin/buttons/close")), "closeButton",
                        {1213, 55, 27, 27});

    place(pictureBox(this, QStringLiteral(":/skin/main/accountPanel.png"), false), "accountPanel",
          {40, 72, 472, 108});
    place(label(this, QStringLiteral("欢迎您回来："), brush, gold), "welcomeLabel",
          {71, 87, 96, 32});
    accountLabel = place(label(this, QString(), QFont(kBrushFamily, 14, QFont::Bold), parchment),
                         "accountLabel", {152, 82, 104, 40});
    // Taller than its first design, with half-height blank lines, so the five
    // lines of the not-published text stay inside the account panel's frame.
    ownStatusLabel = place(label(this, QString(), QFont(kYaHeiFamily, 8), gold), "ownStatusLabel",
                           {79, 109, 225, 56});
    ownStatusLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    ownStatusLabel->setCompactBlankLines(true);
    // The not-published text flows in the label's width instead of its narrow
    // lines, which would leave "吧！" alone.
    ownStatusLabel->setFlowingLines(true);
    ownServerLabel = place(label(this, QString(), QFont(kYaHeiFamily, 9), parchment),
                           "ownServerLabel", {156, 112, 112, 32});
    ownTierLabel = place(label(this, QString(), QFont(kYaHeiFamily, 9), parchment), "ownTierLabel",
                         {156, 137, 104, 24});
    ownPositionLabel = place(label(this, QString(), QFont(kYaHeiFamily, 9), parchment),
                             "ownPositionLabel", {324, 116, 104, 24});
    ownRoleLabel = place(label(this, QString(), QFont(kYaHeiFamily, 9), parchment), "ownRoleLabel",
                         {324, 143, 167, 37});
    coinsLabel = place(label(this, QString(), QFont(kYaHeiFamily, 9, QFont::Bold), gold),
                       "coinsLabel", {323, 97, 151, 16});
    // The two columns' boxes start at different heights; their texts share
    // lines, taken from the right column, which sits clear of the coins above it.
    ownServerLabel->setBaselineFrom(ownPositionLabel);
    ownTierLabel->setBaselineFrom(ownRoleLabel);
    noticeTrigger = place(new QLineEdit(this), "noticeTrigger", {296, 184, 88, 32});
    noticeTrigger->hide();

    place(pictureBox(this, QStringLiteral(":/skin/main/recommendPanel.png"), false),
          "recommendPanel", {75, 193, 403, 311});
    place(pictureBox(this, QStringLiteral(":/skin/main/adPanel.png"), false), "adPanel",
          {30, 522, 499, 220});
    place(pictureBox(this, QStringLiteral(":/skin/main/boardPanel.png"), false), "boardPanel",
          {525, 28, 731, 700});
    place(pictureBox(this, QStringLiteral(":/skin/main/decor17.png"), false), "图形按钮17",
          {467, 296, 44, 123});
    place(pictureBox(this, QStringLiteral(":/skin/main/decor17.png"), false), "图形按钮18",
          {56, 296, 44, 123})
        ->hide();

    // Starts blank and disabled because it is not yet known whether the account has an entry.
    // showOwnEntry later gives it the publish or the modify pictures and enables it.
    publishButton = place(new PictureButton(this), "publishButton", {542, 107, 175, 94});
    publishButton->setPictureSet(QStringLiteral(":/skin/buttons/publishBlank"));
    publishButton->setEnabled(false);
    // Never enabled: it only shows the check-in state, so it carries plain pictures.
    checkInButton =
        place(pictureBox(this, QStringLiteral(":/skin/buttons/checkInAvailable_normal.png"), false),
              "checkInButton", {720, 108, 172, 93});
    // As large as the neighbouring buttons' words allow in the panel's window.
    checkInLabel = place(label(this, QString(), QFont(kBrushFamily, 16, QFont::Bold), gold),
                         "checkInLabel", {728, 128, 150, 48});
    checkInLabel->setAlignment(Qt::AlignCenter);
    recommendButton = place(button(this, QStringLiteral(":/skin/buttons/recommend")),
                            "recommendButton", {893, 108, 172, 93});
    refreshButton = place(button(this, QStringLiteral(":/skin/buttons/refresh")), "refreshButton",
                          {1067, 108, 172, 93});

    // Until the first read is in; the read fills it or the board closes.
    totalLabel =
        place(label(this, QStringLiteral("正在读取…"), QFont(kYaHeiFamily, 9, QFont::Bold), gold),
              "totalLabel", {628, 641, 164, 32});
    firstPageButton = place(button(this, QStringLiteral(":/skin/buttons/firstPage")),
                            "firstPageButton", {802, 636, 38, 35});
    prevPageButton = place(button(this, QStringLiteral(":/skin/buttons/prevPage")),
                           "prevPageButton", {844, 636, 38, 35});
    // The board opens on page 1, so there is nothing to go back to yet.
    prevPageButton->setEnabled(false);
    place(pictureBox(this, QStringLiteral(":/skin/main/pageIndicator.png"), false), "图片框8",
          {877, 636, 84, 34});
    pageLabel = place(label(this, QString(), QFont(kYaHeiFamily, 9, QFont::Bold), parchment),
                      "pageLabel", {882, 642, 67, 20});
    pageLabel->setAlignment(Qt::AlignCenter);
    nextPageButton = place(button(this, QStringLiteral(":/skin/buttons/nextPage")),
                           "nextPageButton", {955, 635, 38, 35});
    lastPageButton = place(button(this, QStringLiteral(":/skin/buttons/lastPage")),
                           "lastPageButton", {995, 635, 38, 35});
    searchButton = place(button(this, QStringLiteral(":/skin/buttons/search")), "searchButton",
                         {1045, 635, 38, 35});

    // The board panel overlaps the top-right buttons; they stay on top.
    for (PictureButton* top : {animToggleButton, minimiseButton, closeButton}) {
        top->raise();
    }

    modeLabel = stateLabel(this, "modeLabel", QString());
    detailSourceLabel = stateLabel(this, "detailSourceLabel", QString());
    // Starts as "0", the exact text updatePagingButtons takes to mean an empty board.
    rowCountLabel = stateLabel(this, "rowCountLabel", QStringLiteral("0"));
    animPausedLabel = stateLabel(this, "animPausedLabel", QStringLiteral("0"));

    connect(closeButton, &PictureButton::clicked, this, &MainWindow::onCloseClicked);
    // The click arms the timer rather than calling refresh, so it takes the same route as the
    // first load. Further clicks before it fires set the same timer again and do not queue more
    // refreshes. The lambda may name refreshTimer although buildTimers creates it later, because
    // it is read at the click.
    connect(refreshButton, &PictureButton::clicked, this, [this] { refreshTimer->setPeriod(1); });
    connect(searchButton, &PictureButton::clicked, this, &MainWindow::onSearchClicked);
    connect(publishButton, &PictureButton::clicked, this, &MainWindow::onPublishClicked);
    connect(animToggleButton, &PictureButton::clicked, this, &MainWindow::onAnimToggleClicked);
    connect(firstPageButton, &PictureButton::clicked, this,
            [this] { turnBoardPage(PageMove::First); });
    connect(prevPageButton, &PictureButton::clicked, this,
            [this] { turnBoardPage(PageMove::Previous); });
    connect(nextPageButton, &PictureButton::clicked, this,
            [this] { turnBoardPage(PageMove::Next); });
    connect(lastPageButton, &PictureButton::clicked, this,
            [this] { turnBoardPage(PageMove::Last); });
}

void MainWindow::buildLists() {
    recommendList = place(new ReportList(this), "recommendList", {121, 240, 322, 224});
    // The column widths fill the list exactly: 135 + 70 + 116 = 321, and the leading 1 makes 322.
    // The order name, server, QQ is the one in which showRecommended passes its cells.
    recommendList->setColumns(1, {{QStringLiteral("角色名字"), 135, Qt::AlignHCenter},
                                  {QStringLiteral("所在服务器"), 70, Qt::AlignHCenter},
                                  {QStringLiteral("QQ"), 116, Qt::AlignHCenter}});
    recommendList->setTextColor(Qt::black);
    adList = place(new ReportList(this), "adList", {71, 566, 407, 130});
    adList->setColumns(0, {{QStringLiteral("广告"), 407, Qt::AlignLeft}});
    adList->setTextColor(Qt::white);
    // DetailWindow finds this list by the name given here and reads its cells by number, so name
    // and column order are both relied on there. The widths add up to the list's own: 70 + 70 + 70
    // + 130 + 140 + 145 = 625.
    boardList = place(new ReportList(this), "boardList", {578, 254, 625, 378});
    boardList->setColumns(0, {{QStringLiteral("所在服务器"), 70, Qt::AlignHCenter},
                              {QStringLiteral("所在分段"), 70, Qt::AlignHCenter},
                              {QStringLiteral("擅长位置"), 70, Qt::AlignHCenter},
                              {QStringLiteral("QQ"), 130, Qt::AlignHCenter},
                              {QStringLiteral("角色名字"), 140, Qt::AlignHCenter},
                              {QStringLiteral("介绍"), 145, Qt::AlignHCenter}});
    boardList->setTextColor(Qt::black);

    // Picture boxes over the three list headers.
    place(pictureBox(this, QStringLiteral(":/skin/main/boardHeader.png"), false), "图片框7",
          {578, 254, 625, 25});
    place(pictureBox(this, QStringLiteral(":/skin/main/adHeader.png"), false), "图片框10",
          {71, 566, 407, 25});
    place(pictureBox(this, QStringLiteral(":/skin/main/recommendHeader.png"), false), "图片框11",
          {120, 240, 322, 25});

    connect(boardList, &ReportList::clicked, this, &MainWindow::onBoardListClicked);
    connect(recommendList, &ReportList::clicked, this, &MainWindow::onRecommendListClicked);
    connect(adList, &ReportList::clicked, this, &MainWindow::onAdListClicked);
}

// Creates the timers and ties them to their handlers, mostly without starting them; a timer begins
// when some step gives it a period. The two that get one here drive the scene and the tips, which
// do not wait for the database.
void MainWindow::buildTimers() {
    refreshTimer = new PeriodTimer(QStringLiteral("refreshTimer"), this);
    checkInWaitTimer = new PeriodTimer(QStringLiteral("checkInWaitTimer"), this);
    checkInTickTimer = new PeriodTimer(QStringLiteral("checkInTickTimer"), this);
    checkInStatusTimer = new PeriodTimer(QStringLiteral("checkInStatusTimer"), this);
    const char* frameNames[3] = {"frameTimerA", "frameTimerB", "frameTimerC"};
    for (int i = 0; i < 3; ++i) {
        frameTimers[i] = new PeriodTimer(QString::fromLatin1(frameNames[i]), this);
        // The index is captured by value, so the three handlers keep 0, 1 and 2 after the loop has
        // moved on.
        connect(frameTimers[i], &PeriodTimer::fired, this, [this, i] { showFrame(i); });
    }
    tipTimer = new PeriodTimer(QStringLiteral("tipTimer"), this);
    connect(refreshTimer, &PeriodTimer::fired, this, &MainWindow::refresh);
    connect(checkInStatusTimer, &PeriodTimer::fired, this, &MainWindow::decideCheckInState);
    connect(checkInTickTimer, &PeriodTimer::fired, this, &MainWindow::countDownCheckIn);
    connect(checkInWaitTimer, &PeriodTimer::fired, this, &MainWindow::makeCheckInAvailable);
    connect(checkInLabel, &TransparentLabel::pressed, this, &MainWindow::onCheckInPressed);
    connect(recommendButton, &PictureButton::clicked, this, &MainWindow::onRecommendClicked);
    connect(tipTimer, &PeriodTimer::fired, this, &MainWindow::showRandomTip);
    // Periods are in milliseconds: 100 gives ten ticks a second and 12000 a new tip every twelve
    // seconds. The other two frame timers get no period here.
    frameTimers[0]->setPeriod(100);
    tipTimer->setPeriod(12000);
}

// Finishes what needs the program directory and the other windows. The list backgrounds are files
// on disk, unlike the built-in skin pictures, and their numbers do not follow the order of the
// lists: bj2 is the board, bj1 the recommended, bj3 the ads.
void MainWindow::onCreate() {
    for (ReportList* list : {boardList, recommendList, adList}) {
        hideListScrollBars(list);
    }
    registerWindowFonts(ctx.programDir);
    const QString pictures = ctx.programDir + QStringLiteral("/picture/");
    setListBackgroundImage(boardList, pictures + QStringLiteral("bj2.bmp"));
    setListBackgroundImage(recommendList, pictures + QStringLiteral("bj1.bmp"));
    setListBackgroundImage(adList, pictures + QStringLiteral("bj3.bmp"));
    for (ReportList* list : {boardList, recommendList, adList}) {
        setListRowHeight(list, 39);
    }
    // Created hidden now so that onCloseClicked merely has to show it; returnToSignIn destroys it
    // along with the board.
    ctx.registry.openHidden(WindowKind::CloseSettings);
    // The first read goes through the timer, so it starts from the event loop and not inside
    // onCreate.
    refreshTimer->setPeriod(1);
}

// Marks the account as offline whichever way the board is destroyed. The token is copied into the
// lambda, while the database link is obtained through this, so the call belongs here, where the
// object still exists.
MainWindow::~MainWindow() {
    aside(
        [this, token = ctx.session.accountToken] { calls::setOnline(boardReads(), token, false); });
}

// The system may not close the board; it is hidden or destroyed by its flows.
void MainWindow::closeEvent(QCloseEvent* event) {
    event->ignore();
}

// The label is the only place this class keeps the account name, so any decoration added to its
// text would reach the callers as well.
QString MainWindow::account() const {
    return accountLabel->text();
}

void MainWindow::refresh() {
    // One asked for meanwhile (a box inside the refresh runs events) is
    // answered by the refresh under way and never starts again afterwards.
    if (refreshing_) {
        // This test comes before the one below because the outcomes differ: a request during a
        // refresh is dropped for good, whereas one during another window's wait is merely put off.
        refreshTimer->setPeriod(0);
        return;
    }
    // Another window's wait holds the database thread: the refresh follows it.
    if (waitingAside()) {
        // The timer repeats, so refresh comes back here every 50 ms until the wait is over, and
        // then goes on.
        refreshTimer->setPeriod(kRefreshRetryMs);
        return;
    }
    // Must be cleared on every way out, as the two early returns and the end do. A return that
    // left it set would make each later refresh stop at the first test.
    refreshing_ = true;
    Session& s = ctx.session;
    // The board keeps its connection between refreshes: each new one costs a
    // TLS handshake, and a read whose connection the server ended (or that
    // has none yet) opens a new one by itself. Everything is asked at once.
    calls::BoardView view = aside([this, token = s.accountToken] {
        return calls::boardView(boardReads(), token, kPageSize);
    });
    // A board closed meanwhile (signed out, exited) shows nothing more.
    if (closing()) {
        refreshing_ = false;
        return;
    }
    // An ended or expired session is as good as no connection.
    if (view.own.outcome != calls::Outcome::Done) {
        // The timer is stopped before the box opens, since the box runs events and the timer would
        // go on firing behind it. The flag is cleared before returnToSignIn because that ends in
        // destroyWindow, after which no member should be touched.
        refreshTimer->setPeriod(0);
        ctx.messages->inform(this, QStringLiteral("连接服务器失败！"));
        refreshing_ = false;
        returnToSignIn();
        return;
    }
    // A reference into view, which stays valid below: the other parts of view are moved out one by
    // one, but own is left in place.
    const calls::AccountState& own = view.own;
    // Has to be set before showOwnEntry, which compares the entry's tuijian value with it.
    serverToday_ = own.today;
    const qint64 rowCount = view.rowCount;
    showFirstBoardPage(rowCount, std::move(view.newestRows));
    modeLabel->setText(QStringLiteral("0"));
    totalLabel->setText(QStringLiteral("一共有%1条数据！").arg(rowCount));
    s.boardPage = 1;
    // Written before updatePagingButtons runs, because that method reads the count back from this
    // label. The page label is set first for a similar reason: with no rows, updatePagingButtons
    // replaces its text.
    rowCountLabel->setText(QString::number(rowCount));
    s.boardPageCount = pageCountFor(rowCount);
    pageLabel->setText(QStringLiteral("%1/%2").arg(s.boardPage).arg(s.boardPageCount));

    // The entry is only lent: view still owns it and frees it when refresh returns, so
    // showOwnEntry must not keep the pointer.
    showOwnEntry(own.roleName, view.ownEntry.get());
    showCoins(own.coins);
    lastCheckInDay_ = own.checkInDay;
    showRecommended(std::move(view.recommended));
    updatePagingButtons();
    prices_ = std::move(view.prices);
    texts_ = std::move(view.texts);
    // Starts decideCheckInState through its timer, now that the last check-in day, the server's
    // day and the prices are all in place.
    checkInStatusTimer->setPeriod(1);
    refreshTimer->setPeriod(0);
    fillAdList(std::move(view.adverts));
    noticeTrigger->setText(QStringLiteral("1"));
    // Comes after the lists are filled because it may open a box, and the board should be complete
    // behind it. The refreshing flag is still set meanwhile, so a refresh asked for while the box
    // is open is dropped.
    runNoticeCheck(own.notice);
    showRandomTip();

    refreshing_ = false;
}

// Takes the total and the newest rows separately, since the records were read for one page while
// rowCount covers the whole board. They move into the session first, and the list is then filled
// from there.
void MainWindow::showFirstBoardPage(qint64 rowCount, db::Records newestRows) {
    Session& s = ctx.session;
    const PageSpan span = firstPageSpan(rowCount);
    s.mainRecords = std::move(newestRows);
    fillBoardList(pageRows(s.mainRecords.get(), span.low, span));
    // Steps back from the last zero-based row past the rows just shown. With 100 rows and 20 on
    // the page, 100 - 1 - 20 = 79; when the page holds the whole board, say 5 of 5, the result is
    // -1.
    s.boardRowCursor = static_cast<int>(rowCount - 1 - span.size());
}

// An empty role name means the account has published nothing. That case returns before entry is
// read, offers publishing, and turns recommending off because there is no entry to recommend.
void MainWindow::showOwnEntry(const QString& roleName, const db::RecordSet* entry) {
    if (roleName.isEmpty()) {
        ownStatusLabel->setText(kNotPublished);
        publishButton->setPictureSet(QStringLiteral(":/skin/buttons/publish"));
        publishButton->setEnabled(true);
        recommendButton->setEnabled(false);
        return;
    }
    ownStatusLabel->setText(QStringLiteral("您已发布："));
    // An account has one entry (role name and server are unique together).
    const auto read = [entry](const char* column) {
        QString value;
        db::readField(entry, QString::fromLatin1(column), value);
        return value;
    };
    ownServerLabel->setText(QStringLiteral("服务器：") + read("fuwuqi"));
    ownTierLabel->setText(QStringLiteral("分段：") + read("fenduan"));
    ownPositionLabel->setText(QStringLiteral("擅长位置：") + read("weizhi"));
    ownRoleLabel->setText(QStringLiteral("角色名字：") + read("weixin"));
    publishButton->setPictureSet(QStringLiteral(":/skin/buttons/modify"));
    publishButton->setEnabled(true);
    recommendButton->setEnabled(true);

    QString day;
    // Enabled just above, the button is turned off again if the entry's tuijian value is the
    // server's current day. The two are compared as text, so both must be written in the same
    // format.
    if (db::readField(entry, QStringLiteral("tuijian"), day) && day == serverToday_) {
        recommendButton->setEnabled(false);
    }
}

void MainWindow::showCoins(const QString& coins) {
    coinsLabel->setText(QStringLiteral("您拥有排位币：") + coins + QStringLiteral("币"));
}

// The new records replace the session's old set, which is released by the move, so the pointer is
// taken afterwards. Rows are added strictly in record order with none skipped: DetailWindow uses
// the row number to find the record again.
void MainWindow::showRecommended(db::Records recommended) {
    Session& s = ctx.session;
    recommendList->clear();
    s.recommendedRecords = std::move(recommended);
    db::RecordSet* rs = s.recommendedRecords.get();
    db::firstRecord(rs);
    for (qint64 i = 0; i < db::recordCount(rs); ++i) {
        QString name, server, qq;
        db::readField(rs, QStringLiteral("weixin"), name);
        db::readField(rs, QStringLiteral("fuwuqi"), server);
        db::readField(rs, QStringLiteral("qq"), qq);
        recommendList->addRow({name, server, qq});
        db::nextRecord(rs);
    }
}

// Previous is always off because this follows a refresh, which returns to page 1. The other three
// depend on whether there are rows at all, not on the number of pages, so they stay on even for a
// board of one page.
void MainWindow::updatePagingButtons() {
    const bool any = rowCountLabel->text() != QLatin1String("0");
    firstPageButton->setEnabled(any);
    nextPageButton->setEnabled(any);
    lastPageButton->setEnabled(any);
    prevPageButton->setEnabled(false);
    if (!any) {
        pageLabel->setText(QStringLiteral("一共有0页，当前第0页"));
    }
}

// Mode, row count and page count are stored before pagedRecordsForMode is called, as it is passed
// only the page wanted, here 1. It hands back the record set, the offset and the span through its
// reference parameters, and pageRows cuts the visible rows out of them.
void MainWindow::showSearchResult(const QString& mode, qint64 rowCount) {
    Session& s = ctx.session;
    modeLabel->setText(mode);
    rowCountLabel->setText(QString::number(rowCount));
    totalLabel->setText(QStringLiteral("符合条件有%1条数据！").arg(rowCount));
    s.boardPage = 1;
    s.boardPageCount = pageCountFor(rowCount);
    qint64 offset = 0;
    PageSpan span;
    db::RecordSet* records = nullptr;
    pagedRecordsForMode(offset, span, 1, records);
    fillBoardList(pageRows(records, offset, span));
    pageLabel->setText(QStringLiteral("%1/%2").arg(s.boardPage).arg(s.boardPageCount));
    // Unlike the whole board, a single page of results leaves nothing to turn to.
    const bool paging = s.boardPageCount > 1;
    // With two pages or more, Previous is enabled along with the rest although page 1 is showing,
    // unlike after a refresh.
    for (PictureButton* b : {firstPageButton, prevPageButton, nextPageButton, lastPageButton}) {
        b->setEnabled(paging);
    }
    // The current page is 1 even for an empty result, so the line above would have left "1/0".
    if (s.boardPageCount == 0) {
        pageLabel->setText(QStringLiteral("0/0"));
    }
}

void MainWindow::runNoticeCheck(const QString& notice) {
    Session& s = ctx.session;
    if (notice.isEmpty()) {
        return;
    }
    s.styledBox.configure(QStringLiteral("方正兰亭超细黑简体"), 11, true, false,
                          QStringLiteral("已读"), QStringLiteral("忽略"));
    // The notice is cleared in the database only if the box returns true. Otherwise it stays
    // there, and a later refresh that still finds it shows it again.
    if (ctx.messages->styled(this, notice, QStringLiteral("服务器信息："), s.styledBox)) {
        aside([&s] { calls::clearNotice(s.mainDb.get(), s.accountToken); });
    }
}

void MainWindow::onBoardListClicked() {
    if (boardList->selectedIndex() < 0) {
        return;
    }
    // Set before the window opens, because DetailWindow reads it in onCreate to choose its source.
    detailSourceLabel->setText(QStringLiteral("1"));
    ctx.registry.openModal(WindowKind::Detail, this);
}

void MainWindow::onRecommendListClicked() {
    if (recommendList->selectedIndex() >= 0) {
        detailSourceLabel->setText(QStringLiteral("2"));
        ctx.registry.openModal(WindowKind::Detail, this);
    }
    // Cleared after the detail window has been opened, not before: that window takes the selected
    // row from this list to find its record, and with -1 its fields would stay empty.
    recommendList->setSelectedIndex(-1);
}

// The settings window is shown before the board hides, so one of them is on screen throughout. The
// board is only hidden here and keeps its contents.
void MainWindow::onCloseClicked() {
    ctx.registry.show(WindowKind::CloseSettings);
    hide();
}

// Without its database the board is a dead end, and with no tray nothing
// would be left on screen: the player goes back to sign-in, form kept, and
// the tray's window ends the session as a log-out does.
void MainWindow::returnToSignIn() {
    ctx.registry.show(WindowKind::Login);
    ctx.registry.destroy(WindowKind::CloseSettings);
    // Last, since the board itself goes here; the sign-in window is already showing by then.
    destroyWindow();
}

void MainWindow::onSearchClicked() {
    ctx.registry.open(WindowKind::Search);
}

} // namespace tovalin
