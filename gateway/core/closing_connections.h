#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <memory>
#include <vector>

class QAbstractSocket;
class QTcpSocket;

namespace zgw {

// Connections the gateway closes normally (at its stop, at a restart of the client port). Every
// byte for the peer is in the socket when it comes here; it goes out as the peer reads, then the
// FIN. A connection is done once the peer has acknowledged every byte. At the bound it is closed all
// the same, normally (the system still sends what it holds, then the FIN, should the peer read),
// and the peer is named in the error log with what it did not get: the bytes never handed to the
// system and those handed over but not acknowledged. A peer that resets the connection is named so
// at once. What the peer sends meanwhile is not handled: it is read and dropped, so the close never
// turns into a reset, and its size is said. Each connection is looked at every few milliseconds by
// a timer: nothing here waits in the event loop.
class ClosingConnections : public QObject
{
    Q_OBJECT

public:
    // So that the gateway's whole stop stays within 2 s.
    static constexpr int DefaultBoundMs = 1500;
    static constexpr int LookIntervalMs = 10;

    explicit ClosingConnections(QObject *parent = nullptr);
    ~ClosingConnections() override;

    void setBound(int ms) { boundMs = qMax(ms, 0); }
    int bound() const { return boundMs; }

    // Takes the socket over (it becomes a child of this object; its former owner has disconnected
    // from it). `who` names the peer in the lines; `unhandled` counts bytes the peer sent that its
    // former owner had received and not handled.
    void close(QTcpSocket *socket, const QString &who, qint64 unhandled = 0);
    int count() const { return int(entries.size()); }

signals:
    // The last connection that was closing is closed.
    void allClosed();

private:
    struct Entry;

    void look();
    // True when the connection is done: every byte acknowledged, or its bound reached.
    bool lookAt(Entry &e, qint64 nowNs);
    void dropInput(Entry &e);
    bool wasReset(const Entry &e) const;
    qint64 unacknowledged(const Entry &e) const;
    void finish(Entry &e, bool delivered);

    int boundMs = DefaultBoundMs;
    QElapsedTimer clock;
    QTimer lookTimer;
    std::vector<std::unique_ptr<Entry>> entries;
};

// The peer of a connected socket as "address:port"; an IPv4 peer on a dual-stack listener is shown as
// IPv4.
QString socketPeerText(const QAbstractSocket *socket);

} // namespace zgw
