#pragma once

#include "shell/skin_window.h"

namespace tovalin {

// An embedded web page (the role's record on the lookup site).
class WebViewWindow : public SkinWindow {
    Q_OBJECT
public:
    explicit WebViewWindow(AppContext& context);

    // Writing an address navigates the view.
    void setAddress(const QString& url);
    QString address() const;

    // The page shown in the window's colours when an address cannot be loaded.
    static QString failurePage(const QString& address);

private:
    QWidget* webView = nullptr;
};

} // namespace tovalin
