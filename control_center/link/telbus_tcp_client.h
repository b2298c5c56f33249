#pragma once

#include "ax25_header.h"
#include "frame_reader.h"
#include "frame_records.h"
#include "repeated_diagnostic.h"
#include "telbus_message.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QQueue>
#include <QString>
#include <QTimer>

class QTcpSocket;

// The control center's TCP client of the gateway protocol. It connects to the gateway,
// identifies itself, sends commands as MSG2SAT frames tagged with the sender's record id, and
// reports the gateway's identification, hardware state and message records.
//
// Commands go out only while the gateway has identified itself (ConnOk); any other time a send
// is refused at once. A tagged command that is dropped, or whose connection ends before the
// gateway echoed it, is reported through sendFailed(), so no command stays "Sending" for ever.
//
// The gateway's frames are read in turns: at most FramesPerTurn frames, taken from the socket in
// pieces, before the event loop runs again (the next turn is queued on a zero timer, stopped when
// the session ends). The socket's read buffer is bounded, so a flood this side cannot keep up
// with waits in TCP, the gateway's rule for a client that does not read applies, and the window,
// a stop and the news of a dropped connection are never held up behind it.
//
// When the gateway closes the session normally, the frames it sent before are all handled, in
// turns, before the close shows (the error line and ConnError, on which the tool bar retries): they
// include echoes that confirm commands. From its FIN on nothing more is written: sends are refused,
// and what waits in the queue fails with the session. A reset after the FIN (drawn by a write that
// crossed it) is that normal close; a reset alone shows at once and its unread frames go with the
// session.
//
// The server's identification is said when its name or version differs from the last one said
// in this session, through the repeated-line rule, so a peer that repeats it cannot fill the
// error log. GUI thread only.
class TelbusTCPclient : public QObject
{
    Q_OBJECT

public:
    enum ConnState
    {
        ConnPending = 0,
        ConnNone = 1,
        ConnOk = 2,
        ConnError = 3,
        ConnRestrict = 4
    };
    Q_ENUM(ConnState)

    enum HwConnState
    {
        HwConnError = 0,
        HwConnPending = 1,
        HwConnOk = 2,
        HwConnUnknown = 100
    };
    Q_ENUM(HwConnState)

    // Bounds of the write queue: frames waiting while one is in the socket.
    static constexpr int MaxQueuedFrames = 1024;
    static constexpr qint64 MaxQueuedBytes = 16 * 1024 * 1024;
    // Bound of the commands sent and not yet echoed by the gateway.
    static constexpr int MaxAwaitingEcho = 65536;
    // Frames handled in one turn of the event loop (some tens of ms of work: with 64 the window
    // repainted so often between turns that it took a third fewer messages a second), and the
    // pieces the socket is read in.
    static constexpr int FramesPerTurn = 512;
    static constexpr qint64 ReadPiece = 64 * 1024;
    // Bytes the socket buffers beyond what the reader holds: more waits in TCP.
    static constexpr qint64 ReadBufferSize = 4 * ReadPiece;

    TelbusTCPclient(const QString &host, quint16 port, bool satSim, QObject *parent = nullptr);
    ~TelbusTCPclient() override;

    QString host() const { return m_host; }
    quint16 port() const { return m_port; }
    // Take effect at the next start().
    void setHost(const QString &host) { m_host = host; }
    void setPort(quint16 port) { m_port = port; }
    bool isSatSim() const { return m_satSim; }

    ConnState connState() const { return m_connState; }
    HwConnState hwConnState() const { return m_hwState; }
    // The gateway's hardware state and detail code as received.
    quint32 hwStateRaw() const { return m_hwStateRaw; }
    quint32 hwInfo() const { return m_hwInfo; }
    QString serverName() const { return m_serverName; }
    // Commands can be sent.
    bool isReady() const { return m_connState == ConnOk; }
    bool isSocketOpen() const;
    int queuedFrames() const { return m_queue.size(); }
    int awaitingEcho() const { return m_awaitingEcho.size(); }

