#pragma once

#include <QAbstractSocket>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

// The kernel's state of a socket's connection (TCP_ESTABLISHED, TCP_CLOSE_WAIT, ...), -1 when
// unknown or closed here. Qt reports a close or a reset only once it has read every byte before it.
inline int tcpState(const QAbstractSocket *socket)
{
    tcp_info info{};
    socklen_t size = sizeof info;
    if (::getsockopt(int(socket->socketDescriptor()), IPPROTO_TCP, TCP_INFO, &info, &size) != 0)
        return -1;
    return info.tcpi_state;
}
