#include "shell/skin/item_delegate.h"

#include <QPainter>

namespace tovalin {

namespace {
constexpr int kTextMargin = 4;

// A text a little too wide for its cell is drawn up to a fifth smaller
// before it is cut, so short names ("皮尔特沃夫") show whole.
QFont fittingFont(const QFont& font, const QString& text, int width) {
    QFont fitted = font;
    const int full = QFontInfo(font).pixelSize();
    const int smallest = full * 4 / 5;
    for (int pixels = full; pixels > smallest; --pixels) {
        if (QFontMetrics(fitted).horizontalAdvance(text) <= width) {
            break;
        }
        fitted.setPixelSize(pixels - 1);
    }
    return fitted;
}
} // namespace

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
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);

    painter->save();
    if (opt.state & QStyle::State_Selected)
        painter->fillRect(opt.rect, selectionColor_);
    if (!opt.text.isEmpty()) {
        const QPalette::ColorGroup group =
            (opt.state & QStyle::State_Enabled) ? QPalette::Normal : QPalette::Disabled;
        const QRect area = opt.rect.adjusted(kTextMargin, 0, -kTextMargin, 0);
        Qt::Alignment align = opt.displayAlignment;
        if (!(align & Qt::AlignVertical_Mask))
            align |= Qt::AlignVCenter;
        const QFont font = fittingFont(opt.font, opt.text, area.width());
        painter->setFont(font);
        painter->setPen(opt.palette.color(group, QPalette::Text));
        const QString shown =
            QFontMetrics(font).elidedText(opt.text, opt.textElideMode, area.width());
        painter->drawText(area, int(align) | Qt::TextSingleLine, shown);
    }
    painter->restore();
}

} // namespace tovalin
