/*
 * Measures and draws the cells of the skinned lists. Row heights pass through sizeHint(), where a
 * fixed height can override the one Qt works out. With flat mode off, painting and tooltips go to
 * QStyledItemDelegate unchanged; with it on, paint() elides text that is too wide and helpEvent()
 * offers the whole of it. Both measure against textArea(), so drawing and tooltip share one idea
 * of the room a cell has.
 */
#include "shell/skin/item_delegate.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

namespace tovalin {

namespace {
constexpr int kTextMargin = 4;

// Only the sides shrink: a cell 100 pixels wide leaves 92 for its text, at full height.
QRect textArea(const QRect& cell) {
    return cell.adjusted(kTextMargin, 0, -kTextMargin, 0);
}
} // namespace

bool SkinItemDelegate::isCut(const QStyleOptionViewItem& option, const QString& text) {
    // Text exactly as wide as the area still fits, hence the strict comparison.
    return QFontMetrics(option.font).horizontalAdvance(text) > textArea(option.rect).width();
}

SkinItemDelegate::SkinItemDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

void SkinItemDelegate::setRowHeight(int height) {
    rowHeight_ = qMax(0, height);
    // Views relayout their rows on this signal.
    emit sizeHintChanged(QModelIndex());
}

void SkinItemDelegate::setFlat(bool flat) {
    flat_ = flat;
}

QSize SkinItemDelegate::sizeHint(const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
    QSize hint = QStyledItemDelegate::sizeHint(option, index);
    if (rowHeight_ > 0)
        hint.setHeight(rowHeight_);
    return hint;
}

void SkinItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
    if (!flat_) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    // initStyleOption() fills this copy with the item's own text, font and alignment from the
    // model; the option handed in is const.
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);

    painter->save();
    // The highlight goes first so that the text lies on top of it; an item without text still
    // shows it.
    if (opt.state & QStyle::State_Selected)
        painter->fillRect(opt.rect, selectionColor_);
    if (!opt.text.isEmpty()) {
        const QPalette::ColorGroup group =
            (opt.state & QStyle::State_Enabled) ? QPalette::Normal : QPalette::Disabled;
        const QRect area = textArea(opt.rect);
        Qt::Alignment align = opt.displayAlignment;
        if (!(align & Qt::AlignVertical_Mask))
            align |= Qt::AlignVCenter;
        // One size for every cell, so the rows line up; what does not fit is
        // cut with an ellipsis and shown whole as a tooltip.
        painter->setFont(opt.font);
        painter->setPen(opt.palette.color(group, QPalette::Text));
        const QString shown =
            QFontMetrics(opt.font).elidedText(opt.text, opt.textElideMode, area.width());
        painter->drawText(area, int(align) | Qt::TextSingleLine, shown);
    }
    painter->restore();
}

bool SkinItemDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                 const QStyleOptionViewItem& option, const QModelIndex& index) {
    if (!flat_ || event->type() != QEvent::ToolTip) {
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    }
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    if (opt.text.isEmpty() || !isCut(opt, opt.text)) {
        // Takes away a tip left from another cell; true then marks the event as handled.
        QToolTip::hideText();
        return true;
    }
    QToolTip::showText(event->globalPos(), opt.text, view->viewport(), opt.rect);
    return true;
}

} // namespace tovalin
