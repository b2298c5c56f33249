// TelbusTCPserver's reading in turns: a few frames at a time, senders held while a client lags.

#include "frame.h"
#include "telbus_tcp_server.h"
#include "telbus_tcp_server_connection.h"

#include <algorithm>

namespace zgw {

void TelbusTCPserver::slotReadClient()
{
    auto *socket = qobject_cast<QTcpSocket *>(sender());
    if (!socket)
        return;
    const std::shared_ptr<Connection> conn = connections.value(socket);
    if (!conn || conn->dropping) {
        socket->readAll();
        return;
    }
    if (!conn->readScheduled)
        readConnection(conn);
}

void TelbusTCPserver::readConnection(const std::shared_ptr<Connection> &conn)
{
    QTcpSocket *socket = conn->socket;
    int handled = 0;
    Frame frame;
    while (socket && !conn->dropping && handled < FramesPerTurn) {
        if (otherClientAbove(conn.get(), maxPendingOutput)) {
            holdReader(conn.get());
            return;
        }
        if (conn->reader.next(&frame)) {
            conn->heldOrder = 0;
            processFrame(conn.get(), frame);
            ++handled;
            continue;
        }
        if (socket->bytesAvailable() <= 0)
            return;
        conn->reader.append(socket->read(ReadPiece));
    }
    if (handled >= FramesPerTurn)
        scheduleRead(conn);
}

void TelbusTCPserver::scheduleRead(const std::shared_ptr<Connection> &conn)
{
    if (conn->readScheduled || conn->dropping)
        return;
    conn->readScheduled = true;
    // Queued: the other sockets are written and read before this one goes on.
    std::weak_ptr<Connection> weak = conn;
    QMetaObject::invokeMethod(
        this,
        [this, weak] {
            const std::shared_ptr<Connection> c = weak.lock();
            if (!c)
                return;
            c->readScheduled = false;
            if (c->socket && !c->dropping)
                readConnection(c);
        },
        Qt::QueuedConnection);
}

bool TelbusTCPserver::otherClientAbove(const Connection *except, qint64 limit) const
{
    // Asked before every frame, of every client: plain fields first, no socket pointer followed.
    for (const Connection *c : recipients)
        if (pendingOutput(c) > limit && c != except && !c->dropping)
            return true;
    return false;
}

void TelbusTCPserver::resumeHeldReaders()
{
    for (Connection *c : qAsConst(recipients))
        noteBacklog(c);
    // The same test that held a sender frees it: with a stricter one, a client that stops reading
    // just under the bound would hold the sender for ever.
    QVector<std::shared_ptr<Connection>> freed;
    for (const std::shared_ptr<Connection> &c : qAsConst(connections)) {
        if (c->held && !otherClientAbove(c.get(), maxPendingOutput)) {
            c->held = false;
            --heldReaders;
            freed.append(c);
        }
    }
    // Read again in the order they were held (the reads are queued): a flood that fills the bound
    // again at once does not take every opening from a command that has waited longer.
    std::sort(freed.begin(), freed.end(),
              [](const std::shared_ptr<Connection> &a, const std::shared_ptr<Connection> &b) {
                  return a->heldOrder < b->heldOrder;
              });
    for (const std::shared_ptr<Connection> &c : qAsConst(freed))
        scheduleRead(c);
}

void TelbusTCPserver::holdReader(Connection *conn)
{
    if (conn->held)
        return;
    conn->held = true;
    // Held again before it could handle a frame: it keeps its place.
    if (conn->heldOrder == 0)
        conn->heldOrder = ++heldCount;
    // The clients that stopped reading go now, all together, not only the one above the bound.
    if (++heldReaders == 1) {
        holdStartNs = clock.nsecsElapsed();
        dropSpentClients();
    }
}

} // namespace zgw
