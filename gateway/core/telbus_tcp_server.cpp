#include "telbus_tcp_server.h"

#include "dead_peer_timeouts.h"
#include "frame.h"
#include "frame_builders.h"
#include "frame_reader.h"
#include "listener_guard.h"
#include "outside_text.h"

#include <QDateTime>
#include <QDebug>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

namespace zgw {

namespace {
// A socket's bytes go into its frame reader in pieces of this size, so the reader holds little.
constexpr qint64 ReadPiece = 64 * 1024;
// Staged output goes out at once beyond this, so it never holds much.
constexpr int StageLimit = 64 * 1024;
// Bytes a client that stopped reading may still acknowledge as its receive buffer fills up.
constexpr quint64 StoppedReaderSlack = 64 * 1024;

// Bytes gathered for one client. Every record passes here once per client, so it is a plain
// buffer of StageLimit bytes: no reference count and no growth checks of a shared array.
struct StageBuffer
{
    std::unique_ptr<char[]> bytes;
    int size = 0;
    int capacity = 0;

    bool isEmpty() const { return size == 0; }
    const char *constData() const { return bytes.get(); }
    void append(const char *p, int n)
    {
        if (size + n > capacity) {
            // Only a record larger than StageLimit grows it past that; release() gives it back.
            const int newCapacity = qMax(size + n, StageLimit);
            std::unique_ptr<char[]> grown(new char[size_t(newCapacity)]);
            if (size > 0)
                memcpy(grown.get(), bytes.get(), size_t(size));
            bytes = std::move(grown);
            capacity = newCapacity;
        }
        memcpy(bytes.get() + size, p, size_t(n));
        size += n;
    }
    void clear()
    {
        size = 0;
        if (capacity > StageLimit)
            release();
    }
    void release()
    {
        bytes.reset();
        size = capacity = 0;
    }
};
} // namespace

struct TelbusTCPserver::Connection
{
    QPointer<QTcpSocket> socket;
    // Frames for this client gathered during one pass of the event loop, written in one go.
    StageBuffer staged;
    qint64 inSocket = 0; // bytes the socket holds, as of its last write or bytesWritten
    bool inDirty = false;
    FrameReader reader = FrameReader::forGateway();
    QTimer identificationTimer;
    qint64 lastTakenNs = 0;  // when it was last seen taking a byte, or with nothing unsent
    quint64 handed = 0;      // bytes handed to the kernel so far
    quint64 ackedSeen = 0;   // of those, acknowledged by the client at the last look
    qint64 queuedSeen = 0;   // unacknowledged at the last look
    bool graceSpent = false; // a whole grace with output unsent and nothing taken
    bool dropping = false;
    bool refusalReported = false;
    bool held = false; // not read while another client lags behind
    // When it was first held and has handled no frame since (0: not waiting): the order in which
    // held senders are read again.
    quint64 heldOrder = 0;
    qint64 aboveSinceNs = -1; // since when its unsent output has been above the bound; -1: not above
    quint64 ackedAtAbove = 0; // bytes it had acknowledged then
    bool readScheduled = false;
};

inline qint64 TelbusTCPserver::pendingOutput(const Connection *conn)
{
    return conn->staged.size + conn->inSocket;
}

TelbusTCPserver::TelbusTCPserver(quint16 port, QObject *parent)
    : QObject(parent), m_port(port), tcpServer(new QTcpServer(this)),
      listenerGuard(new ListenerGuard(tcpServer, QStringLiteral("TCP client port"), this))
{
    connect(tcpServer, &QTcpServer::newConnection, this, &TelbusTCPserver::slotNewConnection);
    flushTimer.setSingleShot(true);
    flushTimer.setInterval(0);
    connect(&flushTimer, &QTimer::timeout, this, &TelbusTCPserver::flushAll);
    clock.start();
    sweepTimer.setTimerType(Qt::PreciseTimer);
    sweepTimer.setInterval(sweepIntervalMs(slowClientGraceMs));
    connect(&sweepTimer, &QTimer::timeout, this, &TelbusTCPserver::sweepSlowClients);
}

TelbusTCPserver::~TelbusTCPserver()
{
    // Sockets are children of tcpServer; only the per-socket state is ours.
    for (auto &conn : connections) {
        conn->identificationTimer.stop();
    }
    connections.clear();
}

bool TelbusTCPserver::startListening()
{
    if (tcpServer->isListening())
        tcpServer->close();
    if (tcpServer->listen(QHostAddress::Any, m_port)) {
        listenerGuard->attach();
        return true;
    }
    qCritical().noquote() << QStringLiteral("Unable to start the server: %1").arg(tcpServer->errorString());
    tcpServer->close();
    return false;
}

bool TelbusTCPserver::restart()
{
    disconnectAll();
    return startListening();
}

void TelbusTCPserver::disconnectAll()
{
    const QList<tgd_client_info_t> records = clients;
    clients.clear();
    recipients.clear();
    for (const zgw::tgd_client_info_t &rec : records)
        emit signalDisconnected(rec.id);
    const QList<QTcpSocket *> sockets = connections.keys();
    for (QTcpSocket *s : sockets)
        dropConnection(s, QString());
    tcpServer->close();
}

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
    int queued = 0;
    if (!conn->socket || ::ioctl(int(conn->socket->socketDescriptor()), SIOCOUTQ, &queued) != 0)
        queued = 0;
    return conn->handed - quint64(queued);
}

