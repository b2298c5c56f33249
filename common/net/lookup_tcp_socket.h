#pragma once

#include "host_lookups.h"

#include <QHostAddress>
#include <QList>
#include <QTcpSocket>
#include <QTimer>

class HostLookupWaiter;

// A TCP socket that looks a host name up through HostLookups instead of Qt's QHostInfo, whose
// lookups the application's end waits for: with a name server that never answers, for ever. Here
// neither an ended attempt nor the program's exit waits for a lookup; one that nobody waits for
// any more ends on its own, and the lookups in flight are HostLookups' bounded few.
//
// Its users see what QTcpSocket shows for a name: HostLookupState while the name is looked up, then
// ConnectingState and hostFound() while the addresses found are tried in turn, each by a QTcpSocket
// of its own (so each fails and times out as Qt's do), and once one connects, its connection becomes
// this socket's: ConnectedState and connected(). A name not found is HostNotFoundError, "Host not
// found"; when every address failed, the last one's error is said. abort() and close() end an
// attempt at once; disconnectFromHost() during one closes the connection once it is up, as Qt does.
// Before the connection the device is not open, so nothing written is taken. An address (and a
// socket bound beforehand) is left to QTcpSocket. GUI thread only.
class LookupTcpSocket : public QTcpSocket
{
    Q_OBJECT

public:
    explicit LookupTcpSocket(QObject *parent = nullptr);
    ~LookupTcpSocket() override;

    using QTcpSocket::connectToHost;
    void connectToHost(const QString &hostName, quint16 port, OpenMode mode = ReadWrite,
                       NetworkLayerProtocol protocol = AnyIPProtocol) override;
    void disconnectFromHost() override;
    // abort() ends here too.
    void close() override;

private:
    void lookedUp(quint64 ticket, const HostLookups::Result &result);
    void tryNextAddress();
    void attemptEnded();
    void takeConnection();
    // Ends the attempt, as QTcpSocket ends one that failed.
    void fail(SocketError error, const QString &text);
    // Ends a lookup or a connection attempt under way, without a word.
    void endAttempt();
    void sayError(SocketError error);

    HostLookupWaiter *m_lookups = nullptr; // made for the first name
    bool m_active = false;                 // a lookup or a connection attempt is under way
    quint64 m_ticket = 0;                  // the lookup waited for
    QString m_name;
    quint16 m_port = 0;
    OpenMode m_mode = NotOpen;
    NetworkLayerProtocol m_protocol = AnyIPProtocol;
    QList<QHostAddress> m_addresses; // found, not yet tried
    QTcpSocket *m_attempt = nullptr; // connecting to one of them
    int m_connectedFd = -1;          // the connection it made, to become this socket's
    SocketError m_lastError = UnknownSocketError;
    QString m_lastErrorText;
    bool m_pendingClose = false;
    QTimer m_nextStep; // after an attempt ended: from the event loop, not inside its signal
};
