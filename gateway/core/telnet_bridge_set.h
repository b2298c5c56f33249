#pragma once

#include "closing_connections.h"
#include "repeated_diagnostic.h"
#include "telbus_message.h"
#include "telbus_telnet.h"
#include "tgd_client_info.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>

namespace zgw {

class TelbusConfigData;

// The gateway's telnet bridges, one per device address: those configured in TELNET_Devices and
// those created when a device sends telnet data (ids 0xFFF0 / 0xFFF1). Only devices whose port
// 60000 + address fits a TCP port get a bridge. Every bridge sends through one send function and
// reports its clients and sent messages through this object's signals. GUI thread only.
//
// Bridges opened on demand are bounded (a forged source address must not open ports at will): at
// the bound, the on-demand bridge that has had no client for longest is closed to make room; when
// every one has a client, the new device's data is dropped. Configured bridges are never closed.
class TelnetBridgeSet : public QObject
{
    Q_OBJECT

public:
    struct Settings
    {
        quint16 ccAddress = 1;
        bool deEsc = true;
        bool crlf = false;
        quint16 uhfBuffer = 0;
        quint16 uhfDelay = 0;
        bool debug = false;
    };

    // The telnet keys of the configuration: the settings every bridge gets, and the devices of
    // TELNET_Devices (comma-separated hexadecimal items; empty, invalid and out-of-range items are
    // skipped). CC_Address is read only when TELNET_Devices is present.
    struct Config
    {
        Settings settings;
        QList<quint16> devices;
    };
    static Config readConfig(const TelbusConfigData &config);

    static constexpr int DefaultMaxOnDemand = 64;

    explicit TelnetBridgeSet(QObject *parent = nullptr);

    void setMaxOnDemand(int bridges) { maxOnDemand = qMax(bridges, 1); }
    int onDemandCount() const;

    void setSettings(const Settings &s) { settings_ = s; }
    const Settings &settings() const { return settings_; }
    void setSendFunction(TelbusTelnet::SendFunction send);

    // Stores the settings and creates the bridges of the configuration.
    void configure(const TelbusConfigData &config);

    // Creates the bridge of a device (replacing one already there). Returns null, with a critical
    // message, when the device's port would be above 65535.
    TelbusTelnet *addTelnetDevice(quint16 deviceAddress, quint16 ccAddress, quint16 messageId, bool deEsc,
                                  bool crlf, quint16 uhfBuffer, quint16 uhfDelay, bool debug);
    TelbusTelnet *bridge(quint16 deviceAddress) const { return bridges.value(deviceAddress); }

    QList<quint16> devices() const { return bridges.keys(); }

    // The gateway's stop: every bridge stops listening, its client's connection is closed normally
    // after what is queued for it, and no bridge opens on demand any more; stopped() once every
    // such connection is closed.
    void stop();
    ClosingConnections &closingConnections() { return closing; }

public slots:
    // Telnet data from a device: to its bridge, created on demand with the stored settings.
    void onTelnetData(const telbus_message &msg);
    // The link has room for a message that waits in a bridge: the next waiting bridge after the
    // one served last sends it now.
    void offerSendRoom();

signals:
    void newClientAdded(const zgw::tgd_client_info_t &client);
    void clientDisconnected(uint clientId);
    void signalLogData(const telbus_message &msg, qulonglong stampId, bool dirToSat, uint status);
    void stopped();

private:
    // Makes room for one more on-demand bridge; false when every one has a client.
    bool makeRoomOnDemand();
    void noteIdle(quint16 device) { idleSince.insert(device, ++idleCounter); }

    Settings settings_;
    int maxOnDemand = DefaultMaxOnDemand;
    QSet<quint16> configuredDevices;
    QHash<quint16, quint64> idleSince; // order in which bridges were last left without a client
    quint64 idleCounter = 0;
    RepeatedDiagnostic noRoomNote{QtCriticalMsg, this};
    RepeatedDiagnostic closedNote{QtInfoMsg, this};
    // The lines of bridges opened on demand, shared by all of them.
    RepeatedDiagnostic startedNote{QtInfoMsg, this};
    RepeatedDiagnostic noClientNote{QtCriticalMsg, this};
    TelbusTelnet::SendFunction sendFunction;
    QMap<quint16, QPointer<TelbusTelnet>> bridges;
    QSet<quint16> refusedDevices; // reported once each
    quint16 lastOffered = 0;      // the bridge that had the last room offered
    ClosingConnections closing;
    bool stopping = false;
};

} // namespace zgw
