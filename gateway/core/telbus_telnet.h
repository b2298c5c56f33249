#pragma once

#include "repeated_diagnostic.h"

#include "telbus_message.h"
#include "telnet_command_parser.h"
#include "tgd_client_info.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <bitset>
#include <deque>
#include <functional>

class QTcpServer;
class QTcpSocket;

namespace zgw {

class ClosingConnections;

// A telnet bridge: turns the shell of one device into a TCP server on port 60000 + device address.
// Bytes a client types go to the device as messages (id 0xFFF1 by default), optionally paced for a
// slow radio link; the device's telnet messages come back to the client as a byte stream. One
// approved client at a time. GUI thread only.
//
// The bridge knows nothing of the routing core: it sends through a send function (normally the
// current connector's sendMessage, -1 on failure) and reports every message it sent through
// signalLogData. A message the link refuses for now (SendRefused: the peer has not taken what
// waits for it) is not dropped: it stays at the head of the bridge's queue and is tried again at
// the next tick (every RetryIntervalMs on a bridge that is not paced), and the client is not read
// while that queue is at its limit.
//
// Both directions are bounded: while the pacing queue holds queueLimit() bytes or more, the client
// socket is not read (its read buffer is bounded too, so TCP holds the client back); while
// clientQueueLimit() bytes or more wait for a client that does not read, further device data is
// dropped with a critical message. Those messages are summarised like other lines a peer can
// repeat at will; each carries the bytes dropped since the client connected (a count that outlives
// a stall, as the summary's window does), so the last one written gives the total.
class TelbusTelnet : public QObject
{
    Q_OBJECT

public:
    static constexpr quint32 PortBase = 60000;
    static constexpr quint16 MessageId = 0xFFF1;
    // Largest data of one message: every link carries it (the CAN transport needs dlen + 2 to fit
    // 16 bits), so a larger read is split.
    static constexpr int MaxMessageData = 65533;
    // A UHF buffer must leave room for data after the 16 bytes of framing.
    static constexpr quint16 UhfOverhead = 16;
    static constexpr qint64 DefaultQueueLimit = 64 * 1024;
    // Room for a burst of the largest messages, doubled, while the socket catches up.
    static constexpr qint64 DefaultClientQueueLimit = 1024 * 1024;
    // What a send function returns when the link takes nothing now but may take the same message
    // later (any other negative value: failed, the message is dropped).
    static constexpr qint64 SendRefused = -2;
    static constexpr int RetryIntervalMs = 20;

    using SendFunction = std::function<qint64(const telbus_message &msg)>;
    // Where a bridge opened on demand says it started and that device data found no client: a
    // forged source address can open bridge after bridge, so these lines are summarised by the
    // owner. Without them the bridge writes the lines itself.
    struct Notes
    {
        QPointer<RepeatedDiagnostic> started;
        QPointer<RepeatedDiagnostic> noClient;
    };

    // The port of a device's bridge, or 0 when 60000 + address does not fit a TCP port (no bridge).
    static quint16 portForDevice(quint16 deviceAddress);

    TelbusTelnet(quint16 deviceAddress, QObject *parent, quint16 ccAddress, quint16 messageId, bool deEsc,
                 bool crlf, quint16 uhfBuffer, quint16 uhfDelay, bool debug, SendFunction send = {},
                 const Notes &notes = {});
    ~TelbusTelnet() override;

    void setSendFunction(SendFunction send) { sendFunction = std::move(send); }
    void setQueueLimit(qint64 bytes) { queueLimit_ = qMax<qint64>(bytes, 1); }
    qint64 queueLimit() const { return queueLimit_; }
    void setClientQueueLimit(qint64 bytes) { clientQueueLimit_ = qMax<qint64>(bytes, 1); }
    qint64 clientQueueLimit() const { return clientQueueLimit_; }

    bool isListening() const;
    quint16 port() const { return listenPort; }
    quint16 device() const { return deviceAddress; }
    bool hasClient() const { return !clientSocket.isNull(); }
    // The UHF buffer in use: 0 when unpaced (also for a configured 1 to 16).
    quint16 uhfBufferSize() const { return uhfBuffer; }
    qint64 bytesWaitingForDevice() const { return uhfBytes; }
    // The pacing timer: one segment leaves per tick of uhfDelay ms while segments wait (on a bridge
    // that is not paced, what the link refused is tried again every RetryIntervalMs).
    bool isPacing() const { return uhfTimer.isActive(); }
    int pacingIntervalMs() const { return uhfTimer.interval(); }
    qint64 bytesWaitingForClient() const { return writeBytes; }
    // A message the link refused for want of room waits at the head of the queue.
    bool isWaitingForLink() const { return headRefused; }
    // The link has room now: what waits goes out at once (a paced bridge: one segment), not at
    // the next tick.
    void sendWaiting();

