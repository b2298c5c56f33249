#pragma once

#include "telbus_tcp_client.h"
#include "tool_bar.h"

#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QSharedPointer>
#include <QString>
#include <QTimer>

class QAction;
class QPushButton;
class TelbusTableRecord;

// The control center's face of the server link: owns the TelbusTCPclient, shows the server and
// satellite-link states in a tool bar, connects and disconnects on the operator's word, retries
// every second after an error, follows the serverAddress and serverPort parameters, sends the
// commands that the History model hands out and passes received message records on.
class TgdTcpClient : public QObject
{
    Q_OBJECT

public:
    // satSim: identify as a client that simulates the satellite side (never the control center
    // itself; only test and simulator tools set it).
    TgdTcpClient(const QString &address, int port, QObject *parent = nullptr, bool satSim = false);
    ~TgdTcpClient() override;

    QString address() const { return m_address; }
    quint16 port() const { return m_port; }

    TelbusTCPclient *link() const { return m_link; }
    // The tool bar that start-up adds to the main window.
    ToolBar *toolBar() const { return m_toolBar; }
    QPushButton *connectButton() const { return m_button; }
    QAction *serverAction() const { return m_serverAction; }
    QAction *satelliteAction() const { return m_satelliteAction; }
    TelbusTCPclient::ConnState shownState() const { return m_shownState; }
    TelbusTCPclient::HwConnState shownHwState() const { return m_shownHwState; }
    bool isRetrying() const { return m_reconnectTimer.isActive(); }
    int retryIntervalMs() const { return m_reconnectTimer.interval(); }

    // Sends one command tagged with its History record id. False when it could not be queued
    // (link not connected and identified, data size not its dlen, queue full): the caller marks
    // the record "Error tx" at once.
    bool sendRecord(uint recordId, const telbus_message &msg);

    // Reads a port value as the configuration gives it: decimal, 0 when it is not a 16-bit number.
    static quint16 portFromText(const QString &text);

signals:
    void telbus_RX_message(telbus_message msg, QByteArray data, tgs_telbus_to_app_t tgdMsg, QString callsign);
    void signal_callsign_received(QString callsign);
    // A command with this record id did not reach the gateway, or was not confirmed before its
    // connection ended. The same outcome also travels as telbus_RX_message: an echo of the
    // command with status 0 (not delivered), so the History marks its row "Error tx" the way it
    // marks a failure the gateway reports.
    void sendFailed(uint recordId);

public slots:
    // The History model's send road: sends the record tagged with its record id and marks it
    // "Sending" (WAITTX), or "Error tx" (SENTERR) when it cannot go: link not connected and
    // identified, or data that do not match the record's length.
    void can_send_from_que(QSharedPointer<TelbusTableRecord> rec_ptr);
    // Connects to the stored address and port; start-up calls it once the window is up.
    void startClient();
    void slotParmChanged(QString name, QString value);
    void slot_telbus_RX_message(telbus_message msg, QByteArray data, tgs_telbus_to_app_t tgdMsg,
                                QString callsign);
    void slot_callsign_received(QString callsign);
    void slotReconnect_toServer();
    void slotActionConnTriggered(bool checked);
    void handleReconnectTimeout();
    void slotChangeStatus(TelbusTCPclient::ConnState newStatus);
    void slotChangeHwStatus(TelbusTCPclient::HwConnState newStatus);

private:
    void disconnectLink();
    void emitFailedEcho(uint recordId, const telbus_message &header);

    QString m_address;
    quint16 m_port = 0;
    TelbusTCPclient *m_link = nullptr;
    TelbusTCPclient::ConnState m_shownState = TelbusTCPclient::ConnNone;
    TelbusTCPclient::HwConnState m_shownHwState = TelbusTCPclient::HwConnUnknown;

    QPointer<ToolBar> m_toolBar;
    QPushButton *m_button = nullptr;
    QAction *m_serverAction = nullptr;
    QAction *m_satelliteAction = nullptr;

    QIcon m_iconSatError;
    QIcon m_iconSatPending;
    QIcon m_iconSatOk;
    QIcon m_iconServerError;
    QIcon m_iconServerPending;
    QIcon m_iconServerOk;
    QIcon m_iconServerNone;

    QTimer m_reconnectTimer;
};
