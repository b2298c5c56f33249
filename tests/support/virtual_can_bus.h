#pragma once

#include "free_loopback_port.h"

#include <QString>
#include <QTest>

#include <functional>

// A virtual CAN bus of the test's own, so a test neither joins nor disturbs the machine's shared
// bus (port 35468) or another test's: the interface name in URL form on a free loopback port. The
// first process to open a device on it hosts its server (one bus server per process).
inline QString ownVirtualBus(int channel = 0)
{
    const quint16 port = freeLoopbackPort();
    if (port == 0)
        return QString();
    return QStringLiteral("tcp://127.0.0.1:%1/can%2").arg(port).arg(channel);
}

// A client that reports itself connected is not yet on the bus: the bus server learns the
// client's channel from a line the client sends after connecting, and frames it reads before
// that line pass the client by. This sends numbered probes (1, 2, ...) towards the client until
// the last one sent is heard, so no probe is still on its way when it returns true.
// `send(n)` sends probe n; `lastHeard()` gives the number of the last probe heard, 0 for none.
inline bool waitUntilOnBus(const std::function<bool(quint16)> &send,
                           const std::function<quint16()> &lastHeard, int ms = 5000)
{
    quint16 sent = 0;
    for (int waited = 0; waited <= ms; waited += 50) {
        const quint16 heard = lastHeard();
        if (sent != 0 && heard == sent)
            return true;
        if (heard == 0 && !send(++sent))
            return false;
        QTest::qWait(50);
    }
    return false;
}
