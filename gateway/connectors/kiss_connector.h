#pragma once

#include "ax25_connector.h"

namespace zgw {

// The AX.25 radio connector through a KISS TNC over TCP.
class KISS_connector : public AX25_connector
{
    Q_OBJECT
public:
    KISS_connector(const QString &host, quint16 port, const QByteArray &groundCallsign,
                   const QByteArray &boardCallsign, quint8 groundSsid, quint8 boardSsid,
                   QObject *parent = nullptr);

public slots:
    void setState(zgw::AbstractConnector::HWState newState) override;
};

} // namespace zgw
