#pragma once

#include "core/bootstrap.h"
#include "store/db.h"

#include <QByteArray>
#include <QString>
#include <future>
#include <optional>
#include <thread>

namespace tovalin {

// The sign-in window's two slow steps, begun on a thread of their own before
// the window is built, so they overlap building it: fetching the bootstrap
// page and opening the connection it names. The window still takes each result at its
// own step; a result is handed out once, and only for the same address or
// the same connection values.
class EarlyStart {
public:
    EarlyStart(const QString& bootstrapUrl, int timeoutSeconds);
    ~EarlyStart();
    EarlyStart(const EarlyStart&) = delete;
    EarlyStart& operator=(const EarlyStart&) = delete;

    // The body fetched from url, waiting for it if need be.
    std::optional<QByteArray> takePage(const QString& url);
    // The connection opened with exactly these values (null when that failed).
    std::optional<db::Connection> takeConnection(const BootstrapConfig& config);

private:
    QString url_;
    BootstrapConfig config_;
    std::future<QByteArray> page_;
    std::future<db::Connection> connection_;
    std::thread worker_;
};

// Connects with the bootstrap values and sets the GBK session.
db::Connection openBoardConnection(const BootstrapConfig& config);

} // namespace tovalin
