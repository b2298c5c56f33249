// The gateway's set of telnet bridges: the telnet keys of the configuration, configured and
// on-demand bridges, and their wiring in the routing core (hand-over of device data, sends through
// the current connector while it is ready, log lines).

#include "abstract_connector_factory.h"
#include "can_transport.h"
#include "closing_lines.h"
#include "protocol_types.h"
#include "read_to_the_end.h"
#include "telbus_config_data.h"
#include "telbus_server.h"
#include "telbus_test_message.h"
#include "telnet_bridge_set.h"
#include "telnet_test_client.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace zgw;

namespace {

using Params = QList<QPair<QString, QString>>;

// A connector whose sends succeed only in the HW_READY state, recording each message and returning
// its dlen, and returning -1 otherwise; receive hands a message in as if it came from the
// hardware.
class ReadyConnector : public AbstractConnector
{
    Q_OBJECT
public:
    QList<telbus_message> sent;
    void HW_init() override { setState(HW_READY); }
    void HW_close() override { setState(HW_NOTINIT); }
    qint64 sendMessage(const telbus_message &msg) override
    {
        if (hwState != HW_READY)
            return -1;
        sent << msg;
        return msg.dlen;
    }
    void receive(const telbus_message &msg) { deliverMessage(msg); }
};

// Each call creates a new ReadyConnector that is already ready and keeps it in `last`; being a
// QPointer, `last` reads null once that connector is deleted.
class OneConnectorFactory : public AbstractConnectorFactory
{
public:
    QPointer<ReadyConnector> last;
    Result createConnector(const TelbusConfigData &, bool guiEnabled, can_transport *transport) override
    {
        Result r;
        last = new ReadyConnector;
        r.connector = last;
        r.connector->guiEnabled = guiEnabled;
        r.connector->setTransport(transport);
        r.connector->HW_init();
        return r;
    }
};

} // namespace

class TestTelnetBridgeSet : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir tmp;
    std::unique_ptr<TelbusConfigData> config;

    // The built-in default without its telnet keys, plus `params`.
    void configWith(const Params &params)
    {
        // Removing the telnet keys leaves only the row's params, so readConfig uses its own
        // defaults for any key a row omits.
        config = std::make_unique<TelbusConfigData>(TelbusConfigData::builtInPath());
        for (const char *key : {"TELNET_Devices", "CC_Address", "TELNET_CRLF", "TELNET_DEBUG", "TELNET_deEsc",
                                "TELNET_UHF_BUFFER", "TELNET_UHF_DELAY"})
            config->values.remove(QLatin1String(key));
        for (const auto &p : params)
            config->setParam(p.first, p.second, QString());
    }

private slots:
    void initTestCase()
    {
        registerProtocolTypes();
        registerConnectorTypes();
    }
    // Every test runs with the temporary directory as its current directory, so relative paths
    // resolve inside it.
    void init() { QVERIFY(QDir::setCurrent(tmp.path())); }
    void builtInDefault();
    void readConfig_data();
    void readConfig();
    void onDemandBridges();
    void onDemandBridgesAreBounded();
    void forgedSourcesAreSummarised();
    void replacedBridgeFreesItsPort();
    void roomOfferedInTurn();
    void routerHandsTelnetDataToBridges();
    void stopDeliversQueuedOutput_data();
    void stopDeliversQueuedOutput();
};

void TestTelnetBridgeSet::builtInDefault()
{
    config = std::make_unique<TelbusConfigData>(TelbusConfigData::builtInPath());
    // Unlike the "nothing" row, which strips these keys and gets no devices and no pacing, the
    // built-in file lists two devices and a 195-byte, 500 ms pacing.
    const auto c = TelnetBridgeSet::readConfig(*config);
    QCOMPARE(c.devices, (QList<quint16>{0x2, 0xFF}));
    QCOMPARE(c.settings.ccAddress, quint16(1));
    QVERIFY(c.settings.deEsc);
    QVERIFY(!c.settings.crlf);
    QCOMPARE(c.settings.uhfBuffer, quint16(195));
    QCOMPARE(c.settings.uhfDelay, quint16(500));
}

