#include "publish_window.h"

#include "accounts/account_form.h"
#include "base/gbk.h"
#include "board/main_window.h"
#include "board/model/board_reads.h"
#include "board/model/player_lookup.h"
#include "board/model/publish_rules.h"
#include "board/model/search_query.h"
#include "core/coins.h"
#include "shell/aside.h"
#include "shell/fonts.h"
#include "shell/skin/early_pictures.h"
#include "shell/skin/picture_button.h"
#include "shell/skin/transparent_label.h"
#include "shell/web_views.h"
#include "shell/window_place.h"
#include "store/board_calls.h"

#include <QComboBox>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <algorithm>

namespace tovalin {

namespace {

const QString kShape = QStringLiteral(":/skin/publish/shape.png");
const QString kPublishPictures = QStringLiteral(":/skin/buttons/publishSubmit");
const QString kModifyPictures = QStringLiteral(":/skin/buttons/modifySubmit");
const QString kDuplicate = QStringLiteral("此用户已发布，请勿重复发布！");

QLabel* stateLabel(QWidget* parent, const char* role) {
    auto* l = new QLabel(parent);
    l->setObjectName(QString::fromLatin1(role));
    l->hide();
    return l;
}

// The boxes offer fixed lists; nothing typed can become a server or a tier.
QComboBox* listCombo(QWidget* parent, const QStringList& items) {
    QComboBox* combo = accountFormCombo(parent, columnBytes::server);
    combo->setEditable(false);
    // A pixel smaller than the account forms, so "请选择擅长位置" clears the arrow.
    QFont font = combo->font();
    font.setPixelSize(12);
    combo->setFont(font);
    // Framed in gold like the search window's boxes, with the room the frame
    // takes from the sides. The tier list is longer than the window is high:
    // it scrolls instead.
    combo->setStyleSheet(
        combo->styleSheet() +
        QStringLiteral("QComboBox { combobox-popup: 0; border: 1px solid #b8923a;"
                       " border-radius: 3px; padding: 0 2px;"
                       " background: qlineargradient(x1:0, y1:0, x2:0, y2:1,"
                       " stop:0 #13264a, stop:1 #0a1630); }"
                       "QComboBox:hover, QComboBox:focus { border-color: #4fd8d2; }"
                       "QComboBox::drop-down { width: 14px; border-left: 1px solid #b8923a; }"
                       "QComboBox QAbstractItemView QScrollBar:vertical { background: "
                       "#0b1628; width: 8px; margin: 0; }"
                       "QComboBox QAbstractItemView QScrollBar::handle:vertical { "
                       "background: #b8923a; border-radius: 3px; min-height: 20px; }"
                       "QComboBox QAbstractItemView QScrollBar::add-line:vertical,"
                       " QComboBox QAbstractItemView QScrollBar::sub-line:vertical "
                       "{ height: 0; }"));
    combo->setMaxVisibleItems(12);
    combo->addItems(items);
    return combo;
}

// A stored text that is not one of the items is shown as an item of its own,
// so the form shows the entry as it is.
void showStored(QComboBox* combo, const QString& text) {
    int index = combo->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index < 0 && !text.isEmpty()) {
        combo->addItem(text);
        index = combo->count() - 1;
    }
    combo->setCurrentIndex(std::max(index, 0));
}

// The one-line boxes refuse what GBK cannot hold or their column cannot keep;
// the introduction drops it as it arrives: characters without a GBK form,
// then what does not fit, the text just typed or pasted (before the cursor)
// first, then the end.
void keepIntroductionFit(QPlainTextEdit* edit) {
    const QString text = edit->toPlainText();
    if (fitsGbk(text) && gbkLength(text) <= columnBytes::introduction) {
        return;
    }
    const int position = edit->textCursor().position();
    QStringList before, after;
    qsizetype bytes = 0;
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype width = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QString character = text.mid(i, width);
        if (fitsGbk(character)) {
            (i < position ? before : after).append(character);
            bytes += gbkLength(character);
        }
        i += width;
    }
    for (QStringList* part : {&before, &after}) {
        while (bytes > columnBytes::introduction && !part->isEmpty()) {
            bytes -= gbkLength(part->takeLast());
        }
    }
    const QString head = before.join(QString());
    edit->setPlainText(head + after.join(QString()));
    QTextCursor cursor = edit->textCursor();
    cursor.setPosition(int(head.size()));
    edit->setTextCursor(cursor);
}

