/*
 * Bridges one TCP client to one device on the Telbus link, listening on a port derived from the
 * device address. It takes one client at a time and turns away any others. Bytes from the client
 * are split into plain data and telnet commands. The data goes to the device as messages of at
 * most MaxMessageData bytes, either at once or through a queue that a timer drains, paced or
 * retried after the link refuses. Device bytes come back through writeToClient, which escapes them
 * and queues them; they are written one head block at a time, and bytesWritten moves the queue on.
 * Reading stops while the device queue holds queueLimit_ bytes, and the timer starts it again.
 * releaseClient resets every piece of per-client state.
 */
#include "telbus_telnet.h"

#include "closing_connections.h"
#include "dead_peer_timeouts.h"
#include "line_limiter.h"
#include "listener_guard.h"

#include <QDebug>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

namespace zgw {

namespace {

// Options listed here are answered with DONT and WONT; any other option except 0 gets no answer at
// all.
bool refusedOption(quint8 option)
{
    switch (option) {
    case 24: // terminal type
    case 31: // window size
    case 39: // new environment
    case 44: // COM port control
    case 47: // Kermit
        return true;
    default:
        return false;
    }
}

// A line of the TELNET_DEBUG dump: the operator switched it on to see every byte, so it is written
// whole. Only this line is marked: whatever else the thread says keeps the limit of its place.
void dumpLine(const QString &text)
{
    // A local guard, so it ends when this function returns and covers the qInfo line alone.
    const LineLimiter::Unlimited operatorsChoice;
    qInfo().noquote() << text;
}

void dumpBytes(const QByteArray &bytes)
{
    // Each byte becomes a dump line of its own, two hex digits and a space: byte 0x0D gives "0d ".
    for (char c : bytes)
        dumpLine(QString::asprintf("%02x ", unsigned(quint8(c))));
}

} // namespace

quint16 TelbusTelnet::portForDevice(quint16 deviceAddress)
{
    // The sum is taken in 32 bits, so a result past 65535 is caught and becomes 0, which the
    // constructor takes to mean there is no listener.
    const quint32 port = PortBase + deviceAddress;
    return port <= 0xFFFF ? quint16(port) : 0;
}

TelbusTelnet::TelbusTelnet(quint16 deviceAddress_, QObject *parent, quint16 ccAddress_, quint16 messageId_,
                           bool deEsc_, bool crlf_, quint16 uhfBuffer_, quint16 uhfDelay_, bool debug,
                           SendFunction send, const Notes &notes_)
    : QObject(parent), listenPort(portForDevice(deviceAddress_)), deviceAddress(deviceAddress_),
      ccAddress(ccAddress_), messageId(messageId_), deEsc(deEsc_), crlf(crlf_), debugDump(debug),
      uhfBuffer(uhfBuffer_), uhfDelay(uhfDelay_), parser(deEsc_, crlf_), sendFunction(std::move(send)),
      notes(notes_)
{
    listener = new QTcpServer(this);
    connect(listener, &QTcpServer::newConnection, this, &TelbusTelnet::slotNewConnection);
    connect(this, &TelbusTelnet::IAC_occured, this, &TelbusTelnet::on_IAC_occured);

    // With a buffer no larger than UhfOverhead, queueForDevice would cut segments of zero or fewer
    // bytes, so pacing is switched off instead.
    if (uhfBuffer > 0 && uhfBuffer <= UhfOverhead) {
        qWarning().noquote() << QStringLiteral(
                                    "TELNET_UHF_BUFFER %1 leaves no room for data (it must be above "
                                    "%2); messages to device 0x%3 are not paced.")
                                    .arg(uhfBuffer)
                                    .arg(UhfOverhead)
                                    .arg(deviceAddress, 0, 16);
        uhfBuffer = 0;
    }
    // A precise timer keeps the gap between paced segments close to uhfDelay.
    uhfTimer.setTimerType(Qt::PreciseTimer);
    connect(&uhfTimer, &QTimer::timeout, this, &TelbusTelnet::on_UHF_send_timer);

    // Listening on port 0 would bind any free port, so a port that overflowed gets no listener at
    // all.
    if (listenPort == 0) {
        qCritical().noquote() << QStringLiteral("Telnet TCP server is not started, port: %1 (above 65535, "
                                                "device 0x%2 has no telnet bridge)")
                                     .arg(PortBase + deviceAddress)
                                     .arg(deviceAddress, 0, 16);
        return;
    }
    if (listener->listen(QHostAddress::Any, listenPort)) {
        (new ListenerGuard(listener, QStringLiteral("telnet port"), this))->attach();
        const QString text = QStringLiteral("Telnet TCP server is started, port: %1").arg(listenPort);
        if (notes.started)
            notes.started->report(text);
        else
            qInfo().noquote() << text;
    } else
        qInfo().noquote() << QStringLiteral("Telnet TCP server is not started, port: %1").arg(listenPort);
}

TelbusTelnet::~TelbusTelnet()
{
    // Cut off the socket's signals so none can reach this object once it is destroyed.
    if (clientSocket)
        clientSocket->disconnect(this);
}

bool TelbusTelnet::isListening() const
{
    return listener->isListening();
}

void TelbusTelnet::shutdown()
{
    listener->close();
    if (clientSocket) {
        // Kept before dropClient clears clientSocket, so the socket can still be aborted; the
        // abort throws away any output not yet sent.
        QTcpSocket *s = clientSocket;
        dropClient();
        s->abort();
        emit clientDisconnected(listenPort);
    }
    // Queued segments for the device are thrown away and no retry remains pending.
    uhfTimer.stop();
    uhfQueue.clear();
    uhfBytes = 0;
    headRefused = false;
}

void TelbusTelnet::slotNewConnection()
{
    QTcpSocket *socket = listener->nextPendingConnection();
    // A null on the first call means the signal came with nothing pending.
    if (!socket) {
        notApprovedNote.report(QStringLiteral("Telnet TCP client is not approved, port: %1").arg(listenPort));
        return;
    }
    // Empties the whole pending list: the first connection becomes the client only if there is
    // none, and every other one is aborted.
    for (; socket; socket = listener->nextPendingConnection()) {
        if (clientSocket) {
            rejectedNote.report(QStringLiteral("Telnet TCP client is already approved, new client rejected"));
            socket->abort();
            socket->deleteLater();
            continue;
        }
        clientSocket = socket;
        // A terminal whose network went away must not hold the bridge for ever.
        DeadPeerTimeouts::apply(socket);
        // Every per-connection flag starts fresh, so nothing left by the previous client carries
        // over.
        noClientReported = false;
        parser.reset();
        answeredOptions.reset();
        deviceAfterCr = false;
        readPaused = false;
        writing = false;
        headWritten = 0;
        // Bounded, so a paused bridge makes TCP hold the client back instead of buffering here.
        socket->setReadBufferSize(qMax<qint64>(queueLimit_, MaxMessageData));
        connect(socket, &QTcpSocket::readyRead, this, &TelbusTelnet::slotServerRead, Qt::UniqueConnection);
        connect(socket, &QTcpSocket::disconnected, this, &TelbusTelnet::slotClientDisconnected,
                Qt::UniqueConnection);
        connect(socket, &QTcpSocket::bytesWritten, this, &TelbusTelnet::handleBytesWritten,
                Qt::UniqueConnection);
        approvedNote.report(QStringLiteral("Telnet TCP client is approved, port: %1").arg(listenPort));

        tgd_client_info_t info;
        info.id = listenPort;
        info.type_text = QStringLiteral("Telnet Client");
        info.name = QStringLiteral("Zelmont Telnet Client");
        info.socket = socket;
        info.manager = true;
        info.sat_sim = false;
        info.connected_at = QDateTime::currentDateTimeUtc();
        info.extra = 0;
        emit newClientAdded(info);
        // Data already in the socket is handled now instead of waiting for another readyRead.
        if (clientSocket && clientSocket->bytesAvailable() > 0)
            slotServerRead();
    }
}

void TelbusTelnet::slotServerRead()
{
    // Each chunk is at most MaxMessageData bytes. While output is paced or queued, it is also at
    // most the queue's free room: with queueLimit_ 4096 and uhfBytes 3000, room is 1096. A full
    // queue sets readPaused and leaves the bytes in the bounded socket buffer.
    while (clientSocket && clientSocket->bytesAvailable() > 0) {
        qint64 room = MaxMessageData;
        if (uhfBuffer > 0 || !uhfQueue.empty()) {
            if (uhfBytes >= queueLimit_) {
                readPaused = true;
                return;
            }
            room = qMin<qint64>(room, queueLimit_ - uhfBytes);
        }
        const QByteArray chunk = clientSocket->read(qMin(clientSocket->bytesAvailable(), room));
        if (chunk.isEmpty())
            break;
        processClientBytes(chunk);
    }
    // Reached only once the socket is empty or gone.
    readPaused = false;
}

void TelbusTelnet::processClientBytes(const QByteArray &chunk)
{
    QByteArray data;
    QList<QByteArray> commands;
    QList<int> escapedPairs;
    parser.feed(chunk, data, commands, &escapedPairs);
    for (int position : qAsConst(escapedPairs))
        deEscNote.report(QStringLiteral("DeESC index: %1").arg(position));
    if (debugDump) {
        dumpLine(QStringLiteral("TelbusTelnet::slotServerRead(), size: %1, %2")
                     .arg(chunk.size())
                     .arg(data.size()));
        dumpBytes(data);
    }
    // Commands go out before the data. The signal is connected within this object, so a direct
    // connection answers each command right away.
    for (const QByteArray &command : qAsConst(commands))
        emit IAC_occured(command);
    if (!data.isEmpty())
        sendToDevice(data);
}

TelbusTelnet::SendOutcome TelbusTelnet::sendMessageNow(const QByteArray &data)
{
    telbus_message msg;
    msg.msg_id = messageId;
    msg.src = ccAddress;
    msg.dst = deviceAddress;
    msg.setData(data);
    // Without a send function the result is -1, so the message counts as dropped, not refused.
    const qint64 result = sendFunction ? sendFunction(msg) : -1;
    if (result == SendRefused) {
        // Only the first refusal of a given head is reported; headRefused clears once a send goes
        // through.
        if (!headRefused)
            refusedNote.report(QStringLiteral("TelbusTelnet: the link takes no message to device 0x%1 now; "
                                              "a message of %2 bytes waits in the bridge and is sent again")
                                   .arg(deviceAddress, 0, 16)
                                   .arg(msg.dlen));
        return SendOutcome::Refused;
    }
    // Sent only when the result covers the whole payload: 10 for a dlen of 12 means the message
    // was dropped and a note is written.
    const uint status = result >= msg.dlen ? 1 : 0;
    if (!status)
        notSentNote.report(QStringLiteral("TelbusTelnet: message wasn't send. Bytes written: %1, "
                                          "payload length: %2")
                               .arg(result)
                               .arg(msg.dlen));
    emit signalLogData(msg, 0, true, status);
    return status ? SendOutcome::Sent : SendOutcome::Dropped;
}

void TelbusTelnet::sendToDevice(const QByteArray &data)
{
    // The direct path is used only when output is unpaced and nothing waits, so messages stay in
    // order. On a refusal, the refused piece and everything after it are queued: with three pieces
    // and the second refused, the second and third are queued.
    if (uhfBuffer == 0 && uhfQueue.empty()) {
        for (int pos = 0; pos < data.size(); pos += MaxMessageData) {
            if (sendMessageNow(data.mid(pos, MaxMessageData)) == SendOutcome::Refused) {
                queueForDevice(data, pos);
                headRefused = true;
                return;
            }
        }
        return;
    }
    queueForDevice(data, 0);
}

// Queued behind what waits; the timer runs while anything does.
void TelbusTelnet::queueForDevice(const QByteArray &data, int from)
{
    const bool wasEmpty = uhfQueue.empty();
    // Paced messages carry uhfBuffer - UhfOverhead data bytes each; unpaced queued ones carry up
    // to MaxMessageData.
    const int segment = uhfBuffer > 0 ? uhfBuffer - UhfOverhead : MaxMessageData;
    for (int pos = from; pos < data.size(); pos += segment) {
        uhfQueue.push_back(data.mid(pos, segment));
        uhfBytes += uhfQueue.back().size();
    }
    // The timer starts only when the queue goes from empty to filled, so a timer already running
    // keeps its rhythm.
    if (wasEmpty && !uhfQueue.empty())
        uhfTimer.start(uhfBuffer > 0 ? uhfDelay : RetryIntervalMs);
}

void TelbusTelnet::on_UHF_send_timer()
{
    // Paced: one segment a tick. Not paced: everything the link takes now.
    while (!uhfQueue.empty()) {
        // Taken as a copy: sendMessageNow can lead to the queue being cleared, which would leave a
        // reference dangling.
        const QByteArray segment = uhfQueue.front();
        if (sendMessageNow(segment) == SendOutcome::Refused) {
            headRefused = true;
            // A bridge paced with no delay would otherwise ask the link at every pass of the loop.
            if (uhfTimer.interval() < RetryIntervalMs)
                uhfTimer.setInterval(RetryIntervalMs);
            break;
        }
        // After a refusal has raised the interval, a successful send puts back the normal pacing.
        if (headRefused)
            uhfTimer.setInterval(uhfBuffer > 0 ? uhfDelay : RetryIntervalMs);
        headRefused = false;
        // The queue may have been cleared meanwhile (shutdown).
        if (uhfQueue.empty())
            break;
        uhfQueue.pop_front();
        uhfBytes -= segment.size();
        if (uhfBuffer > 0)
            break;
    }
    if (uhfQueue.empty())
        uhfTimer.stop();
    // Reading starts again as soon as the queue has room.
    if (readPaused && uhfBytes < queueLimit_)
        slotServerRead();
}

void TelbusTelnet::sendWaiting()
{
    // Only a head the link refused is retried here; paced sending keeps to its timer.
    if (headRefused && !uhfQueue.empty())
        on_UHF_send_timer();
}

// In crlf mode a NUL that follows a CR from the device is sent as FF 00 00. In deEsc mode each
// 0xFF is doubled. deviceAfterCr survives between calls, so a CR at the end of one chunk still
// affects a NUL at the start of the next. Returns the escaped size, or -1 when there is no client
// or the queue is full.
qint64 TelbusTelnet::writeToClient(const QByteArray &data)
{
    QByteArray block;
    block.reserve(data.size() * 2);
    for (char c : data) {
        const quint8 b = quint8(c);
        if (crlf && deviceAfterCr && b == 0x00) {
            block.append('\xFF').append('\x00').append('\x00');
            deviceAfterCr = false;
            continue;
        }
        deviceAfterCr = (b == 0x0D);
        block.append(c);
        if (deEsc && b == 0xFF)
            block.append(c);
    }
    if (debugDump) {
        dumpLine(QStringLiteral("TELNET WRITE: "));
        dumpBytes(block);
    }
    if (!clientSocket) {
        // Once until a client comes: a chatty device would otherwise add a line per chunk.
        if (!noClientReported) {
            const QString text = QStringLiteral("TelbusTelnet client is not initialized!");
            if (notes.noClient)
                notes.noClient->report(text);
            else
                qCritical().noquote() << text;
            noClientReported = true;
        }
        return -1;
    }
    if (block.isEmpty())
        return 0;
    // Checked before the block is added, so the queue can go past clientQueueLimit_ by at most one
    // block.
    if (writeBytes >= clientQueueLimit_) {
        reportNotReading(QStringLiteral("%1 bytes from the device").arg(block.size()), block.size());
        return -1;
    }
    enqueueForClient(block);
    return clientSocket ? block.size() : -1;
}

void TelbusTelnet::enqueueForClient(const QByteArray &block)
{
    // Blocks behind the one being written share one buffer.
    if (writeQueue.size() >= 2)
        writeQueue.back().append(block);
    else
        writeQueue.push_back(block);
    writeBytes += block.size();
    if (!writing)
        writeHead();
}

void TelbusTelnet::writeHead()
{
    if (writeQueue.empty() || !clientSocket) {
        writing = false;
        return;
    }
    writing = true;
    headWritten = 0;
    QByteArray &head = writeQueue.front();
    // When the socket takes only part of it, the head is cut to that part, so headWritten can
    // reach its size. When the socket takes nothing, the head is dropped and the next one is
    // tried.
    const qint64 n = clientSocket->write(head);
    if (n < 0) {
        qCritical().noquote() << QStringLiteral("Failed to write all data to port %1, error: %2")
                                     .arg(listenPort)
                                     .arg(clientSocket->errorString());
        // The connection is broken; its disconnection follows.
        writeQueue.clear();
        writeBytes = 0;
        writing = false;
        return;
    }
    if (n < head.size()) {
        qCritical().noquote() << QStringLiteral("Failed to write all the data to port %1, error: %2")
                                     .arg(listenPort)
                                     .arg(clientSocket->errorString());
        writeBytes -= head.size() - n;
        head.truncate(int(n));
        if (n == 0) {
            writeQueue.pop_front();
            writeHead();
        }
    }
}

void TelbusTelnet::handleBytesWritten(qint64 bytes)
{
    if (writeQueue.empty() || bytes <= 0)
        return;
    // The socket may report one block in several parts: the next block goes out once the whole
    // head is written.
    headWritten += bytes;
    // headWritten adds up across bytesWritten signals and is reset for each new head.
    if (headWritten < writeQueue.front().size())
        return;
    writeBytes -= writeQueue.front().size();
    writeQueue.pop_front();
    writing = false;
    writeHead();
}

void TelbusTelnet::on_IAC_occured(const QByteArray &command)
{
    // Only three-byte commands count: IAC, the verb and the option.
    if (!clientSocket || command.size() != 3)
        return;
    const quint8 verb = quint8(command.at(1));
    const quint8 option = quint8(command.at(2));
    // Only requests are answered: answering WONT/DONT, or acknowledgements of our own answer,
    // would make the two sides answer each other forever.
    if (verb != TelnetCommandParser::WILL && verb != TelnetCommandParser::DO)
        return;
    // Each option is answered at most once per client, since the set is reset for each new
    // connection.
    if (answeredOptions.test(option))
        return;
    QByteArray answer;
    if (option == 0) {
        // Option 0 gets a fixed answer.
        answer = QByteArray::fromHex("fffd00fffb00");
    } else if (refusedOption(option)) {
        answer.append('\xFF').append(char(TelnetCommandParser::DONT)).append(char(option));
        answer.append('\xFF').append(char(TelnetCommandParser::WONT)).append(char(option));
    } else {
        return;
    }
    answeredOptions.set(option);
    answerOption(answer);
}

void TelbusTelnet::answerOption(const QByteArray &answer)
{
    // An answer that would go past the limit is dropped whole; device data is instead checked only
    // before it is added.
    if (writeBytes + answer.size() > clientQueueLimit_) {
        reportNotReading(QStringLiteral("an option answer"), answer.size());
        return;
    }
    enqueueForClient(answer);
}

void TelbusTelnet::reportNotReading(const QString &what, qint64 bytes)
{
    // Reset by releaseClient, so the total counts one connection only.
    droppedForClient += bytes;
    notReadingNote.report(QStringLiteral("TelbusTelnet: the client of port %1 does not read; %2 dropped "
                                         "(%3 bytes in all since it connected)")
                              .arg(listenPort)
                              .arg(what)
                              .arg(droppedForClient));
}

void TelbusTelnet::slotClientDisconnected()
{
    QTcpSocket *socket = clientSocket;
    // A late signal from a socket that is no longer the client is ignored.
    if (!socket || (sender() && sender() != socket))
        return;
    // What the client sent before it left still goes to the device.
    while (socket->bytesAvailable() > 0) {
        const QByteArray chunk = socket->read(qMin<qint64>(socket->bytesAvailable(), MaxMessageData));
        if (chunk.isEmpty())
            break;
        processClientBytes(chunk);
    }
    dropClient();
    emit clientDisconnected(listenPort);
    disconnectedNote.report(QStringLiteral("Telnet TCP client disconnected, port: %1").arg(listenPort));
}

void TelbusTelnet::closeAtStop(ClosingConnections &closing)
{
    listener->close();
    QTcpSocket *socket = clientSocket;
    if (!socket)
        return;
    // The blocks behind the one being written go to the socket too: the close sends all of it.
    for (size_t i = writing ? 1 : 0; i < writeQueue.size(); ++i)
        socket->write(writeQueue[i]);
    releaseClient();
    emit clientDisconnected(listenPort);
    closing.close(
        socket,
        QStringLiteral("Telnet TCP client of port %1 (%2)").arg(listenPort).arg(socketPeerText(socket)));
}

void TelbusTelnet::dropClient()
{
    // The socket is closed and deleted later; closeAtStop hands its socket to ClosingConnections
    // instead.
    if (QTcpSocket *socket = releaseClient()) {
        socket->close();
        socket->deleteLater();
    }
}

QTcpSocket *TelbusTelnet::releaseClient()
{
    QTcpSocket *socket = clientSocket;
    clientSocket = nullptr;
    // Detached first, so closing it cannot run slotClientDisconnected again.
    if (socket)
        socket->disconnect(this);
    writeQueue.clear();
    writeBytes = 0;
    headWritten = 0;
    droppedForClient = 0;
    writing = false;
    readPaused = false;
    parser.reset();
    deviceAfterCr = false;
    return socket;
}

} // namespace zgw