void TestTelnetBridgeSet::readConfig_data()
{
    QTest::addColumn<Params>("params");
    QTest::addColumn<QList<quint16>>("devices");
    QTest::addColumn<int>("cc");
    QTest::addColumn<bool>("deEsc");
    QTest::addColumn<bool>("crlf");
    QTest::addColumn<int>("uhfBuffer");

    using L = QList<quint16>;
    // With no telnet keys: no devices, CC address 1, deEsc on, crlf off and a buffer of 0, which
    // means no pacing.
    QTest::newRow("nothing") << Params{} << L{} << 1 << true << false << 0;
    QTest::newRow("0x prefixes") << Params{{"TELNET_Devices", "0x2,0xFF"}} << L{0x2, 0xFF} << 1 << true
                                 << false << 0;
    // Items are read as hex with or without 0x, so "2,ff" equals "0x2,0xFF".
    QTest::newRow("bare hex") << Params{{"TELNET_Devices", "2,ff"}} << L{0x2, 0xFF} << 1 << true << false
                              << 0;
    // Empty and non-hex items are skipped and the rest keep their order.
    QTest::newRow("empty and invalid items")
        << Params{{"TELNET_Devices", "2,,zz,5"}} << L{0x2, 0x5} << 1 << true << false << 0;
    // 10002 read as hex is 0x10002, beyond 16 bits, so it is dropped with a critical line and 2
    // alone stays.
    QTest::newRow("above 16 bits refused")
        << Params{{"TELNET_Devices", "2,10002"}} << L{0x2} << 1 << true << false << 0;
    QTest::newRow("CC address with devices")
        << Params{{"TELNET_Devices", "2"}, {"CC_Address", "0x7"}} << L{0x2} << 7 << true << false << 0;
    // An unreadable CC address falls back to 1.
    QTest::newRow("invalid CC address")
        << Params{{"TELNET_Devices", "2"}, {"CC_Address", "zz"}} << L{0x2} << 1 << true << false << 0;
    // Without devices the CC address is not taken from the file.
    QTest::newRow("CC address without devices")
        << Params{{"CC_Address", "7"}} << L{} << 1 << true << false << 0;
    QTest::newRow("deEsc off") << Params{{"TELNET_deEsc", "0"}} << L{} << 1 << false << false << 0;
    // A value that is not a number turns deEsc off, as 0 does.
    QTest::newRow("deEsc no number") << Params{{"TELNET_deEsc", "yes"}} << L{} << 1 << false << false << 0;
    QTest::newRow("crlf on") << Params{{"TELNET_CRLF", "1"}} << L{} << 1 << true << true << 0;
    QTest::newRow("uhf buffer") << Params{{"TELNET_UHF_BUFFER", "195"}} << L{} << 1 << true << false << 195;
    // 70000 does not fit 16 bits; the buffer stays 0 and a critical line is written.
    QTest::newRow("uhf buffer too large")
        << Params{{"TELNET_UHF_BUFFER", "70000"}} << L{} << 1 << true << false << 0;
}

void TestTelnetBridgeSet::readConfig()
{
    QFETCH(Params, params);
    QFETCH(QList<quint16>, devices);
    QFETCH(int, cc);
    QFETCH(bool, deEsc);
    QFETCH(bool, crlf);
    QFETCH(int, uhfBuffer);

    configWith(params);
    // Only these two rows are expected to write a critical line naming a TELNET_ key.
    if (QByteArray(QTest::currentDataTag()).contains("too large") ||
        QByteArray(QTest::currentDataTag()).contains("above 16"))
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("TELNET_"));
    const auto c = TelnetBridgeSet::readConfig(*config);
    QCOMPARE(c.devices, devices);
    QCOMPARE(int(c.settings.ccAddress), cc);
    QCOMPARE(c.settings.deEsc, deEsc);
    QCOMPARE(c.settings.crlf, crlf);
    QCOMPARE(int(c.settings.uhfBuffer), uhfBuffer);
}

