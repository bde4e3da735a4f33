/*
 * Relays TCP connections between local clients and a target server while a test delays, stalls,
 * drops or cuts the traffic. One background thread in run() owns the links and does the socket
 * work for them; the public methods only change shared fields and write to a pipe that wakes it.
 * Each pass handles pending cuts, polls, accepts, reads bytes into per-direction queues and then
 * sends the chunks that are due. The destructor stops and joins the thread before it closes the
 * descriptors the thread uses.
 */
#include "tcp_proxy.h"

#include <QByteArray>
#include <algorithm>
#include <arpa/inet.h>
#include <deque>
#include <fcntl.h>
#include <memory>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace tovalin::test {

namespace {

using Clock = std::chrono::steady_clock;

// Bytes read in one go, held until due; sent marks how far a partial send got.
struct Chunk {
    Clock::time_point due;
    std::string bytes;
    size_t sent = 0;
};

// One connection: the client's socket and the one to the server.
struct Link {
    int client = -1;
    int server = -1;
    std::deque<Chunk> toServer;
    std::deque<Chunk> toClient;
    // Set when the server byte limit is reached; the link then closes once toClient has been sent
    // out.
    bool cutWhenFlushed = false;
    bool closed = false;
    // Who spoke last; the connection itself is the client's first word.
    bool clientSpokeLast = true;

    // Resetting both descriptors to -1 makes a second call harmless. The link stays in the list,
    // marked closed, until run() removes it at the start of a pass, so positions do not shift
    // while a pass is using them.
    void close() {
        for (int fd : {client, server}) {
            if (fd >= 0) {
                ::shutdown(fd, SHUT_RDWR);
                ::close(fd);
            }
        }
        client = server = -1;
        closed = true;
    }
};

void nonBlocking(int fd) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

int connectTo(const QString& host, int port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.toUtf8().constData(), QByteArray::number(port).constData(), &hints,
                      &found) != 0) {
        return -1;
    }
    int fd = -1;
    // Tries each resolved address until one connects. The connect blocks, and since it runs on the
    // proxy's only thread, the other links wait meanwhile.
    for (addrinfo* a = found; a && fd < 0; a = a->ai_next) {
        fd = ::socket(a->ai_family, a->ai_socktype, a->ai_protocol);
        if (fd >= 0 && ::connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    ::freeaddrinfo(found);
    return fd;
}

// Reads what fd has; false when its side closed or failed.
bool readInto(int fd, std::string& out) {
    char buffer[65536];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n > 0) {
        out.assign(buffer, static_cast<size_t>(n));
        return true;
    }
    // Having nothing to read is not a failure: the result is true and out stays untouched. A count
    // of 0 means the peer closed its side, which gives false.
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
}

// Sends the chunks that are due; false when the receiving side failed.
bool flush(int fd, std::deque<Chunk>& queue, Clock::time_point now) {
    // Stops at the first chunk that is not due, even if a later one already is. This keeps the
    // byte order when the delay is shortened while chunks are queued.
    while (!queue.empty() && queue.front().due <= now) {
        Chunk& c = queue.front();
        const ssize_t n = ::send(fd, c.bytes.data() + c.sent, c.bytes.size() - c.sent,
                                 MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            // A full socket buffer is no failure; the chunk stays in front for a later pass.
            return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        }
        c.sent += static_cast<size_t>(n);
        // After a partial send the rest waits in the queue, and c.sent says where to go on.
        if (c.sent < c.bytes.size()) {
            return true;
        }
        queue.pop_front();
    }
    return true;
}

bool dueNow(const std::deque<Chunk>& queue, Clock::time_point now) {
    return !queue.empty() && queue.front().due <= now;
}

} // namespace

