/*
 * The AX.25 connector built on a new AGWPE interface, which the base constructor takes as its
 * child. The only extra behaviour is a console line when the link becomes ready.
 */
#include "agwpe_connector.h"

#include "agwpe.h"

#include <QDebug>

namespace zgw {

AGWPE_connector::AGWPE_connector(const QString &host, quint16 port, const QByteArray &groundCallsign,
                                 const QByteArray &boardCallsign, quint8 groundSsid, quint8 boardSsid,
                                 QObject *parent)
    : AX25_connector(new AGWPE(groundCallsign, boardCallsign, groundSsid, boardSsid), host, port, parent)
{
    connectorName = QStringLiteral("AGWPE");
}

void AGWPE_connector::setState(zgw::AbstractConnector::HWState newState)
{
    // The line is printed before the base class handles the new state.
    if (newState == HW_READY)
        qInfo().noquote() << "Connected to AGWPE server!\n";
    AX25_connector::setState(newState);
}

} // namespace zgw
