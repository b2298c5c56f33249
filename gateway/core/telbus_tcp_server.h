#pragma once

#include "ax25_header.h"
#include "closing_connections.h"
#include "code_place.h"
#include "repeated_diagnostic.h"
#include "telbus_message.h"
#include "tgd_client_info.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <QTimer>
#include <QVector>

#include <memory>
#include <optional>

class QTcpSocket;
struct Frame;

namespace zgw {

class ListenerGuard;

// The gateway's TCP server for control centers. Each socket has its own frame reader (the shared
// one of common/protocol), so partial frames wait for the rest and frames of two clients never mix.
// A socket becomes a client record with its identification (APPINFO); only identified clients
// may send, and only they get records. A socket that does not identify itself within the
// identification timeout is closed.
//
// One client's burst never starves the others: at most FramesPerTurn frames of a socket are
// handled before the event loop runs again (the rest follow at the next turn), and while another
// client's unsent output is above the bound the sender is not read (reading resumes once no other
// client is above it, the longest held first). A client with output unsent (in the gateway, or
// unacknowledged in the kernel) that has taken none of it for a whole slow-client grace is dropped
// as one that does not read when it is above the bound, or while any sender is held: otherwise the
// stopped readers that hold a sender back would go one group after another, each only after the
// drop before it let the sender on again. Any byte taken starts its grace again, so a slow client
// that reads keeps its place, but not at the others' cost: while a sender is held, a client whose
// unsent output has not once been at or below the bound for a whole grace is dropped even though it
// reads. Those moments are noted where output leaves (never by sampling), so the brief dips of a
// steady reader count. A client that joins while a sender is held has nothing unsent yet; it is
// judged once output flows again. A client past HardPendingFactor times the bound is dropped at
// once. Output is staged per client and written once per pass of the event loop. GUI thread only,
// no nested event loops.
//
// A restart and the stop close every connection normally (ClosingConnections): what is staged goes
// out first, then the FIN; nothing a client sends after that is handled. A client that does not take
// its output within the bound is named in the error log with the bytes it did not get.
class TelbusTCPserver : public QObject
{
    Q_OBJECT

public:
    static constexpr qint64 MaxPendingOutput = 8 * 1024 * 1024;
    // Memory stays bounded even for a client that reads a trickle while telemetry keeps coming.
    static constexpr int HardPendingFactor = 4;
    static constexpr int FramesPerTurn = 64;
    static constexpr int DefaultSlowClientGraceMs = 5000;
    static constexpr int DefaultIdentificationTimeoutMs = 10000;

    explicit TelbusTCPserver(quint16 port, QObject *parent = nullptr);
    ~TelbusTCPserver() override;

    // Listens on every address at port(); false (with a critical message) when it cannot.
    bool startListening();
    // disconnectAll, then startListening on the current port.
    bool restart();
    // Closes every connection normally, drops every record and stops listening.
    void disconnectAll();
    // The gateway's stop: disconnectAll for good; stopped() once every connection closing is closed.
    void stop();
    // The connections being closed, with their bound.
    ClosingConnections &closingConnections() { return closing; }

    quint16 port() const { return m_port; }
    void setPort(quint16 port) { m_port = port; }
    // The port actually listened on (differs from port() when that is 0).
    quint16 serverPort() const { return tcpServer->serverPort(); }
    bool isListening() const { return tcpServer->isListening(); }
    QString errorString() const { return tcpServer->errorString(); }

    void setMaxClients(quint32 max) { maxClients = max; }
    quint32 maxClientCount() const { return maxClients; }
    void setRestrictFakeSatTelemetry(bool on) { restrictFakeSatTelemetry = on; }
    bool isRestrictingFakeSatTelemetry() const { return restrictFakeSatTelemetry; }
    void setIdentificationTimeout(int ms) { identificationTimeoutMs = ms; }
    void setMaxPendingOutput(qint64 bytes) { maxPendingOutput = qMax<qint64>(bytes, 1); }
    qint64 maxPendingOutputBytes() const { return maxPendingOutput; }
    void setSlowClientGrace(int ms)
    {
        slowClientGraceMs = qMax(ms, 1);
        sweepTimer.setInterval(sweepIntervalMs(slowClientGraceMs));
    }
    // True while a client is not read because another one lags behind.
    bool isHoldingSenders() const { return heldReaders > 0; }

    // One stamp id per message: the record every client gets and the log line share it.
    quint64 nextStampId() { return ++stampCounter; }
    quint64 currentStampId() const { return stampCounter; }

    // The outcome of the routing core's send of the command being processed (1 sent, 0 not).
    void setLastSendStatus(quint32 status) { lastSendStatus = status; }

    void setHwState(quint32 state, quint32 info)
    {
        hwStateToSend = state;
        hwInfoToSend = info;
    }
    void broadcastHwState();

    // A message record to every identified client (a message from the hardware).
    void broadcastRecord(const telbus_message &msg, quint64 stampId, quint32 status, quint32 dir,
                         const std::optional<AX25Header> &ax25);

    const QList<tgd_client_info_t> &clientList() const { return clients; }
    int connectionCount() const { return connections.size(); }

signals:
    // A client's message for the hardware, with its stamp id; the receiver sends it, logs it and
    // answers with setLastSendStatus before returning (direct connection).
    void signalTelbusToHW(const telbus_message &msg, qulonglong stampId);
    void newClientAdded(const zgw::tgd_client_info_t &client);
    void signalDisconnected(uint clientId);
    // After stop(): no connection is left.
    void stopped();

public slots:
    void slotCloseServer() {}

private slots:
    void slotNewConnection();
    void slotReadClient();
    void slotDisconnected();

private:
    struct Connection;

