/*
 * Puts its own name lookup in front of QTcpSocket's connect. connectToHost resets the base socket,
 * sets HostLookupState and asks a HostLookupWaiter. lookedUp keeps the addresses that fit
 * m_protocol, and tryNextAddress connects a helper QTcpSocket to each in turn. A helper's success
 * or error restarts the zero-interval m_nextStep, and attemptEnded then either adopts the
 * duplicated descriptor or tries the next address. While m_active is set, these overrides, not
 * QTcpSocket's, handle close and disconnect; fail and close end the attempt through endAttempt.
 */
#include "lookup_tcp_socket.h"

#include "host_lookup_waiter.h"

#include <QSignalBlocker>
#include <QUrl>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

LookupTcpSocket::LookupTcpSocket(QObject *parent) : QTcpSocket(parent)
{
    m_nextStep.setSingleShot(true);
    m_nextStep.setInterval(0);
    connect(&m_nextStep, &QTimer::timeout, this, &LookupTcpSocket::attemptEnded);
}

LookupTcpSocket::~LookupTcpSocket()
{
    // What QAbstractSocket's destructor does, while this class can still end its own attempt.
    if (m_active)
        abort();
}

void LookupTcpSocket::connectToHost(const QString &hostName, quint16 port, OpenMode mode,
                                    NetworkLayerProtocol protocol)
{
    if (state() != UnconnectedState || !QHostAddress(hostName).isNull()) {
        // Refused while an attempt is under way, or nothing to look up.
        QTcpSocket::connectToHost(hostName, port, mode, protocol);
        return;
    }
    {
        // QAbstractSocket forgets an earlier abort() only in connectToHost: without that, the
        // connection taken over below would be dropped by a later disconnectFromHost() as by
        // abort(), with what waits unsent. An IPv4 address asked for as IPv6 resets it and
        // ends at once, before any socket is made.
        const QSignalBlocker quiet(this);
        QTcpSocket::connectToHost(QStringLiteral("127.0.0.1"), port, mode, IPv6Protocol);
        QIODevice::close();
    }
    m_name = hostName;
    m_port = port;
    m_mode = mode;
    m_protocol = protocol;
    m_pendingClose = false;
    m_lastError = UnknownSocketError;
    m_lastErrorText.clear();
    m_active = true;
    setSocketError(UnknownSocketError);
    setErrorString(QString());
    setPeerName(hostName);
    setSocketState(HostLookupState);
    emit stateChanged(HostLookupState);
    if (state() != HostLookupState)
        return; // ended by a receiver
    // An empty ACE form is taken as a name not found, without any lookup.
    const QByteArray ace = QUrl::toAce(hostName);
    if (ace.isEmpty()) {
        fail(HostNotFoundError, QAbstractSocket::tr("Host not found"));
        return;
    }
    if (!m_lookups) {
        m_lookups = new HostLookupWaiter(this);
        connect(m_lookups, &HostLookupWaiter::answered, this, &LookupTcpSocket::lookedUp);
    }
    HostLookups::Result known;
    m_ticket = m_lookups->start(ace, &known);
    // A cached answer comes back at once with ticket 0, and lookedUp accepts it because m_ticket
    // is 0 as well.
    if (m_ticket == 0)
        lookedUp(0, known);
}

void LookupTcpSocket::lookedUp(quint64 ticket, const HostLookups::Result &result)
{
    // An answer for a ticket that was cancelled, replaced by a newer connectToHost, or that
    // arrives after the attempt ended is ignored.
    if (!m_active || ticket != m_ticket)
        return;
    m_ticket = 0;
    m_addresses.clear();
    if (result.found) {
        // Each entry loses the brackets HostLookups puts around IPv6 text, so "[::1]" becomes
        // "::1". Addresses of a family other than the one m_protocol asks for are dropped.
        for (QByteArray text : result.addresses.split(',')) {
            if (text.startsWith('['))
                text = text.mid(1, text.size() - 2);
            const QHostAddress address(QString::fromLatin1(text));
            if (!address.isNull() &&
                (m_protocol == AnyIPProtocol || m_protocol == UnknownNetworkLayerProtocol ||
                 address.protocol() == m_protocol))
                m_addresses << address;
        }
    }
    if (m_addresses.isEmpty()) {
        fail(HostNotFoundError, QAbstractSocket::tr("Host not found"));
        return;
    }
    setSocketState(ConnectingState);
    emit stateChanged(ConnectingState);
    // After each signal the state is checked again, because a receiver may have aborted or closed
    // the socket; lookedUp then stops without touching it.
    if (state() != ConnectingState)
        return;
    emit hostFound();
    if (state() != ConnectingState)
        return;
    tryNextAddress();
}

