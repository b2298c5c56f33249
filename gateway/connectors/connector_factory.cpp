#include "connector_factory.h"

#include "null_reader.h"
#include "telbus_config_data.h"
#include "test_connector.h"

namespace {
AbstractConnectorFactory::Result nullConnector(QtMsgType severity, const QString &diagnostic)
{
    AbstractConnectorFactory::Result r;
    r.connector = new NullReader;
    r.severity = severity;
    r.diagnostic = diagnostic;
    return r;
}

AbstractConnectorFactory::Result notInThisBuild(const QString &kind)
{
    return nullConnector(QtCriticalMsg,
                         QStringLiteral("%1 hw-interface is not available in this build!").arg(kind));
}
} // namespace

AbstractConnectorFactory::Result ConnectorFactory::createConnector(const TelbusConfigData &config,
                                                                   bool guiEnabled, can_transport *transport)
{
    const QString iface = config.getParam(QStringLiteral("Interface"));
    const auto has = [&iface](const char *word) {
        return iface.contains(QLatin1String(word), Qt::CaseInsensitive);
    };
    const auto is = [&iface](const char *word) {
        return iface.compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
    };

    Result r;
    if (has("UsbTin"))
        r = notInThisBuild(QStringLiteral("UsbTin"));
    else if (has("SocketCAN"))
        r = notInThisBuild(QStringLiteral("SocketCAN"));
    else if (has("virtualcan"))
        r = notInThisBuild(QStringLiteral("Virtual CAN"));
    else if (has("AGWPE"))
        r = notInThisBuild(QStringLiteral("AGWPE"));
    else if (has("KISSTCP"))
        r = notInThisBuild(QStringLiteral("KISSTCP"));
    else if (is("UDP"))
        r = notInThisBuild(QStringLiteral("UDP"));
    else if (is("TEST")) {
        const bool loopback = config.getParam(QStringLiteral("TestConnectorLoopback")) == QLatin1String("1");
        auto *c = new TestConnector(loopback);
        c->connectorName = QStringLiteral("TEST");
        r.connector = c;
        r.severity = QtInfoMsg;
        r.diagnostic = QStringLiteral("Test connector (accepts every message) will be used.");
    } else {
        r = nullConnector(QtCriticalMsg, QStringLiteral("Incorrect HW interface selected!"));
    }

    r.connector->guiEnabled = guiEnabled;
    // Message-level connectors deliver through the transport's hooks; CAN connectors get it when
    // attached with set_transport_connector, which also opens them.
    r.connector->setTransport(transport);
    r.connector->HW_init();
    return r;
}
