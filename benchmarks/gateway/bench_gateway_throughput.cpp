// Throughput of the real gateway against a yardstick that scales: N control centers (1, 3, 10, 30)
// each keep a window of MSG2SAT commands of 64 data bytes in flight to the test connector, which
// accepts every message; every client gets every echo. The load is bench_load_client (C-style,
// epoll, a few threads, every record's content checked at every client); the yardstick is
// bench_reference_relay (C-style epoll relay with per-client output buffers), both processes of
// their own. Gateway and relay runs alternate in pairs (G R, R G, G R, ...), so a busy moment of
// the machine falls on both; each pair gives a share (gateway / relay messages/s). Per client
// count it prints each pair, then the share's min / median / max, and the gateway's memory, read
// every 100 ms: flat when the peak of a run's second half stays within 10 % of the peak of its first
// half (a growth that goes on shows there; queues that fill to their bound in the first moments do
// not). Exits 1 when a run fails or a client misses or gets a wrong record.
//
// Usage: bench_gateway_throughput [seconds per run, default 3] [client counts, default 1,3,10,30]
//                                 [pairs, default 3] [log: on|off, default on]

#include "proc_status.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>

#include <algorithm>

namespace {

QTextStream out(stdout);

QString binary(const QString &name, bool bench)
{
    const QString fromEnv = qEnvironmentVariable("ZELMONT_BIN_DIR");
    if (!bench && !fromEnv.isEmpty())
        return QDir(fromEnv).filePath(name);
    const QDir here(QCoreApplication::applicationDirPath());
    return bench ? here.filePath(name) : here.filePath("../bin/" + name);
}

struct Run
{
    bool ok = false;
    double rate = 0;
    qint64 rssAfterFirstSecond = -1; // KiB
    qint64 peak = -1;                // of the whole run (VmHWM)
    qint64 firstHalfPeak = -1, secondHalfPeak = -1;
    QString detail;
};

// Waits for "<pattern> (\d+)" on the process's output; the port.
quint16 waitForPort(QProcess &p, const QRegularExpression &re, QString *text)
{
    if (!p.waitForStarted(5000))
        return 0;
    QElapsedTimer wait;
    wait.start();
    while (wait.elapsed() < 10000 && p.state() == QProcess::Running) {
        p.waitForReadyRead(50);
        *text += QString::fromUtf8(p.readAll());
        const auto m = re.match(*text);
        if (m.hasMatch())
            return quint16(m.captured(1).toUInt());
    }
    return 0;
}

bool startGateway(QProcess &gateway, const QTemporaryDir &dir, bool logOn, quint16 *port)
{
    QFile cfg(dir.filePath("server_config.xml"));
    if (!cfg.open(QIODevice::WriteOnly))
        return false;
    cfg.write(QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Config>\n"
                         "<Parameter><ParmName>DisableGUI</ParmName><ParmValue>1</ParmValue></Parameter>\n"
                         "<Parameter><ParmName>TcpPort</ParmName><ParmValue>0</ParmValue></Parameter>\n"
                         "<Parameter><ParmName>Interface</ParmName><ParmValue>TEST</ParmValue></Parameter>\n"
                         "<Parameter><ParmName>ErrorLogFile</ParmName><ParmValue>logs/error_log</ParmValue>"
                         "</Parameter>\n"
                         "<Parameter><ParmName>TelbusLogFile</ParmName><ParmValue>logs/telbus</ParmValue>"
                         "</Parameter>\n"
                         "<Parameter><ParmName>TelbusLogDisable</ParmName><ParmValue>") +
              (logOn ? "0" : "1") + "</ParmValue></Parameter>\n</Config>\n");
    cfg.close();
    gateway.setWorkingDirectory(dir.path());
    gateway.setProcessChannelMode(QProcess::MergedChannels);
    gateway.start(binary("zelmont_server", false), QStringList());
    QString text;
    *port = waitForPort(gateway, QRegularExpression("started at port (\\d+)"), &text);
    if (!*port)
        out << "gateway did not start:\n" << text << "\n";
    return *port != 0;
}

