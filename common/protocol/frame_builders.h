#pragma once

#include "ax25_header.h"
#include "frame_records.h"
#include "telbus_message.h"

#include <QByteArray>

#include <optional>

// Builders of the client/server frames. Each returns the finished frame and keeps nothing.
// The overloads that take time_ms exist so a caller (or a test) can fix the clock; the others
// stamp the frame with the current UTC time in milliseconds since the epoch.

// Start mark, type, 0, length = payload size + 12, payload, end mark.
QByteArray buildFrame(const QByteArray &payload, quint16 type);

// Head bytes, then exactly msg->dlen data bytes (zero-filled where the message holds fewer),
// then the AX.25 block when given. An absent message (nullptr) gives an empty array.
QByteArray buildMessageFrame(const telbus_message *msg, const QByteArray &head, quint16 type,
                             const std::optional<AX25Header> &ax25 = std::nullopt);

QByteArray buildMsg2SatFrame(const telbus_message &msg, quint32 tag);

QByteArray buildMsg2AppFrame(const telbus_message &msg, quint64 stampId, quint32 status, quint32 dir,
                             quint32 tag, const std::optional<AX25Header> &ax25 = std::nullopt);
QByteArray buildMsg2AppFrame(const telbus_message &msg, quint64 stampId, quint32 status, quint32 dir,
                             quint32 tag, const std::optional<AX25Header> &ax25, quint64 timeMs);
// The same record written to `out`, which holds msg2AppFrameLength(msg, ax25) bytes: for a sender
// that writes many records and would otherwise allocate a buffer for each.
int msg2AppFrameLength(const telbus_message &msg, const std::optional<AX25Header> &ax25);
void writeMsg2AppFrame(char *out, const telbus_message &msg, quint64 stampId, quint32 status, quint32 dir,
                       quint32 tag, const std::optional<AX25Header> &ax25, quint64 timeMs);
// Where the tag sits in such a record, so that one record can be sent tagged and untagged.
constexpr int Msg2AppTagOffset = FRAME_HEADER_SIZE + tgs_telbus_to_app_t::TagOffset;

QByteArray buildSrvInfoFrame();
QByteArray buildSrvInfoFrame(quint64 timeMs);

QByteArray buildSrvStateFrame(quint32 hwState, quint32 hwInfo);

// The control center's identification; satSim is 1 for a client that simulates the satellite side.
QByteArray buildAppInfoFrame(bool satSim = false);
