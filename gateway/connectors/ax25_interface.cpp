/*
 * Runs the TCP side of an AX.25 radio link for a subclass that frames and decodes its engine's
 * stream. The constructor wires the socket's signals to the handlers here, and connectToEngine
 * clears reading state and the subclass's receiver before it connects. OnReadyRead then reads in
 * bounded turns, hands each decoded frame on through PacketArrived and schedules its next turn
 * through a zero-interval single-shot timer. Outgoing bytes go through writeToEngine, which
 * refuses a frame while the limit or more already waits. m_ready says whether frames may go out,
 * and m_reading gates delivery until stopReading clears it.
 */
#include "ax25_interface.h"

#include "ax25_frame.h"
#include "lookup_tcp_socket.h"

#include <QDebug>
#include <QHostAddress>
#include <QPointer>
#include <QTcpSocket>

namespace zgw {

AX25_interface::AX25_interface(const QByteArray &groundCallsign, const QByteArray &boardCallsign,
                               quint8 groundSsid, quint8 boardSsid, QObject *parent)
    : QObject(parent), groundCallsign(groundCallsign), boardCallsign(boardCallsign), groundSsid(groundSsid),
      boardSsid(boardSsid), m_socket(new LookupTcpSocket(this))
{
    connect(m_socket, &QTcpSocket::connected, this, &AX25_interface::OnConnected);
    connect(m_socket, &QTcpSocket::readyRead, this, &AX25_interface::OnReadyRead);
    connect(m_socket, &QTcpSocket::errorOccurred, this, &AX25_interface::error);
    connect(m_socket, &QTcpSocket::disconnected, this, &AX25_interface::onDisconnected);
    // Bounded, so an engine that sends faster than the gateway handles is held back by TCP.
    m_socket->setReadBufferSize(ReadBufferPieces * ReadPiece);
    // A socket emits no new readyRead for bytes already in its buffer: the next turn comes from here.
    m_nextReadTurn.setSingleShot(true);
    // Interval 0 runs the next turn only after the event loop has handled other pending events,
    // rather than calling OnReadyRead again directly.
    m_nextReadTurn.setInterval(0);
    connect(&m_nextReadTurn, &QTimer::timeout, this, &AX25_interface::OnReadyRead);
}

AX25_interface::~AX25_interface()
{
    // No signals towards a connector that is going away with us.
    m_socket->disconnect(this);
    // abort closes at once and drops unsent bytes; because the signals were cut first, no slot
    // here runs on an object being destroyed.
    m_socket->abort();
}

bool AX25_interface::connectToEngine(const QString &host, quint16 port)
{
    // The three in-progress or up states refuse a new connect; any other state that is not
    // Unconnected is aborted so a fresh connect can start.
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
    // stopReading drops frames left from an earlier connection before m_reading turns on again,
    // and resetReceiver clears the subclass's partial frame, so nothing old reaches the new link.
    m_ready = false;
    stopReading();
    m_reading = true;
    resetReceiver();
    m_socket->connectToHost(host, port, QIODevice::ReadWrite, QAbstractSocket::AnyIPProtocol);
    return true;
}

void AX25_interface::disconnectFromEngine()
{
    m_ready = false;
    stopReading();
    // m_reading is already false, so bytes that arrive while the socket finishes closing are not
    // handed on.
    m_socket->disconnectFromHost();
}

bool AX25_interface::isConnecting() const
{
    const auto s = m_socket->state();
    return s == QAbstractSocket::HostLookupState || s == QAbstractSocket::ConnectingState;
}

bool AX25_interface::isBacklogged() const
{
    // With the default limit of 1,048,576, exactly that many waiting bytes already count as
    // backlogged.
    return m_socket->bytesToWrite() >= m_maxUnsent;
}

bool AX25_interface::leavesRoomAfter(qint64 bytes) const
{
    // Strict comparison: with a limit of 1,000 and 600 bytes waiting, a 400-byte frame reaches
    // 1,000 and so leaves no room.
    return m_socket->bytesToWrite() + bytes < m_maxUnsent;
}

bool AX25_interface::hasUnsent() const
{
    return m_socket->bytesToWrite() > 0;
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
    // What the engine sent before it closed is still handed on, in turns.
    m_ready = false;
}

void AX25_interface::OnReadyRead()
{
    // A turn started by the timer after stopReading does nothing.
    if (!m_reading)
        return;
    // PacketArrived reaches the routing core, which may close or release this interface.
    QPointer<AX25_interface> self(this);
    int handed = 0;
    int pieces = 0;
    // Each pass either hands on one waiting frame or, when none waits, decodes one more piece; a
    // turn ends after 64 frames or after 4 pieces (16 KiB) have been decoded.
    while (handed < FramesPerTurn) {
        if (m_received.empty()) {
            // A protocol failure is acted on only once every frame decoded before it has been
            // handed on.
            const QString failure = streamFailure();
            if (!failure.isEmpty()) {
                failConnection(failure);
                return;
            }
            if (m_socket->bytesAvailable() <= 0)
                return;
            if (pieces == ReadBufferPieces)
                break;
            ++pieces;
            decode(m_socket->read(ReadPiece), m_received);
            continue;
        }
        const QByteArray frame = std::move(m_received.front());
        m_received.pop_front();
        ++handed;
        emit PacketArrived(frame);
        // A slot may have deleted this interface or stopped reading; either way, no further frames
        // may go out.
        if (!self || !m_reading)
            return;
    }
    // Reached only through the frame or piece limit; another turn is queued while frames, socket
    // bytes or an unreported failure remain.
    if (!m_received.empty() || m_socket->bytesAvailable() > 0 || !streamFailure().isEmpty())
        m_nextReadTurn.start();
}

void AX25_interface::stopReading()
{
    m_reading = false;
    m_nextReadTurn.stop();
    // Frames decoded but not yet handed on are dropped.
    m_received.clear();
}

bool AX25_interface::writeToEngine(const QByteArray &bytes)
{
    if (m_socket->state() != QAbstractSocket::ConnectedState)
        return false;
    // Judged by what already waits, so one large frame is never refused for its own size; the
    // socket first hands the kernel what it now takes.
    if (isBacklogged())
        m_socket->flush();
    // Still backlogged after the flush means the kernel took nothing, so the frame is refused and
    // counted in the shared note instead of logged on every call.
    if (isBacklogged()) {
        m_refusedNote->report(QStringLiteral("The radio engine at %1:%2 does not take what it is sent: %3 "
                                             "bytes wait unsent, a frame of %4 bytes refused")
                                  .arg(m_socket->peerAddress().toString())
                                  .arg(m_socket->peerPort())
                                  .arg(m_socket->bytesToWrite())
                                  .arg(bytes.size()));
        return false;
    }
    // A short write counts as a failure.
    if (m_socket->write(bytes) != bytes.size())
        return false;
    m_socket->flush();
    // An error during the flush can close the socket, so the state is checked again before
    // reporting success.
    return m_socket->state() == QAbstractSocket::ConnectedState;
}

void AX25_interface::failConnection(const QString &reason, CodePlace place)
{
    place.logger().warning().noquote() << reason;
    m_ready = false;
    // Reading stops before the abort, so nothing decoded after the violation is handed on.
    stopReading();
    m_socket->abort();
    // Protocol violations reach listeners through the same signal as socket errors, marked as
    // UnknownSocketError.
    emit Error(QAbstractSocket::UnknownSocketError);
}

} // namespace zgw
