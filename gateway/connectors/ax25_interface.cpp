#include "ax25_interface.h"

#include "ax25_frame.h"

#include <QDebug>
#include <QTcpSocket>

namespace zgw {

AX25_interface::AX25_interface(const QByteArray &groundCallsign, const QByteArray &boardCallsign,
                               quint8 groundSsid, quint8 boardSsid, QObject *parent)
    : QObject(parent), groundCallsign(groundCallsign), boardCallsign(boardCallsign), groundSsid(groundSsid),
      boardSsid(boardSsid), m_socket(new QTcpSocket(this))
{
    connect(m_socket, &QTcpSocket::connected, this, &AX25_interface::OnConnected);
    connect(m_socket, &QTcpSocket::readyRead, this, &AX25_interface::OnReadyRead);
    connect(m_socket, &QTcpSocket::errorOccurred, this, &AX25_interface::error);
    connect(m_socket, &QTcpSocket::disconnected, this, &AX25_interface::onDisconnected);
}

AX25_interface::~AX25_interface()
{
    // No signals towards a connector that is going away with us.
    m_socket->disconnect(this);
    m_socket->abort();
}

bool AX25_interface::connectToEngine(const QString &host, quint16 port)
{
    switch (m_socket->state()) {
    case QAbstractSocket::HostLookupState:
    case QAbstractSocket::ConnectingState:
    case QAbstractSocket::ConnectedState:
        return false;
    case QAbstractSocket::UnconnectedState:
        break;
    default:
        m_socket->abort();
        break;
    }
    m_ready = false;
    resetReceiver();
    m_socket->connectToHost(host, port, QIODevice::ReadWrite, QAbstractSocket::AnyIPProtocol);
    return true;
}

void AX25_interface::disconnectFromEngine()
{
    m_ready = false;
    m_socket->disconnectFromHost();
}

bool AX25_interface::isConnecting() const
{
    const auto s = m_socket->state();
    return s == QAbstractSocket::HostLookupState || s == QAbstractSocket::ConnectingState;
}

AX25Header AX25_interface::currentHeader() const
{
    return ax25_build_header(groundCallsign, boardCallsign, groundSsid, boardSsid);
}

void AX25_interface::OnConnected()
{
    m_ready = true;
    emit Connected();
}

void AX25_interface::error(QAbstractSocket::SocketError socketError)
{
    m_ready = false;
    emit Error(socketError);
}

void AX25_interface::onDisconnected()
{
    m_ready = false;
}

bool AX25_interface::writeToEngine(const QByteArray &bytes)
{
    if (m_socket->state() != QAbstractSocket::ConnectedState)
        return false;
    if (m_socket->write(bytes) != bytes.size())
        return false;
    m_socket->flush();
    return m_socket->state() == QAbstractSocket::ConnectedState;
}

void AX25_interface::failConnection(const QString &reason)
{
    qWarning().noquote() << reason;
    m_ready = false;
    m_socket->abort();
    emit Error(QAbstractSocket::UnknownSocketError);
}

} // namespace zgw
