// Every input of the gateway and the simulators driven as hard as it goes, one row of a table at a
// time. Each row runs the real `zelmont_server --headless` in a temporary folder of its own with a
// configuration written for the row, floods one input for the duration, and prints:
//   - the gateway's peak resident memory (VmHWM) at 10 s and at the end of the flood;
//   - how long a new client waits for SRVINFO after its APPINFO (a probe at 5 s, then every 10 s);
//   - the error log's growth during the flood (bytes, lines, and the lines of the row's pattern);
//   - the time from SIGTERM (sent while the flood goes on) to the gateway's exit, SIGKILL after 20 s;
//   - the row's own figures.
// Rows (--only NAME[,NAME...]):
//   kiss                a KISS TNC peer floods 259-byte frames; two clients that only read
//   agwpe               the same frames from an AGWPE peer
//   tnc-not-reading     a KISS TNC that accepts and never reads; one client sends commands flat out
//   bridge-virtual-bus  virtual CAN bus, device_shell_sim running `sleep 1000`, unpaced bridge flood
//   bridge-under-client-flood  device_shell_sim on the virtual bus, three clients send 200-byte
//                       messages to its device flat out, a bridge client types a line every 2 s:
//                       lines answered, the waits and where they were (a listening bus member)
//   bus-host-killed     the same with device_shell_sim hosting the bus, killed (SIGKILL) after the
//                       flood: the error log's lines in the 5 s after, by kind
//   transport-errors    a virtual bus member writes continuation frames without a start (9,000/s)
//   sids-silent         SiDS to a loopback server that never answers; 100 radio frames/s
//   sids-endless        SiDS to a loopback server whose replies never end (a Content-Length of 2^50,
//                       the body at 100 MiB/s, a gigabit link's rate); 100 radio frames/s
//   sids-endless-headers SiDS to a loopback server that sends header lines without end (100 MiB/s)
//                       and a healthy reserve server: the posts each got, the gateway's CPU use
//   sim-ping-flood      satellite_sim on the bus, three clients send Ping flat out: its telemetry
//                       and its stop
//   shell-sim-flood     device_shell_sim (shell in `sleep 1000`) under an unpaced bridge flood: its stop
//   shell-sim-cat-flood the same with the shell in `cat`, which takes the input as fast as it comes
//   small-disk          the KISS flood with the gateway's folder on a 150 MB tmpfs (radio logs on):
//                       free space at the end and whether the radio logs end whole (needs root)
//   callsigns-small-disk the same with the frames from 100 source callsigns in turn, a message-log
//                       file each: the files made, free space and free files (needs root)
//   cc-relayed-flood    zelmont_app with its window (offscreen) while a simulator client sends
//                       telemetry at --cc-rate messages a second (8,000) for the gateway to relay:
//                       the window's lag, its memory, each drop by the gateway and when the control
//                       center showed it, and its stop
//   cc-file-size-limit  the same flood with zelmont_app under `ulimit -f 10240` (SIGXFSZ at its
//                       default): whether it lives, its "Can't write log file" lines and how each
//                       data log ends
// Everything runs in a network namespace of its own (as root), so the fixed bridge ports clash
// with nobody; without one it runs on the machine's loopback.
//
// Usage: bench_input_floods [--duration S (60)] [--only ROWS] [--bin DIR (../bin)] [--rss-cap MB (4096)]
//                           [--small-disk-mb MB (150)] [--small-disk-inodes N (tmpfs's own)]
//                           [--cc-rate N (8000)] [--list]
// Exits 1 when a row could not be set up, 2 on a wrong option.

#include "bench_wire.h"
#include "can_transport.h"
#include "input_flood_peers.h"
#include "input_flood_programs.h"
#include "input_flood_rows.h"

#include <QDateTime>
#include <QtEndian>

