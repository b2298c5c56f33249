// The SiDS rows of the input floods benchmark: the gateway posting radio frames to loopback servers.

#include "input_flood_peers.h"
#include "input_flood_programs.h"
#include "input_flood_rows.h"

namespace floods {

namespace {

// How a row's TNC sends and what the gateway's main URL is, beyond the plain case.
struct SidsRowOptions
{
    EndlessHttpPeer *reserve = nullptr; // a reserve server beside the main one
    QByteArray scheme = "http";         // of the main URL
    // Frames the TNC sends on each connection, closing it at once, so the gateway rebuilds its
    // connector every second; 0: --sids-rate frames a second on one connection.
    int burst = 0;
    QByteArray errorPattern = "SiDS"; // the error log's lines the row counts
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
             const SidsRowOptions &o = {})
{
    EndlessHttpPeer *reserve = o.reserve;
    QTemporaryDir dir;
    Peer tnc;
    tnc.mode = o.burst > 0 ? PeerMode::Bursts : PeerMode::Paced;
    tnc.rate = ctx.s.sidsRate;
    tnc.burst = o.burst;
    tnc.unit = kissUnit();
    if (!http.start() || !tnc.start() || (reserve && !reserve->start())) {
        row.failed = QStringLiteral("no listening sockets for the peers");
        return;
    }
    Gateway g;
    QString why;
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
                     o.scheme + "://127.0.0.1:" + QByteArray::number(http.port) + "/telemetry"},
                    {"SiDS_URL_reserve",
                     reserve ? "http://127.0.0.1:" + QByteArray::number(reserve->port) + "/telemetry" : ""}},
            dir.filePath("output.txt"), &why)) {
        row.failed = why;
        return;
    }
    row.errorPattern = o.errorPattern;
    const auto t0 = Clock::now();
    const qint64 pid = g.livePid();
    const double cpuBefore = procCpuSeconds(pid);
    floodPhase(row, g, ctx.s, t0, [&] {
        return QStringLiteral("frames sent %1, %2").arg(tnc.unitsOut.load()).arg(serverText());
    });
    const double cpu = procCpuSeconds(pid) - cpuBefore;
    const QString paced =
        o.burst > 0
            ? QStringLiteral("%1 a connection, %2 connections").arg(o.burst).arg(tnc.connections.load())
            : QStringLiteral("%1/s").arg(ctx.s.sidsRate);
    row.figure(QStringLiteral("radio frames sent %1 (%2); %3; gateway CPU %4 s in %5 s (%6 %)")
                   .arg(tnc.unitsOut.load())
                   .arg(paced)
                   .arg(serverText())
                   .arg(cpu, 0, 'f', 1)
                   .arg(msSince(t0) / 1000.0, 0, 'f', 1)
                   .arg(100.0 * cpu / (msSince(t0) / 1000.0), 0, 'f', 0));
    if (reserve && tnc.unitsOut.load() > 0)
        row.figure(QStringLiteral("the reserve's share: %1 of %2 frames (%3 %)")
                       .arg(reserve->answered.load())
                       .arg(tnc.unitsOut.load())
                       .arg(100.0 * reserve->answered.load() / tnc.unitsOut.load(), 0, 'f', 0));
    stopGateway(row, g);
    tnc.finish();
    http.finish();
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
    sidsRow(row, ctx, http,
            [&] {
                return QStringLiteral(
                           "the endless-header server got %1 post(s), %2 closed by the gateway, sent %3 MB; "
                           "the healthy reserve answered %4 post(s)")
                    .arg(http.connections.load())
                    .arg(http.closedByClient.load())
                    .arg(http.bytesOut.load() / 1e6, 0, 'f', 1)
                    .arg(reserve.answered.load());
            },
            {&reserve});
}

void sidsSilentMainRow(Row &row, const Context &ctx)
{
    Peer http;
    http.mode = PeerMode::Silent;
    EndlessHttpPeer reserve;
    reserve.reply = EndlessHttpPeer::Reply::Healthy;
    sidsRow(row, ctx, http,
            [&] {
                return QStringLiteral("the silent main server accepted %1 connection(s); ")
                           .arg(http.connections.load()) +
                       QStringLiteral("the healthy reserve answered %1 post(s)").arg(reserve.answered.load());
            },
            {&reserve});
}

void sidsChunkExtensionsMainRow(Row &row, const Context &ctx)
{
    EndlessHttpPeer http;
    http.reply = EndlessHttpPeer::Reply::ChunkExtensions;
    EndlessHttpPeer reserve;
    reserve.reply = EndlessHttpPeer::Reply::Healthy;
    sidsRow(row, ctx, http,
            [&] {
                return QStringLiteral(
                           "the chunk-extension main server got %1 post(s), %2 closed by the gateway, "
                           "sent %3 MB; ")
                           .arg(http.connections.load())
                           .arg(http.closedByClient.load())
                           .arg(http.bytesOut.load() / 1e6, 0, 'f', 1) +
                       QStringLiteral("the healthy reserve answered %1 post(s)").arg(reserve.answered.load());
            },
            {&reserve});
}

void sidsRebuiltCertificateRow(Row &row, const Context &ctx)
{
    UntrustedTlsPeer http;
    http.src = ctx.src;
    SidsRowOptions o;
    o.scheme = "https";
    o.burst = 10;
    o.errorPattern = "handleError";
    sidsRow(
        row, ctx, http,
        [&] { return QStringLiteral("the untrusted TLS server listened on port %1").arg(http.port); }, o);
}

} // namespace floods
