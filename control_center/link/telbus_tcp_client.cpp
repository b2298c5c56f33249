#include "telbus_tcp_client.h"

#include "ax25_callsign.h"
#include "frame_builders.h"
#include "lookup_tcp_socket.h"
#include "outside_text.h"
#include "protocol_types.h"
#include "tcp_state.h"

#include <QDateTime>
#include <QTcpSocket>

#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace {

// The server's name comes from outside: keep it to one printable line.
QString printable(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c.isPrint())
            out.append(c);
    }
    return out;
}

// The socket's pending error; asking clears it.
int takeSocketError(const QTcpSocket *socket)
{
    int err = 0;
    socklen_t size = sizeof err;
    if (::getsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_ERROR, &err, &size) != 0)
        return 0;
    return err;
}

} // namespace

TelbusTCPclient::TelbusTCPclient(const QString &host, quint16 port, bool satSim, QObject *parent)
    : QObject(parent), m_host(host), m_port(port), m_satSim(satSim), m_reader(FrameReader::forControlCenter())
{
    registerProtocolTypes();
    qRegisterMetaType<TelbusTCPclient::ConnState>("TelbusTCPclient::ConnState");
    qRegisterMetaType<TelbusTCPclient::HwConnState>("TelbusTCPclient::HwConnState");

    m_socket = new LookupTcpSocket(this);
    // Bounded, so a flood the reader cannot keep up with waits in TCP.
    m_socket->setReadBufferSize(ReadBufferSize);
    m_nextReadTurn.setSingleShot(true);
    m_nextReadTurn.setInterval(0);
    connect(&m_nextReadTurn, &QTimer::timeout, this, &TelbusTCPclient::readTurn);
    connect(m_socket, &QTcpSocket::connected, this, &TelbusTCPclient::slotConnected);
    connect(m_socket, &QTcpSocket::readyRead, this, &TelbusTCPclient::slotReadyRead);
    connect(m_socket, &QTcpSocket::errorOccurred, this, &TelbusTCPclient::slotError);
    connect(m_socket, &QTcpSocket::disconnected, this, &TelbusTCPclient::slotDisconnected);
    connect(m_socket, &QTcpSocket::bytesWritten, this, &TelbusTCPclient::handleBytesWritten);

    m_connState = ConnNone;
    emit connChanged(m_connState);
    m_hwState = HwConnUnknown;
    emit hw_connStateChanged(m_hwState);
}

TelbusTCPclient::~TelbusTCPclient()
{
    // No signals from a half-destroyed link.
    m_socket->disconnect(this);
    if (m_socket->state() != QAbstractSocket::UnconnectedState)
        m_socket->abort();
    m_queue.clear();
    m_awaitingEcho.clear();
}

bool TelbusTCPclient::isSocketOpen() const
{
    return m_socket->state() != QAbstractSocket::UnconnectedState || m_draining;
}

bool TelbusTCPclient::readable() const
{
    return m_socket->state() == QAbstractSocket::ConnectedState || m_draining;
}

void TelbusTCPclient::setConnState(ConnState s)
{
    m_connState = s;
    emit connChanged(s);
}

void TelbusTCPclient::setHwState(HwConnState s)
{
    m_hwState = s;
    emit hw_connStateChanged(s);
}

TelbusTCPclient::HwConnState TelbusTCPclient::hwConnStateFor(quint32 hwState)
{
    switch (hwState) {
    case 0:
        return HwConnError;
    case 1:
        return HwConnPending;
    case 2:
        return HwConnOk;
    default:
        return HwConnUnknown;
    }
}

QString TelbusTCPclient::decodeCallsign(const AX25Header &header)
{
    return ax25_decode_callsign(header.src_call);
}

void TelbusTCPclient::resetSession()
{
    m_nextReadTurn.stop();
    m_draining = false;
    m_finReceived = false;
    m_reader.clear();
    m_identificationSaid.clear();
    m_writing = false;
    m_inFlightLeft = 0;
    m_queue.clear();
    m_queuedBytes = 0;
    if (m_awaitingEcho.isEmpty())
        return;
    const QHash<uint, telbus_message> failed = std::exchange(m_awaitingEcho, QHash<uint, telbus_message>());
    qWarning().noquote() << tr("TelbusTCPclient: %1 command(s) to host %2 not confirmed by the server")
                                .arg(QString::number(failed.size()), OutsideText::escaped(m_host));
    QList<uint> tags = failed.keys();
    std::sort(tags.begin(), tags.end());
    for (const uint tag : qAsConst(tags))
        emit sendFailed(tag, failed.value(tag));
}

