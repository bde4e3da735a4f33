#pragma once

#include <QByteArray>
#include <QString>
#include <atomic>
#include <memory>
#include <thread>

namespace tovalin::test {

// A stand-in database server on a loopback port that speaks TLS with a
// certificate of its own, made at start, and lets any login in. It counts
// the logins it was sent: a client that refused its certificate sends none.
class TlsStandIn {
public:
    enum class Certificate { SelfSigned, Expired, NotYetValid, IssuedByCa };

    explicit TlsStandIn(Certificate kind = Certificate::SelfSigned);
    ~TlsStandIn();
    TlsStandIn(const TlsStandIn&) = delete;
    TlsStandIn& operator=(const TlsStandIn&) = delete;

    int port() const { return port_; }
    // SHA-1 of the certificate it shows, in upper-case hex.
    QString fingerprint() const { return fingerprint_; }
    int logins() const { return logins_.load(); }

private:
    struct Tls;
    void serve();

    std::unique_ptr<Tls> tls_;
    int listener_ = -1;
    int port_ = 0;
    QString fingerprint_;
    std::atomic<int> logins_{0};
    std::thread thread_;
};

} // namespace tovalin::test
