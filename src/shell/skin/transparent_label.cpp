/*
 * Draws a label's text straight over its parent and adds three layouts: half-height blank lines,
 * wrapping between any two characters, and a first baseline shared with another label. While none
 * of them is on, painting is left to QLabel; otherwise paintEvent draws the result of lines() from
 * firstLineTop() downwards. textHeight() adds up the same lines with the same heights, so the two
 * have to change together. Whether something is connected to pressed() decides both the cursor and
 * who gets a left press.
 */
#include "shell/skin/transparent_label.h"

#include <QMetaMethod>
#include <QMouseEvent>
#include <QPainter>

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

void TransparentLabel::setCompactBlankLines(bool compact) {
    compactBlankLines_ = compact;
    update();
}

void TransparentLabel::setFlowingLines(bool flowing) {
    flowingLines_ = flowing;
    update();
}

void TransparentLabel::setBaselineFrom(const QLabel* other) {
    baselineFrom_ = other;
    update();
}

int TransparentLabel::firstLineTop() const {
    // The two y() values can be compared only under the same parent. Without that, or once the
    // other label is gone, the text starts at the top.
    if (!baselineFrom_ || baselineFrom_->parentWidget() != parentWidget()) {
        return contentsRect().top();
    }
    // With the other label at y 10 and ascent 20, this one at y 14 and ascent 12, and no margins,
    // the baseline is 10 - 14 + 20 = 16 and the line starts at 16 - 12 = 4. The other label's text
    // is taken to start at the top of its contents.
    const int baseline = baselineFrom_->y() - y() + baselineFrom_->contentsRect().top() +
                         baselineFrom_->fontMetrics().ascent();
    return baseline - fontMetrics().ascent();
}

QStringList TransparentLabel::lines() const {
    QString plain = text();
    plain.remove(QLatin1Char('\r'));
    if (flowingLines_) {
        plain.remove(QLatin1Char('\n'));
        return wrapped(plain);
    }
    return plain.split(QLatin1Char('\n'));
}

// Broken between any two characters (the texts are Chinese), as many as fit a line.
QStringList TransparentLabel::wrapped(const QString& text) const {
    const QFontMetrics metrics = fontMetrics();
    const int width = contentsRect().width();
    QStringList out;
    QString line;
    for (const QChar c : text) {
        // A break needs something on the line already, so a character wider than the label still
        // gets a line of its own. With characters 10 pixels wide and a width of 35, seven of them
        // break as 3, 3 and 1.
        if (!line.isEmpty() && metrics.horizontalAdvance(line + c) > width) {
            out << line;
            line.clear();
        }
        line += c;
    }
    out << line;
    return out;
}

int TransparentLabel::textHeight() const {
    const int lineHeight = fontMetrics().height();
    if (!compactBlankLines_) {
        return int(lines().size()) * lineHeight;
    }
    // With a line height of 21, "a\n\nb" takes 21 + 10 + 21 = 52. The offset from firstLineTop()
    // is not included.
    int height = 0;
    for (const QString& line : lines()) {
        height += line.isEmpty() ? lineHeight / 2 : lineHeight;
    }
    return height;
}

void TransparentLabel::paintEvent(QPaintEvent* event) {
    if (!compactBlankLines_ && !baselineFrom_ && !flowingLines_) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(textColor());
    const QRect area = contentsRect();
    const int lineHeight = fontMetrics().height();
    // Only the horizontal alignment is used; y alone sets the vertical place.
    const int across = int(alignment() & Qt::AlignHorizontal_Mask);
    int y = firstLineTop();
    for (const QString& line : lines()) {
        if (line.isEmpty() && compactBlankLines_) {
            y += lineHeight / 2;
            continue;
        }
        painter.drawText(QRect(area.left(), y, area.width(), lineHeight),
                         across | Qt::AlignTop | Qt::TextSingleLine, line);
        y += lineHeight;
    }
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

// Runs after the connection is gone, so isClickable() sees what remains: with two listeners,
// removing one keeps the hand.
void TransparentLabel::disconnectNotify(const QMetaMethod& signal) {
    // An invalid method means "everything was disconnected".
    if ((!signal.isValid() || signal == QMetaMethod::fromSignal(&TransparentLabel::pressed)) &&
        !isClickable())
        unsetCursor();
    QLabel::disconnectNotify(signal);
}

} // namespace tovalin
