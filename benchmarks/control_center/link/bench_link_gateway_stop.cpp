// The server link when the gateway stops while the control center is behind: the real gateway (test
// connector) relays a simulator client's telemetry to the link while the link's thread is busy (held
// as a stopped process is: the system still takes bytes for it until its buffer is full), and gets
// SIGTERM before the thread runs its event loop again. The event loop then runs while the gateway
// stops. Reports how many of the relayed messages the link handled, what it said, how long the
// gateway took from SIGTERM to its exit, and the gateway's error-log lines of its stop. With
// --writes, that many commands are handed to the link (a queue or the repeat list sending): as its
// thread comes back, before its event loop runs (--at resume), or at the first message it handles
// after the gateway's FIN has arrived (--at fin).
//
// bench_link_gateway_stop [--messages N, default 20000] [--busy-ms MS, default 2000]
//                         [--term-ms MS, default half the busy time] [--writes N, default 0]
//                         [--at resume|fin, default resume] [--runs N, default 3]
//                         [--bin DIR, default build/bin]
// SIGTERM goes --term-ms into the hold, once a third client has seen every message relayed; the
// hold lasts --busy-ms, or until SIGTERM when that comes later.

#include "frame_builders.h"
#include "frame_reader.h"
#include "gateway_process.h"
#include "telbus_tcp_client.h"

#include <QCoreApplication>
#include <QFile>
#include <QTcpSocket>
#include <QTest>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

QStringList g_lines;
void keepLines(QtMsgType, const QMessageLogContext &, const QString &text)
{
    g_lines << text;
}

int connectLoopback(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr *>(&to), sizeof to) == 0)
        return fd;
    if (fd >= 0)
        ::close(fd);
    return -1;
}

// Reads what the watcher has and counts the records in it; false at its end.
bool takeRecords(int fd, FrameReader &reader, std::atomic<int> *records)
{
    char buf[65536];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0)
        return false;
    reader.append(QByteArray(buf, int(n)));
    Frame f;
    while (reader.next(&f))
        if (f.type == TYPE_MSG2APP)
            ++*records;
    return true;
}

// A simulator client sends `count` telemetry messages of 64 data bytes, and reads what the gateway
// sends it until `stop`. A second client, identified before the first message, reads everything
// the gateway relays and counts the records in `relayed`: once it has all of them, the gateway has
// relayed every message to the link too.
void sendTelemetry(quint16 port, int count, const std::atomic<bool> &stop, std::atomic<int> *relayed)
{
    const int watcher = connectLoopback(port);
    const int fd = connectLoopback(port);
    FrameReader watched = FrameReader::forControlCenter();
    const QByteArray hello = buildAppInfoFrame(false);
    bool identified = watcher >= 0 && ::send(watcher, hello.constData(), size_t(hello.size()),
                                             MSG_NOSIGNAL) == ssize_t(hello.size());
    for (int i = 0; identified && i < 500; ++i) {
        pollfd p{watcher, POLLIN, 0};
        if (::poll(&p, 1, 10) > 0) {
            char buf[4096];
            // SRVINFO (and SRVSTATE): the watcher gets every record from now on.
            identified = ::read(watcher, buf, sizeof buf) > 0;
            break;
        }
    }
    if (!identified || fd < 0) {
        fprintf(stderr, "the simulator or the watcher could not start\n");
        *relayed = count;
        for (int s : {watcher, fd})
            if (s >= 0)
                ::close(s);
        return;
    }
    QByteArray out = buildAppInfoFrame(true);
    telbus_message m;
    m.msg_id = 0x41;
    m.src = 0x0B;
    m.dst = 0x01;
    for (int i = 0; i < count; ++i) {
        m.setData(QByteArray(64, char('a' + i % 26)));
        out += buildMsg2AppFrame(m, 0, 1, 0, 0);
    }
    int done = 0;
    char buf[65536];
    while (!stop) {
        pollfd p[2] = {{fd, short(POLLIN | (done < out.size() ? POLLOUT : 0)), 0}, {watcher, POLLIN, 0}};
        if (::poll(p, 2, 10) <= 0)
            continue;
        if ((p[1].revents & POLLIN) && !takeRecords(watcher, watched, relayed))
            break;
        if (p[0].revents & POLLIN) {
            if (::read(fd, buf, sizeof buf) <= 0)
                break;
        }
        if ((p[0].revents & POLLOUT) && done < out.size()) {
            const ssize_t w = ::send(fd, out.constData() + done, size_t(out.size() - done), MSG_NOSIGNAL);
            if (w < 0)
                break;
            done += int(w);
        }
    }
    ::close(fd);
    ::close(watcher);
}

