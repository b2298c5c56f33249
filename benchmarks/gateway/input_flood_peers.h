#pragma once

// What bench_input_floods runs against the gateway: the TNC and HTTP peers it connects to, clients
// of its client port, the telnet bridge's flood and the SRVINFO probes, with the frames they send.

#include "agw_header.h"
#include "ax25_frame.h"
#include "frame.h"
#include "frame_builders.h"
#include "frame_reader.h"
#include "kiss_decoder.h"
#include "netns_sandbox.h"
#include "proc_status.h"
#include "telbus_payload.h"

#include <QCanBus>
#include <QCanBusDevice>
#include <QCanBusFrame>
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <QTimer>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace floods {

inline QTextStream out(stdout);

using Clock = std::chrono::steady_clock;
inline qint64 msSince(Clock::time_point t0)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
}

inline constexpr quint16 ShellDevice = 0x2;
inline constexpr quint16 BridgePort = 60000 + ShellDevice;
inline constexpr int StopLimitMs = 20000;
inline constexpr int ContinuationFramesPerSecond = 9000; // what a 1 Mbit/s bus carries
inline constexpr int SidsFramesPerSecond = 100;
inline constexpr int SidsStationFramesPerSecond = 5; // a satellite pass as a station sees it
inline constexpr qint64 EndlessReplyBytesPerSecond = 100 * 1024 * 1024; // a gigabit link's rate

struct Settings
{
    int durationS = 60;
    QStringList only;
    QString bin;
    qint64 rssCapKb = 4096 * 1024;
    int smallDiskMb = 150;
    int smallDiskInodes = 0;            // the tmpfs's own number when 0
    int ccRate = 8000;                  // telemetry messages a second relayed to the control center
    int sidsRate = SidsFramesPerSecond; // radio frames a second of the SiDS rows
};

// ---- sockets -------------------------------------------------------------------------------

inline void setNonBlocking(int fd)
{
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// A connection to 127.0.0.1:port, retried until the time is up; -1 when none was made.
inline int connectLoopback(quint16 port, int timeoutMs, const std::atomic<bool> *stop = nullptr)
{
    const auto t0 = Clock::now();
    while (msSince(t0) < timeoutMs && !(stop && *stop)) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<const sockaddr *>(&to), sizeof to) == 0)
            return fd;
        ::close(fd);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return -1;
}

inline int listenLoopback(quint16 *port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof at;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&at), sizeof at) != 0 || ::listen(fd, 16) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&at), &len) != 0) {
        ::close(fd);
        return -1;
    }
    *port = ntohs(at.sin_port);
    return fd;
}

// ---- what the peers send -------------------------------------------------------------------

// A downlink frame of the satellite SAT1 with one telemetry message: port byte, AX.25 block and a
// 232-byte message, 257 bytes, 259 with the KISS frame marks (no byte needs escaping).
inline QByteArray radioFrame()
{
    telbus_message m;
    m.msg_id = 0x41;
    m.src = 0x0B;
    m.dst = 0x01;
    m.setData(QByteArray(232, 'r'));
    return zgw::ax25_build_header("SAT1", "Q7XKZ", 1, 0).toBytes() + zgw::encodeTelbusMessage(m);
}

inline QByteArray kissUnit()
{
    return zgw::kissEncodeFrame(radioFrame());
}

// The same frame from `count` stations in turn ("C10000", "C10001", ...), one KISS frame each: more
// source callsigns than the message log keeps files open for.
inline QByteArray cyclingCallsignsUnit(int count)
{
    QByteArray unit;
    const QByteArray message = radioFrame().mid(AX25Header::Size);
    for (int i = 0; i < count; ++i)
        unit += zgw::kissEncodeFrame(
            zgw::ax25_build_header("C" + QByteArray::number(10000 + i), "Q7XKZ", 1, 0).toBytes() + message);
    return unit;
}

// The same frame as an AGWPE engine hands over a monitored raw frame ('K').
inline QByteArray agwUnit()
{
    const QByteArray data = radioFrame();
    zgw::AgwHeader h;
    h.dataKind = 'K';
    h.callFrom = "SAT1-1";
    h.callTo = "Q7XKZ";
    h.dataLen = quint32(data.size());
    return h.toBytes() + data;
}

inline QByteArray commandFrame(quint16 id, quint16 dst, int dataBytes)
{
    telbus_message m;
    m.msg_id = id;
    m.src = 0x01;
    m.dst = dst;
    m.setData(QByteArray(dataBytes, 'c'));
    return buildMsg2SatFrame(m, 1);
}

