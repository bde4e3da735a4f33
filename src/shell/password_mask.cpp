#include "password_mask.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLineEdit>

namespace tovalin {

void setAsteriskMask(QLineEdit* edit) {
    edit->setEchoMode(QLineEdit::Password);
    edit->setStyleSheet(edit->styleSheet() +
                        QStringLiteral("QLineEdit { lineedit-password-character: 42; }"));
    // The box takes its mask character from the style on a style change, but
    // the style sheet only answers once the box is polished.
    edit->ensurePolished();
    QEvent styleChanged(QEvent::StyleChange);
    QCoreApplication::sendEvent(edit, &styleChanged);
}

} // namespace tovalin
