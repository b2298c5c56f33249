// The SiDS rows of the input floods benchmark: the gateway posting radio frames to loopback servers.

#include "input_flood_peers.h"
#include "input_flood_programs.h"
#include "input_flood_rows.h"

namespace floods {

namespace {

// The SiDS server of a row: one that never answers, or one whose replies never end.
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
    if (!g.launch(
            ctx.s.bin, dir.path(),
            kissTcpSettings(tnc.port) +
                QList<QPair<QByteArray, QByteArray>>{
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
    const double cpuBefore = procCpuSeconds(pid);
    floodPhase(row, g, ctx.s, t0, [&] {
        return QStringLiteral("frames sent %1, %2").arg(tnc.unitsOut.load()).arg(serverText());
    });
    const double cpu = procCpuSeconds(pid) - cpuBefore;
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

} // namespace floods
