#pragma once

#include "telbus_message.h"

#include <QByteArray>
#include <QVector>

namespace zgw {

// Telbus messages as they travel in UDP datagrams and radio frames: back to back, each an 8-byte
// header (u16 msg_id, src, dst, dlen, little-endian) followed by dlen data bytes.

// The header and data of one message; empty when the message's data size is not its dlen.
QByteArray encodeTelbusMessage(const telbus_message &msg);

// The complete messages of bytes from offset on, in order. A message whose header or data would
// run past the end stops the split; it and anything after it are dropped (*truncated is then set).
QVector<telbus_message> splitTelbusMessages(const QByteArray &bytes, int offset = 0,
                                            bool *truncated = nullptr);

} // namespace zgw