    void readConnection(const std::shared_ptr<Connection> &conn);
    void scheduleRead(const std::shared_ptr<Connection> &conn);
    // True when a client other than `except` has more unsent output than `limit`.
    bool otherClientAbove(const Connection *except, qint64 limit) const;
    void resumeHeldReaders();
    void holdReader(Connection *conn);
    // The socket's own buffer went on to the kernel: there was room because the client took
    // bytes, so its grace starts again.
    void noteProgress(Connection *conn);
    // Marks the moment its unsent output is at or below the bound, or when it went above it.
    void noteBacklog(Connection *conn);
    void markAbove(Connection *conn);
    // Bytes handed to the kernel that the client has acknowledged.
    static quint64 ackedBytes(const Connection *conn);
    // Looks at what the client took since the last look; true when a whole grace has passed with
    // output unsent and nothing taken.
    bool graceRunOut(Connection *conn, qint64 nowNs);
    // Every sweep interval while output is unsent: drops the clients whose grace ran out when
    // they are above the bound or a sender is held.
    void sweepSlowClients();
    void dropSlowClient(Connection *conn);
    // Dropped for staying above the bound for a grace while senders waited, though it reads.
    void dropLaggingClient(Connection *conn);
    // Drops every client whose grace ran out with output unsent (a sender is held now).
    void dropSpentClients();
    // Often enough that a client goes soon after its grace, seldom enough to cost nothing.
    static int sweepIntervalMs(int graceMs) { return qBound(10, graceMs / 8, 250); }
    void processFrame(Connection *conn, const Frame &frame);
    void processAppInfo(Connection *conn, const Frame &frame);
    void processMsg2Sat(Connection *conn, const Frame &frame);
    void processMsg2App(Connection *conn, const Frame &frame);
    int recordIndexOf(const QTcpSocket *socket) const;
    // The sender's client record, or -1 for a socket that has not identified itself.
    int identifiedSenderIndex(Connection *conn, const char *refusal);
    // Emits the message for the hardware; the routing core's send status (1 sent, 0 not).
    quint32 sendToHardware(const telbus_message &msg, quint64 stampId);
    quint32 nextClientId() const;
    void addClient(const zgw::tgd_client_info_t &record);
    void write(QTcpSocket *socket, const QByteArray &bytes);
    // Queues bytes for a client; they leave when the event loop comes round (or at once when
    // many are queued).
    void stage(Connection *conn, const QByteArray &bytes) { stage(conn, bytes.constData(), bytes.size()); }
    void stage(Connection *conn, const char *bytes, int size);
    // Hands the staged bytes to the kernel or the socket's buffer. Nothing in it emits a signal or
    // closes the socket, so the connection is as it was afterwards.
    void flushStaged(Connection *conn);
    void flushAll();
    void drainBacklogs();
    // What the client has not taken yet: staged bytes and those waiting in its socket.
    static qint64 pendingOutput(const Connection *conn);
    // The reason is said under the caller's place: each kind of drop counts apart.
    void dropConnection(QTcpSocket *socket, const QString &reason, CodePlace place = {});
    void removeConnection(QTcpSocket *socket);
    // Takes the connection out of every list (a held reader no longer counts) and disconnects
    // from its socket, which is the caller's to close.
    void forgetConnection(QTcpSocket *socket);
    // Hands the socket, with everything staged for it, to `closing`; `name` is its client's, none
    // for a socket that has not identified itself.
    void closeNormally(QTcpSocket *socket, const std::optional<QString> &name);
    void sendServerInfo(QTcpSocket *socket);
    void sendHwState(QTcpSocket *socket);

    quint32 hwStateToSend = 0;
    quint32 hwInfoToSend = 0;
    quint32 lastSendStatus = 0;
    quint16 m_port = 0;
    QTcpServer *tcpServer = nullptr;
    ListenerGuard *listenerGuard = nullptr; // a child: keeps the listener calm at the descriptor limit
    QList<tgd_client_info_t> clients;
    quint32 maxClients = 0;
    quint64 stampCounter = 0;
    bool restrictFakeSatTelemetry = false;
    int identificationTimeoutMs = DefaultIdentificationTimeoutMs;
    int slowClientGraceMs = DefaultSlowClientGraceMs;
    qint64 maxPendingOutput = MaxPendingOutput;
    int heldReaders = 0;
    quint64 heldCount = 0;  // holds so far: each held sender's place in the queue
    qint64 holdStartNs = 0; // when the senders began to be held, this time
    // What a peer can repeat with every connection is summarised, not written each time.
    RepeatedDiagnostic newConnectionNote{QtInfoMsg, this};
    RepeatedDiagnostic disconnectedNote{QtInfoMsg, this};
    RepeatedDiagnostic lateIdentificationNote{QtWarningMsg, this};
    RepeatedDiagnostic refusalNote{QtWarningMsg, this};
    RepeatedDiagnostic limitNote{QtCriticalMsg, this};
    RepeatedDiagnostic slowClientNote{QtWarningMsg, this};
    RepeatedDiagnostic laggingClientNote{QtWarningMsg, this};
    // What each grace is measured on (monotonic).
    QElapsedTimer clock;
    QTimer sweepTimer;
    qint64 lastSweepNs = -1;
    QHash<QTcpSocket *, std::shared_ptr<Connection>> connections;
    // The connections of `clients`, in the same order: what every broadcast walks.
    QVector<Connection *> recipients;
    QVector<Connection *> dirty; // with staged bytes
    // Runs flushAll when the event loop comes round: a timer of this thread, because a posted
    // call would wake the loop through a pipe write and read in every round.
    QTimer flushTimer;
    QByteArray record; // the record being sent, built in place for every command
    ClosingConnections closing;
    bool stopping = false;
};

} // namespace zgw
