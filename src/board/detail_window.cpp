/*
 * Shows one board entry in a skinned window and offers two actions on it: a look-up of the
 * player's record and a QQ chat. The constructor builds the captions, fields and buttons; onCreate
 * then makes the fields transparent and fills them from the main window, which has to exist for
 * that. A hidden label there tells whether the entry comes from the board list or from the
 * recommended records. The buttons later work from the texts in the fields, not from the list or
 * the records.
 */
#include "detail_window.h"

#include "board/model/player_lookup.h"
#include "shell/fonts.h"
#include "shell/skin/early_pictures.h"
#include "shell/skin/picture_button.h"
#include "shell/skin/report_list.h"
#include "shell/skin/transparent_edit.h"
#include "shell/skin/transparent_label.h"
#include "shell/web_view_window.h"
#include "shell/window_place.h"

#include <QLabel>
#include <QLineEdit>
#include <QTextEdit>

namespace tovalin {

namespace {

const char* const kBackground = ":/skin/detail/background.png";

QFont fieldFont() {
    QFont font(kYaHeiFamily);
    font.setPixelSize(14);
    font.setBold(true);
    return font;
}

// Works for both QLineEdit and QTextEdit because it calls only what the two share. The text colour
// set here, 0xef 0xe3 0xc2, is repeated as #efe3c2 in the constructor's style sheet, so the two
// change together.
template <typename Edit> Edit* field(QWidget* parent) {
    auto* edit = new Edit(parent);
    edit->setFont(fieldFont());
    QPalette palette = edit->palette();
    palette.setColor(QPalette::Text, QColor(0xef, 0xe3, 0xc2));
    edit->setPalette(palette);
    setEditBorderStyle(edit, EditBorderStyle::Sunken);
    return edit;
}

TransparentLabel* caption(QWidget* parent, const QString& text) {
    auto* label = new TransparentLabel(text, parent);
    QFont font(kBrushFamily);
    font.setPixelSize(15);
    font.setBold(true);
    label->setFont(font);
    label->setTextColor(QColor(0xf0, 0xc7, 0x5e));
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return label;
}

// Takes the text by value because QString::remove edits in place. Only U+0020 goes; tabs and
// full-width spaces stay.
QString withoutSpaces(QString text) {
    return text.remove(QLatin1Char(' '));
}

} // namespace

DetailWindow::DetailWindow(AppContext& context)
    : SkinWindow(context, WindowKind::Detail, QSize(531, 510)) {
    setWindowTitle(QStringLiteral("详细信息"));
    placeOnScreen(this, {50, 50});
    setBackground(skinPicture(QString::fromLatin1(kBackground)));

    // Each caption on the line of its box.
    place(caption(this, QStringLiteral("服务器：")), "detailServerCaption", {48, 103, 78, 24});
    detailServerEdit = place(field<QLineEdit>(this), "detailServerEdit", {128, 103, 120, 24});
    place(caption(this, QStringLiteral("分段：")), "detailTierCaption", {48, 156, 78, 24});
    detailTierEdit = place(field<QLineEdit>(this), "detailTierEdit", {128, 156, 120, 24});
    place(caption(this, QStringLiteral("擅长位置：")), "detailPositionCaption", {48, 204, 78, 24});
    detailPositionEdit = place(field<QLineEdit>(this), "detailPositionEdit", {128, 204, 120, 24});
    place(caption(this, QStringLiteral("角色名字：")), "detailRoleNameCaption", {48, 260, 78, 24});
    detailRoleNameEdit = place(field<QLineEdit>(this), "detailRoleNameEdit", {128, 260, 120, 24});
    place(caption(this, QStringLiteral("QQ：")), "detailQqCaption", {312, 260, 54, 24});
    detailQqEdit = place(field<QLineEdit>(this), "detailQqEdit", {368, 260, 120, 24});
    place(caption(this, QStringLiteral("介绍：")), "detailIntroCaption", {48, 313, 78, 24});
    detailIntroEdit = place(field<QTextEdit>(this), "detailIntroEdit", {128, 313, 368, 159});
    // The introduction is left out: it is a QTextEdit, which the QLineEdit selector would not
    // match and which drops its frame through setFrameShape instead.
    for (QLineEdit* edit :
         {detailServerEdit, detailTierEdit, detailPositionEdit, detailRoleNameEdit, detailQqEdit}) {
        edit->setFrame(false);
        // Under the application's style sheet only a sheet keeps the panel unpainted.
        edit->setStyleSheet(
            QStringLiteral("QLineEdit { background: transparent; border: none; color: #efe3c2; }"));
    }
    detailIntroEdit->setFrameShape(QFrame::NoFrame);

    viewRecordButton = place(new PictureButton(this), "viewRecordButton", {304, 96, 131, 64});
    viewRecordButton->setPictureSet(QStringLiteral(":/skin/buttons/lookup"));
    contactQqButton = place(new PictureButton(this), "contactQqButton", {304, 174, 131, 64});
    contactQqButton->setPictureSet(QStringLiteral(":/skin/buttons/chatQq"));
    detailCloseButton = place(new PictureButton(this), "detailCloseButton", {445, 2, 77, 84});
    detailCloseButton->setPictureSet(QStringLiteral(":/skin/buttons/detailClose"));
    connect(viewRecordButton, &PictureButton::clicked, this, &DetailWindow::onViewRecordClicked);
    connect(contactQqButton, &PictureButton::clicked, this, &DetailWindow::onContactQqClicked);
    connect(detailCloseButton, &PictureButton::clicked, this, &DetailWindow::destroyWindow);
}

void DetailWindow::onCreate() {
    registerWindowFonts(ctx.programDir);
    const QByteArray background = pictureBytes(QString::fromLatin1(kBackground));
    // The element type is spelled out because the list mixes QLineEdit and QTextEdit pointers,
    // from which the compiler cannot deduce one type.
    for (QWidget* edit :
         std::initializer_list<QWidget*>{detailServerEdit, detailTierEdit, detailPositionEdit,
                                         detailQqEdit, detailRoleNameEdit, detailIntroEdit}) {
        makeTransparentEdit(this, edit, background, true);
    }
    if (QWidget* main = ctx.registry.find(WindowKind::Main)) {
        auto* source = main->findChild<QLabel*>(QStringLiteral("detailSourceLabel"));
        // The main window writes "1" before opening this window from the board list and "2" from
        // the recommended list. Any other text, or no label, falls through to the recommended
        // records.
        if (source && source->text() == QLatin1String("1")) {
            fillFromBoardList(main);
        } else {
            fillFromRecommended(main);
        }
    }
    setFocus();
}

// Copies cells 1 to 6 of the selected row. Their order is that of the headings set in
// MainWindow::buildLists, so moving a column there means changing the numbers here. Without a list
// or a selection the fields stay empty.
void DetailWindow::fillFromBoardList(QWidget* main) {
    auto* list = main->findChild<ReportList*>(QStringLiteral("boardList"));
    const int row = list ? list->selectedIndex() : -1;
    if (row < 0) {
        return;
    }
    detailServerEdit->setText(list->cellText(row, 1));
    detailTierEdit->setText(list->cellText(row, 2));
    detailPositionEdit->setText(list->cellText(row, 3));
    detailQqEdit->setText(list->cellText(row, 4));
    detailRoleNameEdit->setText(list->cellText(row, 5));
    detailIntroEdit->setPlainText(list->cellText(row, 6));
}

// The recommended list shows just name, server and QQ, so the entry is read from the session's
// records instead. The selected row serves as the record position, which holds because
// MainWindow::showRecommended adds one row per record in record order.
void DetailWindow::fillFromRecommended(QWidget* main) {
    auto* list = main->findChild<ReportList*>(QStringLiteral("recommendList"));
    db::RecordSet* records = ctx.session.recommendedRecords.get();
    if (!list || !db::seekRecord(records, list->selectedIndex())) {
        return;
    }
    const auto read = [records](const char* column) {
        return db::fieldText(records, QString::fromLatin1(column));
    };
    detailServerEdit->setText(read("fuwuqi"));
    detailTierEdit->setText(read("fenduan"));
    detailPositionEdit->setText(read("weizhi"));
    detailQqEdit->setText(read("qq"));
    detailRoleNameEdit->setText(read("weixin"));
    detailIntroEdit->setPlainText(read("geyan"));
}

// The web window opens before the address is built, so it appears even when no address results.
// Spaces are taken out of the server name alone, and the field keeps the shortened text, which
// then goes into both the address and setRecordOf.
void DetailWindow::onViewRecordClicked() {
    auto* web = qobject_cast<WebViewWindow*>(ctx.registry.open(WindowKind::WebView));
    detailServerEdit->setText(withoutSpaces(detailServerEdit->text()));
    const std::optional<QString> address = buildPlayerLookupUrl(
        ctx.deployment.lookupSiteBase, detailServerEdit->text(), detailRoleNameEdit->text());
    if (web && address) {
        web->setRecordOf(detailRoleNameEdit->text(), detailServerEdit->text());
        web->setAddress(*address);
    }
}

// The cleaned number is written back first and the chat address is built from the field: "12 34 5"
// becomes "12345" in both.
void DetailWindow::onContactQqClicked() {
    detailQqEdit->setText(withoutSpaces(detailQqEdit->text()));
    openInBrowser(*ctx.urls, *ctx.messages, this,
                  qqChatUrl(ctx.deployment.qqChatBase, detailQqEdit->text()));
}

} // namespace tovalin
