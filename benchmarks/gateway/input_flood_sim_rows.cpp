// The simulator rows of the input floods benchmark: satellite_sim on the bus under a Ping flood.

#include "input_flood_peers.h"
#include "input_flood_programs.h"
#include "input_flood_rows.h"

namespace floods {

namespace {

// Longest gap between arrivals within [0, end] ms, the ends counted.
qint64 longestGap(std::vector<qint64> times, qint64 end)
{
    // Sorting lets the walk measure each gap between neighbours. Times outside [0, end] are
    // skipped, so arrivals from before the flood (negative) or after it do not count. Example:
    // times {-300, 800, 2500} with end 3000 give gaps 800 and 1700, then 500 to the end, so the
    // result is 1700 ms.
    std::sort(times.begin(), times.end());
    qint64 last = 0, gap = 0;
    for (qint64 t : times) {
        if (t < 0 || t > end)
            continue;
        gap = std::max(gap, t - last);
        last = t;
    }
    // The stretch from the last arrival to end counts too, so with no arrival inside the window
    // the result is end itself.
    return std::max(gap, end - last);
}

} // namespace

void simPingFloodRow(Row &row, const Context &ctx)
{
    // Returns with nothing measured when virtualCanAvailable or launch says no.
    if (!virtualCanAvailable(row))
        return;
    OnBus on;
    if (!on.launch(row, ctx))
        return;
    Program sim;
    if (!sim.start(QDir(ctx.s.bin).filePath("satellite_sim"),
                   {"--bus", on.bus, "--dir", ctx.src, "--scratch", on.dir.filePath("satellite_files")},
                   on.dir.path(), on.dir.filePath("satellite_sim.log")) ||
        !sim.waitOutput("satellite simulator ready", 15000)) {
        row.failed = QStringLiteral("satellite_sim did not get onto the bus: ") +
                     QString::fromUtf8(sim.output().right(400)).simplified();
        return;
    }
    // Client times are taken against t0, which lies QuietMs ahead. PowerStatus that arrives during
    // the quiet phase therefore gets a negative time, and the count of t < 0 below relies on that.
    constexpr int QuietMs = 5000;
    std::atomic<bool> go{false};
    auto t0 = Clock::now() + std::chrono::milliseconds(QuietMs);
    Client clients[3];
    for (Client &c : clients) {
        c.port = on.g.port;
        c.t0 = t0;
        c.command = commandFrame(0x10, 0x0A, 0); // Ping to the OBC
        // go stays false through the quiet phase, so the clients only listen until it is set.
        c.sending = &go;
        c.parse = true;
        c.start();
    }
    QThread::msleep(QuietMs);
    qint64 before = 0;
    {
        // Only client A's list feeds the before-flood figure. It is read under its lock because
        // the client thread owns it.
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
    // t0 is taken again here as the flood's start, for floodPhase and for floodMs.
    t0 = Clock::now();
    // The pid and log size are captured before the flood, so RSS can be read while it runs and the
    // log's growth measured after it.
    const qint64 simPid = sim.livePid();
    const qint64 simLogBefore = sim.outputSize();
    row.errorPattern = "does not read";
    // Counts only nonnegative times, which is the telemetry received since the flood began.
    const auto powerCount = [&](Client &c) {
        std::lock_guard<std::mutex> l(c.timesLock);
        return qint64(
            std::count_if(c.powerStatusAt.begin(), c.powerStatusAt.end(), [](qint64 t) { return t >= 0; }));
    };
    floodPhase(row, on.g, ctx.s, t0, [&] {
        return QStringLiteral(
                   "Pings sent %1, Pongs at client A %2, PowerStatus at client A %3; satellite_sim RSS %4")
            .arg(clients[0].commandsSent + clients[1].commandsSent + clients[2].commandsSent)
            .arg(clients[0].pongs.load())
            .arg(powerCount(clients[0]))
            .arg(mb(procStatusKb("VmRSS:", simPid)));
    });
    // floodMs bounds the window in which each client's PowerStatus is counted and its longest gap
    // measured.
    const qint64 floodMs = msSince(t0);
    // The telemetry the clients got during the flood, and its longest gap.
    for (int i = 0; i < 3; ++i) {
        Client &c = clients[i];
        std::vector<qint64> times;
        {
            std::lock_guard<std::mutex> l(c.timesLock);
            // Copying under the lock lets longestGap sort its own vector while the client may
            // still add to the original.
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
    // The simulator is stopped while the clients still flood, so the time measures shutdown under
    // load. The gateway stops next, and the clients finish last.
    const qint64 simStop = sim.stop();
    row.figure(QStringLiteral("satellite_sim SIGTERM to exit (flood on): %1").arg(stopText(simStop)));
    stopGateway(row, on.g);
    for (Client &c : clients)
        c.finish();
}

} // namespace floods
