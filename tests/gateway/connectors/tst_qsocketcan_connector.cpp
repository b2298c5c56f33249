// The Serial Bus connector on Qt's virtual CAN bus, with a second QCanBusDevice on the same
// interface as the peer device, and the connector attached to a CAN transport of its own. A
// device that reports frames written only when the test says so (as a SocketCAN interface does,
// unpaced) comes from a Qt Serial Bus plugin built into this test, "fakecan".

// The plugin below is linked in, not loaded from a file.
#define QT_STATICPLUGIN

#include "can_bus_pacer.h"
#include "can_frames.h"
#include "can_transport.h"
#include "connector_factory.h"
#include "operator_prompt.h"
#include "qsocketcan_connector.h"
#include "repeated_diagnostic.h"
#include "telbus_config_data.h"
#include "virtual_can_peer.h"

#include <QCanBus>
#include <QCanBusDevice>
#include <QCanBusFactoryV2>
#include <QCanBusFrame>
#include <QProcess>
#include <QtTest>

#include <cstdio>
#include <memory>
#include <utility>

// A device that takes every frame while connected and reports it written only when told.
class FakeCanDevice : public QCanBusDevice
{
    Q_OBJECT
public:
    bool writeFrame(const QCanBusFrame &) override { return state() == ConnectedState; }
    QString interpretErrorFrame(const QCanBusFrame &) override { return QString(); }
    void reportWritten() { emit framesWritten(1); }
    void failWith(CanBusError error) { setError(QStringLiteral("the interface went away"), error); }
    void dropConnection() { setState(UnconnectedState); }

protected:
    bool open() override
    {
        setState(ConnectedState);
        return true;
    }
    void close() override { setState(UnconnectedState); }
};

class FakeCanFactory : public QObject, public QCanBusFactoryV2
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QCanBusFactory" FILE "fake_can_plugin.json")
    Q_INTERFACES(QCanBusFactoryV2)
public:
    QCanBusDevice *createDevice(const QString &, QString *) const override { return new FakeCanDevice; }
    QList<QCanBusDeviceInfo> availableDevices(QString *) const override { return {}; }
};
Q_IMPORT_PLUGIN(FakeCanFactory)

using namespace zgw;

namespace {

// QCanBusDeviceInfo has no public constructor; a device subclass reaches its factory.
class InfoMaker : public QCanBusDevice
{
public:
    static QCanBusDeviceInfo make(const QString &name, const QString &description)
    {
        return createDeviceInfo(name, QString(), description, 0, true, false);
    }
};

class FakePrompt : public OperatorPrompt
{
public:
    int answer = 0;
    int asked = 0;
    QStringList items;
    int chooseDevice(const QString &, const QStringList &list) override
    {
        ++asked;
        items = list;
        return answer;
    }
    void noticeNoAdapter(const QString &) override {}
    void withdrawNoAdapter() override {}
};

// Probes that make sure the connector is on the bus go to this address, which no test uses.
constexpr quint16 ProbeAddress = 8;

telbus_message makeMessage(quint16 id, quint16 src, quint16 dst, int dlen, int seed = 0)
{
    telbus_message m;
    m.msg_id = id;
    m.src = src;
    m.dst = dst;
    QByteArray data(dlen, Qt::Uninitialized);
    for (int i = 0; i < dlen; ++i)
        data[i] = char((i * 7 + seed) & 0xFF);
    m.setData(data);
    return m;
}

} // namespace

class tst_QSocketCANConnector : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void chooseDevice_data();
    void chooseDevice();
    void chooseDeviceEscapesDescriptions();
    void pluginsForSocketCan();
    void opensBusOfItsOwn();
    void sendsStartAndContinuationFrames();
    void receivesOneMessage();
    void largeMessageBothWays();
    void frameFormat_data();
    void frameFormat();
    void candidateWithoutAsking();
    void notReadyFailsAndQueuesNothing();
    void refusedWriteDoesNotStall();
    void linkDownDropsQueueOnce_data();
    void linkDownDropsQueueOnce();
    void sendFloodPacedAndBounded();
    void errorFramesSummarised_data();
    void errorFramesSummarised();