namespace {

using namespace floods;

// Ctrl-C or SIGTERM to the benchmark: what the headers keep in plain storage is undone here.
extern "C" void onInterrupt(int sig)
{
    for (auto &c : children)
        if (const pid_t pid = c.load(); pid > 0)
            ::kill(pid, SIGKILL);
    if (smallDiskMounted)
        ::umount2(smallDiskPath, MNT_DETACH);
    if (netnsPath[0]) {
        ::umount2(netnsPath, MNT_DETACH);
        ::unlink(netnsPath);
    }
    ::_exit(128 + sig);
}

// ---- the rows ------------------------------------------------------------------------------

void radioFloodRow(Row &row, const Context &ctx, bool agwpe)
{
    QTemporaryDir dir;
    Peer peer;
    peer.unit = agwpe ? agwUnit() : kissUnit();
    if (!peer.start()) {
        row.failed = QStringLiteral("no listening socket for the peer");
        return;
    }
    Gateway g;
    QString why;
    const QByteArray port = QByteArray::number(peer.port);
    if (!g.launch(ctx.s.bin, dir.path(),
                  {{"Interface", agwpe ? "AGWPE" : "KISSTCP"},
                   {agwpe ? "AGWPE_Port" : "KISSTCP_Port", port},
                   {"CALLSIGN_GND", "Q7XKZ"},
                   {"CALLSIGN_BRD", "SAT1"}},
                  dir.filePath("output.txt"), &why)) {
        row.failed = why;
        return;
    }
    row.errorPattern = "does not read";
    const auto t0 = Clock::now();
    Client a, b;
    for (Client *c : {&a, &b}) {
        c->port = g.port;
        c->t0 = t0;
        c->start();
    }
    out << "  " << peer.unit.size() << "-byte " << (agwpe ? "AGWPE" : "KISS") << " units from the peer\n";
    floodPhase(row, g, ctx.s, t0, [&] {
        return QStringLiteral("peer sent %1 frames; client A %2; client B %3")
            .arg(peer.unitsOut.load())
            .arg(clientText(a), clientText(b));
    });
    row.figure(QStringLiteral("peer sent %1 frames (%2 MB), the gateway connected %3 time(s)")
                   .arg(peer.unitsOut.load())
                   .arg(peer.unitsOut.load() * peer.unit.size() / 1e6, 0, 'f', 1)
                   .arg(peer.connections.load()));
    row.figure(QStringLiteral("reading client A: %1").arg(clientText(a)));
    row.figure(QStringLiteral("reading client B: %1").arg(clientText(b)));
    stopGateway(row, g);
    a.finish();
    b.finish();
    peer.finish();
}

void tncNotReadingRow(Row &row, const Context &ctx)
{
    QTemporaryDir dir;
    Peer tnc;
    tnc.mode = PeerMode::Silent;
    if (!tnc.start()) {
        row.failed = QStringLiteral("no listening socket for the TNC");
        return;
    }
    Gateway g;
    QString why;
    if (!g.launch(ctx.s.bin, dir.path(),
                  {{"Interface", "KISSTCP"},
                   {"KISSTCP_Port", QByteArray::number(tnc.port)},
                   {"CALLSIGN_GND", "Q7XKZ"},
                   {"CALLSIGN_BRD", "SAT1"}},
                  dir.filePath("output.txt"), &why)) {
        row.failed = why;
        return;
    }
    for (int i = 0; i < 100 && tnc.connections == 0; ++i)
        QThread::msleep(50);
    if (tnc.connections == 0)
        row.figure(QStringLiteral("the gateway did not connect to the TNC within 5 s"));
    QThread::msleep(300);
    row.errorPattern = "wasn't send";
    const auto t0 = Clock::now();
    std::atomic<bool> go{true};
    Client c;
    c.port = g.port;
    c.t0 = t0;
    c.command = commandFrame(0x20, 0x0A, 64);
    c.sending = &go;
    c.parse = true;
    c.start();
    floodPhase(row, g, ctx.s, t0, [&] {
        return QStringLiteral("commands sent %1, echoes sent-status %2, failed-status %3")
            .arg(c.commandsSent.load())
            .arg(c.echoOk.load())
            .arg(c.echoFailed.load());
    });
    row.figure(QStringLiteral("commands sent %1 (%2 bytes each); echoes: %3 with status sent, %4 with status "
                              "failed, %5 not (yet) echoed")
                   .arg(c.commandsSent.load())
                   .arg(c.command.size())
                   .arg(c.echoOk.load())
                   .arg(c.echoFailed.load())
                   .arg(c.commandsSent.load() - c.echoOk.load() - c.echoFailed.load()));
    if (c.goneAtMs >= 0)
        row.figure(QStringLiteral("the client was dropped at %1 s").arg(c.goneAtMs / 1000.0, 0, 'f', 1));
    stopGateway(row, g);
    c.finish();
    tnc.finish();
}

// A bus URL of the row's own (inside the namespace nobody else uses it; outside it is a free port).
QString busUrl()
{
    quint16 port = 0;
    const int fd = listenLoopback(&port);
    if (fd >= 0)
        ::close(fd);
    return QStringLiteral("tcp://127.0.0.1:%1/can0").arg(port);
}

bool virtualCanAvailable(Row &row)
{
    if (QCanBus::instance()->plugins().contains(QStringLiteral("virtualcan")))
        return true;
    row.failed = QStringLiteral("Qt's virtualcan plugin is not installed");
    return false;
}

bool launchOnBus(Row &row, Gateway &g, const Context &ctx, const QTemporaryDir &dir, const QString &bus,
                 const QList<QPair<QByteArray, QByteArray>> &extra = {})
{
    QString why;
    if (!g.launch(ctx.s.bin, dir.path(),
                  QList<QPair<QByteArray, QByteArray>>{{"Interface", "virtualcan"},
                                                       {"SocketCANPortName", bus.toUtf8()}} +
                      extra,
                  dir.filePath("output.txt"), &why)) {
        row.failed = why;
        return false;
    }
    if (!g.waitOutput("Hardware ready", 10000)) {
        row.failed = QStringLiteral("the gateway did not get onto the virtual bus: ") +
                     QString::fromUtf8(g.output().right(400)).simplified();
        return false;
    }
    return true;
}

bool startShellSim(Row &row, Program &sim, const Context &ctx, const QTemporaryDir &dir, const QString &bus)
{
    const QString shellDir = dir.filePath("shell");
    QDir().mkpath(shellDir);
    if (!sim.start(QDir(ctx.s.bin).filePath("device_shell_sim"),
                   {"--address", QString::number(ShellDevice, 16), "--peer", "1", "--dir", shellDir,
                    "--interface", bus},
                   dir.path(), dir.filePath("device_shell_sim.txt")) ||
        !sim.waitOutput("device shell ready", 15000)) {
        row.failed = QStringLiteral("device_shell_sim did not get onto the bus: ") +
                     QString::fromUtf8(sim.output().right(400)).simplified();
        return false;
    }
    return true;
}

enum class BridgeEnd
{
    Gateway,     // only the gateway is told to stop
    SimSleeping, // device_shell_sim first, its shell in `sleep`
    SimCatting,  // device_shell_sim first, its shell in `cat`
};

void bridgeRow(Row &row, const Context &ctx, BridgeEnd end)
{
    const bool simStop = end != BridgeEnd::Gateway;
    if (!virtualCanAvailable(row))
        return;
    QTemporaryDir dir;
    const QString bus = busUrl();
    Gateway g;
    if (!launchOnBus(row, g, ctx, dir, bus,
                     {{"TELNET_Devices", "0x2"}, {"TELNET_UHF_BUFFER", "0"}, {"TELNET_deEsc", "1"}}))
        return;
    Program sim;
    if (!startShellSim(row, sim, ctx, dir, bus))
        return;
    BridgeFlood bridge;
    // `sleep` leaves the input to the pseudo-terminal; `cat` takes it as fast as it comes.
    bridge.firstCommand = end == BridgeEnd::SimCatting ? "stty -echo; cat > /dev/null\n" : "sleep 1000\n";
    bridge.start();
    for (int i = 0; i < 300 && !bridge.flooding; ++i)
        QThread::msleep(50);
    if (!bridge.flooding) {
        row.failed = QStringLiteral("the bridge client did not reach the shell's prompt: ") +
                     QString::fromUtf8(bridge.greeting.right(200));
        return;
    }
    row.errorPattern = "TelbusTelnet";
    const qint64 simPid = sim.livePid();
    const qint64 simOutBefore = sim.outputSize();
    const auto t0 = Clock::now();
    floodPhase(row, g, ctx.s, t0, [&] {
        return QStringLiteral("bridge client sent %1 bytes, got %2; device_shell_sim RSS %3")
            .arg(bridge.bytesOut.load())
            .arg(bridge.bytesIn.load())
            .arg(mb(procStatusKb("VmRSS:", simPid)));
    });
    row.figure(QStringLiteral("bridge client sent %1 bytes (%2 KB/s), got %3 bytes")
                   .arg(bridge.bytesOut.load())
                   .arg(bridge.bytesOut.load() / 1000.0 / std::max<qint64>(1, msSince(t0) / 1000), 0, 'f', 1)
                   .arg(bridge.bytesIn.load()));
    const QByteArray simOut = sim.output();
    row.figure(QStringLiteral("device_shell_sim: peak RSS %1, its output grew %2 bytes, %3 \"dropped\" lines")
                   .arg(mb(procStatusKb("VmHWM:", simPid)))
                   .arg(sim.outputSize() - simOutBefore)
                   .arg(simOut.count("dropped")));
    if (simStop) {
        const qint64 ms = sim.stop();
        row.figure(QStringLiteral("device_shell_sim SIGTERM to exit (flood on): %1").arg(stopText(ms)));
    }
    stopGateway(row, g);
    bridge.finish();
    sim.kill();
}

// An operator's session on the bridge while clients flood the same device. The bridge client types
// `echo markN` every 2 s (as `echo mark""N`, so the answer `markN` is not the terminal's own echo);
// a member of the bus (--can-watch) stamps when the line and its answer were on the bus, so each
// wait splits into the gateway's sending, the device and the gateway's receiving.
struct BridgeTyping : PeerThread
{
    static constexpr int EveryMs = 2000;
    std::atomic<bool> ready{false};
    std::atomic<bool> typing{false};
    std::mutex lock;
    std::vector<qint64> sentAt, gotAt; // wall-clock ms, by line number; -1: not yet
    QByteArray greeting;