// One unit repeated into a batch of about 16 KiB, written again and again to a non-blocking socket.
struct RepeatedSender
{
    QByteArray batch;
    int unitsInBatch = 0;
    int offset = 0; // of the batch being written

    explicit RepeatedSender(const QByteArray &unit)
    {
        while (!unit.isEmpty() && batch.size() < 16384)
            batch += unit;
        unitsInBatch = unit.isEmpty() ? 0 : batch.size() / unit.size();
    }
    // Writes what the socket takes; the whole units that went out with it (a batch ended), or -1
    // when the connection failed. `bytes` adds what was written.
    int send(int fd, std::atomic<qint64> *bytes = nullptr)
    {
        const ssize_t w = ::send(fd, batch.constData() + offset, size_t(batch.size() - offset), MSG_NOSIGNAL);
        if (w < 0)
            return errno == EAGAIN || errno == EINTR ? 0 : -1;
        if (bytes)
            *bytes += w;
        offset += int(w);
        if (offset < batch.size())
            return 0;
        offset = 0;
        return unitsInBatch;
    }
};

// ---- a TNC or HTTP peer: the gateway connects to it ----------------------------------------

// The thread a peer or a client runs on. Its owner calls finish() in its own destructor, so the
// thread ends before the members it uses go.
struct PeerThread
{
    std::atomic<bool> stop{false};
    std::thread thread;

    template <class Body> void launch(Body body) { thread = std::thread(std::move(body)); }
    void finish()
    {
        stop = true;
        if (thread.joinable())
            thread.join();
    }
};

// A loopback listener served by a thread of its own.
struct ListeningThread : PeerThread
{
    quint16 port = 0;
    int listenFd = -1;

    template <class Body> bool listen(Body body)
    {
        listenFd = listenLoopback(&port);
        if (listenFd < 0)
            return false;
        launch(std::move(body));
        return true;
    }
    void finish()
    {
        PeerThread::finish();
        if (listenFd >= 0)
            ::close(listenFd);
        listenFd = -1;
    }
};

enum class PeerMode
{
    Flood,  // writes `unit` as fast as the connection takes it
    Paced,  // `rate` units a second
    Silent, // accepts and never reads nor writes
    Bursts, // writes `burst` units on each connection and closes it at once
    // The same with a small receive buffer, each connection closed a second after it was taken (a
    // TNC that restarts): the gateway rebuilds its connector each time.
    SilentDropping,
};

struct Peer : ListeningThread
{
    PeerMode mode = PeerMode::Flood;
    QByteArray unit;
    int rate = 0;
    int burst = 0;
    std::atomic<qint64> unitsOut{0};
    std::atomic<int> connections{0};

