/*
 * Runs the daily check-in and the purchase of a recommended place. decideCheckInState compares the
 * last check-in day with the server's day and either shows the check-in as done or starts a
 * countdown, which makeCheckInAvailable ends. The label's text is the real state: onCheckInPressed
 * goes on only while it reads kCheckInNow, so code that changes the state has to set the label
 * too. A successful check-in or purchase gives refreshTimer a period of 1, so what the board shows
 * is read again instead of being adjusted here.
 */
#include "board/main_window.h"
#include "board/model/board_reads.h"
#include "board/model/points.h"
#include "core/coins.h"
#include "core/number.h"
#include "shell/aside.h"
#include "shell/skin/early_pictures.h"
#include "shell/skin/picture_button.h"
#include "shell/skin/transparent_label.h"
#include "store/board_calls.h"

namespace tovalin {

namespace {

const QString kAvailablePicture = QStringLiteral(":/skin/buttons/checkInAvailable_normal.png");
const QString kPressedPicture = QStringLiteral(":/skin/buttons/checkInPressed_normal.png");
const QString kCheckedInPicture = QStringLiteral(":/skin/buttons/checkedIn_normal.png");
const QString kCheckInNow = QStringLiteral("点击签到");
const QString kCheckedIn = QStringLiteral("已签到");
const QString kSecondsLeft = QStringLiteral("秒后签到");
const QString kBarFull = QStringLiteral("今日推荐栏已满！请明日置推荐栏，提示:凌晨0点更新！");

} // namespace

// Runs once after every refresh.
void MainWindow::decideCheckInState() {
    Session& s = ctx.session;
    // Runs right after the refresh, which already read the account, the day
    // and the operator's wait.
    if (lastCheckInDay_ != serverToday_) {
        // Cleared first, so the countdown of an earlier refresh is not taken for the new one if
        // the read stores nothing.
        s.checkInCountdown.clear();
        db::readField(prices_.get(), QStringLiteral("time"), s.checkInCountdown);
        checkInButton->setStaticPicture(skinPicture(kAvailablePicture));
        const int wait = checkInWaitMilliseconds(s.checkInCountdown);
        if (wait == 0) {
            // A period of 0 would stop the wait for good: no countdown means now.
            makeCheckInAvailable();
        } else {
            // A wait of "5" gives a period of 5000 here, a label that starts at 5 and a tick each
            // 1000 ms.
            checkInWaitTimer->setPeriod(wait);
            checkInLabel->setText(s.checkInCountdown + kSecondsLeft);
            checkInTickTimer->setPeriod(1000);
        }
    } else {
        // A countdown left from an earlier refresh must not offer it again.
        checkInWaitTimer->setPeriod(0);
        checkInTickTimer->setPeriod(0);
        checkInLabel->setText(kCheckedIn);
        checkInButton->setStaticPicture(skinPicture(kCheckedInPicture));
    }
    checkInStatusTimer->setPeriod(0);
}

void MainWindow::countDownCheckIn() {
    Session& s = ctx.session;
    // The countdown is kept as text and goes through a number at each tick: "5" becomes 4. The end
    // comes from makeCheckInAvailable, not from reaching zero here.
    s.checkInCountdown = coinText(textToNumber(s.checkInCountdown) - 1);
    checkInLabel->setText(s.checkInCountdown + kSecondsLeft);
}

void MainWindow::makeCheckInAvailable() {
    checkInLabel->setText(kCheckInNow);
    checkInButton->setStaticPicture(skinPicture(kAvailablePicture));
    // Both timers stop, as one more countDownCheckIn would put seconds back into the label and the
    // press would be refused.
    checkInWaitTimer->setPeriod(0);
    checkInTickTimer->setPeriod(0);
}

void MainWindow::onCheckInPressed() {
    // The pictures are compared by their pixels. The label test also refuses a press while the
    // countdown runs, when the picture is already the available one.
    if (checkInButton->currentPicture().toImage() == skinPicture(kCheckedInPicture).toImage() ||
        checkInLabel->text() != kCheckInNow) {
        return;
    }
    checkInButton->setStaticPicture(skinPicture(kPressedPicture));
    const calls::CoinOutcome outcome = aside(
        [this, token = ctx.session.accountToken] { return calls::checkIn(boardReads(), token); });
    switch (outcome.outcome) {
    case calls::Outcome::Done:
        ctx.messages->inform(this, QStringLiteral("签到成功！已增加") + outcome.amount +
                                       QStringLiteral("排位币"));
        break;
    case calls::Outcome::CheckedInToday:
        // Another client of this account was first today: no second reward.
        break;
    default:
        // Returns before the label changes: it still reads kCheckInNow, and the pressed picture is
        // not the checked-in one, so another press can try again.
        ctx.messages->inform(this, QStringLiteral("签到失败！"));
        return;
    }
    checkInLabel->setText(kCheckedIn);
    checkInButton->setStaticPicture(skinPicture(kCheckedInPicture));
    refreshTimer->setPeriod(1);
}

// A bar that was full at the last refresh is answered without a call; otherwise buyPlace decides.
// The amount it returns is the coins spent on Done, but the coins needed on TooFewCoins.
void MainWindow::onRecommendClicked() {
    Session& s = ctx.session;
    // The last refresh already saw a full bar; the purchase checks again anyway.
    if (db::recordCount(s.recommendedRecords.get()) >= kRecommendedPlaces) {
        ctx.messages->inform(this, kBarFull);
        return;
    }
    const calls::CoinOutcome outcome =
        aside([this, token = s.accountToken] { return calls::buyPlace(boardReads(), token); });
    switch (outcome.outcome) {
    case calls::Outcome::Done:
        ctx.messages->inform(this, QStringLiteral("置推荐栏成功！您已消费") + outcome.amount +
                                       QStringLiteral("排位币！"));
        refreshTimer->setPeriod(1);
        break;
    case calls::Outcome::BarFull:
        ctx.messages->inform(this, kBarFull);
        break;
    case calls::Outcome::AlreadyPlaced:
        ctx.messages->inform(this, QStringLiteral("对不起，请勿重复申请！"));
        break;
    case calls::Outcome::TooFewCoins:
        ctx.messages->inform(this, QStringLiteral("对不起，置推荐栏需要") + outcome.amount +
                                       QStringLiteral("排位币，您的排位币不够！"));
        break;
    default:
        ctx.messages->inform(this, QStringLiteral("置推荐失败！"));
        break;
    }
}

} // namespace tovalin