// Focus that comes and goes with the whole window (a message box) or with a
// box's own drop-down list is not the player leaving the box.
bool movedByPlayer(const QFocusEvent* event) {
    return event->reason() != Qt::ActiveWindowFocusReason &&
           event->reason() != Qt::PopupFocusReason;
}

// The lookup site never sees the fragment; a redirect carries the lookup
// address's one over, so it is not part of where the browser landed.
QString landingAddress(const QUrl& url) {
    return url.adjusted(QUrl::RemoveFragment).toString(QUrl::FullyEncoded);
}

} // namespace

PublishWindow::PublishWindow(AppContext& context)
    : SkinWindow(context, WindowKind::Publish, QSize(600, 380)),
      token_(context.session.accountToken) {
    setWindowTitle(QStringLiteral("发布信息"));
    setWindowIcon(QIcon(QStringLiteral(":/skin/icons/app.png")));
    placeOnScreen(this, {50, 50});
    setBackground(skinPicture(kShape));
    buildControls();
}

PublishWindow::~PublishWindow() {
    Session& s = ctx.session;
    s.publishEntryRecords.reset();
    s.publishRecords.reset();
    // The board that follows goes on with this window's connection.
    if (!s.mainDb) {
        s.mainDb = std::move(s.publishDb);
    }
    s.publishDb.reset();
    // After a sign-out or another sign-in the board, if any, is not this
    // window's account's.
    if (s.accountToken != token_) {
        return;
    }
    if (QWidget* board = ctx.registry.open(WindowKind::Main)) {
        if (auto* label = board->findChild<QLabel*>(QStringLiteral("accountLabel"))) {
            label->setText(account());
        }
    }
}