    // Source callsign of an AX.25 block: at most 6 characters, ending at the first padding byte,
    // each byte shifted right by one; only letters, digits and '-' are kept.
    static QString decodeCallsign(const AX25Header &header);
    static HwConnState hwConnStateFor(quint32 hwState);

signals:
    void connChanged(TelbusTCPclient::ConnState newState);
    void hw_connStateChanged(TelbusTCPclient::HwConnState newState);
    void signal_telbus_RX_message(telbus_message msg, QByteArray data, tgs_telbus_to_app_t tgdMsg,
                                  QString callsign);
    void signal_callsign_received(QString callsign);
    void clientDisconnected();
    // A command with this record id did not reach the gateway, or its connection ended before
    // the gateway confirmed it. header: its message words (no data).
    void sendFailed(uint recId, telbus_message header);

public slots:
    // Connects when not connected already (nor reading the last frames of a session the gateway
    // closed); a fresh connection starts with an empty write queue and an empty read buffer.
    void start();
    // Disconnects (operator's choice) and shows ConnNone.
    void stop();
    void slotReconnect_toServer();
    void slotSendInfoToServer();
    // Queues a command for the gateway; false (and nothing queued) when the link is not ConnOk,
    // when the message's data size differs from its dlen, or when the queue is full.
    bool sendTelbusToServer(const telbus_message &msg, uint recId = 0);
    // Simulated telemetry, for a client that plays the satellite side.
    bool sendTelbusToServerFake(const telbus_message &msg, qulonglong stampId, uint status, uint dir,
                                uint tag);
    // Queues a finished frame; same rules as sendTelbusToServer.
    bool sendToServer(const QByteArray &frame);

private slots:
    void slotConnected();
    void slotDisconnected();
    void slotError(QAbstractSocket::SocketError err);
    void handleBytesWritten(qint64 bytes);
    void slotReadyRead();
    void readTurn();

private:
    struct Outgoing
    {
        QByteArray bytes;
        uint tag = 0;
    };
    static telbus_message headerOf(const telbus_message &msg);
    void reportFailed(uint tag);

    // The gateway has closed its end: its FIN has arrived, or it reset the connection.
    bool gatewayHasClosed();
    bool acceptsCommands(const char *what);
    bool enqueue(const QByteArray &frame, uint tag, const telbus_message &header = telbus_message());
    void writeNext();
    // Ends the session's bookkeeping: every queued or unconfirmed command is reported failed.
    void resetSession();
    // Says the error and shows the session ended.
    void endSession(QAbstractSocket::SocketError err);
    bool endIfReset();
    // The session's frames can still be read: it is connected, or closed normally with frames left.
    bool readable() const;
    void handleFrame(const Frame &frame);
    void setConnState(ConnState s);
    void setHwState(HwConnState s);

    QTcpSocket *m_socket = nullptr;
    QString m_host;
    quint16 m_port = 0;
    bool m_satSim = false;
    ConnState m_connState = ConnNone;
    HwConnState m_hwState = HwConnUnknown;
    quint32 m_hwStateRaw = 0;
    quint32 m_hwInfo = 0;
    QString m_serverName;

    FrameReader m_reader;
    QTimer m_nextReadTurn;      // the next turn of the reader, while frames remain
    bool m_draining = false;    // closed normally by the gateway; its last frames are being read
    bool m_finReceived = false; // the gateway's FIN has arrived in this session
    QQueue<Outgoing> m_queue;
    qint64 m_queuedBytes = 0;
    bool m_writing = false;    // the head of the queue is in the socket
    qint64 m_inFlightLeft = 0; // bytes of the head not yet reported written
    // Commands sent or queued in this session and not yet echoed, by tag (message words only).
    QHash<uint, telbus_message> m_awaitingEcho;

    // Last connection error reported, so a retry every second does not repeat it.
    QString m_lastErrorReported;
    // The server's identification said in this session (name and version), and the notes that say it.
    QString m_identificationSaid;
    RepeatedDiagnostic m_connectedNote{QtInfoMsg, this};
    RepeatedDiagnostic m_restrictedNote{QtWarningMsg, this};
};