TcpProxy::TcpProxy(const QString& targetHost, int targetPort)
    : targetHost_(targetHost), targetPort_(targetPort) {
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) {
        return;
    }
    wakeRead_ = pipeEnds[0];
    wakeWrite_ = pipeEnds[1];
    // The read end must not block because run() reads it until it is empty; the write end must not
    // block a caller of wake() when the pipe is full.
    nonBlocking(wakeRead_);
    nonBlocking(wakeWrite_);
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 16) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (fd >= 0) {
            ::close(fd);
        }
        return;
    }
    // If a client vanishes between poll() and accept(), a blocking listener would hang the whole
    // proxy.
    nonBlocking(fd);
    // The member is set only after every step has worked; until then a failure closes the local
    // descriptor here.
    listener_ = fd;
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { run(); });
}

TcpProxy::~TcpProxy() {
    // The flag is set before the wake-up, so the thread sees it as soon as poll() returns.
    stop_ = true;
    wake();
    if (thread_.joinable()) {
        thread_.join();
    }
    for (int fd : {listener_, wakeRead_, wakeWrite_}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

void TcpProxy::wake() {
    if (wakeWrite_ >= 0) {
        const char byte = 0;
        // A failed write on a full pipe can be ignored: the bytes already in it will wake the
        // thread.
        [[maybe_unused]] const ssize_t n = ::write(wakeWrite_, &byte, 1);
    }
}

void TcpProxy::setMode(Mode mode, std::chrono::milliseconds latency) {
    // The latency is stored before the mode, so a thread that sees the new mode also finds its
    // latency.
    latencyMs_ = latency.count();
    mode_ = mode;
    wake();
}

void TcpProxy::cutAll() {
    // Each call takes a number and waits until cutsDone_ reaches it. The wait is bounded at 2000
    // sleeps of 1 ms, a little over two seconds, after which the call returns even if the cut has
    // not happened.
    const int wanted = ++cutRequests_;
    wake();
    for (int i = 0; i < 2000 && cutsDone_.load() < wanted; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void TcpProxy::cutAfterServerBytes(long long bytes) {
    // The limit is shared by all links and counts bytes as they are read from the server; a
    // negative value means no limit.
    cutAfter_ = bytes;
    wake();
}

void TcpProxy::run() {
    std::vector<std::unique_ptr<Link>> links;
    while (!stop_) {
        // The number is read before the links are closed. A request that comes in during the
        // closing is then not marked done and gets a pass of its own.
        const int requested = cutRequests_.load();
        if (cutsDone_.load() < requested) {
            for (auto& link : links) {
                link->close();
            }
            cutsDone_ = requested;
        }
        links.erase(std::remove_if(links.begin(), links.end(),
                                   [](const auto& link) { return link->closed; }),
                    links.end());

        const Mode mode = mode_.load();
        // In Stall mode the sockets are polled for no events, so data waits in the system's
        // buffers, but poll() still reports errors and hang-ups.
        const bool moving = mode != Mode::Stall;
        auto now = Clock::now();
        auto wait = std::chrono::milliseconds(50);
        std::vector<pollfd> fds{{listener_, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
        for (const auto& link : links) {
            const short readable = moving ? POLLIN : 0;
            // Writability is asked for only when a chunk is due. An idle socket is nearly always
            // writable, and poll() would return at once every time.
            fds.push_back({link->client,
                           static_cast<short>(
                               readable | (moving && dueNow(link->toClient, now) ? POLLOUT : 0)),
                           0});
            fds.push_back({link->server,
                           static_cast<short>(
                               readable | (moving && dueNow(link->toServer, now) ? POLLOUT : 0)),
                           0});
            for (const auto* queue : {&link->toClient, &link->toServer}) {
                if (moving && !queue->empty()) {
                    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        queue->front().due - now);
                    // Shortens the wait to the earliest front chunk: one due in 20 ms turns 50
                    // into 20. An overdue chunk gives 0, since a negative timeout would make
                    // poll() wait without limit.
                    wait = std::clamp(left, std::chrono::milliseconds(0), wait);
                }
            }
        }
        ::poll(fds.data(), fds.size(), static_cast<int>(wait.count()));
        char drain[64];
        // Empties the pipe, or old wake-ups would make the next poll() return at once.
        while (::read(wakeRead_, drain, sizeof drain) > 0) {
        }

        // A link accepted below has no entry in fds yet, so the reading loop must stop at the
        // count taken here.
        const size_t polled = links.size();
        if (fds[0].revents & POLLIN) {
            const int client = ::accept(listener_, nullptr, nullptr);
            if (client >= 0) {
                // Counted before the server is contacted, so clients turned away because the
                // target is unreachable are included.
                ++accepted_;
                const int server = connectTo(targetHost_, targetPort_);
                if (server < 0) {
                    ::close(client);
                } else {
                    for (int fd : {client, server}) {
                        nonBlocking(fd);
                        // Without TCP_NODELAY, small packets could be held back to be merged,
                        // adding delays the test did not ask for.
                        const int on = 1;
                        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
                    }
                    auto link = std::make_unique<Link>();
                    link->client = client;
                    link->server = server;
                    links.push_back(std::move(link));
                }
            }
        }

        // Bytes read from here on follow the mode set while poll waited.
        const Mode current = mode_.load();
        now = Clock::now();
        // The delay applies in each direction, so a latency of 100 ms adds about 200 ms to a
        // question and its answer.
        const auto due =
            now + std::chrono::milliseconds(current == Mode::Delay ? latencyMs_.load() : 0);
        for (size_t i = 0; i < polled; ++i) {
            Link& link = *links[i];
            // The first two entries are the listener and the pipe, then come two per link: link 1
            // has fds[4] and fds[5].
            const pollfd& client = fds[2 * i + 2];
            const pollfd& server = fds[2 * i + 3];
            if ((client.revents | server.revents) & (POLLERR | POLLHUP | POLLNVAL)) {
                link.close();
                continue;
            }
            std::string bytes;
            if ((client.revents & POLLIN) && !readInto(link.client, bytes)) {
                link.close();
                continue;
            }
            if (!bytes.empty()) {
                link.clientSpokeLast = true;
            }
            // In Drop mode the bytes are read and thrown away while the connection stays open;
            // they still count as the client having spoken.
            if (!bytes.empty() && current != Mode::Drop) {
                link.toServer.push_back({due, std::move(bytes)});
            }
            bytes.clear();
            if ((server.revents & POLLIN) && !readInto(link.server, bytes)) {
                link.close();
                continue;
            }
            // Counts a round trip when the server speaks after the client, so further reads of the
            // same answer add nothing. A server greeting followed by one question and answer makes
            // 2.
            if (!bytes.empty() && link.clientSpokeLast) {
                link.clientSpokeLast = false;
                ++roundTrips_;
            }
            if (!bytes.empty() && current != Mode::Drop) {
                const long long cut = cutAfter_.load();
                // With a limit of 100, a read of 60 bytes leaves 40; a next read of 50 is trimmed
                // to 40, marks this link for cutting and turns the limit off. A limit of 0
                // discards the whole read.
                if (cut >= 0 && static_cast<long long>(bytes.size()) >= cut) {
                    bytes.resize(static_cast<size_t>(cut));
                    link.cutWhenFlushed = true;
                    cutAfter_ = -1;
                } else if (cut >= 0) {
                    cutAfter_ = cut - static_cast<long long>(bytes.size());
                }
                if (!bytes.empty()) {
                    link.toClient.push_back({due, std::move(bytes)});
                }
            }
        }

        // The clock is read again so that chunks queued without delay in this pass are already
        // due.
        now = Clock::now();
        for (auto& link : links) {
            // Stall leaves the queues as they are, and sending resumes when the mode changes.
            if (link->closed || current == Mode::Stall) {
                continue;
            }
            if (!flush(link->server, link->toServer, now) ||
                !flush(link->client, link->toClient, now) ||
                (link->cutWhenFlushed && link->toClient.empty())) {
                link->close();
            }
        }
    }
    for (auto& link : links) {
        link->close();
    }
}

} // namespace tovalin::test
