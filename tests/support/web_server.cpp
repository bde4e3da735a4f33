#include "web_server.h"

#include <chrono>
#include <httplib.h>
#include <map>
#include <mutex>
#include <thread>

namespace tovalin::test {

struct WebServer::Impl {
    struct Route {
        std::string body;
        std::string contentType;
        std::string redirectTo;
        int delayMs = 0;
    };
    httplib::Server server;
    std::thread thread;
    std::mutex lock;
    std::map<std::string, Route> routes;
    int port = 0;
};

WebServer::WebServer() : impl_(std::make_unique<Impl>()) {
    Impl* impl = impl_.get();
    impl->server.Get(".*", [impl](const httplib::Request& req, httplib::Response& res) {
        Impl::Route route;
        {
            std::lock_guard<std::mutex> guard(impl->lock);
            auto it = impl->routes.find(req.path);
            if (it == impl->routes.end()) {
                res.status = 404;
                res.set_content("not found", "text/plain");
                return;
            }
            // The route is copied so that the delay and the reply run without the lock; a slow
            // path would otherwise block the others.
            route = it->second;
        }
        if (route.delayMs > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(route.delayMs));
        }
        if (!route.redirectTo.empty()) {
            res.set_redirect(route.redirectTo);
            return;
        }
        res.set_content(route.body, route.contentType.c_str());
    });
    impl->port = impl->server.bind_to_any_port("127.0.0.1");
    impl->thread = std::thread([impl] { impl->server.listen_after_bind(); });
    // Waits at most 200 × 5 ms, about one second, for the listening thread to come up.
    for (int i = 0; i < 200 && !impl->server.is_running(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

WebServer::~WebServer() {
    // Stopping makes listen_after_bind return, which the join below depends on.
    impl_->server.stop();
    if (impl_->thread.joinable()) {
        impl_->thread.join();
    }
}

void WebServer::serve(const QString& path, const QByteArray& body, const QByteArray& contentType) {
    std::lock_guard<std::mutex> guard(impl_->lock);
    impl_->routes[path.toStdString()] = {body.toStdString(), contentType.toStdString(), {}, 0};
}

void WebServer::redirect(const QString& path, const QString& target) {
    std::lock_guard<std::mutex> guard(impl_->lock);
    impl_->routes[path.toStdString()] = {{}, {}, target.toStdString(), 0};
}

void WebServer::hang(const QString& path, int milliseconds) {
    std::lock_guard<std::mutex> guard(impl_->lock);
    // The delay is capped at ten seconds.
    impl_->routes[path.toStdString()] = {
        "FWQ=\"late\"", "text/html", {}, std::min(milliseconds, 10000)};
}

QString WebServer::url(const QString& path) const {
    return base() + path;
}

QString WebServer::base() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(impl_->port);
}

int WebServer::port() const {
    return impl_->port;
}

} // namespace tovalin::test
