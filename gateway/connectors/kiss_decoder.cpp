/*
 * Encodes outgoing KISS frames and decodes the TNC's stream. The decoder is a byte state machine
 * that keeps the partial frame, a pending escape and a discard flag across feed calls, so a frame
 * split over several TCP reads comes out whole.
 */
#include "kiss_decoder.h"

namespace zgw {

QByteArray kissEscape(const QByteArray &bytes)
{
    QByteArray out;
    // Reserves room for about one escape per 16 bytes plus the two FENDs; append grows the buffer
    // if more are needed.
    out.reserve(bytes.size() + bytes.size() / 16 + 2);
    for (const char ch : bytes) {
        const quint8 b = quint8(ch);
        if (b == kiss::FEND) {
            out.append(char(kiss::FESC));
            out.append(char(kiss::TFEND));
        } else if (b == kiss::FESC) {
            out.append(char(kiss::FESC));
            out.append(char(kiss::TFESC));
        } else {
            out.append(ch);
        }
    }
    return out;
}

QByteArray kissEncodeFrame(const QByteArray &commandAndData)
{
    QByteArray out;
    const QByteArray escaped = kissEscape(commandAndData);
    out.reserve(escaped.size() + 2);
    out.append(char(kiss::FEND));
    out.append(escaped);
    out.append(char(kiss::FEND));
    return out;
}

QVector<QByteArray> KissDecoder::feed(const QByteArray &bytes)
{
    return feed(bytes.constData(), bytes.size());
}

QVector<QByteArray> KissDecoder::feed(const char *data, int size)
{
    QVector<QByteArray> out;
    for (int i = 0; i < size; ++i) {
        quint8 b = quint8(data[i]);
        // FEND always ends a frame, even right after FESC, and it drops the pending escape.
        if (b == kiss::FEND) {
            m_escape = false;
            endFrame(out);
            continue;
        }
        if (m_escape) {
            m_escape = false;
            // FESC TFEND decodes to C0, FESC TFESC to DB.
            if (b == kiss::TFEND)
                b = kiss::FEND;
            else if (b == kiss::TFESC)
                b = kiss::FESC;
            // any other byte after FESC is kept as it is
        } else if (b == kiss::FESC) {
            m_escape = true;
            continue;
        }
        if (m_discard)
            continue;
        // Once the frame holds MaxFrame bytes, the next byte marks it oversized: its buffer is
        // freed, the rest up to the next FEND is skipped, and it is counted once.
        if (m_frame.size() >= kiss::MaxFrame) {
            m_discard = true;
            m_frame.clear();
            m_frame.squeeze();
            ++m_oversized;
            continue;
        }
        m_frame.append(char(b));
    }
    return out;
}

void KissDecoder::endFrame(QVector<QByteArray> &out)
{
    if (m_discard) {
        m_discard = false;
        m_frame.clear();
        return;
    }
    // Back-to-back FENDs give empty frames, which are skipped without being counted.
    if (m_frame.isEmpty())
        return;
    // Only the low nibble is checked, so data frames for any TNC port pass: a command of 0x10
    // passes, while 0x01 is dropped and counted.
    if ((quint8(m_frame.at(0)) & 0x0F) == kiss::DataFrame)
        out.append(m_frame);
    else
        ++m_dropped;
    m_frame.clear();
}

void KissDecoder::reset()
{
    // The counters are kept across resets.
    m_frame.clear();
    m_escape = false;
    m_discard = false;
}

} // namespace zgw