void PublishWindow::buildControls() {
    place(accountFormLabel(this, QStringLiteral("所在服务器:")), "serverCaption",
          {128, 48, 96, 24});
    place(accountFormLabel(this, QStringLiteral("所在分段:")), "tierCaption", {264, 48, 83, 24});
    place(accountFormLabel(this, QStringLiteral("擅长位置:")), "positionCaption",
          {376, 48, 83, 24});
    serverCombo = place(listCombo(this, {}), "serverCombo", {124, 75, 120, 20});
    tierCombo = place(listCombo(this, entryTiers()), "tierCombo", {260, 75, 104, 20});
    positionCombo = place(listCombo(this, entryPositions()), "positionCombo", {376, 75, 108, 20});
    place(accountFormLabel(this, QStringLiteral("角色名字:")), "roleNameCaption",
          {126, 122, 83, 24});
    roleNameEdit =
        place(accountFormEdit(this, columnBytes::roleName), "roleNameEdit", {205, 125, 120, 24});
    place(accountFormLabel(this, QStringLiteral("QQ:")), "qqCaption", {143, 171, 49, 24});
    qqEdit = place(accountFormEdit(this, columnBytes::qq), "qqEdit", {205, 171, 120, 24});

    introEdit = place(new QPlainTextEdit(this), "introEdit", {131, 211, 304, 120});
    QFont introFont(kYaHeiFamily);
    introFont.setPixelSize(13);
    introEdit->setFont(introFont);
    introEdit->setFrameShape(QFrame::NoFrame);
    introEdit->setTabChangesFocus(true);
    introEdit->setStyleSheet(QStringLiteral(
        "QPlainTextEdit { background: transparent; color: #f3e3b5; border: none; padding: 2px;"
        " selection-background-color: #1f8f8f; }"
        "QScrollBar:vertical { background: transparent; width: 6px; margin: 2px; }"
        "QScrollBar::handle:vertical { background: #b8923a; border-radius: 2px; min-height: 16px; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }"));
    introEdit->viewport()->setAutoFillBackground(false);
    connect(introEdit, &QPlainTextEdit::textChanged, this,
            [this] { keepIntroductionFit(introEdit); });

    const char* templateRoles[5] = {"template1Button", "template2Button", "template3Button",
                                    "template4Button", "template5Button"};
    for (int i = 0; i < 5; ++i) {
        templateButtons[i] =
            place(new PictureButton(this), templateRoles[i], {436, 211 + 24 * i, 56, 24});
        templateButtons[i]->setPictureSet(QStringLiteral(":/skin/buttons/sample%1").arg(i + 1));
        connect(templateButtons[i], &PictureButton::clicked, this,
                [this, i] { onTemplateClicked(i + 1); });
    }
    submitButton = place(new PictureButton(this), "submitButton", {352, 128, 131, 64});
    submitButton->setPictureSet(kPublishPictures);
    publishCloseButton = place(new PictureButton(this), "publishCloseButton", {544, 56, 17, 17});
    publishCloseButton->setPictureSet(QStringLiteral(":/skin/buttons/closeSmall"));

    // Out of sight, one pixel left of the window.
    verifyBrowser =
        place(webViews().createProbe(this, [this](bool reached) { onVerifyLanded(reached); }),
              "verifyBrowser", {-1, 208, 1, 1});
    verifyBrowser->setFocusPolicy(Qt::NoFocus);
    loadTimer = new PeriodTimer(QStringLiteral("loadTimer"), this);
    connect(loadTimer, &PeriodTimer::fired, this, &PublishWindow::load);

    previousRoleNameLabel = stateLabel(this, "previousRoleNameLabel");
    previousServerLabel = stateLabel(this, "previousServerLabel");
    publishAccountLabel = stateLabel(this, "publishAccountLabel");
    loadedSnapshotLabel = stateLabel(this, "loadedSnapshotLabel");
    submitSnapshotLabel = stateLabel(this, "submitSnapshotLabel");
    adWordFlagLabel = stateLabel(this, "adWordFlagLabel");

    serverCombo->installEventFilter(this);
    roleNameEdit->installEventFilter(this);
    connect(serverCombo, &QComboBox::currentIndexChanged, this, &PublishWindow::onServerChosen);
    connect(submitButton, &PictureButton::clicked, this, &PublishWindow::submit);
    connect(publishCloseButton, &PictureButton::clicked, this, &PublishWindow::destroyWindow);
}

void PublishWindow::onCreate() {
    loadTimer->setPeriod(1);
    setOutlineFrom(kShape, QColor(Qt::black));
    registerWindowFonts(ctx.programDir);
    serverCombo->clear();
    serverCombo->addItems(serverListEntries(ctx.session.serverListText, ctx.session.serverCount));
    for (QComboBox* combo : {serverCombo, tierCombo, positionCombo}) {
        combo->setCurrentIndex(0);
    }
    // No box holds the focus at first, so none is left before the player used it.
    setFocus();
}

void PublishWindow::setAccount(const QString& account, QWidget* replacedBoard) {
    publishAccountLabel->setText(account);
    replacedBoard_ = replacedBoard;
}

QString PublishWindow::account() const {
    return publishAccountLabel->text();
}

EntryFields PublishWindow::fields() const {
    return {serverCombo->currentText(), tierCombo->currentText(), positionCombo->currentText(),
            roleNameEdit->text(),       qqEdit->text(),           introEdit->toPlainText()};
}

