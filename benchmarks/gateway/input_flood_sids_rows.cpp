// The SiDS rows of the input floods benchmark: the gateway posting radio frames to loopback servers.

#include "input_flood_peers.h"
#include "input_flood_programs.h"
#include "input_flood_rows.h"

namespace floods {

namespace {

// How a row differs from the plain flood of radio frames.
struct SidsSetup
{
    bool reserve = false;    // a healthy reserve server beside the main one
    int framesPerSecond = 0; // --sids-rate when 0
    // Frames the TNC sends on each connection, closing it at once, so the gateway rebuilds its
    // connector every second; 0: paced frames on one connection.
    int burst = 0;
    qint64 probeEveryMs = 0;
    QByteArray scheme = "http"; // of the main URL
    // The main URL's host: a name looked up through a name server that never answers.
    QByteArray silentName;
    QByteArray errorPattern = "SiDS"; // the error log's lines the row counts
};

// A name server on 127.0.0.1 that takes every query and never answers, and a resolv.conf naming it
// (as a station whose name servers are unreachable, with `options timeout:30 attempts:2`); in the
// benchmark's own network namespace only.
struct SilentNameServer
{
    int fd = -1;
    QString resolvConf;

    bool start(const QString &dir, QString *why)
    {
        if (!netnsPath[0]) {
            *why = QStringLiteral("needs a network namespace of its own (root)");
            return false;
        }
        fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_port = htons(53);
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr *>(&at), sizeof at) != 0) {
            *why = QStringLiteral("cannot listen on 127.0.0.1:53 (UDP)");
            return false;
        }
        resolvConf = QDir(dir).filePath(QStringLiteral("resolv.conf"));
        QFile f(resolvConf);
        const QByteArray text = "nameserver 127.0.0.1\noptions timeout:30 attempts:2\n";
        if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size()) {
            *why = QStringLiteral("cannot write ") + resolvConf;
            return false;
        }
        return true;
    }
    ~SilentNameServer()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// The bounded-HTTP tests' peer listening with TLS, its certificate self-signed and made here: every
// post to it fails on the certificate.
struct UntrustedTlsPeer
{
    QString src;
    QTemporaryDir dir;
    QProcess process;
    quint16 port = 0;

    bool start()
    {
        QProcess openssl;
        openssl.start(QStringLiteral("openssl"), {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days",
                                                  "1", "-subj", "/CN=127.0.0.1", "-keyout",
                                                  dir.filePath("key.pem"), "-out", dir.filePath("cert.pem")});
        if (!openssl.waitForFinished(60000) || openssl.exitCode() != 0)
            return false;
        // Its lines go to a file: nobody reads a pipe while the flood runs.
        const QString said = dir.filePath("peer.txt");
        process.setStandardOutputFile(said);
        process.start(QStringLiteral("python3"), {src + "/tests/common/http/http_peer.py",
                                                  dir.filePath("cert.pem"), dir.filePath("key.pem")});
        const auto t0 = Clock::now();
        while (msSince(t0) < 60000 && process.state() != QProcess::NotRunning) {
            QFile f(said);
            // "PORT n TLS m"
            if (f.open(QIODevice::ReadOnly)) {
                const QList<QByteArray> words = f.readLine().trimmed().split(' ');
                port = quint16(words.value(3).toUInt());
                if (port > 0)
                    return true;
            }
            QThread::msleep(50);
        }
        return false;
    }
    void finish()
    {
        if (process.state() == QProcess::NotRunning)
            return;
        process.closeWriteChannel(); // it stops when its input ends
        if (!process.waitForFinished(5000)) {
            process.kill();
            process.waitForFinished(2000);
        }
    }
    ~UntrustedTlsPeer() { finish(); }
};

