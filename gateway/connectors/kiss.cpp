/*
 * Adapts the AX.25 interface to a KISS TNC: a send wraps the header and the payload in one KISS
 * frame, and received bytes go through a KissDecoder whose partial state is cleared at each new
 * connection.
 */
#include "kiss.h"

namespace zgw {

KISS::KISS(const QByteArray &groundCallsign, const QByteArray &boardCallsign, quint8 groundSsid,
           quint8 boardSsid, QObject *parent)
    : AX25_interface(groundCallsign, boardCallsign, groundSsid, boardSsid, parent)
{
}

bool KISS::send(const QByteArray &payload)
{
    // The block's first byte is the KISS command: data frame, TNC port 0.
    return writeToEngine(kissEncodeFrame(currentHeader().toBytes() + payload));
}

void KISS::OnConnected()
{
    // Adds nothing to the base handler, so the link is marked ready as soon as TCP connects.
    AX25_interface::OnConnected();
}

void KISS::decode(const QByteArray &piece, std::deque<QByteArray> &frames)
{
    const QVector<QByteArray> decoded = m_decoder.feed(piece);
    // Frames are appended in the order the decoder returns them, after any frames still waiting
    // from earlier pieces.
    frames.insert(frames.end(), decoded.begin(), decoded.end());
}

void KISS::resetReceiver()
{
    m_decoder.reset();
}

} // namespace zgw