void TestTelnetBridgeSet::onDemandBridges()
{
    const quint16 OnDemandDevice = freeDeviceAddress(0x1310);
    TelnetBridgeSet set;
    TelnetBridgeSet::Settings s;
    s.ccAddress = 0x7;
    set.setSettings(s);
    QList<telbus_message> toDevice;
    // The send function stands in for the link, recording each message and reporting its full
    // length as sent.
    set.setSendFunction([&](const telbus_message &m) {
        toDevice << m;
        return qint64(m.dlen);
    });
    QSignalSpy added(&set, &TelnetBridgeSet::newClientAdded);
    QSignalSpy log(&set, &TelnetBridgeSet::signalLogData);

    // Other ids create nothing.
    set.onTelnetData(telbusMessage(0xFFF2, OnDemandDevice, 1, "x"));
    QVERIFY(set.devices().isEmpty());

    // Device data without a client is dropped, but the bridge is there for the next one.
    QTest::ignoreMessage(QtCriticalMsg, "TelbusTelnet client is not initialized!");
    // The first 0xFFF1 message from an unknown device creates its bridge even though this data is
    // dropped for lack of a client.
    set.onTelnetData(telbusMessage(0xFFF1, OnDemandDevice, 7, "lost"));
    TelbusTelnet *b = set.bridge(OnDemandDevice);
    QVERIFY(b);
    QVERIFY(b->isListening());
    QCOMPARE(b->port(), quint16(60000 + OnDemandDevice));

    TelnetTestClient client;
    QVERIFY(client.connectTo(b->port()));
    QTRY_COMPARE_WITH_TIMEOUT(added.count(), 1, 5000);
    set.onTelnetData(telbusMessage(0xFFF0, OnDemandDevice, 7, "$ "));
    // A later message of id 0xFFF0 reaches the same bridge instead of making a new one.
    QCOMPARE(set.bridge(OnDemandDevice), b); // reused
    QVERIFY(client.waitFor("$ ") == 0);

    client.send("ls\n");
    QTRY_COMPARE_WITH_TIMEOUT(toDevice.size(), 1, 5000);
    // The typed text leaves with id 0xFFF1, the configured CC address 7 as source and the device
    // as destination.
    QCOMPARE(toDevice[0].msg_id, quint16(0xFFF1));
    QCOMPARE(toDevice[0].src, quint16(0x7));
    QCOMPARE(toDevice[0].dst, OnDemandDevice);
    QCOMPARE(toDevice[0].data, QByteArray("ls\n"));
    // Exactly one log entry for the one message sent.
    QCOMPARE(log.count(), 1);

    // Ports above 65535 would wrap to low ports: no bridge, and one diagnostic per device.
    QTest::ignoreMessage(QtCriticalMsg, "No telnet bridge for device 0x15b6: its port 65558 is above 65535");
    // 5558 would need port 65558, so neither message creates a bridge.
    set.onTelnetData(telbusMessage(0xFFF1, 5558, 7, "a"));
    set.onTelnetData(telbusMessage(0xFFF1, 5558, 7, "b"));
    QVERIFY(!set.bridge(5558));
    QCOMPARE(set.devices(), QList<quint16>{OnDemandDevice});
}