// The gateway posting the frames of a KISS TNC to the row's SiDS server, `http`, for the duration.
template <typename Server>
void sidsRow(Row &row, const Context &ctx, Server &http, const std::function<QString()> &serverText,
             const SidsSetup &setup = SidsSetup())
{
    QTemporaryDir dir;
    const int framesPerSecond = setup.framesPerSecond > 0 ? setup.framesPerSecond : ctx.s.sidsRate;
    Peer tnc;
    tnc.mode = setup.burst > 0 ? PeerMode::Bursts : PeerMode::Paced;
    tnc.rate = framesPerSecond;
    tnc.burst = setup.burst;
    tnc.unit = kissUnit();
    EndlessHttpPeer reserve;
    reserve.reply = EndlessHttpPeer::Reply::Healthy;
    if (!http.start() || !tnc.start() || (setup.reserve && !reserve.start())) {
        row.failed = QStringLiteral("no listening sockets for the peers");
        return;
    }
    Gateway g;
    SilentNameServer dns;
    QString why;
    if (!setup.silentName.isEmpty()) {
        if (!dns.start(dir.path(), &why)) {
            row.failed = why;
            return;
        }
        g.resolvConf = dns.resolvConf;
    }
    const QByteArray mainHost = setup.silentName.isEmpty() ? QByteArray("127.0.0.1") : setup.silentName;
    if (!g.launch(
            ctx.s.bin, dir.path(),
            kissTcpSettings(tnc.port) +
                QList<QPair<QByteArray, QByteArray>>{
                    {"SiDS_CallSign", "N0CALL"},
                    {"SiDS_latitude", "55.75"},
                    {"SiDS_longitude", "37.61"},
                    {"SiDS_SatCallSign0", "SAT1"},
                    {"SiDS_NORAD_id0", "47963"},
                    {"SiDS_URL_main",
                     setup.scheme + "://" + mainHost + ":" + QByteArray::number(http.port) + "/telemetry"},
                    {"SiDS_URL_reserve",
                     setup.reserve ? "http://127.0.0.1:" + QByteArray::number(reserve.port) + "/telemetry"
                                   : ""}},
            dir.filePath("output.txt"), &why)) {
        row.failed = why;
        return;
    }
    const auto serverAndReserve = [&] {
        return setup.reserve ? serverText() + QStringLiteral("; the healthy reserve answered %1 post(s)")
                                                  .arg(reserve.answered.load())
                             : serverText();
    };
    row.errorPattern = setup.errorPattern;
    row.probeEveryMs = setup.probeEveryMs;
    const auto t0 = Clock::now();
    const qint64 pid = g.livePid();
    const double cpuBefore = procCpuSeconds(pid);
    PeakThreads peak;
    peak.start(pid);
    floodPhase(row, g, ctx.s, t0, [&] {
        return QStringLiteral("frames sent %1, %2; threads at most %3, descriptors at most %4")
            .arg(tnc.unitsOut.load())
            .arg(serverAndReserve())
            .arg(peak.threads.load())
            .arg(peak.descriptors.load());
    });
    const double cpu = procCpuSeconds(pid) - cpuBefore;
    peak.finish();
    const QString paced =
        setup.burst > 0
            ? QStringLiteral("%1 a connection, %2 connections").arg(setup.burst).arg(tnc.connections.load())
            : QStringLiteral("%1/s").arg(framesPerSecond);
    row.figure(QStringLiteral("radio frames sent %1 (%2); %3; gateway CPU %4 s in %5 s (%6 %); threads at "
                              "most %7, descriptors at most %8")
                   .arg(tnc.unitsOut.load())
                   .arg(paced)
                   .arg(serverAndReserve())
                   .arg(cpu, 0, 'f', 1)
                   .arg(msSince(t0) / 1000.0, 0, 'f', 1)
                   .arg(100.0 * cpu / (msSince(t0) / 1000.0), 0, 'f', 0)
                   .arg(peak.threads.load())
                   .arg(peak.descriptors.load()));
    if (setup.reserve && tnc.unitsOut.load() > 0)
        row.figure(QStringLiteral("the reserve's share: %1 of %2 frames (%3 %)")
                       .arg(reserve.answered.load())
                       .arg(tnc.unitsOut.load())
                       .arg(100.0 * reserve.answered.load() / tnc.unitsOut.load(), 0, 'f', 0));
    stopGateway(row, g);
    tnc.finish();
    http.finish();
}

