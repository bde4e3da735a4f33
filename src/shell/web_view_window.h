#pragma once

#include "shell/skin_window.h"

namespace tovalin {

class LoadingBar;

// An embedded web page (the role's record on the lookup site).
class WebViewWindow : public SkinWindow {
    Q_OBJECT
public:
    explicit WebViewWindow(AppContext& context);

    // Writing an address navigates the view.
    void setAddress(const QString& url);
    QString address() const;
    // Whose record the next address shows, named on the page shown when it
    // cannot be loaded.
    void setRecordOf(const QString& roleName, const QString& server);

    // The page shown in the window's colours when an address cannot be loaded:
    // the role and server if known, the address (without its fragment) in small print.
    static QString failurePage(const QString& address, const QString& roleName = QString(),
                               const QString& server = QString());

private:
    QWidget* webView = nullptr;
    LoadingBar* loadingBar = nullptr;
    QString roleName_;
    QString server_;
};

} // namespace tovalin
