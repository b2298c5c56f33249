#pragma once

#include "agw_frame_parser.h"
#include "ax25_interface.h"

namespace zgw {

// The AX.25 interface that talks to an AGW Packet Engine over TCP: it asks for raw frames ('k')
// when connected, sends every payload as a raw frame ('K') and passes on the raw frames the engine
// delivers. A header announcing more data than any frame can hold drops the connection.
class AGWPE : public AX25_interface
{
    Q_OBJECT
public:
    AGWPE(const QByteArray &groundCallsign, const QByteArray &boardCallsign, quint8 groundSsid,
          quint8 boardSsid, QObject *parent = nullptr);

public slots:
    bool send(const QByteArray &payload) override;
    void OnConnected() override;

protected:
    void resetReceiver() override;
    // Only raw frames ('K') are handed on; frames of every other kind are dropped.
    void decode(const QByteArray &piece, std::deque<QByteArray> &frames) override;
    QString streamFailure() const override;

private:
    AgwFrameParser m_parser;
};

} // namespace zgw
