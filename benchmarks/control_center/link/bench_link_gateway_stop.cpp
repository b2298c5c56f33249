// The server link when the gateway stops while the control center is behind: the real gateway (test
// connector) relays a simulator client's telemetry to the link while the link's thread is busy,
// and is ended with SIGTERM (a normal close) before the thread runs its event loop again. Reports
// how many of the relayed messages the link handled, and what it said. With --writes, that many
// commands are handed to the link (a queue or the repeat list sending): as its thread comes back,
// before its event loop runs (--at resume), or at the first message it handles after the gateway's
// FIN has arrived (--at fin).
//
// bench_link_gateway_stop [--messages N, default 20000] [--busy-ms MS, default 2000]
//                         [--writes N, default 0] [--at resume|fin, default resume]
//                         [--runs N, default 3] [--bin DIR, default build/bin]

#include "frame_builders.h"
#include "gateway_process.h"
#include "telbus_tcp_client.h"

#include <QCoreApplication>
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
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

QStringList g_lines;
void keepLines(QtMsgType, const QMessageLogContext &, const QString &text)
{
    g_lines << text;
}

// A simulator client: identifies, sends `count` telemetry messages of 64 data bytes, and reads what
// the gateway sends it until `stop`.
void sendTelemetry(quint16 port, int count, const std::atomic<bool> &stop, std::atomic<bool> *sent)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr *>(&to), sizeof to) != 0) {
        if (fd >= 0)
            ::close(fd);
        *sent = true;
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
        pollfd p{fd, short(POLLIN | (done < out.size() ? POLLOUT : 0)), 0};
        if (::poll(&p, 1, 10) <= 0)
            continue;
        if (p.revents & POLLIN) {
            if (::read(fd, buf, sizeof buf) <= 0)
                break;
        }
        if ((p.revents & POLLOUT) && done < out.size()) {
            const ssize_t w = ::send(fd, out.constData() + done, size_t(out.size() - done), MSG_NOSIGNAL);
            if (w < 0)
                break;
            done += int(w);
            if (done == out.size())
                *sent = true;
        }
    }
    *sent = true;
    ::close(fd);
}

struct Run
{
    int handled = 0;
    bool ended = false;
    qint64 endAfterMs = -1; // after the busy period, until the link showed the close
    int exitCode = -1;
    QString stateAtWrite; // the kernel's state of the link's connection when the commands came
    int handledAtWrite = -1;
    int accepted = 0; // of the commands handed to the link then
    int failed = 0;   // commands the link reported failed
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

Run runOnce(int messages, int busyMs, int writes, bool atFin)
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

    // The thread is busy from here; the client sends meanwhile, and the gateway is stopped once it
    // has had time to relay everything.
    std::atomic<bool> stop{false}, sent{false};
    std::thread sender(sendTelemetry, gateway.port, messages, std::cref(stop), &sent);
    const qint64 pid = gateway.process.processId();
    const auto t0 = Clock::now();
    const auto busyUntil = t0 + std::chrono::milliseconds(busyMs);
    bool terminated = false;
    while (Clock::now() < busyUntil) {
        if (!terminated && sent && Clock::now() > t0 + std::chrono::milliseconds(busyMs / 2)) {
            ::kill(pid_t(pid), SIGTERM);
            terminated = true;
        }
    }
    if (!terminated)
        ::kill(pid_t(pid), SIGTERM);
    gateway.process.waitForFinished(5000);
    r.exitCode = gateway.process.exitCode();
    stop = true;
    sender.join();

    resumed = true;
    if (!atFin)
        write();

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
        else if (args.at(i) == QLatin1String("--runs"))
            runs = args.at(i + 1).toInt();
        else if (args.at(i) == QLatin1String("--bin"))
            qputenv("ZELMONT_BIN_DIR", args.at(i + 1).toLocal8Bit());
    }
    int failed = 0;
    for (int i = 0; i < runs; ++i) {
        g_lines.clear();
        const QtMessageHandler previous = qInstallMessageHandler(keepLines);
        const Run r = runOnce(messages, busyMs, writes, atFin);
        qInstallMessageHandler(previous);
        printf("run %d: %d of %d handled; gateway exit %d; close shown %s%lld ms after the busy period\n",
               i + 1, r.handled, messages, r.exitCode, r.ended ? "" : "NOT ",
               static_cast<long long>(r.endAfterMs));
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
        if (r.handled != messages || !r.ended)
            ++failed;
    }
    return failed == 0 ? 0 : 1;
}
