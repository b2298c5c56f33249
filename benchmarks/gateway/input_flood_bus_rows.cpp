// The virtual-bus rows of the input floods benchmark: the bridge to device_shell_sim, the bus's host
// killed, the transport's errors, and the bus members this program runs as a child of its own.

#include "bench_wire.h"
#include "can_transport.h"
#include "input_flood_peers.h"
#include "input_flood_programs.h"
#include "input_flood_rows.h"

namespace floods {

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
    // Callers return at once on false; the row then carries only this reason and starts no
    // process.
    if (QCanBus::instance()->plugins().contains(QStringLiteral("virtualcan")))
        return true;
    row.failed = QStringLiteral("Qt's virtualcan plugin is not installed");
    return false;
}

// Starts the gateway `g` in `dir` on the row's bus URL, with `extra` settings appended after the
// two bus settings, and waits up to 10 s for "Hardware ready". On either failure, the reason goes
// into row.failed: for the wait, the last 400 bytes of the gateway's output with whitespace
// collapsed.
bool OnBus::launch(Row &row, const Context &ctx, const QList<QPair<QByteArray, QByteArray>> &extra)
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

namespace {

// Runs device_shell_sim in the "shell" subfolder, with its address in hex and peer 1, on the same
// bus URL as the gateway. The || chain waits for "device shell ready" (up to 15 s) only after a
// successful start.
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

// device_shell_sim's device bridged by the gateway on the row's bus; the one that joins first
// hosts the bus.
struct ShellBridge : OnBus
{
    Program sim;

    // The order of the two starts decides which process hosts the bus: with simHostsBus the
    // simulator joins first, otherwise the gateway does.
    bool start(Row &row, const Context &ctx, bool simHostsBus = false)
    {
        if (simHostsBus && !startShellSim(row, sim, ctx, dir, bus))
            return false;
        if (!launch(row, ctx, {{"TELNET_Devices", "0x2"}, {"TELNET_UHF_BUFFER", "0"}, {"TELNET_deEsc", "1"}}))
            return false;
        // With simHostsBus the simulator is already running, so the short circuit returns true
        // without starting it a second time.
        return simHostsBus || startShellSim(row, sim, ctx, dir, bus);
    }
};

// The unpaced bridge flood, from when the client has typed `firstCommand` at the shell's prompt.
bool startBridgeFlood(Row &row, BridgeFlood &bridge, const QByteArray &firstCommand)
{
    // firstCommand is set before start() so the client thread sees it. The wait allows 300 × 50 ms
    // = 15 s for the flood to begin; a failure quotes up to 200 bytes of what the client received.
    bridge.firstCommand = firstCommand;
    bridge.start();
    for (int i = 0; i < 300 && !bridge.flooding; ++i)
        QThread::msleep(50);
    if (!bridge.flooding) {
        row.failed = QStringLiteral("the bridge client did not reach the shell's prompt: ") +
                     QString::fromUtf8(bridge.greeting.right(200));
        return false;
    }
    return true;
}

} // namespace

