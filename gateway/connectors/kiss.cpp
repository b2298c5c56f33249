#include "kiss.h"

#include <QPointer>
#include <QTcpSocket>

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
    AX25_interface::OnConnected();
}

void KISS::OnReadyRead()
{
    const QVector<QByteArray> frames = m_decoder.feed(socket()->readAll());
    QPointer<KISS> self(this);
    for (const QByteArray &frame : frames) {
        emit PacketArrived(frame);
        if (!self)
            return;
    }
}

void KISS::resetReceiver()
{
    m_decoder.reset();
}

} // namespace zgw