void TestTelnetBridgeSet::onDemandBridgesAreBounded()
{
    // Two on-demand bridges at most: the one left without a client for longest makes room, a
    // configured bridge is never closed, and when every on-demand bridge has a client the new
    // device's data is dropped.
    QList<quint16> d;
    // Six addresses, each search starting just past the last one found, so all are distinct.
    for (quint16 from = 0x1340; d.size() < 6; from = d.last() + 1)
        d << freeDeviceAddress(from);
    configWith({{"TELNET_Devices", QString::number(d[0], 16)}});
    TelnetBridgeSet set;
    set.setMaxOnDemand(2);
    // d[0] is configured and never counts against the bound of 2.
    set.configure(*config);
    QSignalSpy added(&set, &TelnetBridgeSet::newClientAdded);
    const auto data = [&](quint16 device) { set.onTelnetData(telbusMessage(0xFFF1, device, 1, "x")); };
    QTest::ignoreMessage(QtCriticalMsg, "TelbusTelnet client is not initialized!");
    data(d[1]);
    QTest::ignoreMessage(QtCriticalMsg, "TelbusTelnet client is not initialized!");
    data(d[2]);
    QTest::ignoreMessage(QtCriticalMsg, "TelbusTelnet client is not initialized!");
    // d[1] and d[2] are now the two on-demand bridges; data for d[0] reuses the configured one.
    data(d[0]);
    TelnetTestClient onSecond;
    // A client on d[2] leaves d[1] as the only on-demand bridge without one.
    QVERIFY(onSecond.connectTo(quint16(60000 + d[2])));
    QTRY_COMPARE_WITH_TIMEOUT(added.count(), 1, 5000);

    QTest::ignoreMessage(QtCriticalMsg, "TelbusTelnet client is not initialized!");
    data(d[3]);
    // d[3] takes the place of d[1], the bridge left clientless longest.
    QCOMPARE(set.devices(), (QList<quint16>{d[0], d[2], d[3]}));
    QTest::ignoreMessage(QtCriticalMsg, "TelbusTelnet client is not initialized!");
    data(d[4]);
    // d[2] has a client, so d[3] makes room for d[4].
    QCOMPARE(set.devices(), (QList<quint16>{d[0], d[2], d[4]}));
    TelnetTestClient onFifth;
    QVERIFY(onFifth.connectTo(quint16(60000 + d[4])));
    QTRY_COMPARE_WITH_TIMEOUT(added.count(), 2, 5000);

    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("No telnet bridge for device .*data dropped"));
    // Both on-demand bridges now have clients, so d[5] gets none and its data is dropped.
    data(d[5]);
    QCOMPARE(set.devices(), (QList<quint16>{d[0], d[2], d[4]}));
    QCOMPARE(set.onDemandCount(), 2);
    // The bridge of d[2] survived all of this and still delivers.
    set.onTelnetData(telbusMessage(0xFFF1, d[2], 1, "still"));
    QVERIFY(onSecond.waitFor("still") >= 0);
}

namespace {
QStringList g_lines;
// Collects the text of every message while installed and forwards none, so nothing is printed
// meanwhile.
void captureLine(QtMsgType, const QMessageLogContext &, const QString &text)
{
    g_lines << text;
}
} // namespace

void TestTelnetBridgeSet::forgedSourcesAreSummarised()
{
    // Telnet data from ever new source addresses opens and closes bridges under the bound; each
    // used to write two lines. Now a few lines say it, whatever the number of sources.
    TelnetBridgeSet set;
    set.setMaxOnDemand(4);
    g_lines.clear();
    const QtMessageHandler previous = qInstallMessageHandler(captureLine);
    const int sources = 200;
    quint16 device = 0x1400;
    // 200 distinct sources under a bound of 4 force an eviction for nearly every new one.
    for (int i = 0; i < sources; ++i) {
        device = freeDeviceAddress(quint16(device + 1));
        set.onTelnetData(telbusMessage(0xFFF1, device, 1, "x"));
    }
    qInstallMessageHandler(previous);
    // The bound holds: four on-demand bridges remain.
    QCOMPARE(set.onDemandCount(), 4);
    const int started = g_lines.filter(QStringLiteral("Telnet TCP server is started, port: ")).size();
    const int noClient = g_lines.filter(QStringLiteral("TelbusTelnet client is not initialized!")).size();
    QVERIFY2(started >= 1 && started <= RepeatedDiagnostic::DefaultFreeLines, qPrintable(g_lines.join('\n')));
    QVERIFY2(noClient >= 1 && noClient <= RepeatedDiagnostic::DefaultFreeLines,
             qPrintable(g_lines.join('\n')));
    // The total number of lines stays bounded whatever the number of sources.
    QVERIFY2(g_lines.size() <= 4 * RepeatedDiagnostic::DefaultFreeLines, qPrintable(g_lines.join('\n')));
}

