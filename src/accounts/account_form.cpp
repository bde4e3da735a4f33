/*
 * Builds the captions, text boxes and drop-down boxes of the account forms in one shared look.
 * Each widget gets the parent passed in, which then owns it through Qt. The boxes are transparent,
 * so the picture behind them shows through, and each carries a validator limiting its text.
 * showAsHint acts on a finished box: it flips a dynamic property that the sheet set by
 * accountFormEdit selects on.
 */
#include "account_form.h"

#include "shell/fonts.h"
#include "shell/password_mask.h"
#include "shell/skin/transparent_label.h"
#include "shell/text_validator.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPolygonF>
#include <QStyle>
#include <QStyledItemDelegate>

namespace tovalin {

namespace {

QFont formFont() {
    QFont font(kYaHeiFamily);
    font.setPixelSize(13);
    return font;
}

// The hint rule compares the property as text, so the bool true stored by showAsHint matches
// "true" here.
const QString kEditStyle = QStringLiteral(
    "QLineEdit { background: transparent; color: #f3e3b5; border: none; padding: 0 4px;"
    " selection-background-color: #1f8f8f; }"
    "QLineEdit[hint=\"true\"] { color: #8c8166; }");

const QColor kGold(0xf0, 0xc7, 0x5e);
const QColor kTeal(0x4f, 0xd8, 0xd2);

// The style sheet cannot draw the drop-down arrow without a picture file, so
// the box paints its own gold one over the drop-down strip.
class SkinComboBox : public QComboBox {
public:
    using QComboBox::QComboBox;

protected:
    void paintEvent(QPaintEvent* event) override {
        QComboBox::paintEvent(event);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(view()->isVisible() ? kTeal : kGold);
        // The strip is 16 px wide plus its 1 px left border, so its middle lies 8.5 px from the
        // right edge: in a box 100 px wide the arrow centres on x = 91.5.
        const QPointF centre(width() - 8.5, height() / 2.0);
        painter.drawPolygon(
            QPolygonF{centre + QPointF(-4, -2), centre + QPointF(4, -2), centre + QPointF(0, 3)});
    }
};

} // namespace

void showAsHint(QLineEdit* edit, bool hint) {
    // A box that never had the property reads as false, so the first call with false changes
    // nothing.
    if (edit->property("hint").toBool() == hint) {
        return;
    }
    edit->setProperty("hint", hint);
    // Qt does not apply property selectors again when a property changes; without this unpolish
    // and polish the text would keep its old colour.
    edit->style()->unpolish(edit);
    edit->style()->polish(edit);
    edit->update();
}

TransparentLabel* accountFormLabel(QWidget* parent, const QString& text) {
    auto* label = new TransparentLabel(text, parent);
    QFont font(kBrushFamily);
    font.setPixelSize(14);
    label->setFont(font);
    label->setTextColor(QColor(0xf0, 0xe1, 0xbe));
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return label;
}

QLineEdit* accountFormEdit(QWidget* parent, qsizetype maxBytes, bool masked) {
    auto* edit = new QLineEdit(parent);
    edit->setFont(formFont());
    edit->setFrame(false);
    edit->setStyleSheet(kEditStyle);
    edit->setValidator(new GbkTextValidator(maxBytes, edit));
    if (masked) {
        setAsteriskMask(edit);
    }
    return edit;
}

QComboBox* accountFormCombo(QWidget* parent, qsizetype maxBytes) {
    auto* combo = new SkinComboBox(parent);
    // lineEdit() is null until the box is editable, so this comes before the calls that reach into
    // it.
    combo->setEditable(true);
    // A drop-down list neither completes what is typed nor keeps it as an item.
    combo->setCompleter(nullptr);
    combo->setInsertPolicy(QComboBox::NoInsert);
    combo->setFont(formFont());
    combo->lineEdit()->setValidator(new GbkTextValidator(maxBytes, combo->lineEdit()));
    combo->setStyleSheet(QStringLiteral(
        "QComboBox { background: transparent; color: #f3e3b5; border: none; padding: 0 4px;"
        " selection-background-color: #1f8f8f; }"
        "QComboBox QLineEdit { background: transparent; color: #f3e3b5; border: none; }"
        "QComboBox::drop-down { subcontrol-origin: padding; subcontrol-position: center right;"
        " width: 16px; border: none; border-left: 1px solid #5e4c22; }"
        "QComboBox::down-arrow { image: none; width: 0; height: 0; border: none; }"
        "QComboBox QAbstractItemView { background: #0b1628; color: #f3e3b5;"
        " border: 1px solid #b8923a; outline: none; }"
        "QComboBox QAbstractItemView::item { min-height: 22px; padding: 0 2px; }"
        "QComboBox QAbstractItemView::item:selected { background: #1f8f8f; color: #ffffff;"
        " padding: 0 2px; }"));
    // Item rules of the sheet apply only through a styled delegate.
    combo->setItemDelegate(new QStyledItemDelegate(combo));
    combo->view()->setFont(formFont());
    // The popup turns the list's frame off; the gold border needs one.
    combo->view()->setFrameShape(QFrame::Box);
    return combo;
}

} // namespace tovalin
