// The load of bench_gateway_throughput, as a process of its own so that it is never what limits
// the relay under test: N control centers over plain non-blocking sockets, spread over a few
// threads with an epoll loop each. Every client identifies itself, then keeps a window of MSG2SAT
// commands of 64 data bytes in flight (a new one for each of its own echoes). Every record at
// every client is checked: frame marks and length, record head (direction 1, status 1, id, source,
// destination, length), stamps rising, the data of the sender's command, each sender's commands
// in order with none missing, the tag only on the client's own echoes. At the end the commands
// stop and every client must hold every record.
//
// Usage: bench_load_client PORT CLIENTS SECONDS [THREADS]
// Prints "rate R sent S checked C errors E complete 0|1" (R = commands echoed per second over the
// measured seconds, after a warm-up of half a second); exits 1 on any error or missing record.

#include "bench_wire.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <climits>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr int Window = 32;
constexpr int DataLen = 64;
constexpr uint16_t MsgId = 0x0100;

int clientCount = 0;
std::atomic<bool> sending{true};
std::atomic<bool> quit{false};
std::atomic<uint64_t> echoes{0};
std::atomic<uint64_t> errors{0};

uint8_t dataByte(int client, uint32_t seq, int i)
{
    return uint8_t(seq * 31u + uint32_t(client) * 7u + uint32_t(i) * 13u);
}

struct Client
{
    int index = 0;
    int fd = -1;
    wire::InBuffer in;
    wire::OutBuffer out;
    bool ready = false;
    bool watchingOut = false;
    // nextSeq and records are read by the main thread while the client's thread counts them:
    // that thread changes them only through bump().
    uint32_t nextSeq = 0; // of its own commands
    uint32_t echoed = 0;
    uint64_t lastStamp = 0;
    uint64_t records = 0;
    std::vector<int64_t> lastSeqFrom; // per sender, -1 before the first
};

// One more of a count that only this thread writes and others read: a relaxed store, no locked
// instruction on the hot path.
template <typename T>
void bump(T &count)
{
    __atomic_store_n(&count, T(count + 1), __ATOMIC_RELAXED);
}

void error(const char *what, const Client &c)
{
    if (errors.fetch_add(1) < 10)
        fprintf(stderr, "client %d: %s (after %llu records)\n", c.index, what, (unsigned long long)c.records);
}

void queueCommands(Client &c)
{
    while (sending.load(std::memory_order_relaxed) && c.nextSeq - c.echoed < uint32_t(Window)) {
        const uint32_t seq = c.nextSeq;
        bump(c.nextSeq);
        char *p = wire::appendFrame(c.out.bytes, wire::Msg2Sat, wire::Msg2SatHead + DataLen);
        wire::put32(p, seq + 1); // tag, never 0
        wire::put16(p + 4, MsgId);
        wire::put16(p + 6, 1);
        wire::put16(p + 8, 5);
        wire::put16(p + 10, DataLen);
        char *d = p + wire::Msg2SatHead;
        wire::put32(d, seq);
        wire::put16(d + 4, uint16_t(c.index));
        for (int i = 6; i < DataLen; ++i)
            d[i] = char(dataByte(c.index, seq, i));
    }
}

void checkRecord(Client &c, const char *p, uint32_t len)
{
    bump(c.records);
    if (len != uint32_t(wire::Msg2AppHead + DataLen))
        return error("record of the wrong length", c);
    if (wire::u32(p) != 1 || wire::u32(p + 4) != 1)
        return error("record with a wrong direction or status", c);
    const uint64_t stamp = wire::u64(p + 16);
    if (stamp <= c.lastStamp)
        return error("stamps not rising", c);
    c.lastStamp = stamp;
    if (wire::u16(p + 28) != MsgId || wire::u16(p + 30) != 1 || wire::u16(p + 32) != 5 ||
        wire::u16(p + 34) != DataLen)
        return error("record head differs from the command", c);
    const char *d = p + wire::Msg2AppHead;
    const uint32_t seq = wire::u32(d);
    const int from = wire::u16(d + 4);
    if (from >= clientCount)
        return error("record from an unknown sender", c);
    for (int i = 6; i < DataLen; ++i)
        if (uint8_t(d[i]) != dataByte(from, seq, i))
            return error("record data corrupted", c);
    if (int64_t(seq) != c.lastSeqFrom[size_t(from)] + 1)
        return error("a sender's command missing or out of order", c);
    c.lastSeqFrom[size_t(from)] = seq;
    const uint32_t tag = wire::u32(p + 24);
    if (from == c.index) {
        if (tag != seq + 1)
            return error("own echo without its tag", c);
        ++c.echoed;
        echoes.fetch_add(1, std::memory_order_relaxed);
    } else if (tag != 0) {
        return error("another client's record carries a tag", c);
    }
}

bool flush(Client &c, int ep)
{
    if (!c.out.sendTo(c.fd))
        return false;
    const bool want = !c.out.empty();
    if (want != c.watchingOut) {
        epoll_event ev{};
        ev.events = EPOLLIN | (want ? EPOLLOUT : 0u);
        ev.data.ptr = &c;
        epoll_ctl(ep, EPOLL_CTL_MOD, c.fd, &ev);
        c.watchingOut = want;
    }
    return true;
}

bool readFrom(Client &c)
{
    const wire::ReadResult r =
        wire::readFrames(c.fd, c.in, 262144, INT_MAX, [&c](uint16_t type, const char *payload, uint32_t len) {
            if (type == wire::Msg2App)
                checkRecord(c, payload, len);
            else if (type == wire::SrvState)
                c.ready = true;
        });
    if (r == wire::ReadResult::Broken)
        error("broken frame stream", c);
    return r == wire::ReadResult::Open;
}