void TestTelnetBridgeSet::replacedBridgeFreesItsPort()
{
    const quint16 device = freeDeviceAddress(0x1320);
    TelnetBridgeSet set;
    QSignalSpy gone(&set, &TelnetBridgeSet::clientDisconnected);
    // A QPointer lets the test see when the first bridge is deleted.
    QPointer<TelbusTelnet> first =
        set.addTelnetDevice(device, 1, TelbusTelnet::MessageId, true, false, 0, 0, false);
    QVERIFY(first && first->isListening());
    TelnetTestClient client;
    QVERIFY(client.connectTo(first->port()));
    QTRY_VERIFY_WITH_TIMEOUT(first->hasClient(), 5000);

    // Adding the same device again replaces its bridge; the new one can listen only once the old
    // one has given up the port.
    TelbusTelnet *second = set.addTelnetDevice(device, 1, TelbusTelnet::MessageId, true, true, 0, 0, false);
    QVERIFY(second && second->isListening());
    QCOMPARE(set.bridge(device), second);
    QTRY_VERIFY_WITH_TIMEOUT(first.isNull(), 5000);
    // The old bridge's client is disconnected, not carried over.
    QTRY_COMPARE_WITH_TIMEOUT(client.socket.state(), QAbstractSocket::UnconnectedState, 5000);
}

// Room the link frees goes to the waiting bridges in turn, from the one after the bridge served
// last: a bridge whose client keeps typing does not keep the others waiting.
void TestTelnetBridgeSet::roomOfferedInTurn()
{
    TelnetBridgeSet set;
    int places = 0;
    QList<quint16> served;
    // The link takes as many messages as `places` allows, recording each destination, and refuses
    // the rest.
    set.setSendFunction([&](const telbus_message &msg) -> qint64 {
        if (places == 0)
            return TelbusTelnet::SendRefused;
        --places;
        served << msg.dst;
        return msg.dlen;
    });
    QList<quint16> devices;
    std::vector<std::unique_ptr<TelnetTestClient>> clients;
    for (quint16 from : {0x1340, 0x1350, 0x1360}) {
        const quint16 device = freeDeviceAddress(from);
        TelbusTelnet *b = set.addTelnetDevice(device, 1, TelbusTelnet::MessageId, true, false, 0, 0, false);
        QVERIFY(b && b->isListening());
        clients.push_back(std::make_unique<TelnetTestClient>());
        QVERIFY(clients.back()->connectTo(b->port()));
        QTRY_VERIFY_WITH_TIMEOUT(b->hasClient(), 5000);
        devices << device;
    }
    // Typing makes a bridge's send get refused, so it then waits for the link.
    const auto typeAndWait = [&](int i) {
        clients[size_t(i)]->socket.write("ls\n");
        QTRY_VERIFY_WITH_TIMEOUT(set.bridge(devices[i])->isWaitingForLink(), 5000);
    };
    for (int i = 0; i < 3; ++i)
        typeAndWait(i);
    // One place is offered, then the link refuses again, so each offer serves at most one bridge.
    const auto offerOnePlace = [&] {
        places = 1;
        set.offerSendRoom();
        places = 0;
    };
    offerOnePlace();
    // All three waited; the first in turn took the place.
    QCOMPARE(served, QList<quint16>{devices[0]});
    typeAndWait(0); // the first bridge waits again, behind the others
    for (int i = 0; i < 3; ++i)
        offerOnePlace();
    // After devices[0] the turn passes to devices[1] and devices[2] before devices[0] comes back,
    // although it had waited again.
    QCOMPARE(served, (QList<quint16>{devices[0], devices[1], devices[2], devices[0]}));
}

