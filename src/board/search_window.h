#pragma once

#include "shell/skin_window.h"

class QComboBox;

namespace tovalin {

class PictureButton;
class TransparentLabel;

// Narrows the board to one server, tier or position, or any combination;
// every search shows its first page on the board and stays open for the next.
class SearchWindow : public SkinWindow, public CreationHandler {
    Q_OBJECT
public:
    explicit SearchWindow(AppContext& context);

    void onCreate() override;

private:
    void buildControls();
    void runSearch();

    TransparentLabel* serverFilterLabel = nullptr;
    TransparentLabel* tierFilterLabel = nullptr;
    TransparentLabel* positionFilterLabel = nullptr;
    QComboBox* serverFilterCombo = nullptr;
    QComboBox* tierFilterCombo = nullptr;
    QComboBox* positionFilterCombo = nullptr;
    PictureButton* runSearchButton = nullptr;
    PictureButton* closeSearchButton = nullptr;
};

} // namespace tovalin
