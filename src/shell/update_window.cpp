#include "update_window.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

namespace tovalin {

namespace {

QPushButton* linkButton(const QString& caption, QWidget* parent) {
    auto* button = new QPushButton(caption, parent);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(
        QStringLiteral("QPushButton { color: #2a7fd4; text-decoration: underline; border: none; "
                       "background: transparent; text-align: left; padding: 0; }"
                       "QPushButton:hover { color: #19a3a3; }"));
    return button;
}

} // namespace

UpdateWindow::UpdateWindow(AppContext& context)
    : SkinWindow(context, WindowKind::Update, QSize(406, 259), false) {
    setWindowTitle(QStringLiteral("更新"));
    auto* updatePicture = place(new QLabel(this), "updatePicture", {0, 0, 136, 232});
    updatePicture->setPixmap(QPixmap(QStringLiteral(":/skin/update/side.png")));
    updatePicture->setScaledContents(true);

    auto* group = place(new QGroupBox(QStringLiteral("手动下载"), this), "manualDownloadGroup",
                        {152, 16, 240, 184});
    place(new QLabel(QStringLiteral("请手动下载！解压下即可使用！"), group), "manualDownloadHint",
          {8, 24, 216, 24});
    auto* link1 = place(linkButton(QStringLiteral("更新地址1"), group), "updateLink1Button",
                        {16, 96, 88, 16});
    auto* link2 = place(linkButton(QStringLiteral("更新地址2"), group), "updateLink2Button",
                        {120, 96, 96, 16});
    connect(link1, &QPushButton::clicked, this, &UpdateWindow::onUpdateLink1Clicked);
    connect(link2, &QPushButton::clicked, this, &UpdateWindow::onUpdateLink2Clicked);
}

void UpdateWindow::onUpdateLink1Clicked() {
    openInBrowser(*ctx.urls, ctx.session.bootstrap.updateLink1);
}

void UpdateWindow::onUpdateLink2Clicked() {
    openInBrowser(*ctx.urls, ctx.session.bootstrap.updateLink2);
}

} // namespace tovalin