void PublishWindow::load() {
    // Ticks again until the board is gone and no other wait holds the database.
    if (replacedBoard_ || waitingAside()) {
        return;
    }
    // Stopped first: a message box below runs events, and this runs only once.
    loadTimer->setPeriod(0);
    Session& s = ctx.session;
    // A board opens again when the form goes.
    decodePicturesAhead(MainWindow::largePictures());
    // The form goes on with the board's connection (a read opens a new one
    // when there is none) and reads the account, its entry and the texts in
    // one call, the board's own.
    const calls::AccountState own = aside([this, &s] {
        if (!s.publishDb) {
            s.publishDb = std::move(s.mainDb);
        }
        const db::ReadLink reads = sessionLink(s, s.publishDb);
        calls::BoardView view = calls::boardView(reads, token_, 0);
        if (view.own.outcome == calls::Outcome::Done) {
            s.publishEntryRecords = std::move(view.ownEntry);
            s.publishRecords = std::move(view.texts);
            calls::setOnline(reads, token_, true);
        }
        return view.own;
    });
    // An ended or expired session is as good as no connection.
    if (own.outcome != calls::Outcome::Done) {
        ctx.messages->inform(this, QStringLiteral("连接服务器失败！"));
        destroyWindow();
        return;
    }
    const QString roleName = own.roleName;

    if (!roleName.isEmpty()) {
        const auto read = [&s](const char* column) {
            QString value;
            db::readField(s.publishEntryRecords.get(), QString::fromLatin1(column), value);
            return value;
        };
        showStored(serverCombo, read("fuwuqi"));
        previousServerLabel->setText(read("fuwuqi"));
        showStored(tierCombo, read("fenduan"));
        showStored(positionCombo, read("weizhi"));
        qqEdit->setText(read("qq"));
        roleNameEdit->setText(read("weixin"));
        previousRoleNameLabel->setText(read("weixin"));
        introEdit->setPlainText(read("geyan"));
        submitButton->setPictureSet(kModifyPictures);
    } else {
        for (QComboBox* combo : {serverCombo, tierCombo, positionCombo}) {
            combo->setCurrentIndex(0);
        }
        roleNameEdit->setEnabled(false);
    }
    loadedSnapshotLabel->setText(entrySnapshot(fields()));
}

void PublishWindow::onServerChosen(int index) {
    roleNameEdit->setEnabled(index != 0);
    if (index == 0) {
        roleNameEdit->clear();
    }
}

bool PublishWindow::eventFilter(QObject* watched, QEvent* event) {
    if ((watched == serverCombo || watched == roleNameEdit) && event->type() == QEvent::FocusOut &&
        movedByPlayer(static_cast<QFocusEvent*>(event))) {
        verifyRoleName();
    }
    return SkinWindow::eventFilter(watched, event);
}

void PublishWindow::verifyRoleName() {
    // Nothing typed yet is nothing to look up; the submit still refuses it.
    if (roleNameEdit->text().isEmpty()) {
        return;
    }
    const std::optional<QString> address = buildPlayerLookupUrl(
        ctx.deployment.lookupSiteBase, serverCombo->currentText(), roleNameEdit->text());
    if (address) {
        lookupAskedFor_ = lookupQuestion();
        webViews().setAddress(verifyBrowser, QUrl(*address));
    }
}

QString PublishWindow::lookupQuestion() const {
    return serverCombo->currentText() + QLatin1Char('\n') + roleNameEdit->text();
}

// The landing's box waits for any handler's wait to end (it could not be
// answered inside it), and where the browser landed is taken now.
void PublishWindow::onVerifyLanded(bool reachedServer) {
    const QString landed = landingAddress(webViews().address(verifyBrowser));
    whenNotWaiting(this, [this, reachedServer, landed, asked = lookupAskedFor_] {
        showVerifyLanding(reachedServer, landed, asked);
    });
}

// An answer about a name or server the box no longer holds is dropped: the
// player moved on, and leaving the box again asks anew.
void PublishWindow::showVerifyLanding(bool reachedServer, const QString& landed,
                                      const QString& askedFor) {
    if (closing() || askedFor != lookupQuestion()) {
        return;
    }
    const LookupLanding landing = reachedServer
                                      ? classifyLookupLanding(ctx.deployment.lookupSiteBase, landed)
                                      : LookupLanding::offSite;
    if (landing == LookupLanding::onSite) {
        return;
    }
    roleNameEdit->clear();
    ctx.messages->inform(this, landing == LookupLanding::roleNotFound
                                   ? QStringLiteral("对不起，在服务器上查询不到您角色名字！")
                                   : QStringLiteral("网络连接失败！"));
}

void PublishWindow::onTemplateClicked(int number) {
    Session& s = ctx.session;
    s.publishRecords = aside([&s] { return textRecords(sessionLink(s, s.publishDb)); });
    // A read that failed leaves the player's own text in place.
    if (!s.publishRecords) {
        ctx.messages->inform(this, QStringLiteral("连接服务器失败！"));
        return;
    }
    QString text;
    db::readField(s.publishRecords.get(), QStringLiteral("zdy_%1").arg(number), text);
    introEdit->setPlainText(text);
}