void runThread(std::vector<Client> *clients, std::atomic<int> *identified)
{
    const int ep = epoll_create1(EPOLL_CLOEXEC);
    for (Client &c : *clients) {
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.ptr = &c;
        epoll_ctl(ep, EPOLL_CTL_ADD, c.fd, &ev);
        flush(c, ep); // the identification
    }
    bool started = false;
    epoll_event events[64];
    while (!quit.load(std::memory_order_relaxed)) {
        const int n = epoll_wait(ep, events, 64, 20);
        for (int i = 0; i < n; ++i) {
            Client &c = *static_cast<Client *>(events[i].data.ptr);
            const bool wasReady = c.ready;
            if ((events[i].events & (EPOLLIN | EPOLLHUP | EPOLLERR)) && !readFrom(c)) {
                if (!quit)
                    error("connection lost", c);
                quit = true;
                break;
            }
            if (c.ready && !wasReady)
                identified->fetch_add(1);
            if (started)
                queueCommands(c);
            if (!flush(c, ep)) {
                error("write failed", c);
                quit = true;
                break;
            }
        }
        // Every client starts once all are identified, so each sees every record.
        if (!started && identified->load() == clientCount) {
            started = true;
            for (Client &c : *clients) {
                queueCommands(c);
                flush(c, ep);
            }
        }
    }
    close(ep);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 4) {
        fprintf(stderr, "usage: %s PORT CLIENTS SECONDS [THREADS]\n", argv[0]);
        return 2;
    }
    const int port = atoi(argv[1]);
    clientCount = atoi(argv[2]);
    const double seconds = atof(argv[3]);
    int threads = argc > 4 ? atoi(argv[4]) : (clientCount >= 10 ? 4 : clientCount >= 3 ? 2 : 1);
    if (threads > clientCount)
        threads = clientCount;
    if (clientCount < 1 || threads < 1 || seconds <= 0)
        return 2;

    std::vector<std::vector<Client>> groups(static_cast<size_t>(threads));
    for (int i = 0; i < clientCount; ++i)
        groups[size_t(i % threads)].emplace_back();
    for (int t = 0; t < threads; ++t) {
        std::vector<Client> &g = groups[size_t(t)];
        for (size_t k = 0; k < g.size(); ++k) {
            Client &c = g[k];
            c.index = t + threads * int(k);
            c.lastSeqFrom.assign(size_t(clientCount), -1);
            c.fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in addr{};
            addr.sin_family = AF_INET;
            addr.sin_port = htons(uint16_t(port));
            addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (connect(c.fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) != 0) {
                perror("connect");
                return 1;
            }
            const int one = 1;
            setsockopt(c.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
            fcntl(c.fd, F_SETFL, fcntl(c.fd, F_GETFL) | O_NONBLOCK);
            char *p = wire::appendFrame(c.out.bytes, wire::AppInfo, 44);
            wire::put32(p, 101);
            memcpy(p + 4, "bench", 5);
        }
    }

    std::atomic<int> identified{0};
    std::vector<std::thread> workers;
    for (auto &g : groups)
        workers.emplace_back(runThread, &g, &identified);

    using Clock = std::chrono::steady_clock;
    const auto secondsSince = [](Clock::time_point t) {
        return std::chrono::duration<double>(Clock::now() - t).count();
    };
    auto t0 = Clock::now();
    while (identified.load() < clientCount && !quit && secondsSince(t0) < 10)
        usleep(1000);
    if (identified.load() < clientCount) {
        fprintf(stderr, "clients not identified\n");
        quit = true;
        for (auto &w : workers)
            w.join();
        printf("rate 0 sent 0 checked 0 errors %llu complete 0\n", (unsigned long long)errors.load());
        return 1;
    }
    usleep(500000); // warm-up
    t0 = Clock::now();
    const uint64_t e0 = echoes.load();
    while (!quit && secondsSince(t0) < seconds)
        usleep(2000);
    const double elapsed = secondsSince(t0);
    const double rate = double(echoes.load() - e0) / elapsed;

    // Stop and let what is in flight arrive: then every client must hold every record.
    sending = false;
    uint64_t sent = 0;
    bool complete = false;
    int stable = 0;
    const auto t1 = Clock::now();
    while (!quit && secondsSince(t1) < 30) {
        usleep(5000);
        // Reads of another thread's counters: only compared once they stop moving.
        uint64_t s = 0, minRecords = UINT64_MAX;
        for (auto &g : groups)
            for (Client &c : g) {
                s += __atomic_load_n(&c.nextSeq, __ATOMIC_RELAXED);
                const uint64_t r = __atomic_load_n(&c.records, __ATOMIC_RELAXED);
                minRecords = r < minRecords ? r : minRecords;
            }
        sent = s;
        stable = minRecords == s ? stable + 1 : 0;
        if (stable >= 4) {
            complete = true;
            break;
        }
    }
    quit = true;
    for (auto &w : workers)
        w.join();
    // Joined: the counts are final now.
    uint64_t finalSent = 0, finalChecked = 0;
    for (auto &g : groups)
        for (Client &c : g) {
            finalSent += c.nextSeq;
            finalChecked += c.records;
            if (c.records != sent && complete)
                complete = false;
            close(c.fd);
        }
    complete = complete && finalSent == sent && errors.load() == 0;
    printf("rate %.0f sent %llu checked %llu errors %llu complete %d\n", rate, (unsigned long long)finalSent,
           (unsigned long long)finalChecked, (unsigned long long)errors.load(), complete ? 1 : 0);
    return complete ? 0 : 1;
}