telbus_message TelbusTCPclient::headerOf(const telbus_message &msg)
{
    telbus_message h;
    h.msg_id = msg.msg_id;
    h.src = msg.src;
    h.dst = msg.dst;
    return h;
}

void TelbusTCPclient::reportFailed(uint tag)
{
    if (tag == 0)
        return;
    const auto it = m_awaitingEcho.find(tag);
    if (it == m_awaitingEcho.end())
        return;
    const telbus_message header = it.value();
    m_awaitingEcho.erase(it);
    emit sendFailed(tag, header);
}

void TelbusTCPclient::start()
{
    if (isSocketOpen())
        return;
    resetSession();
    m_socket->connectToHost(m_host, m_port, QIODevice::ReadWrite, QAbstractSocket::AnyIPProtocol);
}

void TelbusTCPclient::stop()
{
    // ConnNone first, so the disconnection that follows is not taken for a lost session.
    if (m_connState != ConnNone)
        setConnState(ConnNone);
    if (m_socket->state() != QAbstractSocket::UnconnectedState) {
        m_socket->disconnectFromHost();
        if (m_socket->state() != QAbstractSocket::UnconnectedState)
            m_socket->abort();
    }
    resetSession();
    m_lastErrorReported.clear();
    if (m_hwState != HwConnUnknown)
        setHwState(HwConnUnknown);
}

void TelbusTCPclient::slotReconnect_toServer()
{
    if (m_connState != ConnNone && m_connState != ConnError)
        stop();
    start();
}

void TelbusTCPclient::slotConnected()
{
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    slotSendInfoToServer();
}

void TelbusTCPclient::slotSendInfoToServer()
{
    // The identification is the one frame written before the server has answered.
    if (m_socket->state() != QAbstractSocket::ConnectedState)
        return;
    enqueue(buildAppInfoFrame(m_satSim), 0);
}

void TelbusTCPclient::slotDisconnected()
{
    emit clientDisconnected();
    // The last frames of a normal close are still being read; the session ends after them.
    if (m_draining)
        return;
    resetSession();
    // A session that ends without a socket error (and not by stop()) still needs the retry.
    if (m_connState == ConnOk || m_connState == ConnRestrict) {
        setConnState(ConnError);
        setHwState(HwConnUnknown);
    }
}

void TelbusTCPclient::slotError(QAbstractSocket::SocketError err)
{
    // A normal close (a reset with bytes unread ends at a turn, before Qt gets to it): what the
    // gateway sent before it is handled first, echoes included, and the close shows after it, so
    // no retry cuts it off. Qt reports the close once the kernel holds nothing more: what is left
    // is its own buffer and the reader's, a few turns.
    if (err == QAbstractSocket::RemoteHostClosedError && !m_draining &&
        (m_socket->bytesAvailable() > 0 || m_reader.bufferedBytes() > 0)) {
        m_draining = true;
        m_nextReadTurn.start();
        return;
    }
    endSession(err);
}

void TelbusTCPclient::endSession(QAbstractSocket::SocketError err)
{
    QString text;
    switch (err) {
    case QAbstractSocket::ConnectionRefusedError:
        text = tr("connection refused");
        break;
    case QAbstractSocket::RemoteHostClosedError:
        text = tr("remote host is closed");
        break;
    case QAbstractSocket::HostNotFoundError:
        text = tr("host not found");
        break;
    default:
        text = m_socket->errorString();
        break;
    }
    const QString message = tr("TCP error: ") + text;
    // Reported when it changes, not on every retry.
    if ((err == QAbstractSocket::RemoteHostClosedError || err == QAbstractSocket::HostNotFoundError) &&
        message != m_lastErrorReported) {
        m_lastErrorReported = message;
        qCritical().noquote() << message;
    }
    resetSession();
    setConnState(ConnError);
    setHwState(HwConnUnknown);
}