void PublishWindow::submit() {
    Session& s = ctx.session;
    // The account's state and the operator's words as they are now, in one
    // call on the connection the form was loaded with (a read opens a new one
    // when the server ended it).
    QString words;
    const calls::AccountState own = aside([this, &s, &words] {
        calls::BoardView now = calls::boardView(sessionLink(s, s.publishDb), token_, 0);
        db::readField(now.texts.get(), QStringLiteral("gl"), words);
        return now.own;
    });
    if (own.outcome != calls::Outcome::Done) {
        ctx.messages->inform(this, QStringLiteral("连接服务器失败！"));
        // The session this window acts for has ended: there is nothing left
        // to publish for.
        if (own.outcome == calls::Outcome::NoSession) {
            destroyWindow();
        }
        return;
    }
    adWordFlagLabel->setText(adWordFlag(words, introEdit->toPlainText()));
    if (adWordFlagLabel->text() == QLatin1String("1")) {
        ctx.messages->inform(this, QStringLiteral("介绍内有非法字符，请勿发布广告！"));
        return;
    }
    const bool modifying = !own.roleName.isEmpty();
    if (modifying) {
        submitSnapshotLabel->setText(entrySnapshot(fields()));
        if (submitSnapshotLabel->text() == loadedSnapshotLabel->text()) {
            ctx.messages->inform(this, QStringLiteral("对不起，您尚未修改任何信息！"));
            return;
        }
    }
    // The database runs the remaining checks in the form's order and writes
    // the entry, the coins and the referral reward together.
    const EntryFields entry = fields();
    const QString previousServer = modifying ? previousServerLabel->text() : QString();
    const QString previousRoleName = modifying ? previousRoleNameLabel->text() : QString();
    const calls::EntrySave saved = aside([&] {
        return calls::saveEntry(
            sessionLink(s, s.publishDb), token_,
            {entry.server, entry.tier, entry.position, entry.qq, entry.roleName, entry.intro},
            previousServer, previousRoleName);
    });
    showSaveOutcome(saved, modifying);
}

void PublishWindow::showSaveOutcome(const calls::EntrySave& saved, bool modifying) {
    switch (saved.outcome) {
    case calls::Outcome::Done:
        ctx.messages->inform(this, (modifying ? QStringLiteral("修改成功！您已消费")
                                              : QStringLiteral("发布成功！您已消费")) +
                                       saved.price + QStringLiteral("排位币！"));
        destroyWindow();
        return;
    case calls::Outcome::NoSession:
        ctx.messages->inform(this, QStringLiteral("连接服务器失败！"));
        destroyWindow();
        return;
    case calls::Outcome::AdvertisingWord:
        ctx.messages->inform(this, QStringLiteral("介绍内有非法字符，请勿发布广告！"));
        return;
    case calls::Outcome::NothingChanged:
        ctx.messages->inform(this, QStringLiteral("对不起，您尚未修改任何信息！"));
        return;
    case calls::Outcome::TooFewCoins:
        ctx.messages->inform(this, modifying ? modifyPriceMessage(saved.price)
                                             : publishPriceMessage(saved.price));
        return;
    case calls::Outcome::EntryTaken:
        ctx.messages->inform(this, kDuplicate);
        return;
    case calls::Outcome::FieldMissing:
        ctx.messages->inform(this, entryFieldMessage(saved.missingField));
        return;
    case calls::Outcome::EntryChanged:
        // A form opened for a first entry, while another client published one.
        if (previousRoleNameLabel->text().isEmpty()) {
            ctx.messages->inform(this, kDuplicate);
            return;
        }
        ctx.messages->inform(this, QStringLiteral("修改失败！"));
        return;
    default:
        ctx.messages->inform(this, modifying ? QStringLiteral("修改失败！")
                                             : QStringLiteral("发布失败！"));
        return;
    }
}

} // namespace tovalin
