/*
 * Connects a UDP_PacketSender to the connector state machine. HW_init binds and joins; it reaches
 * HW_READY through the sender's Connected signal, or HW_ERROR with the bind error in hwInfo.
 * sendMessage sends one encoded message per datagram. OnPacketArrived splits each datagram into
 * messages and delivers them in order.
 */
#include "udp_connector.h"

#include "can_transport.h"
#include "outside_text.h"
#include "repeat_filter.h"
#include "telbus_payload.h"
#include "udp_packet_sender.h"

#include <QDebug>
#include <QPointer>

namespace zgw {

namespace {
// Shared by the connectors that replace each other while binding fails: the same failure is
// reported once, not at every retry.
RepeatFilter &bindFailures()
{
    // A function-local static, so every UDP_Connector in the process shares one filter.
    static RepeatFilter filter;
    return filter;
}
} // namespace

UDP_Connector::UDP_Connector(const QString &host, quint16 port, QObject *parent)
    : AbstractConnector(parent), host(host), port(port), m_sender(new UDP_PacketSender(this))
{
    connectorName = QStringLiteral("UDP");
    connect(m_sender, &UDP_PacketSender::Connected, this, &UDP_Connector::OnConnected);
    connect(m_sender, &UDP_PacketSender::Error, this, &UDP_Connector::OnError);
    connect(m_sender, &UDP_PacketSender::PacketArrived, this, &UDP_Connector::OnPacketArrived);
    // Received messages go to the routing core through the hooks of the transport that whoever
    // builds the connector gives it (setTransport).
    setState(HW_NOTINIT);
}

void UDP_Connector::HW_init()
{
    if (m_sender->bindAndJoin(host, port)) {
        // A success resets the filter, so the next failure is logged again.
        bindFailures().reset();
        // This emits the sender's Connected signal, which reaches OnConnected and sets HW_READY.
        m_sender->OnConnected();
        return;
    }
    if (bindFailures().pass(m_sender->errorString())) {
        qInfo().noquote() << QStringLiteral(
                                 "IPv4 failed. Ready to multicast datagrams to group %1 on port %2")
                                 .arg(escapeOutsideText(host))
                                 .arg(port);
        qCritical().noquote() << QStringLiteral("UDP link: %1").arg(m_sender->errorString());
    }
    // UnknownSocketError is -1, so qMax stores it as 0.
    hwInfo = quint32(qMax(0, int(m_sender->bindError())));
    setState(HW_ERROR);
}

void UDP_Connector::HW_close()
{
    m_sender->close();
    hwInfo = 0;
    setState(HW_NOTINIT);
}

qint64 UDP_Connector::sendMessage(const telbus_message &msg)
{
    const QByteArray payload = encodeTelbusMessage(msg);
    if (payload.isEmpty())
        return -1;
    // A datagram written only in part counts as a failure.
    return m_sender->send(payload) == payload.size() ? qint64(msg.dlen) : -1;
}

void UDP_Connector::OnConnected()
{
    hwInfo = 0;
    setState(HW_READY);
}

void UDP_Connector::OnError(QAbstractSocket::SocketError socketError)
{
    hwInfo = quint32(socketError < 0 ? 0 : socketError);
    setState(HW_ERROR);
}

void UDP_Connector::OnPacketArrived(QByteArray datagram)
{
    rxPendingBytes = quint32(datagram.size());
    // A truncated tail of the datagram is dropped without a message.
    const QVector<telbus_message> messages = splitTelbusMessages(datagram);
    // A delivered message may lead to this connector being destroyed; the loop then stops before
    // touching it.
    QPointer<UDP_Connector> self(this);
    for (const telbus_message &msg : messages) {
        deliverMessage(msg);
        if (!self)
            return;
    }
}

} // namespace zgw
