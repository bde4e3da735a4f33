#pragma once

#include <QColor>
#include <QStyledItemDelegate>

namespace tovalin {

// Item delegate of the skinned lists. It can fix every row to one height and,
// in flat mode, draws only the text (no item panel, no focus frame) with a
// translucent highlight on selected items, so the list's background picture
// shows through.
class SkinItemDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    explicit SkinItemDelegate(QObject* parent = nullptr);

    // 0 keeps each item's own height.
    void setRowHeight(int height);
    int rowHeight() const { return rowHeight_; }

    void setFlat(bool flat);
    bool isFlat() const { return flat_; }

    void setSelectionColor(const QColor& color) { selectionColor_ = color; }
    QColor selectionColor() const { return selectionColor_; }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    // In flat mode a text cut short in its cell shows whole as a tooltip.
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

    // Whether text is wider than the cell of option leaves for it.
    static bool isCut(const QStyleOptionViewItem& option, const QString& text);

private:
    int rowHeight_ = 0;
    bool flat_ = false;
    QColor selectionColor_{0, 190, 180, 90};
};

} // namespace tovalin