private:
    QList<QCanBusFrame> peerFrames();
    void peerSend(const telbus_message &msg);

    VirtualCanPeer m_peer;
    QString m_bus = ownVirtualBus();
    std::unique_ptr<can_transport> m_transport;
    QList<telbus_message> m_delivered;
    QList<int> m_errors;
    quint16 m_probeHeard = 0; // the last probe from the peer, by number
    QPointer<QSocketCAN_connector> m_connector;
};

void tst_QSocketCANConnector::initTestCase()
{
    if (!QCanBus::instance()->plugins().contains(QStringLiteral("virtualcan")))
        QSKIP("Qt's virtualcan plugin is not installed");
    qRegisterMetaType<AbstractConnector::HWState>();
    QVERIFY(!m_bus.isEmpty());
    QVERIFY(m_peer.open(m_bus));
}

void tst_QSocketCANConnector::init()
{
    m_peer.received.clear();
    m_delivered.clear();
    m_errors.clear();
    m_transport.reset(new can_transport);
    m_transport->on_message = [this](const telbus_message &m, const std::optional<AX25Header> &) {
        if (m.dst == 3)
            m_delivered << m;
        else if (m.dst == ProbeAddress)
            m_probeHeard = m.msg_id;
    };
    m_transport->on_error = [this](can_transport_error e) { m_errors << int(e); };
    auto *c = new QSocketCAN_connector(QStringLiteral("virtualcan"), m_bus);
    c->guiEnabled = false;
    m_connector = c;
    set_transport_connector(m_transport.get(), c);
    QTRY_COMPARE_WITH_TIMEOUT(c->hwState, AbstractConnector::HW_READY, 5000);
    m_probeHeard = 0;
    QVERIFY(waitUntilOnBus([this](quint16 n) { return m_peer.send(makeMessage(n, 40, ProbeAddress, 1)); },
                           [this] { return m_probeHeard; }));
    c->rxCANCounter = 0;
    c->rxBytesCounter = 0;
}

void tst_QSocketCANConnector::cleanup()
{
    m_transport.reset(); // deinit: closes the connector and deletes it later
    QTRY_VERIFY(!m_connector);
}

QList<QCanBusFrame> tst_QSocketCANConnector::peerFrames()
{
    return m_peer.received;
}

void tst_QSocketCANConnector::peerSend(const telbus_message &msg)
{
    QVERIFY(m_peer.send(msg));
}

void tst_QSocketCANConnector::chooseDevice_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("descriptions");
    QTest::addColumn<QString>("wanted");
    QTest::addColumn<int>("promptAnswer"); // -2: no prompt
    QTest::addColumn<int>("chosen");
    QTest::addColumn<int>("asked");

    const QStringList three{"vcan0", "vcan1", "vcan2"};
    const QStringList cans{"Virtual CAN", "virtual can", "Virtual CAN"};
    QTest::newRow("name in any case")
        << QStringList{"can1", "can0"} << QStringList{"x", "y"} << "CAN0" << -2 << 1 << 0;
    QTest::newRow("named one wins without asking") << three << cans << "vcan2" << 0 << 2 << 0;
    QTest::newRow("several, no prompt: the last") << three << cans << "can9" << -2 << 2 << 0;
    QTest::newRow("no prompt, a non-CAN device last")
        << QStringList{"vcan0", "vcan1", "eth0"} << QStringList{"CAN", "CAN", "Ethernet"} << "can9" << -2 << 1
        << 0;
    QTest::newRow("several, prompt picks") << three << cans << "can9" << 2 << 2 << 1;
    QTest::newRow("prompt answer out of range") << three << cans << "can9" << 7 << 0 << 1;
    QTest::newRow("single candidate asked too")
        << QStringList{"vcan0"} << QStringList{"CAN bus"} << "can0" << 0 << 0 << 1;
    QTest::newRow("no CAN description")
        << QStringList{"eth0"} << QStringList{"Ethernet"} << "can0" << -2 << -1 << 0;
}

