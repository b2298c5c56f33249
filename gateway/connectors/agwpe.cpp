#include "agwpe.h"

#include <QPointer>
#include <QTcpSocket>

namespace zgw {

AGWPE::AGWPE(const QByteArray &groundCallsign, const QByteArray &boardCallsign, quint8 groundSsid,
             quint8 boardSsid, QObject *parent)
    : AX25_interface(groundCallsign, boardCallsign, groundSsid, boardSsid, parent)
{
}

bool AGWPE::send(const QByteArray &payload)
{
    if (!isReady())
        return false;
    const QByteArray data = currentHeader().toBytes() + payload;
    return writeToEngine(AgwHeader::rawFrame(groundCallsign, groundSsid, boardCallsign, boardSsid, data));
}

void AGWPE::OnConnected()
{
    if (!writeToEngine(AgwHeader::rawFramesRequest())) {
        failConnection(QStringLiteral("AGWPE: the raw-frame request could not be sent"));
        return;
    }
    AX25_interface::OnConnected();
}

void AGWPE::OnReadyRead()
{
    const QVector<AgwFrame> frames = m_parser.feed(socket()->readAll());
    QPointer<AGWPE> self(this);
    for (const AgwFrame &frame : frames) {
        if (frame.header.dataKind != 'K')
            continue;
        emit PacketArrived(frame.data);
        if (!self)
            return;
    }
    if (m_parser.failed())
        failConnection(QStringLiteral("AGWPE: a frame announces %1 data bytes (at most %2); connection reset")
                           .arg(m_parser.failedDataLen())
                           .arg(AgwFrameParser::MaxDataLen));
}

void AGWPE::resetReceiver()
{
    m_parser.reset();
}

} // namespace zgw
