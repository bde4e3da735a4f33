#pragma once

#include <QByteArray>
#include <thread>

namespace tovalin::test {

// A stand-in database server on a loopback port: it greets every connection
// as MariaDB, asks the client to switch to mysql_clear_password, and keeps
// whatever the client answers to that.
class ClearTextServer {
public:
    ClearTextServer();
    ~ClearTextServer();
    ClearTextServer(const ClearTextServer&) = delete;
    ClearTextServer& operator=(const ClearTextServer&) = delete;

    int port() const { return port_; }
    // What clients sent after the switch (empty when they hung up). Call it
    // once the client is done: it stops listening and waits for the last
    // connection to end.
    QByteArray answer();
    // Whether a client came at all.
    bool greeted() const { return greeted_; }

private:
    void serve();

    int listener_ = -1;
    int port_ = 0;
    QByteArray answer_;
    bool greeted_ = false;
    std::thread thread_;
};

} // namespace tovalin::test
