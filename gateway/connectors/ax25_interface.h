#pragma once

#include "ax25_header.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QObject>
#include <QString>

class QTcpSocket;

namespace zgw {

// TCP client of a packet-radio engine (KISS TNC or AGW Packet Engine). It puts the AX.25 block in
// front of every payload and frames it for its engine, and hands every received frame (its 17-byte
// AX.25 block, the payload) on through PacketArrived. GUI thread only.
class AX25_interface : public QObject
{
    Q_OBJECT
public:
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
    virtual void OnReadyRead() = 0;
    // Passes a socket error on (the connector logs it).
    void error(QAbstractSocket::SocketError socketError);

signals:
    void Connected();
    void Error(QAbstractSocket::SocketError socketError);
    // One received frame: the engine's port byte, the rest of the AX.25 block, the payload.
    void PacketArrived(QByteArray frame);

protected:
    // Writes the bytes whole and flushes; false when not connected or the socket refused them.
    bool writeToEngine(const QByteArray &bytes);
    // Called at every new connection, before anything is read from it.
    virtual void resetReceiver() = 0;
    void setReady(bool ready) { m_ready = ready; }
    // Drops the connection after a protocol violation and reports it as an error.
    void failConnection(const QString &reason);

private:
    void onDisconnected();

    QTcpSocket *m_socket = nullptr;
    bool m_ready = false;
};

} // namespace zgw
