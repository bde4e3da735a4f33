/*
 * Builds the agreement window from pictures, a text label and two buttons, and stores the choice
 * made. Both buttons end in answer, which first updates the check box of the login window, then
 * writes the setting, then closes this window. The window itself keeps no state about the answer.
 */
#include "agreement_window.h"

#include "accounts/login_window.h"
#include "core/settings_file.h"
#include "shell/fonts.h"
#include "shell/skin/early_pictures.h"
#include "shell/skin/picture_button.h"

#include <QLabel>

namespace tovalin {

// The blanks and line breaks inside the text are its layout, since the label shows it as one
// block.
const QString AgreementWindow::kAgreementText = QStringLiteral(
    "                欢迎使用Tovalin软件\r\n\r\n一、请你务必接受以下几点义务：\r\n\r\n1."
    "请勿利用软件发布代练、淘宝等广告信息。\r\n\r\n2."
    "请勿利用任何工具对本软件进行修改等操作。\r\n\r\n3."
    "如有软件BUG，请及时联系作者，请勿在各位论坛扩散。\r\n\r\n二、本软有广告位，支持合作、赞助等，"
    "符合以下条件均可。\r\n\r\n1.无偿条件：\r\n\r\n "
    "英雄联盟各平台主播等能有对英雄联盟玩家进行宣传者均可。"
    "\r\n\r\n\r\n2.有偿条件：\r\n\r\n 相关费用请联系作者。\r\n\r\n\r\n三、作者留言：\r\n\r\n "
    "本人诚接各类软件制作（外挂辅助等反社会软件除外），欢迎\r\n\r\n咨询。\r\n");

AgreementWindow::AgreementWindow(AppContext& context)
    : SkinWindow(context, WindowKind::Agreement, QSize(508, 593)) {
    setWindowTitle(QStringLiteral("用户协议"));
    setBackground(skinPicture(QStringLiteral(":/skin/agreement/window.png")));
    auto* header = place(new QLabel(this), "agreementHeaderPicture", {31, 0, 444, 80});
    header->setPixmap(skinPicture(QStringLiteral(":/skin/agreement/header.png")));
    auto* text = place(new QLabel(kAgreementText, this), "agreementText", {59, 94, 392, 425});
    // Wraps the longer paragraphs to the label's width; the breaks in the text alone would not
    // keep them inside it.
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    text->setFont(QFont(kYaHeiFamily, 9));
    text->setStyleSheet(QStringLiteral("color: #efe3c2; background: transparent;"));
    auto* footer = place(new QLabel(this), "agreementFooterPicture", {36, 514, 444, 80});
    footer->setPixmap(skinPicture(QStringLiteral(":/skin/agreement/footer.png")));
    // The buttons lie inside the footer's area (536 to 584 within 514 to 594). Qt stacks later
    // siblings on top, so they are created after it to stay visible and receive the clicks.
    auto* agree = place(new PictureButton(this), "agreeButton", {64, 536, 96, 48});
    agree->setPictureSet(QStringLiteral(":/skin/buttons/agree"));
    auto* decline = place(new PictureButton(this), "declineButton", {378, 536, 96, 48});
    decline->setPictureSet(QStringLiteral(":/skin/buttons/decline"));
    connect(agree, &PictureButton::clicked, this, &AgreementWindow::onAgreeClicked);
    connect(decline, &PictureButton::clicked, this, &AgreementWindow::onDeclineClicked);
}

void AgreementWindow::onAgreeClicked() {
    answer(true);
}

void AgreementWindow::onDeclineClicked() {
    answer(false);
}

void AgreementWindow::answer(bool agreed) {
    // The login window may not exist, and then only the setting is written.
    if (QWidget* login = ctx.registry.find(WindowKind::Login)) {
        if (auto* box = login->findChild<PictureButton*>(QStringLiteral("agreementBox"))) {
            box->setPictureSet(QString::fromLatin1(agreed ? LoginWindow::kCheckedPicture
                                                          : LoginWindow::kUncheckedPicture));
        }
    }
    // Declining keeps the key but empties its value, which reads back the same as a key that was
    // never written.
    writeSetting(ctx.settingsFile(), QStringLiteral("配置"), QStringLiteral("协议"),
                 agreed ? QStringLiteral("同意") : QString());
    destroyWindow();
}

} // namespace tovalin
