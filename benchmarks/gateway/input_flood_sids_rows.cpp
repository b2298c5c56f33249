// The SiDS rows of the input floods benchmark: the gateway posting radio frames to loopback servers.

#include "input_flood_peers.h"
#include "input_flood_programs.h"
#include "input_flood_rows.h"

namespace floods {

namespace {

// How a row differs from the plain flood of radio frames.
struct SidsSetup
{
    int framesPerSecond = SidsFramesPerSecond;
    qint64 probeEveryMs = 0;
    // The main URL's host: a name looked up through a name server that never answers.
    QByteArray silentName;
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

// The SiDS server of a row: one that never answers, or one whose replies never end.
template <typename Server>
void sidsRow(Row &row, const Context &ctx, Server &http, const std::function<QString()> &serverText,
             EndlessHttpPeer *reserve = nullptr, const SidsSetup &setup = SidsSetup())
{
    QTemporaryDir dir;
    Peer tnc;
    tnc.mode = PeerMode::Paced;
    tnc.rate = setup.framesPerSecond;
    tnc.unit = kissUnit();
    if (!http.start() || !tnc.start() || (reserve && !reserve->start())) {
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
                     "http://" + mainHost + ":" + QByteArray::number(http.port) + "/telemetry"},
                    {"SiDS_URL_reserve",
                     reserve ? "http://127.0.0.1:" + QByteArray::number(reserve->port) + "/telemetry" : ""}},
            dir.filePath("output.txt"), &why)) {
        row.failed = why;
        return;
    }
    row.errorPattern = "SiDS";
    row.probeEveryMs = setup.probeEveryMs;
    const auto t0 = Clock::now();
    const qint64 pid = g.livePid();
    const double cpuBefore = procCpuSeconds(pid);
    PeakThreads peak;
    peak.start(pid);
    floodPhase(row, g, ctx.s, t0, [&] {
        return QStringLiteral("frames sent %1, %2; threads at most %3, descriptors at most %4")
            .arg(tnc.unitsOut.load())
            .arg(serverText())
            .arg(peak.threads.load())
            .arg(peak.descriptors.load());
    });
    const double cpu = procCpuSeconds(pid) - cpuBefore;
    peak.finish();
    row.figure(QStringLiteral("radio frames sent %1 (%2/s); %3; gateway CPU %4 s in %5 s (%6 %); threads at "
                              "most %7, descriptors at most %8")
                   .arg(tnc.unitsOut.load())
                   .arg(setup.framesPerSecond)
                   .arg(serverText())
                   .arg(cpu, 0, 'f', 1)
                   .arg(msSince(t0) / 1000.0, 0, 'f', 1)
                   .arg(100.0 * cpu / (msSince(t0) / 1000.0), 0, 'f', 0)
                   .arg(peak.threads.load())
                   .arg(peak.descriptors.load()));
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

} // namespace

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
    sidsRow(row, ctx, http, [&] { return endlessText(http, "endless SiDS"); });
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
            return endlessText(http, "endless-header") +
                   QStringLiteral("; the healthy reserve answered %1 post(s)").arg(reserve.answered.load());
        },
        &reserve);
}

void sidsChunkExtensionsRow(Row &row, const Context &ctx)
{
    EndlessHttpPeer http;
    http.reply = EndlessHttpPeer::Reply::ChunkExtensions;
    http.rate = qint64(1) << 40; // as fast as loopback takes it
    EndlessHttpPeer reserve;
    reserve.reply = EndlessHttpPeer::Reply::Healthy;
    SidsSetup setup;
    setup.framesPerSecond = SidsStationFramesPerSecond;
    setup.probeEveryMs = 1000;
    sidsRow(
        row, ctx, http,
        [&] {
            return endlessText(http, "chunk-extension") +
                   QStringLiteral("; the healthy reserve answered %1 post(s)").arg(reserve.answered.load());
        },
        &reserve, setup);
}

void sidsSilentNameServerRow(Row &row, const Context &ctx)
{
    EndlessHttpPeer http;
    http.reply = EndlessHttpPeer::Reply::Healthy;
    EndlessHttpPeer reserve;
    reserve.reply = EndlessHttpPeer::Reply::Healthy;
    SidsSetup setup;
    setup.framesPerSecond = SidsStationFramesPerSecond;
    setup.probeEveryMs = 1000;
    setup.silentName = "sids.example.org";
    sidsRow(
        row, ctx, http,
        [&] {
            return QStringLiteral("the main server (a name never found) got %1 post(s); the reserve (an "
                                  "address) answered %2")
                .arg(http.connections.load())
                .arg(reserve.answered.load());
        },
        &reserve, setup);
}

} // namespace floods
