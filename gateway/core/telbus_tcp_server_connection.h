// Private to TelbusTCPserver's source files: the state kept for each socket.

#pragma once

#include "frame_reader.h"
#include "telbus_tcp_server.h"

#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include <cstring>
#include <memory>

namespace zgw {

// Inline, not in an anonymous namespace: StageBuffer and Connection are the same in every source
// file of the class, and so must be what they use.

// A socket's bytes go into its frame reader in pieces of this size, so the reader holds little.
inline constexpr qint64 ReadPiece = 64 * 1024;
// Staged output goes out at once beyond this, so it never holds much.
inline constexpr int StageLimit = 64 * 1024;

// Bytes gathered for one client. Every record passes here once per client, so it is a plain
// buffer of StageLimit bytes: no reference count and no growth checks of a shared array.
struct StageBuffer
{
    std::unique_ptr<char[]> bytes;
    int size = 0;
    int capacity = 0;

    bool isEmpty() const { return size == 0; }
    const char *constData() const { return bytes.get(); }
    void append(const char *p, int n)
    {
        if (size + n > capacity) {
            // Only a record larger than StageLimit grows it past that; release() gives it back.
            const int newCapacity = qMax(size + n, StageLimit);
            std::unique_ptr<char[]> grown(new char[size_t(newCapacity)]);
            if (size > 0)
                memcpy(grown.get(), bytes.get(), size_t(size));
            bytes = std::move(grown);
            capacity = newCapacity;
        }
        memcpy(bytes.get() + size, p, size_t(n));
        size += n;
    }
    void clear()
    {
        size = 0;
        if (capacity > StageLimit)
            release();
    }
    void release()
    {
        bytes.reset();
        size = capacity = 0;
    }
};

struct TelbusTCPserver::Connection
{
    QPointer<QTcpSocket> socket;
    // Frames for this client gathered during one pass of the event loop, written in one go.
    StageBuffer staged;
    qint64 inSocket = 0; // bytes the socket holds, as of its last write or bytesWritten
    bool inDirty = false;
    FrameReader reader = FrameReader::forGateway();
    QTimer identificationTimer;
    qint64 lastTakenNs = 0;  // when it was last seen taking a byte, or with nothing unsent
    quint64 handed = 0;      // bytes handed to the kernel so far
    quint64 ackedSeen = 0;   // of those, acknowledged by the client at the last look
    qint64 queuedSeen = 0;   // unacknowledged at the last look
    bool graceSpent = false; // a whole grace with output unsent and nothing taken
    bool dropping = false;
    bool refusalReported = false;
    bool held = false; // not read while another client lags behind
    // When it was first held and has handled no frame since (0: not waiting): the order in which
    // held senders are read again.
    quint64 heldOrder = 0;
    qint64 aboveSinceNs = -1; // since when its unsent output has been above the bound; -1: not above
    quint64 ackedAtAbove = 0; // bytes it had acknowledged then
    bool readScheduled = false;
};

inline qint64 TelbusTCPserver::pendingOutput(const Connection *conn)
{
    return conn->staged.size + conn->inSocket;
}

} // namespace zgw