Run runOne(bool gatewaySide, int clients, double seconds, bool logOn)
{
    Run r;
    QTemporaryDir dir;
    QProcess server;
    quint16 port = 0;
    if (gatewaySide) {
        if (!startGateway(server, dir, logOn, &port))
            return r;
    } else {
        server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        server.start(binary("bench_reference_relay", true), QStringList());
        QString text;
        port = waitForPort(server, QRegularExpression("port (\\d+)"), &text);
        if (!port) {
            out << "the reference relay did not start: " << text << "\n";
            return r;
        }
    }
    // The server's own diagnostics are not read further; keep its pipe from filling.
    QObject::connect(&server, &QProcess::readyRead, [&server] { server.readAll(); });

    QProcess load;
    load.setProcessChannelMode(QProcess::SeparateChannels);
    load.start(binary("bench_load_client", true),
               {QString::number(port), QString::number(clients), QString::number(seconds)});
    QElapsedTimer clock;
    clock.start();
    const qint64 half = qint64(seconds * 500);
    while (load.state() != QProcess::NotRunning && clock.elapsed() < qint64(seconds * 1000) + 60000) {
        load.waitForFinished(100);
        QCoreApplication::processEvents();
        if (!gatewaySide)
            continue;
        const qint64 rss = procStatusKb("VmRSS:", server.processId());
        if (r.rssAfterFirstSecond < 0 && clock.elapsed() >= 1500)
            r.rssAfterFirstSecond = rss;
        qint64 &peakOfHalf = clock.elapsed() < half ? r.firstHalfPeak : r.secondHalfPeak;
        peakOfHalf = qMax(peakOfHalf, rss);
    }
    if (gatewaySide)
        r.peak = procStatusKb("VmHWM:", server.processId());
    if (load.state() != QProcess::NotRunning) {
        load.kill();
        load.waitForFinished(5000);
        r.detail = "the load client did not finish";
    }
    const QString text = QString::fromUtf8(load.readAllStandardOutput());
    const QString errors = QString::fromUtf8(load.readAllStandardError()).trimmed();
    const auto m = QRegularExpression("rate (\\d+) .*complete (\\d)").match(text);
    r.ok = m.hasMatch() && m.captured(2) == "1" && load.exitStatus() == QProcess::NormalExit &&
           load.exitCode() == 0;
    r.rate = m.hasMatch() ? m.captured(1).toDouble() : 0;
    if (!r.ok)
        r.detail += text.trimmed() + (errors.isEmpty() ? QString() : " / " + errors);
    server.terminate();
    if (!server.waitForFinished(5000)) {
        server.kill();
        server.waitForFinished(5000);
    }
    return r;
}

double median(QVector<double> v)
{
    std::sort(v.begin(), v.end());
    const int n = v.size();
    return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const double seconds = argc > 1 ? QString::fromLocal8Bit(argv[1]).toDouble() : 3.0;
    QList<int> counts = {1, 3, 10, 30};
    if (argc > 2) {
        counts.clear();
        for (const QString &s : QString::fromLocal8Bit(argv[2]).split(','))
            counts << s.toInt();
    }
    const int pairs = qMax(argc > 3 ? QString::fromLocal8Bit(argv[3]).toInt() : 3, 1);
    const bool logOn = argc > 4 ? QString::fromLocal8Bit(argv[4]) != "off" : true;
    if (seconds <= 0 || counts.contains(0)) {
        out << "usage: bench_gateway_throughput [seconds] [counts] [pairs] [on|off]\n";
        return 2;
    }
    out << "Gateway throughput, MSG2SAT of 64 data bytes, window 32 per client, " << seconds << " s per run, "
        << pairs << " interleaved pairs, message log " << (logOn ? "on" : "off") << ", load average "
        << [] {
               QFile f("/proc/loadavg");
               return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()).section(' ', 0, 2)
                                                  : QString("?");
           }()
        << "\n";
    out.flush();
    bool allOk = true;
    for (int n : counts) {
        QVector<double> shares, gRates, rRates;
        qint64 rss = -1, peak = -1, firstHalf = -1, secondHalf = -1;
        bool flat = true;
        for (int i = 0; i < pairs; ++i) {
            Run g, r;
            if (i % 2 == 0) {
                g = runOne(true, n, seconds, logOn);
                r = runOne(false, n, seconds, logOn);
            } else {
                r = runOne(false, n, seconds, logOn);
                g = runOne(true, n, seconds, logOn);
            }
            out << QStringLiteral("  %1 clients, pair %2: gateway %3 msg/s, relay %4 msg/s, share %5\n")
                       .arg(n)
                       .arg(i + 1)
                       .arg(qRound64(g.rate))
                       .arg(qRound64(r.rate))
                       .arg(r.rate > 0 ? g.rate / r.rate : 0.0, 0, 'f', 2);
            if (!g.ok)
                out << "    gateway run FAILED: " << g.detail << "\n";
            if (!r.ok)
                out << "    relay run FAILED: " << r.detail << "\n";
            out.flush();
            allOk = allOk && g.ok && r.ok;
            if (g.ok && r.ok && r.rate > 0) {
                shares << g.rate / r.rate;
                gRates << g.rate;
                rRates << r.rate;
            }
            rss = qMax(rss, g.rssAfterFirstSecond);
            peak = qMax(peak, g.peak);
            firstHalf = qMax(firstHalf, g.firstHalfPeak);
            secondHalf = qMax(secondHalf, g.secondHalfPeak);
            flat = flat && g.firstHalfPeak > 0 && g.secondHalfPeak <= g.firstHalfPeak * 11 / 10;
        }
        if (shares.isEmpty())
            continue;
        const auto [lo, hi] = std::minmax_element(shares.cbegin(), shares.cend());
        out << QStringLiteral("%1 clients: share min %2 / median %3 / max %4 (gateway median %5 msg/s, "
                              "%6 deliveries/s; relay median %7 msg/s)\n")
                   .arg(n)
                   .arg(*lo, 0, 'f', 2)
                   .arg(median(shares), 0, 'f', 2)
                   .arg(*hi, 0, 'f', 2)
                   .arg(qRound64(median(gRates)))
                   .arg(qRound64(median(gRates) * n))
                   .arg(qRound64(median(rRates)));
        out << QStringLiteral("    gateway memory: %1 KiB after the first second; peak %2 KiB in the first half of "
                              "a run, %3 KiB in the second, %4 KiB overall (%5)\n")
                   .arg(rss)
                   .arg(firstHalf)
                   .arg(secondHalf)
                   .arg(peak)
                   .arg(flat ? "flat" : "NOT flat");
        out.flush();
    }
    return allOk ? 0 : 1;
}
