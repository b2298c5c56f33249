#include "listener_guard.h"

#include <QEvent>
#include <QSocketNotifier>
#include <QTcpServer>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace zgw {

ListenerGuard::ListenerGuard(QTcpServer *server_, const QString &what_, QObject *parent)
    : QObject(parent), server(server_), what(what_)
{
    resumeTimer.setSingleShot(true);
    resumeTimer.setInterval(PauseMs);
    connect(&resumeTimer, &QTimer::timeout, this, &ListenerGuard::resume);
    // A failed accept that the server reports: it has paused itself, for good unless resumed. Its
    // socket engine keeps the first error it saw, so after one it reports the end of every accept
    // round as that error again; only the lack of a descriptor is worth a line.
    connect(server, &QTcpServer::acceptError, this, [this] {
        if (descriptorFree())
            resumeTimer.start();
        else
            pause(QStringLiteral("No file descriptor free for a new connection"));
    });
}

void ListenerGuard::attach()
{
    resumeTimer.stop();
    if (notifier)
        notifier->removeEventFilter(this);
    notifier = nullptr;
    // The server's socket engine reads the listening socket through a read notifier of its own,
    // a child of the server; its activation is where the server would accept.
    const qintptr fd = server->socketDescriptor();
    const QList<QSocketNotifier *> found = server->findChildren<QSocketNotifier *>();
    for (QSocketNotifier *n : found) {
        if (n->type() == QSocketNotifier::Read && n->socket() == fd) {
            notifier = n;
            n->installEventFilter(this);
            return;
        }
    }
}

bool ListenerGuard::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != notifier || event->type() != QEvent::SockAct || descriptorFree())
        return false;
    server->pauseAccepting();
    pause(QStringLiteral("No file descriptor free for a new connection"));
    return true; // not accepted now: the accept would fail and come straight back
}

void ListenerGuard::pause(const QString &why)
{
    resumeTimer.start();
    note.report(QStringLiteral("%1 on the %2 %3: accepting paused for %4 ms")
                    .arg(why, what)
                    .arg(server->serverPort())
                    .arg(PauseMs));
}

bool ListenerGuard::descriptorFree() const
{
    // The accept needs one descriptor; a copy of the listener's takes the lowest free one.
    const int copy = ::fcntl(int(server->socketDescriptor()), F_DUPFD_CLOEXEC, 0);
    if (copy >= 0) {
        ::close(copy);
        return true;
    }
    return errno != EMFILE;
}

void ListenerGuard::resume()
{
    // A closed server has no socket engine left to resume.
    if (server->isListening())
        server->resumeAccepting();
}

} // namespace zgw
