// The terminal program's memory under a device that floods it: a fake bridge (a thread with a
// loopback socket) sends as fast as the terminal takes them either short lines ("y\n", "short") or
// one line without end ("long", which the pane breaks into blocks of 4,096 characters). The program
// runs offscreen in a temporary folder with its traffic dump on. Prints its peak resident memory
// (VmHWM) and its resident memory at each mark, then sends SIGTERM with the flood still on and
// prints how long the program took to end.
// Usage: bench_terminal_flood_memory [short|long, default short] [marks in seconds, default 10,60]
//        [program, default zelmont_telnet in the build's bin folder]
#include "loopback_device.h"
#include "proc_status.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include <signal.h>
#include <sys/socket.h>

namespace {

// The bridge end: accepts one connection and writes the flood until told to stop.
struct FloodingDevice
{
    QByteArray chunk; // written again and again
    std::atomic<qint64> sent{0};

    bool listen()
    {
        return link.start([this](int fd) { run(fd); });
    }
    void run(int fd)
    {
        // a bounded wait per write, so a stop is seen even while the terminal takes nothing
        timeval tv = {0, 100 * 1000};
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
        while (!link.stopping()) {
            const ssize_t n = ::send(fd, chunk.constData(), size_t(chunk.size()), MSG_NOSIGNAL);
            if (n > 0)
                sent += n;
            else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
                break;
        }
    }
    LoopbackDevice link; // last: it stops the thread before the rest goes
};

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const bool longLines = args.value(1) == QLatin1String("long");
    QList<int> marks;
    for (const QString &m : args.value(2, QStringLiteral("10,60")).split(QLatin1Char(',')))
        marks << m.toInt();
    const QString program =
        args.size() > 3
            ? QFileInfo(args[3]).absoluteFilePath()
            : QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../bin/zelmont_telnet"));

    QTemporaryDir tmp;
    FloodingDevice device;
    device.chunk = longLines ? QByteArray(64 * 1024, 'x') : QByteArray("y\n").repeated(32 * 1024);
    if (!tmp.isValid() || !device.listen())
        return 1;
    QFile ini(tmp.filePath(QStringLiteral("zelmont_telnet.ini")));
    if (!ini.open(QIODevice::WriteOnly))
        return 1;
    ini.write("[General]\nzmodem_tx_latency=0\nserver_address=127.0.0.1:" +
              QByteArray::number(device.link.port()) + "\n");
    ini.close();

    QProcess terminal;
    terminal.setWorkingDirectory(tmp.path());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    terminal.setProcessEnvironment(env);
    terminal.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    terminal.setStandardOutputFile(QProcess::nullDevice());
    terminal.start(program, QStringList());
    if (!terminal.waitForStarted(5000)) {
        std::fprintf(stderr, "cannot start %s\n", qPrintable(program));
        return 1;
    }
    const qint64 pid = terminal.processId();
    std::printf("%s, %s flood from a loopback bridge, as fast as taken, traffic dump on\n",
                qPrintable(program),
                longLines ? "a long-line (one line without end)" : "a short-line (\"y\\n\")");

    QElapsedTimer clock;
    clock.start();
    for (const int mark : marks) {
        while (clock.elapsed() < mark * 1000LL && terminal.state() == QProcess::Running)
            terminal.waitForFinished(100);
        if (terminal.state() != QProcess::Running)
            break;
        std::printf(
            "after %3d s: peak resident %7.1f MB, resident %7.1f MB, %8.1f MB taken from the bridge\n", mark,
            procStatusKb("VmHWM:", pid) / 1024.0, procStatusKb("VmRSS:", pid) / 1024.0, device.sent / 1e6);
        std::fflush(stdout);
    }
    if (terminal.state() != QProcess::Running) {
        std::printf("the program ended by itself (exit code %d)\n", terminal.exitCode());
        return 1;
    }

    // the flood goes on while the program stops
    QElapsedTimer stopping;
    stopping.start();
    ::kill(pid_t(pid), SIGTERM);
    const bool ended = terminal.waitForFinished(30000);
    const qint64 took = stopping.elapsed();
    if (!ended) {
        terminal.kill();
        terminal.waitForFinished(5000);
        std::printf("SIGTERM: not ended within 30 s, killed\n");
        return 1;
    }
    std::printf("SIGTERM under the flood: ended after %.3f s, %s, exit code %d\n", took / 1000.0,
                terminal.exitStatus() == QProcess::NormalExit ? "normally" : "by a signal",
                terminal.exitCode());
    return 0;
}
