/*
 * Cuts the AGW byte stream into frames. feed appends the new bytes, then switches between reading
 * a 36-byte header and waiting for its data block, so m_header with m_headerPending keeps a
 * half-read frame across calls. An oversized DataLen sets the failed state, and from then on every
 * feed returns nothing until reset.
 */
#include "agw_frame_parser.h"

namespace zgw {

QVector<AgwFrame> AgwFrameParser::feed(const QByteArray &bytes)
{
    QVector<AgwFrame> frames;
    if (m_failed)
        return frames;
    m_buffer.append(bytes);
    for (;;) {
        const int available = m_buffer.size() - m_pos;
        if (!m_headerPending) {
            if (available < AgwHeader::Size)
                break;
            m_header = AgwHeader::fromBytes(m_buffer.constData() + m_pos);
            m_pos += AgwHeader::Size;
            // The whole buffer is dropped, so bufferedBytes reads 0, but frames completed earlier
            // in this same call are still returned.
            if (m_header.dataLen > MaxDataLen) {
                m_failed = true;
                m_failedLen = m_header.dataLen;
                m_buffer.clear();
                m_pos = 0;
                return frames;
            }
            m_headerPending = true;
            continue;
        }
        // m_pos never passes the buffer size, so the cast is exact. A header with DataLen 10 and 4
        // bytes at hand waits for the next feed.
        if (quint32(available) < m_header.dataLen)
            break;
        AgwFrame frame;
        frame.header = m_header;
        frame.data = m_buffer.mid(m_pos, int(m_header.dataLen));
        m_pos += int(m_header.dataLen);
        m_headerPending = false;
        frames.append(frame);
    }
    // Drop consumed bytes so the buffer holds at most one unfinished frame.
    if (m_pos > 0) {
        m_buffer.remove(0, m_pos);
        m_pos = 0;
    }
    return frames;
}

void AgwFrameParser::reset()
{
    m_buffer.clear();
    m_pos = 0;
    m_headerPending = false;
    m_header = AgwHeader();
    m_failed = false;
    m_failedLen = 0;
}

} // namespace zgw