void tst_QSocketCANConnector::chooseDevice()
{
    QFETCH(QStringList, names);
    QFETCH(QStringList, descriptions);
    QFETCH(QString, wanted);
    QFETCH(int, promptAnswer);
    QFETCH(int, chosen);
    QFETCH(int, asked);

    QList<QCanBusDeviceInfo> devices;
    for (int i = 0; i < names.size(); ++i)
        devices << InfoMaker::make(names[i], descriptions[i]);
    FakePrompt prompt;
    prompt.answer = promptAnswer;
    QString note;
    QCOMPARE(
        QSocketCAN_connector::chooseDevice(devices, wanted, promptAnswer == -2 ? nullptr : &prompt, &note),
        chosen);
    QCOMPARE(prompt.asked, asked);
    if (asked)
        QCOMPARE(prompt.items.first(), names.first() + ", " + descriptions.first());
}

// A device's description is its own text: escaped in the operator's list and in the note.
void tst_QSocketCANConnector::chooseDeviceEscapesDescriptions()
{
    const QList<QCanBusDeviceInfo> devices{InfoMaker::make("vcan0", "Virtual CAN\r\n09:59:59: FORGED"),
                                           InfoMaker::make("vcan1", "CAN")};
    const QString shown = QStringLiteral("vcan0, Virtual CAN\\r\\n09:59:59: FORGED");
    FakePrompt prompt;
    QString note;
    QCOMPARE(QSocketCAN_connector::chooseDevice(devices, "can9", &prompt, &note), 0);
    QCOMPARE(prompt.items, (QStringList{shown, "vcan1, CAN"}));
    QCOMPARE(note, "No CAN interface named can9; taking " + shown);
}

void tst_QSocketCANConnector::pluginsForSocketCan()
{
    // The maker's plugin is not installed here: SocketCAN devices are created with "socketcan".
    QCOMPARE(QSocketCAN_connector::searchPluginFor("ob-qt-socketcan"), QString("socketcan"));
    QCOMPARE(QSocketCAN_connector::creationPluginFor("ob-qt-SocketCAN"),
             QCanBus::instance()->plugins().contains("ob-qt-socketcan") ? QString("ob-qt-socketcan")
                                                                        : QString("socketcan"));
    QCOMPARE(QSocketCAN_connector::searchPluginFor("virtualcan"), QString("virtualcan"));
    QCOMPARE(QSocketCAN_connector::creationPluginFor("virtualcan"), QString("virtualcan"));
}

void tst_QSocketCANConnector::opensBusOfItsOwn()
{
    // The URL form goes to the plugin unchanged, not replaced by a listed device of the shared bus.
    QCOMPARE(m_connector->interfaceName(), m_bus);
    QVERIFY(m_connector->device());
    QCOMPARE(m_connector->device()->state(), QCanBusDevice::ConnectedState);
}

void tst_QSocketCANConnector::sendsStartAndContinuationFrames()
{
    const telbus_message msg = makeMessage(0x1234, 3, 40, 14);
    QCOMPARE(m_connector->sendMessage(msg), qint64(14));
    QTRY_COMPARE(peerFrames().size(), 3);
    const QList<QCanBusFrame> f = peerFrames();
    for (const QCanBusFrame &x : f)
        QVERIFY(x.hasExtendedFrameFormat());
    QCOMPARE(f[0].frameId(), 0xC028u);
    QCOMPARE(f[0].payload(), QByteArray::fromHex("feff34121000"));
    QCOMPARE(f[1].frameId(), 0x1000C028u);
    QCOMPARE(f[2].frameId(), 0x1000C028u);
    const QByteArray stream = f[1].payload() + f[2].payload();
    QCOMPARE(stream.size(), 16);
    QCOMPARE(stream.left(14), msg.data);
    const quint16 crc = can_transport_crc16(msg.data.constData(), 14);
    QCOMPARE(quint8(stream[14]), quint8(crc & 0xFF));
    QCOMPARE(quint8(stream[15]), quint8(crc >> 8));
    QCOMPARE(m_connector->txBytesCount(), quint64(3 * QSocketCAN_connector::BytesPerFrame));
    QVERIFY(m_errors.isEmpty());
}

