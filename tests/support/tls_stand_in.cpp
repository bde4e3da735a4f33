/*
 * Plays just enough of the MariaDB protocol to bring a client to the point where it must judge a
 * certificate and then send its login. The constructor makes the key and certificate, takes a free
 * loopback port and starts the thread last, so serve sees finished state. The thread handles one
 * client at a time: plain greeting, TLS request, handshake, login, OK. Only the login counter
 * changes while both threads run, and it is atomic.
 */
#include "tls_stand_in.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tovalin::test {

namespace {

constexpr long kDay = 24 * 60 * 60;

QByteArray packet(char sequence, const QByteArray& body) {
    // The header is a three-byte length, lowest byte first, then the sequence number. A body of
    // 300 bytes (0x12C) starts with 2C 01 00.
    const auto size = static_cast<quint32>(body.size());
    QByteArray out;
    out.append(static_cast<char>(size & 0xFF))
        .append(static_cast<char>((size >> 8) & 0xFF))
        .append(static_cast<char>((size >> 16) & 0xFF))
        .append(sequence);
    return out + body;
}

bool readExactly(int socket, qsizetype size) {
    char buffer[256];
    while (size > 0) {
        // recv may return less than asked, hence the loop. Never asking for more than is left
        // matters as well: bytes beyond the request already belong to the TLS handshake and must
        // stay in the socket for OpenSSL.
        const ssize_t got = ::recv(socket, buffer, std::min<size_t>(sizeof buffer, size), 0);
        if (got <= 0) {
            return false;
        }
        size -= got;
    }
    return true;
}

// Protocol 10 greeting offering TLS and mysql_native_password.
QByteArray greeting() {
    // long password, connect with db, protocol 4.1, TLS, transactions, secure
    // connection, multi results, plugin auth
    const quint32 capabilities = 0x1 | 0x8 | 0x200 | 0x800 | 0x2000 | 0x8000 | 0x20000 | 0x80000;
    QByteArray g;
    // The text has 21 characters; a length of 22 includes the terminating zero the protocol wants.
    // The plugin name below is counted the same way.
    g.append('\x0a').append("5.5.5-10.11.0-MariaDB", 22);
    g.append("\x07\x00\x00\x00", 4).append("abcdefgh", 8).append('\0');
    // The flags add up to 0x000AAA09 and go out in two halves: 09 AA here, 0A 00 after the
    // character set and status.
    g.append(static_cast<char>(capabilities & 0xFF))
        .append(static_cast<char>((capabilities >> 8) & 0xFF));
    g.append('\x21').append("\x02\x00", 2);
    g.append(static_cast<char>((capabilities >> 16) & 0xFF))
        .append(static_cast<char>((capabilities >> 24) & 0xFF));
    // 0x15 is 21, the length of the login challenge: 8 bytes sent above, 12 below and a closing
    // zero.
    g.append('\x15').append(QByteArray(10, '\0'));
    g.append("ijklmnopqrst", 12).append('\0');
    g.append("mysql_native_password", 22);
    return g;
}

// Makes a certificate valid between two offsets in seconds from now. Without an issuer it names
// itself as issuer and is signed with its own key. The caller owns the result.
X509* certificate(EVP_PKEY* key, const char* name, long from, long to, bool ca, X509* issuer,
                  EVP_PKEY* issuerKey) {
    static std::atomic<long> serial{1};
    X509* c = X509_new();
    // Versions count from zero, so 2 means X.509 v3, which extensions require.
    X509_set_version(c, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(c), serial++);
    X509_gmtime_adj(X509_getm_notBefore(c), from);
    X509_gmtime_adj(X509_getm_notAfter(c), to);
    X509_set_pubkey(c, key);
    X509_NAME_add_entry_by_txt(X509_get_subject_name(c), "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(name), -1, -1, 0);
    X509_set_issuer_name(c, X509_get_subject_name(issuer ? issuer : c));
    if (ca) {
        X509_EXTENSION* constraints =
            X509V3_EXT_conf_nid(nullptr, nullptr, NID_basic_constraints, "critical,CA:TRUE");
        X509_add_ext(c, constraints, -1);
        X509_EXTENSION_free(constraints);
    }
    // Signing comes last because the signature covers every field set above.
    X509_sign(c, issuerKey ? issuerKey : key, EVP_sha256());
    return c;
}

} // namespace

struct TlsStandIn::Tls {
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    ~Tls() { SSL_CTX_free(context); }
};

TlsStandIn::TlsStandIn(Certificate kind) : tls_(std::make_unique<Tls>()) {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* shown = nullptr;
    switch (kind) {
    case Certificate::SelfSigned:
        shown = certificate(key, "stand-in", 0, 30 * kDay, true, nullptr, nullptr);
        break;
    case Certificate::Expired:
        // Valid from 30 days ago until yesterday; the next case starts tomorrow instead.
        shown = certificate(key, "stand-in", -30 * kDay, -kDay, true, nullptr, nullptr);
        break;
    case Certificate::NotYetValid:
        shown = certificate(key, "stand-in", kDay, 30 * kDay, true, nullptr, nullptr);
        break;
    case Certificate::IssuedByCa: {
        EVP_PKEY* caKey = EVP_EC_gen("P-256");
        X509* ca = certificate(caKey, "stand-in CA", 0, 30 * kDay, true, nullptr, nullptr);
        // The CA signs this certificate but is never given to the context, so the client is not
        // sent the issuer.
        shown = certificate(key, "stand-in", 0, 30 * kDay, false, ca, caKey);
        X509_free(ca);
        EVP_PKEY_free(caKey);
        break;
    }
    }
    SSL_CTX_use_certificate(tls_->context, shown);
    SSL_CTX_use_PrivateKey(tls_->context, key);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    X509_digest(shown, EVP_sha1(), digest, &size);
    // The 20 digest bytes become 40 hex digits without separators.
    fingerprint_ = QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(digest), size).toHex().toUpper());
    // The context holds its own references to certificate and key, so both can be released here.
    X509_free(shown);
    EVP_PKEY_free(key);

    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The address asks for port 0, so the system picks a free one and getsockname reads it back.
    // If a step fails, port_ stays 0 and no thread is started.
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener_, 4) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return;
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
}

