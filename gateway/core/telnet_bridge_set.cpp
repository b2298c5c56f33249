/*
 * Reads the telnet keys of the configuration and keeps one bridge per device address in a map
 * ordered by address. configure opens the configured bridges. onTelnetData sends device messages
 * with id 0xFFF0 or 0xFFF1 to the source's bridge, opening one on demand and, at the bound, first
 * evicting the on-demand bridge that has gone longest without a client. noteIdle stamps a bridge
 * from a rising counter when it is created and each time its client leaves; those stamps decide
 * the eviction. offerSendRoom serves waiting bridges in turn, and stop hands every client to
 * closing, which leads to stopped.
 */
#include "telnet_bridge_set.h"

#include "config_number.h"
#include "telbus_config_data.h"

#include <QDebug>

namespace zgw {

namespace {

// A switch read as a decimal number: absent keeps the default, text that is no number is 0.
bool readSwitch(const TelbusConfigData &config, const char *key, bool absent)
{
    const QString name = QLatin1String(key);
    if (!config.values.contains(name))
        return absent;
    // A present key counts as on for any nonzero number, so "1" and "2" both give true and "0"
    // gives false.
    return parseConfigDecimal(config.getParam(name)).value != 0;
}

quint16 readU16(const TelbusConfigData &config, const char *key)
{
    const QString name = QLatin1String(key);
    if (!config.values.contains(name))
        return 0;
    // A present key is parsed as decimal with 0xFFFF as its bound before the cast to 16 bits; an
    // absent key gives 0.
    return quint16(
        parseConfigNumberMax(name, config.getParam(name), ConfigNumberSyntax::Decimal, 0xFFFF).value);
}

} // namespace

TelnetBridgeSet::Config TelnetBridgeSet::readConfig(const TelbusConfigData &config)
{
    Config c;
    c.settings.crlf = readSwitch(config, "TELNET_CRLF", false);
    c.settings.debug = readSwitch(config, "TELNET_DEBUG", false);
    c.settings.deEsc = readSwitch(config, "TELNET_deEsc", true);
    // 0 leaves the bridges unpaced; the bridge itself also treats values up to 16 as unpaced.
    c.settings.uhfBuffer = readU16(config, "TELNET_UHF_BUFFER");
    c.settings.uhfDelay = readU16(config, "TELNET_UHF_DELAY");

    const QString devicesKey = QStringLiteral("TELNET_Devices");
    // Without TELNET_Devices the device list is empty and ccAddress keeps its default of 1.
    if (!config.values.contains(devicesKey))
        return c;
    const QString ccKey = QStringLiteral("CC_Address");
    const ConfigNumber cc =
        parseConfigNumberMax(ccKey, config.getParam(ccKey), ConfigNumberSyntax::Hex, 0xFFFF);
    // An invalid CC_Address leaves the default of 1 in place.
    if (cc.ok())
        c.settings.ccAddress = quint16(cc.value);
    const QStringList items = config.getParam(devicesKey).split(QLatin1Char(','));
    for (const QString &item : items) {
        if (item.trimmed().isEmpty())
            continue;
        const ConfigNumber device = parseConfigNumberMax(devicesKey, item, ConfigNumberSyntax::Hex, 0xFFFF);
        // Each device is kept once, in first-seen order: "2A,10,2A" gives 0x2A then 0x10.
        if (device.ok() && !c.devices.contains(quint16(device.value)))
            c.devices.append(quint16(device.value));
    }
    return c;
}

TelnetBridgeSet::TelnetBridgeSet(QObject *parent) : QObject(parent)
{
    connect(&closing, &ClosingConnections::allClosed, this, [this] {
        // closing may report allClosed outside a stop; stopped is emitted only once stop has
        // begun.
        if (stopping)
            emit stopped();
    });
}

void TelnetBridgeSet::stop()
{
    if (stopping)
        return;
    stopping = true;
    const auto all = bridges;
    for (const QPointer<TelbusTelnet> &b : all)
        if (b)
            b->closeAtStop(closing);
    // No bridge had a client to hand over, so allClosed will not follow and stopped is emitted
    // here.
    if (closing.count() == 0)
        emit stopped();
}

void TelnetBridgeSet::setSendFunction(TelbusTelnet::SendFunction send)
{
    sendFunction = std::move(send);
    // Bridges that already exist get the new function; bridges created later get it through the
    // constructor.
    for (const auto &b : qAsConst(bridges))
        if (b)
            b->setSendFunction(sendFunction);
}

void TelnetBridgeSet::configure(const TelbusConfigData &config)
{
    const Config c = readConfig(config);
    settings_ = c.settings;
    for (quint16 device : c.devices) {
        // The device is marked configured before its bridge is created, so the bridge gets no
        // shared notes and is never counted or evicted as on demand.
        configuredDevices.insert(device);
        addTelnetDevice(device, settings_.ccAddress, TelbusTelnet::MessageId, settings_.deEsc, settings_.crlf,
                        settings_.uhfBuffer, settings_.uhfDelay, settings_.debug);
    }
}

TelbusTelnet *TelnetBridgeSet::addTelnetDevice(quint16 deviceAddress, quint16 ccAddress, quint16 messageId,
                                               bool deEsc, bool crlf, quint16 uhfBuffer, quint16 uhfDelay,
                                               bool debug)
{
    // The highest address with a port is 0x159F (65535). 0x15A0 gives 65536 and is refused, and
    // refusedDevices keeps this to one line per address.
    if (TelbusTelnet::portForDevice(deviceAddress) == 0) {
        if (!refusedDevices.contains(deviceAddress)) {
            refusedDevices.insert(deviceAddress);
            qCritical().noquote() << QStringLiteral(
                                         "No telnet bridge for device 0x%1: its port %2 is above 65535")
                                         .arg(deviceAddress, 0, 16)
                                         .arg(TelbusTelnet::PortBase + deviceAddress);
        }
        return nullptr;
    }
    if (QPointer<TelbusTelnet> old = bridges.take(deviceAddress)) {
        // Its port must be free for the new bridge now, not when the old object goes.
        old->shutdown();
        // Its signals must stop reaching this set, or a late clientDisconnected would restamp the
        // idle time of the new bridge.
        old->disconnect(this);
        old->deleteLater();
    }
    TelbusTelnet::Notes notes;
    if (!configuredDevices.contains(deviceAddress))
        notes = {&startedNote, &noClientNote};
    auto *b = new TelbusTelnet(deviceAddress, this, ccAddress, messageId, deEsc, crlf, uhfBuffer, uhfDelay,
                               debug, sendFunction, notes);
    connect(b, &TelbusTelnet::newClientAdded, this, [this, deviceAddress](const zgw::tgd_client_info_t &client) {
        idleSince.remove(deviceAddress);
        emit newClientAdded(client);
    });
    connect(b, &TelbusTelnet::clientDisconnected, this, [this, deviceAddress](uint clientId) {
        noteIdle(deviceAddress);
        emit clientDisconnected(clientId);
    });
    // A new bridge counts as idle from now, stamped after every earlier bridge, so it is the last
    // choice for eviction.
    noteIdle(deviceAddress);
    connect(b, &TelbusTelnet::signalLogData, this, &TelnetBridgeSet::signalLogData);
    bridges.insert(deviceAddress, b);
    return b;
}

void TelnetBridgeSet::onTelnetData(const telbus_message &msg)
{
    // Once stopping, no client takes device data any more (the message log still has it).
    if (stopping || (msg.msg_id != 0xFFF0 && msg.msg_id != 0xFFF1))
        return;
    TelbusTelnet *b = bridge(msg.src);
    // A device with no valid port skips makeRoomOnDemand; addTelnetDevice then returns null, so
    // its data is dropped without evicting anything.
    if (!b && TelbusTelnet::portForDevice(msg.src) != 0 && !makeRoomOnDemand()) {
        noRoomNote.report(QStringLiteral("No telnet bridge for device 0x%1: all %2 bridges opened on demand "
                                         "have a client; its data dropped")
                              .arg(msg.src, 0, 16)
                              .arg(maxOnDemand));
        return;
    }
    if (!b)
        b = addTelnetDevice(msg.src, settings_.ccAddress, TelbusTelnet::MessageId, settings_.deEsc,
                            settings_.crlf, settings_.uhfBuffer, settings_.uhfDelay, settings_.debug);
    if (b)
        b->writeToClient(msg.data);
}

void TelnetBridgeSet::offerSendRoom()
{
    // In turn from the one after the last served, so one busy bridge does not keep the others waiting.
    auto it = bridges.upperBound(lastOffered);
    // At most one pass is made, starting after lastOffered and wrapping. With bridges 1, 5 and 9
    // and lastOffered 5, the order is 9, 1, 5, and only the first waiting bridge is served.
    for (int n = 0; n < bridges.size(); ++n, ++it) {
        if (it == bridges.end())
            it = bridges.begin();
        if (it.value() && it.value()->isWaitingForLink()) {
            lastOffered = it.key();
            it.value()->sendWaiting();
            return;
        }
    }
}

int TelnetBridgeSet::onDemandCount() const
{
    int n = 0;
    // Counts only live bridges whose device is not configured.
    for (auto it = bridges.cbegin(); it != bridges.cend(); ++it)
        if (it.value() && !configuredDevices.contains(it.key()))
            ++n;
    return n;
}

bool TelnetBridgeSet::makeRoomOnDemand()
{
    if (onDemandCount() < maxOnDemand)
        return true;
    // -1 means no victim yet, since keys are never negative.
    int victim = -1;
    quint64 oldest = 0;
    for (auto it = bridges.cbegin(); it != bridges.cend(); ++it) {
        // Configured bridges and bridges with a client are never evicted.
        if (!it.value() || configuredDevices.contains(it.key()) || it.value()->hasClient())
            continue;
        const quint64 since = idleSince.value(it.key());
        // The smallest idle stamp marks the bridge that has gone longest without a client.
        if (victim < 0 || since < oldest) {
            victim = it.key();
            oldest = since;
        }
    }
    // Every on-demand bridge has a client, so nothing can be evicted.
    if (victim < 0)
        return false;
    QPointer<TelbusTelnet> old = bridges.take(quint16(victim));
    idleSince.remove(quint16(victim));
    closedNote.report(QStringLiteral("Telnet bridge of device 0x%1 closed to make room").arg(victim, 0, 16));
    old->shutdown();
    old->disconnect(this);
    old->deleteLater();
    return true;
}

} // namespace zgw
