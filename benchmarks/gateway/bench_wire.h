#pragma once

// Plain little-endian helpers for the client/server frames, for the benchmark's own C-style peers
// (the reference relay and the load client): no Qt, no allocation per frame.

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace wire {

constexpr uint16_t StartMark = 0xBA5E;
constexpr uint16_t EndMark = 0xBA11;
constexpr uint16_t Msg2Sat = 0x1000;
constexpr uint16_t AppInfo = 0x1001;
constexpr uint16_t Msg2App = 0x2000;
constexpr uint16_t SrvInfo = 0x2001;
constexpr uint16_t SrvState = 0x2002;
constexpr int HeaderSize = 10;
constexpr int Overhead = 12;
constexpr int Msg2SatHead = 12;
constexpr int Msg2AppHead = 40;
constexpr uint32_t MaxFrame = Overhead + Msg2AppHead + 0xFFFF + 17;

inline uint16_t u16(const char *p)
{
    return uint16_t(uint8_t(p[0]) | uint8_t(p[1]) << 8);
}
inline uint32_t u32(const char *p)
{
    return uint32_t(u16(p)) | uint32_t(u16(p + 2)) << 16;
}
inline uint64_t u64(const char *p)
{
    return uint64_t(u32(p)) | uint64_t(u32(p + 4)) << 32;
}
inline void put16(char *p, uint16_t v)
{
    p[0] = char(v);
    p[1] = char(v >> 8);
}
inline void put32(char *p, uint32_t v)
{
    put16(p, uint16_t(v));
    put16(p + 2, uint16_t(v >> 16));
}
inline void put64(char *p, uint64_t v)
{
    put32(p, uint32_t(v));
    put32(p + 4, uint32_t(v >> 32));
}

// Appends a frame of the given type with `payload` bytes (left zero) and returns the payload.
inline char *appendFrame(std::vector<char> &out, uint16_t type, uint32_t payload)
{
    const size_t at = out.size();
    out.resize(at + Overhead + payload, 0);
    char *p = out.data() + at;
    put16(p, StartMark);
    put16(p + 2, type);
    put16(p + 4, 0);
    put32(p + 6, Overhead + payload);
    put16(p + HeaderSize + payload, EndMark);
    return p + HeaderSize;
}

inline uint64_t nowMs()
{
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return uint64_t(ts.tv_sec) * 1000 + uint64_t(ts.tv_nsec / 1000000);
}

// Bytes read but not yet parsed; whole frames are taken from the front.
struct InBuffer
{
    std::vector<char> bytes;
    size_t start = 0;

    char *space(size_t n)
    {
        if (start > 0 && start == bytes.size()) {
            bytes.clear();
            start = 0;
        } else if (start > (1u << 20)) {
            bytes.erase(bytes.begin(), bytes.begin() + long(start));
            start = 0;
        }
        const size_t at = bytes.size();
        bytes.resize(at + n);
        return bytes.data() + at;
    }
    void commit(size_t reserved, size_t used) { bytes.resize(bytes.size() - reserved + used); }

    // The next whole frame: its type, payload and payload length. Returns -1 on a broken stream,
    // 0 when more bytes are needed.
    int next(uint16_t *type, const char **payload, uint32_t *len)
    {
        const size_t have = bytes.size() - start;
        if (have < size_t(HeaderSize))
            return 0;
        const char *p = bytes.data() + start;
        const uint32_t total = u32(p + 6);
        if (u16(p) != StartMark || total < uint32_t(Overhead) || total > MaxFrame)
            return -1;
        if (have < total)
            return 0;
        if (u16(p + total - 2) != EndMark)
            return -1;
        *type = u16(p + 2);
        *payload = p + HeaderSize;
        *len = total - Overhead;
        start += total;
        return 1;
    }
};

// Bytes waiting for the socket.
struct OutBuffer
{
    std::vector<char> bytes;
    size_t sent = 0;

    bool empty() const { return sent == bytes.size(); }
    size_t pending() const { return bytes.size() - sent; }
    // Sends what the socket takes now; false when the connection failed.
    bool sendTo(int fd)
    {
        while (!empty()) {
            const ssize_t n = send(fd, bytes.data() + sent, pending(), MSG_NOSIGNAL);
            if (n < 0) {
                if (errno == EAGAIN || errno == EWOULDBLOCK)
                    return true;
                if (errno == EINTR)
                    continue;
                return false;
            }
            consumed(size_t(n));
        }
        return true;
    }
    void consumed(size_t n)
    {
        sent += n;
        if (sent == bytes.size()) {
            bytes.clear(); // capacity kept
            sent = 0;
        } else if (sent > (1u << 20)) {
            bytes.erase(bytes.begin(), bytes.begin() + long(sent));
            sent = 0;
        }
    }
};

enum class ReadResult { Open, Closed, Broken };

// Reads what a non-blocking socket holds, at most maxPieces reads of `piece` bytes, and hands every
// whole frame to onFrame(type, payload, len). Closed: the peer closed or the read failed; Broken:
// a frame stream that cannot be parsed.
template <typename OnFrame>
ReadResult readFrames(int fd, InBuffer &in, size_t piece, int maxPieces, OnFrame onFrame)
{
    for (int i = 0; i < maxPieces; ++i) {
        char *buf = in.space(piece);
        const ssize_t got = read(fd, buf, piece);
        in.commit(piece, got > 0 ? size_t(got) : 0);
        if (got == 0)
            return ReadResult::Closed;
        if (got < 0)
            return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? ReadResult::Open
                                                                             : ReadResult::Closed;
        uint16_t type;
        const char *payload;
        uint32_t len;
        int r;
        while ((r = in.next(&type, &payload, &len)) > 0)
            onFrame(type, payload, len);
        if (r < 0)
            return ReadResult::Broken;
        if (size_t(got) < piece)
            return ReadResult::Open;
    }
    return ReadResult::Open;
}

} // namespace wire