    void start() { launch([this] { run(); }); }
    ~BridgeTyping() { finish(); }

private:
    void run()
    {
        const int fd = connectLoopback(BridgePort, 10000, &stop);
        if (fd < 0)
            return;
        setNonBlocking(fd);
        ::send(fd, "\n", 1, MSG_NOSIGNAL);
        QByteArray seen;
        char buf[65536];
        qint64 nextAt = 0;
        while (!stop) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 10) > 0) {
                const ssize_t r = ::read(fd, buf, sizeof buf);
                if (r == 0 || (r < 0 && errno != EAGAIN && errno != EINTR))
                    break;
                if (r > 0) {
                    seen += QByteArray(buf, int(r));
                    if (!ready && seen.contains("$ ")) {
                        greeting = seen;
                        ready = true;
                    }
                    std::lock_guard<std::mutex> l(lock);
                    for (size_t i = 0; i < sentAt.size(); ++i)
                        if (gotAt[i] < 0 && seen.contains("mark" + QByteArray::number(qulonglong(i)) + "\r"))
                            gotAt[i] = qint64(wire::nowMs());
                    if (seen.size() > (1 << 16))
                        seen = seen.right(1 << 12);
                }
            }
            const qint64 now = qint64(wire::nowMs());
            if (ready && typing && now >= nextAt) {
                std::lock_guard<std::mutex> l(lock);
                const QByteArray line = "echo mark\"\"" + QByteArray::number(qulonglong(sentAt.size())) + "\n";
                ::send(fd, line.constData(), size_t(line.size()), MSG_NOSIGNAL);
                sentAt.push_back(now);
                gotAt.push_back(-1);
                nextAt = now + EveryMs;
            }
        }
        ::close(fd);
    }
};

// When the watcher saw a line on the bus: its telnet message from the gateway (src 1) and the
// device's answer, by line number.
struct BusStamps
{
    QHash<int, qint64> lineOnBus, answerOnBus;

    void read(const QByteArray &watcherOutput)
    {
        static const QRegularExpression re(QStringLiteral("^(\\d+) (\\d+) (\\d+) (.*)$"));
        static const QRegularExpression typed(QStringLiteral("mark\"\"(\\d+)"));
        static const QRegularExpression answer(QStringLiteral("mark(\\d+)\\\\r"));
        for (const QByteArray &l : watcherOutput.split('\n')) {
            const auto m = re.match(QString::fromLatin1(l));
            if (!m.hasMatch())
                continue;
            const qint64 at = m.captured(1).toLongLong();
            const bool fromGateway = m.captured(2).toInt() == 1;
            auto it = (fromGateway ? typed : answer).globalMatch(m.captured(4));
            QHash<int, qint64> &into = fromGateway ? lineOnBus : answerOnBus;
            while (it.hasNext()) {
                const int n = it.next().captured(1).toInt();
                if (!into.contains(n))
                    into.insert(n, at);
            }
        }
    }
};

QString msText(qint64 ms)
{
    return ms < 0 ? QStringLiteral("-") : QString::number(ms);
}