void tst_QSocketCANConnector::receivesOneMessage()
{
    QSignalSpy frames(m_connector.data(), &AbstractConnector::can_message_ready);
    const telbus_message msg = makeMessage(0x0101, 40, 3, 20, 5);
    peerSend(msg);
    QTRY_COMPARE(m_delivered.size(), 1);
    QCOMPARE(m_delivered.first(), msg);
    QCOMPARE(frames.size(), 4);
    QCOMPARE(m_connector->rxCANCount(), quint64(4));
    QCOMPARE(m_connector->rxBytesCount(), quint64(4 * QSocketCAN_connector::BytesPerFrame));
    // A standard single frame too.
    const telbus_message small = makeMessage(0x0202, 4, 3, 2, 1);
    peerSend(small);
    QTRY_COMPARE(m_delivered.size(), 2);
    QCOMPARE(m_delivered.last(), small);
    QTest::qWait(50);
    QCOMPARE(m_delivered.size(), 2);
    QVERIFY(m_errors.isEmpty());
}

void tst_QSocketCANConnector::largeMessageBothWays()
{
    // Out: the peer reassembles with a transport of its own.
    can_transport peerTransport;
    peerTransport.online = true;
    peerTransport.budget = TRANSPORT_BUDGET;
    QList<telbus_message> atPeer;
    peerTransport.on_message = [&](const telbus_message &m, const std::optional<AX25Header> &) {
        atPeer << m;
    };

    const telbus_message out = makeMessage(0x0303, 3, 40, 1000, 9);
    QCOMPARE(m_connector->sendMessage(out), qint64(1000));
    const int frames = 1 + (1000 + 2 + 7) / 8;
    QTRY_COMPARE(peerFrames().size(), frames);
    m_peer.feed(&peerTransport);
    QCOMPARE(atPeer.size(), 1);
    QCOMPARE(atPeer.first(), out);

    // Back: the same bytes from the device reach the gateway's transport intact.
    telbus_message back = out;
    back.src = 40;
    back.dst = 3;
    peerSend(back);
    QTRY_COMPARE(m_delivered.size(), 1);
    QCOMPARE(m_delivered.first(), back);
    QVERIFY(m_errors.isEmpty());
}

void tst_QSocketCANConnector::frameFormat_data()
{
    QTest::addColumn<quint32>("id");
    QTest::addColumn<int>("ext");
    QTest::addColumn<int>("rtr");
    QTest::addColumn<bool>("extended");
    QTest::addColumn<bool>("remote");

    QTest::newRow("standard") << 0x064u << 0 << 0 << false << false;
    QTest::newRow("ext 1") << 0xC028u << 1 << 0 << true << false;
    QTest::newRow("ext 4, as the transport writes") << 0xC028u << 4 << 0 << true << false;
    QTest::newRow("remote") << 0x064u << 0 << 1 << false << true;
}

// Any non-zero ext is a 29-bit frame; each frame goes out once.
void tst_QSocketCANConnector::frameFormat()
{
    QFETCH(quint32, id);
    QFETCH(int, ext);
    QFETCH(int, rtr);
    QFETCH(bool, extended);
    QFETCH(bool, remote);

    can_message f;
    f.id = id;
    f.ext = quint8(ext);
    f.rtr = quint8(rtr);
    f.dlc = 2;
    f.data[0] = 0xAB;
    f.data[1] = 0xCD;
    QCOMPARE(m_connector->sendFrame(f), int(AbstractConnector::FramePending));
    QTRY_COMPARE(peerFrames().size(), 1);
    const QCanBusFrame x = peerFrames().first();
    QCOMPARE(x.frameId(), id);
    QCOMPARE(x.hasExtendedFrameFormat(), extended);
    QCOMPARE(x.frameType() == QCanBusFrame::RemoteRequestFrame, remote);
    if (!remote)
        QCOMPARE(x.payload(), QByteArray::fromHex("abcd"));
    // The write report freed the connector for the next frame.
    QCOMPARE(m_connector->sendFrame(f), int(AbstractConnector::FramePending));
    QTRY_COMPARE(peerFrames().size(), 2);
}

// No interface of the configured name: headless, the last virtual device is taken without
// asking anyone; with the window, the operator prompt chooses (here the first, so the two
// choices differ).
void tst_QSocketCANConnector::candidateWithoutAsking()
{
    FakePrompt prompt;
    prompt.answer = 0;
    QSocketCAN_connector headless(QStringLiteral("virtualcan"), QStringLiteral("nosuchcan"));
    headless.guiEnabled = false;
    headless.setOperatorPrompt(&prompt);
    headless.HW_init();
    QCOMPARE(prompt.asked, 0);
    QCOMPARE(headless.interfaceName(), QString("can1"));
    headless.HW_close();

    QSocketCAN_connector windowed(QStringLiteral("virtualcan"), QStringLiteral("nosuchcan"));
    windowed.guiEnabled = true;
    windowed.setOperatorPrompt(&prompt);
    windowed.HW_init();
    QCOMPARE(prompt.asked, 1);
    QCOMPARE(windowed.interfaceName(), QString("can0"));
    windowed.HW_close();
}

