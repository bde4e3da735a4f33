#pragma once

#include "shell/skin_window.h"

namespace tovalin {

// Speaks the second notice when the player leaves, then closes itself.
class SpokenNoticeWindow : public SkinWindow, public CreationHandler {
    Q_OBJECT
public:
    explicit SpokenNoticeWindow(AppContext& context);
    void onCreate() override;

    static constexpr int kWaitMilliseconds = 5000;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace tovalin