    bool start() { return listen([this] { run(); }); }
    ~Peer() { finish(); }

private:
    void run()
    {
        std::vector<int> held; // silent connections, kept open until the end
        std::vector<std::pair<int, Clock::time_point>> dropping; // closed a second after they came
        if (mode == PeerMode::SilentDropping) {
            const int bytes = 4096; // inherited by each connection taken
            ::setsockopt(listenFd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
        }
        int fd = -1;
        RepeatedSender sender(unit);
        // Paced from the connection on: frames due before it are not sent in one burst.
        auto pacedFrom = Clock::now();
        qint64 pacedSent = 0;
        char sink[65536];
        while (!stop) {
            pollfd p[2] = {{listenFd, POLLIN, 0},
                           {fd, short(POLLIN | (mode == PeerMode::Flood ? POLLOUT : 0)), 0}};
            const int n = ::poll(p, fd >= 0 ? 2 : 1, mode == PeerMode::Paced ? 5 : 100);
            if (n < 0)
                break;
            if (p[0].revents & POLLIN) {
                const int c = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
                if (c >= 0) {
                    ++connections;
                    if (mode == PeerMode::Silent) {
                        if (held.size() < 256)
                            held.push_back(c);
                        else
                            ::close(c);
                    } else if (mode == PeerMode::Bursts) {
                        const QByteArray units = unit.repeated(burst);
                        if (::send(c, units.constData(), size_t(units.size()), MSG_NOSIGNAL) == units.size())
                            unitsOut += burst;
                        ::close(c);
                    } else if (mode == PeerMode::SilentDropping) {
                        dropping.emplace_back(c, Clock::now());
                    } else {
                        if (fd >= 0)
                            ::close(fd);
                        fd = c;
                        sender.offset = 0;
                        pacedFrom = Clock::now();
                        pacedSent = 0;
                    }
                }
            }
            for (auto it = dropping.begin(); it != dropping.end();) {
                if (Clock::now() - it->second < std::chrono::seconds(1)) {
                    ++it;
                    continue;
                }
                ::close(it->first);
                it = dropping.erase(it);
            }
            if (fd < 0)
                continue;
            bool gone = false;
            if (p[1].revents & (POLLIN | POLLHUP | POLLERR)) {
                const ssize_t r = ::read(fd, sink, sizeof sink);
                gone = r == 0 || (r < 0 && errno != EAGAIN && errno != EINTR);
            }
            if (!gone && mode == PeerMode::Flood && (p[1].revents & POLLOUT)) {
                const int units = sender.send(fd);
                if (units < 0)
                    gone = true;
                else
                    unitsOut += units;
            }
            if (!gone && mode == PeerMode::Paced) {
                const qint64 due = msSince(pacedFrom) * rate / 1000;
                while (pacedSent < due) {
                    const ssize_t w = ::send(fd, unit.constData(), size_t(unit.size()), MSG_NOSIGNAL);
                    if (w != unit.size()) { // a paced peer that cannot write drops the frame
                        if (w < 0 && errno != EAGAIN && errno != EINTR)
                            gone = true;
                        pacedSent = due;
                        break;
                    }
                    ++pacedSent;
                    ++unitsOut;
                }
            }
            if (gone) {
                ::close(fd);
                fd = -1;
            }
        }
        if (fd >= 0)
            ::close(fd);
        for (int h : held)
            ::close(h);
        for (const auto &d : dropping)
            ::close(d.first);
    }
};

// ---- an HTTP server whose replies never end ------------------------------------------------

// Answers every request with 200 and a Content-Length of 2^50, then body bytes for as long as the
// connection stays, `rate` bytes a second over all its connections together. With `reply` Headers
// it sends header lines without end after the status line instead; with ChunkExtensions a chunked
// body whose first chunk's extensions have no end (bytes that reach no callback of libcurl's); with
// Healthy a whole short reply, after which it closes the connection itself.
struct EndlessHttpPeer : ListeningThread
{
    enum class Reply
    {
        Body,
        Headers,
        ChunkExtensions,
        Healthy
    };
    Reply reply = Reply::Body;
    qint64 rate = EndlessReplyBytesPerSecond;
    std::atomic<int> connections{0}, closedByClient{0}, answered{0};
    std::atomic<qint64> bytesOut{0};

    bool start() { return listen([this] { run(); }); }
    ~EndlessHttpPeer() { finish(); }

private:
    struct Connection
    {
        int fd;
        QByteArray request; // until its header ended
        QByteArray toSend;  // the reply's header, then pieces of the body
        bool replying = false;
    };

    void run()
    {
        std::vector<Connection> conns;
        QByteArray piece(64 * 1024, 'x');
        QByteArray header = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
                            QByteArray::number(Q_INT64_C(1) << 50) + "\r\n\r\n";
        if (reply == Reply::Headers) {
            header = "HTTP/1.1 200 OK\r\n";
            piece = QByteArray("X-Line: aaaaaaaaaaaaaaaaaaaaaaaa\r\n").repeated(2048);
        } else if (reply == Reply::ChunkExtensions) {
            header = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1";
            piece = QByteArray(";a=b").repeated(16384);
        } else if (reply == Reply::Healthy) {
            header = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nOK";
        }
        const auto t0 = Clock::now();
        char sink[65536];
        while (!stop) {
            const bool allowed = bytesOut < msSince(t0) * rate / 1000;
            std::vector<pollfd> p{{listenFd, POLLIN, 0}};
            for (const Connection &c : conns)
                p.push_back({c.fd,
                             short(POLLIN | (c.replying && (allowed || !c.toSend.isEmpty()) ? POLLOUT : 0)),
                             0});
            if (::poll(p.data(), nfds_t(p.size()), 2) < 0)
                break;
            if (p[0].revents & POLLIN) {
                const int c = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
                if (c >= 0 && conns.size() < 256) {
                    ++connections;
                    conns.push_back({c, {}, {}, false});
                } else if (c >= 0) {
                    ::close(c);
                }
            }
            const size_t polled = p.size() - 1; // a connection accepted just now waits for the next poll
            for (size_t i = 0; i < conns.size(); ++i) {
                Connection &c = conns[i];
                bool gone = false;
                const short ev = i < polled ? p[i + 1].revents : 0;
                if (ev & (POLLIN | POLLHUP | POLLERR)) {
                    const ssize_t r = ::read(c.fd, sink, sizeof sink);
                    if (r == 0 || (r < 0 && errno != EAGAIN && errno != EINTR))
                        gone = true;
                    else if (r > 0 && !c.replying) {
                        c.request += QByteArray(sink, int(r));
                        if (c.request.contains("\r\n\r\n")) {
                            c.replying = true;
                            c.toSend = header;
                            c.request.clear();
                        }
                    }
                }
                // The body as the rate allows, shared by the connections.
                if (!gone && c.replying && (ev & POLLOUT)) {
                    if (c.toSend.isEmpty() && allowed && reply != Reply::Healthy)
                        c.toSend = piece;
                    if (!c.toSend.isEmpty()) {
                        const ssize_t w =
                            ::send(c.fd, c.toSend.constData(), size_t(c.toSend.size()), MSG_NOSIGNAL);
                        if (w < 0 && errno != EAGAIN && errno != EINTR)
                            gone = true;
                        else if (w > 0) {
                            c.toSend.remove(0, int(w));
                            bytesOut += w;
                        }
                    }
                    // Answered once the whole reply is written: the client may close before the
                    // next poll, and the connection is counted as closed by the client then.
                    if (!gone && c.toSend.isEmpty() && reply == Reply::Healthy) {
                        ++answered;
                        ::close(c.fd);
                        c.fd = -1;
                        continue;
                    }
                }
                if (gone) {
                    ++closedByClient;
                    ::close(c.fd);
                    c.fd = -1;
                }
            }
            conns.erase(
                std::remove_if(conns.begin(), conns.end(), [](const Connection &c) { return c.fd < 0; }),
                conns.end());
        }
        for (const Connection &c : conns)
            ::close(c.fd);
    }
};

// ---- a client of the gateway's client port -------------------------------------------------

struct Client : PeerThread
{
    quint16 port = 0;
    QByteArray command; // sent over and over once `sending` is set; empty: reads only
    const std::atomic<bool> *sending = nullptr;
    bool parse = false;   // read the records (echoes, telemetry)
    Clock::time_point t0; // of the flood, for the times below

