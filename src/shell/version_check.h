#pragma once

#include "store/board_calls.h"

class QWidget;

namespace tovalin {

struct AppContext;

// When the published version is not ours (kClientVersion), offers the update; OK opens the
// UpdateWindow and destroys the sign-in window.
void checkClientVersion(AppContext& context, QWidget* owner);

} // namespace tovalin