void LookupTcpSocket::tryNextAddress()
{
    // With no address left, the error of the last failed attempt is the one reported.
    if (m_addresses.isEmpty()) {
        fail(m_lastError, m_lastErrorText);
        return;
    }
    m_attempt = new QTcpSocket(this);
    QTcpSocket *attempt = m_attempt;
    connect(attempt, &QTcpSocket::connected, this, [this, attempt] {
        // Its descriptor closes with it; the connection lives on in the copy.
        m_connectedFd = ::fcntl(int(attempt->socketDescriptor()), F_DUPFD_CLOEXEC, 0);
        if (m_connectedFd < 0) {
            m_lastError = SocketResourceError;
            m_lastErrorText = QString::fromLocal8Bit(std::strerror(errno));
        }
        // The helper is disconnected first, so a further signal from it, such as one raised by
        // abort, cannot run these handlers a second time.
        attempt->disconnect(this);
        attempt->abort();
        m_nextStep.start();
    });
    connect(attempt, &QTcpSocket::errorOccurred, this, [this, attempt](SocketError error) {
        m_lastError = error;
        m_lastErrorText = attempt->errorString();
        attempt->disconnect(this);
        m_nextStep.start();
    });
    // No protocol is passed, because the address itself fixes the family.
    attempt->connectToHost(m_addresses.takeFirst(), m_port, m_mode);
}

void LookupTcpSocket::attemptEnded()
{
    if (m_attempt) {
        m_attempt->deleteLater();
        m_attempt = nullptr;
    }
    if (m_connectedFd >= 0)
        takeConnection();
    else
        tryNextAddress();
}

void LookupTcpSocket::takeConnection()
{
    // The descriptor is taken out of m_connectedFd first, so a failure below that reaches
    // endAttempt does not close it a second time.
    const int fd = std::exchange(m_connectedFd, -1);
    const bool closeWhenUp = m_pendingClose;
    // m_active is cleared before the descriptor is adopted, so from here on close and
    // disconnectFromHost act as QTcpSocket's, even inside receivers of connected().
    m_active = false;
    m_addresses.clear();
    m_pendingClose = false;
    if (!setSocketDescriptor(fd, ConnectedState, m_mode)) {
        ::close(fd);
        fail(error(), errorString());
        return;
    }
    setPeerName(m_name);
    emit connected();
    // A disconnectFromHost asked for during the attempt is carried out now, unless a receiver of
    // connected() has already closed or aborted the socket.
    if (closeWhenUp && state() == ConnectedState)
        disconnectFromHost();
}

void LookupTcpSocket::fail(SocketError error, const QString &text)
{
    endAttempt();
    setSocketState(UnconnectedState);
    setSocketError(error);
    setErrorString(text);
    emit stateChanged(UnconnectedState);
    sayError(error);
}

void LookupTcpSocket::sayError(SocketError error)
{
    // Both, in QTcpSocket's order.
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    emit QAbstractSocket::error(error);
    QT_WARNING_POP
    emit errorOccurred(error);
}

void LookupTcpSocket::endAttempt()
{
    // Cancelling the ticket lets HostLookups drop a name that is still queued and that no other
    // ticket waits for.
    if (m_ticket != 0)
        m_lookups->cancel(m_ticket);
    m_ticket = 0;
    m_nextStep.stop();
    if (m_attempt) {
        m_attempt->disconnect(this);
        m_attempt->abort();
        m_attempt->deleteLater();
        m_attempt = nullptr;
    }
    if (m_connectedFd >= 0)
        ::close(std::exchange(m_connectedFd, -1));
    m_addresses.clear();
    m_pendingClose = false;
    m_active = false;
}

void LookupTcpSocket::disconnectFromHost()
{
    if (!m_active) {
        QTcpSocket::disconnectFromHost();
        return;
    }
    // As QTcpSocket does while it connects: the connection closes once it is up.
    m_pendingClose = true;
}

void LookupTcpSocket::close()
{
    if (!m_active) {
        QTcpSocket::close();
        return;
    }
    endAttempt();
    setSocketState(UnconnectedState);
    emit stateChanged(UnconnectedState);
    emit readChannelFinished();
    QTcpSocket::close();
}
