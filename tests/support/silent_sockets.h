#pragma once

#include <vector>

namespace tovalin::test {

// Loopback sockets that connect from a source address of their own (any
// 127.x.y.z) and then say nothing.
class SilentSockets {
public:
    SilentSockets(int port, int count, const char* source = "127.0.0.1");
    ~SilentSockets();
    SilentSockets(const SilentSockets&) = delete;
    SilentSockets& operator=(const SilentSockets&) = delete;

    int opened() const { return static_cast<int>(sockets_.size()); }

    // What the server sent each socket first, waiting up to the deadline:
    // a greeting, or an error packet when it was full. A socket closed with
    // nothing sent counts as neither.
    void readFirstPackets(int& greeted, int& refused, int milliseconds) const;

    // Sockets the other side has hung up on by the deadline.
    int closedByServer(int milliseconds) const;

private:
    std::vector<int> sockets_;
};

} // namespace tovalin::test
