#include "web_view_window.h"

#include "shell/skin/picture_button.h"

#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineView>

namespace tovalin {

WebViewWindow::WebViewWindow(AppContext& context)
    : SkinWindow(context, WindowKind::WebView, QSize(682, 608)) {
    setWindowTitle(QStringLiteral("战绩查询"));
    const QString picture = QStringLiteral(":/skin/webView/background.png");
    setBackground(QPixmap(picture));
    setOutlineFrom(picture, QColor(Qt::black));

    webView = place(new QWebEngineView(this), "webView", {26, 98, 632, 484});
    connect(webView->page(), &QWebEnginePage::newWindowRequested, this,
            &WebViewWindow::onNewWindowRequested);
    auto* close = place(new PictureButton(this), "closeWebViewButton", {629, 38, 27, 27});
    close->setPictureSet(QStringLiteral(":/skin/buttons/close"));
    connect(close, &PictureButton::clicked, this, &WebViewWindow::destroyWindow);
}

void WebViewWindow::setAddress(const QString& url) {
    webView->setUrl(QUrl(url));
}

QString WebViewWindow::address() const {
    return webView->url().toString();
}

// A page asking for a new window gets it shown here instead; no window opens.
void WebViewWindow::onNewWindowRequested(QWebEngineNewWindowRequest& request) {
    setAddress(request.requestedUrl().toString());
}

} // namespace tovalin
