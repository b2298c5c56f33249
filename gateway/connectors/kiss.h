#pragma once

#include "ax25_interface.h"
#include "kiss_decoder.h"

namespace zgw {

// The AX.25 interface that talks to a KISS TNC over TCP: one KISS data frame per payload, and a
// stream decoder for what the TNC delivers (frames may arrive split or merged in any way).
class KISS : public AX25_interface
{
    Q_OBJECT
public:
    KISS(const QByteArray &groundCallsign, const QByteArray &boardCallsign, quint8 groundSsid,
         quint8 boardSsid, QObject *parent = nullptr);

public slots:
    bool send(const QByteArray &payload) override;
    void OnConnected() override;

protected:
    void resetReceiver() override;
    void decode(const QByteArray &piece, std::deque<QByteArray> &frames) override;

private:
    KissDecoder m_decoder;
};

} // namespace zgw
