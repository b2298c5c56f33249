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
//   tnc-dropping        the same TNC closing each connection a second after it came (the gateway
//                       rebuilds its connector each time): the lines of its refused frames
//   bridge-virtual-bus  virtual CAN bus, device_shell_sim running `sleep 1000`, unpaced bridge flood
//   bridge-under-client-flood  device_shell_sim on the virtual bus, three clients send 200-byte
//                       messages to its device flat out, a bridge client types a line every 2 s:
//                       lines answered, the waits and where they were (a listening bus member)
//   bus-host-killed     the same with device_shell_sim hosting the bus, killed (SIGKILL) after the
//                       flood: the error log's lines in the 5 s after, by kind
//   transport-errors    a virtual bus member writes continuation frames without a start (9,000/s)
//   sids-silent         SiDS to a loopback server that never answers; 100 radio frames/s (--sids-rate)
//   sids-endless        SiDS to a loopback server whose replies never end (a Content-Length of 2^50,
//                       the body at 100 MiB/s, a gigabit link's rate); 100 radio frames/s
//   sids-endless-headers SiDS to a loopback server that sends header lines without end (100 MiB/s)
//                       and a healthy reserve server: the posts each got, the gateway's CPU use
//   sids-chunk-extensions 5 radio frames/s, SiDS to a loopback server that answers 200 and then
//                       chunk extensions without end as fast as loopback takes them, beside a healthy
//                       reserve: the posts each got, the gateway's CPU use, SRVINFO probes every second
//   sids-silent-name-server 5 radio frames/s, the main SiDS URL a host name whose name server
//                       never answers (the gateway in a mount namespace of its own whose resolv.conf
//                       names a silent 127.0.0.1:53, timeout:30 attempts:2), beside a reserve at an
//                       address: SRVINFO probes every second, the gateway's peak threads and
//                       descriptors (needs root)
//   sids-silent-main    SiDS to a main server that never answers beside a healthy reserve: the
//                       reserve's share of the frames (at --sids-rate frames a second, 100)
//   sids-chunk-extensions-main  the same with a main server that answers 200 and then chunk
//                       extensions without end (100 MiB/s)
//   sids-rebuilt-certificate  SiDS to a server whose certificate nobody trusts, the KISS TNC closing
//                       each connection after 10 frames, so the connector is rebuilt every second:
//                       the certificate note's lines in the error log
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
//                           [--cc-rate N (8000)] [--sids-rate N (100)] [--list]
// Exits 1 when a row could not be set up, 2 on a wrong option.

#include "input_flood_peers.h"
#include "input_flood_programs.h"
#include "input_flood_rows.h"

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

void tncNotReadingRow(Row &row, const Context &ctx, bool dropping)
{
    QTemporaryDir dir;
    Peer tnc;
    tnc.mode = dropping ? PeerMode::SilentDropping : PeerMode::Silent;
    if (!tnc.start()) {
        row.failed = QStringLiteral("no listening socket for the TNC");
        return;
    }
    Gateway g;
    QString why;
    if (!g.launch(ctx.s.bin, dir.path(), kissTcpSettings(tnc.port), dir.filePath("output.txt"), &why)) {
        row.failed = why;
        return;
    }
    for (int i = 0; i < 100 && tnc.connections == 0; ++i)
        QThread::msleep(50);
    if (tnc.connections == 0)
        row.figure(QStringLiteral("the gateway did not connect to the TNC within 5 s"));
    QThread::msleep(300);
    row.errorPattern = dropping ? "does not take what it is sent" : "wasn't send";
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
    if (dropping)
        row.figure(QStringLiteral("the gateway connected %1 time(s)").arg(tnc.connections.load()));
    stopGateway(row, g);
    c.finish();
    tnc.finish();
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
        {"tnc-not-reading", [](Row &r, const Context &c) { tncNotReadingRow(r, c, false); }},
        {"tnc-dropping", [](Row &r, const Context &c) { tncNotReadingRow(r, c, true); }},
        {"bridge-virtual-bus", [](Row &r, const Context &c) { bridgeRow(r, c, BridgeEnd::Gateway); }},
        {"bridge-under-client-flood", bridgeUnderClientFloodRow},
        {"bus-host-killed", busHostKilledRow},
        {"transport-errors", transportErrorsRow},
        {"sids-silent", sidsSilentRow},
        {"sids-endless", sidsEndlessRow},
        {"sids-endless-headers", sidsEndlessHeadersRow},
        {"sids-chunk-extensions", sidsChunkExtensionsRow},
        {"sids-silent-name-server", sidsSilentNameServerRow},
        {"sids-silent-main", sidsSilentMainRow},
        {"sids-chunk-extensions-main", sidsChunkExtensionsMainRow},
        {"sids-rebuilt-certificate", sidsRebuiltCertificateRow},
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
        else if (a == "--sids-rate")
            ctx.s.sidsRate = v.toInt();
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
               "                          [--cc-rate N] [--sids-rate N] [--list]\n";
        return 2;
    }
    if (ctx.s.durationS <= 0 || ctx.s.rssCapKb <= 0 || ctx.s.smallDiskMb <= 0 || ctx.s.sidsRate <= 0) {
        out << "the duration, the cap, the disk size and the SiDS rate must be positive\n";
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