TlsStandIn::~TlsStandIn() {
    if (thread_.joinable()) {
        ::shutdown(listener_, SHUT_RDWR);
        // Shutting the listener down makes the blocked accept fail, which ends serve. A client
        // being served holds this join until it disconnects, so close clients first. The
        // descriptor is closed only after the thread has stopped using it.
        thread_.join();
    }
    ::close(listener_);
}

void TlsStandIn::serve() {
    int client = -1;
    while ((client = ::accept(listener_, nullptr, nullptr)) >= 0) {
        const QByteArray hello = packet(0, greeting());
        ::send(client, hello.constData(), hello.size(), MSG_NOSIGNAL);
        // The client's request to switch to TLS: a header and 32 bytes.
        if (readExactly(client, 4 + 32)) {
            SSL* ssl = SSL_new(tls_->context);
            SSL_set_fd(ssl, client);
            char login[4096];
            // Whatever comes after a finished handshake is the login.
            if (SSL_accept(ssl) == 1 && SSL_read(ssl, login, sizeof login) > 0) {
                ++logins_;
                // The sequence continues across the switch to TLS: greeting 0, TLS request 1,
                // login 2, so this OK is 3.
                const QByteArray ok = packet(3, QByteArray("\x00\x00\x00\x02\x00\x00\x00", 7));
                SSL_write(ssl, ok.constData(), static_cast<int>(ok.size()));
                // Reads and discards whatever follows, leaving queries unanswered, until the
                // client disconnects.
                while (SSL_read(ssl, login, sizeof login) > 0) {
                }
            }
            // Frees the TLS state only; SSL_set_fd leaves the socket to its owner, so it is closed
            // separately.
            SSL_free(ssl);
        }
        ::close(client);
    }
}

} // namespace tovalin::test
