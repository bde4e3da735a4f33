/*
 * Builds a fixed layout of a side picture, a titled download group with a hint and two link
 * buttons, and a close button, then wires the buttons. A link click passes the matching address
 * from the session's bootstrap data to openInBrowser, which checks it and opens it. The window
 * itself holds no state, and following a link leaves it open; the close button goes through
 * destroyWindow.
 */
#include "update_window.h"

#include "shell/fonts.h"
#include "shell/skin/early_pictures.h"
#include "shell/skin/picture_button.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

namespace tovalin {

namespace {

// The group draws only its title, on the plate the background picture has
// for it; the picture draws its frame.
const QString kGroupStyle = QStringLiteral(R"(
QGroupBox { border: none; background: transparent; margin-top: 0; padding: 0; }
QGroupBox::title { subcontrol-origin: border; subcontrol-position: top center;
                   padding: 0 6px; color: #f0c75e; }
QLabel { color: #efe3c2; background: transparent; }
)");

// Set on each link button itself, since the group's style sheet has rules for the group and for
// labels but none for buttons.
const QString kLinkStyle = QStringLiteral(R"(
QPushButton { color: #f0c75e; border: none; background: transparent; padding: 0; }
QPushButton:hover { color: #7fe3dc; text-decoration: underline; }
QPushButton:pressed { color: #ffe39a; }
)");

// The button belongs to `parent`, which deletes it. The style sheet names no font, so the one set
// here stays in force.
QPushButton* linkButton(const QString& caption, QWidget* parent) {
    auto* button = new QPushButton(caption, parent);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    QFont font(kBrushFamily);
    font.setPixelSize(14);
    font.setBold(true);
    button->setFont(font);
    button->setStyleSheet(kLinkStyle);
    return button;
}

} // namespace

UpdateWindow::UpdateWindow(AppContext& context)
    : SkinWindow(context, WindowKind::Update, QSize(406, 259), false) {
    setWindowTitle(QStringLiteral("更新"));
    setBackground(skinPicture(QStringLiteral(":/skin/update/window.png")));
    auto* updatePicture = place(new QLabel(this), "updatePicture", {0, 0, 136, 232});
    updatePicture->setPixmap(skinPicture(QStringLiteral(":/skin/update/side.png")));
    // Stretches the picture to fill the 136 by 232 label whatever its own size; the proportions
    // are not kept.
    updatePicture->setScaledContents(true);

    auto* group = place(new QGroupBox(QStringLiteral("手动下载"), this), "manualDownloadGroup",
                        {152, 16, 240, 184});
    // A style sheet reaches a widget's children too, so its QLabel rule also colours the hint
    // created below.
    group->setStyleSheet(kGroupStyle);
    QFont title(kBrushFamily);
    title.setPixelSize(15);
    title.setBold(true);
    group->setFont(title);
    auto* hint = place(new QLabel(QStringLiteral("请手动下载！解压下即可使用！"), group),
                       "manualDownloadHint", {8, 24, 216, 24});
    QFont hintFont(kYaHeiFamily);
    hintFont.setPixelSize(13);
    hint->setFont(hintFont);
    hint->setAlignment(Qt::AlignCenter);
    // Children of the group are placed from the group's corner, not the window's: x 16 here is 152
    // + 16 = 168 in the window. This link ends at 16 + 88 = 104, clear of the second one at 120.
    auto* link1 = place(linkButton(QStringLiteral("更新地址1"), group), "updateLink1Button",
                        {16, 96, 88, 16});
    auto* link2 = place(linkButton(QStringLiteral("更新地址2"), group), "updateLink2Button",
                        {120, 96, 96, 16});
    // Its own close control, in the download panel's top right corner.
    auto* close = place(new PictureButton(this), "closeUpdateButton", {369, 21, 17, 17});
    close->setPictureSet(QStringLiteral(":/skin/buttons/closeSmall"));
    connect(close, &PictureButton::clicked, this, &UpdateWindow::destroyWindow);
    connect(link1, &QPushButton::clicked, this, &UpdateWindow::onUpdateLink1Clicked);
    connect(link2, &QPushButton::clicked, this, &UpdateWindow::onUpdateLink2Clicked);
}

// The address is read at the click, not when the window is built, so the current bootstrap value
// is used. An empty one does nothing.
void UpdateWindow::onUpdateLink1Clicked() {
    openInBrowser(*ctx.urls, *ctx.messages, this, ctx.session.bootstrap.updateLink1);
}

void UpdateWindow::onUpdateLink2Clicked() {
    openInBrowser(*ctx.urls, *ctx.messages, this, ctx.session.bootstrap.updateLink2);
}

} // namespace tovalin
