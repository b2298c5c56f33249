#include "c_telnet_client.h"

#include "line_limiter.h"
#include "log_file_access.h"
#include "lookup_tcp_socket.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QTcpSocket>

namespace {
constexpr int kReconnectMs = 1000;
constexpr int kReconnectMaxMs = 16000;
// Taken from the socket per turn of the event loop: a device faster than the window waits through
// TCP's own flow control instead of piling megabytes up in the socket while the window is busy.
constexpr qint64 kReadBufferBytes = 64 * 1024;
// Bytes offered that no listener took are kept for the next offer up to this many.
constexpr int kMaxUntaken = 1 << 20;

QString textOf(CTelnetClient::ConnState s)
{
    switch (s) {
    case CTelnetClient::ConnPending:
        return QStringLiteral("Server: connecting...");
    case CTelnetClient::ConnNone:
        return QStringLiteral("Server: not connected");
    case CTelnetClient::ConnOk:
        return QStringLiteral("Server: connected");
    case CTelnetClient::ConnError:
        return QStringLiteral("Server: connection failed!");
    }
    return QString();
}

QString resumedText(qint64 notDumped)
{
    return QStringLiteral("Traffic dump resumed: %1 bytes were not dumped while the disk was nearly full")
        .arg(notDumped);
}
} // namespace

CTelnetClient::CTelnetClient(const QString &host, int port, int txLatencyMs, QObject *parent)
    : QObject(parent), m_socket(new LookupTcpSocket(this)), m_host(host), m_port(port)
{
    setTxLatency(txLatencyMs);
    setConnState(ConnNone);
    setDumpDirectory(QStringLiteral("logs"));
    m_socket->setReadBufferSize(kReadBufferBytes);
    connect(m_socket, &QTcpSocket::connected, this, &CTelnetClient::slotConnected);
    connect(m_socket, &QTcpSocket::disconnected, this, &CTelnetClient::slotDisconnected);
    connect(m_socket, &QTcpSocket::readyRead, this, &CTelnetClient::slotReadyRead);
    connect(m_socket, &QTcpSocket::bytesWritten, this, &CTelnetClient::slotBytesWritten);
    connect(m_socket, &QAbstractSocket::errorOccurred, this, &CTelnetClient::slotError);
    connect(&m_reconnect, &QTimer::timeout, this, &CTelnetClient::slotReconnectTimeout);
    m_reconnect.start(kReconnectMs);
    m_txTimer.setSingleShot(true);
    m_txTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_txTimer, &QTimer::timeout, this, &CTelnetClient::writeNext);
    m_txClock.start();
    m_dumpClock.start();
    // A failed write is said in the transfer log pane as well as on the console.
    m_dumpFailures.setSay(
        LogWriteFailures::sayAnd([this](const QString &text) { emit signalDumpNotice(text); }));
}

CTelnetClient::~CTelnetClient()
{
    m_socket->disconnect(this);
    // What is still queued goes now, unpaced: when the window closes during a transfer, its cancel
    // sequence must reach the remote side before the connection goes.
    if (m_socket->state() == QAbstractSocket::ConnectedState) {
        while (!m_txQueue.isEmpty())
            writeNow(m_txQueue.dequeue().bytes);
        m_socket->flush();
    }
    m_txQueue.clear();
    if (m_socket->isOpen())
        m_socket->close();
    // The window may be going away with this client: what is left to say goes to the console.
    m_dumpFailures.setSay(nullptr);
    closeDump();
    if (m_dumpStopped)
        qWarning().noquote() << QStringLiteral("Traffic dump still stopped at the end: %1 bytes were not "
                                               "dumped while the disk was nearly full")
                                    .arg(m_notDumped);
}

void CTelnetClient::setDumpDirectory(const QString &dir)
{
    m_dumpDir = dir.isEmpty() ? QString() : QDir::current().absoluteFilePath(QDir::fromNativeSeparators(dir));
    m_dumpWatch = std::make_unique<DiskSpaceWatch>(m_dumpDir, m_dumpSpace);
}

void CTelnetClient::setDumpSpace(const DiskSpaceWatch::Settings &settings)
{
    m_dumpSpace = settings;
    m_dumpWatch = std::make_unique<DiskSpaceWatch>(m_dumpDir, m_dumpSpace);
}

void CTelnetClient::setConnState(ConnState state)
{
    const bool changed = state != m_state;
    m_state = state;
    m_stateText = textOf(state);
    if (changed)
        emit signalConnChanged(state);
}

void CTelnetClient::connectToServer()
{
    if (m_socket->state() == QAbstractSocket::ConnectingState)
        return;
    if (m_socket->state() != QAbstractSocket::UnconnectedState) {
        discardPendingWrites();
        m_socket->abort();
    }
    m_socket->connectToHost(m_host, quint16(m_port), QIODevice::ReadWrite, QAbstractSocket::AnyIPProtocol);
}