struct Run
{
    int handled = 0;
    bool ended = false;
    qint64 endAfterMs = -1; // after the hold, until the link showed the close
    int exitCode = -1;
    QString stateAtWrite; // the kernel's state of the link's connection when the commands came
    int handledAtWrite = -1;
    int accepted = 0; // of the commands handed to the link then
    int failed = 0;   // commands the link reported failed
    qint64 stopMs = -1; // from SIGTERM until the gateway had exited
    qint64 termIntoHoldMs = -1;
    qint64 holdMs = -1;
    int relayedAtTerm = 0; // records the watcher had when SIGTERM went
    QStringList stopLines; // the gateway's error-log lines from "Termination signal received" on
};

QString tcpStateName(const QTcpSocket *socket)
{
    tcp_info info{};
    socklen_t size = sizeof info;
    if (!socket || ::getsockopt(int(socket->socketDescriptor()), IPPROTO_TCP, TCP_INFO, &info, &size) != 0)
        return QStringLiteral("no socket");
    switch (info.tcpi_state) {
    case TCP_ESTABLISHED:
        return QStringLiteral("ESTABLISHED");
    case TCP_CLOSE_WAIT:
        return QStringLiteral("CLOSE_WAIT");
    case TCP_CLOSE:
        return QStringLiteral("CLOSE");
    default:
        return QString::number(info.tcpi_state);
    }
}

// True once the process has exited (a zombie not yet collected counts), or is gone.
bool hasExited(pid_t pid)
{
    FILE *f = fopen(QStringLiteral("/proc/%1/stat").arg(pid).toLatin1().constData(), "r");
    if (!f)
        return true;
    char line[512] = {};
    const bool read = fgets(line, sizeof line, f) != nullptr;
    fclose(f);
    const char *end = read ? strrchr(line, ')') : nullptr;
    return !end || end[1] == '\0' || end[2] == 'Z' || end[2] == 'X';
}

// The error log's lines from the termination line on, without their time.
QStringList stopLinesOf(const GatewayProcess &gateway)
{
    QStringList out;
    const QStringList logs = gateway.files(QStringLiteral("logs"), QStringLiteral("error_log*.txt"));
    if (logs.isEmpty())
        return out;
    QFile f(gateway.dir.filePath(QStringLiteral("logs/") + logs.last()));
    if (!f.open(QIODevice::ReadOnly))
        return out;
    bool from = false;
    for (const QByteArray &raw : f.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.contains(QLatin1String("Termination signal received")))
            from = true;
        if (from && !line.isEmpty())
            out << line.mid(line.indexOf(QLatin1String(": ")) + 2);
    }
    return out;
}

