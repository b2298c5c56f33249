// A telnet client talks through the bridge to a real shell played by the device shell simulator:
// in process behind a test link, and as the simulator program on Qt's virtual CAN bus behind the
// project's CAN transport.

#include "can_bus_link.h"
#include "can_transport.h"
#include "device_shell.h"
#include "gateway_process.h"
#include "telbus_telnet.h"
#include "telnet_test_client.h"
#include "virtual_can_bus.h"

#include <QCanBus>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace zgw;

namespace {
constexpr quint16 Gateway = 0x1361; // not the usual 0x1 of gateways sharing the virtual bus
} // namespace

class TestTelnetDeviceShell : public QObject
{
    Q_OBJECT
private slots:
    void echoHelloThroughTheBridge();
    void ffBytesThroughTheShell();
    void simulatorOnVirtualCan();
};

namespace {

// The bridge and the shell joined by a test link that hands messages over later, as a bus does.
struct BridgeAndShell
{
    QTemporaryDir dir;
    quint16 device = freeDeviceAddress(0x1340);
    DeviceShell shell{device};
    std::unique_ptr<TelbusTelnet> bridge;
    int toDevice = 0;

    BridgeAndShell()
    {
        bridge = std::make_unique<TelbusTelnet>(device, nullptr, Gateway, TelbusTelnet::MessageId, true,
                                                false, 0, 0, false);
        bridge->setSendFunction([this](const telbus_message &msg) {
            ++toDevice;
            QTimer::singleShot(0, &shell, [this, msg] { shell.deliver(msg); });
            return qint64(msg.dlen);
        });
        shell.setPeer(Gateway);
        shell.setSendFunction([this](const telbus_message &msg) {
            if (msg.dst == Gateway && msg.msg_id == 0xFFF1)
                QTimer::singleShot(0, bridge.get(), [this, msg] { bridge->writeToClient(msg.data); });
            return qint64(msg.dlen);
        });
    }
};

} // namespace

void TestTelnetDeviceShell::echoHelloThroughTheBridge()
{
    BridgeAndShell d;
    TelnetTestClient client;
    QVERIFY(client.connectTo(d.bridge->port()));
    QTRY_VERIFY_WITH_TIMEOUT(d.bridge->hasClient(), 5000);
    QVERIFY(d.shell.start(d.dir.path())); // its first prompt finds the client there
    QVERIFY2(client.waitFor("$ ") >= 0, client.received.constData()); // the shell's first prompt
    client.send("echo hello\n");
    // The terminal echoes the line, then the shell's output follows on its own line.
    QVERIFY2(client.waitForShellLine("hello"), client.received.constData());
    QVERIFY(d.toDevice >= 1);
    QVERIFY(d.shell.messagesOut >= 1);
}

void TestTelnetDeviceShell::ffBytesThroughTheShell()
{
    BridgeAndShell d;
    TelnetTestClient client;
    QVERIFY(client.connectTo(d.bridge->port()));
    QTRY_VERIFY_WITH_TIMEOUT(d.bridge->hasClient(), 5000);
    QVERIFY(d.shell.start(d.dir.path())); // its first prompt finds the client there

    // Device to client: the shell prints 0xFF bytes, the bridge doubles them, the client undoubles.
    client.send("printf '<\\377\\377A\\377>'\n");
    QVERIFY2(client.waitFor(QByteArray("<\xFF\xFF"
                                       "A\xFF>",
                                       6)) >= 0,
             client.received.toHex().constData());

    // Client to device: one 0xFF typed (sent doubled) reaches the shell as one byte.
    const int from = client.received.size();
    client.send(QByteArray("printf 'X\xFFY' | od -An -tx1\n", 27));
    QVERIFY2(client.waitFor("58 ff 59", from) >= 0, client.received.mid(from).constData());
}

void TestTelnetDeviceShell::simulatorOnVirtualCan()
{
    if (!QCanBus::instance()->plugins().contains(QStringLiteral("virtualcan")))
        QSKIP("Qt's virtualcan plugin is not installed");

    // A bus of the test's own; the bridge's port is a free one.
    const quint16 BusDevice = freeDeviceAddress(0x1350);
    // The gateway's side: the CAN transport on the virtual bus, and the bridge.
    can_transport gw;
    TelbusTelnet bridge(BusDevice, nullptr, Gateway, TelbusTelnet::MessageId, true, false, 0, 0, false,
                        [&gw](const telbus_message &msg) { return can_transport_send(&gw, msg); });
    QList<int> errors;
    gw.on_message = [&bridge, BusDevice](const telbus_message &msg, const std::optional<AX25Header> &) {
        if ((msg.msg_id == 0xFFF0 || msg.msg_id == 0xFFF1) && msg.src == BusDevice)
            bridge.writeToClient(msg.data);
    };
    gw.on_error = [&errors](can_transport_error e) { errors << int(e); };
    const QString bus = ownVirtualBus();
    auto *link = new CanBusLink(QStringLiteral("virtualcan"), bus);
    set_transport_connector(&gw, link);
    QTRY_COMPARE_WITH_TIMEOUT(link->hwState, AbstractConnector::HW_READY, 5000);

    QTemporaryDir dir;
    QProcess sim;
    sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const auto command = deviceShellSimCommand(BusDevice, Gateway, dir.path(), bus);
    sim.start(command.first, command.second);
    QVERIFY2(sim.waitForStarted(5000), qPrintable(sim.errorString()));
    auto stopSim = qScopeGuard([&sim] {
        sim.closeWriteChannel();
        if (!sim.waitForFinished(5000)) {
            sim.kill();
            sim.waitForFinished(5000);
        }
    });
    QByteArray simOut;
    QTRY_VERIFY_WITH_TIMEOUT((simOut += sim.readAllStandardOutput()).contains("device shell ready"), 10000);

    TelnetTestClient client;
    QVERIFY(client.connectTo(bridge.port()));
    QTRY_VERIFY_WITH_TIMEOUT(bridge.hasClient(), 5000);
    // The shell's first prompt went out before anyone listened: an empty line brings the next.
    client.send("\n");
    QVERIFY2(client.waitFor("$ ") >= 0, client.received.constData());
    client.send("echo hello\n");
    QVERIFY2(client.waitForShellLine("hello"), client.received.constData());

    // A longer answer crosses the bus in many frames and several messages.
    const int from = client.received.size();
    client.send("seq 1 2000 | tr '\\n' ' '; echo END\n");
    QVERIFY2(client.waitFor(" 1999 2000 END", from, 20000) >= 0, client.received.right(200).constData());
    QVERIFY(client.received.mid(from).contains("\n1 2 3 4 5 "));
    QCOMPARE(errors, QList<int>());
    can_transport_deinit(&gw);
}

QTEST_GUILESS_MAIN(TestTelnetDeviceShell)
#include "tst_telnet_device_shell.moc"
