// TelbusTCPserver's connections: admission, identification in time, drop and removal.

#include "dead_peer_timeouts.h"
#include "outside_text.h"
#include "telbus_tcp_server.h"
#include "telbus_tcp_server_connection.h"

namespace zgw {

void TelbusTCPserver::slotNewConnection()
{
    while (QTcpSocket *socket = tcpServer->nextPendingConnection()) {
        DeadPeerTimeouts::apply(socket);
        // Echoes and records are small and awaited: no Nagle delay.
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        if (maxClients != 0 && quint32(clients.size()) >= maxClients) {
            limitNote.report(
                QStringLiteral("Connection limit (%1) reached, client rejected").arg(maxClients));
            socket->abort();
            socket->deleteLater();
            continue;
        }
        auto conn = std::make_shared<Connection>();
        conn->socket = socket;
        connections.insert(socket, conn);
        // Bounded, so a sender that is not read is held back by TCP.
        socket->setReadBufferSize(4 * ReadPiece);
        connect(socket, &QTcpSocket::readyRead, this, &TelbusTCPserver::slotReadClient);
        connect(socket, &QTcpSocket::disconnected, this, &TelbusTCPserver::slotDisconnected);
        conn->identificationTimer.setSingleShot(true);
        // A coarse timer may fire 5 % early: no client is closed before its time.
        conn->identificationTimer.setTimerType(Qt::PreciseTimer);
        conn->lastTakenNs = clock.nsecsElapsed();
        Connection *raw = conn.get();
        connect(socket, &QTcpSocket::bytesWritten, this, [this, raw](qint64 bytes) {
            raw->handed += quint64(bytes);
            noteProgress(raw);
            if (heldReaders > 0)
                resumeHeldReaders();
        });
        QPointer<QTcpSocket> guard(socket);
        connect(&conn->identificationTimer, &QTimer::timeout, this, [this, guard] {
            if (guard && recordIndexOf(guard) < 0) {
                lateIdentificationNote.report(
                    QStringLiteral("TCP client did not identify itself in time, connection closed"));
                dropConnection(guard, QString());
            }
        });
        conn->identificationTimer.start(identificationTimeoutMs);
        newConnectionNote.report(QStringLiteral("New TCP connection"));
        // Bytes may already be waiting.
        if (socket->bytesAvailable() > 0)
            QMetaObject::invokeMethod(socket, "readyRead", Qt::QueuedConnection);
    }
}

void TelbusTCPserver::dropConnection(QTcpSocket *socket, const QString &reason, CodePlace place)
{
    const std::shared_ptr<Connection> conn = connections.value(socket);
    if (!conn || conn->dropping)
        return;
    conn->dropping = true;
    conn->identificationTimer.stop();
    if (!reason.isEmpty())
        place.logger().warning().noquote() << reason;
    // Later, so no caller up the stack (a broadcast, a frame loop) sees its records vanish.
    QPointer<QTcpSocket> guard(socket);
    QTimer::singleShot(0, this, [this, guard] {
        if (!guard)
            return;
        guard->abort(); // emits disconnected when it was connected
        removeConnection(guard);
    });
}

void TelbusTCPserver::closeNormally(QTcpSocket *socket, const std::optional<QString> &name)
{
    const std::shared_ptr<Connection> conn = connections.value(socket);
    // A drop under way keeps its reset.
    if (!conn || conn->dropping)
        return;
    forgetConnection(socket);
    conn->identificationTimer.stop();
    // The name is the peer's own text: escaped, it stays inside its quotes and its entry.
    const QString who =
        name ? QStringLiteral("TCP client \"%1\" (%2)")
                   .arg(escapeOutsideText(*name, OutsideTextQuoting::InQuotes), socketPeerText(socket))
             : QStringLiteral("TCP connection %1").arg(socketPeerText(socket));
    // Frames read and not handled yet are not handled now either.
    closing.close(socket, who, conn->reader.bufferedBytes());
}

void TelbusTCPserver::slotDisconnected()
{
    removeConnection(qobject_cast<QTcpSocket *>(sender()));
}

void TelbusTCPserver::removeConnection(QTcpSocket *socket)
{
    if (!socket || !connections.contains(socket))
        return;
    for (int i = clients.size() - 1; i >= 0; --i) {
        if (clients.at(i).socket == socket) {
            const quint32 id = clients.at(i).id;
            clients.removeAt(i);
            emit signalDisconnected(id);
        }
    }
    forgetConnection(socket);
    socket->deleteLater();
    disconnectedNote.report(QStringLiteral("TCP client disconnected"));
    // The one that lagged may be gone.
    if (heldReaders > 0)
        resumeHeldReaders();
}

void TelbusTCPserver::forgetConnection(QTcpSocket *socket)
{
    const std::shared_ptr<Connection> conn = connections.take(socket);
    if (conn) {
        if (conn->held)
            --heldReaders;
        dirty.removeAll(conn.get());
        recipients.removeAll(conn.get());
    }
    socket->disconnect(this);
}

int TelbusTCPserver::recordIndexOf(const QTcpSocket *socket) const
{
    if (!socket)
        return -1;
    for (int i = 0; i < clients.size(); ++i)
        if (clients.at(i).socket == socket)
            return i;
    return -1;
}

quint32 TelbusTCPserver::nextClientId() const
{
    if (clients.isEmpty())
        return 0;
    const quint32 last = clients.last().id;
    return last >= 0xFFFFFFFEu ? 0 : last + 1;
}

void TelbusTCPserver::addClient(const zgw::tgd_client_info_t &record)
{
    clients.append(record);
    recipients.append(connections.value(record.socket).get());
    emit newClientAdded(record);
}

} // namespace zgw
