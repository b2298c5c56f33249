/*
 * Emulates a device's command shell on the bus. Messages with id 0xFFF0 or DeviceShell::ReplyId
 * that are addressed to this device are echoed and edited into a line, split into words, and run
 * either as a built-in command or as an lrzsz transfer program working in the device's scratch
 * folder. While a transfer process runs, incoming bytes go straight to its standard input. Its
 * standard output comes back through the bounded pending buffer, which flush hands to
 * sendTelnetReplies and retries every 20 ms while anything is left. transferEnded puts the shell
 * back into line mode with a fresh prompt.
 */
#include "simulated_shell.h"

#include "device_shell.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace {

// Options each transfer program may be given; anything else is refused.
const QStringList &allowedOptions(const QString &program)
{
    // runLine only calls this with sz, rz, sb or rb, so any other name falls through to the rb
    // list.
    static const QStringList sz{"-w", "-L", "-l", "-q", "-b", "-e", "-y", "-o"};
    static const QStringList rz{"-q", "-y", "-r", "-b", "-e"};
    static const QStringList sb{"-q", "-b", "-e"};
    static const QStringList rb{"-q", "-y", "-b", "-e"};
    return program == QLatin1String("sz")   ? sz
           : program == QLatin1String("rz") ? rz
           : program == QLatin1String("sb") ? sb
                                            : rb;
}

// These options take the next word as their value; runLine accepts only whole numbers from 0 to
// 1048576 there.
bool takesNumber(const QString &option)
{
    return option == QLatin1String("-w") || option == QLatin1String("-L") || option == QLatin1String("-l");
}

} // namespace

// The single-shot timer lets flush try again later when the bus did not take all pending output.
SimulatedShell::SimulatedShell(quint16 address, const QString &scratchFolder, QObject *parent)
    : QObject(parent), deviceAddress(address), scratch(scratchFolder)
{
    retryTimer.setSingleShot(true);
    retryTimer.setInterval(20);
    connect(&retryTimer, &QTimer::timeout, this, &SimulatedShell::flush);
}

// Disconnecting first keeps the finished signal caused by kill from reaching transferEnded on an
// object being destroyed; the wait is capped at two seconds.
SimulatedShell::~SimulatedShell()
{
    if (transfer) {
        transfer->disconnect(this);
        transfer->kill();
        transfer->waitForFinished(2000);
    }
}

bool SimulatedShell::splitWords(const QString &text, QStringList *words)
{
    words->clear();
    QString word;
    bool inWord = false, quoted = false;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            if (c == QLatin1Char('\''))
                quoted = false;
            else
                word += c;
        } else if (c == QLatin1Char('\'')) {
            quoted = inWord = true;
        } else if (c == QLatin1Char('\\') && i + 1 < text.size()) {
            word += text.at(++i);
            inWord = true;
        } else if (c.isSpace()) {
            if (inWord)
                words->append(word);
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord)
        words->append(word);
    return !quoted;
}

// Strips one leading "./" and returns an empty string for names that could leave the folder or
// hide in it: anything with a slash, backslash, leading dot or NUL. For example, "./log.txt" gives
// "log.txt" and "../x" gives nothing.
QString SimulatedShell::plainName(const QString &word)
{
    QString name = word.startsWith(QLatin1String("./")) ? word.mid(2) : word;
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) ||
        name.startsWith(QLatin1Char('.')) || name.contains(QChar(0)))
        return QString();
    return name;
}

