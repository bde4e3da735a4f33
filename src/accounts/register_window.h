#pragma once

#include "shell/skin_window.h"

#include <QStringList>

class QComboBox;
class QLineEdit;

namespace tovalin {

class PictureButton;
class TransparentLabel;

// New account: form checks, optional throttling per machine and public
// address, referrer check, and the new user row.
class RegisterWindow : public SkinWindow, public CreationHandler {
    Q_OBJECT
public:
    explicit RegisterWindow(AppContext& context);
    ~RegisterWindow() override;

    void onCreate() override;
    void registerAccount();

    // The security questions in list order; item 0 is the prompt.
    static const QStringList kQuestions;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildControls();
    bool questionChosen() const;

    TransparentLabel* accountLabel = nullptr;
    TransparentLabel* passwordLabel = nullptr;
    TransparentLabel* repeatLabel = nullptr;
    TransparentLabel* questionLabel = nullptr;
    TransparentLabel* answerLabel = nullptr;
    TransparentLabel* referrerLabel = nullptr;
    TransparentLabel* throttleFlagLabel = nullptr;
    QLineEdit* accountEdit = nullptr;
    QLineEdit* passwordEdit = nullptr;
    QLineEdit* repeatEdit = nullptr;
    QComboBox* questionCombo = nullptr;
    QLineEdit* answerEdit = nullptr;
    QLineEdit* referrerEdit = nullptr;
    PictureButton* registerButton = nullptr;
    PictureButton* closeButton = nullptr;
    // Text typed into the question box leaves no item selected.
    bool questionTyped_ = false;
};

} // namespace tovalin
