#pragma once

#include "disk_space_watch.h"
#include "log_write_failures.h"
#include "telnet_codec.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QObject>
#include <QQueue>
#include <QString>
#include <QTimer>

#include <memory>

class QTcpSocket;

// The terminal's link to a telnet bridge port of the gateway: one TCP connection, tried again every
// second (less often while the bridge keeps refusing us), a receive buffer offered to listeners, the
// paced write path and a hex dump of the traffic of each connection under "logs/". In telnet mode (the
// default) 0xFF is doubled on the way out and FF FF collapsed on the way in.
//
// At most 64 KiB are taken from the socket per turn of the event loop: a device faster than the
// window waits through TCP's flow control and nothing it sends is dropped. Only bytes that were
// offered and that no listener took are dropped, beyond the last 1 MiB of them.
//
// The dump keeps a floor of free space on its file system, as the gateway's logs do: below it the
// dump stops and counts what it leaves out, and it goes on with a line giving that count once the
// space is back (in the next connection's dump when the connection ended meanwhile); still stopped
// when the terminal ends, it says that count on the console. A record goes into the dump whole or
// not at all (a file-size limit, a full disk): a dump that takes none is said once, with why, and
// the traffic bytes not dumped are counted until a record goes in again or the dump closes. A dump
// file deleted meanwhile, stopped or not, is let go of within about a second of traffic and made
// again at its path when writing resumes.
//
// Writes are paced without blocking: each one is queued and leaves one tx latency after it was
// handed over or after the previous write left, whichever is later, in order. Every write gets a
// serial number; signalWritesDone tells when writes up to a serial have left (or were dropped).
class CTelnetClient : public QObject
{
    Q_OBJECT
public:
    enum ConnState
    {
        ConnPending = 0,
        ConnNone = 1,
        ConnOk = 2,
        ConnError = 3
    };
    Q_ENUM(ConnState)
    enum HwConnState
    {
        HwConnUnknown = 100,
        HwConnPending = 1,
        HwConnOk = 2,
        HwConnError = 0
    };
    Q_ENUM(HwConnState)
    enum ClientRxState
    {
        RxIdle = 0,
        RxMsgFromSat = 1,
        RxSrvInfo = 2,
        RxSrvState = 3
    };
    Q_ENUM(ClientRxState)

    CTelnetClient(const QString &host, int port, int txLatencyMs, QObject *parent = nullptr);
    ~CTelnetClient() override;

    void connectToServer();
    QString stateText() const { return m_stateText; }
    ConnState connState() const { return m_state; }
    void setConnState(ConnState state);
    void setHwConnState(HwConnState state) { m_hwState = state; }

    void setTxLatency(int ms) { m_txLatency = qBound(0, ms, 10000); }
    int txLatency() const { return m_txLatency; }
    void setTelnetMode(bool on) { m_telnet = on; }
    bool telnetMode() const { return m_telnet; }
    // Folder of the traffic dumps; relative paths are taken from the current directory now.
    void setDumpDirectory(const QString &dir);
    QString dumpFileName() const { return m_dumpPath; }
    // How the free space under the dump folder is told and kept (defaults: the file system's own
    // figures, the usual floor).
    void setDumpSpace(const DiskSpaceWatch::Settings &settings);
    bool dumpStopped() const { return m_dumpStopped; }
    // Traffic bytes left out of the dump since it stopped, not yet told in a dump.
    qint64 bytesNotDumped() const { return m_notDumped; }
    int reconnectInterval() const { return m_reconnect.interval(); }

    // Raw write path: queues the bytes for the paced write and returns their count at once (with no
    // latency they are written before the call returns); -1 when empty, when now is false or when
    // there is no connection to write to.
    int writeDelayed(const QByteArray &bytes, bool now);
    // Serial of the last write handed over, and of the last one that left or was dropped.
    quint64 lastWriteSerial() const { return m_txSerial; }
    quint64 doneWriteSerial() const { return m_txDone; }
    bool writesPending() const { return !m_txQueue.isEmpty(); }
    // When the last write left, in milliseconds on the monotonic clock of QElapsedTimer (as
    // msecsSinceReference() counts); -1 before the first one.
    qint64 lastWriteLeftAt() const
    {
        return m_lastLeftAt < 0 ? -1 : m_txClock.msecsSinceReference() + m_lastLeftAt;
    }
    // Drops every write not yet handed to the socket (Cancel, a lost connection).
    void discardPendingWrites();
    // A typed command line with its line end and local echo.
    int sendLine(const QString &text, bool crlf, bool echo);

    // The dump record of one chunk (exposed for tests).
    static QByteArray dumpRecord(const QByteArray &chunk, bool in, const QDateTime &when);

signals:
    // Offers the receive buffer; the result is the number of leading bytes consumed.
    int signalTelnetRxMessage(QByteArray &data);
    // This many received bytes were offered, taken by no listener and dropped (the buffer keeps the
    // last 1 MiB of them); emitted just before the bytes that followed them are offered.
    void signalTelnetRxDropped(qint64 bytes);
    void signalConnChanged(CTelnetClient::ConnState newState);
    void signalClientDisconnected();
    // Writes up to this serial have left or were dropped.
    void signalWritesDone(quint64 serial);
    // One line for the operator: the dump stopped at the free-space floor, resumed, or could not be
    // made.
    void signalDumpNotice(const QString &text);

public slots:
    void slotConnected();
    void slotDisconnected();
    void slotReadyRead();
    void slotError(QAbstractSocket::SocketError err);
    void slotBytesWritten(qint64 bytes);
    void slotReconnectTimeout();

private:
    void dump(const QByteArray &chunk, bool in);
    void dumpPiece(const QByteArray &chunk, bool in);
    void openDump();
    void closeDump();
    void closeDumpIfGone();
    void remakeDump();
    void offerBuffer();
    void reportDropped();
    void scheduleWrite();
    void writeNext();
    bool writeNow(const QByteArray &bytes);

    QTcpSocket *m_socket;
    QString m_host;
    int m_port;
    ConnState m_state = ConnNone;
    HwConnState m_hwState = HwConnUnknown;
    QByteArray m_rxBuffer;
    QTimer m_reconnect;
    QString m_stateText;
    int m_txLatency = 1000;
    bool m_telnet = true;
    TelnetCodec m_codec;
    QString m_dumpDir;
    QFile m_dump;
    QString m_dumpPath;
    QElapsedTimer m_dumpGoneCheck;
    bool m_dumpWanted = false;
    bool m_dumpGone = false; // closed because its file was deleted: made again when writing resumes
    DiskSpaceWatch::Settings m_dumpSpace;
    std::unique_ptr<DiskSpaceWatch> m_dumpWatch;
    QElapsedTimer m_dumpClock;
    bool m_dumpStopped = false;
    qint64 m_notDumped = 0;
    LogWriteFailures m_dumpFailures{QStringLiteral("Traffic dump"), QStringLiteral("traffic bytes")};
    QElapsedTimer m_connectedFor;
    bool m_trafficSeen = false;
    bool m_offering = false;
    qint64 m_rxDropped = 0; // dropped and not yet reported

    struct PendingWrite
    {
        QByteArray bytes;
        qint64 handedAt; // on m_txClock
        quint64 serial;
    };
    QQueue<PendingWrite> m_txQueue;
    QTimer m_txTimer;
    QElapsedTimer m_txClock;
    qint64 m_lastLeftAt = -1; // on m_txClock; -1 before the first write
    quint64 m_txSerial = 0;
    quint64 m_txDone = 0;
};