void tst_QSocketCANConnector::notReadyFailsAndQueuesNothing()
{
    m_connector->HW_close();
    QCOMPARE(m_connector->hwState, AbstractConnector::HW_NOTINIT);
    QVERIFY(!m_connector->device());
    can_message f;
    f.dlc = 2;
    QCOMPARE(m_connector->sendFrame(f), int(AbstractConnector::FrameFailed));
    QCOMPARE(m_connector->sendMessage(makeMessage(1, 3, 4, 4)), qint64(-1));
    QTest::qWait(100);
    QVERIFY(peerFrames().isEmpty());

    // Opened again, the next message goes out once.
    m_connector->HW_init();
    QTRY_COMPARE(m_connector->hwState, AbstractConnector::HW_READY);
    QCOMPARE(m_connector->sendMessage(makeMessage(2, 3, 4, 4)), qint64(4));
    QTRY_COMPARE(peerFrames().size(), 1);
    QTest::qWait(50);
    QCOMPARE(peerFrames().size(), 1);
}

// The device drops its connection under the connector: the write is refused, the send reports
// failure, the connector closes itself (not inside the device's signal), and after re-opening
// the next message is not stuck behind the refused frame.
void tst_QSocketCANConnector::refusedWriteDoesNotStall()
{
    QPointer<QCanBusDevice> device = m_connector->device();
    QVERIFY(device);
    device->disconnectDevice(); // emits stateChanged inside this call
    QVERIFY(device);            // still alive: released only once its signal has returned
    QCOMPARE(m_connector->sendMessage(makeMessage(3, 3, 40, 14)), qint64(-1));
    QTRY_COMPARE(m_connector->hwState, AbstractConnector::HW_ERROR); // the routing core rebuilds it
    QCOMPARE(m_connector->hwInfo, quint32(QCanBusDevice::ConnectionError));
    QTRY_VERIFY(!device);
    QVERIFY(peerFrames().isEmpty());

    m_connector->HW_init();
    QTRY_COMPARE_WITH_TIMEOUT(m_connector->hwState, AbstractConnector::HW_READY, 5000);
    QCOMPARE(m_connector->sendMessage(makeMessage(4, 3, 40, 14)), qint64(14));
    QTRY_COMPARE(peerFrames().size(), 3);
    QCOMPARE(peerFrames().first().payload(), QByteArray::fromHex("feff04001000"));
}

namespace {
// The warnings and critical lines written while it lives (one at a time: the handler is
// process-wide).
struct WarningLines
{
    static inline QStringList lines;
    QtMessageHandler previous;
    WarningLines()
    {
        lines.clear();
        previous = qInstallMessageHandler(keep);
    }
    ~WarningLines() { qInstallMessageHandler(previous); }
    static void keep(QtMsgType type, const QMessageLogContext &, const QString &text)
    {
        if (type == QtWarningMsg || type == QtCriticalMsg)
            lines << text;
    }
    static int count(const QString &part) { return lines.filter(part).size(); }
};
} // namespace

// The link fails while messages wait in the transport, each already answered as sent: they go
// with one report that counts them, none is failed on its own, no frame is written after and no
// frame is reported overdue; a message sent the moment the link fails (after the connector heard
// of it) is refused at once, not queued, and is no backlog to try again.
void tst_QSocketCANConnector::linkDownDropsQueueOnce_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("virtual bus, its host killed (paced)") << "host killed";
    QTest::newRow("device error (unpaced)") << "device error";
    QTest::newRow("device unconnected (unpaced)") << "unconnected";
}

