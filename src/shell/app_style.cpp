/*
 * Returns fixed Qt style sheet text for a caller to set on its own box or menu; no widget is
 * touched here and no state is kept.
 */
#include "app_style.h"

namespace tovalin {

QString messageBoxStyleSheet() {
    return QStringLiteral(R"(
QMessageBox { background: #0d1a33; border: 3px double #b8923a; }
QMessageBox QLabel { color: #efe3c2; }
QDialogButtonBox { dialogbuttonbox-buttons-have-icons: 0; }
QMessageBox QPushButton {
    color: #f0c75e; background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #1d3559, stop:1 #0f1f3a);
    border: 1px solid #b8923a; border-radius: 4px; padding: 4px 18px; min-width: 64px;
}
QMessageBox QPushButton:hover { color: #ffe39a; border-color: #4fd8d2; }
QMessageBox QPushButton:pressed { background: #081226; }
)");
}

QString menuStyleSheet() {
    // The selected item's 3px left bar comes out of its padding: 3 + 21 is the 24px an unselected
    // item has, so the text does not shift as the selection moves.
    return QStringLiteral(R"(
QMenu { background: #0d1a33; border: 1px solid #b8923a; padding: 4px 0; color: #efe3c2;
        font-family: "LXGW WenKai"; font-size: 14px; font-weight: bold; }
QMenu::item { padding: 6px 28px 6px 24px; background: transparent; }
QMenu::item:selected { background: #123a4c; color: #ffe39a; border-left: 3px solid #4fd8d2;
                       padding-left: 21px; }
QMenu::item:pressed { background: #081226; }
QMenu::separator { height: 1px; background: #b8923a; margin: 4px 10px; }
)");
}

} // namespace tovalin