void TestTelnetBridgeSet::routerHandsTelnetDataToBridges()
{
    const quint16 RouterDevice = freeDeviceAddress(0x1330);
    const quint16 OtherDevice = freeDeviceAddress(RouterDevice + 1);
    configWith({{"TELNET_Devices", QString::number(RouterDevice, 16)}, {"CC_Address", "3"}});
    can_transport transport;
    OneConnectorFactory factory;
    TelbusServer server(&factory, config.get(), 0, nullptr, &transport);
    // The configured bridge for RouterDevice exists before any device data arrives.
    server.telnetBridges()->configure(*config);
    QVERIFY(server.telnetBridges()->bridge(RouterDevice));
    struct Line
    {
        qulonglong stamp;
        bool toSat;
        uint status;
    };
    QList<Line> log;
    // Keeps the stamp, direction and status of each log signal for the checks below.
    connect(&server, &TelbusServer::signalLogData, this,
            [&log](const telbus_message &, qulonglong stamp, bool toSat, uint status,
                   const std::optional<AX25Header> &) {
                log << Line{stamp, toSat, status};
            });

    TelnetTestClient client;
    QVERIFY(client.connectTo(TelbusTelnet::portForDevice(RouterDevice)));
    QTRY_VERIFY_WITH_TIMEOUT(server.telnetBridges()->bridge(RouterDevice)->hasClient(), 5000);

    // Device to client: a telnet message from the hardware reaches the bridge of its source.
    QVERIFY(factory.last);
    factory.last->receive(telbusMessage(0xFFF1, RouterDevice, 3, QByteArray("out\xFF", 4)));
    // The FF byte arrives intact and the test client holds no unpaired FF.
    QVERIFY(client.waitFor(QByteArray("out\xFF", 4)) == 0);
    QVERIFY(!client.pendingFF);

    // Client to device: through the current connector, logged with stamp 0 and status 1.
    log.clear();
    client.send("pwd\n");
    QTRY_COMPARE_WITH_TIMEOUT(factory.last->sent.size(), 1, 5000);
    const telbus_message sent = factory.last->sent.front();
    QCOMPARE(sent.src, quint16(3));
    QCOMPARE(sent.dst, RouterDevice);
    QCOMPARE(sent.data, QByteArray("pwd\n"));
    QTRY_COMPARE_WITH_TIMEOUT(log.count(), 1, 5000);
    QCOMPARE(log.at(0).stamp, 0ull);
    QCOMPARE(log.at(0).toSat, true);
    // A telnet send is logged with stamp 0 and status 1 when it went.
    QCOMPARE(log.at(0).status, 1u);

    // Hardware not ready: nothing is sent, the line is logged with status 0.
    factory.last->HW_close();
    log.clear();
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("message wasn't send. Bytes written: -1"));
    client.send("ls\n");
    QTRY_COMPARE_WITH_TIMEOUT(log.count(), 1, 5000);
    QCOMPARE(log.at(0).status, 0u);
    // Nothing new was recorded; the failure shows only as status 0.
    QCOMPARE(factory.last->sent.size(), 1);

    // An unlisted device gets its bridge on demand, with the stored CC address.
    QTest::ignoreMessage(QtCriticalMsg, "TelbusTelnet client is not initialized!");
    factory.last->receive(telbusMessage(0xFFF0, OtherDevice, 3, "hi"));
    TelbusTelnet *onDemand = server.telnetBridges()->bridge(OtherDevice);
    QVERIFY(onDemand);
    // The on-demand bridge listens on 60000 plus its device's address, like a configured one.
    QCOMPARE(onDemand->port(), quint16(60000 + OtherDevice));
}

// At the gateway's stop a bridge's client gets everything queued for it (what the socket does not
// hold waits in the bridge), then the end of the stream, and the stop is over soon after. One that
// never reads holds the stop to its bound and is named with the bytes it was not sent; it still gets
// what the system held for it.
void TestTelnetBridgeSet::stopDeliversQueuedOutput_data()
{
    QTest::addColumn<bool>("reads");
    QTest::addColumn<int>("boundMs");
    // Each row states whether the client reads and how long the stop may wait for closing
    // connections.
    QTest::newRow("a client that pauses") << true << 10000;
    QTest::newRow("a client that never reads") << false << 2000;
}

