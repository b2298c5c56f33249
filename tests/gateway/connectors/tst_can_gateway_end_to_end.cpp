// The real zelmont_server on a CAN bus: Qt's virtual CAN bus with a peer device in this process,
// and the USB serial adapter connector over the simulated SLCAN adapter. Control centers are
// scripted clients on loopback.

#include "can_transport.h"
#include "gateway_process.h"
#include "gateway_test_client.h"
#include "slcan_adapter_simulator.h"
#include "slcan_line_parser.h"
#include "virtual_can_peer.h"

#include <QCanBus>
#include <QCanBusDevice>
#include <QCanBusFrame>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace zgw;

namespace {

// The echo of the last command the client sent.
std::optional<Msg2AppFrame> waitEcho(TestClient &c, quint32 tag, int ms = 5000)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        for (const Msg2AppFrame &r : c.records())
            if (r.header.dir == 1 && r.header.tag == tag)
                return r;
        c.waitFrames(c.frames.size() + 1, 50);
    }
    return std::nullopt;
}

QList<telbus_message> waitMessagesFromBus(TestClient &c, int n, int ms = 5000)
{
    QElapsedTimer t;
    t.start();
    QList<telbus_message> out;
    while (t.elapsed() < ms) {
        out.clear();
        for (const Msg2AppFrame &r : c.records())
            if (r.header.dir == 0 && r.message.dst == 3)
                out << r.message;
        if (out.size() >= n)
            break;
        c.waitFrames(c.frames.size() + 1, 50);
    }
    return out;
}

telbus_message makeMessage(quint16 id, quint16 src, quint16 dst, int dlen, int seed)
{
    QByteArray data(dlen, Qt::Uninitialized);
    for (int i = 0; i < dlen; ++i)
        data[i] = char((i * 11 + seed) & 0xFF);
    return testMessage(id, data, src, dst);
}

// The bytes of a message's continuation frames, data then CRC (low byte first).
QByteArray withCrc(const telbus_message &m)
{
    const quint16 crc = can_transport_crc16(m.data.constData(), m.dlen);
    return m.data + char(crc & 0xFF) + char(crc >> 8);
}

} // namespace

class tst_CanGatewayEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // First: no virtual CAN device may have been created in this process yet, or this process
    // would run the bus's server (which stays up while the process lives).
    void virtualBusGoesAway();
    void virtualCan();
    void usbAdapter();
    void usbAdapterVanishesAndReturns();

private:
    QTemporaryDir m_simDir;
};

void tst_CanGatewayEndToEnd::initTestCase()
{
    QVERIFY2(QFile::exists(QDir(qEnvironmentVariable("ZELMONT_BIN_DIR")).filePath("zelmont_server")),
             "ZELMONT_BIN_DIR must name the folder of zelmont_server");
}

