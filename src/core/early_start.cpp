#include "early_start.h"

#include "core/http.h"
#include "store/nodes.h"

namespace tovalin {

namespace {

bool sameConnection(const BootstrapConfig& a, const BootstrapConfig& b) {
    return a.dbHost == b.dbHost && a.dbName == b.dbName && a.dbUser == b.dbUser &&
           a.dbPassword == b.dbPassword && a.dbPort == b.dbPort &&
           a.dbTlsFingerprint == b.dbTlsFingerprint;
}

} // namespace

db::Connection openBoardConnection(const BootstrapConfig& config,
                                   const std::shared_ptr<db::NodeList>& nodes) {
    // No host (a page that could not be read) would make the client library
    // take the local server's socket, which is never the board.
    if (!nodes || nodes->size() == 0) {
        return nullptr;
    }
    int index = nodes->current();
    for (int tried = 0; tried < nodes->size(); ++tried) {
        const db::Node& node = nodes->node(index);
        db::Connection c = db::connect(node.host, config.dbUser, config.dbPassword, config.dbName,
                                       node.port, {.tlsFingerprint = config.dbTlsFingerprint});
        // A node moved to may not have applied the process's last writes yet.
        if (c && (!nodes->moved() || db::awaitClusterWrites(c.get()))) {
            c->setNode(nodes, index);
            return c;
        }
        index = nodes->leave(index);
    }
    return nullptr;
}

EarlyStart::EarlyStart(const QString& bootstrapUrl, int timeoutSeconds) : url_(bootstrapUrl) {
    std::promise<QByteArray> page;
    std::promise<db::Connection> connection;
    page_ = page.get_future();
    connection_ = connection.get_future();
    // config_ is written before the page is handed over and read by
    // takeConnection only after the page was taken.
    worker_ = std::thread([this, timeoutSeconds, page = std::move(page),
                           connection = std::move(connection)]() mutable {
        const QByteArray body = httpGet(url_, timeoutSeconds);
        config_ = parseBootstrap(pageText(body));
        nodes_ = std::make_shared<db::NodeList>(config_.dbHost, config_.dbPort);
        page.set_value(body);
        connection.set_value(openBoardConnection(config_, nodes_));
    });
}

EarlyStart::~EarlyStart() {
    worker_.join();
}

std::optional<QByteArray> EarlyStart::takePage(const QString& url) {
    if (url != url_ || !page_.valid()) {
        return std::nullopt;
    }
    return page_.get();
}

std::optional<db::Connection> EarlyStart::takeConnection(const BootstrapConfig& config) {
    if (page_.valid() || !connection_.valid() || !sameConnection(config, config_)) {
        return std::nullopt;
    }
    return connection_.get();
}

std::shared_ptr<db::NodeList> EarlyStart::nodes() const {
    return nodes_;
}

} // namespace tovalin
