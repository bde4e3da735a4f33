/*
 * Opens a batch of idle connections to a local server and reports how the server treats them. The
 * constructor connects the sockets and keeps the ones that succeed; the two reading methods then
 * poll them in turn under one shared deadline. Both consume what they read, so readFirstPackets()
 * has to come first if the opening packets matter.
 */
#include "support/silent_sockets.h"

#include <QElapsedTimer>
#include <algorithm>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tovalin::test {

SilentSockets::SilentSockets(int port, int count, const char* source) {
    sockaddr_in from{};
    from.sin_family = AF_INET;
    ::inet_pton(AF_INET, source, &from.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(static_cast<uint16_t>(port));
    for (int i = 0; i < count; ++i) {
        const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Binding before connecting fixes the source address the server sees; port 0 lets the
        // system choose a port for each socket. A socket that fails is left out, so opened() can
        // be less than count.
        if (::bind(s, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
            ::connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
            ::close(s);
            continue;
        }
        sockets_.push_back(s);
    }
}

SilentSockets::~SilentSockets() {
    for (int s : sockets_) {
        ::close(s);
    }
}

void SilentSockets::readFirstPackets(int& greeted, int& refused, int milliseconds) const {
    greeted = refused = 0;
    QElapsedTimer clock;
    clock.start();
    for (int s : sockets_) {
        char buffer[512];
        // The time left shrinks as sockets are handled. At 0, poll() still reports data that has
        // already arrived.
        const int left = std::max<int>(0, milliseconds - static_cast<int>(clock.elapsed()));
        pollfd p{s, POLLIN, 0};
        if (::poll(&p, 1, left) != 1) {
            continue;
        }
        const ssize_t got = ::recv(s, buffer, sizeof buffer, 0);
        // Byte 4 is the first after the four-byte packet header, and 0xFF there marks an error
        // packet.
        if (got > 4 && static_cast<unsigned char>(buffer[4]) == 0xFF) {
            ++refused;
        } else if (got > 4) {
            ++greeted;
        }
    }
}

int SilentSockets::closedByServer(int milliseconds) const {
    QElapsedTimer clock;
    clock.start();
    int closed = 0;
    for (int s : sockets_) {
        // Data sent before the hang-up has to be read away first, because recv() reports the close
        // only after it. A socket still quiet at the deadline counts as open.
        for (;;) {
            const int left = std::max<int>(0, milliseconds - static_cast<int>(clock.elapsed()));
            pollfd p{s, POLLIN, 0};
            char buffer[512];
            if (::poll(&p, 1, left) != 1) {
                break;
            }
            if (::recv(s, buffer, sizeof buffer, 0) <= 0) {
                ++closed;
                break;
            }
        }
    }
    return closed;
}

} // namespace tovalin::test
