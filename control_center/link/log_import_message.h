#pragma once

#include "frame_records.h"
#include "telbus_message.h"

#include <QString>
#include <functional>

// One message read back from a log: the record head the gateway would have sent (direction,
// status, time, stamp id, the logged length), the message with its data (dlen follows the data
// read), and the callsign (empty when the log has none). outcomeKnown is false for a command
// whose line was written when it was handed out for sending and whose outcome the log does not
// hold: it was sent, and is not known to have failed. savedStatus is the status of a command's row
// of a saved History that was neither sent nor refused ("Sending" and the like), as its own status
// word gave it (a TelbusTableRecord::PacketStatus); -1 for every other line.
struct LogImportMessage
{
    tgs_telbus_to_app_t header;
    telbus_message msg;
    QString callsign;
    bool outcomeKnown = true;
    int savedStatus = -1;
};

using LogImportSink = std::function<void(const LogImportMessage &)>;
