/*
 * The AGWPE flavour of the AX.25 interface. send places the current AX.25 block in front of the
 * payload inside a 'K' frame, a new connection first sends the 'k' request, and incoming bytes run
 * through one AgwFrameParser, whose failure text and reset are exposed through streamFailure and
 * resetReceiver.
 */
#include "agwpe.h"

namespace zgw {

AGWPE::AGWPE(const QByteArray &groundCallsign, const QByteArray &boardCallsign, quint8 groundSsid,
             quint8 boardSsid, QObject *parent)
    : AX25_interface(groundCallsign, boardCallsign, groundSsid, boardSsid, parent)
{
}

bool AGWPE::send(const QByteArray &payload)
{
    // Nothing is written while the engine link is not ready.
    if (!isReady())
        return false;
    const QByteArray data = currentHeader().toBytes() + payload;
    return writeToEngine(AgwHeader::rawFrame(groundCallsign, groundSsid, boardCallsign, boardSsid, data));
}

void AGWPE::OnConnected()
{
    // If the request cannot be written, the connection is failed and the base class never hears of
    // the connection.
    if (!writeToEngine(AgwHeader::rawFramesRequest())) {
        failConnection(QStringLiteral("AGWPE: the raw-frame request could not be sent"));
        return;
    }
    AX25_interface::OnConnected();
}

void AGWPE::decode(const QByteArray &piece, std::deque<QByteArray> &frames)
{
    for (const AgwFrame &frame : m_parser.feed(piece))
        if (frame.header.dataKind == 'K')
            frames.push_back(frame.data);
}

QString AGWPE::streamFailure() const
{
    if (!m_parser.failed())
        return QString();
    return QStringLiteral("AGWPE: a frame announces %1 data bytes (at most %2); connection reset")
        .arg(m_parser.failedDataLen())
        .arg(AgwFrameParser::MaxDataLen);
}

void AGWPE::resetReceiver()
{
    m_parser.reset();
}

} // namespace zgw