void SimulatedShell::deliver(const telbus_message &msg)
{
    if ((msg.msg_id != 0xFFF0 && msg.msg_id != DeviceShell::ReplyId) || msg.dst != deviceAddress)
        return;
    // Replies go to whoever spoke last.
    peerAddress = msg.src;
    if (transfer) {
        transfer->write(msg.data);
        return;
    }
    // CR LF counts as a single line end, and a lone CR or LF ends a line too; lastWasCr carries
    // across messages.
    for (const char ch : msg.data) {
        if (ch == '\n' && lastWasCr) {
            lastWasCr = false;
            continue;
        }
        lastWasCr = ch == '\r';
        if (ch == '\r' || ch == '\n') {
            output("\r\n");
            const QString text = QString::fromUtf8(line);
            line.clear();
            runLine(text);
            // A transfer began: the rest of this message (a line end, typed-ahead bytes) is not
            // the transfer's and would corrupt it, so it is dropped.
            if (transfer)
                return;
        } else if (ch == '\x7f' || ch == '\b') {
            if (!line.isEmpty()) {
                line.chop(1);
                output("\b \b");
            }
        } else if (ch == '\x03') {
            line.clear();
            output("^C\r\n");
            prompt();
        } else if (quint8(ch) >= 0x20 || ch == '\t') {
            if (line.size() < MaxLine) {
                line += ch;
                output(QByteArray(1, ch)); // a terminal's echo
            }
        }
    }
}

void SimulatedShell::runLine(const QString &text)
{
    QStringList words;
    if (!splitWords(text, &words)) {
        output("sh: unterminated quoted string\r\n");
        prompt();
        return;
    }
    if (words.isEmpty()) {
        prompt();
        return;
    }
    // The command word is taken off the list, so words holds only its arguments.
    const QString cmd = words.takeFirst();
    if (cmd == QLatin1String("help")) {
        output("Simulated device shell. Commands:\r\n"
               "  help              this text\r\n"
               "  ls                the files of this device\r\n"
               "  echo TEXT         prints TEXT\r\n"
               "  sz/sb NAME...     sends files (ZMODEM / YMODEM)\r\n"
               "  rz/rb             receives files (ZMODEM / YMODEM)\r\n");
    } else if (cmd == QLatin1String("ls")) {
        const QFileInfoList files = scratch.entryInfoList(QDir::Files, QDir::Name);
        for (const QFileInfo &f : files)
            output(QStringLiteral("%1 %2\r\n").arg(f.size(), 10).arg(f.fileName()).toUtf8());
    } else if (cmd == QLatin1String("echo")) {
        output(words.join(QLatin1Char(' ')).toUtf8() + "\r\n");
    } else if (cmd == QLatin1String("sz") || cmd == QLatin1String("sb") || cmd == QLatin1String("rz") ||
               cmd == QLatin1String("rb")) {
        // sz and sb send files from the folder, while rz and rb receive into it.
        const bool sending = cmd.startsWith(QLatin1Char('s'));
        QStringList args;
        QStringList names;
        for (int i = 0; i < words.size(); ++i) {
            const QString &w = words.at(i);
            // Options count only before the first name; a later word starting with a dash is
            // checked as a file name instead.
            if (w.startsWith(QLatin1Char('-')) && names.isEmpty()) {
                if (!allowedOptions(cmd).contains(w)) {
                    output(QStringLiteral("%1: option %2 is not available here\r\n").arg(cmd, w).toUtf8());
                    prompt();
                    return;
                }
                args << w;
                if (takesNumber(w)) {
                    bool ok = false;
                    // A missing value leaves ok false, so the option is refused.
                    const int n = i + 1 < words.size() ? words.at(i + 1).toInt(&ok) : 0;
                    if (!ok || n < 0 || n > 1024 * 1024) {
                        output(QStringLiteral("%1: %2 needs a number\r\n").arg(cmd, w).toUtf8());
                        prompt();
                        return;
                    }
                    args << QString::number(n);
                    ++i;
                }
                continue;
            }
            const QString name = plainName(w);
            // Receivers get their names checked here too, but any name they are given is refused
            // just below.
            if (name.isEmpty() || (sending && !QFileInfo(scratch.filePath(name)).isFile())) {
                output(
                    QStringLiteral("%1: %2: no such file in this device's folder\r\n").arg(cmd, w).toUtf8());
                prompt();
                return;
            }
            names << name;
        }
        if (sending && names.isEmpty()) {
            output(QStringLiteral("%1: name the files to send\r\n").arg(cmd).toUtf8());
            prompt();
            return;
        }
        if (!sending && !names.isEmpty()) {
            output(QStringLiteral("%1: takes no file names\r\n").arg(cmd).toUtf8());
            prompt();
            return;
        }
        // Received names never leave the folder: restricted mode refuses paths.
        if (!sending)
            args << QStringLiteral("-R");
        else
            args << QStringLiteral("--");
        // For senders, "--" sits between the options and the names, so a file name starting with a
        // dash is not read as an option.
        startTransfer(cmd, args + names);
        return;
    } else {
        output(QStringLiteral("sh: %1: command not found (try help)\r\n").arg(cmd).toUtf8());
    }
    prompt();
}

