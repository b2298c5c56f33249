/*
 * Tests MessageLinkBuilder, which turns a TelbusConfigData into an unopened connector with a
 * diagnostic line and its severity, and the ConnectorFactory path, which also opens the connector.
 * Each row starts from the built-in configuration, edited through the config helper. The rows
 * check the host, port, callsigns and SSIDs that the AGWPE, KISS-over-TCP and UDP connectors end
 * up with, including which bad values fall back to defaults and which raise the severity to a
 * warning. The last test points a factory-built radio connector at a FakeEngine and waits until it
 * reports ready.
 */
#include "agwpe_connector.h"
#include "ax25_interface.h"
#include "can_transport.h"
#include "connector_factory.h"
#include "fake_engine.h"
#include "kiss_connector.h"
#include "message_link_builder.h"
#include "telbus_config_data.h"
#include "udp_connector.h"

#include <QtTest>

#include <memory>

using namespace zgw;

using Keys = QMap<QString, QString>;
// Registers the map type so it can serve as a QTest data column.
Q_DECLARE_METATYPE(Keys)

class tst_MessageLinkBuilder : public QObject
{
    Q_OBJECT

private slots:
    void radio_data();
    void radio();
    void udp_data();
    void udp();
    void factoryOpensRadioConnector_data();
    void factoryOpensRadioConnector();

private:
    // Starts from the built-in configuration file and applies each key. The value "<absent>"
    // removes the key so the builder's own fallback is used; any other value is set with an empty
    // third argument.
    static std::unique_ptr<TelbusConfigData> config(const Keys &keys)
    {
        auto cfg = std::make_unique<TelbusConfigData>(TelbusConfigData::builtInPath());
        for (auto it = keys.cbegin(); it != keys.cend(); ++it) {
            if (it.value() == "<absent>")
                cfg->values.remove(it.key());
            else
                cfg->setParam(it.key(), it.value(), QString());
        }
        return cfg;
    }
};

void tst_MessageLinkBuilder::radio_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<Keys>("keys");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QByteArray>("ground");
    QTest::addColumn<QByteArray>("board");
    QTest::addColumn<int>("groundSsid");
    QTest::addColumn<int>("boardSsid");
    QTest::addColumn<bool>("warned");

    QTest::newRow("AGWPE, built-in default") << "AGWPE" << Keys() << "127.0.0.1" << 8000
                                             << QByteArray("Q7XKZ") << QByteArray("Q7XKZ") << 0 << 1 << false;
    QTest::newRow("KISS, built-in default") << "KISSTCP" << Keys() << "127.0.0.1" << 8001
                                            << QByteArray("Q7XKZ") << QByteArray("Q7XKZ") << 0 << 1 << false;
    // With these keys removed, the builder falls back to the same values the built-in file sets
    // and issues no warning.
    QTest::newRow("AGWPE, keys absent")
        << "AGWPE"
        << Keys{{"AGWPE_Port", "<absent>"},
                {"AGWPE_Hostname", "<absent>"},
                {"CALLSIGN_GND", "<absent>"},
                {"SSID_GND", "<absent>"},
                {"SSID_BRD", "<absent>"}}
        << "127.0.0.1" << 8000 << QByteArray("Q7XKZ") << QByteArray("Q7XKZ") << 0 << 1 << false;
    QTest::newRow("KISS, keys set") << "KISSTCP"
                                    << Keys{{"KISSTCP_Port", "9001"},  {"KISSTCP_Hostname", "localhost"},
                                            {"CALLSIGN_GND", "AB1CD"}, {"CALLSIGN_BRD", "SAT1"},
                                            {"SSID_GND", "5"},         {"SSID_BRD", "3"}}
                                    << "localhost" << 9001 << QByteArray("AB1CD") << QByteArray("SAT1") << 5
                                    << 3 << false;
    // A port that does not parse is expected as 0 without a warning, while 70000, above the 16-bit
    // range, keeps 8000 and warns.
    QTest::newRow("port that is no number") << "KISSTCP" << Keys{{"KISSTCP_Port", "abc"}} << "127.0.0.1" << 0
                                            << QByteArray("Q7XKZ") << QByteArray("Q7XKZ") << 0 << 1 << false;
    QTest::newRow("port too large") << "AGWPE" << Keys{{"AGWPE_Port", "70000"}} << "127.0.0.1" << 8000
                                    << QByteArray("Q7XKZ") << QByteArray("Q7XKZ") << 0 << 1 << true;
    // A board SSID above 15 and a ground SSID that is no number fall back to 1 and 0 and raise the
    // severity to warning.
    QTest::newRow("SSID above 15") << "AGWPE" << Keys{{"SSID_BRD", "16"}, {"SSID_GND", "x"}} << "127.0.0.1"
                                   << 8000 << QByteArray("Q7XKZ") << QByteArray("Q7XKZ") << 0 << 1 << true;
}

