// The web view module: QtWebEngine behind the WebViews interface.

#include "shell/web_views.h"

#include <QColor>
#include <QWebEngineLoadingInfo>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineSettings>
#include <QWebEngineView>

namespace tovalin {

namespace {

class EngineViews final : public WebViews {
public:
    QWidget* createView(QWidget* parent, FailurePage failurePage) override {
        auto* view = new QWebEngineView(parent);
        // The engine's own error page is white and English; ours replaces it.
        view->settings()->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
        view->page()->setBackgroundColor(QColor(0x0b, 0x15, 0x2a));
        QObject::connect(
            view->page(), &QWebEnginePage::newWindowRequested, view,
            [view](QWebEngineNewWindowRequest& request) { view->setUrl(request.requestedUrl()); });
        // The failed address stays the view's address, so a reload tries it again.
        QObject::connect(
            view->page(), &QWebEnginePage::loadingChanged, view,
            [view, failurePage = std::move(failurePage)](const QWebEngineLoadingInfo& info) {
                if (info.status() == QWebEngineLoadingInfo::LoadFailedStatus) {
                    view->setHtml(failurePage(info.url()), info.url());
                }
            });
        return view;
    }

    QWidget* createProbe(QWidget* parent, Landed landed) override {
        auto* view = new QWebEngineView(parent);
        QObject::connect(view->page(), &QWebEnginePage::loadingChanged, view,
                         [landed = std::move(landed)](const QWebEngineLoadingInfo& info) {
                             switch (info.status()) {
                             case QWebEngineLoadingInfo::LoadSucceededStatus:
                                 landed(true);
                                 break;
                             case QWebEngineLoadingInfo::LoadFailedStatus:
                                 // An error status still came from a server.
                                 landed(info.errorDomain() ==
                                        QWebEngineLoadingInfo::HttpStatusCodeDomain);
                                 break;
                             default:
                                 break;
                             }
                         });
        return view;
    }

    void setAddress(QWidget* view, const QUrl& url) override {
        static_cast<QWebEngineView*>(view)->setUrl(url);
    }

    QUrl address(const QWidget* view) const override {
        return static_cast<const QWebEngineView*>(view)->url();
    }
};

} // namespace

} // namespace tovalin

extern "C" Q_DECL_EXPORT tovalin::WebViews* tovalinWebViews() {
    static tovalin::EngineViews views;
    return &views;
}
