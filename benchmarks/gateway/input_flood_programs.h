#pragma once

// The programs bench_input_floods starts (the gateway, the simulators), what it reads of them (memory,
// logs, the stop) and a row's figures. What a Ctrl-C to the benchmark must undo is kept here in
// plain storage, for its signal handler.

#include "input_flood_peers.h"

namespace floods {

// ---- cleanup when interrupted ------------------------------------------------------------
// Ctrl-C or a SIGTERM to the benchmark must not leave a flooded gateway running, a tmpfs mounted or
// the namespace behind: the handler does it with plain system calls.

inline std::atomic<pid_t> children[16];
inline char smallDiskPath[512];
inline volatile std::sig_atomic_t smallDiskMounted = 0;
inline char netnsPath[128];

inline void rememberChild(pid_t pid, bool add)
{
    for (auto &c : children) {
        pid_t expected = add ? 0 : pid;
        if (c.compare_exchange_strong(expected, add ? pid : 0))
            return;
    }
}

// ---- programs ------------------------------------------------------------------------------

struct Program
{
    QProcess process;
    QString outputPath;
    pid_t pid = 0;

    ~Program() { kill(); }

    bool start(const QString &binary, const QStringList &args, const QString &cwd, const QString &output)
    {
        outputPath = output;
        process.setWorkingDirectory(cwd);
        // To a file: a pipe nobody reads during the flood would hold the program back.
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.setStandardOutputFile(output);
        process.setStandardInputFile(QProcess::nullDevice());
        process.start(binary, args);
        if (!process.waitForStarted(5000))
            return false;
        pid = pid_t(process.processId());
        rememberChild(pid, true);
        return true;
    }
    bool running() const { return process.state() == QProcess::Running; }
    qint64 livePid() const { return running() ? process.processId() : 0; }
    QByteArray output() const
    {
        QFile f(outputPath);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    qint64 outputSize() const { return QFileInfo(outputPath).size(); }
    // Waits (bounded) for text in the output; false when the program ended first.
    bool waitOutput(const QByteArray &text, int ms)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            if (output().contains(text))
                return true;
            if (!running())
                return output().contains(text);
            QThread::msleep(50);
        }
        return false;
    }
    // SIGTERM, SIGKILL after the limit: the milliseconds to the exit, -1 when it had to be killed.
    qint64 stop(int limitMs = StopLimitMs)
    {
        if (!running())
            return -2;
        QElapsedTimer t;
        t.start();
        process.terminate();
        if (process.waitForFinished(limitMs)) {
            forget();
            return t.elapsed();
        }
        kill();
        return -1;
    }
    void kill()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
        forget();
    }
    void forget()
    {
        if (pid > 0)
            rememberChild(pid, false);
        pid = 0;
    }
};

inline QString stopText(qint64 ms)
{
    if (ms == -2)
        return QStringLiteral("had already ended");
    if (ms < 0)
        return QStringLiteral("never within %1 s (SIGKILL)").arg(StopLimitMs / 1000);
    return QStringLiteral("%1 ms").arg(ms);
}

inline QString mb(qint64 kb)
{
    return kb < 0 ? QStringLiteral("?") : QString::number(kb / 1024.0, 'f', 1) + QStringLiteral(" MB");
}

struct LogCount
{
    qint64 bytes = 0;
    qint64 lines = 0;
    qint64 matching = 0;
    QHash<QByteArray, qint64> kinds; // lines with their digits masked, and how many
};

// Whole lines that are not empty, those holding `pattern`, and the kinds of line, of the files matching glob.
inline LogCount countLines(const QString &folder, const QString &glob, const QByteArray &pattern)
{
    static const QRegularExpression digits(QStringLiteral("[0-9]+"));
    LogCount c;
    QDirIterator it(folder, {glob}, QDir::Files);
    while (it.hasNext()) {
        QFile f(it.next());
        if (!f.open(QIODevice::ReadOnly))
            continue;
        c.bytes += f.size();
        while (!f.atEnd()) {
            const QByteArray line = f.readLine(4096);
            if (!line.endsWith('\n') || line.trimmed().isEmpty())
                continue;
            ++c.lines;
            if (!pattern.isEmpty() && line.contains(pattern))
                ++c.matching;
            ++c.kinds
                  [QString::fromUtf8(line.trimmed()).replace(digits, QStringLiteral("#")).left(140).toUtf8()];
        }
    }
    return c;
}

