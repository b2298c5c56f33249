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

// zelmont_app with its window while the gateway relays a telemetry flood to it.
void ccRelayedFloodRow(Row &row, const Context &ctx);
// zelmont_app under a file-size limit (ulimit -f 10240) during the relayed flood.
void ccFileSizeLimitRow(Row &row, const Context &ctx);

} // namespace floods
