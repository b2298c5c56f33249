#pragma once

#include "abstract_connector.h"
#include "ax25_header.h"
#include "telbus_message.h"
#include "tgd_client_info.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <optional>

class RepeatedDiagnostic;

namespace zgw {

class AbstractConnectorFactory;
class TelbusConfigData;
class TelbusServerWidget;
class TelbusTCPserver;
class TelbusTelnet;
class TelnetBridgeSet;
struct can_transport;

// The hub of the gateway: routes commands from the clients to the current connector, and every
// message from the hardware to every client, the telnet bridges and the message log, numbering
// each message with one stamp id. Rebuilds the connector through the factory while there is no
// working hardware (a NullReader or HW_ERROR), never while a send is running, and never leaves a
// dangling connector: the old one is released with deleteLater after the new one is in place.
// GUI thread only.
class TelbusServer : public QObject
{
    Q_OBJECT

public:
    static constexpr int DefaultRetryIntervalMs = 1000;

    TelbusServer(AbstractConnectorFactory *factory, TelbusConfigData *config, quint16 tcpPort,
                 TelbusServerWidget *statusWindow, can_transport *transport, QObject *parent = nullptr);
    ~TelbusServer() override;

    // Opens the client port. On failure: with the window, a box (OK goes on without the port,
    // Cancel ends the program with -1); without it, a critical message. Returns whether it listens.
    bool start();
    // The gateway's stop: the client port and the bridges close their connections normally, each
    // within its bound; stopped() once all are closed (again at every call after that). The
    // hardware stays open until the program quits.
    void stop();

    void setMaxTcpClients(quint32 max);
    void setRetryInterval(int ms);

    AbstractConnector *currentConnector() const { return connector; }
    TelbusTCPserver *tcpServer() const { return clientServer; }
    // The telnet bridges; they send through the current connector while it is ready.
    TelnetBridgeSet *telnetBridges() const { return telnetSet; }
    // Creates (or replaces) the telnet bridge of a device; null when its port would be above 65535.
    TelbusTelnet *addTelnetDevice(quint16 deviceAddress, quint16 ccAddress, quint16 messageId, bool deEsc,
                                  bool crlf, quint16 uhfBuffer, quint16 uhfDelay, bool debug);
    quint64 rxMessages() const { return rxMessageCount; }
    quint64 txMessages() const { return txMessageCount; }
    // How many times the connector has been built (start-up included).
    quint64 connectorBuilds() const { return buildCount; }

    // A whole message from the hardware (through the transport's delivery hook).
    void onTransportMessage(const telbus_message &msg, const std::optional<AX25Header> &hdr);
    void onTransportError(int code);
    // Messages echoed as sent that a closing link dropped before they left.
    void onSendDropped(int dropped);

signals:
    // One line for the message log: towards the satellite (dirToSat) with the send outcome, or
    // received; the stamp id is the one the clients got.
    void signalLogData(const telbus_message &msg, qulonglong stampId, bool dirToSat, uint status,
                       const std::optional<AX25Header> &hdr);
    // Telnet data (message ids 0xFFF0 and 0xFFF1) from a device, for its telnet bridge.
    void signalTelnetData(const telbus_message &msg);
    // The connector was replaced (tests and the telnet bridges follow it).
    void connectorChanged(AbstractConnector *connector);
    // After stop(): every client connection is closed.
    void stopped();

public slots:
    void slotRxMsg2Sat(const telbus_message &msg, qulonglong stampId);
    void slotSendTelbusToClient(const telbus_message &msg, qulonglong stampId, uint status, uint dir,
                                const std::optional<AX25Header> &hdr);
    void slotParamChanged(const QString &name, const QString &value);
    void slotOnNullReaderTimer();
    void hardwareStatusHandler(zgw::AbstractConnector::HWState newState);
    void slotReconnectClicked();
    void slotCloseServer();
    void slotAddClient(const zgw::tgd_client_info_t &client);
    void slotDisconnected(uint clientId);
    void slotRxCANfromSat();

private:
    enum class PendingAction
    {
        None,
        Reopen,
        Rebuild
    };

    void buildConnector();
    void rebuildConnector();
    void reopenConnector();
    void request(PendingAction action);
    void runPending();
    // The one warning of a first start whose link is not there: which interface, how to choose.
    QString linkNotThereText(const QString &diagnostic) const;
    void wireConnector();
    void refreshRxCounters();
    void refreshTxCounters();
    bool isNullConnector() const;
    qint64 sendFromTelnet(const telbus_message &msg);

    AbstractConnectorFactory *factory = nullptr;
    can_transport *transport = nullptr;
    AbstractConnector *connector = nullptr;
    QPointer<TelbusServerWidget> statusWindow;
    QTimer nullReaderTimer;
    TelbusTCPserver *clientServer = nullptr;
    TelnetBridgeSet *telnetSet = nullptr;
    quint16 tcpPort = 0;
    quint32 maxTcpClients = 0;
    quint64 rxMessageCount = 0;
    quint64 txMessageCount = 0;
    TelbusConfigData *config = nullptr;

    int sendDepth = 0;
    bool rebuilding = false;
    PendingAction pending = PendingAction::None;
    quint64 buildCount = 0;
    int retryIntervalMs = DefaultRetryIntervalMs;
    // Reported only when they change, so a retry every second adds no line.
    QString lastBuildDiagnostic;
    int lastReportedState = -1;
    quint32 lastReportedInfo = 0;
    // Set while the retry timer rebuilds a failed link: the new connector's "connecting" state is
    // not news to anyone, so clients and the log keep seeing the error until the link is ready.
    bool retryingAfterError = false;
    // One per transport error code, made at its first error.
    QHash<int, RepeatedDiagnostic *> transportErrorNotes;
    // A link that flaps drops its queue at every close.
    RepeatedDiagnostic *sendDroppedNote = nullptr;
    quint64 sendDroppedTotal = 0; // messages echoed as sent and dropped, since start
    bool stopRequested = false;
    int stopsPending = 0; // the client port and the bridges, until each has closed its connections
};

} // namespace zgw
