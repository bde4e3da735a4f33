#pragma once

class QWidget;

namespace tovalin {

struct AppContext;

// When the published version is not ours (1), offers the update; OK opens the
// UpdateWindow and destroys the sign-in window.
void checkClientVersion(AppContext& context, QWidget* owner);

inline constexpr int kClientVersion = 1;

} // namespace tovalin
