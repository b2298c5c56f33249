#pragma once

#include <QHostAddress>
#include <QTcpServer>

// A loopback port nothing listens on right now (0 when none could be had): for a peer that must
// find the port closed, or for a server the test starts on it next.
inline quint16 freeLoopbackPort()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}