void tst_QSocketCANConnector::linkDownDropsQueueOnce()
{
    QFETCH(QString, how);
    const bool paced = how == "host killed";
    QProcess host;                                          // the bus's server, in a process of its own
    QString bus = QStringLiteral("tcp://127.0.0.1:9/can0"); // any name: the fake plugin ignores it
    if (paced) {
        bus = ownVirtualBus();
        host.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--host-bus"), bus});
        QByteArray said;
        QTRY_VERIFY_WITH_TIMEOUT((said += host.readAllStandardOutput()).contains("hosting"), 10000);
    }
    can_transport t;
    QList<int> errors;
    QList<int> dropped;
    t.on_error = [&](can_transport_error e) { errors << int(e); };
    t.on_send_dropped = [&](int n) { dropped << n; };
    auto *c = new QSocketCAN_connector(paced ? QStringLiteral("virtualcan") : QStringLiteral("fakecan"), bus);
    QPointer<QSocketCAN_connector> conn = c;
    c->guiEnabled = false;
    c->setWriteTimeout(100);
    set_transport_connector(&t, c);
    QTRY_COMPARE_WITH_TIMEOUT(c->hwState, AbstractConnector::HW_READY, 5000);
    QPointer<QCanBusDevice> device = c->device();
    QVERIFY(device);

    const telbus_message msg =
        paced ? makeMessage(0x0606, 3, 40, TRANSPORT_MAX_DLEN) : makeMessage(0x0606, 3, 40, 20);
    std::vector<can_message> frames;
    QVERIFY(can_transport_build_frames(msg, frames));
    const int queued = paced ? 5 : 50;
    for (int i = 0; i < queued; ++i)
        QCOMPARE(c->sendMessage(msg), qint64(msg.dlen));
    if (!paced)
        for (int i = 0; i < 5; ++i) // the first message and a frame of the second
            qobject_cast<FakeCanDevice *>(device.data())->reportWritten();

    const WarningLines lines;
    qint64 sentWhileClosing = 0;
    bool backloggedWhileClosing = true;
    bool probed = false;
    auto probe = [&] {
        if (std::exchange(probed, true))
            return;
        sentWhileClosing = c->sendMessage(makeMessage(0x0707, 3, 40, 2));
        backloggedWhileClosing = c->isSendBacklogged();
    };
    QObject scope; // after the connector's own handlers
    connect(device.data(), &QCanBusDevice::errorOccurred, &scope, probe);
    connect(device.data(), &QCanBusDevice::stateChanged, &scope, [&](QCanBusDevice::CanBusDeviceState s) {
        if (s == QCanBusDevice::UnconnectedState)
            probe();
    });
    quint64 writtenAtFailure = 0;
    if (paced) {
        host.kill();
        QVERIFY(host.waitForFinished(5000));
    } else {
        writtenAtFailure = c->txBytesCount();
        auto *fake = qobject_cast<FakeCanDevice *>(device.data());
        if (how == "device error")
            fake->failWith(QCanBusDevice::ConnectionError);
        else
            fake->dropConnection();
    }
    QTRY_COMPARE_WITH_TIMEOUT(c->hwState, AbstractConnector::HW_ERROR, 10000);
    if (paced)
        writtenAtFailure = c->txBytesCount();
    // Any frame still timed would be reported overdue within this wait: its timer runs already.
    QTest::qWait(4 * 100);

    const int framesWritten = int(writtenAtFailure / QSocketCAN_connector::BytesPerFrame);
    const int left = framesWritten / int(frames.size());
    QVERIFY(probed);
    QCOMPARE(sentWhileClosing, qint64(-1));
    QVERIFY(!backloggedWhileClosing);
    QCOMPARE(dropped, QList<int>{queued - left});
    QCOMPARE(errors, QList<int>());
    QCOMPARE(c->txBytesCount(), writtenAtFailure);
    QVERIFY2(WarningLines::count(QStringLiteral("did not report a frame written")) == 0,
             qPrintable(WarningLines::lines.join(QLatin1Char('\n'))));
    QVERIFY2(WarningLines::count(QStringLiteral("Failed to write")) == 0,
             qPrintable(WarningLines::lines.join(QLatin1Char('\n'))));
    QVERIFY(t.tx_queue.empty());
    QCOMPARE(t.budget, TRANSPORT_BUDGET);
    can_transport_deinit(&t);
    QTRY_VERIFY(!conn);
}

