// TelbusTCPserver's slow clients: what each one took, its grace, and its drop.

#include "outside_text.h"
#include "tcp_state.h"
#include "telbus_tcp_server.h"
#include "telbus_tcp_server_connection.h"

#include <sys/socket.h>

namespace zgw {

namespace {
// Bytes a client that stopped reading may still acknowledge as its receive buffer fills up.
constexpr quint64 StoppedReaderSlack = 64 * 1024;
} // namespace

void TelbusTCPserver::dropSpentClients()
{
    const qint64 now = clock.nsecsElapsed();
    for (const std::shared_ptr<Connection> &c : qAsConst(connections))
        if (c->graceSpent && !c->dropping && graceRunOut(c.get(), now))
            dropSlowClient(c.get());
}

void TelbusTCPserver::noteProgress(Connection *conn)
{
    if (conn->socket)
        conn->inSocket = conn->socket->bytesToWrite();
    conn->lastTakenNs = clock.nsecsElapsed();
    conn->graceSpent = false;
    noteBacklog(conn);
}

void TelbusTCPserver::noteBacklog(Connection *conn)
{
    if (pendingOutput(conn) <= maxPendingOutput)
        conn->aboveSinceNs = -1;
    else if (conn->aboveSinceNs < 0)
        markAbove(conn);
}

void TelbusTCPserver::markAbove(Connection *conn)
{
    conn->aboveSinceNs = clock.nsecsElapsed();
    conn->ackedAtAbove = ackedBytes(conn);
}

quint64 TelbusTCPserver::ackedBytes(const Connection *conn)
{
    return conn->handed -
           quint64(conn->socket ? tcpUnacknowledged(int(conn->socket->socketDescriptor())) : 0);
}

bool TelbusTCPserver::graceRunOut(Connection *conn, qint64 nowNs)
{
    // What the kernel holds unacknowledged counts as unsent: a client that stopped reading fills
    // its own receive buffer first, long before its output stays in the gateway's buffers. Bytes
    // the kernel merely queued are not taken (its send buffer may just have room); bytes the
    // client acknowledged are.
    const qint64 queued = conn->socket ? tcpUnacknowledged(int(conn->socket->socketDescriptor())) : 0;
    const quint64 acked = conn->handed - quint64(queued);
    const bool taken = acked != conn->ackedSeen;
    conn->ackedSeen = acked;
    conn->queuedSeen = queued;
    if (taken || queued + conn->inSocket == 0) {
        conn->lastTakenNs = nowNs;
        conn->graceSpent = false;
        return false;
    }
    conn->graceSpent = nowNs - conn->lastTakenNs >= qint64(slowClientGraceMs) * 1000000;
    return conn->graceSpent;
}

void TelbusTCPserver::sweepSlowClients()
{
    const qint64 now = clock.nsecsElapsed();
    // Time in which this thread did not run (a sweep much later than due) counts against nobody:
    // what a client took meanwhile could not be seen, and the gateway's own stall is not theirs.
    const qint64 intervalNs = qint64(sweepTimer.interval()) * 1000000;
    if (lastSweepNs >= 0 && now - lastSweepNs > 2 * intervalNs) {
        const qint64 unseen = now - lastSweepNs - intervalNs;
        for (const std::shared_ptr<Connection> &c : qAsConst(connections)) {
            c->lastTakenNs = qMin(now, c->lastTakenNs + unseen);
            if (c->aboveSinceNs >= 0)
                c->aboveSinceNs = qMin(now, c->aboveSinceNs + unseen);
        }
        holdStartNs = qMin(now, holdStartNs + unseen);
    }
    lastSweepNs = now;
    const qint64 graceNs = qint64(slowClientGraceMs) * 1000000;
    bool unsent = false;
    for (const std::shared_ptr<Connection> &c : qAsConst(connections)) {
        if (c->dropping)
            continue;
        if (graceRunOut(c.get(), now)) {
            // A whole grace with nothing taken: it goes when it holds a sender back (above the
            // bound) or while any sender is held; otherwise it harms nobody yet.
            if (pendingOutput(c.get()) > maxPendingOutput || heldReaders > 0) {
                dropSlowClient(c.get());
                continue;
            }
        }
        // It takes some, but has stayed above the bound for a whole grace while senders waited for
        // it: a control center that can never catch up would hold every command for minutes.
        if (heldReaders > 0 && c->aboveSinceNs >= 0 && now - qMax(c->aboveSinceNs, holdStartNs) >= graceNs) {
            // What its kernel took after it went above the bound may be only the rest of its
            // receive buffer: with less than that taken, it is one that does not read.
            if (ackedBytes(c.get()) - c->ackedAtAbove < StoppedReaderSlack)
                dropSlowClient(c.get());
            else
                dropLaggingClient(c.get());
            continue;
        }
        unsent = unsent || c->queuedSeen + c->inSocket > 0;
    }
    if (!unsent) {
        sweepTimer.stop();
        lastSweepNs = -1;
    }
}

namespace {
// A client dropped for what it has not taken gets a reset, not the rest of its output first: it
// learns of the drop at once, however much it still has to read, and the system keeps no orphaned
// connection holding that output for it.
void resetOnClose(QTcpSocket *socket)
{
    const linger now{1, 0};
    ::setsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &now, sizeof now);
}
} // namespace

void TelbusTCPserver::dropSlowClient(Connection *conn)
{
    if (conn->dropping || !conn->socket)
        return;
    slowClientNote.report(QStringLiteral("TCP client does not read what it is sent, connection dropped"));
    resetOnClose(conn->socket);
    dropConnection(conn->socket, QString());
}

namespace {
QString sizeText(qint64 bytes)
{
    if (bytes >= 1024 * 1024 && bytes % (1024 * 1024) == 0)
        return QStringLiteral("%1 MiB").arg(bytes / (1024 * 1024));
    if (bytes >= 1024 && bytes % 1024 == 0)
        return QStringLiteral("%1 KiB").arg(bytes / 1024);
    return QStringLiteral("%1 bytes").arg(bytes);
}

QString durationText(int ms)
{
    return ms % 1000 == 0 ? QStringLiteral("%1 s").arg(ms / 1000) : QStringLiteral("%1 ms").arg(ms);
}
} // namespace

void TelbusTCPserver::dropLaggingClient(Connection *conn)
{
    QTcpSocket *socket = conn->socket;
    if (conn->dropping || !socket)
        return;
    const int index = recordIndexOf(socket);
    const QString name = index >= 0 ? clients.at(index).name : QString();
    const QString peer = socketPeerText(socket);
    // The name is the peer's own text: escaped, it stays inside its quotes and its entry.
    laggingClientNote.report(
        QStringLiteral(
            "TCP client \"%1\" (%2) kept over %3 unsent for %4 while commands waited, connection dropped")
            .arg(escapeOutsideText(name, OutsideTextQuoting::InQuotes), peer, sizeText(maxPendingOutput),
                 durationText(slowClientGraceMs)));
    resetOnClose(socket);
    dropConnection(socket, QString());
}

} // namespace zgw
