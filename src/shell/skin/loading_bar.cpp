/*
 * Paints a progress strip whose visibility follows its value: setProgress() clamps and stores the
 * percentage and shows or hides the widget, and paintEvent() draws it over a dark ground.
 */
#include "loading_bar.h"

#include <QLinearGradient>
#include <QPainter>
#include <algorithm>

namespace tovalin {

namespace {

// A load just started still shows a sliver, so the player sees it began.
constexpr int kLeastShown = 4;

} // namespace

LoadingBar::LoadingBar(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    hide();
}

void LoadingBar::setProgress(int percent) {
    percent_ = std::clamp(percent, 0, 100);
    setVisible(percent_ < 100);
    update();
}

void LoadingBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0x0b, 0x16, 0x28, 200));
    // On a strip 200 pixels wide, 0 to 4 percent fill 8 pixels and 50 percent fills 100. The
    // gradient is as long as the filled part, so its gold end marks the progress.
    const int filled = width() * std::max(percent_, kLeastShown) / 100;
    QLinearGradient fill(0, 0, filled, 0);
    fill.setColorAt(0, QColor(0x1f, 0x8f, 0x8f));
    fill.setColorAt(0.7, QColor(0x4f, 0xd8, 0xd2));
    fill.setColorAt(1, QColor(0xf0, 0xc7, 0x5e));
    painter.fillRect(QRect(0, 0, filled, height()), fill);
}

} // namespace tovalin
