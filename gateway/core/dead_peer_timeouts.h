#pragma once

class QAbstractSocket;

namespace zgw {

// Keep-alive and retransmission limits that free a dead peer's connection within about two
// minutes (the system's keep-alive waits two hours before its first probe).
class DeadPeerTimeouts
{
public:
    static constexpr int IdleSeconds = 60;
    static constexpr int IntervalSeconds = 10;
    static constexpr int Probes = 6;
    // Unacknowledged data (where keep-alive probes are not sent) gives up after this long.
    static constexpr int UserTimeoutMs = 120000;

    // Applies the limits to a connected socket; false when the system refused one of them.
    static bool apply(QAbstractSocket *socket);
};

} // namespace zgw
