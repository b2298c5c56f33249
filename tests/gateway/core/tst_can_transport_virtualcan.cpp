// The CAN transport end to end over Qt's virtual CAN bus: two transports, each with a small
// connector over its own QCanBusDevice on the same virtual interface.

#include "can_transport.h"
#include "virtual_can_bus.h"

#include <QCanBus>
#include <QCanBusDevice>
#include <QCanBusFrame>
#include <QtTest>

#include <memory>

using namespace zgw;

namespace {

// Probes go to this address only, and both receive handlers divert it to the probe ids, so probes
// never count toward the message lists the test checks.
constexpr quint16 ProbeAddress = 8;

// Adapts a QCanBusDevice on a virtual bus to the connector interface. HW_init opens the device,
// passes each received frame to receiveCanFrame, and reports HW_READY once the device is
// connected.
class VirtualCanConnector : public AbstractConnector
{
    Q_OBJECT
public:
    std::unique_ptr<QCanBusDevice> device;
    QString bus;

    explicit VirtualCanConnector(const QString &bus_) : bus(bus_) {}

    void HW_init() override
    {
        // A null device and a failed connect both end in HW_ERROR, and no signal handlers are
        // attached in that case.
        device.reset(QCanBus::instance()->createDevice(QStringLiteral("virtualcan"), bus));
        if (!device || !device->connectDevice()) {
            setState(HW_ERROR);
            return;
        }
        connect(device.get(), &QCanBusDevice::framesReceived, this, [this] {
            // One framesReceived signal can stand for several frames, so the loop reads until none
            // are left.
            while (device && device->framesAvailable()) {
                const QCanBusFrame in = device->readFrame();
                can_message f;
                f.id = in.frameId();
                // Extended frames are marked with 4 and standard ones with 0; sendFrame treats any
                // nonzero ext as extended.
                f.ext = in.hasExtendedFrameFormat() ? 4 : 0;
                const QByteArray p = in.payload();
                // The payload is capped at 8 bytes, so memcpy copies at most 8 bytes into f.data.
                f.dlc = quint8(qMin(p.size(), 8));
                memcpy(f.data, p.constData(), f.dlc);
                receiveCanFrame(f);
            }
        });
        // The virtual bus connects asynchronously (a local TCP link): ready once connected.
        connect(device.get(), &QCanBusDevice::stateChanged, this, [this](QCanBusDevice::CanBusDeviceState s) {
            if (s == QCanBusDevice::ConnectedState)
                setState(HW_READY);
        });
        // The device may already be connected before the stateChanged handler can fire; this check
        // keeps HW_READY from being missed.
        if (device->state() == QCanBusDevice::ConnectedState)
            setState(HW_READY);
    }
    void HW_close() override
    {
        if (device)
            device->disconnectDevice();
        setState(HW_NOTINIT);
    }
    qint64 sendMessage(const telbus_message &msg) override { return sendThroughTransport(msg); }
    int sendFrame(const can_message &f) override
    {
        QCanBusFrame out(f.id, QByteArray(reinterpret_cast<const char *>(f.data), f.dlc));
        out.setExtendedFrameFormat(f.ext != 0);
        // Returns FrameFailed when there is no device or writeFrame refuses the frame.
        return device && device->writeFrame(out) ? FrameSent : FrameFailed;
    }
};

// A short probe message, numbered by its id, to an address the test's messages never use.
telbus_message probe(quint16 n)
{
    telbus_message m;
    m.msg_id = n;
    m.src = 7;
    m.dst = ProbeAddress;
    m.setData(QByteArray("p"));
    return m;
}

} // namespace

class TestCanTransportVirtualCan : public QObject
{
    Q_OBJECT
private slots:
    void messageCrossesTheBus();
};

void TestCanTransportVirtualCan::messageCrossesTheBus()
{
    // Skips the test instead of failing it when the plugin is absent.
    if (!QCanBus::instance()->plugins().contains(QStringLiteral("virtualcan")))
        QSKIP("Qt's virtualcan plugin is not installed");

    can_transport gateway, device;
    QList<telbus_message> atDevice, atGateway;
    QList<int> errors;
    quint16 probeAtDevice = 0, probeAtGateway = 0;
    device.on_message = [&](const telbus_message &m, const std::optional<AX25Header> &) {
        if (m.dst == ProbeAddress)
            probeAtDevice = m.msg_id;
        else
            atDevice << m;
    };
    gateway.on_message = [&](const telbus_message &m, const std::optional<AX25Header> &) {
        if (m.dst == ProbeAddress)
            probeAtGateway = m.msg_id;
        else
            atGateway << m;
    };
    // Both transports report into one list, which must still be empty at the end.
    gateway.on_error = device.on_error = [&](can_transport_error e) { errors << int(e); };
    const QString bus = ownVirtualBus();
    QVERIFY(!bus.isEmpty());
    auto *gw = new VirtualCanConnector(bus);
    auto *dev = new VirtualCanConnector(bus);
    set_transport_connector(&gateway, gw);
    set_transport_connector(&device, dev);
    // Waits up to 5 s for both connectors, because the virtual bus connects asynchronously.
    QTRY_VERIFY_WITH_TIMEOUT(
        gw->hwState == AbstractConnector::HW_READY && dev->hwState == AbstractConnector::HW_READY, 5000);
    // The sender reports success when sendMessage returns 1, the length of the probe's one-byte
    // payload. The getter returns the probe id last seen at the far end. The check runs once in
    // each direction before the real messages are sent.
    QVERIFY(waitUntilOnBus([gw](quint16 n) { return gw->sendMessage(probe(n)) == 1; },
                           [&] { return probeAtDevice; }));
    QVERIFY(waitUntilOnBus([dev](quint16 n) { return dev->sendMessage(probe(n)) == 1; },
                           [&] { return probeAtGateway; }));

    telbus_message command;
    command.msg_id = 0x0310;
    command.src = 3;
    command.dst = 40; // 29-bit identifiers 0xC028 / 0x1000C028
    // 100 bytes running from 0xFF down to 0x9C (0xFF − 99). That is more than one 8-byte frame can
    // carry, so the message must cross the bus in several frames.
    QByteArray data(100, Qt::Uninitialized);
    for (int i = 0; i < data.size(); ++i)
        data[i] = char(0xFF - i);
    command.setData(data);
    // sendMessage returns the payload length: 100 here and 2 for the reply.
    QCOMPARE(gw->sendMessage(command), qint64(100));
    QTRY_COMPARE_WITH_TIMEOUT(atDevice.size(), 1, 5000);
    // Compares the whole message, header fields and payload, with what was sent.
    QVERIFY(atDevice.front() == command);

    telbus_message reply;
    reply.msg_id = 0x0311;
    reply.src = 40;
    reply.dst = 3;
    reply.setData(QByteArray("ok"));
    QCOMPARE(dev->sendMessage(reply), qint64(2));
    QTRY_COMPARE_WITH_TIMEOUT(atGateway.size(), 1, 5000);
    QVERIFY(atGateway.front() == reply);
    QCOMPARE(errors, QList<int>());
}

QTEST_GUILESS_MAIN(TestCanTransportVirtualCan)
#include "tst_can_transport_virtualcan.moc"
