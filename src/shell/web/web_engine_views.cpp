// The web view module: QtWebEngine behind the WebViews interface.

#include "shell/web_views.h"

#include <QColor>
#include <QWebEngineLoadingInfo>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>

namespace tovalin {

namespace {

// The engine's grey scroll bars would be the only stock controls in sight.
const char* const kScrollBarStyle = R"((function () {
  var style = document.createElement('style');
  style.id = 'tovalin-scrollbars';
  style.textContent =
    '::-webkit-scrollbar { width: 10px; height: 10px; background: #0b1628; }' +
    '::-webkit-scrollbar-thumb { background: #b8923a; border: 2px solid #0b1628; border-radius: 5px; }' +
    '::-webkit-scrollbar-thumb:hover { background: #f0c75e; }' +
    '::-webkit-scrollbar-corner { background: #0b1628; }';
  (document.head || document.documentElement).appendChild(style);
})();)";

// Wraps the style code as a script the engine runs by itself in each page a view loads, so it need
// not be injected again after a navigation.
QWebEngineScript scrollBarScript() {
    QWebEngineScript script;
    script.setName(QStringLiteral("tovalin-scrollbars"));
    script.setSourceCode(QString::fromLatin1(kScrollBarStyle));
    // At this point the document tree has been built, so there is an element to append the style
    // to.
    script.setInjectionPoint(QWebEngineScript::DocumentReady);
    // This world keeps the script's variables apart from the page's own scripts but shares the
    // document, so the added style still takes effect.
    script.setWorldId(QWebEngineScript::ApplicationWorld);
    // Frames inside a page are left alone and keep their own scroll bars.
    script.setRunsOnSubFrames(false);
    return script;
}

// Holds no data of its own: what a view needs is captured in its connections, which end when the
// view is deleted. One instance can therefore serve any number of views.
class EngineViews final : public WebViews {
public:
    QWidget* createView(QWidget* parent, FailurePage failurePage, Progress progress) override {
        auto* view = new QWebEngineView(parent);
        // The engine's own error page is white and English; ours replaces it.
        view->settings()->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
        view->page()->setBackgroundColor(QColor(0x0b, 0x15, 0x2a));
        view->page()->scripts().insert(scrollBarScript());
        // Reports 0 at the start, the engine's own percentages in between and 100 at the end. The
        // success flag of loadFinished is ignored, so a failed load also finishes the bar.
        QObject::connect(view, &QWebEngineView::loadStarted, view, [progress] { progress(0); });
        QObject::connect(view, &QWebEngineView::loadProgress, view, progress);
        QObject::connect(view, &QWebEngineView::loadFinished, view, [progress] { progress(100); });
        // Loads the requested address in the same view. The request is not handed to another page,
        // so no second window comes of it.
        QObject::connect(
            view->page(), &QWebEnginePage::newWindowRequested, view,
            [view](QWebEngineNewWindowRequest& request) { view->setUrl(request.requestedUrl()); });
        // The failed address stays the view's address, so a reload tries it again.
        QObject::connect(
            view->page(), &QWebEnginePage::loadingChanged, view,
            [view, failurePage = std::move(failurePage)](const QWebEngineLoadingInfo& info) {
                // A load that was stopped has a status of its own and leaves the view as it is.
                if (info.status() == QWebEngineLoadingInfo::LoadFailedStatus) {
                    // The second argument is the base address, which the view then reports as its
                    // own.
                    view->setHtml(failurePage(info.url()), info.url());
                }
            });
        return view;
    }

    // Passes on only the end of a load. A 404 answer gives true because a server sent it; a failed
    // name lookup gives false.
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
                             // Started and stopped loads do not call `landed`.
                             default:
                                 break;
                             }
                         });
        return view;
    }

    void setAddress(QWidget* view, const QUrl& url) override {
        // The cast is unchecked, so `view` must come from createView or createProbe of this class.
        static_cast<QWebEngineView*>(view)->setUrl(url);
    }

    QUrl address(const QWidget* view) const override {
        return static_cast<const QWebEngineView*>(view)->url();
    }
};

} // namespace

} // namespace tovalin

// C linkage keeps the symbol name unmangled, so the program can look it up as "tovalinWebViews".
// Renaming it here means renaming it in the loader as well.
extern "C" Q_DECL_EXPORT tovalin::WebViews* tovalinWebViews() {
    // Built on the first call and owned by the module; callers must not delete it.
    static tovalin::EngineViews views;
    return &views;
}
