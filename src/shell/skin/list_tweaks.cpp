/*
 * Adjusts item views from outside: scroll bars, a tiled background and a fixed row height. The
 * background is a ListBackground, a direct child of the view that filters its viewport's events:
 * on a paint event it draws the tiles, then lets the event go on to the view, which puts its items
 * on top. A new picture reuses that object; clearing the picture restores the viewport's fill
 * before the object is deleted.
 */
#include "shell/skin/list_tweaks.h"

#include "shell/skin/item_delegate.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QHeaderView>
#include <QImage>
#include <QListView>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QTableView>
#include <QTreeView>

namespace tovalin {

namespace {

// Paints the tile under the view's own painting. It lives as a child of the
// view, so it goes with the view.
class ListBackground : public QObject {
    Q_OBJECT

public:
    // The fill setting is read into viewportFilled_ before the body switches it off, so that
    // detach() can put it back.
    ListBackground(QAbstractItemView* view, const QPixmap& tile)
        : QObject(view), viewport_(view->viewport()), tile_(tile),
          viewportFilled_(viewport_->autoFillBackground()) {
        // A see-through viewport is repainted whole when the list scrolls,
        // instead of having its pixels shifted, so the tiles stay in place.
        viewport_->setAutoFillBackground(false);
        viewport_->installEventFilter(this);
        viewport_->update();
    }

    void setTile(const QPixmap& tile) {
        tile_ = tile;
        if (viewport_)
            viewport_->update();
    }

    // Undoes what the constructor changed; then the object may be deleted.
    void detach() {
        if (!viewport_)
            return;
        viewport_->removeEventFilter(this);
        viewport_->setAutoFillBackground(viewportFilled_);
        viewport_->update();
        viewport_ = nullptr;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && watched == viewport_ && !tile_.isNull()) {
            const auto* paint = static_cast<QPaintEvent*>(event);
            // Logical pixels, the unit of the viewport's height; the floor of 1 keeps the modulo
            // below from dividing by zero.
            const int tileHeight = qMax(1, qRound(tile_.deviceIndependentSize().height()));
            // Drawing starts inside a tile so that the last one ends on the bottom edge: with
            // height 250 and tiles of 100, rows is 50 and the first tile starts at its row 50, so
            // tiles end at 50, 150 and 250. At height 300 the outer modulo turns 100 into 0.
            const int rows = viewport_->height() % tileHeight;
            const QPoint origin(0, (tileHeight - rows) % tileHeight);
            // Lives only in this block: it must end before the view opens its own painter on the
            // same viewport.
            QPainter painter(viewport_);
            painter.setClipRegion(paint->region());
            painter.drawTiledPixmap(viewport_->rect(), tile_, origin);
        }
        return false;
    }

private:
    QPointer<QWidget> viewport_;
    QPixmap tile_;
    bool viewportFilled_;
};

ListBackground* backgroundOf(QAbstractItemView* list) {
    return list->findChild<ListBackground*>(QString(), Qt::FindDirectChildrenOnly);
}

void removeBackground(QAbstractItemView* list) {
    if (ListBackground* old = backgroundOf(list)) {
        old->detach();
        delete old;
    }
}

} // namespace

void hideListScrollBars(QAbstractScrollArea* list) {
    if (!list)
        return;
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

void setListBackgroundImage(QAbstractItemView* list, const QString& filePath) {
    if (!list)
        return;
    // An empty path gives a null image and so takes the same way out as an unreadable file.
    const QImage image = filePath.isEmpty() ? QImage() : QImage(filePath);
    if (image.isNull()) {
        removeBackground(list);
        return;
    }
    const QPixmap tile = QPixmap::fromImage(image);
    if (ListBackground* existing = backgroundOf(list))
        existing->setTile(tile);
    else
        new ListBackground(list, tile);
}

void setListRowHeight(QAbstractItemView* list, int height) {
    if (!list || height <= 0)
        return;
    if (auto* table = qobject_cast<QTableView*>(list)) {
        QHeaderView* rows = table->verticalHeader();
        // A minimum above the wanted height is lowered first: 24 becomes 18 for height 18, but
        // stays 24 for height 30.
        rows->setMinimumSectionSize(qMin(rows->minimumSectionSize(), height));
        rows->setSectionResizeMode(QHeaderView::Fixed);
        rows->setDefaultSectionSize(height);
        return;
    }
    if (auto* tree = qobject_cast<QTreeView*>(list))
        tree->setUniformRowHeights(true);
    else if (auto* plain = qobject_cast<QListView*>(list))
        plain->setUniformItemSizes(true);

    // A SkinItemDelegate already in place keeps its flat mode and colour. A new one is made a
    // child of the list, since a view does not own its delegate.
    auto* delegate = qobject_cast<SkinItemDelegate*>(list->itemDelegate());
    if (!delegate) {
        delegate = new SkinItemDelegate(list);
        list->setItemDelegate(delegate);
    }
    delegate->setRowHeight(height);
}

} // namespace tovalin

#include "list_tweaks.moc"
