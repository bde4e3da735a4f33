#include "web_view_window.h"

#include "shell/skin/picture_button.h"
#include "shell/web_views.h"

namespace tovalin {

WebViewWindow::WebViewWindow(AppContext& context)
    : SkinWindow(context, WindowKind::WebView, QSize(682, 608)) {
    setWindowTitle(QStringLiteral("战绩查询"));
    const QString picture = QStringLiteral(":/skin/webView/background.png");
    setBackground(QPixmap(picture));
    setOutlineFrom(picture, QColor(Qt::black));

    // A page asking for a new window gets it shown here instead; no window opens.
    webView = place(webViews().createView(this), "webView", {26, 98, 632, 484});
    auto* close = place(new PictureButton(this), "closeWebViewButton", {629, 38, 27, 27});
    close->setPictureSet(QStringLiteral(":/skin/buttons/close"));
    connect(close, &PictureButton::clicked, this, &WebViewWindow::destroyWindow);
}

void WebViewWindow::setAddress(const QString& url) {
    webViews().setAddress(webView, QUrl(url));
}

QString WebViewWindow::address() const {
    return webViews().address(webView).toString();
}

} // namespace tovalin
