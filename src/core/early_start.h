#pragma once

#include "core/bootstrap.h"
#include "store/db.h"

#include <QByteArray>
#include <QString>
#include <future>
#include <memory>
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
    // The nodes that connection chose from; read only after taking it.
    std::shared_ptr<db::NodeList> nodes() const;

private:
    QString url_;
    BootstrapConfig config_;
    std::shared_ptr<db::NodeList> nodes_;
    std::future<QByteArray> page_;
    std::future<db::Connection> connection_;
    std::thread worker_;
};

// Connects with the bootstrap values to the process's node (the next one
// when it does not answer, each tried once), in GBK from the handshake on. On a
// node the process moved to, it first waits until that node has applied
// everything the cluster committed before.
db::Connection openBoardConnection(const BootstrapConfig& config,
                                   const std::shared_ptr<db::NodeList>& nodes);

} // namespace tovalin
