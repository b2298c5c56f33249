#pragma once

#include "abstract_connector.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QString>

namespace zgw {

class UDP_PacketSender;

// The UDP message link: whole messages in datagrams to and from a multicast group (or one host).
// HW_READY only when binding and joining worked. GUI thread only.
class UDP_Connector : public AbstractConnector
{
    Q_OBJECT
public:
    UDP_Connector(const QString &host, quint16 port, QObject *parent = nullptr);

    UDP_PacketSender *sender() const { return m_sender; }

    // The group and port; used from the next HW_init on.
    QString host;
    quint16 port = 0;

public slots:
    void HW_init() override;
    void HW_close() override;
    // One datagram: the 8-byte header and the data. dlen when it went out whole, else -1.
    qint64 sendMessage(const telbus_message &msg) override;

    void OnConnected();
    void OnError(QAbstractSocket::SocketError socketError);
    void OnPacketArrived(QByteArray datagram);

private:
    UDP_PacketSender *m_sender = nullptr;
};

} // namespace zgw