void bridgeUnderClientFloodRow(Row &row, const Context &ctx)
{
    if (!virtualCanAvailable(row))
        return;
    QTemporaryDir dir;
    const QString bus = busUrl();
    Gateway g;
    if (!launchOnBus(row, g, ctx, dir, bus,
                     {{"TELNET_Devices", "0x2"}, {"TELNET_UHF_BUFFER", "0"}, {"TELNET_deEsc", "1"}}))
        return;
    Program sim;
    if (!startShellSim(row, sim, ctx, dir, bus))
        return;
    Program watcher;
    if (!watcher.start(QCoreApplication::applicationFilePath(), {"--can-watch", bus}, dir.path(),
                       dir.filePath("watcher.txt")) ||
        !watcher.waitOutput("on the bus", 10000)) {
        row.failed = QStringLiteral("the bus watcher did not start: ") + QString::fromUtf8(watcher.output());
        return;
    }
    BridgeTyping typist;
    typist.start();
    for (int i = 0; i < 300 && !typist.ready; ++i)
        QThread::msleep(50);
    if (!typist.ready) {
        row.failed = QStringLiteral("the bridge client did not reach the shell's prompt");
        return;
    }
    // A few lines without the flood, for comparison.
    typist.typing = true;
    QThread::msleep(3 * BridgeTyping::EveryMs - 500);
    size_t quietLines = 0;
    {
        std::lock_guard<std::mutex> l(typist.lock);
        quietLines = typist.sentAt.size();
    }
    std::atomic<bool> go{true};
    const auto t0 = Clock::now();
    const qint64 floodStart = qint64(wire::nowMs());
    Client clients[3];
    for (Client &c : clients) {
        c.port = g.port;
        c.t0 = t0;
        c.command = commandFrame(0x30, ShellDevice, 200); // taken and ignored by the device
        c.sending = &go;
        c.parse = true;
        c.start();
    }
    row.errorPattern = "TelbusTelnet";
    const auto clientTotals = [&] {
        qint64 sent = 0, ok = 0, failed = 0;
        for (Client &c : clients) {
            sent += c.commandsSent;
            ok += c.echoOk;
            failed += c.echoFailed;
        }
        return QStringLiteral("clients sent %1, echoed sent %2, failed %3").arg(sent).arg(ok).arg(failed);
    };
    floodPhase(row, g, ctx.s, t0, [&] {
        std::lock_guard<std::mutex> l(typist.lock);
        const auto answered =
            std::count_if(typist.gotAt.begin(), typist.gotAt.end(), [](qint64 t) { return t >= 0; });
        return QStringLiteral("lines typed %1, answered %2; %3")
            .arg(typist.sentAt.size())
            .arg(answered)
            .arg(clientTotals());
    });
    const qint64 floodEnd = qint64(wire::nowMs());
    row.figure(QStringLiteral("%1 (in %2 s)").arg(clientTotals()).arg((floodEnd - floodStart) / 1000.0, 0, 'f', 1));
    typist.typing = false;
    go = false;
    // Late answers.
    for (int i = 0; i < 200; ++i) {
        QThread::msleep(100);
        std::lock_guard<std::mutex> l(typist.lock);
        if (std::all_of(typist.gotAt.begin(), typist.gotAt.end(), [](qint64 t) { return t >= 0; }))
            break;
    }
    std::vector<qint64> sentAt, gotAt;
    {
        std::lock_guard<std::mutex> l(typist.lock);
        sentAt = typist.sentAt;
        gotAt = typist.gotAt;
    }
    BusStamps stamps;
    stamps.read(watcher.output());
    int floodLines = 0, inFlood = 0, within5 = 0, late = 0;
    qint64 longest = 0, longestSend = 0, longestDevice = 0, longestReceive = 0;
    QStringList lines;
    for (size_t i = 0; i < sentAt.size(); ++i) {
        const qint64 wait = gotAt[i] >= 0 ? gotAt[i] - sentAt[i] : -1;
        const qint64 onBus = stamps.lineOnBus.value(int(i), -1);
        const qint64 answerOnBus = stamps.answerOnBus.value(int(i), -1);
        const qint64 send = onBus >= 0 ? onBus - sentAt[i] : -1;
        const qint64 device = onBus >= 0 && answerOnBus >= 0 ? answerOnBus - onBus : -1;
        const qint64 receive = answerOnBus >= 0 && gotAt[i] >= 0 ? gotAt[i] - answerOnBus : -1;
        lines << QStringLiteral("%1%2: %3 (%4+%5+%6)")
                     .arg(i < quietLines ? QStringLiteral("q") : QString())
                     .arg(i)
                     .arg(msText(wait), msText(send), msText(device), msText(receive));
        if (i < quietLines)
            continue;
        ++floodLines;
        if (gotAt[i] < 0) {
            longest = std::max(longest, floodEnd - sentAt[i]);
            continue;
        }
        if (gotAt[i] <= floodEnd)
            ++inFlood;
        else
            ++late;
        if (wait <= 5000)
            ++within5;
        longest = std::max(longest, wait);
        longestSend = std::max(longestSend, send);
        longestDevice = std::max(longestDevice, device);
        longestReceive = std::max(longestReceive, receive);
    }
    row.figure(QStringLiteral("lines typed during the flood %1: answered during it %2, within 5 s %3, after "
                              "it %4; longest wait %5 ms (longest parts: to the bus %6, device %7, from the "
                              "bus %8)")
                   .arg(floodLines)
                   .arg(inFlood)
                   .arg(within5)
                   .arg(late)
                   .arg(longest)
                   .arg(longestSend)
                   .arg(longestDevice)
                   .arg(longestReceive));
    row.figure(QStringLiteral("each line, wait ms (typed to on the bus + device + bus to client; q: "
                              "before the flood): ") +
               lines.join(QStringLiteral(", ")));
    stopGateway(row, g);
    for (Client &c : clients)
        c.finish();
    typist.finish();
    watcher.kill();
    sim.kill();
}

