// The control center's row of the input floods benchmark: zelmont_app with its window (offscreen)
// while a simulator client sends telemetry for the gateway to relay to it.

#include "input_flood_peers.h"
#include "input_flood_rows.h"

#include <QDateTime>
#include <QtEndian>

namespace floods {

namespace {

// A simulator client of the gateway: `rate` telemetry messages a second, each carrying the time it
// was built (ms since the epoch) in its first 8 data bytes; what the gateway sends it is dropped.
// Never more than 1 MB waits to be written: a flood held back by the gateway slows down.
struct TelemetrySender : PeerThread
{
    // The gateway port; it must be set before start().
    quint16 port = 0;
    int rate = 8000;
    int dataBytes = 64;
    // Read by the row while the thread runs. `skipped` counts messages not built because the
    // backlog was over 1 MB.
    std::atomic<qint64> sent{0}, skipped{0};

    void start()
    {
        launch([this] { run(); });
    }
    ~TelemetrySender() { finish(); }

private:
    void run()
    {
        const int fd = connectLoopback(port, 5000, &stop);
        if (fd < 0)
            return;
        // The greeting frame is sent while the socket is still blocking, before any telemetry; a
        // short send ends the thread.
        const QByteArray hello = buildAppInfoFrame(true);
        if (::send(fd, hello.constData(), size_t(hello.size()), MSG_NOSIGNAL) != hello.size()) {
            ::close(fd);
            return;
        }
        setNonBlocking(fd);
        telbus_message m;
        m.msg_id = 0x41;
        m.src = 0x0B;
        m.dst = 0x01;
        QByteArray pending;
        qint64 due = 0;
        std::vector<char> buf(1 << 18);
        const auto t0 = Clock::now();
        while (!stop) {
            // Messages due since the start: at 8000/s after 250 ms, 2000. At most 4000 are built
            // in each pass of the loop.
            due = msSince(t0) * rate / 1000;
            for (int i = 0; sent + skipped < due && i < 4000; ++i) {
                // Past 1 MB of backlog a due message is counted as skipped, not built, so the
                // schedule keeps moving and a held-back flood does not pile up unbounded.
                if (pending.size() > (1 << 20)) {
                    ++skipped;
                    continue;
                }
                QByteArray data(dataBytes, 't');
                // The first 8 bytes hold the build time, little-endian, which newestLogLine reads
                // back from the control center's log.
                qToLittleEndian<qint64>(QDateTime::currentMSecsSinceEpoch(), data.data());
                m.setData(data);
                pending += buildMsg2AppFrame(m, 0, 1, 0, 0);
                ++sent;
            }
            // POLLOUT is asked for only while something is pending. The 2 ms timeout paces the
            // schedule, and a poll error just retries.
            pollfd p{fd, short(POLLIN | (pending.isEmpty() ? 0 : POLLOUT)), 0};
            if (::poll(&p, 1, 2) < 0)
                continue;
            // What the gateway sends is read and thrown away; end of stream or a hard error ends
            // the thread.
            if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
                const ssize_t r = ::read(fd, buf.data(), buf.size());
                if (r == 0 || (r < 0 && errno != EAGAIN && errno != EINTR))
                    break;
            }
            if (!pending.isEmpty() && (p.revents & POLLOUT)) {
                // A partial send removes only the bytes written; the rest stays at the front for
                // the next pass.
                const ssize_t w = ::send(fd, pending.constData(), size_t(pending.size()), MSG_NOSIGNAL);
                if (w > 0)
                    pending.remove(0, int(w));
                else if (w < 0 && errno != EAGAIN && errno != EINTR)
                    break;
            }
        }
        ::close(fd);
    }
};

// The newest line of the control center's regular log: when it was written and the time its
// message was built, both in ms since the epoch; false without one.
bool newestLogLine(const QString &folder, qint64 *loggedMs, qint64 *builtMs)
{
    // Picks the most recently modified HistoryLog*.csv anywhere under `folder`.
    QDirIterator it(folder, {QStringLiteral("HistoryLog*.csv")}, QDir::Files, QDirIterator::Subdirectories);
    QString newest;
    while (it.hasNext()) {
        const QString path = it.next();
        if (newest.isEmpty() || QFileInfo(path).lastModified() > QFileInfo(newest).lastModified())
            newest = path;
    }
    QFile f(newest);
    if (newest.isEmpty() || !f.open(QIODevice::ReadOnly) || f.size() < 2)
        return false;
    // Only the last 8 KiB are read. A cut first line lands at the front, and the search runs from
    // the end backward, so the newest usable record is taken first.
    f.seek(std::max<qint64>(0, f.size() - 8192));
    QList<QByteArray> lines = f.readAll().split('\n');
    lines.removeLast(); // empty, or a line still being written
    for (int i = lines.size() - 1; i >= 0; --i) {
        const QList<QByteArray> fields = lines.at(i).split(';');
        if (fields.size() < 9)
            continue;
        // A usable record has at least 9 ';' fields, a timestamp in field 0 and hex data in the
        // last field of at least 8 bytes.
        const QDateTime at =
            QDateTime::fromString(QString::fromLatin1(fields.at(0)), "yy_MM_dd hh:mm:ss.zzz");
        const QByteArray data = QByteArray::fromHex(fields.last());
        if (!at.isValid() || data.size() < 8)
            continue;
        // A two-digit year parses into the 1900s, so 100 years are added; the time is then read as
        // UTC.
        QDateTime utc(at.date().addYears(100), at.time(), Qt::UTC);
        *loggedMs = utc.toMSecsSinceEpoch();
        *builtMs = qFromLittleEndian<qint64>(data.constData());
        return true;
    }
    return false;
}

// The contents of the error log in `ccDir`.
QByteArray errorLogOf(const QString &ccDir)
{
    // Empty when the file is missing or cannot be opened.
    QFile f(ccDir + "/err.log");
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The gateway on its test connector, and zelmont_app with its window (offscreen) in the folder
// "cc" of `dir` with the repository's sample resources, connected to it; the control center's
// folder, or empty after setting why the row failed. `shell` runs the program through bash with
// that line first (a ulimit), or directly when empty.
QString startOnGateway(Row &row, const Context &ctx, const QTemporaryDir &dir, Gateway &g, Program &app,
                       const QStringList &settings = {}, const QString &shell = QString())
{
    QString why;
    // The gateway runs on its test interface. The copy loop below mirrors the repository's
    // resources tree under cc/resources; QFile::copy leaves any file that already exists as it is.
    if (!g.launch(ctx.s.bin, dir.path(), {{"Interface", "TEST"}, {"RestrictFakeSatTelemetry", "0"}},
                  dir.filePath("output.txt"), &why)) {
        row.failed = why;
        return QString();
    }
    const QString ccDir = dir.filePath("cc");
    QDirIterator res(ctx.src + "/resources", QDir::Files, QDirIterator::Subdirectories);
    while (res.hasNext()) {
        const QString source = res.next();
        const QString target = ccDir + "/resources/" + QDir(ctx.src + "/resources").relativeFilePath(source);
        QDir().mkpath(QFileInfo(target).path());
        QFile::copy(source, target);
    }
    const QString binary = QDir(ctx.s.bin).filePath("zelmont_app");
    // Settings follow the program's own name/value pairs, so `settings` must come in pairs as
    // well.
    QStringList args =
        QStringList{"-platform", "offscreen",     "ErrorLogFile", "err.log",    "HistoryLog",
                    "logs",      "serverAddress", "127.0.0.1",    "serverPort", QString::number(g.port)} +
        settings;
    // In the shell form, bash -c receives the binary as $0 and the arguments as $@. `exec`
    // replaces bash with the program, and with && the program runs only if the shell line
    // succeeds.
    const bool started =
        shell.isEmpty()
            ? app.start(binary, args, ccDir, dir.filePath("zelmont_app.txt"))
            : app.start("bash", QStringList{"-c", shell + " && exec \"$0\" \"$@\"", binary} + args, ccDir,
                        dir.filePath("zelmont_app.txt"));
    if (!started) {
        row.failed = QStringLiteral("zelmont_app did not start");
        return QString();
    }
    // Polls err.log up to 400 × 50 ms = 20 s for "Connected to server".
    for (int i = 0; i < 400 && !errorLogOf(ccDir).contains("Connected to server"); ++i)
        QThread::msleep(50);
    if (!errorLogOf(ccDir).contains("Connected to server")) {
        row.failed =
            QStringLiteral("zelmont_app did not connect: ") + QString::fromUtf8(errorLogOf(ccDir).right(400));
        return QString();
    }
    return ccDir;
}

} // namespace

void ccRelayedFloodRow(Row &row, const Context &ctx)
{
    QTemporaryDir dir;
    Gateway g;
    Program app;
    const QString ccDir = startOnGateway(row, ctx, dir, g, app);
    if (ccDir.isEmpty())
        return;
    const auto errLog = [&ccDir] { return errorLogOf(ccDir); };
    const qint64 pid = app.livePid();
    TelemetrySender sender;
    sender.port = g.port;
    sender.rate = ctx.s.ccRate;
    sender.start();
    const auto t0 = Clock::now();
    row.errorPattern = "connection dropped";
    out << "  " << sender.rate << " messages a second of " << sender.dataBytes << " data bytes\n";
    // -1 means not seen yet. dropAt holds the time of a gateway drop that has not yet been shown
    // in the window.
    qint64 worstLag = -1, lastLag = -1, dropAt = -1, worstShow = -1;
    int drops = 0, shown = 0;
    QStringList showTimes;
    // Progress is printed every 10 s, and the lag is sampled every 1 s.
    qint64 nextMark = 10000, nextLag = 0;
    while (msSince(t0) < qint64(ctx.s.durationS) * 1000 && app.running()) {
        QThread::msleep(20);
        const qint64 now = msSince(t0);
        // The counts are cumulative. A rise in drops starts the clock only when no earlier drop is
        // still waiting to be shown.
        const int dropsNow = int(g.output().count("connection dropped"));
        if (dropsNow > drops && dropAt < 0)
            dropAt = now;
        drops = dropsNow;
        const int shownNow = int(errLog().count("remote host is closed"));
        // A new "remote host is closed" closes the pending drop. A drop at 12000 ms shown at 12450
        // ms reads "0.45 s after 12.0 s".
        if (shownNow > shown && dropAt >= 0) {
            worstShow = std::max(worstShow, now - dropAt);
            showTimes << QStringLiteral("%1 s after %2 s")
                             .arg((now - dropAt) / 1000.0, 0, 'f', 2)
                             .arg(dropAt / 1000.0, 0, 'f', 1);
            dropAt = -1;
        }
        shown = shownNow;
        if (now >= nextLag) {
            nextLag = now + 1000;
            qint64 logged = 0, built = 0;
            if (newestLogLine(ccDir + "/logs", &logged, &built)) {
                // The lag of what it shows now: the newest line's message, built that long ago.
                lastLag = QDateTime::currentMSecsSinceEpoch() - built;
                worstLag = std::max(worstLag, lastLag);
            }
        }
        if (now >= nextMark) {
            out << "  " << nextMark / 1000 << " s: zelmont_app RSS " << mb(procStatusKb("VmRSS:", pid))
                << ", peak " << mb(procStatusKb("VmHWM:", pid)) << "; lag " << lastLag << " ms; sent "
                << sender.sent.load() << " (" << sender.skipped.load() << " not built: held back); drops "
                << drops << ", shown " << shown << "\n";
            out.flush();
            nextMark += 10000;
        }
    }
    if (!app.running())
        row.figure(QStringLiteral("zelmont_app ended during the flood: ") +
                   QString::fromUtf8(app.output().right(300)).simplified());
    row.hwmEnd = procStatusKb("VmHWM:", pid);
    row.figure(QStringLiteral("zelmont_app peak RSS %1, RSS at the end %2")
                   .arg(mb(row.hwmEnd))
                   .arg(mb(procStatusKb("VmRSS:", pid))));
    row.figure(
        QStringLiteral("the window's lag: at the end %1 ms, at worst %2 ms").arg(lastLag).arg(worstLag));
    row.figure(QStringLiteral("telemetry: %1 sent, %2 not built while the gateway held the sender back")
                   .arg(sender.sent.load())
                   .arg(sender.skipped.load()));
    row.figure(QStringLiteral("dropped by the gateway %1 time(s); \"remote host is closed\" shown: %2")
                   .arg(drops)
                   .arg(showTimes.isEmpty() ? QStringLiteral("never") : showTimes.join(", ")));
    // A drop still pending when the loop ends was never shown in the window.
    if (dropAt >= 0)
        row.figure(QStringLiteral("a drop at %1 s not shown by the end").arg(dropAt / 1000.0, 0, 'f', 1));
    // The program is stopped while the sender still floods; the sender and the gateway are stopped
    // after it.
    const qint64 stopMs = app.stop();
    row.figure(QStringLiteral("zelmont_app SIGTERM to exit (flood on): %1, exit code %2")
                   .arg(stopText(stopMs))
                   .arg(app.process.exitCode()));
    row.hwm10 = row.hwmEnd;
    sender.finish();
    stopGateway(row, g);
}

void ccFileSizeLimitRow(Row &row, const Context &ctx)
{
    QTemporaryDir dir;
    Gateway g;
    Program app;
    // As a launcher with a limit of 10 MiB per file starts it, SIGXFSZ at its default.
    const QString ccDir = startOnGateway(row, ctx, dir, g, app, {"EnableStructuredLog", "1"},
                                         QStringLiteral("trap - XFSZ; ulimit -f 10240"));
    if (ccDir.isEmpty())
        return;
    TelemetrySender sender;
    sender.port = g.port;
    sender.rate = ctx.s.ccRate;
    sender.start();
    const auto t0 = Clock::now();
    row.errorPattern = "Can't write log file";
    out << "  " << sender.rate << " messages a second of " << sender.dataBytes
        << " data bytes, every file of zelmont_app limited to 10 MiB\n";
    qint64 endedAt = -1;
    // Told by the process table: QProcess learns of an end only in an event loop.
    const auto gone = [&app] {
        // A missing /proc entry counts as gone. The state letter comes two characters after the
        // last ')', since the command name inside the parentheses may contain ')'; "Z" means ended
        // but not yet reaped.
        QFile stat(QStringLiteral("/proc/%1/stat").arg(app.pid));
        if (!stat.open(QIODevice::ReadOnly))
            return true;
        const QByteArray text = stat.readAll();
        return text.mid(text.lastIndexOf(')') + 2, 1) == "Z";
    };
    // Polls every 20 ms until the flood's duration is over or the program has ended.
    while (msSince(t0) < qint64(ctx.s.durationS) * 1000) {
        QThread::msleep(20);
        if (gone()) {
            endedAt = msSince(t0);
            break;
        }
    }
    sender.finish();
    if (endedAt >= 0) {
        // Gives QProcess up to 5 s to collect the exit, so the status and code below are known.
        app.process.waitForFinished(5000);
        row.figure(
            QStringLiteral("zelmont_app ended during the flood at %1 s: %2, code %3; its last output: %4")
                .arg(endedAt / 1000.0, 0, 'f', 1)
                .arg(app.process.exitStatus() == QProcess::CrashExit ? "killed by signal" : "exited")
                .arg(app.process.exitCode())
                .arg(QString::fromUtf8(app.output().right(200)).simplified()));
    } else {
        const qint64 stopMs = app.stop();
        row.figure(QStringLiteral("zelmont_app ran the whole flood; SIGTERM to exit: %1, exit code %2")
                       .arg(stopText(stopMs))
                       .arg(app.process.exitCode()));
    }
    const QByteArray errors = errorLogOf(ccDir);
    const QByteArray console = app.output();
    row.figure(
        QStringLiteral("\"Can't write log file\": %1 line(s) in the error log (%2 bytes), %3 on the console")
            .arg(errors.count("Can't write log file"))
            .arg(errors.size())
            .arg(console.count("Can't write log file")));
    // Each matching line of the error log becomes a figure, cut to 240 characters.
    for (const QByteArray &line : errors.split('\n'))
        if (line.contains("TelbusLog: Log file") || line.contains("TelbusLog: Can't write"))
            row.figure(QStringLiteral("error log: %1").arg(QString::fromUtf8(line.left(240))));
    // Each data log: its size and how it ends.
    QDirIterator logs(ccDir + "/logs", {QStringLiteral("*.csv"), QStringLiteral("*.ssv")}, QDir::Files,
                      QDirIterator::Subdirectories);
    while (logs.hasNext()) {
        const QString path = logs.next();
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            continue;
        // Reads the last 400 bytes. Searching from size − 2 skips a trailing newline: for a tail
        // "a\nb\n" it finds the newline at index 1, so the last record is "b\n". Without any
        // newline the whole tail is taken.
        f.seek(std::max<qint64>(0, f.size() - 400));
        const QByteArray tail = f.readAll();
        const QByteArray last = tail.mid(tail.lastIndexOf('\n', tail.size() - 2) + 1);
        row.figure(QStringLiteral("%1: %2 bytes, %3; last record \"%4\"")
                       .arg(QDir(ccDir).relativeFilePath(path))
                       .arg(f.size())
                       .arg(tail.endsWith('\n') ? "ends with a whole line" : "ends in a line cut in half")
                       .arg(QString::fromUtf8(last.left(120)).simplified()));
    }
    // The gateway is stopped last, after the sender has finished and the program has ended or been
    // stopped.
    stopGateway(row, g);
}

} // namespace floods
