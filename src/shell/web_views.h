#pragma once

#include <QString>
#include <QUrl>
#include <functional>

class QWidget;

namespace tovalin {

// Browser views of the web engine. The engine's libraries and its OpenGL
// set-up cost several times what drawing the sign-in window does, so they
// live in a module loaded the first time a view is made. The interface holds
// no Qt meta-objects: the module and the program share nothing but this.
class WebViews {
public:
    // Where a load ended: on a page some server answered with (an HTTP error
    // page counts) or nowhere.
    using Landed = std::function<void(bool reachedServer)>;

    virtual ~WebViews() = default;

    // The page shown instead of the engine's own when an address cannot be loaded.
    using FailurePage = std::function<QString(const QUrl& address)>;

    // How far a load has come, 0 to 100; 100 once it has ended, however.
    using Progress = std::function<void(int percent)>;

    // A view that shows a page asking for a new window in itself instead,
    // the failure page where a load fails, and scroll bars in the skin's
    // colours on any page; `progress` follows every load.
    virtual QWidget* createView(QWidget* parent, FailurePage failurePage, Progress progress) = 0;
    // A view that calls `landed` whenever a load has ended.
    virtual QWidget* createProbe(QWidget* parent, Landed landed) = 0;
    // Writing an address navigates the view.
    virtual void setAddress(QWidget* view, const QUrl& url) = 0;
    virtual QUrl address(const QWidget* view) const = 0;
};

// The module's views; loads the module (tovalin_web.so beside the program, or
// in the private library folder when installed; entry point `tovalinWebViews`)
// on first use. A module that cannot be loaded is a broken installation and
// ends the program with its reason.
WebViews& webViews();

} // namespace tovalin