// The virtual bus takes every frame at once; the gateway still sends no faster than a 1 Mbit/s bus
// carries. Timed where the pacer decides: the device reports each frame written inside writeFrame,
// and the pacer then tells when it let that frame go. Over any stretch, no more bits than the
// stretch and the pacer's slack carry.
// What the bus has not taken waits in the transport's send share and the rest is refused, while
// what the peer sends is still received.
void tst_QSocketCANConnector::sendFloodPacedAndBounded()
{
    const telbus_message big = makeMessage(0x0404, 3, 40, TRANSPORT_MAX_DLEN, 3);
    std::vector<can_message> frames;
    QVERIFY(can_transport_build_frames(big, frames));
    QVector<qint64> releasedAt;
    const CanBusPacer &pacer = m_connector->pacer();
    QObject scope; // the connection ends with this function
    connect(m_connector->device(), &QCanBusDevice::framesWritten, &scope,
            [&](qint64 n) { releasedAt.insert(releasedAt.size(), int(n), pacer.releasedAtNs()); });

    const int fits = int(TRANSPORT_SEND_BUDGET / (TRANSPORT_MAX_DLEN + TRANSPORT_NODE_OVERHEAD));
    int accepted = 0;
    while (accepted < 3 * fits && m_connector->sendMessage(big) == TRANSPORT_MAX_DLEN)
        ++accepted;
    QCOMPARE(accepted, fits);
    QCOMPARE(m_connector->sendMessage(big), qint64(-1));
    QVERIFY(m_connector->isSendBacklogged()); // the bridge keeps such a message and tries again
    const telbus_message small = makeMessage(0x0405, 3, 40, 8);
    // The share's last bytes.
    for (int n = 0; n < 100000 && m_connector->sendMessage(small) == small.dlen; ++n)
        ;

    const telbus_message telemetry = makeMessage(0x0505, 40, 3, 200, 4);
    peerSend(telemetry);
    QTRY_COMPARE_WITH_TIMEOUT(m_delivered.size(), 1, 10000);
    QCOMPARE(m_delivered.first(), telemetry);
    QCOMPARE(m_errors, QList<int>());

    QTRY_VERIFY_WITH_TIMEOUT(releasedAt.size() >= 3000, 20000);
    const QVector<qint64> at = releasedAt;
    std::vector<qint64> bitsBefore(at.size() + 1, 0); // bits of the frames released before each
    for (int k = 0; k < at.size(); ++k)
        bitsBefore[k + 1] =
            bitsBefore[k] + CanBusPacer::bitsOnWire(toBusFrame(frames[size_t(k) % frames.size()]));
    qint64 worst = std::numeric_limits<qint64>::min();
    for (int i = 0; i < at.size(); ++i)
        for (int j = i + 1; j < at.size(); ++j) {
            const qint64 carried = (at[j] - at[i] + CanBusPacer::SlackNs) * CanBusPacer::BitRate / 1000000000;
            worst = std::max(worst, bitsBefore[j] - bitsBefore[i] - carried);
        }
    const double seconds = double(at.last() - at.first()) / 1e9;
    qInfo("%d frames in %.3f s: %.0f bit/s", int(at.size()), seconds,
          double(bitsBefore[at.size() - 1]) / seconds);
    QVERIFY2(worst <= 0, qPrintable(QStringLiteral("%1 bits over the bus's rate").arg(worst)));
}

// A controller on a faulty bus reports error frames as fast as they come: each class gets a few
// lines a window and then one with the count of the others (written when the notes go), counted
// apart from the other classes. Every frame is still counted. A link that fails is rebuilt every
// second: the connectors the factory builds count in the same notes, so a rebuilt one writes no
// fresh free lines. Qt's virtual bus carries no error frames, so they are handed to the connector
// as its device would give them.
void tst_QSocketCANConnector::errorFramesSummarised_data()
{
    QTest::addColumn<QList<quint32>>("classes"); // the classes of the frames, in turn
    QTest::addColumn<int>("frames");
    QTest::addColumn<int>("builds"); // connectors built in turn, each taking its share of the frames
    QTest::newRow("one class") << QList<quint32>{QCanBusFrame::BusError} << 2000 << 1;
    QTest::newRow("two classes, counted apart")
        << QList<quint32>{QCanBusFrame::ControllerError, QCanBusFrame::MissingAcknowledgmentError} << 2000
        << 1;
    QTest::newRow("two classes in one frame: the first class's note")
        << QList<quint32>{quint32(QCanBusFrame::LostArbitrationError | QCanBusFrame::BusOffError),
                          QCanBusFrame::LostArbitrationError}
        << 2000 << 1;
    QTest::newRow("CAN connector rebuilt under error frames")
        << QList<quint32>{QCanBusFrame::BusError, QCanBusFrame::ControllerError} << 40 << 4;
}