void tst_MessageLinkBuilder::radio()
{
    QFETCH(QString, kind);
    QFETCH(Keys, keys);
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(QByteArray, ground);
    QFETCH(QByteArray, board);
    QFETCH(int, groundSsid);
    QFETCH(int, boardSsid);
    QFETCH(bool, warned);

    const auto cfg = config(keys);
    const MessageLinkBuilder::Build b =
        kind == "AGWPE" ? MessageLinkBuilder::agwpe(*cfg) : MessageLinkBuilder::kiss(*cfg);
    // The builder hands over a bare pointer; the unique_ptr deletes the connector when the test
    // returns, even if a check fails early.
    std::unique_ptr<AbstractConnector> owner(b.connector);
    auto *c = qobject_cast<AX25_connector *>(b.connector);
    QVERIFY(c);
    // Only the AGWPE kind may yield an AGWPE_connector; the KISS build must be an AX25_connector
    // that is not one.
    QCOMPARE(bool(qobject_cast<AGWPE_connector *>(c)), kind == "AGWPE");
    QCOMPARE(c->connectorName, kind);
    QCOMPARE(c->hwState, AbstractConnector::HW_NOTINIT); // unopened
    QCOMPARE(c->host, host);
    QCOMPARE(int(c->port), port);
    QCOMPARE(c->interface()->groundCallsign, ground);
    QCOMPARE(c->interface()->boardCallsign, board);
    QCOMPARE(int(c->interface()->groundSsid), groundSsid);
    QCOMPARE(int(c->interface()->boardSsid), boardSsid);
    QVERIFY(b.diagnostic.startsWith(kind + " hw-interface will be used."));
    // The severity stays at info unless the row expects a warning.
    QCOMPARE(b.severity, warned ? QtWarningMsg : QtInfoMsg);
    QVERIFY(!c->logsFrames()); // no SiDS keys in the default
}

void tst_MessageLinkBuilder::udp_data()
{
    QTest::addColumn<Keys>("keys");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    // The built-in file sets port 3434; with the port key removed or set to 0, the builder uses
    // 8000.
    QTest::newRow("built-in default") << Keys() << "127.0.0.1" << 3434;
    QTest::newRow("absent") << Keys{{"UdpHostName", "<absent>"}, {"UdpPortName", "<absent>"}} << "127.0.0.1"
                            << 8000;
    QTest::newRow("0 gives 8000") << Keys{{"UdpPortName", "0"}} << "127.0.0.1" << 8000;
    // Ports are read with C prefixes: 0x1000 gives 4096, and 010 in the next row gives 8, not 10.
    QTest::newRow("C prefixes") << Keys{{"UdpHostName", "239.255.34.34"}, {"UdpPortName", "0x1000"}}
                                << "239.255.34.34" << 4096;
    QTest::newRow("octal") << Keys{{"UdpPortName", "010"}} << "127.0.0.1" << 8;
}

void tst_MessageLinkBuilder::udp()
{
    QFETCH(Keys, keys);
    QFETCH(QString, host);
    QFETCH(int, port);
    const auto cfg = config(keys);
    const MessageLinkBuilder::Build b = MessageLinkBuilder::udp(*cfg);
    std::unique_ptr<AbstractConnector> owner(b.connector);
    auto *c = qobject_cast<UDP_Connector *>(b.connector);
    QVERIFY(c);
    QCOMPARE(c->connectorName, QString("UDP"));
    QCOMPARE(c->hwState, AbstractConnector::HW_NOTINIT); // nothing bound yet
    QCOMPARE(c->host, host);
    QCOMPARE(int(c->port), port);
    QCOMPARE(b.diagnostic, QString("UDP connection will be used."));
}

void tst_MessageLinkBuilder::factoryOpensRadioConnector_data()
{
    QTest::addColumn<QString>("interface");
    QTest::addColumn<QString>("name");
    // The interface is matched regardless of case and may sit inside longer text, so "my-AGWPE"
    // still selects AGWPE.
    QTest::newRow("kisstcp") << "kisstcp"
                             << "KISSTCP";
    QTest::newRow("AGWPE in a longer text") << "my-AGWPE"
                                            << "AGWPE";
}

void tst_MessageLinkBuilder::factoryOpensRadioConnector()
{
    QFETCH(QString, interface);
    QFETCH(QString, name);
    FakeEngine engine;
    const QString port = QString::number(engine.port());
    // Both port keys point at the FakeEngine's listening port, so whichever radio connector is
    // chosen connects to it.
    const auto cfg = config({{"Interface", interface}, {"KISSTCP_Port", port}, {"AGWPE_Port", port}});
    can_transport transport;
    ConnectorFactory factory;
    // The connect line is expected at info level. QTest fails the test if it never appears and
    // otherwise keeps it out of the output.
    QTest::ignoreMessage(QtInfoMsg, QRegularExpression("^Connecting to 127.0.0.1:"));
    // The false argument is expected to leave guiEnabled off, as checked below.
    const AbstractConnectorFactory::Result r = factory.createConnector(*cfg, false, &transport);
    std::unique_ptr<AbstractConnector> owner(r.connector);
    QCOMPARE(r.connector->connectorName, name);
    QCOMPARE(r.connector->transport(), &transport);
    QVERIFY(!r.connector->guiEnabled);
    QVERIFY(engine.waitForClient()); // opened by the factory
    // Connecting is asynchronous, so the ready state is polled while the event loop runs.
    QTRY_COMPARE(r.connector->hwState, AbstractConnector::HW_READY);
}

// The GUI-less main provides a QCoreApplication, whose event loop the sockets and the QTRY checks
// need.
QTEST_GUILESS_MAIN(tst_MessageLinkBuilder)
#include "tst_message_link_builder.moc"
