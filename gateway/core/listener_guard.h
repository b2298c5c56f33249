#pragma once

#include "repeated_diagnostic.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

class QSocketNotifier;
class QTcpServer;

namespace zgw {

// Keeps a listening QTcpServer serving when the process has no file descriptor left for the
// connection that waits on it. This Qt's QTcpServer reports a failed accept() only while its socket
// engine has reported no error before, and every accept round ends with EAGAIN: once one has, an
// accept that fails with EMFILE is taken for a temporary error, the listener stays readable, and
// every pass of the event loop tries and fails again, a whole core busy while the clients already
// connected are served late. When it does report one, it pauses accepting for good. So before the
// server accepts, the guard checks that a descriptor is free; when none is, it pauses accepting
// for PauseMs, and it resumes a server that paused itself after a failed accept the same way. One
// summarised line says so. Waiting connections stay in the kernel's backlog and are taken once
// descriptors are free again. GUI thread only.
class ListenerGuard : public QObject
{
    Q_OBJECT

public:
    static constexpr int PauseMs = 100;

    // `what` names the listener in the line ("TCP client port", "Telnet port").
    ListenerGuard(QTcpServer *server, const QString &what, QObject *parent = nullptr);

    // Watches the server's listening socket; called after every successful listen().
    void attach();
    bool isPaused() const { return resumeTimer.isActive(); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool descriptorFree() const;
    void pause(const QString &why);
    void resume();

    QTcpServer *server;
    QString what;
    QPointer<QSocketNotifier> notifier;
    QTimer resumeTimer;
    // Once, then a count a minute while it lasts: at the limit it comes ten times a second.
    RepeatedDiagnostic note{QtWarningMsg, this, 1};
};

} // namespace zgw
