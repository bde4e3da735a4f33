#include "search_window.h"

#include "board/main_window.h"
#include "board/model/board_reads.h"
#include "board/model/publish_rules.h"
#include "board/model/search_query.h"
#include "shell/aside.h"
#include "shell/fonts.h"
#include "shell/skin/early_pictures.h"
#include "shell/skin/picture_button.h"
#include "shell/skin/transparent_label.h"
#include "shell/text_validator.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLineEdit>
#include <QPainter>
#include <QStyleOptionComboBox>
#include <QStyledItemDelegate>

namespace tovalin {

namespace {

const QString kShape = QStringLiteral(":/skin/search/shape.png");

const QString kComboStyle = QStringLiteral(R"(
QComboBox {
    color: #efe3c2; background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #13264a, stop:1 #0a1630);
    border: 1px solid #b8923a; border-radius: 3px; padding: 0 2px 0 2px;
    selection-background-color: #1f8f8f; selection-color: #ffffff;
}
QComboBox:hover, QComboBox:focus { border-color: #4fd8d2; }
QComboBox QLineEdit { background: transparent; color: #efe3c2; border: none; padding: 0; }
QComboBox::drop-down {
    subcontrol-origin: padding; subcontrol-position: top right; width: 13px;
    border-left: 1px solid #b8923a; background: #1a3158;
    border-top-right-radius: 3px; border-bottom-right-radius: 3px;
}
QComboBox::drop-down:hover { background: #24406e; }
QComboBox::down-arrow { image: none; width: 0; height: 0; border: none; }
QComboBox QAbstractItemView {
    color: #efe3c2; background: #0d1a33; border: 1px solid #b8923a; outline: 0;
    selection-background-color: #1f3f6a; selection-color: #f0c75e;
}
QComboBox QAbstractItemView::item { min-height: 26px; padding: 0 10px; }
QComboBox QAbstractItemView::item:selected { background: #1f3f6a; color: #f0c75e; }
QComboBox QAbstractItemView QScrollBar:vertical { background: #0b1628; width: 8px; margin: 0; }
QComboBox QAbstractItemView QScrollBar::handle:vertical { background: #b8923a; border-radius: 3px; min-height: 20px; }
QComboBox QAbstractItemView QScrollBar::add-line:vertical, QComboBox QAbstractItemView QScrollBar::sub-line:vertical { height: 0; }
)");

// Style sheets draw no triangle, so the drop-down arrow is painted here.
class FilterComboBox : public QComboBox {
public:
    using QComboBox::QComboBox;

protected:
    void paintEvent(QPaintEvent* event) override {
        QComboBox::paintEvent(event);
        QStyleOptionComboBox option;
        initStyleOption(&option);
        const QRectF arrow =
            style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow, this);
        const QPointF c = arrow.center();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(view()->isVisible() ? QColor(0x7f, 0xe3, 0xdc) : QColor(0xf0, 0xc7, 0x5e));
        painter.drawPolygon(QPolygonF({QPointF(c.x() - 4, c.y() - 2), QPointF(c.x() + 4, c.y() - 2),
                                       QPointF(c.x(), c.y() + 3)}));
    }
};

QComboBox* filterCombo(QWidget* parent, const QStringList& items) {
    auto* box = new FilterComboBox(parent);
    box->setEditable(true);
    // A typed text is matched as typed: nothing completes it, nothing adds it.
    box->setInsertPolicy(QComboBox::NoInsert);
    box->setCompleter(nullptr);
    box->setValidator(new GbkTextValidator(columnBytes::server, box));
    box->setMaxVisibleItems(12);
    QFont font(kYaHeiFamily);
    font.setPixelSize(12);
    box->setFont(font);
    // The open list reads at the size of the window's other texts, with room
    // between its items; item rules of the sheet apply through a styled delegate.
    QFont listFont(kYaHeiFamily);
    listFont.setPixelSize(14);
    box->view()->setFont(listFont);
    box->setItemDelegate(new QStyledItemDelegate(box));
    box->setStyleSheet(kComboStyle);
    box->addItems(items);
    box->view()->setMinimumWidth(box->view()->sizeHintForColumn(0) + 28);
    // A chosen item shows from its first character, even where it is a tight fit.
    QObject::connect(box, &QComboBox::currentIndexChanged, box,
                     [box] { box->lineEdit()->setCursorPosition(0); });
    return box;
}

// Item 0 is the prompt: a filter is chosen by picking another item or by
// typing a text of one's own, which then no longer reads as the current item.
std::optional<QString> choice(const QComboBox* box) {
    const int index = box->currentIndex();
    const QString text = box->currentText();
    if (index <= 0 && text == box->itemText(index)) {
        return std::nullopt;
    }
    return text;
}

// A remembered filter comes back as the item of that text, or as typed.
void showRemembered(QComboBox* box, const std::optional<QString>& value) {
    if (!value) {
        return;
    }
    const int index = box->findText(*value, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index > 0) {
        box->setCurrentIndex(index);
    } else {
        box->setEditText(*value);
    }
    box->lineEdit()->setCursorPosition(0);
}

TransparentLabel* caption(QWidget* parent, const QString& text) {
    auto* label = new TransparentLabel(text, parent);
    label->setFont(QFont(kBrushFamily, 11));
    label->setTextColor(QColor(0xf0, 0xc7, 0x5e));
    return label;
}

} // namespace

SearchWindow::SearchWindow(AppContext& context)
    : SkinWindow(context, WindowKind::Search, QSize(472, 108)) {
    setWindowTitle(QString());
    setBackground(skinPicture(kShape));
    buildControls();
}

void SearchWindow::buildControls() {
    serverFilterLabel =
        place(caption(this, QStringLiteral("所在服务器:")), "serverFilterLabel", {30, 24, 96, 24});
    tierFilterLabel =
        place(caption(this, QStringLiteral("所在分段:")), "tierFilterLabel", {159, 24, 83, 24});
    positionFilterLabel =
        place(caption(this, QStringLiteral("擅长位置:")), "positionFilterLabel", {272, 24, 83, 24});
    serverFilterCombo = place(filterCombo(this, {}), "serverFilterCombo", {25, 58, 120, 20});
    tierFilterCombo = place(filterCombo(this, entryTiers()), "tierFilterCombo", {155, 58, 104, 20});
    positionFilterCombo =
        place(filterCombo(this, entryPositions()), "positionFilterCombo", {269, 58, 108, 20});
    runSearchButton = place(new PictureButton(this), "runSearchButton", {392, 53, 38, 35});
    runSearchButton->setPictureSet(QStringLiteral(":/skin/buttons/search"));
    closeSearchButton = place(new PictureButton(this), "closeSearchButton", {432, 24, 27, 27});
    closeSearchButton->setPictureSet(QStringLiteral(":/skin/buttons/close"));

    connect(runSearchButton, &PictureButton::clicked, this, &SearchWindow::runSearch);
    connect(closeSearchButton, &PictureButton::clicked, this, &SearchWindow::destroyWindow);
}

void SearchWindow::onCreate() {
    registerWindowFonts(ctx.programDir);
    setOutlineFrom(kShape, QColor(Qt::black));
    activateWindow();
    setFocus();
    serverFilterCombo->clear();
    serverFilterCombo->addItems(
        serverListEntries(ctx.session.serverListText, ctx.session.serverCount));
    for (QComboBox* box : {serverFilterCombo, tierFilterCombo, positionFilterCombo}) {
        box->setCurrentIndex(0);
        box->lineEdit()->setCursorPosition(0);
    }
    const SearchFilters last = rememberedSearch(ctx.settingsFile());
    showRemembered(serverFilterCombo, last.server);
    showRemembered(tierFilterCombo, last.tier);
    showRemembered(positionFilterCombo, last.position);
}

void SearchWindow::runSearch() {
    auto* board = qobject_cast<MainWindow*>(ctx.registry.find(WindowKind::Main));
    const SearchFilters filters{choice(serverFilterCombo), choice(tierFilterCombo),
                                choice(positionFilterCombo)};
    const QString mode = searchMode(filters);
    // With nothing chosen, or no board to show it on, the board stays as it is.
    if (!board || mode.isEmpty()) {
        return;
    }
    // Kept even when the read fails: the next start offers the same search.
    rememberSearch(ctx.settingsFile(), filters);
    // On the board's connection; the result is kept on its own.
    Session& s = ctx.session;
    db::Records found =
        aside([&s, &filters] { return findSearchResult(sessionLink(s, s.mainDb), filters); });
    if (!found) {
        // Not the same as "nothing matches": the board keeps what it shows.
        ctx.messages->inform(this, QStringLiteral("连接服务器失败！"));
        return;
    }
    // A board closed meanwhile (signed out, exited) is shown nothing.
    if (ctx.registry.find(WindowKind::Main) != board) {
        return;
    }
    db::Records* slot = searchSlot(ctx.session, mode);
    *slot = std::move(found);
    board->showSearchResult(mode, db::recordCount(slot->get()));
}

} // namespace tovalin