void CTelnetClient::slotReconnectTimeout()
{
    switch (m_state) {
    case ConnNone:
    case ConnError:
        connectToServer();
        break;
    case ConnOk:
        break;
    case ConnPending:
        m_socket->disconnectFromHost();
        setConnState(ConnNone);
        break;
    }
}

void CTelnetClient::slotConnected()
{
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    m_codec.reset();
    m_rxBuffer.clear();
    m_connectedFor.start();
    m_trafficSeen = false;
    setConnState(ConnOk);
    // the dump is created with the first data, so a bridge that accepts and closes at once leaves none
    closeDump();
    m_dumpGone = false;
    m_dumpWanted = true;
}

void CTelnetClient::slotDisconnected()
{
    // a bridge busy with another terminal accepts and closes at once, with no traffic (the dump's
    // file cannot tell: a full disk leaves it unopened): try less often
    const bool refused = m_connectedFor.isValid() && m_connectedFor.elapsed() < 1000 && !m_trafficSeen;
    m_reconnect.setInterval(refused ? qMin(m_reconnect.interval() * 2, kReconnectMaxMs) : kReconnectMs);
    m_connectedFor.invalidate();
    // a queued line or subpacket must never reach the next shell session as typed input
    discardPendingWrites();
    closeDump();
    m_dumpGone = false;
    m_dumpWanted = false;
    setConnState(ConnNone);
    emit signalClientDisconnected();
}

void CTelnetClient::slotError(QAbstractSocket::SocketError err)
{
    m_hwState = HwConnUnknown;
    if (err == QAbstractSocket::RemoteHostClosedError)
        qCritical("TCP error: remote host is closed");
    else if (err == QAbstractSocket::HostNotFoundError)
        qCritical("TCP error: host not found");
    discardPendingWrites();
    setConnState(ConnError);
}

void CTelnetClient::slotBytesWritten(qint64 bytes)
{
    Q_UNUSED(bytes)
}

void CTelnetClient::slotReadyRead()
{
    const QByteArray raw = m_socket->readAll();
    if (raw.isEmpty())
        return;
    dump(raw, true);
    m_rxBuffer.append(m_telnet ? m_codec.decode(raw) : raw);
    offerBuffer();
}

void CTelnetClient::offerBuffer()
{
    // a listener may process events (a running transfer does): do not nest the offering loop
    if (m_offering)
        return;
    m_offering = true;
    int previous = 0;
    for (;;) {
        const int size = m_rxBuffer.size();
        if (size == 0 || size == previous)
            break;
        previous = size;
        // the dropped bytes came before those offered now
        reportDropped();
        const int n = emit signalTelnetRxMessage(m_rxBuffer);
        if (n > 0)
            m_rxBuffer.remove(0, qMin(n, m_rxBuffer.size()));
        const QByteArray more = m_socket->readAll();
        if (!more.isEmpty()) {
            dump(more, true);
            m_rxBuffer.append(m_telnet ? m_codec.decode(more) : more);
        }
        // Bytes that came while a listener processed events are offered now, even when they happen
        // to be as many as were taken; only a listener that took nothing ends the loop.
        if (n > 0)
            previous = 0;
    }
    m_offering = false;
    // Every byte left here was offered and nobody took it: kept for the next offer, but not without
    // limit. Bytes are never dropped before they were offered.
    if (m_rxBuffer.size() > kMaxUntaken) {
        const int excess = m_rxBuffer.size() - kMaxUntaken;
        qWarning("TelbusTCPclient: %d bytes no listener took dropped", excess);
        m_rxBuffer.remove(0, excess);
        m_rxDropped += excess;
    }
}

void CTelnetClient::reportDropped()
{
    if (m_rxDropped <= 0)
        return;
    const qint64 n = m_rxDropped;
    m_rxDropped = 0;
    emit signalTelnetRxDropped(n);
}

int CTelnetClient::writeDelayed(const QByteArray &bytes, bool now)
{
    if (bytes.isEmpty() || !now)
        return -1;
    if (m_socket->state() != QAbstractSocket::ConnectedState) {
        qCritical("%s", qUtf8Printable(
                            QStringLiteral("TelbusTCPclient: failed to write the data to host %1, error: %2")
                                .arg(m_host, m_socket->errorString())));
        return -1;
    }
    // Never a sleep here: the caller (a button handler, a transfer step) returns at once and the
    // event loop keeps turning while the write waits its turn.
    m_txQueue.enqueue({bytes, m_txClock.elapsed(), ++m_txSerial});
    scheduleWrite();
    return bytes.size();
}

void CTelnetClient::discardPendingWrites()
{
    m_txTimer.stop();
    if (m_txQueue.isEmpty())
        return;
    m_txQueue.clear();
    m_txDone = m_txSerial;
    emit signalWritesDone(m_txDone);
}

