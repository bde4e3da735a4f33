/*
 * Shows a slice of a parent's picture behind the text of a line or text edit, and can lock such an
 * edit against changes without making it look disabled. makeTransparentEdit works out the edit's
 * place and border, transparentEditBackground cuts the matching pixmap, and an event filter
 * parented to the edit paints it before the edit draws itself. That filter object also records
 * that an edit has been treated: it is looked up among the edit's children, so a second call
 * reuses it. The border style has to be set before the call, because it is read only while the
 * background is built.
 */
#include "shell/skin/transparent_edit.h"

#include <QAbstractScrollArea>
#include <QAction>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollBar>
#include <QTextEdit>

namespace tovalin {

namespace {

bool isMultiLine(const QWidget* edit) {
    return qobject_cast<const QTextEdit*>(edit) || qobject_cast<const QPlainTextEdit*>(edit);
}

// A text edit types a tab character unless tabChangesFocus is set, so there the key may count as
// editing. In a line edit Tab leaves the text alone, hence the final true.
bool tabMovesFocus(const QWidget* edit) {
    if (auto* text = qobject_cast<const QTextEdit*>(edit))
        return text->tabChangesFocus();
    if (auto* plain = qobject_cast<const QPlainTextEdit*>(edit))
        return plain->tabChangesFocus();
    return true;
}

// Keys that only move, select or copy. Everything else a read-only edit
// drops, which is safer than listing every key that edits.
bool isBrowsingKey(const QKeyEvent* key, const QWidget* edit) {
    // Matched as platform shortcuts, since the letter keys behind them would otherwise reach the
    // default branch and be dropped.
    if (key->matches(QKeySequence::Copy) || key->matches(QKeySequence::SelectAll) ||
        key->matches(QKeySequence::Deselect))
        return true;
    // Only the key is looked at, not its modifiers, so the Shift and Ctrl forms that extend a
    // selection or jump by words pass as well.
    switch (key->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_ScrollLock:
    case Qt::Key_Escape:
        return true;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return tabMovesFocus(edit);
    // Return adds a line in a multi-line edit and is dropped there. In a line edit it changes no
    // text and still has to reach returnPressed.
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return !isMultiLine(edit);
    default:
        return key->key() >= Qt::Key_F1 && key->key() <= Qt::Key_F35;
    }
}

// Copy and Select All of a standard edit menu. Not every edit names its menu
// actions, so the shortcut Qt appends to the text identifies them too; an
// action we cannot place is left disabled.
bool isBrowsingAction(const QAction* action) {
    if (action->isSeparator())
        return true;
    const QString name = action->objectName();
    if (name == QLatin1String("edit-copy") || name == QLatin1String("select-all"))
        return true;
    // The text has the form "&Copy\tCtrl+C": here tab is 5 and mid(6) gives "Ctrl+C", which is
    // compared with the platform's own spelling, so the label's language does not matter.
    const qsizetype tab = action->text().lastIndexOf(u'\t');
    if (tab < 0 || action->menu())
        return false;
    const QString shortcut = action->text().mid(tab + 1);
    return shortcut == QKeySequence(QKeySequence::Copy).toString(QKeySequence::NativeText) ||
           shortcut == QKeySequence(QKeySequence::SelectAll).toString(QKeySequence::NativeText);
}

// Per-edit state, a child of the edit: it paints the background and, for a
// read-only edit, drops whatever would change the text.
class TransparentEditSkin : public QObject {
    Q_OBJECT

public:
    // As a child of the edit the skin is deleted with it, so no caller has to keep or free it.
    TransparentEditSkin(QWidget* edit, bool readOnly)
        : QObject(edit), edit_(edit), readOnly_(readOnly) {
        // A scroll-area edit draws its text on the viewport, a separate child widget, so the
        // picture has to be painted there. A line edit is its own target.
        auto* area = qobject_cast<QAbstractScrollArea*>(edit);
        target_ = area ? area->viewport() : edit;

        // The edit's own fill would hide the picture; text and frame stay.
        QPalette pal = edit->palette();
        pal.setBrush(QPalette::Base, Qt::transparent);
        edit->setPalette(pal);
        // Not filled means not opaque: a scrolled text edit repaints whole
        // rather than shifting its pixels, so the picture stays put.
        target_->setAutoFillBackground(false);

        // Keys and input-method events go to the edit, while mouse presses and drops over the text
        // go to the viewport, so both need the filter.
        edit->installEventFilter(this);
        if (target_ != edit)
            target_->installEventFilter(this);
    }