void tst_CanGatewayEndToEnd::virtualCan()
{
    if (!QCanBus::instance()->plugins().contains(QStringLiteral("virtualcan")))
        QSKIP("Qt's virtualcan plugin is not installed");
    // The peer device first: this process then hosts the server of the test's own bus.
    const QString bus = ownVirtualBus();
    VirtualCanPeer peer;
    QVERIFY(peer.open(bus));
    QList<QCanBusFrame> &onBus = peer.received;

    GatewayProcess g;
    QVERIFY(g.start({{"Interface", "virtualcan"}, {"SocketCANPortName", bus}}));
    TestClient a, b;
    QVERIFY(a.connectTo(g.port) && a.identify());
    QVERIFY(b.connectTo(g.port) && b.identify());
    QVERIFY(waitHwState(a, 2));

    // 14 bytes from address 3 to address 40: a 29-bit start frame and two continuation frames.
    const telbus_message cmd = makeMessage(0x0A0B, 3, 40, 14, 1);
    a.send(buildMsg2SatFrame(cmd, 7));
    const auto echo = waitEcho(a, 7);
    QVERIFY(echo);
    QCOMPARE(echo->header.status, 1u);
    QTRY_COMPARE(onBus.size(), 3);
    QCOMPARE(onBus[0].frameId(), 0xC028u);
    QVERIFY(onBus[0].hasExtendedFrameFormat());
    QCOMPARE(onBus[0].payload(), QByteArray::fromHex("feff0b0a1000"));
    QCOMPARE(onBus[1].frameId(), 0x1000C028u);
    QCOMPARE(onBus[2].frameId(), 0x1000C028u);
    QCOMPARE(onBus[1].payload() + onBus[2].payload(), withCrc(cmd));

    // A message from the device reaches every client once.
    const telbus_message report = makeMessage(0x0C0D, 40, 3, 20, 2);
    QVERIFY(peer.send(report));
    for (TestClient *c : {&a, &b}) {
        const auto got = waitMessagesFromBus(*c, 1);
        QCOMPARE(got.size(), 1);
        QCOMPARE(got.first(), report);
    }

    // 1,000 bytes out, reassembled at the peer, and back.
    onBus.clear();
    can_transport peerTransport;
    peerTransport.online = true;
    peerTransport.budget = TRANSPORT_BUDGET;
    QList<telbus_message> atPeer;
    peerTransport.on_message = [&](const telbus_message &m, const std::optional<AX25Header> &) {
        atPeer << m;
    };
    const telbus_message big = makeMessage(0x0E0F, 3, 40, 1000, 3);
    a.send(buildMsg2SatFrame(big, 8));
    const auto bigEcho = waitEcho(a, 8);
    QVERIFY(bigEcho);
    QCOMPARE(bigEcho->header.status, 1u);
    QTRY_COMPARE(onBus.size(), 1 + (1000 + 2 + 7) / 8);
    peer.feed(&peerTransport);
    QCOMPARE(atPeer.size(), 1);
    QCOMPARE(atPeer.first(), big);
    telbus_message back = big;
    back.src = 40;
    back.dst = 3;
    QVERIFY(peer.send(back));
    const auto gotBack = waitMessagesFromBus(b, 2);
    QCOMPARE(gotBack.size(), 2);
    QCOMPARE(gotBack.last(), back);
    QVERIFY(g.running());
}

// The virtual bus's server lives in another gateway process, which is killed: the gateway under
// test reports HW_ERROR, keeps running, rebuilds its link (now hosting the bus itself) and sends
// again.
void tst_CanGatewayEndToEnd::virtualBusGoesAway()
{
    if (!QCanBus::instance()->plugins().contains(QStringLiteral("virtualcan")))
        QSKIP("Qt's virtualcan plugin is not installed");
    const QString bus = ownVirtualBus();
    auto host = std::make_unique<GatewayProcess>();
    QVERIFY(host->start({{"Interface", "virtualcan"}, {"SocketCANPortName", bus}}));
    TestClient h;
    QVERIFY(h.connectTo(host->port) && h.identify());
    QVERIFY(waitHwState(h, 2)); // the host's device is on the bus: it runs the bus's server

    GatewayProcess g;
    QVERIFY(g.start({{"Interface", "virtualcan"}, {"SocketCANPortName", bus}}));
    TestClient a;
    QVERIFY(a.connectTo(g.port) && a.identify());
    QVERIFY(waitHwState(a, 2));

    host->process.kill();
    host->process.waitForFinished(5000);
    host.reset();
    a.frames.clear();
    QVERIFY(waitHwState(a, 0));
    a.frames.clear();
    QVERIFY(waitHwState(a, 2));
    QVERIFY(g.running());

    VirtualCanPeer peer;
    QVERIFY(peer.open(bus));
    QList<QCanBusFrame> &onBus = peer.received;
    // The bus server, now inside the gateway under test, learns of the new peer asynchronously:
    // send until the peer hears a frame, a bounded number of times.
    bool heard = false;
    for (quint32 tag = 11; tag < 31 && !heard; ++tag) {
        a.send(buildMsg2SatFrame(makeMessage(0x0001, 3, 4, 4, 8), tag));
        const auto echo = waitEcho(a, tag);
        QVERIFY(echo);
        QCOMPARE(echo->header.status, 1u);
        heard = QTest::qWaitFor([&] { return !onBus.isEmpty(); }, 250);
    }
    QVERIFY(heard);
    QCOMPARE(onBus[0].frameId(), 0x064u);
}

