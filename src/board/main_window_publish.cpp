#include "board/main_window.h"
#include "board/model/publish_rules.h"
#include "board/publish_window.h"
#include "core/coins.h"
#include "shell/aside.h"
#include "shell/skin/picture_button.h"
#include "store/board_calls.h"

namespace tovalin {

// The board gives way to the publish window once the account can pay for
// what the button offers; the publish window opens a new board when it goes.
void MainWindow::onPublishClicked() {
    // The prices and the balance as they are now, in one call (no page rows).
    const calls::BoardView now = aside([this, token = ctx.session.accountToken] {
        return calls::boardView(boardReads(), token, 0);
    });
    // Signed out or exited meanwhile: no form opens for a board that is gone.
    if (closing()) {
        return;
    }
    QString modifyPrice, publishPrice;
    db::readField(now.prices.get(), QStringLiteral("xiugai"), modifyPrice);
    db::readField(now.prices.get(), QStringLiteral("fabu"), publishPrice);
    const calls::AccountState& own = now.own;
    if (own.outcome != calls::Outcome::Done) {
        // An unknown balance is never enough.
        ctx.messages->inform(this, QStringLiteral("连接服务器失败！"));
        return;
    }

    const bool modifying = publishButton->pictureSet() == QLatin1String(":/skin/buttons/modify");
    const QString price = modifying ? modifyPrice : publishPrice;
    if (!coinsEnough(coinValue(own.coins), coinValue(price))) {
        ctx.messages->inform(this,
                             modifying ? modifyPriceMessage(price) : publishPriceMessage(price));
        return;
    }
    if (auto* publish = qobject_cast<PublishWindow*>(ctx.registry.open(WindowKind::Publish))) {
        publish->setAccount(account(), this);
    }
    destroyWindow();
}

} // namespace tovalin
