/*
 * Turns on TCP keep-alive for a connected socket and sets its limits through setsockopt on Qt's
 * descriptor.
 */
#include "dead_peer_timeouts.h"

#include <QAbstractSocket>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace zgw {

namespace {
bool setOption(int fd, int level, int name, int value)
{
    return ::setsockopt(fd, level, name, &value, sizeof(value)) == 0;
}
} // namespace

bool DeadPeerTimeouts::apply(QAbstractSocket *socket)
{
    if (!socket || socket->socketDescriptor() < 0)
        return false;
    const int fd = int(socket->socketDescriptor());
    // Each option is tried even after one fails, because ok is combined after the call. With 60 s
    // idle and 6 probes 10 s apart, a silent peer is given up after about 120 s.
    bool ok = setOption(fd, SOL_SOCKET, SO_KEEPALIVE, 1);
    ok = setOption(fd, IPPROTO_TCP, TCP_KEEPIDLE, IdleSeconds) && ok;
    ok = setOption(fd, IPPROTO_TCP, TCP_KEEPINTVL, IntervalSeconds) && ok;
    ok = setOption(fd, IPPROTO_TCP, TCP_KEEPCNT, Probes) && ok;
    ok = setOption(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, UserTimeoutMs) && ok;
    return ok;
}

} // namespace zgw
