#pragma once

class QLineEdit;

namespace tovalin {

// Password input shown as "*" (the platform's default is a bullet).
void setAsteriskMask(QLineEdit* edit);

} // namespace tovalin
