#pragma once

#include <QByteArray>
#include <QString>
#include <memory>

namespace tovalin::test {

// A small HTTP server on a free loopback port, for pages the client fetches.
class WebServer {
public:
    WebServer();
    ~WebServer();
    WebServer(const WebServer&) = delete;
    WebServer& operator=(const WebServer&) = delete;

    void serve(const QString& path, const QByteArray& body,
               const QByteArray& contentType = "text/html");
    void redirect(const QString& path, const QString& target);
    // Answers after the given delay (bounded), for time-out tests.
    void hang(const QString& path, int milliseconds);

    QString url(const QString& path) const;
    QString base() const;
    int port() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace tovalin::test
