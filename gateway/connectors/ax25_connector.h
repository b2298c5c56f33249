#pragma once

#include "abstract_connector.h"
#include "ax25_interface.h"
#include "send_turns.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QTimer>

namespace zgw {

class SidsForwarder;
class TelbusConfigData;

// The connector of the AX.25 radio link: one message per transmitted frame through a packet-radio
// engine (KISS or AGWPE interface, owned), every received frame split into its messages and
// delivered with its AX.25 block, frames of known satellites forwarded to SiDS servers, and every
// frame written to the run's radio frame logs. GUI thread only.
class AX25_connector : public AbstractConnector
{
    Q_OBJECT
public:
    // Longest time a connection may take before the link counts as failed.
    static constexpr int DefaultConnectTimeoutMs = 15000;

    AX25_connector(AX25_interface *interface, const QString &host, quint16 port, QObject *parent = nullptr);
    ~AX25_connector() override;

    // The SiDS keys; with the station keys set, also the radio frame logs (opened once per run).
    void readConfig(const TelbusConfigData &config);

    AX25_interface *interface() const { return m_interface; }
    SidsForwarder *sids() const { return m_sids; }
    bool logsFrames() const { return m_logFrames; }

    // The engine's address; used from the next HW_init on.
    QString host;
    quint16 port = 0;
    int connectTimeoutMs = DefaultConnectTimeoutMs;

    void forwardToSids(const QByteArray &frame, const QDateTime &utc);

public slots:
    void HW_init() override;
    void HW_close() override;
    // -1 when the engine is not connected, the message is inconsistent or the write failed.
    qint64 sendMessage(const telbus_message &msg) override;
    bool isSendBacklogged() const override;

    void OnConnected();
    void OnError(QAbstractSocket::SocketError socketError);
    void OnPacketArrived(QByteArray frame);

private:
    void onConnectTimeout();
    // The engine took bytes: a waiting bridge may have its room.
    void onBytesWritten();
    QString target() const;
    // Logs a failed attempt unless the last one to the same engine failed the same way.
    void reportFailure(const QString &text);

    AX25_interface *m_interface = nullptr;
    SidsForwarder *m_sids = nullptr;
    QTimer m_connectTimer;
    bool m_logFrames = false;
    // Bridges and clients take turns for the room the engine frees; what is written keeps its order.
    send_turns m_turns;
    bool m_heldBack = false; // the last frame was held back for a bridge's or the clients' turn
};

} // namespace zgw
