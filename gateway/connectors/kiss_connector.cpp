/*
 * Builds a radio connector around a new KISS interface and logs a console line when the link
 * becomes ready.
 */
#include "kiss_connector.h"

#include "kiss.h"

#include <QDebug>

namespace zgw {

KISS_connector::KISS_connector(const QString &host, quint16 port, const QByteArray &groundCallsign,
                               const QByteArray &boardCallsign, quint8 groundSsid, quint8 boardSsid,
                               QObject *parent)
    : AX25_connector(new KISS(groundCallsign, boardCallsign, groundSsid, boardSsid), host, port, parent)
{
    // The name is the same keyword that selects this connector in the configuration.
    connectorName = QStringLiteral("KISSTCP");
}

void KISS_connector::setState(zgw::AbstractConnector::HWState newState)
{
    // Only the move to HW_READY is announced; every state change still reaches the base class.
    if (newState == HW_READY)
        qInfo().noquote() << "Connected to KISS server!\n";
    AX25_connector::setState(newState);
}

} // namespace zgw
