/*
 * Relays frames between loopback clients on one epoll thread. start binds a listening socket to a
 * kernel-chosen port, sets up epoll and an eventfd, and runs run on its own thread. run sends new
 * connections to accept and readable ones to readFrom. readFrom decodes frames and appends replies
 * or relayed records to each Conn's out buffer, and flush writes those buffers and turns EPOLLOUT
 * interest on or off. stop wakes the thread through the eventfd, joins it and closes every
 * descriptor. The thread uses conns and stamp until the join, and stopping is the flag shared
 * between threads.
 */
#include "reference_relay.h"

#include "frame.h"
#include "frame_builders.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
void watch(int epollFd, int fd, quint32 events, int op)
{
    // The registration carries the fd itself, which run compares against listenFd and wakeFd to
    // tell the event sources apart.
    epoll_event ev{};
    ev.events = events;
    ev.data.fd = fd;
    ::epoll_ctl(epollFd, op, fd, &ev);
}
} // namespace

bool ReferenceRelay::start()
{
    listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    // The zeroed address leaves the port at 0, so the kernel picks one and getsockname reads it
    // back.
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(addr);
    if (listenFd < 0 || ::bind(listenFd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) != 0 ||
        ::listen(listenFd, 64) != 0 ||
        ::getsockname(listenFd, reinterpret_cast<sockaddr *>(&addr), &len) != 0)
        return false;
    port_ = ntohs(addr.sin_port);
    epollFd = ::epoll_create1(EPOLL_CLOEXEC);
    wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    // On failure the descriptors opened so far stay in the fields, and stop or the destructor
    // closes them.
    if (epollFd < 0 || wakeFd < 0)
        return false;
    watch(epollFd, listenFd, EPOLLIN, EPOLL_CTL_ADD);
    watch(epollFd, wakeFd, EPOLLIN, EPOLL_CTL_ADD);
    thread = std::thread([this] { run(); });
    return true;
}

void ReferenceRelay::stop()
{
    if (thread.joinable()) {
        // stopping is set before the wake, so the loop test sees it once epoll_wait returns for
        // wakeFd.
        stopping = true;
        const quint64 one = 1;
        // An eventfd write must carry an 8-byte counter.
        [[maybe_unused]] const ssize_t n = ::write(wakeFd, &one, sizeof(one));
        thread.join();
    }
    // After the join no other thread touches conns.
    for (auto &entry : conns)
        ::close(entry.first);
    conns.clear();
    // Resetting to -1 makes a second stop, such as the destructor's after an explicit stop, close
    // nothing twice.
    for (int *fd : {&listenFd, &epollFd, &wakeFd})
        if (*fd >= 0) {
            ::close(*fd);
            *fd = -1;
        }
}

void ReferenceRelay::run()
{
    epoll_event events[64];
    while (!stopping) {
        const int n = ::epoll_wait(epollFd, events, 64, -1);
        for (int i = 0; i < n; ++i) {
            const int fd = events[i].data.fd;
            // wakeFd only breaks epoll_wait, and the while test then ends the loop.
            if (fd == wakeFd)
                continue;
            if (fd == listenFd) {
                accept();
                continue;
            }
            // HUP and ERR go through readFrom as well. Its read then returns 0 or a real error, so
            // the connection is closed.
            if ((events[i].events & (EPOLLIN | EPOLLHUP | EPOLLERR)) && !readFrom(fd)) {
                close(fd);
                continue;
            }
            // A connection that is already watching for EPOLLOUT is flushed here, when the socket
            // has room. Others are flushed after the event batch.
            if (events[i].events & EPOLLOUT) {
                auto it = conns.find(fd);
                if (it != conns.end())
                    flush(fd, it->second);
            }
        }
        // What the reads queued goes out now, to every client.
        for (auto &entry : conns)
            if (!entry.second.watchingWrite && entry.second.written < entry.second.out.size())
                flush(entry.first, entry.second);
    }
}

void ReferenceRelay::accept()
{
    for (;;) {
        // Loops until accept4 fails, normally with EAGAIN, because one EPOLLIN may stand for
        // several pending connections.
        const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
            return;
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
        // New clients are watched for input only, and flush adds EPOLLOUT once their output backs
        // up.
        conns.emplace(fd, Conn());
        watch(epollFd, fd, EPOLLIN, EPOLL_CTL_ADD);
    }
}

bool ReferenceRelay::readFrom(int fd)
{
    auto self = conns.find(fd);
    if (self == conns.end())
        return false;
    char buf[65536];
    // Reads until the socket would block, so all that arrived is decoded in this call. EAGAIN then
    // means the connection is still alive.
    for (;;) {
        const ssize_t got = ::read(fd, buf, sizeof(buf));
        if (got == 0)
            return false;
        if (got < 0)
            return errno == EAGAIN || errno == EWOULDBLOCK;
        self->second.reader.append(QByteArray::fromRawData(buf, int(got)));
        Frame f;
        while (self->second.reader.next(&f)) {
            if (f.type == TYPE_APPINFO) {
                // An identification is answered to its sender alone.
                self->second.out += buildSrvInfoFrame() + buildSrvStateFrame(2, 0);
                continue;
            }
            const auto cmd = f.msg2Sat();
            if (!cmd)
                continue;
            // Each command gets one stamp, starting at 1, shared by all its copies.
            ++stamp;
            const QByteArray plain = buildMsg2AppFrame(cmd->message, stamp, 1, 1, 0);
            const QByteArray tagged = buildMsg2AppFrame(cmd->message, stamp, 1, 1, cmd->tag);
            // Every connection receives the record. Example: a command from fd 7 with tag 5 and
            // stamp 3 reaches fd 7 with tag 5 and all others with tag 0, each with stamp 3.
            for (auto &entry : conns)
                entry.second.out += entry.first == fd ? tagged : plain;
        }
    }
}

void ReferenceRelay::flush(int fd, Conn &c)
{
    while (c.written < c.out.size()) {
        const ssize_t n = ::write(fd, c.out.constData() + c.written, size_t(c.out.size() - c.written));
        // A full send buffer (EAGAIN) or an error ends the loop, and the rest waits for EPOLLOUT.
        if (n <= 0)
            break;
        c.written += int(n);
    }
    if (c.written == c.out.size()) {
        c.out.clear();
        c.written = 0;
    } else if (c.written >= 64 * 1024) {
        // A client that never quite catches up: drop what is sent, or the buffer only grows.
        c.out.remove(0, c.written);
        c.written = 0;
    }
    // After the branches above, out is empty exactly when everything was sent, so pending means
    // bytes remain. epoll_ctl runs only when this differs from the registered interest.
    const bool pending = c.written < c.out.size() || !c.out.isEmpty();
    if (pending != c.watchingWrite) {
        c.watchingWrite = pending;
        watch(epollFd, fd, pending ? EPOLLIN | EPOLLOUT : EPOLLIN, EPOLL_CTL_MOD);
    }
}

void ReferenceRelay::close(int fd)
{
    ::epoll_ctl(epollFd, EPOLL_CTL_DEL, fd, nullptr);
    ::close(fd);
    // Erasing destroys the Conn, so callers must not use it afterwards; run continues straight
    // away.
    conns.erase(fd);
}
