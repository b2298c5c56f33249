#pragma once

#include "telbus_message.h"

#include <QByteArray>
#include <QDir>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <functional>

class QProcess;

// The command shell of the simulated telnet device, without a real shell: it answers a fixed set
// of commands (help, ls, echo, and the file transfers sz, sb, rz, rb) and keeps every file inside
// its own scratch folder. Transfers run the real lrzsz programs in that folder, their standard
// input and output wired to the telnet messages; names with a path are refused.
class SimulatedShell : public QObject
{
    Q_OBJECT
public:
    static constexpr int MaxLine = 4096;
    static constexpr int MaxPendingOutput = 256 * 1024;

    using SendFunction = std::function<qint64(const telbus_message &msg)>;

    SimulatedShell(quint16 address, const QString &scratchFolder, QObject *parent = nullptr);
    ~SimulatedShell() override;

    void setSendFunction(SendFunction f) { sendFunction = std::move(f); }
    void setPeer(quint16 peer) { peerAddress = peer; }
    quint16 address() const { return deviceAddress; }
    QString folder() const { return scratch.absolutePath(); }
    bool transferRunning() const { return transfer != nullptr; }

    // Telnet data (0xFFF0 / 0xFFF1) addressed to the device.
    void deliver(const telbus_message &msg);
    // One command line as if typed (tests); the answer goes out as usual.
    void runLine(const QString &line);

    // Splits a command line into words: blanks separate, single quotes keep text as it is, and
    // '\'' inside quotes (as the terminal writes it) stands for one quote. False for an open quote.
    static bool splitWords(const QString &line, QStringList *words);
    // A plain file name of the scratch folder ("./" in front is allowed); empty when the word
    // names anything else (a path, "..", a hidden name).
    static QString plainName(const QString &word);

private:
    void output(const QByteArray &bytes);
    void flush();
    void prompt();
    void startTransfer(const QString &program, const QStringList &arguments);
    void transferEnded();

    quint16 deviceAddress;
    quint16 peerAddress = 1;
    QDir scratch;
    SendFunction sendFunction;
    QByteArray line;
    QByteArray pending;
    bool lastWasCr = false;
    QProcess *transfer = nullptr;
    QTimer retryTimer;
};
