/*
 * Cuts frames out of buffered bytes using a read offset into one QByteArray. next hunts for the
 * start mark and asks examine whether a whole, well-formed frame begins there. If it does, next
 * hands the frame out and moves past it; if not, it drops one byte and hunts on. Consumed bytes
 * stay behind m_pos until compact removes them, either when next runs out of frames or before new
 * bytes are appended behind pending ones.
 */
#include "frame_reader.h"

#include <QtEndian>

#include <cstring>

namespace {

// The start mark is written little-endian, so on the wire its low byte 0x5E comes first and 0xBA
// second.
constexpr uchar StartLow = FRAME_START_MARK & 0xFF;
constexpr uchar StartHigh = FRAME_START_MARK >> 8;

// Offset of dlen in the frame and the frame length without data, per message type.
constexpr int Msg2SatDlenAt = FRAME_HEADER_SIZE + 10;
// In a MSG2APP head, dlen follows 34 bytes of dir, status, time_ms, stamp_id, tag, msg_id, src and
// dst.
constexpr int Msg2AppDlenAt = FRAME_HEADER_SIZE + 34;
constexpr quint32 Msg2SatBase = FRAME_OVERHEAD + tgs_app_to_telbus_t::Size;
constexpr quint32 Msg2AppBase = FRAME_OVERHEAD + tgs_telbus_to_app_t::Size;

} // namespace

FrameReader::FrameReader(std::initializer_list<quint16> acceptedTypes) : m_accepted(acceptedTypes) {}

FrameReader::FrameReader(const QVector<quint16> &acceptedTypes) : m_accepted(acceptedTypes) {}

FrameReader FrameReader::forControlCenter()
{
    return FrameReader({TYPE_SRVINFO, TYPE_MSG2APP, TYPE_SRVSTATE});
}

FrameReader FrameReader::forGateway()
{
    return FrameReader({TYPE_APPINFO, TYPE_MSG2SAT, TYPE_MSG2APP});
}

void FrameReader::append(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return;
    if (m_pos == m_buffer.size()) {
        // Nothing pending: share the caller's bytes instead of copying them.
        m_buffer = bytes;
        m_pos = 0;
        return;
    }
    compact();
    m_buffer.append(bytes);
}

void FrameReader::clear()
{
    m_buffer.clear();
    m_pos = 0;
}

// typeWord is the type and the reserved word read as one u32, so a frame whose reserved word is
// nonzero never matches an accepted type.
bool FrameReader::accepts(quint32 typeWord) const
{
    for (quint16 t : m_accepted) {
        if (typeWord == t)
            return true;
    }
    return false;
}

void FrameReader::drop(int n)
{
    m_pos += n;
    m_droppedBytes += quint64(n);
}

void FrameReader::compact()
{
    if (m_pos == 0)
        return;
    if (m_pos >= m_buffer.size())
        m_buffer.clear();
    else
        m_buffer.remove(0, m_pos);
    m_pos = 0;
}

// p points at a start mark; decides from the avail bytes held whether a whole frame starts there.
FrameReader::Verdict FrameReader::examine(const uchar *p, int avail, quint32 *length) const
{
    if (avail < FRAME_HEADER_SIZE)
        return Verdict::NeedMore;
    if (!accepts(qFromLittleEndian<quint32>(p + 2)))
        return Verdict::NotAFrame;

    const quint32 len = qFromLittleEndian<quint32>(p + 6);
    // Checked before any size rule, so no length beyond the largest possible frame can make the
    // reader wait for more bytes.
    if (len > MaxFrameLength)
        return Verdict::NotAFrame;

    switch (qFromLittleEndian<quint16>(p + 2)) {
    case TYPE_APPINFO:
        if (len != FRAME_OVERHEAD + tgs_app_info_t::Size)
            return Verdict::NotAFrame;
        break;
    case TYPE_SRVINFO:
        if (len != FRAME_OVERHEAD + tgs_srv_info_t::Size)
            return Verdict::NotAFrame;
        break;
    case TYPE_SRVSTATE:
        if (len != FRAME_OVERHEAD + tgs_srv_state_t::Size)
            return Verdict::NotAFrame;
        break;
    case TYPE_MSG2SAT: {
        // After the range check, dlen must still be read: the header alone cannot tell the data
        // size, so up to 22 bytes are needed before deciding.
        if (len < Msg2SatBase || len > Msg2SatBase + 0xFFFF)
            return Verdict::NotAFrame;
        if (avail < Msg2SatDlenAt + 2)
            return Verdict::NeedMore;
        const quint32 dlen = qFromLittleEndian<quint16>(p + Msg2SatDlenAt);
        if (len != Msg2SatBase + dlen)
            return Verdict::NotAFrame;
        break;
    }
    case TYPE_MSG2APP: {
        if (len < Msg2AppBase || len > Msg2AppBase + 0xFFFF + AX25Header::Size)
            return Verdict::NotAFrame;
        if (avail < Msg2AppDlenAt + 2)
            return Verdict::NeedMore;
        const quint32 dlen = qFromLittleEndian<quint16>(p + Msg2AppDlenAt);
        // Both sizes are accepted, with and without the 17-byte AX.25 block; for dlen 5, a length
        // of 57 or 74.
        if (len != Msg2AppBase + dlen && len != Msg2AppBase + dlen + AX25Header::Size)
            return Verdict::NotAFrame;
        break;
    }
    default:
        // An accepted type this reader has no length rule for is never taken.
        return Verdict::NotAFrame;
    }

    if (quint32(avail) < len)
        return Verdict::NeedMore;
    // The end mark is checked only once the whole frame is held, at len - 2.
    if (qFromLittleEndian<quint16>(p + len - FRAME_END_MARK_SIZE) != FRAME_END_MARK)
        return Verdict::NotAFrame;
    *length = len;
    return Verdict::Whole;
}

bool FrameReader::next(Frame *out)
{
    for (;;) {
        const int avail = m_buffer.size() - m_pos;
        if (avail <= 0)
            break;
        const uchar *p = reinterpret_cast<const uchar *>(m_buffer.constData()) + m_pos;

        // Hunt: skip straight to the next byte that could begin a start mark.
        if (p[0] != StartLow) {
            const void *hit = std::memchr(p + 1, StartLow, size_t(avail - 1));
            drop(hit ? int(static_cast<const uchar *>(hit) - p) : avail);
            continue;
        }
        // A lone first byte at the end of the buffer is kept until the next append shows whether a
        // start mark follows.
        if (avail < 2)
            break;
        if (p[1] != StartHigh) {
            drop(1);
            continue;
        }

        quint32 length = 0;
        const Verdict v = examine(p, avail, &length);
        if (v == Verdict::NeedMore)
            break;
        if (v == Verdict::NotAFrame) {
            // Only candidates with a full header and an accepted type word count as rejected.
            // Every refusal drops just one byte, so a start mark inside a bad frame can still be
            // found.
            if (avail >= FRAME_HEADER_SIZE && accepts(qFromLittleEndian<quint32>(p + 2)))
                ++m_rejectedFrames;
            drop(1);
            continue;
        }

        if (out) {
            out->type = qFromLittleEndian<quint16>(p + 2);
            out->payload = QByteArray(reinterpret_cast<const char *>(p) + FRAME_HEADER_SIZE,
                                      int(length) - FRAME_OVERHEAD);
            out->endMark = qFromLittleEndian<quint16>(p + length - FRAME_END_MARK_SIZE);
        }
        m_pos += int(length);
        ++m_framesRead;
        return true;
    }
    // Removing the consumed prefix here leaves only a frame still arriving in the buffer.
    compact();
    return false;
}