void SimulatedShell::startTransfer(const QString &program, const QStringList &arguments)
{
    // The program is looked up on PATH; when it is missing the shell stays in line mode.
    const QString path = QStandardPaths::findExecutable(program);
    if (path.isEmpty()) {
        output(QStringLiteral("%1: not installed on this machine (lrzsz)\r\n").arg(program).toUtf8());
        prompt();
        return;
    }
    // The process is owned by the shell, and while this pointer is set deliver feeds it the bus
    // data instead of the line editor.
    transfer = new QProcess(this);
    transfer->setWorkingDirectory(scratch.absolutePath());
    transfer->setProcessChannelMode(QProcess::SeparateChannels);
    connect(transfer, &QProcess::readyReadStandardOutput, this, &SimulatedShell::flush);
    // Diagnostics of the transfer programs are not part of the data stream.
    connect(transfer, &QProcess::readyReadStandardError, this, [this] {
        if (transfer)
            transfer->readAllStandardError();
    });
    connect(transfer, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
            &SimulatedShell::transferEnded);
    // A process that fails to start emits no finished signal, so this is the only path back to the
    // prompt in that case.
    connect(transfer, &QProcess::errorOccurred, this, [this](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart)
            transferEnded();
    });
    transfer->start(path, arguments);
}

void SimulatedShell::transferEnded()
{
    // Guards against a second call once the pointer is already cleared.
    if (!transfer)
        return;
    QProcess *p = transfer;
    transfer = nullptr;
    lastWasCr = false; // the line end that started the transfer is behind it
    // Output still unread is passed on before the process is let go, and deleteLater is used
    // because this runs from the process's own signal.
    output(p->readAllStandardOutput());
    p->disconnect(this);
    p->deleteLater();
    output("\r\n");
    prompt();
}

void SimulatedShell::prompt()
{
    output("$ ");
}

void SimulatedShell::output(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return;
    // The new bytes are still queued after the cut, so the newest output survives.
    if (pending.size() + bytes.size() > MaxPendingOutput) {
        // The bus does not take what the device says: the output is cut rather than held forever.
        pending.clear();
        if (transfer)
            transfer->kill();
    }
    pending += bytes;
    flush();
}

void SimulatedShell::flush()
{
    // sendTelnetReplies may leave part of pending unsent; whatever is left waits for the retry
    // timer.
    sendTelnetReplies(&pending, deviceAddress, peerAddress, sendFunction);
    // A transfer's output is taken only as fast as the bus takes it; the rest waits in QProcess's
    // buffer (at most the file being sent), never in the shell's bounded output, which would cut it.
    if (pending.isEmpty() && transfer && transfer->bytesAvailable() > 0) {
        // A quarter of the output limit is read at a time, and only once earlier output has gone,
        // so pending stays below MaxPendingOutput.
        pending += transfer->read(MaxPendingOutput / 4);
        sendTelnetReplies(&pending, deviceAddress, peerAddress, sendFunction);
    }
    // Retrying also covers transfer output that has not been read yet, since no new readyRead
    // signal may arrive for it.
    if (!pending.isEmpty() || (transfer && transfer->bytesAvailable() > 0))
        retryTimer.start();
}