bool TelbusTCPclient::gatewayHasClosed()
{
    if (m_finReceived)
        return true;
    const int state = tcpState(m_socket);
    m_finReceived = state == TCP_CLOSE_WAIT;
    return m_finReceived || state == TCP_CLOSE;
}

bool TelbusTCPclient::acceptsCommands(const char *what)
{
    // Once the gateway has closed, nothing more is written in this session: see writeNext().
    if (m_connState == ConnOk && m_socket->state() == QAbstractSocket::ConnectedState && !gatewayHasClosed())
        return true;
    if (m_connState == ConnRestrict) {
        qCritical().noquote()
            << tr("TelbusTCPclient: failed to write the data to host %1, connection restricted, server "
                  "update required")
                   .arg(OutsideText::escaped(m_host));
    } else {
        qCritical().noquote()
            << tr("TelbusTCPclient: failed to write the %1 to host %2, not connected to the server")
                   .arg(QLatin1String(what), OutsideText::escaped(m_host));
    }
    return false;
}

bool TelbusTCPclient::sendTelbusToServer(const telbus_message &msg, uint recId)
{
    if (!msg.isConsistent()) {
        qCritical().noquote()
            << tr("TelbusTCPclient: command 0x%1 not sent: it holds %2 data bytes, its length says %3")
                   .arg(msg.msg_id, 0, 16)
                   .arg(msg.data.size())
                   .arg(msg.dlen);
        return false;
    }
    if (!acceptsCommands("command"))
        return false;
    return enqueue(buildMsg2SatFrame(msg, recId), recId, headerOf(msg));
}

bool TelbusTCPclient::sendTelbusToServerFake(const telbus_message &msg, qulonglong stampId, uint status,
                                             uint dir, uint tag)
{
    if (!msg.isConsistent() || !acceptsCommands("message"))
        return false;
    return enqueue(buildMsg2AppFrame(msg, stampId, status, dir, tag), 0);
}

bool TelbusTCPclient::sendToServer(const QByteArray &frame)
{
    if (frame.isEmpty())
        return false;
    if (!acceptsCommands("data"))
        return false;
    return enqueue(frame, 0);
}

bool TelbusTCPclient::enqueue(const QByteArray &frame, uint tag, const telbus_message &header)
{
    if (m_queue.size() >= MaxQueuedFrames || m_queuedBytes + frame.size() > MaxQueuedBytes ||
        (tag != 0 && m_awaitingEcho.size() >= MaxAwaitingEcho && !m_awaitingEcho.contains(tag))) {
        qCritical().noquote()
            << tr("TelbusTCPclient: failed to write the data to host %1, too much data waiting")
                   .arg(OutsideText::escaped(m_host));
        return false;
    }
    m_queue.enqueue(Outgoing{frame, tag});
    m_queuedBytes += frame.size();
    if (tag != 0)
        m_awaitingEcho.insert(tag, header);
    writeNext();
    return true;
}

void TelbusTCPclient::writeNext()
{
    while (!m_writing && !m_queue.isEmpty() && m_socket->state() == QAbstractSocket::ConnectedState) {
        // The gateway has closed: a write past its FIN draws a reset, and a second one makes Qt end
        // the socket and throw away what it had not read yet. What waits here fails with the session.
        if (gatewayHasClosed())
            return;
        const Outgoing &head = m_queue.head();
        const qint64 n = m_socket->write(head.bytes);
        if (n == head.bytes.size()) {
            m_writing = true;
            m_inFlightLeft = n;
            return;
        }
        // The frame did not go (whole) into the socket: drop it and say so.
        if (n < 0) {
            qCritical().noquote() << tr("TelbusTCPclient: failed to write the data to host %1, error: %2")
                                         .arg(OutsideText::escaped(m_host), m_socket->errorString());
        } else {
            qCritical().noquote() << tr("TelbusTCPclient: failed to write all the data to host %1, error: %2")
                                         .arg(OutsideText::escaped(m_host), m_socket->errorString());
        }
        const Outgoing failed = m_queue.dequeue();
        m_queuedBytes -= failed.bytes.size();
        reportFailed(failed.tag);
    }
}

