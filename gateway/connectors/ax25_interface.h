#pragma once

#include "ax25_header.h"
#include "code_place.h"
#include "repeated_diagnostic.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

#include <deque>
#include <memory>

class QTcpSocket;

namespace zgw {

// TCP client of a packet-radio engine (KISS TNC or AGW Packet Engine). It puts the AX.25 block in
// front of every payload and frames it for its engine, and hands every received frame (its 17-byte
// AX.25 block, the payload) on through PacketArrived. GUI thread only.
//
// What the engine sends is read in turns: at most ReadPiece bytes are decoded at a time and at most
// FramesPerTurn frames handed on before the event loop runs again, and the socket's read buffer is
// bounded, so an engine that sends faster than the gateway handles is held back by TCP. What the
// engine has not taken is bounded too: a frame is refused while maxUnsentBytes() or more wait
// unsent in the socket.
class AX25_interface : public QObject
{
    Q_OBJECT
public:
    static constexpr int FramesPerTurn = 64;
    static constexpr qint64 ReadPiece = 4096;
    // The socket's read buffer, in pieces; also the most a turn decodes.
    static constexpr int ReadBufferPieces = 4;
    // Hours of air time at 1,200 baud, besides what the kernel's send buffer already holds.
    static constexpr qint64 DefaultMaxUnsentBytes = 1024 * 1024;

    AX25_interface(const QByteArray &groundCallsign, const QByteArray &boardCallsign, quint8 groundSsid,
                   quint8 boardSsid, QObject *parent = nullptr);
    ~AX25_interface() override;

    QTcpSocket *socket() const { return m_socket; }

    // Starts a connection unless one is under way or up. Returns false when nothing was started.
    bool connectToEngine(const QString &host, quint16 port);
    void disconnectFromEngine();
    bool isConnecting() const;
    // Up and ready for frames (for AGWPE: the raw-frame request has gone out).
    bool isReady() const { return m_ready; }

    void setMaxUnsentBytes(qint64 bytes) { m_maxUnsent = qMax<qint64>(bytes, 1); }
    // The note its refused frames are counted in; the factory hands every interface of the
    // connectors it builds the same one. Until then the interface has a note of its own.
    void setRefusedNote(std::shared_ptr<RepeatedDiagnostic> note) { m_refusedNote = std::move(note); }
    qint64 maxUnsentBytes() const { return m_maxUnsent; }
    // True while a new frame would be refused: the engine has not taken what waits for it.
    bool isBacklogged() const;
    // True while a frame of `bytes` taken now would leave room for one more frame.
    bool leavesRoomAfter(qint64 bytes) const;
    // True while bytes wait unsent in the socket: it says when it passes more on (bytesWritten).
    bool hasUnsent() const;

    // The block for the next transmitted frame, from the current callsigns and SSIDs.
    AX25Header currentHeader() const;

    // Changed at run time by the operator; used from the next frame on.
    QByteArray groundCallsign;
    QByteArray boardCallsign;
    quint8 groundSsid = 0;
    quint8 boardSsid = 1;

public slots:
    // Sends one payload as one frame. Returns false when the engine is not connected or the write
    // failed.
    virtual bool send(const QByteArray &payload) = 0;
    virtual void OnConnected();
    // One turn of reading (see above); the next turn follows from a timer while bytes or decoded
    // frames are left.
    virtual void OnReadyRead();
    // Passes a socket error on (the connector logs it).
    void error(QAbstractSocket::SocketError socketError);

signals:
    void Connected();
    void Error(QAbstractSocket::SocketError socketError);
    // One received frame: the engine's port byte, the rest of the AX.25 block, the payload.
    void PacketArrived(QByteArray frame);

protected:
    // Writes the bytes whole and flushes; false when not connected, when the engine has not taken
    // what waits for it (said through a summarised line) or the socket refused them.
    bool writeToEngine(const QByteArray &bytes);
    // Called at every new connection, before anything is read from it.
    virtual void resetReceiver() = 0;
    // Decodes one piece of the engine's stream and appends the frames to hand on, in order.
    virtual void decode(const QByteArray &piece, std::deque<QByteArray> &frames) = 0;
    // Not empty once the stream broke the engine's protocol: the connection is dropped for this
    // reason after the frames decoded before it are handed on.
    virtual QString streamFailure() const { return QString(); }
    void setReady(bool ready) { m_ready = ready; }
    // Drops the connection after a protocol violation and reports it as an error.
    // Said under the caller's place: each failure counts apart.
    void failConnection(const QString &reason, CodePlace place = {});

private:
    void onDisconnected();
    void stopReading();

    QTcpSocket *m_socket = nullptr;
    bool m_ready = false;
    bool m_reading = false;            // from connectToEngine until the link is closed or dropped
    std::deque<QByteArray> m_received; // decoded, not yet handed on
    QTimer m_nextReadTurn;
    qint64 m_maxUnsent = DefaultMaxUnsentBytes;
    // An engine that stops reading refuses every frame sent to it.
    std::shared_ptr<RepeatedDiagnostic> m_refusedNote = std::make_shared<RepeatedDiagnostic>(QtCriticalMsg);
};

} // namespace zgw
