#pragma once

#include <QHostAddress>
#include <QString>
#include <QTcpServer>

// A virtual CAN bus of the test's own, so a test neither joins nor disturbs the machine's shared
// bus (port 35468) or another test's: the interface name in URL form on a free loopback port. The
// first process to open a device on it hosts its server (one bus server per process).
inline QString ownVirtualBus(int channel = 0)
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return QString();
    return QStringLiteral("tcp://127.0.0.1:%1/can%2").arg(probe.serverPort()).arg(channel);
}
