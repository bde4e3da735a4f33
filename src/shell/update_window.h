#pragma once

#include "shell/skin_window.h"

namespace tovalin {

// Offers the two manual download links of a newer version.
class UpdateWindow : public SkinWindow {
    Q_OBJECT
public:
    explicit UpdateWindow(AppContext& context);

private:
    void onUpdateLink1Clicked();
    void onUpdateLink2Clicked();
};

} // namespace tovalin
