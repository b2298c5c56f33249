#include "closing_connections.h"

#include "tcp_state.h"

#include <QDebug>
#include <QHostAddress>
#include <QTcpSocket>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zgw {

namespace {
// Bytes of a peer's input dropped per look: it keeps the close from becoming a reset, not a read
// without end.
constexpr int DropPiece = 16 * 1024;
constexpr int DropPiecesPerLook = 16;
} // namespace

struct ClosingConnections::Entry
{
    QPointer<QTcpSocket> socket;
    // A descriptor of its own: Qt closes its one when the peer's FIN arrives, and what the peer
    // has acknowledged is still to be read after that.
    int fd = -1;
    QString who;
    qint64 deadlineNs = 0;
    qint64 unsent = 0;  // bytes the socket holds, not yet handed to the system
    qint64 ignored = 0; // bytes the peer sent that were not handled
};

ClosingConnections::ClosingConnections(QObject *parent) : QObject(parent)
{
    clock.start();
    lookTimer.setInterval(LookIntervalMs);
    connect(&lookTimer, &QTimer::timeout, this, &ClosingConnections::look);
}

ClosingConnections::~ClosingConnections()
{
    for (const std::unique_ptr<Entry> &e : entries) {
        if (e->socket)
            e->socket->disconnect(this);
        if (e->fd >= 0)
            ::close(e->fd);
    }
}

void ClosingConnections::close(QTcpSocket *socket, const QString &who, qint64 unhandled)
{
    if (!socket)
        return;
    const QAbstractSocket::SocketState state = socket->state();
    const int qtFd = int(socket->socketDescriptor());
    const int fd = qtFd >= 0 ? ::fcntl(qtFd, F_DUPFD_CLOEXEC, 0) : -1;
    if (fd < 0 || (state != QAbstractSocket::ConnectedState && state != QAbstractSocket::ClosingState)) {
        // Nothing more can reach the peer.
        if (fd >= 0)
            ::close(fd);
        socket->abort();
        socket->deleteLater();
        return;
    }
    auto e = std::make_unique<Entry>();
    e->socket = socket;
    e->fd = fd;
    e->who = who;
    e->deadlineNs = clock.nsecsElapsed() + qint64(boundMs) * 1000000;
    e->unsent = socket->bytesToWrite();
    e->ignored = unhandled;
    socket->setParent(this);
    Entry *raw = e.get();
    // Also the writes of a flush inside another bytesWritten handler, which bytesWritten leaves out.
    connect(socket, &QIODevice::channelBytesWritten, this,
            [raw](int, qint64 bytes) { raw->unsent = qMax<qint64>(0, raw->unsent - bytes); });
    connect(socket, &QIODevice::readyRead, this, [this, raw] { dropInput(*raw); });
    entries.push_back(std::move(e));
    // The first look comes with the timer, so the caller's loop over its connections ends first.
    if (!lookTimer.isActive())
        lookTimer.start();
}

void ClosingConnections::look()
{
    const qint64 now = clock.nsecsElapsed();
    for (auto it = entries.begin(); it != entries.end();) {
        if (lookAt(**it, now))
            it = entries.erase(it);
        else
            ++it;
    }
    if (entries.empty()) {
        lookTimer.stop();
        emit allClosed();
    }
}

bool ClosingConnections::lookAt(Entry &e, qint64 nowNs)
{
    dropInput(e);
    QTcpSocket *socket = e.socket;
    // Write notifications move one piece per pass of the event loop: here, as far as the system
    // takes it.
    if (socket && e.unsent > 0 && socket->state() != QAbstractSocket::UnconnectedState)
        socket->flush();
    if (e.unsent == 0 && unacknowledged(e) == 0) {
        finish(e, true);
        return true;
    }
    // A peer that reset the connection takes nothing more: no need to wait for the bound.
    if (nowNs >= e.deadlineNs || wasReset(e)) {
        finish(e, false);
        return true;
    }
    return false;
}

bool ClosingConnections::wasReset(const Entry &e) const
{
    // No FIN has gone from here yet, so a closed connection is one the peer reset (or one that
    // timed out).
    return tcpState(e.fd) == TCP_CLOSE;
}

void ClosingConnections::dropInput(Entry &e)
{
    if (e.socket) {
        const qint64 buffered = e.socket->bytesAvailable();
        if (buffered > 0)
            e.ignored += e.socket->skip(buffered);
    }
    if (e.fd < 0)
        return;
    char piece[DropPiece];
    for (int i = 0; i < DropPiecesPerLook; ++i) {
        const ssize_t n = ::recv(e.fd, piece, sizeof piece, MSG_DONTWAIT);
        if (n <= 0)
            break;
        e.ignored += n;
    }
}

qint64 ClosingConnections::unacknowledged(const Entry &e) const
{
    return tcpUnacknowledged(e.fd);
}

void ClosingConnections::finish(Entry &e, bool delivered)
{
    if (!delivered) {
        // Bytes not sent are lost; those with the system still reach a peer that reads in time.
        const QString text =
            wasReset(e)
                ? QStringLiteral("%1 reset its connection before it took all its output: %2 bytes not "
                                 "sent, %3 sent and not acknowledged")
                      .arg(e.who)
                      .arg(e.unsent)
                      .arg(unacknowledged(e))
                : QStringLiteral("%1 did not take all its output within %2 ms of the close: %3 bytes not "
                                 "sent; %4 sent and not acknowledged, which the system still delivers if "
                                 "it reads")
                      .arg(e.who)
                      .arg(boundMs)
                      .arg(e.unsent)
                      .arg(unacknowledged(e));
        if (e.unsent > 0)
            qCritical().noquote() << text;
        else
            qWarning().noquote() << text;
    }
    // The FIN follows what the system holds, which it still sends should the peer read in time.
    ::shutdown(e.fd, SHUT_WR);
    // Input left unread would turn the close into a reset, which throws that away.
    dropInput(e);
    if (e.ignored > 0)
        qWarning().noquote() << QStringLiteral(
                                    "%1 sent %2 bytes that were not handled, as its connection was "
                                    "closing")
                                    .arg(e.who)
                                    .arg(e.ignored);
    if (QTcpSocket *socket = e.socket) {
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
    ::close(e.fd);
    e.fd = -1;
}

QString socketPeerText(const QAbstractSocket *socket)
{
    QHostAddress address = socket->peerAddress();
    bool v4 = false;
    const quint32 ipv4 = address.toIPv4Address(&v4);
    if (v4)
        address = QHostAddress(ipv4);
    return QStringLiteral("%1:%2").arg(address.toString()).arg(socket->peerPort());
}

} // namespace zgw