QString endlessText(const EndlessHttpPeer &http, const char *what)
{
    return QStringLiteral("the %1 server got %2 post(s), %3 closed by the gateway, sent %4 MB")
        .arg(QLatin1String(what))
        .arg(http.connections.load())
        .arg(http.closedByClient.load())
        .arg(http.bytesOut.load() / 1e6, 0, 'f', 1);
}

// A main server that accepts and never answers.
void silentMainRow(Row &row, const Context &ctx, const SidsSetup &setup)
{
    Peer http;
    http.mode = PeerMode::Silent;
    sidsRow(
        row, ctx, http,
        [&] {
            return QStringLiteral("the silent main server accepted %1 connection(s)")
                .arg(http.connections.load());
        },
        setup);
}

// A main server that answers 200 and then chunk extensions without end, `rate` bytes a second,
// beside a healthy reserve.
void chunkExtensionsRow(Row &row, const Context &ctx, qint64 rate, SidsSetup setup)
{
    EndlessHttpPeer http;
    http.reply = EndlessHttpPeer::Reply::ChunkExtensions;
    http.rate = rate;
    setup.reserve = true;
    sidsRow(
        row, ctx, http, [&] { return endlessText(http, "chunk-extension"); }, setup);
}

// Frames at a station's rate, a new client every second.
SidsSetup stationSetup()
{
    SidsSetup setup;
    setup.reserve = true;
    setup.framesPerSecond = SidsStationFramesPerSecond;
    setup.probeEveryMs = 1000;
    return setup;
}

} // namespace

void sidsSilentRow(Row &row, const Context &ctx)
{
    silentMainRow(row, ctx, SidsSetup());
}

void sidsEndlessRow(Row &row, const Context &ctx)
{
    EndlessHttpPeer http;
    sidsRow(row, ctx, http, [&] { return endlessText(http, "endless SiDS"); });
}

void sidsEndlessHeadersRow(Row &row, const Context &ctx)
{
    EndlessHttpPeer http;
    http.reply = EndlessHttpPeer::Reply::Headers;
    SidsSetup setup;
    setup.reserve = true;
    sidsRow(
        row, ctx, http, [&] { return endlessText(http, "endless-header"); }, setup);
}

void sidsChunkExtensionsRow(Row &row, const Context &ctx)
{
    // As fast as loopback takes it.
    chunkExtensionsRow(row, ctx, qint64(1) << 40, stationSetup());
}

void sidsSilentNameServerRow(Row &row, const Context &ctx)
{
    EndlessHttpPeer http;
    http.reply = EndlessHttpPeer::Reply::Healthy;
    SidsSetup setup = stationSetup();
    setup.silentName = "sids.example.org";
    sidsRow(
        row, ctx, http,
        [&] {
            return QStringLiteral("the main server (a name never found) got %1 post(s)")
                .arg(http.connections.load());
        },
        setup);
}

void sidsSilentMainRow(Row &row, const Context &ctx)
{
    SidsSetup setup;
    setup.reserve = true;
    silentMainRow(row, ctx, setup);
}

void sidsChunkExtensionsMainRow(Row &row, const Context &ctx)
{
    chunkExtensionsRow(row, ctx, EndlessReplyBytesPerSecond, SidsSetup());
}

void sidsRebuiltCertificateRow(Row &row, const Context &ctx)
{
    UntrustedTlsPeer http;
    http.src = ctx.src;
    SidsSetup setup;
    setup.scheme = "https";
    setup.burst = 10;
    setup.errorPattern = "handleError";
    sidsRow(
        row, ctx, http,
        [&] { return QStringLiteral("the untrusted TLS server listened on port %1").arg(http.port); }, setup);
}

} // namespace floods
