#pragma once

#include "frame_reader.h"

#include <QByteArray>

#include <atomic>
#include <map>
#include <thread>

// The yardstick of bench_gateway_throughput: the least a relay of this protocol has to do. Plain
// sockets, one thread, epoll, non-blocking: it reads whole command frames and writes for each one
// the record the gateway would write (the sender's tagged, everyone else's plain) to every
// connected client. An identification gets the server's two answers. Loopback only.
class ReferenceRelay
{
public:
    ReferenceRelay() = default;
    ~ReferenceRelay() { stop(); }
    ReferenceRelay(const ReferenceRelay &) = delete;
    ReferenceRelay &operator=(const ReferenceRelay &) = delete;

    // Listens on 127.0.0.1 at a port the system chooses and starts the relay's thread.
    bool start();
    void stop();
    quint16 port() const { return port_; }

private:
    struct Conn
    {
        FrameReader reader = FrameReader::forGateway();
        QByteArray out;
        int written = 0; // bytes of `out` already sent
        bool watchingWrite = false;
    };

    void run();
    void accept();
    bool readFrom(int fd); // false when the connection is over
    void flush(int fd, Conn &c);
    void close(int fd);

    int listenFd = -1;
    int epollFd = -1;
    int wakeFd = -1;
    quint16 port_ = 0;
    quint64 stamp = 0;
    std::map<int, Conn> conns;
    std::atomic<bool> stopping{false};
    std::thread thread;
};
