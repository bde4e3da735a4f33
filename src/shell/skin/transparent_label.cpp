#include "shell/skin/transparent_label.h"

#include <QMetaMethod>
#include <QMouseEvent>

namespace tovalin {

TransparentLabel::TransparentLabel(QWidget* parent) : TransparentLabel(QString(), parent) {}

TransparentLabel::TransparentLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
    setAutoFillBackground(false);
    setAttribute(Qt::WA_NoSystemBackground);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

void TransparentLabel::setTextColor(const QColor& color) {
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, color);
    pal.setColor(QPalette::Text, color);
    setPalette(pal);
}

QColor TransparentLabel::textColor() const {
    return palette().color(QPalette::WindowText);
}

bool TransparentLabel::isClickable() const {
    return isSignalConnected(QMetaMethod::fromSignal(&TransparentLabel::pressed));
}

void TransparentLabel::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !isClickable()) {
        QLabel::mousePressEvent(event);
        return;
    }
    event->accept();
    emit pressed();
}

void TransparentLabel::connectNotify(const QMetaMethod& signal) {
    if (signal == QMetaMethod::fromSignal(&TransparentLabel::pressed))
        setCursor(Qt::PointingHandCursor);
    QLabel::connectNotify(signal);
}

void TransparentLabel::disconnectNotify(const QMetaMethod& signal) {
    // An invalid method means "everything was disconnected".
    if ((!signal.isValid() || signal == QMetaMethod::fromSignal(&TransparentLabel::pressed)) &&
        !isClickable())
        unsetCursor();
    QLabel::disconnectNotify(signal);
}

} // namespace tovalin
