#pragma once

// What every row of the input floods benchmark is given, and the rows kept in files of their own.

#include "input_flood_programs.h"

namespace floods {

struct Context
{
    Settings s;
    QString src;
};

// The KISS flood on a small tmpfs, the radio frame logs on; with `callsigns`, from that many stations.
void smallDiskRow(Row &row, const Context &ctx, int callsigns);

// The virtual bus (Qt's virtualcan) of a row, shared by the bus and simulator rows.
// A bus URL no other row uses.
QString busUrl();
// Whether Qt's virtualcan plugin is there; the row fails without it.
bool virtualCanAvailable(Row &row);

// A row's folder and virtual bus, and the gateway to go on it.
struct OnBus
{
    QTemporaryDir dir;
    const QString bus = busUrl();
    Gateway g;

    // The gateway on the bus with `extra` settings, waited for until its hardware is ready.
    bool launch(Row &row, const Context &ctx, const QList<QPair<QByteArray, QByteArray>> &extra = {});
};

enum class BridgeEnd
{
    Gateway,     // only the gateway is told to stop
    SimSleeping, // device_shell_sim first, its shell in `sleep`
    SimCatting,  // device_shell_sim first, its shell in `cat`
};

// device_shell_sim on the virtual bus under an unpaced bridge flood, stopped as `end` says.
void bridgeRow(Row &row, const Context &ctx, BridgeEnd end);
// A bridge client typing a line every 2 s while three clients flood the same device.
void bridgeUnderClientFloodRow(Row &row, const Context &ctx);
// The bridge flood with device_shell_sim hosting the bus, killed after the flood.
void busHostKilledRow(Row &row, const Context &ctx);
// A bus member writing continuation frames without a start.
void transportErrorsRow(Row &row, const Context &ctx);
// The child processes this program runs as members of the bus (--can-peer, --can-watch).
int canPeerMain(int argc, char **argv);
int canWatchMain(int argc, char **argv);

// SiDS to a loopback server that never answers, whose replies never end, or whose headers never end.
void sidsSilentRow(Row &row, const Context &ctx);
void sidsEndlessRow(Row &row, const Context &ctx);
void sidsEndlessHeadersRow(Row &row, const Context &ctx);
// 5 frames a second to a server sending chunk extensions without end, beside a healthy reserve;
// SRVINFO probes every second.
void sidsChunkExtensionsRow(Row &row, const Context &ctx);
// 5 frames a second, the main URL a host name whose name server never answers (the gateway in a
// mount namespace of its own with its own resolv.conf), beside a reserve at an address; SRVINFO
// probes every second, the gateway's threads and descriptors.
void sidsSilentNameServerRow(Row &row, const Context &ctx);
// A main server that never answers, or that sends chunk extensions without end, beside a healthy
// reserve: the reserve's share of the frames.
void sidsSilentMainRow(Row &row, const Context &ctx);
void sidsChunkExtensionsMainRow(Row &row, const Context &ctx);
// SiDS to a server whose certificate nobody trusts, the connector rebuilt every second by a TNC that
// closes each connection after 10 frames: the lines of the certificate's note.
void sidsRebuiltCertificateRow(Row &row, const Context &ctx);

// satellite_sim on the bus while three clients send Ping flat out.
void simPingFloodRow(Row &row, const Context &ctx);

// zelmont_app with its window while the gateway relays a telemetry flood to it.
void ccRelayedFloodRow(Row &row, const Context &ctx);
// zelmont_app under a file-size limit (ulimit -f 10240) during the relayed flood.
void ccFileSizeLimitRow(Row &row, const Context &ctx);

} // namespace floods
