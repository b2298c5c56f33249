#pragma once

#include "ax25_header.h"
#include "frame_records.h"
#include "telbus_message.h"

#include <QByteArray>

#include <optional>

// A MSG2SAT frame read apart.
struct Msg2SatFrame
{
    quint32 tag = 0;
    telbus_message message;
};

// A MSG2APP frame read apart; ax25 is set when the frame carries the AX.25 block.
struct Msg2AppFrame
{
    tgs_telbus_to_app_t header;
    telbus_message message;
    std::optional<AX25Header> ax25;
};

// One frame as cut out of the stream: its type, the bytes between header and end mark, and the
// end mark as it was received. The views check type and sizes themselves, so they are safe on
// any Frame, including one built by hand.
struct Frame
{
    quint16 type = 0;
    QByteArray payload;
    quint16 endMark = FRAME_END_MARK;

    bool hasEndMark() const { return endMark == FRAME_END_MARK; }

    std::optional<Msg2SatFrame> msg2Sat() const;
    std::optional<Msg2AppFrame> msg2App() const;
    // An identification counts only with its end mark in place.
    std::optional<tgs_app_info_t> appInfo() const;
    std::optional<tgs_srv_info_t> srvInfo() const;
    std::optional<tgs_srv_state_t> srvState() const;
};
