#pragma once

#include <QString>

namespace tovalin {

// The skin of message boxes, in the client's navy and gold. They draw their own
// gold frame, so they stand out even without a window manager. Set on each box
// rather than the application: a sheet there would be consulted by every
// widget of every window.
QString messageBoxStyleSheet();
// The tray icon's menu in the same colours, instead of the desktop's own.
QString menuStyleSheet();

} // namespace tovalin
