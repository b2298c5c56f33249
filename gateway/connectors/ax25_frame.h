#pragma once

#include "ax25_callsign.h"
#include "ax25_header.h"
#include "telbus_message.h"

#include <QByteArray>
#include <QString>
#include <QVector>

#include <array>

namespace zgw {

// AX.25 address fields as the radio link uses them: six callsign characters shifted left by one
// bit and padded with shifted spaces, then an SSID byte.

// The six address bytes of a callsign: its first six bytes, padded with spaces, each shifted left.
std::array<quint8, 6> ax25_encode_callsign(const QByteArray &callsign);

// The 17-byte block put in front of every transmitted payload. SSIDs have four bits in the
// address byte; higher bits are dropped so they never reach the reserved and command bits.
void ax25_build_header(AX25Header &hdr, const QByteArray &groundCallsign, const QByteArray &boardCallsign,
                       quint8 groundSsid, quint8 boardSsid);
AX25Header ax25_build_header(const QByteArray &groundCallsign, const QByteArray &boardCallsign,
                             quint8 groundSsid, quint8 boardSsid);

// One received frame: its first 17 bytes are the AX.25 block, the messages follow. A frame shorter
// than 17 bytes carries no message and leaves *hdr untouched; returns whether the frame had a block.
bool ax25_split_frame(const QByteArray &frame, AX25Header *hdr, QVector<telbus_message> *messages,
                      bool *truncated = nullptr);

} // namespace zgw