Run runOnce(int messages, int busyMs, int termMs, int writes, bool atFin)
{
    Run r;
    GatewayProcess gateway;
    if (!gateway.start({{"Interface", "TEST"}, {"RestrictFakeSatTelemetry", "0"}, {"MaxTCPClients", "0"}})) {
        fprintf(stderr, "the gateway did not start\n");
        return r;
    }
    TelbusTCPclient link(QStringLiteral("127.0.0.1"), gateway.port, false);
    const QTcpSocket *socket = link.findChild<QTcpSocket *>();
    telbus_message command;
    command.msg_id = 0x55;
    command.src = 0x10;
    command.dst = 0x22;
    command.setData(QByteArray(4, 'c')); // a 12-byte message
    const auto write = [&] {
        r.stateAtWrite = tcpStateName(socket);
        r.handledAtWrite = r.handled;
        for (int k = 0; k < writes; ++k)
            r.accepted += link.sendTelbusToServer(command, uint(1000 + k)) ? 1 : 0;
    };
    bool resumed = false;
    QObject::connect(&link, &TelbusTCPclient::signal_telbus_RX_message,
                     [&](telbus_message m, QByteArray, tgs_telbus_to_app_t, QString) {
                         if (m.msg_id == 0x41)
                             ++r.handled;
                         if (atFin && resumed && r.handledAtWrite < 0 &&
                             tcpStateName(socket) == QLatin1String("CLOSE_WAIT"))
                             write();
                     });
    QObject::connect(&link, &TelbusTCPclient::sendFailed, [&r](uint, telbus_message) { ++r.failed; });
    link.start();
    if (!QTest::qWaitFor([&] { return link.connState() == TelbusTCPclient::ConnOk; }, 10000)) {
        fprintf(stderr, "the link did not come up\n");
        return r;
    }

    // The thread is busy from here, as a stopped process would be; the client sends meanwhile.
    std::atomic<bool> stop{false};
    std::atomic<int> relayed{0};
    std::thread sender(sendTelemetry, gateway.port, messages, std::cref(stop), &relayed);
    const pid_t pid = pid_t(gateway.process.processId());
    // The gateway's exit is stamped by a thread of its own: the link's thread is busy meanwhile.
    std::atomic<bool> terminated{false};
    std::atomic<qint64> stopMs{-1};
    Clock::time_point termAt;
    std::thread exitWatch([&] {
        while (!terminated)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        const auto deadline = termAt + std::chrono::seconds(30);
        while (!hasExited(pid) && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        stopMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - termAt).count();
    });
    // Held for busyMs at least; SIGTERM termMs into it, and never before every message was relayed
    // (the hold then lasts until SIGTERM).
    const auto t0 = Clock::now();
    const auto busyUntil = t0 + std::chrono::milliseconds(busyMs);
    const auto termFrom = t0 + std::chrono::milliseconds(termMs);
    const auto giveUp = t0 + std::chrono::seconds(60);
    const auto terminate = [&] {
        termAt = Clock::now();
        ::kill(pid, SIGTERM);
        terminated = true;
    };
    while (!terminated || Clock::now() < busyUntil) {
        const auto now = Clock::now();
        if (!terminated && ((relayed >= messages && now >= termFrom) || now > giveUp))
            terminate();
    }
    r.termIntoHoldMs = std::chrono::duration_cast<std::chrono::milliseconds>(termAt - t0).count();
    r.holdMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
    r.relayedAtTerm = relayed;
    resumed = true;
    if (!atFin)
        write();
    // The link's event loop runs while the gateway stops.
    if (!QTest::qWaitFor([&] { return gateway.process.state() == QProcess::NotRunning; }, 30000))
        fprintf(stderr, "the gateway did not end within 30 s of SIGTERM\n");
    r.exitCode = gateway.process.exitCode();
    exitWatch.join();
    r.stopMs = stopMs;
    r.stopLines = stopLinesOf(gateway);
    stop = true;
    sender.join();

    const auto t1 = Clock::now();
    r.ended = QTest::qWaitFor([&] { return link.connState() == TelbusTCPclient::ConnError; }, 10000);
    r.endAfterMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t1).count();
    return r;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int messages = 20000;
    int busyMs = 2000;
    int termMs = -1;
    int runs = 3;
    int writes = 0;
    bool atFin = false;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args.at(i) == QLatin1String("--messages"))
            messages = args.at(i + 1).toInt();
        else if (args.at(i) == QLatin1String("--busy-ms"))
            busyMs = args.at(i + 1).toInt();
        else if (args.at(i) == QLatin1String("--writes"))
            writes = args.at(i + 1).toInt();
        else if (args.at(i) == QLatin1String("--at"))
            atFin = args.at(i + 1) == QLatin1String("fin");
        else if (args.at(i) == QLatin1String("--term-ms"))
            termMs = args.at(i + 1).toInt();
        else if (args.at(i) == QLatin1String("--runs"))
            runs = args.at(i + 1).toInt();
        else if (args.at(i) == QLatin1String("--bin"))
            qputenv("ZELMONT_BIN_DIR", args.at(i + 1).toLocal8Bit());
    }
    if (termMs < 0)
        termMs = busyMs / 2;
    int failed = 0;
    for (int i = 0; i < runs; ++i) {
        g_lines.clear();
        const QtMessageHandler previous = qInstallMessageHandler(keepLines);
        const Run r = runOnce(messages, busyMs, termMs, writes, atFin);
        qInstallMessageHandler(previous);
        printf(
            "run %d: %d of %d handled; SIGTERM %lld ms into a hold of %lld ms (%d relayed by then); gateway "
            "exit %d after %lld ms from SIGTERM; close shown %s%lld ms after the hold\n",
            i + 1, r.handled, messages, static_cast<long long>(r.termIntoHoldMs),
            static_cast<long long>(r.holdMs), r.relayedAtTerm, r.exitCode, static_cast<long long>(r.stopMs),
            r.ended ? "" : "NOT ", static_cast<long long>(r.endAfterMs));
        if (writes > 0 && r.handledAtWrite < 0) {
            printf("  no commands handed over: the FIN was not seen while messages were handled\n");
        } else if (writes > 0) {
            printf("  commands handed over with %d handled, the connection %s: %d of %d accepted, %d "
                   "reported failed\n",
                   r.handledAtWrite, qPrintable(r.stateAtWrite), r.accepted, writes, r.failed);
        }
        for (const QString &line : qAsConst(g_lines)) {
            if (!line.startsWith(QLatin1String("Connected to server")))
                printf("  said: %s\n", qPrintable(line));
        }
        for (const QString &line : qAsConst(r.stopLines))
            printf("  gateway's error log: %s\n", qPrintable(line));
        if (r.handled != messages || !r.ended)
            ++failed;
    }
    return failed == 0 ? 0 : 1;
}