void bridgeRow(Row &row, const Context &ctx, BridgeEnd end)
{
    // For every end but Gateway, the simulator gets SIGTERM while the flood is still on, and its
    // exit time is reported before the gateway is stopped.
    const bool simStop = end != BridgeEnd::Gateway;
    if (!virtualCanAvailable(row))
        return;
    ShellBridge shell;
    if (!shell.start(row, ctx))
        return;
    BridgeFlood bridge;
    // `sleep` leaves the input to the pseudo-terminal; `cat` takes it as fast as it comes.
    if (!startBridgeFlood(row, bridge,
                          end == BridgeEnd::SimCatting ? "stty -echo; cat > /dev/null\n" : "sleep 1000\n"))
        return;
    row.errorPattern = "TelbusTelnet";
    // Taken before the flood so that the output growth reported below counts only what was written
    // during and after it.
    const qint64 simPid = shell.sim.livePid();
    const qint64 simOutBefore = shell.sim.outputSize();
    const auto t0 = Clock::now();
    floodPhase(row, shell.g, ctx.s, t0, [&] {
        return QStringLiteral("bridge client sent %1 bytes, got %2; device_shell_sim RSS %3")
            .arg(bridge.bytesOut.load())
            .arg(bridge.bytesIn.load())
            .arg(mb(procStatusKb("VmRSS:", simPid)));
    });
    // The rate divides by whole seconds, never less than 1: 5,000,000 bytes after 2,500 ms gives
    // 5000 / 2 = 2500.0 KB/s.
    row.figure(QStringLiteral("bridge client sent %1 bytes (%2 KB/s), got %3 bytes")
                   .arg(bridge.bytesOut.load())
                   .arg(bridge.bytesOut.load() / 1000.0 / std::max<qint64>(1, msSince(t0) / 1000), 0, 'f', 1)
                   .arg(bridge.bytesIn.load()));
    const QByteArray simOut = shell.sim.output();
    // The "dropped" count covers the simulator's whole output, including lines from before the
    // flood.
    row.figure(QStringLiteral("device_shell_sim: peak RSS %1, its output grew %2 bytes, %3 \"dropped\" lines")
                   .arg(mb(procStatusKb("VmHWM:", simPid)))
                   .arg(shell.sim.outputSize() - simOutBefore)
                   .arg(simOut.count("dropped")));
    if (simStop) {
        const qint64 ms = shell.sim.stop();
        row.figure(QStringLiteral("device_shell_sim SIGTERM to exit (flood on): %1").arg(stopText(ms)));
    }
    // The gateway is stopped before the client thread is finished; the simulator is killed last,
    // even when it was already stopped above.
    stopGateway(row, shell.g);
    bridge.finish();
    shell.sim.kill();
}

namespace {

// An operator's session on the bridge while clients flood the same device. The bridge client types
// `echo markN` every 2 s (as `echo mark""N`, so the answer `markN` is not the terminal's own echo);
// a member of the bus (--can-watch) stamps when the line and its answer were on the bus, so each
// wait splits into the gateway's sending, the device and the gateway's receiving.
struct BridgeTyping : PeerThread
{
    // Interval between typed lines, in ms; the row also uses it to size its quiet phase before the
    // flood.
    static constexpr int EveryMs = 2000;
    // `ready` is set once the prompt "$ " has been seen; `typing` is set and cleared by the row to
    // start and stop the lines.
    std::atomic<bool> ready{false};
    std::atomic<bool> typing{false};
    // Guards sentAt and gotAt, which the thread and the row both read. The two vectors always grow
    // together, so index N is line N in both.
    std::mutex lock;
    std::vector<qint64> sentAt, gotAt; // wall-clock ms, by line number; -1: not yet
    // Everything received up to the first prompt; written once, before `ready` is set.
    QByteArray greeting;

