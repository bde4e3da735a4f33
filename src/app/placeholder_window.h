#pragma once

#include "shell/skin_window.h"

namespace tovalin {

// Stands in for a window that is not built yet: a frame with the window's
// account label and a close button, so the flows that open it can be used.
class PlaceholderWindow : public SkinWindow {
    Q_OBJECT
public:
    PlaceholderWindow(AppContext& context, WindowKind kind, QSize size);
};

} // namespace tovalin