void TelbusTCPclient::handleBytesWritten(qint64 bytes)
{
    if (!m_writing || m_queue.isEmpty())
        return;
    // Large frames are reported in parts.
    m_inFlightLeft -= bytes;
    if (m_inFlightLeft > 0)
        return;
    const Outgoing done = m_queue.dequeue();
    m_queuedBytes -= done.bytes.size();
    m_writing = false;
    writeNext();
}

void TelbusTCPclient::slotReadyRead()
{
    // A turn already queued reads these bytes too.
    if (!m_nextReadTurn.isActive())
        readTurn();
}

bool TelbusTCPclient::endIfReset()
{
    // A session the gateway has reset shows so now, not after the backlog it left (those frames
    // go with the session, as do those the gateway still held for it). A reset after its FIN is
    // the one a write of ours that crossed the FIN drew: everything the gateway sent came before
    // it, so it is that normal close. The kernel says EPIPE for it, ECONNRESET (or ETIMEDOUT) for
    // an end without a FIN; asking clears the answer, so it is kept.
    if (m_socket->state() != QAbstractSocket::ConnectedState || m_socket->bytesAvailable() <= 0 ||
        !gatewayHasClosed() || m_finReceived)
        return false;
    if (takeSocketError(m_socket) == EPIPE) {
        m_finReceived = true;
        return false;
    }
    endSession(QAbstractSocket::RemoteHostClosedError);
    m_socket->abort();
    return true;
}

void TelbusTCPclient::readTurn()
{
    if (!readable() || endIfReset())
        return;
    int handled = 0;
    Frame frame;
    while (handled < FramesPerTurn) {
        // A receiver may have stopped the link meanwhile.
        if (!readable())
            return;
        if (m_reader.next(&frame)) {
            handleFrame(frame);
            ++handled;
            continue;
        }
        if (m_socket->bytesAvailable() <= 0) {
            if (m_draining)
                endSession(QAbstractSocket::RemoteHostClosedError);
            return;
        }
        m_reader.append(m_socket->read(ReadPiece));
    }
    // Qt announces no bytes it already holds again: the rest is read at the next turn.
    m_nextReadTurn.start();
}

void TelbusTCPclient::handleFrame(const Frame &frame)
{
    switch (frame.type) {
    case TYPE_SRVINFO: {
        const auto info = frame.srvInfo();
        if (!info)
            return;
        m_serverName = printable(info->nameText());
        // Said when it is news: a peer may send its identification again and again.
        const QString identification = m_serverName + QLatin1Char('\n') + QString::number(info->version);
        const bool news = identification != m_identificationSaid;
        m_identificationSaid = identification;
        if (info->version > 100) {
            m_lastErrorReported.clear();
            if (news) {
                m_connectedNote.report(tr("Connected to server %1 (%2:%3). Server time is %4.")
                                           .arg(OutsideText::escaped(m_serverName),
                                                OutsideText::escaped(m_host), QString::number(m_port),
                                                QDateTime::fromMSecsSinceEpoch(qint64(info->time_ms), Qt::UTC)
                                                    .toString(Qt::TextDate)));
            }
            setConnState(ConnOk);
        } else {
            if (news) {
                m_restrictedNote.report(
                    tr("Connection to server %1 (%2:%3) is restricted: server update required.")
                        .arg(OutsideText::escaped(m_serverName), OutsideText::escaped(m_host),
                             QString::number(m_port)));
            }
            setConnState(ConnRestrict);
        }
        break;
    }
    case TYPE_MSG2APP: {
        const auto m = frame.msg2App();
        if (!m)
            return;
        QString callsign;
        if (m->ax25) {
            callsign = decodeCallsign(*m->ax25);
            emit signal_callsign_received(callsign);
        }
        if (m->header.dir == 1 && m->header.tag != 0)
            m_awaitingEcho.remove(m->header.tag);
        emit signal_telbus_RX_message(m->message, m->message.data, m->header, callsign);
        break;
    }
    case TYPE_SRVSTATE: {
        const auto st = frame.srvState();
        if (!st)
            return;
        m_hwStateRaw = st->hw_state;
        m_hwInfo = st->hw_info;
        setHwState(hwConnStateFor(st->hw_state));
        break;
    }
    default:
        break;
    }
}
