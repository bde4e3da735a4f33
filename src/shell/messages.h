#pragma once

#include "core/session.h"

#include <QString>

class QMessageBox;
class QWidget;

namespace tovalin {

class WindowRegistry;

// Every message the program shows goes through here, so tests can answer.
class Messages {
public:
    virtual ~Messages() = default;
    // A modal box titled "信息：" with OK.
    virtual void inform(QWidget* owner, const QString& text) = 0;
    // The same with OK and Cancel; true for OK.
    virtual bool confirm(QWidget* owner, const QString& text) = 0;
    // The styled box with OK and Cancel in the given settings; true for OK.
    virtual bool styled(QWidget* owner, const QString& text, const QString& title,
                        const StyledBoxSettings& settings) = 0;
};

// Modal QMessageBoxes. The owner may be destroyed while its box is open (the
// tray stays usable); the box then counts as cancelled.
class DialogMessages : public Messages {
public:
    explicit DialogMessages(WindowRegistry& registry) : registry_(registry) {}
    void inform(QWidget* owner, const QString& text) override;
    bool confirm(QWidget* owner, const QString& text) override;
    bool styled(QWidget* owner, const QString& text, const QString& title,
                const StyledBoxSettings& settings) override;

private:
    WindowRegistry& registry_;
};

inline const QString kMessageTitle = QStringLiteral("信息：");

// Pixel height of a point size on a screen: points * dpi / 72, rounded.
int styledFontPixelSize(int points, int dpiY);
// Title, text and the captions and font of the styled box, as it opens.
QString styledTitle(const QString& title);
QString styledText(const QString& text);
void applyStyledBox(QMessageBox& box, const StyledBoxSettings& settings, int dpiY);

} // namespace tovalin
