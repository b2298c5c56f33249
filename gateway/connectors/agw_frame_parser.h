#pragma once

#include "agw_header.h"

#include <QByteArray>
#include <QVector>

namespace zgw {

struct AgwFrame
{
    AgwHeader header;
    QByteArray data;
};

// Stream parser for what an AGW Packet Engine sends: a header, then DataLen bytes. It keeps a
// partial header or data block across calls. A DataLen above MaxDataLen can only be a broken or
// hostile stream: the parser then stops (failed() is true) until reset(), and its owner drops the
// connection.
class AgwFrameParser
{
public:
    // A 17-byte AX.25 block and one message of the largest size, after the port byte.
    static constexpr quint32 MaxDataLen = 1 + 16 + 8 + 0xFFFF;

    // Complete frames of every kind, in order.
    QVector<AgwFrame> feed(const QByteArray &bytes);
    void reset();

    bool failed() const { return m_failed; }
    quint32 failedDataLen() const { return m_failedLen; }
    int bufferedBytes() const { return m_buffer.size() - m_pos; }

private:
    QByteArray m_buffer;
    int m_pos = 0; // start of unread bytes in m_buffer
    bool m_headerPending = false;
    AgwHeader m_header;
    bool m_failed = false;
    quint32 m_failedLen = 0;
};

} // namespace zgw