// The bus goes down under a queue: device_shell_sim joins the bus first, so its process serves
// it, and is killed while the bridge floods the device through the gateway. The gateway's retry
// brings the link back (then hosting the bus itself) within the 5 s counted.
void busHostKilledRow(Row &row, const Context &ctx)
{
    if (!virtualCanAvailable(row))
        return;
    QTemporaryDir dir;
    const QString bus = busUrl();
    Program sim;
    if (!startShellSim(row, sim, ctx, dir, bus))
        return;
    Gateway g;
    if (!launchOnBus(row, g, ctx, dir, bus,
                     {{"TELNET_Devices", "0x2"}, {"TELNET_UHF_BUFFER", "0"}, {"TELNET_deEsc", "1"}}))
        return;
    BridgeFlood bridge;
    bridge.firstCommand = "sleep 1000\n";
    bridge.start();
    for (int i = 0; i < 300 && !bridge.flooding; ++i)
        QThread::msleep(50);
    if (!bridge.flooding) {
        row.failed = QStringLiteral("the bridge client did not reach the shell's prompt: ") +
                     QString::fromUtf8(bridge.greeting.right(200));
        return;
    }
    row.errorPattern = "CANT_HW_ERROR";
    floodPhase(row, g, ctx.s, Clock::now(), nullptr);
    const LogCount before = countLines(g.logs(), QStringLiteral("error_log*"), row.errorPattern);
    sim.kill();
    QThread::msleep(5000);
    const LogCount after = countLines(g.logs(), QStringLiteral("error_log*"), row.errorPattern);
    row.figure(QStringLiteral("error log in the 5 s after the bus host was killed: %1 lines, %2 with "
                              "\"CANT_HW_ERROR\"; %3")
                   .arg(after.lines - before.lines)
                   .arg(after.matching - before.matching)
                   .arg(topKinds(before, after, 12)));
    stopGateway(row, g);
    bridge.finish();
    // With the summaries the stop writes.
    QDirIterator it(g.logs(), {QStringLiteral("error_log*")}, QDir::Files);
    while (it.hasNext()) {
        QFile f(it.next());
        if (!f.open(QIODevice::ReadOnly))
            continue;
        while (!f.atEnd()) {
            const QByteArray line = f.readLine(4096).trimmed();
            if (line.contains("CANT_HW_ERROR") || line.contains("did not report a frame written"))
                row.figure(QString::fromUtf8(line));
        }
    }
}

// A member of the virtual bus that writes continuation frames without a start, paced (a child
// process of this program: the bus's client needs an event loop of its own).
int canPeerMain(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList a = app.arguments();
    const QString url = a.value(2);
    const int rate = a.value(3).toInt();
    const int seconds = a.value(4).toInt();
    QString error;
    std::unique_ptr<QCanBusDevice> dev(QCanBus::instance()->createDevice("virtualcan", url, &error));
    if (!dev || !dev->connectDevice()) {
        std::printf("no bus device: %s\n", qPrintable(error));
        return 2;
    }
    QElapsedTimer t;
    t.start();
    while (dev->state() != QCanBusDevice::ConnectedState && t.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    if (dev->state() != QCanBusDevice::ConnectedState) {
        std::printf("not connected to %s\n", qPrintable(url));
        return 2;
    }
    std::printf("on the bus\n");
    std::fflush(stdout);
    // Source 5 to the gateway (1), continuation bit set, 11-bit identifier.
    const QCanBusFrame frame(0x400 | (5 << 5) | 1, QByteArray(8, '\x55'));
    qint64 written = 0;
    QElapsedTimer run;
    run.start();
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        dev->readAllFrames();
        const qint64 due = run.elapsed() * rate / 1000;
        for (int i = 0; written < due && i < 2000; ++i)
            if (dev->writeFrame(frame))
                ++written;
        static qint64 lastSaid = 0;
        if (run.elapsed() - lastSaid >= 1000) {
            lastSaid = run.elapsed();
            std::printf("written %lld\n", static_cast<long long>(written));
            std::fflush(stdout);
        }
        if (run.elapsed() > seconds * 1000LL)
            QCoreApplication::quit();
    });
    tick.start(2);
    return app.exec();
}

// A member of the virtual bus that only listens: every telnet message (0xFFF1) it reassembles,
// stamped with the wall clock in ms, as "MS SRC DST DATA" (the data with \r and \n escaped).
int canWatchMain(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString url = app.arguments().value(2);
    QString error;
    std::unique_ptr<QCanBusDevice> dev(QCanBus::instance()->createDevice("virtualcan", url, &error));
    if (!dev || !dev->connectDevice()) {
        std::printf("no bus device: %s\n", qPrintable(error));
        return 2;
    }
    zgw::can_transport link;
    zgw::can_transport_init(&link);
    link.on_message = [](const telbus_message &m, const std::optional<AX25Header> &) {
        if (m.msg_id != 0xFFF1)
            return;
        QByteArray d = m.data;
        d.replace('\r', "\\r").replace('\n', "\\n");
        std::printf("%llu %u %u %s\n", static_cast<unsigned long long>(wire::nowMs()), m.src, m.dst,
                    d.constData());
        std::fflush(stdout);
    };
    QObject::connect(dev.get(), &QCanBusDevice::framesReceived, [&] {
        while (dev->framesAvailable()) {
            const QCanBusFrame f = dev->readFrame();
            zgw::can_message c;
            c.id = f.frameId();
            c.ext = f.hasExtendedFrameFormat() ? 4 : 0;
            const QByteArray p = f.payload();
            c.dlc = quint8(p.size());
            std::memcpy(c.data, p.constData(), size_t(std::min(8, int(p.size()))));
            zgw::can_transport_on_frame(&link, c);
        }
    });
    QObject::connect(dev.get(), &QCanBusDevice::stateChanged, [](QCanBusDevice::CanBusDeviceState s) {
        if (s == QCanBusDevice::ConnectedState) {
            std::printf("on the bus\n");
            std::fflush(stdout);
        }
    });
    if (dev->state() == QCanBusDevice::ConnectedState) {
        std::printf("on the bus\n");
        std::fflush(stdout);
    }
    return app.exec();
}

