#pragma once

#include <QString>
#include <atomic>
#include <chrono>
#include <thread>

namespace tovalin::test {

// A TCP relay on loopback between the client and a server, with faults on
// the wire. It forwards bytes as they come (TLS included, never looked
// into) on a thread of its own, so it keeps going while the thread that
// drives the client is blocked in a call.
class TcpProxy {
public:
    enum class Mode {
        Pass,  // forward at once
        Delay, // forward each chunk after the latency, both ways
        Stall, // forward nothing, keep every connection open
        Drop,  // read and discard everything, keep every connection open
    };

    TcpProxy(const QString& targetHost, int targetPort);
    ~TcpProxy();
    TcpProxy(const TcpProxy&) = delete;
    TcpProxy& operator=(const TcpProxy&) = delete;

    bool ok() const { return listener_ >= 0; }
    int port() const { return port_; }

    // Applies to open connections and to those accepted later.
    void setMode(Mode mode, std::chrono::milliseconds latency = std::chrono::milliseconds(0));
    // Closes both sides of every open connection; returns once they are closed.
    void cutAll();
    // The next connection to forward this many more bytes from the server is
    // closed on both sides right after them (once; later ones pass).
    void cutAfterServerBytes(long long bytes);
    // Connections accepted since the start.
    int accepted() const { return accepted_.load(); }
    // Round trips since the last reset: the times a connection's flow turned
    // to the server speaking after the client had (a request answered). A new
    // connection counts as the client having spoken, so the server's greeting
    // is one. Counted as the server's bytes reach the relay, whatever the mode.
    int roundTrips() const { return roundTrips_.load(); }
    void resetRoundTrips() { roundTrips_ = 0; }

private:
    void run();
    void wake();

    QString targetHost_;
    int targetPort_;
    int listener_ = -1;
    int port_ = 0;
    int wakeRead_ = -1;
    int wakeWrite_ = -1;
    std::atomic<Mode> mode_{Mode::Pass};
    std::atomic<long long> latencyMs_{0};
    std::atomic<long long> cutAfter_{-1};
    std::atomic<int> cutRequests_{0};
    std::atomic<int> cutsDone_{0};
    std::atomic<int> accepted_{0};
    std::atomic<int> roundTrips_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

} // namespace tovalin::test
