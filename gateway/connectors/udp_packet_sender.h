#pragma once

#include "repeated_diagnostic.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>

class QUdpSocket;

namespace zgw {

// The sockets of the UDP message link. One socket is bound to the link's port and joins the
// group (when the host is a multicast address) to receive; a second one, on a port of its own,
// sends. Datagrams from that sending socket (our own, looped back by the group) are recognised by
// their source port and dropped, while a peer on the same machine still hears us. Replies sent
// straight back to the sending socket are received as well. Every datagram received is noted
// ("Received IPv4 datagram: ..."), the first few of a window as they come and the rest counted in
// one summary, so telemetry cannot bury the error log. GUI thread only.
//
// A socket is read in turns of at most DatagramsPerTurn datagrams: senders that keep up with the
// reading would otherwise hold the event loop for ever. What is left waits in the kernel, and the
// socket's read notifier (re-armed by each read) brings the next turn once the loop has run.
class UDP_PacketSender : public QObject
{
    Q_OBJECT
public:
    static constexpr int MulticastTtl = 128;
    static constexpr int DatagramsPerTurn = 32;

    // noteWindowMs: the window of the datagram lines' summary (tests shorten it).
    explicit UDP_PacketSender(QObject *parent = nullptr,
                              int noteWindowMs = RepeatedDiagnostic::DefaultWindowMs);

    // Binds both sockets and joins the group. On failure the sockets are closed, errorString()
    // says why and false is returned; nothing is emitted or logged (the caller reports it).
    bool bindAndJoin(const QString &host, quint16 port);
    void close();
    bool isBound() const;

    QHostAddress groupAddress() const { return m_group; }
    quint16 port() const { return m_port; }
    quint16 sendingPort() const;
    QString errorString() const { return m_errorString; }
    // The socket error of the last failed bindAndJoin.
    QAbstractSocket::SocketError bindError() const { return m_bindError; }
    QUdpSocket *receiveSocket() const { return m_rx; }
    // The note its datagram lines are counted in; the factory hands the sender of every connector it
    // builds the same one. Until then the sender has a note of its own.
    void setDatagramNote(std::shared_ptr<RepeatedDiagnostic> note) { m_datagramNote = std::move(note); }

public slots:
    // One datagram to the group address and port; the number of bytes sent or -1.
    virtual qint64 send(const QByteArray &payload);
    virtual void OnConnected();
    virtual void OnReadyRead();
    void error(QAbstractSocket::SocketError socketError);

signals:
    void Connected();
    void Error(QAbstractSocket::SocketError socketError);
    void PacketArrived(QByteArray datagram);

private:
    void readFrom(QUdpSocket *socket, bool dropOwn);
    bool isOwnDatagram(const QHostAddress &sender, quint16 senderPort) const;

    QUdpSocket *m_rx = nullptr;
    QUdpSocket *m_tx = nullptr;
    QHostAddress m_group = QHostAddress(QHostAddress::LocalHost);
    quint16 m_port = 0;
    QList<QHostAddress> m_ownAddresses;
    QString m_errorString;
    QAbstractSocket::SocketError m_bindError = QAbstractSocket::UnknownSocketError;
    std::shared_ptr<RepeatedDiagnostic> m_datagramNote;
};

} // namespace zgw