bool TelbusTCPserver::graceRunOut(Connection *conn, qint64 nowNs)
{
    // What the kernel holds unacknowledged counts as unsent: a client that stopped reading fills
    // its own receive buffer first, long before its output stays in the gateway's buffers. Bytes
    // the kernel merely queued are not taken (its send buffer may just have room); bytes the
    // client acknowledged are.
    int queued = 0;
    if (!conn->socket || ::ioctl(int(conn->socket->socketDescriptor()), SIOCOUTQ, &queued) != 0)
        queued = 0;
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
    // An IPv4 peer on the dual-stack listener is shown as IPv4.
    QHostAddress address = socket->peerAddress();
    bool v4 = false;
    const quint32 ipv4 = address.toIPv4Address(&v4);
    if (v4)
        address = QHostAddress(ipv4);
    const QString peer = QStringLiteral("%1:%2").arg(address.toString()).arg(socket->peerPort());
    // The name is the peer's own text: escaped, it stays inside its quotes and its entry.
    laggingClientNote.report(
        QStringLiteral(
            "TCP client \"%1\" (%2) kept over %3 unsent for %4 while commands waited, connection dropped")
            .arg(escapeOutsideText(name, OutsideTextQuoting::InQuotes), peer, sizeText(maxPendingOutput),
                 durationText(slowClientGraceMs)));
    resetOnClose(socket);
    dropConnection(socket, QString());
}

void TelbusTCPserver::processFrame(Connection *conn, const Frame &frame)
{
    switch (frame.type) {
    case TYPE_APPINFO:
        processAppInfo(conn, frame);
        break;
    case TYPE_MSG2SAT:
        processMsg2Sat(conn, frame);
        break;
    case TYPE_MSG2APP:
        processMsg2App(conn, frame);
        break;
    default:
        break;
    }
}

void TelbusTCPserver::processAppInfo(Connection *conn, const Frame &frame)
{
    const std::optional<tgs_app_info_t> info = frame.appInfo();
    if (!info)
        return; // consumed without effect (no end mark)
    QTcpSocket *socket = conn->socket;
    const QString typeText = (info->version & 0xFF0000) ? QStringLiteral("Unknown client! (ver: %2)")
                                                        : QStringLiteral("Telbus control app (ver: %2)");
    const int existing = recordIndexOf(socket);
    if (existing >= 0) {
        // The same client again: its record is updated, it keeps its id and its one place.
        tgd_client_info_t &rec = clients[existing];
        rec.type_text = typeText.arg(info->version);
        rec.name = info->nameText();
        rec.sat_sim = info->sat_sim == 1;
        rec.extra = info->extra;
        sendServerInfo(socket);
        sendHwState(socket);
        return;
    }
    if (maxClients != 0 && quint32(clients.size()) >= maxClients) {
        limitNote.report(QStringLiteral("Connection limit (%1) reached, client rejected").arg(maxClients));
        dropConnection(socket, QString());
        return;
    }
    conn->identificationTimer.stop();
    tgd_client_info_t rec;
    rec.id = nextClientId();
    rec.type_text = typeText.arg(info->version);
    rec.name = info->nameText();
    rec.socket = socket;
    rec.manager = true;
    rec.sat_sim = info->sat_sim == 1;
    rec.connected_at = QDateTime::currentDateTimeUtc();
    rec.extra = info->extra;
    sendServerInfo(socket);
    addClient(rec);
    sendHwState(socket);
}