    // Stops listening and drops the client (for a bridge that is being replaced, so its port is
    // free at once).
    void shutdown();
    // The gateway's stop: stops listening, and hands the client with everything queued for it to
    // `closing`, which closes its connection normally.
    void closeAtStop(ClosingConnections &closing);

    // Device data for the client: prepared (0xFF doubled with deEsc, CR NUL rewritten with crlf) and
    // queued behind earlier blocks. Returns the prepared block's size, or -1 when it was dropped (no
    // client, the client's queue full, or the socket failed).
    qint64 writeToClient(const QByteArray &data);

signals:
    void newClientAdded(const zgw::tgd_client_info_t &client);
    void clientDisconnected(uint clientId);
    // One telnet command taken from the client's data (with its leading IAC).
    void IAC_occured(const QByteArray &command);
    // Every message sent to the device: stamp 0, towards the satellite, status 1 when sent.
    void signalLogData(const telbus_message &msg, qulonglong stampId, bool dirToSat, uint status);

public slots:
    void slotNewConnection();
    void slotServerRead();
    void slotClientDisconnected();
    void handleBytesWritten(qint64 bytes);
    void on_IAC_occured(const QByteArray &command);
    void on_UHF_send_timer();

private:
    void processClientBytes(const QByteArray &chunk);
    enum class SendOutcome
    {
        Sent,
        Dropped,
        Refused,
    };
    void sendToDevice(const QByteArray &data);
    void queueForDevice(const QByteArray &data, int from);
    // A refused message is neither logged nor dropped: its caller keeps it.
    SendOutcome sendMessageNow(const QByteArray &data);
    void enqueueForClient(const QByteArray &block);
    void answerOption(const QByteArray &answer);
    void writeHead();
    void reportNotReading(const QString &what, qint64 bytes);
    void dropClient();
    // Forgets the client and its queue; the socket, disconnected from this bridge, is the caller's.
    QTcpSocket *releaseClient();

    std::deque<QByteArray> writeQueue; // the head is the block being written
    qint64 writeBytes = 0;             // bytes in writeQueue not yet reported written
    qint64 headWritten = 0;            // bytes of the head block reported written
    std::deque<QByteArray> uhfQueue;
    qint64 uhfBytes = 0;
    bool writing = false;
    QTcpServer *listener = nullptr;
    QPointer<QTcpSocket> clientSocket;
    quint16 listenPort = 0;
    quint16 deviceAddress = 0;
    quint16 ccAddress = 1;
    quint16 messageId = MessageId;
    bool deEsc = true;
    bool crlf = false;
    bool debugDump = false;
    bool noClientReported = false;
    quint16 uhfBuffer = 0;
    quint16 uhfDelay = 0;
    QTimer uhfTimer;
    qint64 queueLimit_ = DefaultQueueLimit;
    qint64 clientQueueLimit_ = DefaultClientQueueLimit;
    bool readPaused = false;
    // Each option is answered once per client: replies never loop, and a client that keeps asking
    // cannot make the queue grow.
    std::bitset<256> answeredOptions;
    bool deviceAfterCr = false; // CR NUL from the device may be split over two messages
    TelnetCommandParser parser;
    // One line per escaped 0xFF would flood the log during a binary transfer.
    RepeatedDiagnostic deEscNote{QtInfoMsg, this};
    // A connect/close loop on the port would write two lines per connection: a few a minute are
    // written, the rest counted.
    RepeatedDiagnostic approvedNote{QtInfoMsg, this};
    RepeatedDiagnostic disconnectedNote{QtInfoMsg, this};
    RepeatedDiagnostic rejectedNote{QtCriticalMsg, this};
    RepeatedDiagnostic notApprovedNote{QtCriticalMsg, this};
    RepeatedDiagnostic notReadingNote{QtCriticalMsg, this};
    // A link that is down fails every message the client types.
    RepeatedDiagnostic notSentNote{QtCriticalMsg, this};
    RepeatedDiagnostic refusedNote{QtWarningMsg, this};
    bool headRefused = false;    // the head of uhfQueue was refused and is waiting for the link
    qint64 droppedForClient = 0; // since the client connected
    SendFunction sendFunction;
    Notes notes;
};

} // namespace zgw
