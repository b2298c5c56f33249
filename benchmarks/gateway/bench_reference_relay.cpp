// The yardstick of bench_gateway_throughput, run as a process of its own: the least a relay of
// this protocol has to do, written the way a C programmer would. One thread, epoll, non-blocking
// sockets, a growing output buffer per client written until the kernel stops taking it. It
// answers an identification with the server's two frames, and for every command frame it writes
// the record the gateway would write to every identified client (the sender's with its tag,
// everyone else's with tag 0), stamped in order. Listens on 127.0.0.1 at a port the system
// chooses and prints "port N" on its standard output. Runs until killed.

#include "bench_wire.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <unordered_map>

namespace {

struct Conn
{
    int fd = -1;
    bool identified = false;
    bool watchingOut = false;
    wire::InBuffer in;
    wire::OutBuffer out;
};

int epollFd = -1;
uint64_t stamp = 0;
std::unordered_map<int, Conn *> conns;
std::vector<Conn *> identified; // in order of identification
std::vector<Conn *> dirty;
std::vector<Conn *> closed; // freed at the end of the round that closed them

void watch(Conn *c, bool out)
{
    epoll_event ev{};
    ev.events = EPOLLIN | (out ? EPOLLOUT : 0u);
    ev.data.ptr = c;
    epoll_ctl(epollFd, EPOLL_CTL_MOD, c->fd, &ev);
    c->watchingOut = out;
}

void closeConn(Conn *c)
{
    epoll_ctl(epollFd, EPOLL_CTL_DEL, c->fd, nullptr);
    close(c->fd);
    conns.erase(c->fd);
    c->fd = -1;
    closed.push_back(c);
    for (auto *list : {&identified, &dirty})
        for (size_t i = 0; i < list->size(); ++i)
            if ((*list)[i] == c) {
                list->erase(list->begin() + long(i));
                break;
            }
}

void markDirty(Conn *c)
{
    if (c->out.pending() > 0 && !c->watchingOut)
        dirty.push_back(c);
}

void answerIdentification(Conn *c)
{
    char *p = wire::appendFrame(c->out.bytes, wire::SrvInfo, 64);
    wire::put32(p, 101);
    wire::put32(p + 4, 1);
    wire::put64(p + 16, wire::nowMs());
    memcpy(p + 24, "Telbus dedicated server", 23);
    p = wire::appendFrame(c->out.bytes, wire::SrvState, 24);
    wire::put32(p + 4, 2); // hardware ready
    if (!c->identified) {
        c->identified = true;
        identified.push_back(c);
    }
    markDirty(c);
}

void relayCommand(Conn *sender, const char *payload, uint32_t len)
{
    if (!sender->identified || len < uint32_t(wire::Msg2SatHead))
        return;
    const uint16_t dlen = wire::u16(payload + 10);
    if (len < uint32_t(wire::Msg2SatHead) + dlen)
        return;
    ++stamp;
    const uint64_t now = wire::nowMs();
    for (Conn *c : identified) {
        const bool hadPending = c->out.pending() > 0;
        char *p = wire::appendFrame(c->out.bytes, wire::Msg2App, uint32_t(wire::Msg2AppHead) + dlen);
        wire::put32(p, 1);      // towards the satellite
        wire::put32(p + 4, 1);  // sent
        wire::put64(p + 8, now);
        wire::put64(p + 16, stamp);
        wire::put32(p + 24, c == sender ? wire::u32(payload) : 0);
        memcpy(p + 28, payload + 4, 8); // msg_id, src, dst, dlen
        memcpy(p + wire::Msg2AppHead, payload + wire::Msg2SatHead, dlen);
        if (!hadPending)
            markDirty(c);
    }
}

bool readFrom(Conn *c)
{
    // A few pieces at a time, so one busy client does not keep the others waiting.
    return wire::readFrames(c->fd, c->in, 65536, 4, [c](uint16_t type, const char *payload, uint32_t len) {
               if (type == wire::AppInfo)
                   answerIdentification(c);
               else if (type == wire::Msg2Sat)
                   relayCommand(c, payload, len);
           }) == wire::ReadResult::Open;
}

bool flush(Conn *c)
{
    if (!c->out.sendTo(c->fd))
        return false;
    const bool want = !c->out.empty();
    if (want != c->watchingOut)
        watch(c, want);
    return true;
}

} // namespace

int main()
{
    const int listenFd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t alen = sizeof(addr);
    if (listenFd < 0 || bind(listenFd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) != 0 ||
        listen(listenFd, 128) != 0 || getsockname(listenFd, reinterpret_cast<sockaddr *>(&addr), &alen) != 0) {
        perror("listen");
        return 1;
    }
    epollFd = epoll_create1(EPOLL_CLOEXEC);
    epoll_event lev{};
    lev.events = EPOLLIN;
    lev.data.ptr = nullptr;
    epoll_ctl(epollFd, EPOLL_CTL_ADD, listenFd, &lev);
    printf("port %d\n", ntohs(addr.sin_port));
    fflush(stdout);

    epoll_event events[256];
    for (;;) {
        const int n = epoll_wait(epollFd, events, 256, -1);
        if (n < 0 && errno != EINTR)
            return 1;
        for (int i = 0; i < n; ++i) {
            auto *c = static_cast<Conn *>(events[i].data.ptr);
            if (!c) {
                int fd;
                while ((fd = accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC)) >= 0) {
                    const int one = 1;
                    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
                    auto *nc = new Conn;
                    nc->fd = fd;
                    conns[fd] = nc;
                    epoll_event ev{};
                    ev.events = EPOLLIN;
                    ev.data.ptr = nc;
                    epoll_ctl(epollFd, EPOLL_CTL_ADD, fd, &ev);
                }
                continue;
            }
            if (c->fd < 0)
                continue; // closed earlier in this round
            if ((events[i].events & (EPOLLIN | EPOLLHUP | EPOLLERR)) && !readFrom(c)) {
                closeConn(c);
                continue;
            }
            if ((events[i].events & EPOLLOUT) && !flush(c))
                closeConn(c);
        }
        // What this round queued leaves now, one write per client.
        std::vector<Conn *> batch;
        batch.swap(dirty);
        for (Conn *c : batch)
            if (c->fd >= 0 && !flush(c))
                closeConn(c);
        for (Conn *c : closed)
            delete c;
        closed.clear();
    }
}
