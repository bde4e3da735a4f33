/*
 * Shows rows of text in titled columns over whatever picture lies behind. ReportHeader paints the
 * titles itself, reading text and alignment from the model; ReportList keeps the column
 * descriptions, and setColumns() turns them into header sections that addRow() then follows.
 * Section 0 is an untitled spacer, so titled column i sits at i + 1 throughout. Columns come
 * before rows, because setting them empties the list. The rows are drawn by a SkinItemDelegate in
 * flat mode, and the mouse handlers settle the selection before clicked() goes out.
 */
#include "shell/skin/report_list.h"

#include "shell/skin/item_delegate.h"

#include <QFont>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>

namespace tovalin {

namespace {

const QColor kHeaderTop(0x1a, 0x2f, 0x55);
const QColor kHeaderBottom(0x0c, 0x18, 0x32);
const QColor kHeaderGold(0xe2, 0xc0, 0x6e);
const QColor kHeaderRule(0x8a, 0x6d, 0x2c);

QFont listFont() {
    QFont font(QStringLiteral("微软雅黑"));
    font.setPixelSize(14);
    font.setBold(true);
    return font;
}

// Keeps the horizontal part and replaces any vertical one: AlignLeft with AlignTop becomes
// AlignLeft with AlignVCenter.
Qt::Alignment withVCenter(Qt::Alignment align) {
    return (align & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter;
}

} // namespace

ReportHeader::ReportHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {
    setSectionsMovable(false);
    setSectionsClickable(false);
    setHighlightSections(false);
    setStretchLastSection(false);
    // Lets setColumns() give a section any width down to 0.
    setMinimumSectionSize(0);
    setSectionResizeMode(QHeaderView::Fixed);
    QFont font(QStringLiteral("微软雅黑"));
    font.setPixelSize(12);
    font.setBold(true);
    setFont(font);
}

void ReportHeader::setFixedSectionHeight(int height) {
    height_ = qMax(0, height);
    updateGeometry();
    // The view takes its top margin from sizeHint() when it lays out.
    if (auto* view = qobject_cast<QAbstractItemView*>(parentWidget()))
        view->doItemsLayout();
}

QSize ReportHeader::sizeHint() const {
    QSize hint = QHeaderView::sizeHint();
    hint.setHeight(height_);
    return hint;
}

void ReportHeader::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const {
    if (!rect.isValid())
        return;
    painter->save();
    QLinearGradient fill(rect.topLeft(), rect.bottomLeft());
    fill.setColorAt(0, kHeaderTop);
    fill.setColorAt(1, kHeaderBottom);
    painter->fillRect(rect, fill);
    painter->setPen(kHeaderRule);
    painter->drawLine(rect.bottomLeft(), rect.bottomRight());
    // The line between sections ends 4 pixels above the section's bottom row. A section only 1
    // pixel wide gets none, or it would be all line.
    if (rect.width() > 1)
        painter->drawLine(rect.topRight(), rect.bottomRight() - QPoint(0, 4));

    if (model()) {
        const QString title = model()->headerData(logicalIndex, orientation()).toString();
        const QVariant alignData =
            model()->headerData(logicalIndex, orientation(), Qt::TextAlignmentRole);
        // setColumns() stores an alignment with each title; a section without one, such as the
        // spacer, is centred.
        const Qt::Alignment align =
            alignData.isValid() ? Qt::Alignment(alignData.toInt()) : Qt::AlignHCenter;
        painter->setPen(kHeaderGold);
        painter->setFont(font());
        painter->drawText(rect.adjusted(4, 0, -4, 0), int(withVCenter(align)) | Qt::TextSingleLine,
                          title);
    }
    painter->restore();
}

ReportList::ReportList(QWidget* parent) : QTreeWidget(parent), header_(new ReportHeader(this)) {
    setHeader(header_);
    setFont(listFont());
    setFrameShape(QFrame::NoFrame);
    setRootIsDecorated(false);
    setIndentation(0);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setTextElideMode(Qt::ElideRight);
    setSortingEnabled(false);

    auto* delegate = new SkinItemDelegate(this);
    delegate->setFlat(true);
    setItemDelegate(delegate);

    // Nothing of the list's own may cover the picture behind it: the delegate
    // draws the selection, so the style's row highlight is made invisible.
    viewport()->setAutoFillBackground(false);
    QPalette pal = palette();
    pal.setBrush(QPalette::Base, Qt::transparent);
    pal.setBrush(QPalette::AlternateBase, Qt::transparent);
    pal.setBrush(QPalette::Highlight, Qt::transparent);
    setPalette(pal);
    // Starts from the palette set just above, so the transparent brushes stay.
    setTextColor(Qt::black);

    // Leaves the list with the spacer alone until real columns are set.
    setColumns(0, {});
}

void ReportList::setColumns(int spacerWidth, const QList<ReportColumn>& columns) {
    clear();
    columns_ = columns;
    // One more than the titled columns, for the spacer: a spacer of 10 and widths of 80 and 120
    // give three sections of 10, 80 and 120 pixels.
    setColumnCount(int(columns.size()) + 1);

    auto* headerItem = new QTreeWidgetItem;
    headerItem->setText(0, QString());
    for (int i = 0; i < columns.size(); ++i) {
        headerItem->setText(i + 1, columns[i].title);
        headerItem->setTextAlignment(i + 1, withVCenter(columns[i].alignment));
    }
    // The tree widget owns the item from here on.
    setHeaderItem(headerItem);

    header_->setMinimumSectionSize(0);
    header_->setSectionResizeMode(QHeaderView::Fixed);
    // Widths come last, since a section must exist before it can be resized. Negative ones count
    // as 0.
    header_->resizeSection(0, qMax(0, spacerWidth));
    for (int i = 0; i < columns.size(); ++i)
        header_->resizeSection(i + 1, qMax(0, columns[i].width));
}

// The flat delegate draws selected rows with the Text colour too; HighlightedText is kept equal to
// it, so both roles agree.
void ReportList::setTextColor(const QColor& color) {
    QPalette pal = palette();
    pal.setColor(QPalette::Text, color);
    pal.setColor(QPalette::HighlightedText, color);
    setPalette(pal);
}

QColor ReportList::textColor() const {
    return palette().color(QPalette::Text);
}

int ReportList::addRow(const QStringList& cells) {
    auto* item = new QTreeWidgetItem;
    // Runs over the columns, not the cells: with three columns and two cells, the third column
    // gets its alignment but no text.
    for (int i = 0; i < columns_.size(); ++i) {
        if (i < cells.size())
            item->setText(i + 1, cells[i]);
        item->setTextAlignment(i + 1, withVCenter(columns_[i].alignment));
    }
    // Leaves out dragging, dropping and checking, which a new item allows by default.
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    addTopLevelItem(item);
    return topLevelItemCount() - 1;
}

QString ReportList::cellText(int row, int column) const {
    // A row outside the list gives no item and so an empty string. column counts the spacer: the
    // first titled column is 1.
    const QTreeWidgetItem* item = topLevelItem(row);
    return item ? item->text(column) : QString();
}

int ReportList::selectedIndex() const {
    if (!selectionModel())
        return -1;
    const QModelIndexList rows = selectionModel()->selectedRows();
    // Single selection allows one row at most, so the first is the only one.
    return rows.isEmpty() ? -1 : rows.first().row();
}

void ReportList::setSelectedIndex(int row) {
    // A row past the end finds no item and clears the selection, just as -1 does.
    QTreeWidgetItem* item = row >= 0 ? topLevelItem(row) : nullptr;
    if (!item) {
        clearSelection();
        return;
    }
    setCurrentItem(item, 0, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void ReportList::mousePressEvent(QMouseEvent* event) {
    // The base class goes first because it sets the selection; the test for blank space below then
    // has the last word.
    QTreeWidget::mousePressEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    leftPressed_ = true;
    if (!indexAt(event->position().toPoint()).isValid())
        clearSelection();
}

void ReportList::mouseReleaseEvent(QMouseEvent* event) {
    QTreeWidget::mouseReleaseEvent(event);
    // A left release counts only if this list also got the press.
    if (event->button() != Qt::LeftButton || !leftPressed_)
        return;
    // Reset before the signal, so that a handler running its own event loop, such as a dialog,
    // finds the list ready for a new click.
    leftPressed_ = false;
    emit clicked();
}

} // namespace tovalin
