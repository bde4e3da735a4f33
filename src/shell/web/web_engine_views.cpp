// The web view module: QtWebEngine behind the WebViews interface.

#include "shell/web_views.h"

#include <QWebEngineLoadingInfo>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineView>

namespace tovalin {

namespace {

class EngineViews final : public WebViews {
public:
    QWidget* createView(QWidget* parent) override {
        auto* view = new QWebEngineView(parent);
        QObject::connect(
            view->page(), &QWebEnginePage::newWindowRequested, view,
            [view](QWebEngineNewWindowRequest& request) { view->setUrl(request.requestedUrl()); });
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
