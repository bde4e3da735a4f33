/*
 * Shows the modal message boxes and turns the pressed button into an answer. inform and confirm
 * share showPlain, while styled builds its own box and gives it the caller's captions and font.
 * Both kinds get the common skin and centred text, then run through execFor, where the registry
 * can cancel the box if its owner goes away. Only OK counts as a yes; every other result is a no.
 */
#include "messages.h"

#include "shell/app_style.h"
#include "shell/window_registry.h"

#include <QAbstractButton>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QWidget>

namespace tovalin {

namespace {

// Runs the box for its owner's handler; an owner destroyed meanwhile cancels it.
int execFor(WindowRegistry& registry, QMessageBox& box, QWidget* owner) {
    // Starts as Cancel, so the answer is a no if the box never gets to run. The box is a stack
    // object with the owner as its Qt parent, so exec must have returned before the owner is
    // deleted; the second callback is there to end it.
    int pressed = QMessageBox::Cancel;
    registry.runModal(
        owner, [&] { pressed = box.exec(); }, [&] { box.reject(); });
    return pressed;
}

// Qt keeps a blank column at the left for an icon these boxes never show and
// puts the text right of it; the text is centred over the whole box instead.
void centreText(QMessageBox& box) {
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    // This is Qt's own object name for the text label. If it or the grid layout is not found, the
    // box keeps Qt's arrangement.
    auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    if (!grid || !label) {
        return;
    }
    int row = 0, column = 0, rows = 0, columns = 0;
    // The position has to be read before the label is removed, as the grid forgets it then. Row
    // and row span are put back unchanged; only the columns widen, from 0 to the last.
    grid->getItemPosition(grid->indexOf(label), &row, &column, &rows, &columns);
    grid->removeWidget(label);
    grid->addWidget(label, row, 0, rows, grid->columnCount());
    label->setAlignment(Qt::AlignCenter);
    label->setIndent(0);
    label->setContentsMargins(0, 0, 0, 0);
}

int showPlain(WindowRegistry& registry, QWidget* owner, const QString& text,
              QMessageBox::StandardButtons buttons) {
    QMessageBox box(QMessageBox::NoIcon, kMessageTitle, text, buttons, owner);
    box.setStyleSheet(messageBoxStyleSheet());
    centreText(box);
    box.setWindowModality(Qt::ApplicationModal);
    // button() gives null for a button the box was not built with, as Cancel is for inform.
    if (QAbstractButton* ok = box.button(QMessageBox::Ok)) {
        ok->setText(QStringLiteral("确定"));
    }
    if (QAbstractButton* cancel = box.button(QMessageBox::Cancel)) {
        cancel->setText(QStringLiteral("取消"));
    }
    return execFor(registry, box, owner);
}

} // namespace

void DialogMessages::inform(QWidget* owner, const QString& text) {
    showPlain(registry_, owner, text, QMessageBox::Ok);
}

bool DialogMessages::confirm(QWidget* owner, const QString& text) {
    return showPlain(registry_, owner, text, QMessageBox::Ok | QMessageBox::Cancel) ==
           QMessageBox::Ok;
}

bool DialogMessages::styled(QWidget* owner, const QString& text, const QString& title,
                            const StyledBoxSettings& settings) {
    QMessageBox box(QMessageBox::NoIcon, styledTitle(title), styledText(text),
                    QMessageBox::Ok | QMessageBox::Cancel, owner);
    box.setStyleSheet(messageBoxStyleSheet());
    centreText(box);
    box.setWindowModality(Qt::ApplicationModal);
    // Without an owner the box's own screen decides the font size, and without any screen 96 dpi
    // is assumed.
    const QScreen* screen = owner ? owner->screen() : box.screen();
    applyStyledBox(box, settings, screen ? qRound(screen->logicalDotsPerInchY()) : 96);
    return execFor(registry_, box, owner) == QMessageBox::Ok;
}

int styledFontPixelSize(int points, int dpiY) {
    // Adding 36, half of 72, rounds to the nearest pixel: 11 points at 96 dpi give (1056 + 36) /
    // 72 = 15, where the exact value is 14.67. The product is taken in 64 bits so that it cannot
    // overflow an int.
    return static_cast<int>((static_cast<qint64>(points) * dpiY + 36) / 72);
}

QString styledTitle(const QString& title) {
    // A title of nothing but spaces counts as empty; any other is kept untrimmed.
    return title.trimmed().isEmpty() ? QStringLiteral("信息") : title;
}

QString styledText(const QString& text) {
    // The added line breaks leave blank space between plain text and the buttons.
    return text + QStringLiteral("\r\n\r\n\r\n");
}

void applyStyledBox(QMessageBox& box, const StyledBoxSettings& settings, int dpiY) {
    if (QAbstractButton* ok = box.button(QMessageBox::Ok)) {
        ok->setText(settings.okCaption);
    }
    if (QAbstractButton* cancel = box.button(QMessageBox::Cancel)) {
        cancel->setText(settings.cancelCaption);
    }
    QFont font(settings.fontFamily);
    font.setPixelSize(styledFontPixelSize(settings.pointSize, dpiY));
    font.setWeight(settings.bold ? QFont::ExtraBold : QFont::Normal);
    font.setItalic(settings.italic);
    if (auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
        // This shows only because the box's style sheet gives the label a colour and no font; a
        // font there would win over setFont.
        label->setFont(font);
    }
}

} // namespace tovalin
