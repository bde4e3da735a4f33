/*
 * Plays the server side of a MariaDB login far enough to make a client answer a request for its
 * clear-text password. The constructor opens the listener and starts a thread in serve(), which
 * handles one connection at a time and appends each reply to answer_. answer() ends that thread
 * before it reads the collected bytes, and the destructor goes through it too.
 */
#include "clear_text_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tovalin::test {

namespace {

// Frames a body with a three-byte length, lowest byte first, and a sequence number. A body of 300
// bytes (0x12C) starts with 2C 01 00.
QByteArray packet(char sequence, const QByteArray& body) {
    QByteArray out;
    const auto size = static_cast<quint32>(body.size());
    out.append(static_cast<char>(size & 0xFF))
        .append(static_cast<char>((size >> 8) & 0xFF))
        .append(static_cast<char>((size >> 16) & 0xFF))
        .append(sequence);
    return out + body;
}

// Loops because recv() may hand over less than was asked for. On false, into keeps the bytes that
// did arrive.
bool readExactly(int socket, qsizetype size, QByteArray& into) {
    while (size > 0) {
        char buffer[4096];
        const ssize_t got = ::recv(socket, buffer, std::min<size_t>(sizeof buffer, size), 0);
        if (got <= 0) {
            return false;
        }
        into.append(buffer, got);
        size -= got;
    }
    return true;
}

// One packet's body; empty when the client hung up.
QByteArray readPacket(int socket) {
    QByteArray header;
    if (!readExactly(socket, 4, header)) {
        return QByteArray();
    }
    // Without the unsigned casts a length byte above 0x7F would be sign-extended and spoil the
    // sum.
    const qsizetype size = static_cast<unsigned char>(header[0]) |
                           static_cast<unsigned char>(header[1]) << 8 |
                           static_cast<unsigned char>(header[2]) << 16;
    QByteArray body;
    readExactly(socket, size, body);
    return body;
}

// Protocol 10 greeting offering mysql_native_password, without TLS.
QByteArray greeting() {
    // long password, connect with db, protocol 4.1, transactions, secure
    // connection, multi results, plugin auth
    const quint32 capabilities = 0x1 | 0x8 | 0x200 | 0x2000 | 0x8000 | 0x20000 | 0x80000;
    QByteArray g;
    // The length 22 takes in the literal's terminating zero, which ends the version text on the
    // wire.
    g.append('\x0a').append("5.5.5-10.11.0-MariaDB", 22);
    g.append("\x07\x00\x00\x00", 4).append("abcdefgh", 8).append('\0');
    // The capability bits travel in two halves: 0xAA209 gives 09 A2 here and 0A 00 after the
    // character set and status bytes.
    g.append(static_cast<char>(capabilities & 0xFF))
        .append(static_cast<char>((capabilities >> 8) & 0xFF));
    g.append('\x21').append("\x02\x00", 2);
    g.append(static_cast<char>((capabilities >> 16) & 0xFF))
        .append(static_cast<char>((capabilities >> 24) & 0xFF));
    // 0x15 is 21, the length of the challenge: 8 bytes sent earlier, the 12 below and their
    // closing zero.
    g.append('\x15').append(QByteArray(10, '\0'));
    g.append("ijklmnopqrst", 12).append('\0');
    g.append("mysql_native_password", 22);
    return g;
}

} // namespace

ClearTextServer::ClearTextServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port is left at 0, so the system picks a free one and getsockname() reads it back. On
    // failure port_ stays 0 and no thread starts.
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener_, 1) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return;
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
}

ClearTextServer::~ClearTextServer() {
    // The thread has to be joined before the listener it accepts on is closed.
    answer();
    ::close(listener_);
}

void ClearTextServer::serve() {
    int client = -1;
    while ((client = ::accept(listener_, nullptr, nullptr)) >= 0) {
        greeted_ = true;
        const QByteArray hello = packet(0, greeting());
        ::send(client, hello.constData(), hello.size(), MSG_NOSIGNAL);
        // The client's login reply is read only to get past it; what counts is the packet after
        // the switch request.
        readPacket(client);
        // Sequence 2 follows the greeting (0) and the client's reply (1). The length 21 is the
        // 0xFE marker plus the 20 letters of the plugin name.
        const QByteArray switchRequest =
            packet(2, QByteArray("\xfemysql_clear_password", 21) + '\0');
        ::send(client, switchRequest.constData(), switchRequest.size(), MSG_NOSIGNAL);
        answer_ += readPacket(client);
        ::close(client);
    }
}

QByteArray ClearTextServer::answer() {
    // After the first call the thread is no longer joinable, so later calls just return the same
    // bytes. The shutdown makes the blocked accept() fail, which ends the loop in serve().
    if (thread_.joinable()) {
        ::shutdown(listener_, SHUT_RDWR);
        thread_.join();
    }
    return answer_;
}

} // namespace tovalin::test
