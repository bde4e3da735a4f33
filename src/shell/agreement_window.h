#pragma once

#include "shell/skin_window.h"

namespace tovalin {

// Shows the usage agreement and records the player's answer.
class AgreementWindow : public SkinWindow {
    Q_OBJECT
public:
    explicit AgreementWindow(AppContext& context);

    static const QString kAgreementText;

private:
    void onAgreeClicked();
    void onDeclineClicked();
    void answer(bool agreed);
};

} // namespace tovalin
