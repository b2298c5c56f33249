/*
 * Runs the AX.25 radio link on an AX25_interface. HW_init and HW_close open and close the engine
 * connection, and the Connected and Error signals and the connect timer move hwState between
 * HW_NOTINIT, HW_READY and HW_ERROR. Outgoing messages go through send_turns, which may hold a
 * frame back for another party's turn; bytesWritten hands out the freed room. Each received frame
 * is split and delivered, then forwarded to SiDS and optionally logged. Failure logging is shared
 * by all connector instances through the file-level filter and lastFailedTarget.
 */
#include "ax25_connector.h"

#include "ax25_frame.h"
#include "can_transport.h"
#include "radio_frame_log.h"
#include "repeat_filter.h"
#include "sids_forwarder.h"
#include "telbus_payload.h"

#include <QDebug>
#include <QPointer>
#include <QTcpSocket>

namespace zgw {

namespace {
// The last failed attempt ("host:port" and the error), shared by the connectors that replace each
// other while an engine is down: a retry that fails the same way logs nothing new.
RepeatFilter &failedAttempts()
{
    static RepeatFilter filter;
    return filter;
}
// While this equals the current target, HW_init skips its "Connecting to" line, so a retry loop
// against a dead engine stays quiet; a successful connection clears it.
QString lastFailedTarget;
} // namespace

AX25_connector::AX25_connector(AX25_interface *interface, const QString &host, quint16 port, QObject *parent)
    : AbstractConnector(parent), host(host), port(port), m_interface(interface),
      m_sids(new SidsForwarder(this))
{
    // The connector owns the interface from here on, whoever created it.
    m_interface->setParent(this);
    connect(m_interface, &AX25_interface::Connected, this, &AX25_connector::OnConnected);
    connect(m_interface, &AX25_interface::Error, this, &AX25_connector::OnError);
    connect(m_interface, &AX25_interface::PacketArrived, this, &AX25_connector::OnPacketArrived);
    connect(m_interface->socket(), &QTcpSocket::bytesWritten, this, &AX25_connector::onBytesWritten);
    m_connectTimer.setSingleShot(true);
    connect(&m_connectTimer, &QTimer::timeout, this, &AX25_connector::onConnectTimeout);
    // Received messages go to the routing core through the hooks of the transport that whoever
    // builds the connector gives it (setTransport).
    AbstractConnector::setState(HW_NOTINIT);
}

AX25_connector::~AX25_connector()
{
    // This cuts the interface's signals to this object before the base destructor deletes the
    // child interface.
    m_interface->disconnect(this);
}

void AX25_connector::readConfig(const TelbusConfigData &config)
{
    m_sids->readConfig(config);
    // Frame logging is on only when SiDS forwarding is enabled and the shared log opens.
    m_logFrames = m_sids->enabled() && RadioFrameLog::shared().open();
}

void AX25_connector::HW_init()
{
    // An attempt in progress or a live link is left alone, so repeated HW_init calls do nothing.
    if (m_interface->isConnecting())
        return;
    if (m_interface->isReady())
        return;
    if (lastFailedTarget != target())
        qInfo().noquote() << QStringLiteral("Connecting to %1:%2...\n").arg(host).arg(port);
    // When the interface refuses to start, no timer runs and the state stays as it was.
    if (!m_interface->connectToEngine(host, port))
        return;
    if (connectTimeoutMs > 0)
        m_connectTimer.start(connectTimeoutMs);
    // A new attempt after a failure: connecting again, not failed.
    if (hwState == HW_ERROR) {
        hwInfo = 0;
        setState(HW_NOTINIT);
    }
}

void AX25_connector::HW_close()
{
    m_connectTimer.stop();
    m_interface->disconnectFromEngine();
    send_turns_reset(&m_turns);
    hwInfo = 0;
    setState(HW_NOTINIT);
}

qint64 AX25_connector::sendMessage(const telbus_message &msg)
{
    // This is cleared first, so an early return below never leaves a stale held-back flag.
    m_heldBack = false;
    const QByteArray payload = encodeTelbusMessage(msg);
    if (payload.isEmpty() || !m_interface->isReady())
        return -1;
    const bool session = sendingForSession();
    const qint64 size = payload.size();
    // The engine's room is judged by what waits, so a frame never counts for its own size.
    m_heldBack = send_turns_hold_back(&m_turns, session, m_interface->hasUnsent(),
                                      [this, size](quint32) { return m_interface->leavesRoomAfter(size); });
    // A held-back frame is recorded as refused for its kind of sender and returns -1;
    // isSendBacklogged then reports true while the link is ready.
    if (m_heldBack) {
        send_turns_refused(&m_turns, session, quint32(size));
        return -1;
    }
    if (!m_interface->send(payload)) {
        // A failed write counts as a refusal only when the interface reports a backlog; other
        // write failures just return -1.
        if (m_interface->isBacklogged())
            send_turns_refused(&m_turns, session, quint32(size));
        return -1;
    }
    send_turns_taken(&m_turns, session);
    return msg.dlen;
}

bool AX25_connector::isSendBacklogged() const
{
    // A link that is not ready never reports a backlog.
    return m_interface->isReady() && (m_heldBack || m_interface->isBacklogged());
}

void AX25_connector::onBytesWritten()
{
    // Freed room is recorded even on a dead link; it is offered, with sendRoom emitted, only when
    // ready and no longer backlogged.
    send_turns_place_freed(&m_turns);
    if (!m_interface->isReady())
        return;
    send_turns_offer(
        &m_turns, [this](quint32) { return !m_interface->isBacklogged(); }, [this] { emit sendRoom(); });
}

QString AX25_connector::target() const
{
    return QStringLiteral("%1:%2").arg(host).arg(port);
}

void AX25_connector::reportFailure(const QString &text)
{
    lastFailedTarget = target();
    // The key is target plus text, so a second identical failure against the same host:port prints
    // nothing, while a new error text prints again.
    if (failedAttempts().pass(target() + QLatin1Char(' ') + text))
        qInfo().noquote() << text;
}

void AX25_connector::OnConnected()
{
    // A success clears the shared memory, so the next failure is logged again.
    lastFailedTarget.clear();
    failedAttempts().reset();
    m_connectTimer.stop();
    send_turns_reset(&m_turns);
    hwInfo = 0;
    setState(HW_READY);
}

void AX25_connector::OnError(QAbstractSocket::SocketError socketError)
{
    QString text;
    QDebug(&text) << "Socket error" << socketError;
    reportFailure(text.trimmed());
    m_connectTimer.stop();
    // UnknownSocketError is -1 and is stored as 0.
    hwInfo = quint32(socketError < 0 ? 0 : socketError);
    setState(HW_ERROR);
}

void AX25_connector::onConnectTimeout()
{
    // The timer may fire after the attempt has ended; only an attempt still in progress is
    // aborted.
    if (!m_interface->isConnecting())
        return;
    reportFailure(QStringLiteral("Connecting to %1:%2 timed out").arg(host).arg(port));
    m_interface->socket()->abort();
    hwInfo = quint32(QAbstractSocket::SocketTimeoutError);
    setState(HW_ERROR);
}

void AX25_connector::OnPacketArrived(QByteArray frame)
{
    rxBytesCounter += quint64(frame.size());
    // This holds the size of the latest frame only, unlike the cumulative counter above.
    rxPendingBytes = quint32(frame.size());

    AX25Header hdr;
    QVector<telbus_message> messages;
    if (ax25_split_frame(frame, &hdr, &messages)) {
        // Delivering a message may delete this connector; the guard stops the loop at once when
        // that happens.
        QPointer<AX25_connector> self(this);
        for (const telbus_message &msg : messages) {
            deliverMessage(msg, hdr);
            if (!self)
                return;
        }
    }
    // Forwarding and logging also happen for frames too short to carry an AX.25 block.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    forwardToSids(frame, now);
    if (m_logFrames)
        RadioFrameLog::shared().write(now, frame.mid(1));
}

void AX25_connector::forwardToSids(const QByteArray &frame, const QDateTime &utc)
{
    m_sids->forward(frame, utc);
}

} // namespace zgw
