#pragma once

#include <QString>

namespace tovalin {

// Hands an address to the default browser.
class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    virtual void open(const QString& url) = 0;
};

class DesktopUrlOpener : public UrlOpener {
public:
    void open(const QString& url) override;
};

// Only http and https addresses go to the browser; anything else is dropped.
bool isWebAddress(const QString& url);
void openInBrowser(UrlOpener& opener, const QString& url);

// The QQ web-chat address for a QQ number (percent-encoded; digits unchanged).
QString qqChatUrl(const QString& chatBase, const QString& qq);

} // namespace tovalin