void transportErrorsRow(Row &row, const Context &ctx)
{
    if (!virtualCanAvailable(row))
        return;
    QTemporaryDir dir;
    const QString bus = busUrl();
    Gateway g;
    if (!launchOnBus(row, g, ctx, dir, bus))
        return;
    Program peer;
    if (!peer.start(QCoreApplication::applicationFilePath(),
                    {"--can-peer", bus, QString::number(ContinuationFramesPerSecond),
                     QString::number(ctx.s.durationS + 40)},
                    dir.path(), dir.filePath("peer.txt")) ||
        !peer.waitOutput("on the bus", 10000)) {
        row.failed = QStringLiteral("the bus peer did not start: ") + QString::fromUtf8(peer.output());
        return;
    }
    row.errorPattern = "DATA_WITHOUT_START";
    const auto lastWritten = [&peer] {
        const QList<QByteArray> lines = peer.output().trimmed().split('\n');
        return lines.isEmpty() ? QByteArray() : lines.last();
    };
    const auto t0 = Clock::now();
    floodPhase(row, g, ctx.s, t0, [&] { return QString::fromUtf8(lastWritten()); });
    row.figure(QStringLiteral("continuation frames without a start, at %1/s: peer %2")
                   .arg(ContinuationFramesPerSecond)
                   .arg(QString::fromUtf8(lastWritten())));
    stopGateway(row, g);
    peer.kill();
}

