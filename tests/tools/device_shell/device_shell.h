#pragma once

#include "repeated_diagnostic.h"
#include "telbus_message.h"

#include <QByteArray>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <sys/types.h>

class QSocketNotifier;

// Plays the command shell of one on-board device (a test tool): the data of every telnet message
// (ids 0xFFF0 / 0xFFF1) addressed to the device goes to a real shell in a pseudo-terminal, and the
// shell's output goes back as 0xFFF1 messages to the sender of the last telnet message (or the
// configured peer before the first one). When the shell exits a new one is started.
class DeviceShell : public QObject
{
    Q_OBJECT

public:
    static constexpr quint16 ReplyId = 0xFFF1;
    static constexpr int MaxReply = 1024;              // data bytes per output message
    static constexpr int MaxPendingOutput = 64 * 1024; // the shell is not read beyond this
    static constexpr int MaxPendingInput = 1024 * 1024;

    using SendFunction = std::function<qint64(const telbus_message &msg)>;

    explicit DeviceShell(quint16 address, QObject *parent = nullptr);
    ~DeviceShell() override;

    void setSendFunction(SendFunction send) { sendFunction = std::move(send); }
    void setPeer(quint16 peer) { peerAddress = peer; }
    quint16 address() const { return deviceAddress; }

    // Starts `command` (default: /bin/sh) in a pseudo-terminal, in `workDir` when given.
    bool start(const QString &workDir = QString(), const QStringList &command = QStringList());
    void stop();
    bool isRunning() const { return child > 0; }

    // A message from the bus: telnet data addressed to this device goes to the shell.
    void deliver(const telbus_message &msg);

    quint64 messagesIn = 0;
    quint64 messagesOut = 0;
    quint64 inputDropped = 0; // messages whose data the shell had no room for

signals:
    void shellStarted();
    void shellExited();

private:
    void readShell();
    void writeShell();
    void flushOutput();
    void shellGone();
    void dropNotifiers();

    quint16 deviceAddress;
    quint16 peerAddress = 1;
    SendFunction sendFunction;
    QString dir;
    QStringList argv;
    int master = -1;
    pid_t child = -1;
    QSocketNotifier *readNotifier = nullptr;
    QSocketNotifier *writeNotifier = nullptr;
    QByteArray toShell;
    QByteArray fromShell;
    QTimer retryTimer;
    bool stopping = false;
    // A sender that outruns the shell would have a line for every message dropped.
    RepeatedDiagnostic droppedNote{QtWarningMsg, this};
};

// Sends `pending` from `src` to `dst` as telnet replies (ReplyId) of at most MaxReply bytes each, in
// order; what the link does not take stays in `pending`. Returns the number of replies sent.
int sendTelnetReplies(QByteArray *pending, quint16 src, quint16 dst, const DeviceShell::SendFunction &send);
