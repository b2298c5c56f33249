#pragma once

#include "telbus_message.h"

// A message with these header words; dlen follows the data.
inline telbus_message telbusMessage(quint16 id, quint16 src, quint16 dst, const QByteArray &data)
{
    telbus_message m;
    m.msg_id = id;
    m.src = src;
    m.dst = dst;
    m.setData(data);
    return m;
}