    std::atomic<bool> connected{false};
    std::atomic<qint64> bytesIn{0}, commandsSent{0}, echoOk{0}, echoFailed{0}, pongs{0};
    std::atomic<qint64> goneAtMs{-1}; // the gateway closed the connection (ms after t0)
    std::mutex timesLock;
    std::vector<qint64> powerStatusAt; // ms after t0

    void start() { launch([this] { run(); }); }
    ~Client() { finish(); }

private:
    void run()
    {
        const int fd = connectLoopback(port, 5000, &stop);
        if (fd < 0)
            return;
        const QByteArray hello = buildAppInfoFrame();
        if (::send(fd, hello.constData(), size_t(hello.size()), MSG_NOSIGNAL) != hello.size()) {
            ::close(fd);
            return;
        }
        setNonBlocking(fd);
        connected = true;
        FrameReader reader = FrameReader::forControlCenter();
        RepeatedSender sender(command);
        std::vector<char> buf(1 << 18);
        while (!stop) {
            const bool send = !command.isEmpty() && sending && *sending;
            pollfd p{fd, short(POLLIN | (send ? POLLOUT : 0)), 0};
            if (::poll(&p, 1, 100) <= 0)
                continue;
            if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
                const ssize_t r = ::read(fd, buf.data(), buf.size());
                if (r == 0 || (r < 0 && errno != EAGAIN && errno != EINTR)) {
                    goneAtMs = msSince(t0);
                    break;
                }
                if (r > 0) {
                    bytesIn += r;
                    if (parse)
                        take(reader, QByteArray::fromRawData(buf.data(), int(r)));
                }
            }
            if (send && (p.revents & POLLOUT)) {
                const int units = sender.send(fd);
                if (units < 0) {
                    goneAtMs = msSince(t0);
                    break;
                }
                commandsSent += units;
            }
        }
        ::close(fd);
    }

    void take(FrameReader &reader, const QByteArray &bytes)
    {
        reader.append(bytes);
        Frame f;
        while (reader.next(&f)) {
            if (f.type != TYPE_MSG2APP)
                continue;
            const auto r = f.msg2App();
            if (!r)
                continue;
            if (r->header.dir == 1) {
                (r->header.status == 1 ? echoOk : echoFailed)++;
            } else if (r->message.msg_id == 0x41 && r->message.src == 0x0B) {
                std::lock_guard<std::mutex> lock(timesLock);
                powerStatusAt.push_back(msSince(t0));
            } else if (r->message.msg_id == 0x11 && r->message.src == 0x0A) {
                ++pongs;
            }
        }
    }
};

// ---- the telnet bridge client --------------------------------------------------------------

