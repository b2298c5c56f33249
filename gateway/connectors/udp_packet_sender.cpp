/*
 * Owns the link's receive and send sockets. bindAndJoin checks that the host is IPv4, binds the
 * receive socket on the link port with sharing, joins the group if it is multicast, binds the send
 * socket on a port the system picks, and takes a snapshot of the machine's addresses. send writes
 * each datagram to the group and port. readyRead on either socket runs OnReadyRead, which reads
 * one turn from each socket. Only the receive socket drops our own looped-back datagrams. Socket
 * errors after binding pass through error() as the Error signal.
 */
#include "udp_packet_sender.h"

#include "outside_text.h"

#include <QDebug>
#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QPointer>
#include <QUdpSocket>

namespace zgw {

UDP_PacketSender::UDP_PacketSender(QObject *parent, int noteWindowMs)
    : QObject(parent), m_rx(new QUdpSocket(this)), m_tx(new QUdpSocket(this)),
      m_datagramNote(std::make_shared<RepeatedDiagnostic>(QtInfoMsg, nullptr,
                                                          RepeatedDiagnostic::DefaultFreeLines, noteWindowMs))
{
    connect(m_rx, &QUdpSocket::readyRead, this, &UDP_PacketSender::OnReadyRead);
    // Replies addressed to the sending port arrive on this socket.
    connect(m_tx, &QUdpSocket::readyRead, this, &UDP_PacketSender::OnReadyRead);
    connect(m_rx, &QUdpSocket::errorOccurred, this, &UDP_PacketSender::error);
    connect(m_tx, &QUdpSocket::errorOccurred, this, &UDP_PacketSender::error);
}

bool UDP_PacketSender::bindAndJoin(const QString &host, quint16 port)
{
    // Closing first makes a second bindAndJoin start from unbound sockets.
    close();
    m_port = port;
    m_errorString.clear();
    m_bindError = QAbstractSocket::UnknownSocketError;
    const QHostAddress group(host.trimmed());
    // Names are not resolved: a hostname parses as a null address and is rejected, as is any IPv6
    // address.
    if (group.isNull() || group.protocol() != QAbstractSocket::IPv4Protocol) {
        m_errorString = QStringLiteral("\"%1\" is not an IPv4 address")
                            .arg(escapeOutsideText(host, OutsideTextQuoting::InQuotes));
        m_bindError = QAbstractSocket::UnsupportedSocketOperationError;
        return false;
    }
    m_group = group;
    // Errors while binding are reported by the return value, not by the error slot.
    const QSignalBlocker blockRx(m_rx);
    const QSignalBlocker blockTx(m_tx);
    // Shared, so that a simulator on this machine can listen to the same group and port.
    bool ok = m_rx->bind(QHostAddress(QHostAddress::AnyIPv4), port,
                         QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint);
    if (!ok) {
        m_errorString = QStringLiteral("binding port %1: %2").arg(port).arg(m_rx->errorString());
        m_bindError = m_rx->error();
    } else if (m_group.isMulticast() && !m_rx->joinMulticastGroup(m_group)) {
        m_errorString = QStringLiteral("joining group %1: %2").arg(m_group.toString(), m_rx->errorString());
        m_bindError = m_rx->error();
        ok = false;
    } else if (!m_tx->bind(QHostAddress(QHostAddress::AnyIPv4), quint16(0))) {
        m_errorString = QStringLiteral("binding the sending socket: %1").arg(m_tx->errorString());
        m_bindError = m_tx->error();
        ok = false;
    }
    if (!ok) {
        // Both sockets are closed on any failure, so isBound() stays false and send returns -1.
        close();
        return false;
    }
    m_tx->setSocketOption(QAbstractSocket::MulticastTtlOption, MulticastTtl);
    // Peers on this machine must hear us; our own copies are dropped by source port instead.
    m_tx->setSocketOption(QAbstractSocket::MulticastLoopbackOption, 1);
    // Addresses that appear after binding are not recognised as ours until the next bindAndJoin.
    m_ownAddresses = QNetworkInterface::allAddresses();
    return true;
}

void UDP_PacketSender::close()
{
    // abort drops both sockets at once, along with any pending datagrams.
    m_rx->abort();
    m_tx->abort();
}

bool UDP_PacketSender::isBound() const
{
    return m_rx->state() == QAbstractSocket::BoundState && m_tx->state() == QAbstractSocket::BoundState;
}

quint16 UDP_PacketSender::sendingPort() const
{
    return m_tx->localPort();
}

qint64 UDP_PacketSender::send(const QByteArray &payload)
{
    if (!isBound())
        return -1;
    return m_tx->writeDatagram(payload, m_group, m_port);
}

void UDP_PacketSender::OnConnected()
{
    emit Connected();
}

void UDP_PacketSender::OnReadyRead()
{
    // A PacketArrived slot may destroy this object; the send socket is then never read.
    QPointer<UDP_PacketSender> self(this);
    readFrom(m_rx, true);
    if (self)
        readFrom(m_tx, false);
}

void UDP_PacketSender::readFrom(QUdpSocket *socket, bool dropOwn)
{
    QPointer<UDP_PacketSender> self(this);
    // Our own looped-back datagrams count too, so every turn with data pending reads something.
    for (int taken = 0; self && taken < DatagramsPerTurn && socket->hasPendingDatagrams(); ++taken) {
        const QNetworkDatagram datagram = socket->receiveDatagram();
        if (!datagram.isValid())
            break;
        // Only the receive socket filters; the send socket only gets datagrams sent to its own
        // port.
        if (dropOwn && isOwnDatagram(datagram.senderAddress(), quint16(datagram.senderPort())))
            continue;
        const QByteArray data = datagram.data();
        // The peer's bytes up to the first zero, escaped: a line end in them starts no entry.
        const QString text =
            QString::fromLatin1(data.constData(), int(qstrnlen(data.constData(), uint(data.size()))));
        m_datagramNote->report(QStringLiteral("Received IPv4 datagram: \"%1\"")
                                   .arg(escapeOutsideText(text, OutsideTextQuoting::InQuotes)));
        emit PacketArrived(data);
    }
}

bool UDP_PacketSender::isOwnDatagram(const QHostAddress &sender, quint16 senderPort) const
{
    // A different source port cannot be ours, so the address checks only run for our sending port.
    if (senderPort != m_tx->localPort())
        return false;
    // A group on lo may report the unspecified address as the source.
    if (sender.isLoopback() ||
        sender.isEqual(QHostAddress(QHostAddress::AnyIPv4), QHostAddress::ConvertV4MappedToIPv4))
        return true;
    // The snapshot from bindAndJoin covers the machine's other interface addresses.
    for (const QHostAddress &own : m_ownAddresses) {
        if (own.isEqual(sender, QHostAddress::ConvertV4MappedToIPv4))
            return true;
    }
    return false;
}

void UDP_PacketSender::error(QAbstractSocket::SocketError socketError)
{
    qInfo() << "Socket error" << socketError;
    emit Error(socketError);
}

} // namespace zgw