// The head of the queue leaves one latency after it was handed over or after the previous write
// left, whichever is later.
void CTelnetClient::scheduleWrite()
{
    if (m_txQueue.isEmpty() || m_txTimer.isActive())
        return;
    const qint64 from = qMax(m_txQueue.head().handedAt, m_lastLeftAt);
    const qint64 wait = from + m_txLatency - m_txClock.elapsed();
    if (m_txLatency <= 0 || wait <= 0)
        writeNext();
    else
        m_txTimer.start(int(wait));
}

void CTelnetClient::writeNext()
{
    if (m_txQueue.isEmpty())
        return;
    const PendingWrite w = m_txQueue.dequeue();
    m_lastLeftAt = m_txClock.elapsed();
    writeNow(w.bytes);
    m_txDone = w.serial;
    emit signalWritesDone(m_txDone);
    scheduleWrite();
}

bool CTelnetClient::writeNow(const QByteArray &bytes)
{
    const QByteArray wire = m_telnet ? TelnetCodec::escape(bytes) : bytes;
    const qint64 written = m_socket->write(wire);
    if (written > 0)
        m_socket->flush();
    dump(wire, false);
    if (written < 0) {
        qCritical("%s", qUtf8Printable(
                            QStringLiteral("TelbusTCPclient: failed to write the data to host %1, error: %2")
                                .arg(m_host, m_socket->errorString())));
        return false;
    }
    if (written < wire.size()) {
        qCritical("%s",
                  qUtf8Printable(
                      QStringLiteral("TelbusTCPclient: failed to write all the data to host %1, error: %2")
                          .arg(m_host, m_socket->errorString())));
        return false;
    }
    return true;
}

int CTelnetClient::sendLine(const QString &text, bool crlf, bool echo)
{
    QByteArray line = text.toUtf8();
    QByteArray ending;
    const bool hasEnd = line.endsWith('\n') || line.endsWith('\r');
    if ((!line.isEmpty() || crlf) && !hasEnd)
        ending = crlf ? QByteArrayLiteral("\r\n") : QByteArrayLiteral("\n");
    line += ending;
    QByteArray shown = echo ? line : ending;
    emit signalTelnetRxMessage(shown);
    return writeDelayed(line, true);
}

QByteArray CTelnetClient::dumpRecord(const QByteArray &chunk, bool in, const QDateTime &when)
{
    QByteArray rec = when.toString(QStringLiteral("yyyy-MM-dd-hh:mm:ss.zzz: ")).toLatin1();
    rec += in ? "IN" : "OUT";
    rec += " length = " + QByteArray::number(chunk.size()) + "\r\n";
    static const char digits[] = "0123456789abcdef";
    for (int off = 0; off < chunk.size(); off += 16) {
        const int n = qMin(16, chunk.size() - off);
        QByteArray hex, chars;
        for (int i = 0; i < 16; ++i) {
            if (i < n) {
                const quint8 c = quint8(chunk[off + i]);
                if (i)
                    hex += ' ';
                hex += digits[c >> 4];
                hex += digits[c & 15];
                chars += (c < 0x20 || c >= 0x80) ? '.' : char(c);
            } else {
                hex += "   ";
            }
        }
        rec += hex + "     " + chars + "\r\n";
    }
    rec += "\r\n";
    return rec;
}

// Tried once per connection: a dump that cannot be made is said once, and the connection goes on
// without one.
void CTelnetClient::openDump()
{
    m_dumpWanted = false;
    if (m_dumpDir.isEmpty())
        return;
    QString why = LogFileAccess::makeFolder(m_dumpDir);
    if (why.isEmpty()) {
        const QString stem = QStringLiteral("dump-") +
                             QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd-HH-mm-ss"));
        // A new file, under the next suffix when the name is taken (another terminal started in the
        // same second, or a link put there).
        const LogFileAccess::NewFiles made =
            LogFileAccess::createNew(m_dump, QDir(m_dumpDir).filePath(stem + QStringLiteral(".txt")));
        if (made.ok()) {
            m_dumpPath = made.paths.first();
            m_dumpGoneCheck.start();
            return;
        }
        why = made.failure;
    }
    const QString text = QStringLiteral("Traffic dump not made: %1; this connection is not dumped").arg(why);
    qCritical().noquote() << text;
    emit signalDumpNotice(text);
}

// A dump whose writes still fail says how many traffic bytes it did not take.
void CTelnetClient::closeDump()
{
    m_dumpFailures.sayStillFailing();
    m_dump.close();
}

