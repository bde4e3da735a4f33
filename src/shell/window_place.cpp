/*
 * Keeps windows within the usable part of a screen. placeOnScreen picks the screen and fittedPlace
 * does the arithmetic, each axis on its own.
 */
#include "shell/window_place.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace tovalin {

QPoint fittedPlace(QPoint wanted, QSize size, const QRect& available) {
    if (available.isEmpty()) {
        return wanted;
    }
    const auto fit = [](int at, int length, int start, int span) {
        // With at 1800, length 406, start 0 and span 1920, min gives 1514 and max keeps it. With
        // length 2000, min gives at most -80 and max returns 0, so the start edge wins.
        return std::max(start, std::min(at, start + span - length));
    };
    return {fit(wanted.x(), size.width(), available.left(), available.width()),
            fit(wanted.y(), size.height(), available.top(), available.height())};
}

void placeOnScreen(QWidget* window, QPoint wanted) {
    const QScreen* screen = QGuiApplication::screenAt(wanted);
    if (!screen) {
        screen = QGuiApplication::primaryScreen();
    }
    window->move(screen ? fittedPlace(wanted, window->size(), screen->availableGeometry())
                        : wanted);
}

} // namespace tovalin