    bool isReadOnly() const { return readOnly_; }

    void setBackground(const QPixmap& background, QPoint clientOrigin) {
        background_ = background;
        clientOrigin_ = clientOrigin;
        edit_->update();
        if (target_)
            target_->update();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The filter runs before the widget's own paint handler. Returning false afterwards lets
        // the edit draw its text over the picture; swallowing the event would leave the picture
        // without text.
        if (event->type() == QEvent::Paint) {
            if (watched == target_)
                paintBackground(static_cast<QPaintEvent*>(event));
            return false;
        }
        if (!readOnly_)
            return false;
        switch (event->type()) {
        case QEvent::KeyPress:
            return !isBrowsingKey(static_cast<QKeyEvent*>(event), edit_);
        // Composed text does not arrive as key presses, so the key test above would miss it.
        case QEvent::InputMethod:
            return true;
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
            // The ignore marks the drag as refused, so this edit is not taken as a drop target;
            // returning true keeps the edit's own handler from accepting it.
            event->ignore();
            return true;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
            // A middle click pastes the X selection.
            return static_cast<QMouseEvent*>(event)->button() == Qt::MiddleButton;
        case QEvent::ContextMenu:
            showReadOnlyMenu(static_cast<QWidget*>(watched),
                             static_cast<QContextMenuEvent*>(event));
            return true;
        default:
            return false;
        }
    }

private:
    void paintBackground(QPaintEvent* event) {
        if (background_.isNull())
            return;
        // clientOrigin_ is in the edit's coordinates but the painter uses the target's. With an
        // origin of (2, 2) and a viewport at (1, 1) the pixmap is drawn at (1, 1); with the
        // viewport at (2, 2) it is drawn at (0, 0).
        QPoint at = clientOrigin_;
        if (target_ != edit_)
            at -= target_->pos();
        QPainter painter(target_);
        painter.setClipRegion(event->region());
        painter.drawPixmap(at, background_);
    }

    // The usual menu, with everything that would change the text disabled.
    void showReadOnlyMenu(QWidget* watched, QContextMenuEvent* event) {
        QMenu* menu = nullptr;
        if (auto* line = qobject_cast<QLineEdit*>(edit_)) {
            menu = line->createStandardContextMenu();
        } else if (auto* area = qobject_cast<QAbstractScrollArea*>(edit_)) {
            // The text edits want a position in the document, so the event's point is first
            // brought into the viewport if it came through the edit, then moved by the scroll
            // values. In a QTextEdit scrolled down by 300, a click at (10, 20) asks about (10,
            // 320).
            QPoint docPos = watched == area->viewport()
                                ? event->pos()
                                : area->viewport()->mapFrom(area, event->pos());
            docPos +=
                QPoint(area->horizontalScrollBar()->value(), area->verticalScrollBar()->value());
            if (auto* text = qobject_cast<QTextEdit*>(edit_))
                menu = text->createStandardContextMenu(docPos);
            else if (auto* plain = qobject_cast<QPlainTextEdit*>(edit_))
                menu = plain->createStandardContextMenu(docPos);
        }
        if (!menu)
            return;
        // The state is only narrowed: a Copy that is disabled because nothing is selected stays
        // disabled.
        for (QAction* action : menu->actions())
            action->setEnabled(action->isEnabled() && isBrowsingAction(action));
        // popup() returns at once, so the menu outlives this function and has to free itself when
        // it closes.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(event->globalPos());
    }