    void start()
    {
        launch([this] { run(); });
    }
    // Because finish() runs on destruction, every early return of the row also goes through it.
    ~BridgeTyping() { finish(); }

private:
    void run()
    {
        // On failure the thread ends without setting `ready`, so the row's wait for the prompt
        // runs out and fails the row.
        const int fd = connectLoopback(BridgePort, 10000, &stop);
        if (fd < 0)
            return;
        setNonBlocking(fd);
        ::send(fd, "\n", 1, MSG_NOSIGNAL);
        QByteArray seen;
        char buf[65536];
        qint64 nextAt = 0;
        while (!stop) {
            // The 10 ms timeout lets the typing schedule below be checked even when nothing
            // arrives.
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 10) > 0) {
                const ssize_t r = ::read(fd, buf, sizeof buf);
                // End of stream or a read error other than EAGAIN/EINTR ends the session.
                if (r == 0 || (r < 0 && errno != EAGAIN && errno != EINTR))
                    break;
                if (r > 0) {
                    seen += QByteArray(buf, int(r));
                    if (!ready && seen.contains("$ ")) {
                        greeting = seen;
                        ready = true;
                    }
                    // Each unanswered line is looked for in everything kept so far. The typed text
                    // mark""N cannot match, and the trailing \r keeps "mark1\r" from matching
                    // inside "mark10\r".
                    std::lock_guard<std::mutex> l(lock);
                    for (size_t i = 0; i < sentAt.size(); ++i)
                        if (gotAt[i] < 0 && seen.contains("mark" + QByteArray::number(qulonglong(i)) + "\r"))
                            gotAt[i] = qint64(wire::nowMs());
                    // Above 64 KiB only the last 4 KiB are kept, so the scan stays bounded while
                    // an answer at the end of the text is kept.
                    if (seen.size() > (1 << 16))
                        seen = seen.right(1 << 12);
                }
            }
            // Wall-clock ms, the same clock the watcher process uses for its bus stamps, so the
            // two can be subtracted.
            const qint64 now = qint64(wire::nowMs());
            // nextAt starts at 0, so the first line goes out as soon as typing is allowed.
            if (ready && typing && now >= nextAt) {
                std::lock_guard<std::mutex> l(lock);
                // The line number is the size of sentAt before the push, so line N lands at index
                // N. The send result is not checked; the line is recorded as sent in either case.
                const QByteArray line =
                    "echo mark\"\"" + QByteArray::number(qulonglong(sentAt.size())) + "\n";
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
    // Line number to the wall-clock ms of the first sighting on the bus: the typed line, and the
    // device's answer.
    QHash<int, qint64> lineOnBus, answerOnBus;

    void read(const QByteArray &watcherOutput)
    {
        // Parses the "MS SRC DST DATA" lines that canWatchMain prints; other lines, such as "on
        // the bus", do not match and are skipped.
        static const QRegularExpression re(QStringLiteral("^(\\d+) (\\d+) (\\d+) (.*)$"));
        static const QRegularExpression typed(QStringLiteral("mark\"\"(\\d+)"));
        // The watcher escapes \r as a backslash followed by r, so the answer pattern looks for
        // those two characters after the number.
        static const QRegularExpression answer(QStringLiteral("mark(\\d+)\\\\r"));
        for (const QByteArray &l : watcherOutput.split('\n')) {
            const auto m = re.match(QString::fromLatin1(l));
            if (!m.hasMatch())
                continue;
            const qint64 at = m.captured(1).toLongLong();
            // Messages from source 1 are searched for typed lines; those from any other source are
            // searched for answers.
            const bool fromGateway = m.captured(2).toInt() == 1;
            auto it = (fromGateway ? typed : answer).globalMatch(m.captured(4));
            QHash<int, qint64> &into = fromGateway ? lineOnBus : answerOnBus;
            while (it.hasNext()) {
                const int n = it.next().captured(1).toInt();
                // Only the first sighting counts; a later repeat of the same text does not move
                // the stamp.
                if (!into.contains(n))
                    into.insert(n, at);
            }
        }
    }
};

QString msText(qint64 ms)
{
    // -1, used for every value that is not known, prints as "-".
    return ms < 0 ? QStringLiteral("-") : QString::number(ms);
}

} // namespace

void bridgeUnderClientFloodRow(Row &row, const Context &ctx)
{
    if (!virtualCanAvailable(row))
        return;
    ShellBridge shell;
    if (!shell.start(row, ctx))
        return;
    Program watcher;
    // The watcher is this same program in --can-watch mode. It writes its output to watcher.txt,
    // and the row waits up to 10 s for its "on the bus".
    if (!watcher.start(QCoreApplication::applicationFilePath(), {"--can-watch", shell.bus}, shell.dir.path(),
                       shell.dir.filePath("watcher.txt")) ||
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
    // Typing starts at once and repeats every 2000 ms; sleeping 3 × 2000 − 500 = 5500 ms lets
    // lines go out at about 0, 2000 and 4000 ms, so about 3 quiet lines come before the flood.
    QThread::msleep(3 * BridgeTyping::EveryMs - 500);
    size_t quietLines = 0;
    {
        std::lock_guard<std::mutex> l(typist.lock);
        quietLines = typist.sentAt.size();
    }
    // One flag shared by all three clients; clearing it stops them sending.
    std::atomic<bool> go{true};
    const auto t0 = Clock::now();
    const qint64 floodStart = qint64(wire::nowMs());
    Client clients[3];
    for (Client &c : clients) {
        c.port = shell.g.port;
        c.t0 = t0;
        c.command = commandFrame(0x30, ShellDevice, 200); // taken and ignored by the device
        c.sending = &go;
        c.parse = true;
        c.start();
    }
    row.errorPattern = "TelbusTelnet";
    // Sums each client's counters afresh on every call, for the progress lines and the final
    // figure.
    const auto clientTotals = [&] {
        qint64 sent = 0, ok = 0, failed = 0;
        for (Client &c : clients) {
            sent += c.commandsSent;
            ok += c.echoOk;
            failed += c.echoFailed;
        }
        return QStringLiteral("clients sent %1, echoed sent %2, failed %3").arg(sent).arg(ok).arg(failed);
    };
    floodPhase(row, shell.g, ctx.s, t0, [&] {
        std::lock_guard<std::mutex> l(typist.lock);
        const auto answered =
            std::count_if(typist.gotAt.begin(), typist.gotAt.end(), [](qint64 t) { return t >= 0; });
        return QStringLiteral("lines typed %1, answered %2; %3")
            .arg(typist.sentAt.size())
            .arg(answered)
            .arg(clientTotals());
    });
    // Taken after floodPhase returns; it splits the answers into those during the flood and late
    // ones.
    const qint64 floodEnd = qint64(wire::nowMs());
    row.figure(
        QStringLiteral("%1 (in %2 s)").arg(clientTotals()).arg((floodEnd - floodStart) / 1000.0, 0, 'f', 1));
    // After typing and the clients stop, the row waits up to 200 × 100 ms = 20 s for outstanding
    // answers. all_of over no lines is true, so with no lines the wait ends at once.
    typist.typing = false;
    go = false;
    // Late answers.
    for (int i = 0; i < 200; ++i) {
        QThread::msleep(100);
        std::lock_guard<std::mutex> l(typist.lock);
        if (std::all_of(typist.gotAt.begin(), typist.gotAt.end(), [](qint64 t) { return t >= 0; }))
            break;
    }
    // Copies taken under the lock, so the analysis below does not hold it.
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
    // Each wait is split by the bus stamps, and any part with an end missing is -1. Sent at 1000,
    // on the bus at 1030, answered on the bus at 1080, received at 1200: 200 (30+50+120).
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
        // Quiet lines are listed with a "q" prefix but left out of every count and maximum.
        if (i < quietLines)
            continue;
        ++floodLines;
        // A line never answered counts toward the longest wait only up to the end of the flood.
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
        // The part maxima start at 0, so parts that are -1 never raise them.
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
    stopGateway(row, shell.g);
    for (Client &c : clients)
        c.finish();
    typist.finish();
    watcher.kill();
    shell.sim.kill();
}

// The bus goes down under a queue: device_shell_sim joins the bus first, so its process serves
// it, and is killed while the bridge floods the device through the gateway. The gateway's retry
// brings the link back (then hosting the bus itself) within the 5 s counted.
void busHostKilledRow(Row &row, const Context &ctx)
{
    if (!virtualCanAvailable(row))
        return;
    ShellBridge shell;
    // Passing true makes the simulator join first, so its process hosts the bus that is then
    // killed.
    if (!shell.start(row, ctx, true))
        return;
    BridgeFlood bridge;
    if (!startBridgeFlood(row, bridge, "sleep 1000\n"))
        return;
    row.errorPattern = "CANT_HW_ERROR";
    floodPhase(row, shell.g, ctx.s, Clock::now(), nullptr);
    // Error-log lines are counted just before the kill and again 5 s after it; the figure reports
    // only the difference.
    const LogCount before = countLines(shell.g.logs(), QStringLiteral("error_log*"), row.errorPattern);
    shell.sim.kill();
    QThread::msleep(5000);
    const LogCount after = countLines(shell.g.logs(), QStringLiteral("error_log*"), row.errorPattern);
    row.figure(QStringLiteral("error log in the 5 s after the bus host was killed: %1 lines, %2 with "
                              "\"CANT_HW_ERROR\"; %3")
                   .arg(after.lines - before.lines)
                   .arg(after.matching - before.matching)
                   .arg(topKinds(before, after, 12)));
    stopGateway(row, shell.g);
    bridge.finish();
    // With the summaries the stop writes.
    QDirIterator it(shell.g.logs(), {QStringLiteral("error_log*")}, QDir::Files);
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
    // Arguments by position: 1 is the mode flag, 2 the bus URL, 3 frames per second, 4 seconds to
    // run. A missing number reads as 0.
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
    // Waits up to 5 s for the connection, handling events in 20 ms slices, since the device
    // connects only through the event loop.
    while (dev->state() != QCanBusDevice::ConnectedState && t.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    if (dev->state() != QCanBusDevice::ConnectedState) {
        std::printf("not connected to %s\n", qPrintable(url));
        return 2;
    }
    // The parent waits for this exact line before it starts the flood.
    std::printf("on the bus\n");
    std::fflush(stdout);
    // Source 5 to the gateway (1), continuation bit set, 11-bit identifier.
    const QCanBusFrame frame(0x400 | (5 << 5) | 1, QByteArray(8, '\x55'));
    qint64 written = 0;
    QElapsedTimer run;
    run.start();
    QTimer tick;
    // Every 2 ms this drains received frames and then writes until the total reaches elapsed ×
    // rate / 1000: at 1000/s and 500 ms, 500 frames. There are at most 2000 writes per tick, and
    // failed writes are not counted, so they are made up on later ticks.
    QObject::connect(&tick, &QTimer::timeout, [&] {
        dev->readAllFrames();
        const qint64 due = run.elapsed() * rate / 1000;
        for (int i = 0; written < due && i < 2000; ++i)
            if (dev->writeFrame(frame))
                ++written;
        // About once a second the total is printed; the row reads the last of these lines.
        static qint64 lastSaid = 0;
        if (run.elapsed() - lastSaid >= 1000) {
            lastSaid = run.elapsed();
            std::printf("written %lld\n", static_cast<long long>(written));
            std::fflush(stdout);
        }
        // Quits once the given number of seconds has passed; with 0 seconds, that is the first
        // tick after the start.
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
    // The transport reassembles bus frames into messages, and on_message prints only those with id
    // 0xFFF1.
    zgw::can_transport link;
    zgw::can_transport_init(&link);
    link.on_message = [](const telbus_message &m, const std::optional<AX25Header> &) {
        if (m.msg_id != 0xFFF1)
            return;
        QByteArray d = m.data;
        // Escaping keeps each message on one output line; BusStamps matches the escaped \r.
        d.replace('\r', "\\r").replace('\n', "\\n");
        std::printf("%llu %u %u %s\n", static_cast<unsigned long long>(wire::nowMs()), m.src, m.dst,
                    d.constData());
        std::fflush(stdout);
    };
    // Each received frame is copied into the transport's frame type: identifier, 4 in `ext` for
    // extended format, length from the payload, and at most 8 data bytes. The frame is then fed in
    // to be reassembled.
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
    // The state may already be connected before the signal is hooked, so "on the bus" is printed
    // in that case too; the parent sees it either way.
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
    OnBus on;
    if (!on.launch(row, ctx))
        return;
    Program peer;
    // The peer runs for the flood's duration plus 40 s, so it keeps writing for the whole flood
    // phase.
    if (!peer.start(QCoreApplication::applicationFilePath(),
                    {"--can-peer", on.bus, QString::number(ContinuationFramesPerSecond),
                     QString::number(ctx.s.durationS + 40)},
                    on.dir.path(), on.dir.filePath("peer.txt")) ||
        !peer.waitOutput("on the bus", 10000)) {
        row.failed = QStringLiteral("the bus peer did not start: ") + QString::fromUtf8(peer.output());
        return;
    }
    row.errorPattern = "DATA_WITHOUT_START";
    // The peer's latest output line, normally its "written N" count, or empty before it has
    // printed anything.
    const auto lastWritten = [&peer] {
        const QList<QByteArray> lines = peer.output().trimmed().split('\n');
        return lines.isEmpty() ? QByteArray() : lines.last();
    };
    const auto t0 = Clock::now();
    floodPhase(row, on.g, ctx.s, t0, [&] { return QString::fromUtf8(lastWritten()); });
    row.figure(QStringLiteral("continuation frames without a start, at %1/s: peer %2")
                   .arg(ContinuationFramesPerSecond)
                   .arg(QString::fromUtf8(lastWritten())));
    stopGateway(row, on.g);
    peer.kill();
}

} // namespace floods
