#pragma once

#include <QByteArray>
#include <QVector>

namespace zgw {

// KISS framing: FEND 0xC0 around every frame; inside it FEND is sent as FESC TFEND (DB DC) and
// FESC as FESC TFESC (DB DD). The first byte of a frame is the command: TNC port in the high
// nibble, frame type in the low one (0 = data).
namespace kiss {
constexpr quint8 FEND = 0xC0;
constexpr quint8 FESC = 0xDB;
constexpr quint8 TFEND = 0xDC;
constexpr quint8 TFESC = 0xDD;
constexpr quint8 DataFrame = 0x00;
// The largest frame we take: a 17-byte AX.25 block and one message of the largest size.
constexpr int MaxFrame = 17 + 8 + 0xFFFF;
} // namespace kiss

// Every byte escaped.
QByteArray kissEscape(const QByteArray &bytes);
// FEND, the escaped bytes (command byte first), FEND.
QByteArray kissEncodeFrame(const QByteArray &commandAndData);

// Stream decoder: feed it whatever the socket delivered; it keeps a partial frame and a pending
// escape across calls and returns the complete data frames (command byte included, escapes
// undone). Empty frames and frames of any type but data are dropped; a frame above kiss::MaxFrame
// is dropped whole (counted in oversizedFrames) and decoding resumes at the next FEND.
class KissDecoder
{
public:
    QVector<QByteArray> feed(const QByteArray &bytes);
    QVector<QByteArray> feed(const char *data, int size);
    void reset();

    int oversizedFrames() const { return m_oversized; }
    int droppedFrames() const { return m_dropped; } // non-data frames
    int bufferedBytes() const { return m_frame.size(); }

private:
    void endFrame(QVector<QByteArray> &out);

    QByteArray m_frame;
    bool m_escape = false;
    bool m_discard = false; // the current frame outgrew the limit
    int m_oversized = 0;
    int m_dropped = 0;
};

} // namespace zgw
