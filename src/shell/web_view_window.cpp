/*
 * Shows a web page inside a skinned window, with a loading bar above it and a page of its own for
 * failed loads. The engine is reached only through webViews(), so the view is held as a plain
 * QWidget. Callers name the record with setRecordOf and then navigate with setAddress; if the load
 * fails, the view calls back and failurePage builds the replacement from the stored names.
 */
#include "web_view_window.h"

#include "shell/skin/early_pictures.h"
#include "shell/skin/loading_bar.h"
#include "shell/skin/picture_button.h"
#include "shell/web_views.h"

#include <QPointer>

namespace tovalin {

// Creating the view calls webViews(), so the first window of this kind also loads the web module.
// The bar is 3 high at y 95 and ends at 98, where the view begins, so the two touch without
// overlapping.
WebViewWindow::WebViewWindow(AppContext& context)
    : SkinWindow(context, WindowKind::WebView, QSize(682, 608)) {
    setWindowTitle(QStringLiteral("战绩查询"));
    const QString picture = QStringLiteral(":/skin/webView/background.png");
    setBackground(skinPicture(picture));
    setOutlineFrom(picture, QColor(Qt::black));

    // Along the top edge of the page's frame while a page loads.
    loadingBar = place(new LoadingBar(this), "loadingBar", {26, 95, 632, 3});
    // A page asking for a new window gets it shown here instead; no window opens.
    webView = place(
        webViews().createView(
            this,
            [this](const QUrl& url) { return failurePage(url.toString(), roleName_, server_); },
            [bar = QPointer<LoadingBar>(loadingBar)](int percent) {
                // The bar and the view are both children of this window and may be deleted in
                // either order. The QPointer turns null with the bar, so late progress is dropped.
                if (bar) {
                    bar->setProgress(percent);
                }
            }),
        "webView", {26, 98, 632, 484});
    auto* close = place(new PictureButton(this), "closeWebViewButton", {629, 38, 27, 27});
    close->setPictureSet(QStringLiteral(":/skin/buttons/close"));
    connect(close, &PictureButton::clicked, this, &WebViewWindow::destroyWindow);
}

void WebViewWindow::setAddress(const QString& url) {
    webViews().setAddress(webView, QUrl(url));
}

// After a failed load this is still the address that failed, because the failure page is shown
// under it.
QString WebViewWindow::address() const {
    return webViews().address(webView).toString();
}

// Only stores the names; a failure page already on show does not change. They are read when a load
// fails, not when it starts, so set them before calling setAddress.
void WebViewWindow::setRecordOf(const QString& roleName, const QString& server) {
    roleName_ = roleName;
    server_ = server;
}

// Static and built from its arguments alone, so it gives the same page with or without a window.
QString WebViewWindow::failurePage(const QString& address, const QString& roleName,
                                   const QString& server) {
    QString subject;
    // One known name is enough to show the line; the other label then stands with nothing after
    // it. With neither, %1 below becomes empty and the line is left out.
    if (!roleName.isEmpty() || !server.isEmpty()) {
        subject =
            QStringLiteral(R"(<p class="subject"><span>角色</span>%1<span>服务器</span>%2</p>)")
                .arg(roleName.toHtmlEscaped(), server.toHtmlEscaped());
    }
    // Gives -1 when there is no fragment, and the whole address is then shown. For "page?id=7#top"
    // it gives 9, so "page?id=7" is shown.
    const qsizetype fragment = address.indexOf(QLatin1Char('#'));
    // Both values go in through one arg() call, so a "%1" or "%2" inside a name or an address is
    // not replaced in turn. Percent signs in the styles are left alone because no digit follows
    // them; keep it so when editing.
    return QStringLiteral(R"(<!DOCTYPE html>
<html lang="zh-CN"><head><meta charset="utf-8"><title>战绩查询</title><style>
html, body { margin: 0; height: 100%; }
body { background: radial-gradient(circle at 50% 30%, #16305a 0%, #0b152a 60%, #070e1c 100%);
       color: #efe3c2; font-family: "WenQuanYi Micro Hei", "Microsoft YaHei", sans-serif;
       display: flex; align-items: center; justify-content: center; }
.card { width: 440px; padding: 28px 32px; text-align: center;
        border: 1px solid #b8923a; border-radius: 6px; background: rgba(7, 16, 34, 0.85);
        box-shadow: 0 0 18px rgba(79, 216, 210, 0.25), inset 0 0 0 4px #0b152a,
                    inset 0 0 0 5px rgba(184, 146, 58, 0.45); }
.gem { width: 14px; height: 14px; margin: 0 auto 14px; transform: rotate(45deg);
       background: linear-gradient(135deg, #9ff5eb, #0a8c86); border: 1px solid #f0c75e; }
h1 { margin: 0 0 14px; font-size: 22px; color: #f0c75e; letter-spacing: 2px; }
p { margin: 8px 0; font-size: 14px; line-height: 1.6; }
.subject { margin: 16px 0 4px; font-size: 16px; color: #ffffff; }
.subject span { margin: 0 8px 0 14px; font-size: 13px; color: #f0c75e; }
.subject span:first-child { margin-left: 0; }
.address { margin-top: 14px; font-size: 11px; color: #5f8f96; word-break: break-all; }
</style></head><body><div class="card">
<div class="gem"></div>
<h1>战绩页面暂时无法打开</h1>
%1<p>查询网站没有响应，请检查网络连接，稍后再试。</p>
<p class="address">%2</p>
</div></body></html>)")
        .arg(subject, address.left(fragment < 0 ? address.size() : fragment).toHtmlEscaped());
}

} // namespace tovalin
