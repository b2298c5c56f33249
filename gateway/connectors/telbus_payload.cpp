/*
 * Converts telbus messages to and from their wire layout. Encoding writes msg_id, src, dst and
 * dlen as little-endian u16 values and then the data. Splitting walks the buffer, reading each
 * dlen at header offset 6 to find where the next message starts.
 */
#include "telbus_payload.h"

#include <QtEndian>

namespace zgw {

namespace {

// Example: 0x1234 is appended as the bytes 34 12.
void appendU16(QByteArray &out, quint16 v)
{
    uchar b[2];
    qToLittleEndian(v, b);
    out.append(reinterpret_cast<const char *>(b), 2);
}

quint16 readU16(const char *p)
{
    return qFromLittleEndian<quint16>(reinterpret_cast<const uchar *>(p));
}

} // namespace

QByteArray encodeTelbusMessage(const telbus_message &msg)
{
    // An inconsistent message encodes as empty, which senders treat as a failure.
    if (!msg.isConsistent())
        return QByteArray();
    QByteArray out;
    out.reserve(telbus_message::HeaderSize + msg.data.size());
    appendU16(out, msg.msg_id);
    appendU16(out, msg.src);
    appendU16(out, msg.dst);
    appendU16(out, msg.dlen);
    out.append(msg.data);
    return out;
}

QVector<telbus_message> splitTelbusMessages(const QByteArray &bytes, int offset, bool *truncated)
{
    QVector<telbus_message> messages;
    if (truncated)
        *truncated = false;
    // A negative offset starts at 0; an offset past the end yields no messages and no truncation.
    if (offset < 0)
        offset = 0;
    const int size = bytes.size();
    const char *p = bytes.constData();
    int pos = offset;
    while (pos < size) {
        if (size - pos < telbus_message::HeaderSize) {
            if (truncated)
                *truncated = true;
            break;
        }
        const quint16 dlen = readU16(p + pos + 6);
        // Example: 10 bytes left with dlen 4 leave 2 data bytes, fewer than 4, so the split stops
        // and reports truncation.
        if (size - pos - telbus_message::HeaderSize < int(dlen)) {
            if (truncated)
                *truncated = true;
            break;
        }
        telbus_message msg;
        msg.msg_id = readU16(p + pos);
        msg.src = readU16(p + pos + 2);
        msg.dst = readU16(p + pos + 4);
        msg.dlen = dlen;
        msg.data = bytes.mid(pos + telbus_message::HeaderSize, dlen);
        messages.append(msg);
        pos += telbus_message::HeaderSize + int(dlen);
    }
    return messages;
}

} // namespace zgw
