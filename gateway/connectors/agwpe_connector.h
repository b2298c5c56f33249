#pragma once

#include "ax25_connector.h"

namespace zgw {

// The AX.25 radio connector through an AGW Packet Engine over TCP.
class AGWPE_connector : public AX25_connector
{
    Q_OBJECT
public:
    AGWPE_connector(const QString &host, quint16 port, const QByteArray &groundCallsign,
                    const QByteArray &boardCallsign, quint8 groundSsid, quint8 boardSsid,
                    QObject *parent = nullptr);

public slots:
    void setState(zgw::AbstractConnector::HWState newState) override;
};

} // namespace zgw
