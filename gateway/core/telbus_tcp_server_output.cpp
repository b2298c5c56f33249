// TelbusTCPserver's output: bytes staged per client and written once per pass of the event loop.

#include "telbus_tcp_server.h"
#include "telbus_tcp_server_connection.h"

#include <sys/socket.h>

namespace zgw {

void TelbusTCPserver::write(QTcpSocket *socket, const QByteArray &bytes)
{
    if (!socket)
        return;
    const std::shared_ptr<Connection> conn = connections.value(socket);
    if (conn)
        stage(conn.get(), bytes);
}

void TelbusTCPserver::stage(Connection *conn, const char *bytes, int size)
{
    if (conn->dropping || !conn->socket)
        return;
    // Out before the buffer would have to grow.
    if (!conn->staged.isEmpty() && conn->staged.size + size > StageLimit)
        flushStaged(conn);
    conn->staged.append(bytes, size);
    if (conn->staged.size >= StageLimit) {
        flushStaged(conn);
    } else if (!conn->inDirty) {
        conn->inDirty = true;
        dirty.append(conn);
        if (!flushTimer.isActive())
            flushTimer.start();
    }
    const qint64 pending = pendingOutput(conn);
    if (pending <= maxPendingOutput)
        return;
    if (conn->aboveSinceNs < 0)
        markAbove(conn);
    if (pending > HardPendingFactor * maxPendingOutput ||
        (conn->graceSpent && graceRunOut(conn, clock.nsecsElapsed())))
        dropSlowClient(conn);
}

void TelbusTCPserver::flushAll()
{
    flushTimer.stop();
    const QVector<Connection *> batch = std::move(dirty);
    dirty.clear();
    for (Connection *c : batch) {
        c->inDirty = false;
        flushStaged(c);
    }
    drainBacklogs();
    // Output went out: who takes none of it is watched until everything is taken.
    if (!sweepTimer.isActive())
        sweepTimer.start();
    // Bytes the kernel took at once raise no bytesWritten: a held sender may be free now.
    if (heldReaders > 0)
        resumeHeldReaders();
}

void TelbusTCPserver::drainBacklogs()
{
    // A socket writes one piece of its buffer per write notification while a pass can add one: a
    // client that fell behind would stay behind. Its backlog goes out here, as far as the kernel
    // takes it. A write error found now closes the socket at once, and its connection goes with it:
    // the sockets are gathered first, and nothing of a connection is used after its flush.
    QVector<QPointer<QTcpSocket>> behind;
    for (const Connection *c : qAsConst(recipients))
        if (c->inSocket > 0 && c->socket && !c->dropping)
            behind.append(c->socket);
    for (const QPointer<QTcpSocket> &socket : qAsConst(behind))
        if (socket && connections.contains(socket))
            socket->flush();
}

void TelbusTCPserver::flushStaged(Connection *conn)
{
    if (conn->staged.isEmpty())
        return;
    QTcpSocket *socket = conn->socket;
    if (!socket || conn->dropping) {
        conn->staged.release();
        return;
    }
    const char *data = conn->staged.constData();
    qint64 size = conn->staged.size;
    // Nothing queued in the socket: straight to the kernel, which takes it all nearly always.
    if (socket->bytesToWrite() == 0 && socket->state() == QAbstractSocket::ConnectedState) {
        const ssize_t n =
            ::send(int(socket->socketDescriptor()), data, size_t(size), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0) {
            data += n;
            size -= n;
            conn->handed += quint64(n);
            // Nothing was outstanding at the last look: its grace counts from this output on.
            if (conn->queuedSeen == 0)
                conn->lastTakenNs = clock.nsecsElapsed();
        }
    }
    // The rest waits in the socket, which writes it as the peer reads (and drainBacklogs). Copied
    // into the socket's own compact buffer: handing over the staging buffer would keep its spare
    // capacity alive for every pass, several times the bytes it holds for a client that lags.
    if (size > 0)
        socket->write(data, size);
    conn->staged.clear(); // its StageLimit bytes kept for the next pass
    // Counted once the staged bytes are gone, so the unsent output it judges is the true one.
    conn->inSocket = socket->bytesToWrite();
    noteBacklog(conn);
}

} // namespace zgw
