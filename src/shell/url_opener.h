#pragma once

#include <QString>
#include <optional>

class QWidget;

namespace tovalin {

class Messages;

// Hands an address to the default browser.
class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    // False when no browser could be started.
    virtual bool open(const QString& url) = 0;
};

class DesktopUrlOpener : public UrlOpener {
public:
    bool open(const QString& url) override;
};

inline const QString kNoBrowserMessage = QStringLiteral("无法打开浏览器！");

// The address a link stands for: a link written without a scheme
// ("www.example.com") is taken as http. Only http and https addresses
// with a host qualify; anything else gives none.
std::optional<QString> webAddress(const QString& link);

// Opens a link's web address in the browser. A link that is no web address
// is dropped silently; a browser that cannot be started is told in a message.
void openInBrowser(UrlOpener& opener, Messages& messages, QWidget* owner, const QString& link);

// The QQ web-chat address for a QQ number (percent-encoded; digits unchanged).
QString qqChatUrl(const QString& chatBase, const QString& qq);

} // namespace tovalin