struct BridgeFlood : PeerThread
{
    quint16 port = BridgePort;
    QByteArray firstCommand; // typed once the shell's prompt came, before the flood
    std::atomic<bool> flooding{false};
    std::atomic<qint64> bytesOut{0}, bytesIn{0};
    QByteArray greeting; // what came before the flood (the prompt)

    void start() { launch([this] { run(); }); }
    ~BridgeFlood() { finish(); }

private:
    void run()
    {
        const int fd = connectLoopback(port, 10000, &stop);
        if (fd < 0)
            return;
        setNonBlocking(fd);
        char buf[65536];
        // An empty line brings a prompt; the command follows it.
        ::send(fd, "\n", 1, MSG_NOSIGNAL);
        const auto t0 = Clock::now();
        while (!stop && msSince(t0) < 10000 && !greeting.contains("$ ")) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 100) > 0) {
                const ssize_t r = ::read(fd, buf, sizeof buf);
                if (r <= 0)
                    break;
                greeting += QByteArray(buf, int(r));
            }
        }
        ::send(fd, firstCommand.constData(), size_t(firstCommand.size()), MSG_NOSIGNAL);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        RepeatedSender sender(QByteArray(63, 'd') + '\n');
        flooding = true;
        while (!stop) {
            pollfd p{fd, POLLIN | POLLOUT, 0};
            if (::poll(&p, 1, 100) <= 0)
                continue;
            if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
                const ssize_t r = ::read(fd, buf, sizeof buf);
                if (r == 0 || (r < 0 && errno != EAGAIN && errno != EINTR))
                    break;
                if (r > 0)
                    bytesIn += r;
            }
            if ((p.revents & POLLOUT) && sender.send(fd, &bytesOut) < 0)
                break;
        }
        flooding = false;
        ::close(fd);
    }
};

// ---- SRVINFO probes ------------------------------------------------------------------------

// A fresh client sends APPINFO; the milliseconds until SRVINFO came, -1 when it never did (the
// connection ended, or the flood ended first); *waited holds how long it waited in any case.
inline qint64 srvInfoWait(quint16 port, const std::atomic<bool> &stop, qint64 *waited)
{
    const int fd = connectLoopback(port, 5000, &stop);
    if (fd < 0)
        return -1;
    const QByteArray hello = buildAppInfoFrame();
    const auto t0 = Clock::now();
    ::send(fd, hello.constData(), size_t(hello.size()), MSG_NOSIGNAL);
    FrameReader reader = FrameReader::forControlCenter();
    std::vector<char> buf(1 << 16);
    qint64 result = -1;
    while (!stop && msSince(t0) < 30000 && result < 0) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0)
            continue;
        const ssize_t r = ::read(fd, buf.data(), buf.size());
        if (r <= 0)
            break;
        reader.append(QByteArray(buf.data(), int(r)));
        Frame f;
        while (result < 0 && reader.next(&f))
            if (f.type == TYPE_SRVINFO)
                result = msSince(t0);
    }
    *waited = msSince(t0);
    // Leaves as a client does: says so and reads on until the gateway closes, so the gateway never
    // takes the probe for a client that stopped reading.
    ::shutdown(fd, SHUT_WR);
    const auto leaving = Clock::now();
    while (!stop && msSince(leaving) < 5000) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0)
            continue;
        if (::read(fd, buf.data(), buf.size()) <= 0)
            break;
    }
    ::close(fd);
    return result;
}

struct Probes
{
    quint16 port = 0;
    std::atomic<bool> stop{false};
    std::mutex lock;
    QStringList results;
    qint64 worst = -1;
    bool anyMissing = false;
    std::thread thread;

    // At 5 s and every 10 s, or every `everyMs` from `everyMs` on.
    void start(Clock::time_point t0, qint64 everyMs = 0)
    {
        const qint64 first = everyMs > 0 ? everyMs : 5000;
        const qint64 every = everyMs > 0 ? everyMs : 10000;
        thread = std::thread([this, t0, first, every] {
            for (qint64 at = first; !stop; at = qMax(at + every, msSince(t0))) {
                while (!stop && msSince(t0) < at)
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                if (stop)
                    break;
                qint64 waited = 0;
                const qint64 ms = srvInfoWait(port, stop, &waited);
                std::lock_guard<std::mutex> g(lock);
                if (ms >= 0) {
                    results << QString::number(ms);
                    worst = std::max(worst, ms);
                } else {
                    results << QStringLiteral("none after %1").arg(waited);
                    worst = std::max(worst, waited);
                    anyMissing = true;
                }
            }
        });
    }
    void finish()
    {
        stop = true;
        if (thread.joinable())
            thread.join();
    }
    ~Probes() { finish(); }
};

} // namespace floods
