/*
 * Builds the connector that the configuration's Interface value selects and opens it. Each branch
 * yields a CAN connector, a message-level connector from MessageLinkBuilder, a TestConnector or a
 * NullReader with a diagnostic. The notes kept by the factory are handed to every connector it
 * builds, so their counts carry over rebuilds. CAN connectors are opened by attaching them to the
 * transport; every other connector gets the transport through setTransport and is opened with
 * HW_init.
 */
#include "connector_factory.h"

#include "ax25_connector.h"
#include "can_transport.h"
#include "config_number.h"
#include "message_link_builder.h"
#include "null_reader.h"
#include "qsocketcan_connector.h"
#include "radio_frame_log.h"
#include "sids_forwarder.h"
#include "telbus_config_data.h"
#include "test_connector.h"
#include "udp_connector.h"
#include "udp_packet_sender.h"
#include "usbtin_connector.h"

#include <QCanBus>

namespace zgw {

namespace {
// A placeholder that reads nothing; its severity and text tell the routing core why the wanted
// link is missing.
AbstractConnectorFactory::Result nullConnector(QtMsgType severity, const QString &diagnostic)
{
    AbstractConnectorFactory::Result r;
    r.connector = new NullReader;
    r.severity = severity;
    r.diagnostic = diagnostic;
    return r;
}

// Passes the builder's result through after giving radio and UDP connectors the factory's kept
// notes; any other kind is returned unchanged.
AbstractConnectorFactory::Result messageLink(const MessageLinkBuilder::Build &b, KeptLinkNotes &notes)
{
    if (auto *radio = qobject_cast<AX25_connector *>(b.connector)) {
        radio->interface()->setRefusedNote(notes.radioRefused());
        radio->sids()->setNotes(notes.sids());
    } else if (auto *udp = qobject_cast<UDP_Connector *>(b.connector))
        udp->sender()->setDatagramNote(notes.udpDatagrams());
    AbstractConnectorFactory::Result r;
    r.connector = b.connector;
    r.severity = b.severity;
    r.diagnostic = b.diagnostic;
    return r;
}

QString socketCanPortName(const TelbusConfigData &config)
{
    const QString key = QStringLiteral("SocketCANPortName");
    // Only an absent key falls back to can0; a present key is used as written.
    return config.values.contains(key) ? config.getParam(key) : QStringLiteral("can0");
}
} // namespace

AbstractConnectorFactory::Result ConnectorFactory::createConnector(const TelbusConfigData &config,
                                                                   bool guiEnabled, can_transport *transport)
{
    const QString iface = config.getParam(QStringLiteral("Interface"));
    // has matches a substring and is matches the whole value, both ignoring case: "my_UsbTin_1"
    // selects the USB adapter, while "udp2" matches no row and gets the NullReader.
    const auto has = [&iface](const char *word) {
        return iface.contains(QLatin1String(word), Qt::CaseInsensitive);
    };
    const auto is = [&iface](const char *word) {
        return iface.compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
    };

    Result r;
    AbstractConnector *can = nullptr; // a CAN connector, opened by attaching it to the transport
    // The rows are tried in order, so a value that contains several keywords takes the first one
    // that matches.
    if (has("UsbTin")) {
        // No choice dialog here: this runs on the one-second retry path too.
        const QString name = config.getParam(QStringLiteral("USBtinPortName"));
        const bool strictly =
            parseConfigSignedDecimal(config.getParam(QStringLiteral("USBtinPortNameStrictly"))).value != 0;
        const auto found = USBtinConnector::findSerialPort(name, strictly, USBtinConnector::availablePorts());
        // An empty port means no usable device; the finder's own diagnostic is preferred over the
        // generic text.
        if (found.port.isEmpty()) {
            r = nullConnector(QtCriticalMsg, found.diagnostic.isEmpty()
                                                 ? QStringLiteral("No serial devices available!")
                                                 : found.diagnostic);
        } else {
            auto *usb = new USBtinConnector(name, strictly);
            usb->setOperatorPrompt(operatorPrompt());
            usb->setNotes(m_linkNotes.usbAdapter());
            can = usb;
            can->connectorName = QStringLiteral("UsbTin");
            r.diagnostic = QStringLiteral("UsbTin hw-interface will be used.\n");
        }
    } else if (has("SocketCAN")) {
        if (QCanBus::instance()->availableDevices(QStringLiteral("socketcan")).isEmpty()) {
            r = nullConnector(QtCriticalMsg, QStringLiteral("No CAN devices available!"));
        } else {
            // The whole Interface value, lowered, is passed as the plugin name.
            auto *socketCan = new QSocketCAN_connector(iface.toLower(), socketCanPortName(config));
            socketCan->setOperatorPrompt(operatorPrompt());
            socketCan->setErrorFrameNotes(m_canErrorFrameNotes);
            can = socketCan;
            can->connectorName = QStringLiteral("SocketCAN");
            r.diagnostic = QStringLiteral("\"%1\"  hw-interface will be used.\n").arg(iface);
        }
    } else if (has("virtualcan") && QCanBus::instance()->plugins().contains(QStringLiteral("virtualcan"))) {
        auto *virtualCan = new QSocketCAN_connector(QStringLiteral("virtualcan"), socketCanPortName(config));
        virtualCan->setOperatorPrompt(operatorPrompt());
        virtualCan->setErrorFrameNotes(m_canErrorFrameNotes);
        can = virtualCan;
        can->connectorName = QStringLiteral("virtualcan");
        r.diagnostic = QStringLiteral("Virtual CAN hw-interface will be used.\n");
    } else if (has("AGWPE"))
        r = messageLink(MessageLinkBuilder::agwpe(config), m_linkNotes);
    else if (has("KISSTCP"))
        r = messageLink(MessageLinkBuilder::kiss(config), m_linkNotes);
    else if (is("UDP"))
        r = messageLink(MessageLinkBuilder::udp(config), m_linkNotes);
    else if (is("TEST")) {
        // Only the exact text "1" turns loopback on.
        const bool loopback = config.getParam(QStringLiteral("TestConnectorLoopback")) == QLatin1String("1");
        auto *c = new TestConnector(loopback);
        c->connectorName = QStringLiteral("TEST");
        r.connector = c;
        r.severity = QtInfoMsg;
        r.diagnostic = QStringLiteral("Test connector (accepts every message) will be used.");
    } else {
        r = nullConnector(QtCriticalMsg, QStringLiteral("Incorrect HW interface selected!"));
    }

    // CAN connectors return here because attaching already opens them, so the path below must not
    // call HW_init on them a second time.
    if (can) {
        r.connector = can;
        r.severity = QtInfoMsg;
        can->guiEnabled = guiEnabled;
        // Attaching releases the CAN connector attached before and opens this one.
        if (transport)
            set_transport_connector(transport, can);
        else
            can->HW_init();
        return r;
    }
    r.connector->guiEnabled = guiEnabled;
    // Message-level connectors deliver through the transport's hooks; CAN connectors get it when
    // attached with set_transport_connector, which also opens them.
    r.connector->setTransport(transport);
    // The transport is set before opening, so the delivery hooks are in place before anything
    // arrives.
    r.connector->HW_init();
    return r;
}

void ConnectorFactory::closeLogs()
{
    // The log reached through RadioFrameLog::shared() is closed, not one log per connector.
    RadioFrameLog::shared().close();
}

} // namespace zgw