void TelbusTCPserver::processMsg2Sat(Connection *conn, const Frame &frame)
{
    const std::optional<Msg2SatFrame> f = frame.msg2Sat();
    if (!f)
        return;
    const int senderIndex =
        identifiedSenderIndex(conn, "Command from a TCP client that has not identified itself refused");
    if (senderIndex < 0)
        return;
    const bool simulator = clients.at(senderIndex).sat_sim;
    const quint64 stamp = nextStampId();
    const quint32 status = simulator ? 0 : sendToHardware(f->message, stamp);
    const quint32 dir = simulator ? 0 : 1;
    const quint64 now = quint64(QDateTime::currentMSecsSinceEpoch());
    // One record, built in place: untagged for every other client, then tagged for the sender
    // (identified, so one of the recipients).
    const int size = msg2AppFrameLength(f->message, std::nullopt);
    record.resize(size);
    char *bytes = record.data();
    writeMsg2AppFrame(bytes, f->message, stamp, status, dir, 0, std::nullopt, now);
    for (Connection *c : qAsConst(recipients))
        if (c != conn)
            stage(c, bytes, size);
    qToLittleEndian<quint32>(f->tag, bytes + Msg2AppTagOffset);
    stage(conn, bytes, size);
}

void TelbusTCPserver::processMsg2App(Connection *conn, const Frame &frame)
{
    const std::optional<Msg2AppFrame> f = frame.msg2App();
    if (!f)
        return;
    const int senderIndex =
        identifiedSenderIndex(conn, "Message from a TCP client that has not identified itself refused");
    if (senderIndex < 0)
        return;
    const bool simulator = clients.at(senderIndex).sat_sim;
    const quint64 stamp = nextStampId();
    if (restrictFakeSatTelemetry)
        return;
    if (!simulator)
        sendToHardware(f->message, stamp);
    // The relay carries tag 0: a tag tells a control center that the record is its own command.
    const QByteArray bytes = buildMsg2AppFrame(f->message, stamp, 1, 0, 0, std::nullopt);
    for (Connection *c : qAsConst(recipients))
        if (c != conn)
            stage(c, bytes);
}

void TelbusTCPserver::broadcastRecord(const telbus_message &msg, quint64 stampId, quint32 status, quint32 dir,
                                      const std::optional<AX25Header> &ax25)
{
    if (clients.isEmpty())
        return;
    const QByteArray bytes = buildMsg2AppFrame(msg, stampId, status, dir, 0, ax25);
    for (Connection *c : qAsConst(recipients))
        stage(c, bytes);
}

void TelbusTCPserver::broadcastHwState()
{
    const QList<tgd_client_info_t> records = clients;
    for (const zgw::tgd_client_info_t &rec : records)
        sendHwState(rec.socket);
}

void TelbusTCPserver::sendServerInfo(QTcpSocket *socket)
{
    write(socket, buildSrvInfoFrame());
}

void TelbusTCPserver::sendHwState(QTcpSocket *socket)
{
    write(socket, buildSrvStateFrame(hwStateToSend, hwInfoToSend));
}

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
    const std::shared_ptr<Connection> conn = connections.take(socket);
    if (conn && conn->held)
        --heldReaders;
    if (conn) {
        dirty.removeAll(conn.get());
        recipients.removeAll(conn.get());
    }
    socket->disconnect(this);
    socket->deleteLater();
    disconnectedNote.report(QStringLiteral("TCP client disconnected"));
    // The one that lagged may be gone.
    if (heldReaders > 0)
        resumeHeldReaders();
}

int TelbusTCPserver::identifiedSenderIndex(Connection *conn, const char *refusal)
{
    const int index = recordIndexOf(conn->socket);
    // Nothing an unidentified socket sends could be confirmed to it: refuse it, said once.
    if (index < 0 && !conn->refusalReported) {
        conn->refusalReported = true;
        refusalNote.report(QString::fromLatin1(refusal));
    }
    return index;
}

quint32 TelbusTCPserver::sendToHardware(const telbus_message &msg, quint64 stampId)
{
    lastSendStatus = 0;
    emit signalTelbusToHW(msg, stampId);
    const quint32 status = lastSendStatus;
    lastSendStatus = 0;
    return status;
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