// The dump's folder removed (by hand, a clean-up job): the records would go on into a deleted
// file, lost, its space back only when the connection ends. Looked at about once a second as
// traffic comes, whether the dump writes or stands at the floor (an operator clears the logs for
// the space after "stopped"): a dump found gone is closed at once.
void CTelnetClient::closeDumpIfGone()
{
    if (!m_dump.isOpen() || (m_dumpGoneCheck.isValid() && m_dumpGoneCheck.elapsed() < 1000))
        return;
    m_dumpGoneCheck.start();
    if (!LogFileAccess::goneFromItsPath(m_dump, m_dumpPath))
        return;
    m_dump.close();
    m_dumpGone = true;
}

// A dump closed because it was gone, made again at its path for the next record, never through a
// link put there; refused, the dump ends with the connection's.
void CTelnetClient::remakeDump()
{
    m_dumpGone = false;
    const QString why = LogFileAccess::openForAppend(m_dump, m_dumpPath);
    if (!why.isEmpty()) {
        const QString text = QStringLiteral("Traffic dump not made again at %1: %2").arg(m_dumpPath, why);
        qCritical().noquote() << text;
        emit signalDumpNotice(text);
        return;
    }
    m_dumpGoneCheck.start();
    const QString text = QStringLiteral("Traffic dump made again: %1 had been deleted").arg(m_dumpPath);
    qWarning().noquote() << text;
    const QByteArray line = text.toUtf8() + "\r\n\r\n";
    const QString failed = LogFileAccess::appendWhole(m_dump, line);
    if (failed.isEmpty())
        m_dumpWatch->wrote(line.size());
    else
        m_dumpFailures.failed(m_dumpPath, failed, 0);
}

void CTelnetClient::dump(const QByteArray &chunk, bool in)
{
    // One write can hold megabytes (a file sent with no pacing): dumped in records of at most
    // 64 KiB, so that the free space is looked at between them and one record never takes the disk
    // far below the floor.
    constexpr int kRecordBytes = 64 * 1024;
    if (!chunk.isEmpty())
        m_trafficSeen = true;
    for (int off = 0; off < chunk.size(); off += kRecordBytes) {
        const int n = qMin(kRecordBytes, chunk.size() - off);
        dumpPiece(QByteArray::fromRawData(chunk.constData() + off, n), in);
    }
}

void CTelnetClient::dumpPiece(const QByteArray &chunk, bool in)
{
    if (chunk.isEmpty() || m_dumpDir.isEmpty() || (!m_dumpWanted && !m_dump.isOpen() && !m_dumpGone))
        return;
    closeDumpIfGone();
    const QDateTime now = QDateTime::currentDateTime();
    const QByteArray record = dumpRecord(chunk, in, now);
    // A flood in either direction dumps more than four times its size: never below the floor.
    const DiskSpaceWatch::Reading space = m_dumpWatch->check(m_dumpClock.elapsed(), record.size());
    if (space.low) {
        if (!m_dumpStopped) {
            m_dumpStopped = true;
            const QString text =
                QStringLiteral(
                    "Traffic dump stopped: %1 MiB free on the file system of \"%2\", under the "
                    "floor of %3 MiB; traffic bytes are counted, not dumped, until %4 MiB are free")
                    .arg(DiskSpaceWatch::mebibytesDown(space.available), m_dumpDir,
                         DiskSpaceWatch::mebibytesUp(space.floor),
                         DiskSpaceWatch::mebibytesUp(space.resumeAt));
            // Once a stop, as the logs' stop and resume lines.
            const LineLimiter::Unlimited onceAStop;
            qCritical().noquote() << text;
            emit signalDumpNotice(text);
        }
        m_notDumped += chunk.size();
        return;
    }
    if (m_dumpGone)
        remakeDump();
    else if (!m_dump.isOpen())
        openDump();
    // Refused, the dump stays off for this connection, still stopped: the count of what it left out
    // goes into the next connection's dump.
    if (!m_dump.isOpen())
        return;
    if (m_dumpStopped) {
        m_dumpStopped = false;
        const QString text = resumedText(m_notDumped);
        const LineLimiter::Unlimited onceAStop;
        qWarning().noquote() << text;
        emit signalDumpNotice(text);
    }
    QByteArray out;
    // the count goes where the gap is: this dump, or the first of the next connection
    if (m_notDumped > 0)
        out = now.toString(QStringLiteral("yyyy-MM-dd-hh:mm:ss.zzz: ")).toLatin1() +
              resumedText(m_notDumped).toLatin1() + "\r\n\r\n";
    out += record;
    // Whole or not at all: a record cut at a file-size limit would end the dump in the middle of
    // a line, and the rest of a later one could follow it.
    const QString why = LogFileAccess::appendWhole(m_dump, out);
    if (!why.isEmpty()) {
        m_dumpFailures.failed(m_dumpPath, why, quint64(chunk.size()));
        return;
    }
    m_notDumped = 0;
    m_dumpWatch->wrote(out.size());
    m_dumpFailures.succeeded(m_dumpPath);
}