void tst_CanGatewayEndToEnd::usbAdapter()
{
    if (QStandardPaths::findExecutable("socat").isEmpty() ||
        QStandardPaths::findExecutable("python3").isEmpty())
        QSKIP("socat and python3 are needed for the simulated adapter");
    AdapterSimulator sim(m_simDir.path());
    QVERIFY(sim.start());
    sim.command("ackdelay 20");

    GatewayProcess g;
    QVERIFY(g.start(
        {{"Interface", "UsbTin"}, {"USBtinPortName", sim.gatewayPort()}, {"USBtinPortNameStrictly", "1"}}));
    TestClient a;
    QVERIFY(a.connectTo(g.port) && a.identify());
    QVERIFY(waitHwState(a, 2));
    QTRY_COMPARE(sim.received().mid(0, 4), (QStringList{"V", "v", "S8", "O"}));

    const telbus_message cmd = makeMessage(0x0A0B, 3, 40, 14, 4);
    a.send(buildMsg2SatFrame(cmd, 5));
    const auto echo = waitEcho(a, 5);
    QVERIFY(echo);
    QCOMPARE(echo->header.status, 1u);
    QTRY_COMPARE(sim.frames().size(), 3);
    QCOMPARE(sim.frames()[0], QString("T0000C0286FEFF0B0A1000"));
    const QByteArray stream = withCrc(cmd).toHex().toUpper();
    QCOMPARE(sim.frames()[1], QString("T1000C0288" + stream.left(16)));
    QCOMPARE(sim.frames()[2], QString("T1000C0288" + stream.mid(16)));
    QCOMPARE(sim.overlaps(), 0); // each frame waited for the previous one's acknowledgement

    // Lines from the adapter become one message for the client.
    const telbus_message report = makeMessage(0x0102, 40, 3, 17, 5);
    std::vector<can_message> frames;
    QVERIFY(can_transport_build_frames(report, frames));
    QByteArray lines;
    for (const can_message &f : frames)
        lines += SlcanLineParser::encodeFrame(f);
    sim.inject(lines);
    const auto got = waitMessagesFromBus(a, 1);
    QCOMPARE(got.size(), 1);
    QCOMPARE(got.first(), report);
}

// The adapter is unplugged: the client is told HW_ERROR (or the link is rebuilt without
// hardware), a command then fails with status 0, the headless gateway keeps running, and its
// retry brings the link back once the adapter returns.
void tst_CanGatewayEndToEnd::usbAdapterVanishesAndReturns()
{
    if (QStandardPaths::findExecutable("socat").isEmpty() ||
        QStandardPaths::findExecutable("python3").isEmpty())
        QSKIP("socat and python3 are needed for the simulated adapter");
    AdapterSimulator sim(m_simDir.path());
    QVERIFY(sim.start());
    GatewayProcess g;
    QVERIFY(g.start(
        {{"Interface", "UsbTin"}, {"USBtinPortName", sim.gatewayPort()}, {"USBtinPortNameStrictly", "1"}}));
    TestClient a;
    QVERIFY(a.connectTo(g.port) && a.identify());
    QVERIFY(waitHwState(a, 2));

    sim.vanish();
    a.frames.clear();
    QVERIFY(waitHwState(a, 0));
    a.frames.clear();
    a.send(buildMsg2SatFrame(makeMessage(0x0001, 3, 4, 4, 6), 9));
    const auto failed = waitEcho(a, 9);
    QVERIFY(failed);
    QCOMPARE(failed->header.status, 0u);
    QTest::qWait(1500); // a few retries without the adapter
    QVERIFY(g.running());

    a.frames.clear();
    QVERIFY(sim.start());
    QVERIFY(waitHwState(a, 2));
    a.send(buildMsg2SatFrame(makeMessage(0x0002, 3, 4, 4, 7), 10));
    const auto ok = waitEcho(a, 10);
    QVERIFY(ok);
    QCOMPARE(ok->header.status, 1u);
    QTRY_COMPARE(sim.frames().size(), 1);
}

QTEST_MAIN(tst_CanGatewayEndToEnd)
#include "tst_can_gateway_end_to_end.moc"