void tst_QSocketCANConnector::errorFramesSummarised()
{
    QFETCH(QList<quint32>, classes);
    QFETCH(int, frames);
    QFETCH(int, builds);
    static QStringList *s_lines = nullptr;
    QStringList lines;
    s_lines = &lines;
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &text) {
            if (type == QtCriticalMsg && text.contains("error class"))
                *s_lines << text;
        });
    // Built as the routing core's retry builds them, on this test's bus.
    auto factory = std::make_unique<ConnectorFactory>();
    TelbusConfigData config(TelbusConfigData::builtInPath());
    config.setParam("Interface", "virtualcan", QString());
    config.setParam("SocketCANPortName", m_bus, QString());
    const int share = frames / builds;
    for (int b = 0; b < builds; ++b) {
        auto *c = qobject_cast<QSocketCAN_connector *>(
            factory->createConnector(config, false, m_transport.get()).connector);
        QVERIFY(c);
        m_connector = c;
        for (int i = b * share; i < (b + 1) * share; ++i) {
            QCanBusFrame frame(QCanBusFrame::ErrorFrame);
            frame.setError(QCanBusFrame::FrameErrors(QFlag(int(classes.at(i % classes.size())))));
            c->receiveBusFrame(frame);
        }
        QCOMPARE(c->errorFrames(), quint64(share));
        QCOMPARE(c->rxCANCounter, quint64(share));
    }
    m_transport.reset(); // the last connector goes
    QTRY_VERIFY(!m_connector);
    factory.reset(); // and the notes, with what they counted
    qInstallMessageHandler(previous);

    // The notes by the lowest class bit of a frame.
    QMap<quint32, int> perNote;
    QMap<quint32, QString> lastText;
    for (int i = 0; i < frames; ++i) {
        const quint32 c = classes.at(i % classes.size());
        ++perNote[c & (~c + 1)];
        lastText[c & (~c + 1)] = QString("error class 0x%1").arg(c, 0, 16);
    }
    const int free = RepeatedDiagnostic::DefaultFreeLines;
    QCOMPARE(lines.size(), perNote.size() * (free + 1));
    for (auto it = perNote.cbegin(); it != perNote.cend(); ++it) {
        const QString summary = QString("CAN error frame, %1 \u2026 and %2 more in the last minute")
                                    .arg(lastText.value(it.key()))
                                    .arg(QLocale(QLocale::English).toString(it.value() - free - 1));
        QVERIFY2(lines.contains(summary), qPrintable(summary + " not in:\n" + lines.join('\n')));
    }
}

// Hosts the virtual bus named by argv[2] in a process a test can kill: the first device opened on
// it serves the bus. Says "hosting" once on the bus, then reads until it is ended.
static int hostBusMain(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QString error;
    std::unique_ptr<QCanBusDevice> device(QCanBus::instance()->createDevice(
        QStringLiteral("virtualcan"), QString::fromLocal8Bit(argv[2]), &error));
    if (!device)
        return 2;
    QCanBusDevice *d = device.get();
    QObject::connect(d, &QCanBusDevice::framesReceived, [d] {
        while (d->framesAvailable())
            d->readFrame();
    });
    QObject::connect(d, &QCanBusDevice::stateChanged, [](QCanBusDevice::CanBusDeviceState s) {
        if (s == QCanBusDevice::ConnectedState) {
            std::printf("hosting\n");
            std::fflush(stdout);
        }
    });
    if (!d->connectDevice())
        return 2;
    return app.exec();
}

int main(int argc, char *argv[])
{
    if (argc == 3 && qstrcmp(argv[1], "--host-bus") == 0)
        return hostBusMain(argc, argv);
    QTEST_MAIN_IMPL(tst_QSocketCANConnector)
}

#include "tst_qsocketcan_connector.moc"