// The SiDS server of a row: one that never answers, or one whose replies never end.
// Processor time (user and system) of a process so far, in seconds.
double cpuSeconds(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    // Fields after the command's closing parenthesis: utime and stime are the 12th and 13th.
    const QList<QByteArray> f = text.mid(text.lastIndexOf(')') + 2).split(' ');
    return (f.value(11).toLongLong() + f.value(12).toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

template <typename Server>
void sidsRow(Row &row, const Context &ctx, Server &http, const std::function<QString()> &serverText,
             EndlessHttpPeer *reserve = nullptr)
{
    QTemporaryDir dir;
    Peer tnc;
    tnc.mode = PeerMode::Paced;
    tnc.rate = SidsFramesPerSecond;
    tnc.unit = kissUnit();
    if (!http.start() || !tnc.start() || (reserve && !reserve->start())) {
        row.failed = QStringLiteral("no listening sockets for the peers");
        return;
    }
    Gateway g;
    QString why;
    if (!g.launch(ctx.s.bin, dir.path(),
                  {{"Interface", "KISSTCP"},
                   {"KISSTCP_Port", QByteArray::number(tnc.port)},
                   {"CALLSIGN_GND", "Q7XKZ"},
                   {"CALLSIGN_BRD", "SAT1"},
                   {"SiDS_CallSign", "N0CALL"},
                   {"SiDS_latitude", "55.75"},
                   {"SiDS_longitude", "37.61"},
                   {"SiDS_SatCallSign0", "SAT1"},
                   {"SiDS_NORAD_id0", "47963"},
                   {"SiDS_URL_main", "http://127.0.0.1:" + QByteArray::number(http.port) + "/telemetry"},
                   {"SiDS_URL_reserve",
                    reserve ? "http://127.0.0.1:" + QByteArray::number(reserve->port) + "/telemetry" : ""}},
                  dir.filePath("output.txt"), &why)) {
        row.failed = why;
        return;
    }
    row.errorPattern = "SiDS";
    const auto t0 = Clock::now();
    const qint64 pid = g.livePid();
    const double cpuBefore = cpuSeconds(pid);
    floodPhase(row, g, ctx.s, t0, [&] {
        return QStringLiteral("frames sent %1, %2").arg(tnc.unitsOut.load()).arg(serverText());
    });
    const double cpu = cpuSeconds(pid) - cpuBefore;
    row.figure(QStringLiteral("radio frames sent %1 (%2/s); %3; gateway CPU %4 s in %5 s (%6 %)")
                   .arg(tnc.unitsOut.load())
                   .arg(SidsFramesPerSecond)
                   .arg(serverText())
                   .arg(cpu, 0, 'f', 1)
                   .arg(msSince(t0) / 1000.0, 0, 'f', 1)
                   .arg(100.0 * cpu / (msSince(t0) / 1000.0), 0, 'f', 0));
    stopGateway(row, g);
    tnc.finish();
    http.finish();
}

void sidsSilentRow(Row &row, const Context &ctx)
{
    Peer http;
    http.mode = PeerMode::Silent;
    sidsRow(row, ctx, http, [&] {
        return QStringLiteral("the silent SiDS server accepted %1 connection(s)")
            .arg(http.connections.load());
    });
}

void sidsEndlessRow(Row &row, const Context &ctx)
{
    EndlessHttpPeer http;
    sidsRow(row, ctx, http, [&] {
        return QStringLiteral("the endless SiDS server accepted %1 connection(s), %2 closed by the gateway, "
                              "sent %3 MB")
            .arg(http.connections.load())
            .arg(http.closedByClient.load())
            .arg(http.bytesOut.load() / 1e6, 0, 'f', 1);
    });
}

void sidsEndlessHeadersRow(Row &row, const Context &ctx)
{
    EndlessHttpPeer http;
    http.reply = EndlessHttpPeer::Reply::Headers;
    EndlessHttpPeer reserve;
    reserve.reply = EndlessHttpPeer::Reply::Healthy;
    sidsRow(
        row, ctx, http,
        [&] {
            return QStringLiteral(
                       "the endless-header server got %1 post(s), %2 closed by the gateway, sent %3 MB; "
                       "the healthy reserve answered %4 post(s)")
                .arg(http.connections.load())
                .arg(http.closedByClient.load())
                .arg(http.bytesOut.load() / 1e6, 0, 'f', 1)
                .arg(reserve.answered.load());
        },
        &reserve);
}

// Longest gap between arrivals within [0, end] ms, the ends counted.
qint64 longestGap(std::vector<qint64> times, qint64 end)
{
    std::sort(times.begin(), times.end());
    qint64 last = 0, gap = 0;
    for (qint64 t : times) {
        if (t < 0 || t > end)
            continue;
        gap = std::max(gap, t - last);
        last = t;
    }
    return std::max(gap, end - last);
}

void simPingFloodRow(Row &row, const Context &ctx)
{
    if (!virtualCanAvailable(row))
        return;
    QTemporaryDir dir;
    const QString bus = busUrl();
    Gateway g;
    if (!launchOnBus(row, g, ctx, dir, bus))
        return;
    Program sim;
    if (!sim.start(QDir(ctx.s.bin).filePath("satellite_sim"),
                   {"--bus", bus, "--dir", ctx.src, "--scratch", dir.filePath("satellite_files")}, dir.path(),
                   dir.filePath("satellite_sim.log")) ||
        !sim.waitOutput("satellite simulator ready", 15000)) {
        row.failed = QStringLiteral("satellite_sim did not get onto the bus: ") +
                     QString::fromUtf8(sim.output().right(400)).simplified();
        return;
    }
    constexpr int QuietMs = 5000;
    std::atomic<bool> go{false};
    auto t0 = Clock::now() + std::chrono::milliseconds(QuietMs);
    Client clients[3];
    for (Client &c : clients) {
        c.port = g.port;
        c.t0 = t0;
        c.command = commandFrame(0x10, 0x0A, 0); // Ping to the OBC
        c.sending = &go;
        c.parse = true;
        c.start();
    }
    QThread::msleep(QuietMs);
    qint64 before = 0;
    {
        std::lock_guard<std::mutex> l(clients[0].timesLock);
        for (qint64 t : clients[0].powerStatusAt)
            if (t < 0)
                ++before;
    }
    row.figure(QStringLiteral("PowerStatus before the flood: %1 in %2 s (%3/s)")
                   .arg(before)
                   .arg(QuietMs / 1000)
                   .arg(before * 1000.0 / QuietMs, 0, 'f', 2));
    go = true;
    t0 = Clock::now();
    const qint64 simPid = sim.livePid();
    const qint64 simLogBefore = sim.outputSize();
    row.errorPattern = "does not read";
    const auto powerCount = [&](Client &c) {
        std::lock_guard<std::mutex> l(c.timesLock);
        return qint64(
            std::count_if(c.powerStatusAt.begin(), c.powerStatusAt.end(), [](qint64 t) { return t >= 0; }));
    };
    floodPhase(row, g, ctx.s, t0, [&] {
        return QStringLiteral(
                   "Pings sent %1, Pongs at client A %2, PowerStatus at client A %3; satellite_sim RSS %4")
            .arg(clients[0].commandsSent + clients[1].commandsSent + clients[2].commandsSent)
            .arg(clients[0].pongs.load())
            .arg(powerCount(clients[0]))
            .arg(mb(procStatusKb("VmRSS:", simPid)));
    });
    const qint64 floodMs = msSince(t0);
    // The telemetry the clients got during the flood, and its longest gap.
    for (int i = 0; i < 3; ++i) {
        Client &c = clients[i];
        std::vector<qint64> times;
        {
            std::lock_guard<std::mutex> l(c.timesLock);
            times = c.powerStatusAt;
        }
        const qint64 n =
            std::count_if(times.begin(), times.end(), [floodMs](qint64 t) { return t >= 0 && t <= floodMs; });
        row.figure(
            QStringLiteral("client %1: %2 Pings sent, %3 Pongs, PowerStatus %4 in %5 s (%6/s), longest gap "
                           "%7 s%8")
                .arg(QChar('A' + i))
                .arg(c.commandsSent.load())
                .arg(c.pongs.load())
                .arg(n)
                .arg(floodMs / 1000.0, 0, 'f', 1)
                .arg(n * 1000.0 / std::max<qint64>(1, floodMs), 0, 'f', 2)
                .arg(longestGap(times, floodMs) / 1000.0, 0, 'f', 1)
                .arg(c.goneAtMs >= 0 ? QStringLiteral(", dropped at %1 s").arg(c.goneAtMs / 1000.0, 0, 'f', 1)
                                     : QString()));
    }
    row.figure(QStringLiteral("satellite_sim: peak RSS %1, its log grew %2 bytes")
                   .arg(mb(procStatusKb("VmHWM:", simPid)))
                   .arg(sim.outputSize() - simLogBefore));
    const qint64 simStop = sim.stop();
    row.figure(QStringLiteral("satellite_sim SIGTERM to exit (flood on): %1").arg(stopText(simStop)));
    stopGateway(row, g);
    for (Client &c : clients)
        c.finish();
}

struct RowDef
{
    const char *name;
    std::function<void(Row &, const Context &)> run;
};

const std::vector<RowDef> &rowDefs()
{
    static const std::vector<RowDef> defs = {
        {"kiss", [](Row &r, const Context &c) { radioFloodRow(r, c, false); }},
        {"agwpe", [](Row &r, const Context &c) { radioFloodRow(r, c, true); }},
        {"tnc-not-reading", tncNotReadingRow},
        {"bridge-virtual-bus", [](Row &r, const Context &c) { bridgeRow(r, c, BridgeEnd::Gateway); }},
        {"bridge-under-client-flood", bridgeUnderClientFloodRow},
        {"bus-host-killed", busHostKilledRow},
        {"transport-errors", transportErrorsRow},
        {"sids-silent", sidsSilentRow},
        {"sids-endless", sidsEndlessRow},
        {"sids-endless-headers", sidsEndlessHeadersRow},
        {"sim-ping-flood", simPingFloodRow},
        {"shell-sim-flood", [](Row &r, const Context &c) { bridgeRow(r, c, BridgeEnd::SimSleeping); }},
        {"shell-sim-cat-flood", [](Row &r, const Context &c) { bridgeRow(r, c, BridgeEnd::SimCatting); }},
        {"small-disk", [](Row &r, const Context &c) { smallDiskRow(r, c, 0); }},
        {"callsigns-small-disk", [](Row &r, const Context &c) { smallDiskRow(r, c, 100); }},
        {"cc-relayed-flood", ccRelayedFloodRow},
        {"cc-file-size-limit", ccFileSizeLimitRow},
    };
    return defs;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--can-peer") == 0)
        return canPeerMain(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], "--can-watch") == 0)
        return canWatchMain(argc, argv);
    std::signal(SIGPIPE, SIG_IGN);
    QCoreApplication app(argc, argv);
    Context ctx;
    ctx.s.bin = QDir(app.applicationDirPath()).filePath(QStringLiteral("../bin"));
    ctx.src = QStringLiteral(ZELMONT_SOURCE_DIR);
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        const QString a = args.at(i);
        const QString v = args.value(i + 1);
        bool used = true;
        if (a == "--duration")
            ctx.s.durationS = v.toInt();
        else if (a == "--only")
            ctx.s.only = v.split(',', Qt::SkipEmptyParts);
        else if (a == "--bin")
            ctx.s.bin = v;
        else if (a == "--rss-cap")
            ctx.s.rssCapKb = v.toLongLong() * 1024;
        else if (a == "--small-disk-mb")
            ctx.s.smallDiskMb = v.toInt();
        else if (a == "--small-disk-inodes")
            ctx.s.smallDiskInodes = v.toInt();
        else if (a == "--cc-rate")
            ctx.s.ccRate = v.toInt();
        else
            used = false;
        if (used) {
            ++i;
            continue;
        }
        if (a == "--list") {
            for (const RowDef &d : rowDefs())
                out << d.name << "\n";
            return 0;
        }
        out << "usage: bench_input_floods [--duration S] [--only ROW[,ROW...]] [--bin DIR] [--rss-cap MB]\n"
               "                          [--small-disk-mb MB] [--small-disk-inodes N]\n"
               "                          [--cc-rate N] [--list]\n";
        return 2;
    }
    if (ctx.s.durationS <= 0 || ctx.s.rssCapKb <= 0 || ctx.s.smallDiskMb <= 0) {
        out << "the duration, the cap and the disk size must be positive\n";
        return 2;
    }
    for (const QString &name : ctx.s.only)
        if (std::none_of(rowDefs().begin(), rowDefs().end(),
                         [&](const RowDef &d) { return name == d.name; })) {
            out << "no row " << name << " (--list names them)\n";
            return 2;
        }

    NetnsSandbox netns;
    QString why;
    if (netns.enter(&why))
        qstrncpy(netnsPath,
                 qPrintable(QStringLiteral("/var/run/netns/zelmont_t%1").arg(app.applicationPid())),
                 sizeof netnsPath);
    else
        out << "no network namespace (" << why << "): on the machine's loopback; bridge port " << BridgePort
            << " must be free\n";
    for (int sig : {SIGINT, SIGTERM, SIGHUP})
        std::signal(sig, onInterrupt);
    out << "gateway and simulators from " << QDir(ctx.s.bin).absolutePath() << ", flood " << ctx.s.durationS
        << " s a row\n";
    out.flush();

    std::vector<Row> rows;
    for (const RowDef &d : rowDefs()) {
        if (!ctx.s.only.isEmpty() && !ctx.s.only.contains(d.name))
            continue;
        Row row;
        row.name = d.name;
        QFile load(QStringLiteral("/proc/loadavg"));
        load.open(QIODevice::ReadOnly);
        out << "\n== " << d.name << " (load average " << load.readAll().split(' ').mid(0, 3).join(' ')
            << ")\n";
        out.flush();
        d.run(row, ctx);
        if (!row.failed.isEmpty())
            out << "  not run: " << row.failed << "\n";
        out.flush();
        rows.push_back(row);
    }

    out << "\n| row | peak RSS 10 s | peak RSS end | SRVINFO wait, worst | error log growth | SIGTERM to "
           "exit | "
           "its own figures |\n|---|---|---|---|---|---|---|\n";
    for (const Row &r : rows) {
        if (!r.failed.isEmpty()) {
            out << "| " << r.name << " | not run: " << r.failed << " | | | | | |\n";
            continue;
        }
        out << "| " << r.name << " | " << mb(r.hwm10) << " | " << mb(r.hwmEnd) << " | "
            << (r.srvInfoWorst < 0 ? QStringLiteral("-") : QStringLiteral("%1 ms").arg(r.srvInfoWorst))
            << " | " << r.errorGrowth.bytes << " B, " << r.errorGrowth.lines << " lines";
        if (!r.errorPattern.isEmpty())
            out << " (" << r.errorGrowth.matching << " \"" << r.errorPattern << "\")";
        out << " | " << (r.stopMs == -3 ? QStringLiteral("-") : stopText(r.stopMs)) << " | "
            << r.figures.join(QStringLiteral("; ")) << " |\n";
    }
    return std::any_of(rows.begin(), rows.end(), [](const Row &r) { return !r.failed.isEmpty(); }) ? 1 : 0;
}