void TestTelnetBridgeSet::stopDeliversQueuedOutput()
{
    QFETCH(bool, reads);
    QFETCH(int, boundMs);
    const quint16 device = freeDeviceAddress(0x1380);
    TelnetBridgeSet set;
    set.closingConnections().setBound(boundMs);
    TelbusTelnet *b = set.addTelnetDevice(device, 1, TelbusTelnet::MessageId, true, false, 0, 0, false);
    QVERIFY(b);
    // A 64 MiB queue limit keeps the 6 MB from being dropped before the stop.
    b->setClientQueueLimit(64 * 1024 * 1024);
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, b->port());
    QVERIFY(client.waitForConnected(5000));
    QTRY_VERIFY_WITH_TIMEOUT(b->hasClient(), 5000);
    // Small buffers on the client's side keep most of the data waiting in the bridge.
    client.setReadBufferSize(1024);
    client.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 32 * 1024);
    // The client's local port appears in the line naming a client that did not read.
    const quint16 clientPort = client.localPort();
    // Small buffers on the bridge's side too: what it has for a client that does not read waits in
    // the gateway, not in the system.
    const QList<QTcpSocket *> bridgeSide = b->findChildren<QTcpSocket *>();
    // The bridge holds exactly one socket, the one of this client.
    QCOMPARE(bridgeSide.size(), 1);
    bridgeSide.front()->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, 32 * 1024);

    // 6 MB from the device, more than the system holds for a client that does not read.
    QByteArray sent;
    // 96 chunks of 65000 bytes make 6240000; each starts with its four-digit index, so a misplaced
    // chunk fails the comparison.
    for (int i = 0; i < 96; ++i) {
        QByteArray chunk(65000, char('a' + i % 26));
        chunk.replace(0, 4, QByteArray::number(i).rightJustified(4, '0'));
        set.onTelnetData(telbusMessage(0xFFF0, device, 1, chunk));
        sent += chunk;
        // Running the event loop every eight chunks lets part of the data reach the sockets
        // meanwhile.
        if (i % 8 == 7)
            QCoreApplication::processEvents();
    }
    // Data still waits in the bridge when the stop begins.
    QVERIFY(b->bytesWaitingForClient() > 0);

    g_lines.clear();
    const QtMessageHandler previous = qInstallMessageHandler(captureLine);
    // The guard restores the previous handler even if a check below returns early.
    auto restore = qScopeGuard([previous] { qInstallMessageHandler(previous); });
    QSignalSpy stopped(&set, &TelnetBridgeSet::stopped);
    QElapsedTimer sinceStop;
    sinceStop.start();
    set.stop();
    // The listener closes at once, before the queued output is done.
    QVERIFY(!b->isListening());
    // A reading client starts after a short pause; one that never reads does not read until the
    // stop has finished.
    if (reads)
        QTest::qWait(200);
    else
        QVERIFY(stopped.wait(boundMs + 20000));
    // Measured before reading, so it covers the stop alone.
    const qint64 waitedMs = sinceStop.elapsed();

    QByteArray got;
    QVERIFY(readToTheEnd(client, &got, 20000));
    if (reads) {
        // The stop may already be over by the time the client has read to the end.
        QVERIFY(stopped.count() == 1 || stopped.wait(boundMs + 20000));
        QVERIFY2(sinceStop.elapsed() < boundMs, qPrintable(QString::number(sinceStop.elapsed())));
        QVERIFY2(got == sent, qPrintable(QStringLiteral("%1 of %2 bytes").arg(got.size()).arg(sent.size())));
        // A client that reads is never named as not taking its data.
        QVERIFY2(g_lines.filter("did not take").isEmpty(), qPrintable(g_lines.join('\n')));
        return;
    }
    // A client that never reads holds the stop for the full bound.
    QVERIFY2(waitedMs >= boundMs, qPrintable(QString::number(waitedMs)));
    const QRegularExpression named = notTakenLine(
        QStringLiteral("Telnet TCP client of port %1 (127.0.0.1:%2)").arg(b->port()).arg(clientPort),
        boundMs);
    QString line;
    // The last matching line is kept; its first capture is the number of bytes not sent.
    for (const QString &l : qAsConst(g_lines))
        if (named.match(l).hasMatch())
            line = l;
    QVERIFY2(!line.isEmpty(), qPrintable(g_lines.join('\n')));
    const int notSent = named.match(line).captured(1).toInt();
    QVERIFY2(notSent > 0, qPrintable(line));
    // The client still got everything except the last notSent bytes, in order.
    QVERIFY2(
        got == sent.left(sent.size() - notSent),
        qPrintable(
            QStringLiteral("%1 of %2 bytes, %3 not sent").arg(got.size()).arg(sent.size()).arg(notSent)));
}

QTEST_GUILESS_MAIN(TestTelnetBridgeSet)
#include "tst_telnet_bridge_set.moc"
