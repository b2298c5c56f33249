/*
 * Assembles client/server frames as little-endian byte arrays: a 10-byte header whose length field
 * counts the whole frame, then the payload, then the end mark. Generic frames go through
 * buildFrame with a record serialized by its toBytes. Message frames size their data from dlen,
 * not from the data the message holds. MSG2APP records are written in place by writeMsg2AppFrame
 * into a buffer sized by msg2AppFrameLength, which buildMsg2AppFrame allocates. The overloads that
 * take no time read the clock once through nowMs.
 */
#include "frame_builders.h"

#include <QDateTime>
#include <QtEndian>

#include <cstring>

namespace {

// Writes v low byte first, the same layout as every other integer in a frame.
void appendU16(QByteArray *out, quint16 v)
{
    char b[2];
    qToLittleEndian<quint16>(v, b);
    out->append(b, 2);
}

QByteArray headerBytes(quint16 type, quint32 length)
{
    tgs_frame_hdr_t hdr;
    hdr.type = type;
    hdr.length = length;
    return hdr.toBytes();
}

// Wall-clock UTC milliseconds since the epoch, the stamp used when the caller passes no time.
quint64 nowMs()
{
    return quint64(QDateTime::currentMSecsSinceEpoch());
}

} // namespace

QByteArray buildFrame(const QByteArray &payload, quint16 type)
{
    QByteArray frame;
    frame.reserve(payload.size() + FRAME_OVERHEAD);
    // The length counts the header and end mark too: a 24-byte SRVSTATE payload gives 36.
    frame.append(headerBytes(type, quint32(payload.size()) + FRAME_OVERHEAD));
    frame.append(payload);
    appendU16(&frame, FRAME_END_MARK);
    return frame;
}

QByteArray buildMessageFrame(const telbus_message *msg, const QByteArray &head, quint16 type,
                             const std::optional<AX25Header> &ax25)
{
    if (!msg)
        return QByteArray();
    const int dlen = msg->dlen;
    const int tail = ax25 ? AX25Header::Size : 0;
    // The length follows dlen, not the data size, so the frame agrees with its head: a 12-byte
    // head with dlen 5 gives 12 + 12 + 5 = 29, or 46 with the AX.25 block.
    const quint32 length = quint32(FRAME_OVERHEAD + head.size() + dlen + tail);

    QByteArray frame;
    frame.reserve(int(length));
    frame.append(headerBytes(type, length));
    frame.append(head);
    // Never read more than the message holds: missing data bytes go out as zeros.
    const int have = qMin(dlen, msg->data.size());
    frame.append(msg->data.constData(), have);
    if (have < dlen)
        frame.append(dlen - have, '\0');
    if (ax25)
        frame.append(ax25->toBytes());
    appendU16(&frame, FRAME_END_MARK);
    return frame;
}

QByteArray buildMsg2SatFrame(const telbus_message &msg, quint32 tag)
{
    tgs_app_to_telbus_t head;
    head.tag = tag;
    head.msg_id = msg.msg_id;
    head.src = msg.src;
    head.dst = msg.dst;
    head.dlen = msg.dlen;
    return buildMessageFrame(&msg, head.toBytes(), TYPE_MSG2SAT);
}

QByteArray buildMsg2AppFrame(const telbus_message &msg, quint64 stampId, quint32 status, quint32 dir,
                             quint32 tag, const std::optional<AX25Header> &ax25)
{
    return buildMsg2AppFrame(msg, stampId, status, dir, tag, ax25, nowMs());
}

QByteArray buildMsg2AppFrame(const telbus_message &msg, quint64 stampId, quint32 status, quint32 dir,
                             quint32 tag, const std::optional<AX25Header> &ax25, quint64 timeMs)
{
    // The array can stay uninitialized because writeMsg2AppFrame fills every byte: header, head,
    // dlen data bytes, the optional block and the end mark.
    QByteArray frame(msg2AppFrameLength(msg, ax25), Qt::Uninitialized);
    writeMsg2AppFrame(frame.data(), msg, stampId, status, dir, tag, ax25, timeMs);
    return frame;
}

int msg2AppFrameLength(const telbus_message &msg, const std::optional<AX25Header> &ax25)
{
    // For dlen 5: 12 + 40 + 5 = 57 bytes, or 74 with the AX.25 block.
    return FRAME_OVERHEAD + tgs_telbus_to_app_t::Size + msg.dlen + (ax25 ? AX25Header::Size : 0);
}

void writeMsg2AppFrame(char *p, const telbus_message &msg, quint64 stampId, quint32 status, quint32 dir,
                       quint32 tag, const std::optional<AX25Header> &ax25, quint64 timeMs)
{
    // Every record of the gateway goes through here, filled in place.
    const int dlen = msg.dlen;
    tgs_frame_hdr_t frame;
    frame.type = TYPE_MSG2APP;
    // The header's length must equal the size of the caller's buffer; both come from
    // msg2AppFrameLength.
    frame.length = quint32(msg2AppFrameLength(msg, ax25));
    frame.writeTo(p);
    p += tgs_frame_hdr_t::Size;
    tgs_telbus_to_app_t head;
    head.dir = dir;
    head.status = status;
    head.time_ms = timeMs;
    head.stamp_id = stampId;
    head.tag = tag;
    head.msg_id = msg.msg_id;
    head.src = msg.src;
    head.dst = msg.dst;
    head.dlen = msg.dlen;
    head.writeTo(p);
    p += tgs_telbus_to_app_t::Size;
    // Never read more than the message holds: missing data bytes go out as zeros.
    const int have = qMin(dlen, msg.data.size());
    memcpy(p, msg.data.constData(), size_t(have));
    if (have < dlen)
        memset(p + have, 0, size_t(dlen - have));
    p += dlen;
    if (ax25) {
        const QByteArray block = ax25->toBytes();
        memcpy(p, block.constData(), size_t(AX25Header::Size));
        p += AX25Header::Size;
    }
    // The end mark lands in the last two bytes of the buffer.
    qToLittleEndian<quint16>(FRAME_END_MARK, p);
}

QByteArray buildSrvInfoFrame()
{
    return buildSrvInfoFrame(nowMs());
}

QByteArray buildSrvInfoFrame(quint64 timeMs)
{
    tgs_srv_info_t info;
    info.time_ms = timeMs;
    info.setName(QString::fromLatin1(SRV_INFO_NAME));
    return buildFrame(info.toBytes(), TYPE_SRVINFO);
}

QByteArray buildSrvStateFrame(quint32 hwState, quint32 hwInfo)
{
    tgs_srv_state_t state;
    state.hw_state = hwState;
    state.hw_info = hwInfo;
    return buildFrame(state.toBytes(), TYPE_SRVSTATE);
}

QByteArray buildAppInfoFrame(bool satSim)
{
    tgs_app_info_t info;
    info.setName(QString::fromLatin1(APP_INFO_NAME));
    info.sat_sim = satSim ? 1 : 0;
    return buildFrame(info.toBytes(), TYPE_APPINFO);
}
