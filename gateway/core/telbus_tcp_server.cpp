/*
 * Handles the frames of control-center clients and fans records out to the identified ones.
 * processFrame dispatches by frame type. APPINFO creates or refreshes a client record and answers
 * with server info and hardware state. Commands and messages from identified clients go to the
 * hardware through a direct signal and are staged as records for the other recipients. Restart and
 * stop both go through disconnectAll, which flushes staged output before handing sockets to the
 * closing set. After stop, stopped() comes either at once or when the closing set reports all
 * closed.
 */
#include "telbus_tcp_server.h"

#include "frame.h"
#include "frame_builders.h"
#include "listener_guard.h"
#include "telbus_tcp_server_connection.h"

#include <QDateTime>
#include <QDebug>
#include <QtEndian>

namespace zgw {

TelbusTCPserver::TelbusTCPserver(quint16 port, QObject *parent)
    : QObject(parent), m_port(port), tcpServer(new QTcpServer(this)),
      listenerGuard(new ListenerGuard(tcpServer, QStringLiteral("TCP client port"), this))
{
    connect(tcpServer, &QTcpServer::newConnection, this, &TelbusTCPserver::slotNewConnection);
    // Single-shot with interval 0: flushAll runs once when the event loop comes round, however
    // many stages asked for it.
    flushTimer.setSingleShot(true);
    flushTimer.setInterval(0);
    connect(&flushTimer, &QTimer::timeout, this, &TelbusTCPserver::flushAll);
    clock.start();
    sweepTimer.setTimerType(Qt::PreciseTimer);
    // With the default grace of 5000 ms this is qBound(10, 625, 250) = 250 ms; a grace of 40 ms
    // gives 5, raised to 10.
    sweepTimer.setInterval(sweepIntervalMs(slowClientGraceMs));
    connect(&sweepTimer, &QTimer::timeout, this, &TelbusTCPserver::sweepSlowClients);
    // allClosed can also follow a restart; it becomes stopped() only after stop().
    connect(&closing, &ClosingConnections::allClosed, this, [this] {
        if (stopping)
            emit stopped();
    });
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
    // Closing first lets a port changed through setPort take effect; the guard is attached only
    // after a successful listen.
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
    // Restart does not set stopping, so no stopped() follows it.
    disconnectAll();
    return startListening();
}

void TelbusTCPserver::disconnectAll()
{
    // Everything staged goes into the sockets first: a normal close sends all of it.
    flushAll();
    // A copy, so the sockets' names can still be looked up after clients is cleared; receivers of
    // signalDisconnected already see an empty list.
    const QList<tgd_client_info_t> records = clients;
    clients.clear();
    recipients.clear();
    for (const zgw::tgd_client_info_t &rec : records)
        emit signalDisconnected(rec.id);
    // Keys are copied because closeNormally takes each socket out of connections during the loop.
    // A socket with no record gets no name, so it is logged as an unidentified connection.
    const QList<QTcpSocket *> sockets = connections.keys();
    for (QTcpSocket *s : sockets) {
        std::optional<QString> name;
        for (const zgw::tgd_client_info_t &rec : records)
            if (rec.socket == s)
                name = rec.name;
        closeNormally(s, name);
    }
    tcpServer->close();
}

void TelbusTCPserver::stop()
{
    // The flag is set only here and is never cleared, so a second stop does nothing.
    if (stopping)
        return;
    stopping = true;
    disconnectAll();
    // With nothing left closing, allClosed will not come, so stopped() is emitted here.
    if (closing.count() == 0)
        emit stopped();
}

void TelbusTCPserver::processFrame(Connection *conn, const Frame &frame)
{
    // Unknown frame types are consumed without any answer.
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
    // A malformed identification does not stop the identification timer, so the socket can still
    // time out.
    if (!info)
        return; // consumed without effect (no end mark)
    QTcpSocket *socket = conn->socket;
    // Any bit set in 0xFF0000 marks an unknown client. arg fills the lowest placeholder, here %2:
    // version 0x000203 gives "Telbus control app (ver: 515)", while 0x010203 gives "Unknown
    // client!".
    const QString typeText = (info->version & 0xFF0000) ? QStringLiteral("Unknown client! (ver: %2)")
                                                        : QStringLiteral("Telbus control app (ver: %2)");
    const int existing = recordIndexOf(socket);
    // The id, socket, manager flag and connection time stay as first set, and newClientAdded is
    // not emitted again.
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
    // Applies only to new records; 0 means no limit. The drop passes an empty reason, so only
    // limitNote logs it.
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
    // Server info is written before the client joins recipients, and the hardware state after.
    sendServerInfo(socket);
    addClient(rec);
    sendHwState(socket);
}

void TelbusTCPserver::processMsg2Sat(Connection *conn, const Frame &frame)
{
    // A frame that does not decode is dropped before the sender check, so it triggers no refusal
    // note.
    const std::optional<Msg2SatFrame> f = frame.msg2Sat();
    if (!f)
        return;
    const int senderIndex =
        identifiedSenderIndex(conn, "Command from a TCP client that has not identified itself refused");
    if (senderIndex < 0)
        return;
    // A simulator's command is not sent to the hardware, and its record carries status 0 and
    // direction 0.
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
    // The other recipients were staged before the sender's tag is written into the shared buffer;
    // the sender is skipped in the loop and gets exactly one record.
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
    // Checked after the stamp is taken, so a blocked message still uses up a stamp id and the next
    // record skips it.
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
    // recipients follows clients, so an empty clients list means nobody to send to.
    if (clients.isEmpty())
        return;
    const QByteArray bytes = buildMsg2AppFrame(msg, stampId, status, dir, 0, ax25);
    for (Connection *c : qAsConst(recipients))
        stage(c, bytes);
}

void TelbusTCPserver::broadcastHwState()
{
    const QList<tgd_client_info_t> records = clients;
    // Only identified clients get the state here; a socket is sent it when it identifies.
    for (const zgw::tgd_client_info_t &rec : records)
        sendHwState(rec.socket);
}

void TelbusTCPserver::sendServerInfo(QTcpSocket *socket)
{
    write(socket, buildSrvInfoFrame());
}

void TelbusTCPserver::sendHwState(QTcpSocket *socket)
{
    // Until setHwState is called, this sends state 0 and info 0.
    write(socket, buildSrvStateFrame(hwStateToSend, hwInfoToSend));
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
    // Reset before and after the emit: a receiver that never calls setLastSendStatus yields 0, and
    // one call's status cannot leak into the next. This only holds with a direct connection.
    lastSendStatus = 0;
    emit signalTelbusToHW(msg, stampId);
    const quint32 status = lastSendStatus;
    lastSendStatus = 0;
    return status;
}

} // namespace zgw