// The kinds of line that grew most between two counts.
inline QString topKinds(const LogCount &before, const LogCount &after, int n)
{
    QVector<QPair<qint64, QByteArray>> grown;
    for (auto it = after.kinds.cbegin(); it != after.kinds.cend(); ++it) {
        const qint64 d = it.value() - before.kinds.value(it.key());
        if (d > 0)
            grown.append({d, it.key()});
    }
    std::sort(grown.begin(), grown.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    QStringList parts;
    for (int i = 0; i < grown.size() && i < n; ++i)
        parts << QStringLiteral("%1 x \"%2\"")
                     .arg(grown.at(i).first)
                     .arg(QString::fromUtf8(grown.at(i).second));
    return parts.join(QStringLiteral("; "));
}

inline qint64 folderBytes(const QString &folder)
{
    qint64 total = 0;
    for (QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
        total += QFileInfo(it.next()).size();
    return total;
}

// ---- the gateway of a row ------------------------------------------------------------------

struct Gateway : Program
{
    QString dir;
    quint16 port = 0;
    // When set, the gateway runs in a mount namespace of its own with this file over
    // /etc/resolv.conf (needs root): its name servers, and no other program's.
    QString resolvConf;

    QString logs() const { return QDir(dir).filePath(QStringLiteral("logs")); }

    bool launch(const QString &bin, const QString &folder, const QList<QPair<QByteArray, QByteArray>> &extra,
                const QString &outputFile, QString *why)
    {
        dir = folder;
        QList<QPair<QByteArray, QByteArray>> params = {{"DisableGUI", "1"},
                                                       {"TcpPort", "0"},
                                                       {"MaxTCPClients", "0"},
                                                       {"ErrorLogFile", "logs/error_log"},
                                                       {"TelbusLogFile", "logs/telbus"}};
        params += extra;
        QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Config>\n";
        for (const auto &p : params)
            xml += "<Parameter><ParmName>" + p.first + "</ParmName><ParmValue>" + p.second +
                   "</ParmValue></Parameter>\n";
        xml += "</Config>\n";
        QFile f(QDir(dir).filePath(QStringLiteral("server_config.xml")));
        if (!f.open(QIODevice::WriteOnly) || f.write(xml) != xml.size() || !f.flush()) {
            *why = QStringLiteral("cannot write the configuration in ") + dir;
            return false;
        }
        f.close();
        QString program = QDir(bin).filePath(QStringLiteral("zelmont_server"));
        QStringList args = {QStringLiteral("--headless")};
        if (!resolvConf.isEmpty()) {
            // unshare and sh each exec the next: the process is the gateway's.
            args = QStringList{"--mount",  "--propagation",
                               "private",  "sh",
                               "-c",       "mount --bind \"$0\" /etc/resolv.conf && exec \"$@\"",
                               resolvConf, program} +
                   args;
            program = QStringLiteral("unshare");
        }
        if (!start(program, args, dir, outputFile)) {
            *why = QStringLiteral("zelmont_server did not start: ") + process.errorString();
            return false;
        }
        static const QRegularExpression re(QStringLiteral("started at port (\\d+)"));
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 15000 && running()) {
            const auto m = re.match(QString::fromUtf8(output()));
            if (m.hasMatch()) {
                port = quint16(m.captured(1).toUInt());
                return true;
            }
            QThread::msleep(50);
        }
        *why = QStringLiteral("the gateway did not start: ") + QString::fromUtf8(output().right(600));
        return false;
    }
};

// A gateway's settings for a KISS TNC on the loopback at `port`, with the rows' callsigns.
inline QList<QPair<QByteArray, QByteArray>> kissTcpSettings(quint16 port)
{
    return {{"Interface", "KISSTCP"},
            {"KISSTCP_Port", QByteArray::number(port)},
            {"CALLSIGN_GND", "Q7XKZ"},
            {"CALLSIGN_BRD", "SAT1"}};
}

// ---- a row's figures -----------------------------------------------------------------------

struct Row
{
    QString name;
    QString failed; // why the row could not run
    qint64 hwm10 = -1, hwmEnd = -1, rssEnd = -1;
    QString srvInfo;
    qint64 srvInfoWorst = -1;
    LogCount errorGrowth;
    QByteArray errorPattern;
    qint64 stopMs = -3;
    qint64 probeEveryMs = 0; // SRVINFO probes at 5 s and every 10 s when 0
    QStringList figures;     // the row's own

    void figure(const QString &text)
    {
        figures << text;
        out << "  " << text << "\n";
        out.flush();
    }
};

// The flood's time: memory at each 10 s, SRVINFO probes, the error log's growth. `progress` adds
// the row's counters to each 10 s line. Ends early when the gateway ends or passes the memory cap.
inline void floodPhase(Row &row, Gateway &g, const Settings &s, Clock::time_point t0,
                       const std::function<QString()> &progress)
{
    const LogCount before = countLines(g.logs(), QStringLiteral("error_log*"), row.errorPattern);
    Probes probes;
    probes.port = g.port;
    probes.start(t0, row.probeEveryMs);
    const qint64 pid = g.livePid();
    qint64 nextMark = 10000;
    while (msSince(t0) < qint64(s.durationS) * 1000) {
        QThread::msleep(50);
        if (!g.running()) {
            row.figure(QStringLiteral("the gateway ended during the flood at %1 s: %2")
                           .arg(msSince(t0) / 1000.0, 0, 'f', 1)
                           .arg(QString::fromUtf8(g.output().right(300)).simplified()));
            break;
        }
        if (msSince(t0) >= nextMark) {
            const qint64 hwm = procStatusKb("VmHWM:", pid);
            if (nextMark == 10000)
                row.hwm10 = hwm;
            out << "  " << nextMark / 1000 << " s: gateway RSS " << mb(procStatusKb("VmRSS:", pid))
                << ", peak " << mb(hwm) << (progress ? QStringLiteral("; ") + progress() : QString()) << "\n";
            out.flush();
            nextMark += 10000;
        }
        if (procStatusKb("VmRSS:", pid) > s.rssCapKb) {
            row.figure(QStringLiteral("flood ended early at %1 s: the gateway passed the memory cap of %2")
                           .arg(msSince(t0) / 1000.0, 0, 'f', 1)
                           .arg(mb(s.rssCapKb)));
            break;
        }
    }
    if (g.running()) {
        row.hwmEnd = procStatusKb("VmHWM:", pid);
        row.rssEnd = procStatusKb("VmRSS:", pid);
        if (row.hwm10 < 0)
            row.hwm10 = row.hwmEnd;
    }
    const LogCount after = countLines(g.logs(), QStringLiteral("error_log*"), row.errorPattern);
    row.errorGrowth.bytes = after.bytes - before.bytes;
    row.errorGrowth.lines = after.lines - before.lines;
    row.errorGrowth.matching = after.matching - before.matching;
    const QString grownKinds = topKinds(before, after, 4);
    probes.finish();
    row.srvInfo = probes.results.join(QStringLiteral(", "));
    row.srvInfoWorst = probes.worst;
    out << "  peak RSS at 10 s " << mb(row.hwm10) << ", at the end " << mb(row.hwmEnd) << " (RSS "
        << mb(row.rssEnd)
        << ")\n  SRVINFO waits (ms): " << (row.srvInfo.isEmpty() ? QStringLiteral("no probe") : row.srvInfo)
        << "\n  error log growth: " << row.errorGrowth.bytes << " bytes, " << row.errorGrowth.lines
        << " lines";
    if (!row.errorPattern.isEmpty())
        out << ", " << row.errorGrowth.matching << " with \"" << row.errorPattern << "\"";
    if (!grownKinds.isEmpty())
        out << "\n  most of it: " << grownKinds;
    out << "\n  all logs: " << folderBytes(g.logs()) << " bytes\n";
    out.flush();
}

// The most threads and open descriptors a process had, looked at every 100 ms.
struct PeakThreads : PeerThread
{
    std::atomic<int> threads{0}, descriptors{0};

    void start(qint64 pid)
    {
        launch([this, pid] {
            const QString proc = QStringLiteral("/proc/%1").arg(pid);
            while (!stop) {
                threads = std::max(threads.load(), int(procStatusKb("Threads:", pid)));
                descriptors = std::max(
                    descriptors.load(),
                    int(QDir(proc + QStringLiteral("/fd")).entryList(QDir::Files | QDir::System).size()));
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });
    }
    ~PeakThreads() { finish(); }
};

inline void stopGateway(Row &row, Gateway &g)
{
    row.stopMs = g.stop();
    out << "  gateway SIGTERM to exit: " << stopText(row.stopMs) << "\n";
    out.flush();
}

inline QString clientText(const Client &c)
{
    QString t = QStringLiteral("%1 bytes read").arg(c.bytesIn.load());
    if (c.goneAtMs >= 0)
        t += QStringLiteral(", dropped by the gateway at %1 s").arg(c.goneAtMs / 1000.0, 0, 'f', 1);
    else if (!c.connected)
        t += QStringLiteral(", never connected");
    return t;
}

} // namespace floods