    QPointer<QWidget> edit_;
    // The same widget as edit_ for a line edit, otherwise the viewport. It turns null if that
    // widget is deleted first.
    QPointer<QWidget> target_;
    QPixmap background_;
    QPoint clientOrigin_;
    bool readOnly_;
};

// Direct children only, so a skinned edit nested deeper inside the given widget is not mistaken
// for this one.
TransparentEditSkin* skinOf(const QWidget* edit) {
    return edit ? edit->findChild<TransparentEditSkin*>(QString(), Qt::FindDirectChildrenOnly)
                : nullptr;
}

} // namespace

// This does not change a background that is already built; makeTransparentEdit has to run again to
// pick up the new style.
void setEditBorderStyle(QWidget* edit, EditBorderStyle style) {
    if (edit)
        edit->setProperty(kEditBorderStyleProperty, int(style));
}

int editBorderStyle(const QWidget* edit) {
    if (!edit)
        return int(EditBorderStyle::None);
    const QVariant value = edit->property(kEditBorderStyleProperty);
    return value.isValid() ? value.toInt() : int(EditBorderStyle::None);
}

int editBorderThickness(int borderStyle) {
    // Any int may be cast to this enum. A value such as 9 matches no case and ends at the 0 below.
    switch (EditBorderStyle(borderStyle)) {
    case EditBorderStyle::Sunken:
        return 2;
    case EditBorderStyle::Raised:
        return 3;
    case EditBorderStyle::ThinSunken:
        return 1;
    case EditBorderStyle::PictureFrame:
        return 5;
    case EditBorderStyle::SingleLine:
        return 1;
    case EditBorderStyle::None:
        break;
    }
    return 0;
}

QPixmap transparentEditBackground(const QImage& picture, QRect editGeometry, int borderStyle,
                                  QColor buttonFace) {
    const int k = editBorderThickness(borderStyle);
    // A 100 x 20 edit at (30, 40) with a Sunken border has k = 2 and takes 102 x 22 pixels from
    // (32, 42). The surplus on the right and below is clipped when the widget is painted.
    const QRect area(editGeometry.left() + k, editGeometry.top() + k, editGeometry.width() + k,
                     editGeometry.height() + k);
    if (area.width() <= 0 || area.height() <= 0)
        return {};
    QImage canvas(area.size(), QImage::Format_RGB32);
    canvas.fill(buttonFace);
    // Only the overlap is copied, because QImage::copy fills what lies outside the image with zero
    // pixels, which would show as black over buttonFace. A null picture has no overlap and leaves
    // the canvas plain.
    const QRect covered = area & picture.rect();
    if (!covered.isEmpty()) {
        // Copy the pixels as they are, alpha dropped, like a plain blit.
        const QImage part = picture.copy(covered).convertToFormat(QImage::Format_RGB32);
        QPainter painter(&canvas);
        // If area starts at x = -5, the picture's first column lands 5 pixels into the canvas.
        painter.drawImage(covered.topLeft() - area.topLeft(), part);
    }
    return QPixmap::fromImage(canvas);
}

void makeTransparentEdit(QWidget* parent, QWidget* edit, const QByteArray& parentPicture,
                         bool readOnly) {
    if (!edit)
        return;
    // geometry() is relative to the edit's direct parent, which may be a container inside the
    // given one. The position is then mapped to the given parent, whose coordinates the picture
    // shares.
    QRect geometry = edit->geometry();
    if (parent && parent->isAncestorOf(edit))
        geometry.moveTopLeft(edit->mapTo(parent, QPoint(0, 0)));
    const int style = editBorderStyle(edit);
    const int k = editBorderThickness(style);

    QImage picture;
    picture.loadFromData(parentPicture);
    const QPixmap background = transparentEditBackground(
        picture, geometry, style, QGuiApplication::palette().color(QPalette::Button));

    TransparentEditSkin* skin = skinOf(edit);
    if (!skin)
        skin = new TransparentEditSkin(edit, readOnly);
    // The pixmap was cut k pixels into the edit, so it is drawn k pixels in as well; a different
    // offset would shift it against the parent's picture.
    skin->setBackground(background, QPoint(k, k));
}

bool isTransparentEditReadOnly(const QWidget* edit) {
    const TransparentEditSkin* skin = skinOf(edit);
    return skin && skin->isReadOnly();
}

} // namespace tovalin

#include "transparent_edit.moc"
