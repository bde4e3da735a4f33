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

} // namespace tovalin
