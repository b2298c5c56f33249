#pragma once

#include <QAbstractSocket>

#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

// The kernel's state of a connection (TCP_ESTABLISHED, TCP_CLOSE_WAIT, ...), -1 when unknown or
// closed here. Qt reports a close or a reset only once it has read every byte before it.
inline int tcpState(int fd)
{
    tcp_info info{};
    socklen_t size = sizeof info;
    if (fd < 0 || ::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &size) != 0)
        return -1;
    return info.tcpi_state;
}

inline int tcpState(const QAbstractSocket *socket)
{
    return tcpState(int(socket->socketDescriptor()));
}

// Bytes handed to the kernel that the peer has not acknowledged yet; 0 when unknown.
inline qint64 tcpUnacknowledged(int fd)
{
    int queued = 0;
    if (fd < 0 || ::ioctl(fd, SIOCOUTQ, &queued) != 0)
        return 0;
    return queued;
}
